#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <system_error>
#include <type_traits>

namespace UTILITIES
{
// Numbers read from text in the classic forms, without a stream: leading white space skipped, an
// optional sign ("+" or "-"), decimal digits, and for floating point a decimal point and an
// exponent. "inf", "nan" and hexadecimal forms are not numbers. Used by the validators and the
// text helpers, which are on the path of every imported value.

inline bool isNumberSpace(unsigned long c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the number that starts at position (after white space) and moves position past it.
// False, with value and position unchanged, when no number starts there or it does not fit T.
template <typename T, typename C>
bool readNumberAt(const std::basic_string<C>& text, std::size_t& position, T& value)
{
    using Unit = std::make_unsigned_t<C>;
    std::size_t start = position;
    while (start < text.size() && isNumberSpace(static_cast<Unit>(text[start])))
        ++start;
    // The characters a number can hold, as bytes; numbers are short, so this stays in the
    // string's own buffer.
    std::string digits;
    for (std::size_t i = start; i < text.size(); ++i)
    {
        const auto unit = static_cast<Unit>(text[i]);
        if (unit > 127)
            break;
        const char c = static_cast<char>(unit);
        if (!isDigit(c) && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
            break;
        digits += c;
    }
    const char* first = digits.data();
    const char* last = first + digits.size();
    if (first != last && *first == '+')
    {
        ++first;
        if (first != last && *first == '-')
            return false;
    }
    const char* body = first != last && *first == '-' ? first + 1 : first;
    if (body == last)
        return false;
    T read{};
    std::from_chars_result result{};
    if constexpr (std::is_integral_v<T>)
    {
        if (!isDigit(*body))
            return false;
        result = std::from_chars(first, last, read);
    }
    else
    {
        if (!isDigit(*body) && *body != '.')
            return false;
        result = std::from_chars(first, last, read, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range)
        {
            // Too small to hold is zero, as a stream reads it; too large is no number.
            bool tiny = false;
            for (const char* p = first; p != result.ptr; ++p)
                if (*p == 'e' || *p == 'E')
                    tiny = p + 1 != result.ptr && p[1] == '-';
            if (!tiny)
                return false;
            read = *first == '-' ? -T{} : T{};
            result.ec = std::errc();
        }
        // An exponent mark without digits ("1e", "2E+") makes a stream fail, not stop before it.
        if (result.ec == std::errc() && result.ptr != last &&
            (*result.ptr == 'e' || *result.ptr == 'E'))
            return false;
    }
    if (result.ec != std::errc())
        return false;
    value = read;
    position = start + static_cast<std::size_t>(result.ptr - digits.data());
    return true;
}

// The number in fixed notation with that many decimals (at most 40) and a point, whatever the
// user's locale: fixedText(2.5, 6) gives "2.500000". Every double fits.
inline std::string fixedText(double value, int decimals)
{
    // The largest double has 309 digits before the point.
    char text[360];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string();
}

// The number at the start of the text (after white space); what follows it is ignored.
template <typename T, typename C> bool readNumberPrefix(const std::basic_string<C>& text, T& value)
{
    std::size_t position = 0;
    return readNumberAt(text, position, value);
}

// The whole text is one number, with white space allowed around it.
template <typename T, typename C> bool readWholeNumber(const std::basic_string<C>& text, T& value)
{
    using Unit = std::make_unsigned_t<C>;
    std::size_t position = 0;
    T read{};
    if (!readNumberAt(text, position, read))
        return false;
    while (position < text.size() && isNumberSpace(static_cast<Unit>(text[position])))
        ++position;
    if (position != text.size())
        return false;
    value = read;
    return true;
}
} // namespace UTILITIES
