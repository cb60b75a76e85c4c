#include "sqlapi/SAValueRead.h"

#include "sqlapi/SAException.h"
#include "sqlapi/ValueText.h"

#include "utilities/StringHelpers.h"

#include <cmath>
#include <limits>

using SQLAPI::ValueText;

namespace
{
bool readBoolText(const std::string& text, bool& value)
{
    if (text == "t" || text == "true" || text == "TRUE" || text == "1")
    {
        value = true;
        return true;
    }
    if (text == "f" || text == "false" || text == "FALSE" || text == "0")
    {
        value = false;
        return true;
    }
    return false;
}
} // namespace

std::string SAValueRead::text() const
{
    if (m_null)
        return std::string();
    if (m_textual)
        return m_text;
    switch (m_type)
    {
    case SA_dtBool:
        return m_bool ? "1" : "0";
    case SA_dtShort:
        return ValueText::formatInteger(m_short);
    case SA_dtUShort:
        return ValueText::formatUnsigned(m_ushort);
    case SA_dtLong:
        return ValueText::formatInteger(m_long);
    case SA_dtULong:
        return ValueText::formatUnsigned(m_ulong);
    case SA_dtDouble:
        return ValueText::formatDouble(m_double);
    case SA_dtDateTime:
        return ValueText::formatDateTime(m_dateTime);
    default:
        return m_string.utf8();
    }
}

void SAValueRead::throwConversionError(const char* target) const
{
    throw SAException(SA_Library_Error, 0, 0,
                      SAString("Value '" + text() + "' of '" + m_name.utf8() +
                               "' cannot be read as " + target + "."));
}

long long SAValueRead::readInteger(const char* target, long long minimum, long long maximum) const
{
    if (m_null)
        return 0;
    long long value = 0;
    if (!m_textual && m_type == SA_dtULong)
    {
        if (static_cast<unsigned long long>(m_ulong) > static_cast<unsigned long long>(maximum))
            throwConversionError(target);
        value = static_cast<long long>(m_ulong);
    }
    else if (!m_textual && m_type == SA_dtLong)
        value = m_long;
    else if (!m_textual && m_type == SA_dtShort)
        value = m_short;
    else if (!m_textual && m_type == SA_dtUShort)
        value = m_ushort;
    else if (!m_textual && m_type == SA_dtBool)
        value = m_bool ? 1 : 0;
    else
    {
        const std::string t = text();
        bool flag = false;
        double real = 0.0;
        if (!ValueText::parseInteger(t, value))
        {
            if (m_type == SA_dtBool && readBoolText(t, flag))
                value = flag ? 1 : 0;
            else if (ValueText::parseDouble(t, real) && std::isfinite(real) &&
                     std::trunc(real) >=
                         static_cast<double>(std::numeric_limits<long long>::min()) &&
                     std::trunc(real) < static_cast<double>(std::numeric_limits<long long>::max()))
                // Decimal numbers (NUMERIC columns, real numbers) give their whole part.
                value = static_cast<long long>(std::trunc(real));
            else
                throwConversionError(target);
        }
    }
    if (value < minimum || value > maximum)
        throwConversionError(target);
    return value;
}

SAString SAValueRead::asString() const
{
    if (!m_textual && m_type == SA_dtString)
        return m_null ? SAString() : m_string;
    return SAString(text());
}

std::wstring SAValueRead::asWideString() const
{
    std::wstring out;
    readWideString(out);
    return out;
}

void SAValueRead::readWideString(std::wstring& out) const
{
    if (m_null)
        out.clear();
    else if (!m_textual && m_type == SA_dtString)
        out = m_string.wide();
    else if (m_textual)
        UTILITIES::decodeUtf8(m_text.data(), m_text.size(), out);
    else
    {
        const std::string value = text();
        UTILITIES::decodeUtf8(value.data(), value.size(), out);
    }
}

long SAValueRead::asLong() const
{
    return static_cast<long>(readInteger("an integer", std::numeric_limits<long>::min(),
                                         std::numeric_limits<long>::max()));
}

unsigned long SAValueRead::asULong() const
{
    if (m_null)
        return 0;
    if (!m_textual && m_type == SA_dtULong)
        return m_ulong;
    // The whole unsigned range, beyond what a signed 64-bit number holds.
    unsigned long long value = 0;
    if (m_textual && ValueText::parseUnsigned(m_text, value) &&
        value <= std::numeric_limits<unsigned long>::max())
        return static_cast<unsigned long>(value);
    return static_cast<unsigned long>(
        readInteger("an unsigned integer", 0, std::numeric_limits<long long>::max()));
}

short SAValueRead::asShort() const
{
    return static_cast<short>(readInteger("a 16-bit integer", std::numeric_limits<short>::min(),
                                          std::numeric_limits<short>::max()));
}

unsigned short SAValueRead::asUShort() const
{
    return static_cast<unsigned short>(
        readInteger("an unsigned 16-bit integer", 0, std::numeric_limits<unsigned short>::max()));
}

double SAValueRead::asDouble() const
{
    if (m_null)
        return 0.0;
    if (!m_textual)
    {
        switch (m_type)
        {
        case SA_dtDouble:
            return m_double;
        case SA_dtLong:
            return static_cast<double>(m_long);
        case SA_dtULong:
            return static_cast<double>(m_ulong);
        case SA_dtShort:
            return m_short;
        case SA_dtUShort:
            return m_ushort;
        case SA_dtBool:
            return m_bool ? 1.0 : 0.0;
        default:
            break;
        }
    }
    double value = 0.0;
    if (!ValueText::parseDouble(text(), value))
        throwConversionError("a real number");
    return value;
}

bool SAValueRead::asBool() const
{
    if (m_null)
        return false;
    if (!m_textual && m_type == SA_dtBool)
        return m_bool;
    bool value = false;
    if (readBoolText(text(), value))
        return value;
    return asLong() != 0;
}

SADateTime SAValueRead::asDateTime() const
{
    if (m_null)
        return SADateTime();
    if (!m_textual && m_type == SA_dtDateTime)
        return m_dateTime;
    SADateTime value;
    if (!ValueText::parseDateTime(text(), value))
        throwConversionError("a date and time");
    return value;
}
