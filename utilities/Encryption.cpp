/*
 * Shifts each UTF-16 unit of a text by a key modulo 65536, and shifts it back by the complement of
 * that key. Both encrypt and decrypt take the key from readKey and then call shift, which goes
 * from text to code points to units and back. A text whose shifted units no longer pair up
 * correctly is refused. The error text is set by readKey and the two entry points, while shift
 * only reports false.
 */
#include "Encryption.h"

#include "StringHelpers.h"

#include <string>

namespace UTILITIES
{
const String Encryption::INTERNAL = UTXT("INTERNAL");

namespace
{
bool isScalarValue(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// The Char production of XML 1.0.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool toCodePoints(const String& text, std::u32string& codePoints)
{
#ifdef UTILITIES_NARROW_STRING
    // Strict UTF-8: the lenient decoder reads stray bytes as Windows-1252, which would not come
    // back as the same bytes.
    const std::wstring wide = decodeUtf8(text);
    std::string check;
    // A lone byte 0xE4 decodes to U+00E4 but encodes back as C3 A4, so the comparison rejects it.
    if (!encodeUtf8(wide, check) || check != text)
        return false;
#else
    const std::wstring& wide = text;
#endif
    codePoints.clear();
    for (wchar_t w : wide)
    {
        const auto c = static_cast<char32_t>(w);
        if (!isScalarValue(c))
            return false;
        codePoints += c;
    }
    return true;
}

bool fromCodePoints(const std::u32string& codePoints, String& text)
{
    std::wstring wide;
    for (char32_t c : codePoints)
        wide += static_cast<wchar_t>(c);
#ifdef UTILITIES_NARROW_STRING
    return encodeUtf8(wide, text);
#else
    text = std::move(wide);
    return true;
#endif
}

std::u16string toUtf16(const std::u32string& codePoints)
{
    std::u16string units;
    for (char32_t c : codePoints)
    {
        if (c < 0x10000)
            units += static_cast<char16_t>(c);
        else
        {
            // U+1F600 leaves 0xF600 here, which gives the pair D83D DE00.
            const char32_t v = c - 0x10000;
            units += static_cast<char16_t>(0xD800 + (v >> 10));
            units += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
    }
    return units;
}

// False when a surrogate is not part of a pair.
bool fromUtf16(const std::u16string& units, std::u32string& codePoints)
{
    codePoints.clear();
    for (std::size_t i = 0; i < units.size(); ++i)
    {
        const char32_t u = units[i];
        // The bound on i + 1 comes first, so a high surrogate at the end falls through to the
        // refusal.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
        {
            codePoints += 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        else if (u >= 0xD800 && u <= 0xDFFF)
            return false;
        else
            codePoints += u;
    }
    return true;
}
} // namespace

bool Encryption::readKey(const String& method, const StringList& parameters, std::uint16_t& key)
{
    if (method != INTERNAL)
    {
        setErrorMessage(UTXT("Unbekannte Verschlüsselungsmethode."));
        return false;
    }
    // Only a missing parameter selects the built-in key; an empty first parameter is an error.
    // Further parameters are not read.
    if (parameters.empty())
    {
        key = INTERNAL_KEY;
        return true;
    }
    const String& text = parameters.front();
    // Five digits at most keep toInt64 far from overflow; 70000 still gets through and fails the
    // range test below.
    const bool digitsOnly = !text.empty() && text.size() <= 5 &&
                            text.find_first_not_of(UTXT("0123456789")) == String::npos;
    const long long value = digitsOnly ? toInt64(text) : -1;
    if (value < 0 || value > 0xFFFF)
    {
        setErrorMessage(UTXT("Ungültiger Schlüssel '") + text +
                        UTXT("' für die Verschlüsselungsmethode INTERNAL."));
        return false;
    }
    key = static_cast<std::uint16_t>(value);
    return true;
}

bool Encryption::shift(const String& text, String& result, std::uint16_t amount, bool checkXml)
{
    std::u32string codePoints;
    if (!toCodePoints(text, codePoints))
        return false;
    std::u16string units = toUtf16(codePoints);
    // The sum wraps, so 0xFFFF plus 2 becomes 1. A unit can also land among the surrogates: 0x41
    // plus 0xD7BF is 0xD800, which fromUtf16 refuses when no low surrogate follows.
    for (char16_t& unit : units)
        unit = static_cast<char16_t>(unit + amount);
    if (!fromUtf16(units, codePoints))
        return false;
    // Requested by encrypt only: a blank (0x20) with key 65535 would become 0x1F, which XML cannot
    // hold.
    if (checkXml)
        for (char32_t c : codePoints)
            if (!isXmlChar(c))
                return false;
    String shifted;
    if (!fromCodePoints(codePoints, shifted))
        return false;
    // Assigned last, so a failure leaves result as it was, and text and result may be the same
    // object.
    result = std::move(shifted);
    return true;
}

bool Encryption::encrypt(const String& text, String& result, const String& method,
                         const StringList& parameters)
{
    std::uint16_t key = 0;
    if (!readKey(method, parameters, key))
        return false;
    if (!shift(text, result, key, true))
    {
        setErrorMessage(UTXT("Der Text kann mit der Methode INTERNAL nicht verschlüsselt werden."));
        return false;
    }
    return true;
}

bool Encryption::decrypt(const String& text, String& result, const String& method,
                         const StringList& parameters)
{
    std::uint16_t key = 0;
    if (!readKey(method, parameters, key))
        return false;
    // Key 3 becomes 0xFFFD, and both shifts together add 0x10000, which wraps to nothing. For key
    // 0 the cast brings 0x10000 back to 0.
    if (!shift(text, result, static_cast<std::uint16_t>(0x10000 - key), false))
    {
        setErrorMessage(UTXT("Der Text kann mit der Methode INTERNAL nicht entschlüsselt werden."));
        return false;
    }
    return true;
}
} // namespace UTILITIES
