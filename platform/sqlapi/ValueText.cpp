/*
 * Converts numbers and date-times between C++ values and database text without consulting the
 * process locale. The number parsers trim blanks, drop a leading plus and let std::from_chars do
 * the work, accepting the text only if it was consumed to its end. Date-times are read by small
 * helpers that share a position: each one moves it past what it recognised, and parseDateTime
 * succeeds only when it has reached the end. The format functions write forms that the parsers
 * read back.
 */
#include "sqlapi/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace
{
std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits (or at least `count` when `atLeast`) at pos.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, bool atLeast,
                int& value)
{
    // With atLeast false the scan stops after count digits and leaves further ones for the
    // caller's next check, so "123:" fails as an hour when the colon is expected at the 3. More
    // than nine digits are refused, which keeps the value within int. pos and value change only on
    // success.
    std::size_t end = pos;
    while (end < text.size() && isDigit(text[end]) && (atLeast || end - pos < count))
        ++end;
    if (end - pos < count || end - pos > 9)
        return false;
    value = 0;
    for (std::size_t i = pos; i < end; ++i)
        value = value * 10 + (text[i] - '0');
    pos = end;
    return true;
}

bool readChar(std::string_view text, std::size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c)
    {
        ++pos;
        return true;
    }
    return false;
}

bool readTime(std::string_view text, std::size_t& pos, int& hour, int& minute, int& second,
              unsigned int& fraction)
{
    if (!readDigits(text, pos, 2, false, hour) || !readChar(text, pos, ':') ||
        !readDigits(text, pos, 2, false, minute))
        return false;
    second = 0;
    fraction = 0;
    if (readChar(text, pos, ':'))
    {
        if (!readDigits(text, pos, 2, false, second))
            return false;
        if (readChar(text, pos, '.'))
        {
            // The fraction is built in billionths of a second: the first digit is worth 100000000,
            // the next a tenth of that. ".25" gives 200000000 + 50000000 = 250000000. A tenth
            // digit makes the text invalid.
            unsigned int scale = 100000000;
            std::size_t digits = 0;
            while (pos < text.size() && isDigit(text[pos]))
            {
                fraction += static_cast<unsigned int>(text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
                if (++digits > 9)
                    return false;
            }
            if (digits == 0)
                return false;
        }
    }
    // Hour 24 and second 60 are let through, the latter being how a leap second is written.
    return hour <= 24 && minute <= 59 && second <= 60;
}

// A zone offset such as "+01", "-05:30", "+0530" or "Z".
bool readZone(std::string_view text, std::size_t& pos)
{
    if (readChar(text, pos, 'Z'))
        return true;
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-'))
        return false;
    // The digits read from here on are only checked for their form and then dropped. "+0530" takes
    // the last branch, "+05:30:15" the one with colons.
    ++pos;
    int hours = 0;
    if (!readDigits(text, pos, 2, false, hours))
        return false;
    int minutes = 0;
    if (readChar(text, pos, ':'))
        return readDigits(text, pos, 2, false, minutes) &&
               (!readChar(text, pos, ':') || readDigits(text, pos, 2, false, minutes));
    if (pos < text.size() && isDigit(text[pos]))
        return readDigits(text, pos, 2, false, minutes);
    return true;
}
} // namespace

namespace SQLAPI
{
bool ValueText::parseInteger(std::string_view text, long long& value)
{
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    // from_chars stops at the first character that does not fit, so "12abc" stores 12 and still
    // fails the end test. Callers must use value only when true is returned. It also takes no
    // leading plus, hence the removal above.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ValueText::parseUnsigned(std::string_view text, unsigned long long& value)
{
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '-')
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ValueText::parseDouble(std::string_view text, double& value)
{
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    // A number too large for a double, such as "1e999", is reported as an error rather than as
    // infinity. The general format knows no hexadecimal: "0x10" stops at the x and fails.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return error == std::errc() && end == text.data() + text.size();
}

bool ValueText::parseDateTime(std::string_view text, SADateTime& value)
{
    text = trimBlanks(text);
    std::size_t pos = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    unsigned int fraction = 0;

    // A time of day alone: "HH:MM..." has its colon at position 2.
    if (text.size() >= 5 && text[2] == ':')
    {
        if (!readTime(text, pos, hour, minute, second, fraction))
            return false;
        if (pos < text.size() && !readZone(text, pos))
            return false;
        if (pos != text.size())
            return false;
        // The date comes from a default-constructed SADateTime. value is assigned only after the
        // whole text has been accepted, here and below, so a failure leaves it untouched.
        const SADateTime defaults;
        value = SADateTime(defaults.GetYear(), defaults.GetMonth(), defaults.GetDay(), hour, minute,
                           second, fraction);
        return true;
    }

    // The year may have more than four digits, up to the nine that readDigits allows.
    if (!readDigits(text, pos, 4, true, year) || !readChar(text, pos, '-') ||
        !readDigits(text, pos, 2, false, month) || !readChar(text, pos, '-') ||
        !readDigits(text, pos, 2, false, day))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // The digit test keeps the blank of " BC" after a bare date from being taken for the start of
    // a time.
    if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T') && pos + 1 < text.size() &&
        isDigit(text[pos + 1]))
    {
        ++pos;
        if (!readTime(text, pos, hour, minute, second, fraction))
            return false;
        // A blank after the time is left alone, as it can only belong to " BC", which is tested
        // next and may also follow a zone.
        if (pos < text.size() && text[pos] != ' ' && !readZone(text, pos))
            return false;
    }
    if (text.substr(pos) == " BC")
    {
        // Years before Christ are stored without a gap at zero: 1 BC becomes 0 and 44 BC becomes
        // -43. formatDateTime reverses this with the same formula.
        year = 1 - year;
        pos = text.size();
    }
    if (pos != text.size())
        return false;
    value = SADateTime(year, month, day, hour, minute, second, fraction);
    return true;
}

std::string ValueText::formatInteger(long long value)
{
    // The longest 64-bit number takes 20 characters. to_chars writes no terminating null, so the
    // string is built from the end pointer.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string ValueText::formatUnsigned(unsigned long long value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string ValueText::formatDouble(double value)
{
    // to_chars would write "nan" and "inf", so these values get their database spelling here.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string ValueText::formatDateTime(const SADateTime& value)
{
    char buffer[64];
    int year = value.GetYear();
    const bool beforeChrist = year <= 0;
    if (beforeChrist)
        year = 1 - year;
    // The year is padded to four digits because parseDateTime demands at least that many.
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year,
                               value.GetMonth(), value.GetDay(), value.GetHour(), value.GetMinute(),
                               value.GetSecond());
    std::string text(buffer, static_cast<std::size_t>(length));
    if (value.Fraction() != 0)
    {
        // The leading zeros carry the place value: a fraction of 5000000 must become ".005000000",
        // not ".5000000". The buffer can be reused because text already holds a copy.
        length = std::snprintf(buffer, sizeof buffer, ".%09u", value.Fraction());
        text.append(buffer, static_cast<std::size_t>(length));
    }
    if (beforeChrist)
        text += " BC";
    return text;
}
} // namespace SQLAPI
