/*
 * Converts text between UTF-8 and the driver manager's UTF-16, and turns ODBC diagnostics into
 * exceptions. Both conversions pass through a std::wstring with one code point per element, so
 * surrogate pairs are split or joined here. Error texts go through the same conversion, and
 * nothing is kept between calls.
 */
#include "sqlapi/OdbcSupport.h"

#include "utilities/StringHelpers.h"

namespace SQLAPI
{
std::basic_string<SQLWCHAR> OdbcSupport::toWide(const std::string& utf8)
{
    const std::wstring text = UTILITIES::decodeUtf8(utf8);
    std::basic_string<SQLWCHAR> out;
    out.reserve(text.size());
    for (wchar_t w : text)
    {
        auto c = static_cast<char32_t>(w);
        if (c >= 0x10000)
        {
            // A code point past 0xFFFF becomes two units: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            out += static_cast<SQLWCHAR>(0xD800 + (c >> 10));
            out += static_cast<SQLWCHAR>(0xDC00 + (c & 0x3FF));
        }
        else
            out += static_cast<SQLWCHAR>(c);
    }
    return out;
}

std::string OdbcSupport::toUtf8(const SQLWCHAR* text, std::size_t length)
{
    std::wstring wide;
    wide.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            wide += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // The low half was consumed with the high one; a half without its partner becomes
            // 0xFFFD below.
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            wide += static_cast<wchar_t>(0xFFFD);
        else
            wide += static_cast<wchar_t>(c);
    }
    std::string out;
    UTILITIES::encodeUtf8(wide, out);
    return out;
}

SAException OdbcSupport::error(SQLSMALLINT handleType, SQLHANDLE handle, const char* fallback)
{
    std::string text;
    SQLINTEGER firstNative = 0;
    for (SQLSMALLINT record = 1;; ++record)
    {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN result =
            SQLGetDiagRecW(handleType, handle, record, state, &native, message, 1024, &length);
        if (!succeeded(result))
            break;
        if (record == 1)
            firstNative = native;
        if (!text.empty())
            text += "\n";
        // A cut message reports its full length, so a length of 1500 is taken as the 1023 units
        // that fit before the terminator.
        const std::size_t shown = length < 1024 ? static_cast<std::size_t>(length) : 1023;
        text += "[" + toUtf8(state, 5) + "] " + toUtf8(message, shown);
    }
    if (text.empty())
        text = fallback;
    return SAException(SA_DBMS_API_Error, static_cast<int>(firstNative), 0, SAString(text));
}

bool OdbcSupport::everySetSucceeded(const std::vector<SQLUSMALLINT>& statuses, SQLULEN processed)
{
    // A driver that stopped early may leave later statuses unset, so the count is compared before
    // they are read.
    if (processed != statuses.size())
        return false;
    for (const SQLUSMALLINT status : statuses)
        if (status != SQL_PARAM_SUCCESS && status != SQL_PARAM_SUCCESS_WITH_INFO)
            return false;
    return true;
}
} // namespace SQLAPI
