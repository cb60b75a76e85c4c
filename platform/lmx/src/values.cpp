/*
 * Converts between XML text and booleans, integers and doubles. The parsers trim XML white space,
 * check the form and write to value only on success, so a caller's default survives a failure.
 */
#include "lmx/values.h"

#include <charconv>
#include <limits>

namespace lmx
{
namespace
{
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Narrows the view without copying; text of white space alone becomes empty, which the parsers
// refuse.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The lexical form of xs:double apart from the special values: sign, digits with at most one
// point and at least one digit, and an optional exponent with digits. from_chars alone would
// also take "inf", "nan" and "infinity", which the format does not allow.
bool isDecimalOrExponentForm(std::string_view text)
{
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.')
    {
        ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos, ++digits;
    }
    // Refuses a lone sign or point, while "5." and ".5" pass with one digit each.
    if (digits == 0)
        return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E'))
    {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        std::size_t exponentDigits = 0;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    // Text left over, such as the x in "1.5x", makes the form invalid.
    return pos == text.size();
}
} // namespace

// The words are case-sensitive, so "TRUE" is refused.
elmx_error parse_boolean(std::string_view text, bool& value)
{
    const std::string_view t = trimmed(text);
    if (t == "true" || t == "1")
        value = true;
    else if (t == "false" || t == "0")
        value = false;
    else
        return ELMX_BAD_VALUE_FORMAT;
    return ELMX_OK;
}

elmx_error parse_integer(std::string_view text, long long& value)
{
    std::string_view t = trimmed(text);
    // from_chars takes a minus sign but no plus sign.
    if (!t.empty() && t.front() == '+')
    {
        t.remove_prefix(1);
        // Without this second test "+-5" would lose its plus sign and be read as -5.
        if (!t.empty() && t.front() == '-')
            return ELMX_BAD_VALUE_FORMAT;
    }
    if (t.empty())
        return ELMX_BAD_VALUE_FORMAT;
    long long result = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), result);
    // A number out of range sets ec, and "12a" stops before the a; both count as a bad format.
    if (ec != std::errc() || end != t.data() + t.size())
        return ELMX_BAD_VALUE_FORMAT;
    value = result;
    return ELMX_OK;
}

elmx_error parse_double(std::string_view text, double& value)
{
    std::string_view t = trimmed(text);
    if (t == "INF")
    {
        value = std::numeric_limits<double>::infinity();
        return ELMX_OK;
    }
    if (t == "-INF")
    {
        value = -std::numeric_limits<double>::infinity();
        return ELMX_OK;
    }
    if (t == "NaN")
    {
        value = std::numeric_limits<double>::quiet_NaN();
        return ELMX_OK;
    }
    if (!isDecimalOrExponentForm(t))
        return ELMX_BAD_VALUE_FORMAT;
    // The form check has ensured at least one digit, so front is valid, and at most one leading
    // sign. from_chars takes no plus sign.
    if (t.front() == '+')
        t.remove_prefix(1);
    double result = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), result);
    // "1e999" has a valid form but is too large for a double, so from_chars reports it here.
    if (ec != std::errc() || end != t.data() + t.size())
        return ELMX_BAD_VALUE_FORMAT;
    value = result;
    return ELMX_OK;
}

std::string format_boolean(bool value) { return value ? "true" : "false"; }

std::string format_integer(long long value)
{
    // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room. It writes no terminator, hence the length taken from end.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}
} // namespace lmx
