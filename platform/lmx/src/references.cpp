/*
 * Resolves the references in XML text in one pass from left to right, copying the stretches
 * between them unchanged. Numeric references go through appendCharacterReference, the five
 * predefined names are matched directly, and what remains is sorted into unknown entities and
 * broken syntax.
 */
#include "references.h"

#include "utilities/StringHelpers.h"

namespace lmx::detail
{
namespace
{
// Bytes from 0x80 up are parts of non-ASCII UTF-8 characters and are accepted without decoding
// them.
bool isNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The characters that XML 1.0 allows in a document.
bool isXmlChar(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

elmx_error appendCharacterReference(std::string_view digits, std::string& out)
{
    int base = 10;
    // Only a small x marks hexadecimal, as XML demands: x41 gives 65, the letter A, while X41
    // fails at its first character.
    if (!digits.empty() && digits.front() == 'x')
    {
        base = 16;
        digits.remove_prefix(1);
    }
    // Eight digits give at most FFFFFFFF, so value cannot overflow even a 32-bit unsigned long.
    if (digits.empty() || digits.size() > 8)
        return ELMX_BADLY_FORMED;
    unsigned long value = 0;
    for (const char c : digits)
    {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return ELMX_BADLY_FORMED;
        value = value * base + digit;
    }
    if (!isXmlChar(value))
        return ELMX_BADLY_FORMED;
    // An XML character is a Unicode scalar value, so the encoding cannot fail.
    std::string encoded;
    UTILITIES::encodeUtf8(std::wstring(1, static_cast<wchar_t>(value)), encoded);
    out += encoded;
    return ELMX_OK;
}

} // namespace

// text must not be a view into out, which is cleared first. On failure out holds what was resolved
// up to that point.
elmx_error resolveReferences(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const std::size_t ampersand = text.find('&', pos);
        if (ampersand == std::string_view::npos)
        {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, ampersand - pos));
        const std::size_t semicolon = text.find(';', ampersand + 1);
        if (semicolon == std::string_view::npos)
            return ELMX_BADLY_FORMED;
        const std::string_view reference = text.substr(ampersand + 1, semicolon - ampersand - 1);
        if (!reference.empty() && reference.front() == '#')
        {
            if (const elmx_error code = appendCharacterReference(reference.substr(1), out))
                return code;
        }
        else if (reference == "lt")
            out += '<';
        else if (reference == "gt")
            out += '>';
        else if (reference == "amp")
            out += '&';
        else if (reference == "apos")
            out += '\'';
        else if (reference == "quot")
            out += '"';
        else
        {
            // So foo is an unknown entity, while 1a or an empty name is a broken reference.
            bool isName = !reference.empty() && isNameStart(reference.front());
            for (const char c : reference)
                isName = isName && isNameChar(static_cast<unsigned char>(c));
            return isName ? ELMX_ENTITY_NOT_FOUND : ELMX_BADLY_FORMED;
        }
        // Goes on behind the semicolon, so a resolved character is not read again: &amp;lt; gives
        // &lt; and not '<'.
        pos = semicolon + 1;
    }
    return ELMX_OK;
}
} // namespace lmx::detail
