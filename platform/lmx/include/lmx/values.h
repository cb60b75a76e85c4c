#pragma once

#include "lmx/elmx_error.h"

#include <string>
#include <string_view>

// XML Schema value texts of the program's formats, independent of the user's locale. White space
// around a value is allowed when reading; other text around it is not.
namespace lmx
{
// "true" or "1", "false" or "0"; 35 for anything else.
elmx_error parse_boolean(std::string_view text, bool& value);
// Optional sign and decimal digits; 35 when the text is no integer or does not fit a long long.
elmx_error parse_integer(std::string_view text, long long& value);
// Decimal or exponent form, "INF", "-INF" or "NaN"; 35 for anything else.
elmx_error parse_double(std::string_view text, double& value);

// "true" or "false".
std::string format_boolean(bool value);
std::string format_integer(long long value);
} // namespace lmx
