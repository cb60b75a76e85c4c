#pragma once

#include "lmx/elmx_error.h"

#include <string>
#include <string_view>

namespace lmx::detail
{
// Replaces the entity and character references of text as written by the characters they stand
// for. 41 for an entity other than the five predefined ones, 5 for a reference that is broken or
// names no XML character. The parser leaves references alone so that these are reported rather
// than passed on as text.
elmx_error resolveReferences(std::string_view text, std::string& out);
} // namespace lmx::detail
