/*
 * Holds one optional code; if it was never set, the writer emits gmd:code marked missing.
 */
#pragma once

#include "utilities/String.h"

#include <optional>

namespace gmd
{
// An identifying code.
class c_MD_Identifier_Type
{
public:
    void set_code(const UTILITIES::String& text) { m_code = text; }
    const std::optional<UTILITIES::String>& get_code() const { return m_code; }

private:
    std::optional<UTILITIES::String> m_code;
};
} // namespace gmd
