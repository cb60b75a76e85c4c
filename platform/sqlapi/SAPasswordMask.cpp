#include "sqlapi/SAPasswordMask.h"

#include <string>

namespace
{
const std::string MASK = "********";

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isPasswordKey(const std::string& key)
{
    const std::string k = lowerAscii(key);
    return k == "password" || k == "pwd";
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string maskUri(const std::string& text, std::size_t authorityStart)
{
    std::string out = text;
    std::size_t authorityEnd = out.find_first_of("/?", authorityStart);
    if (authorityEnd == std::string::npos)
        authorityEnd = out.size();
    const std::size_t at = out.rfind('@', authorityEnd);
    if (at != std::string::npos && at >= authorityStart)
    {
        const std::size_t colon = out.find(':', authorityStart);
        if (colon != std::string::npos && colon < at)
        {
            out.replace(colon + 1, at - colon - 1, MASK);
            authorityEnd = authorityEnd - (at - colon - 1) + MASK.size();
        }
    }
    const std::size_t query = out.find('?', authorityEnd);
    if (query == std::string::npos)
        return out;
    std::size_t pos = query + 1;
    while (pos < out.size())
    {
        std::size_t end = out.find('&', pos);
        if (end == std::string::npos)
            end = out.size();
        const std::size_t equals = out.find('=', pos);
        if (equals != std::string::npos && equals < end &&
            isPasswordKey(out.substr(pos, equals - pos)))
        {
            out.replace(equals + 1, end - equals - 1, MASK);
            end = equals + 1 + MASK.size();
        }
        pos = end + 1;
    }
    return out;
}

// "key=value" entries separated by blanks (libpq) or by ";" (ODBC).
std::string maskEntries(const std::string& text)
{
    const bool odbc = text.find(';') != std::string::npos;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        if (isBlank(text[pos]) || text[pos] == ';')
        {
            out += text[pos++];
            continue;
        }
        std::size_t keyEnd = pos;
        while (keyEnd < text.size() && text[keyEnd] != '=' && text[keyEnd] != ';' &&
               (odbc || !isBlank(text[keyEnd])))
            ++keyEnd;
        std::size_t equals = keyEnd;
        while (equals < text.size() && isBlank(text[equals]))
            ++equals;
        if (equals >= text.size() || text[equals] != '=')
        {
            out.append(text, pos, equals - pos);
            pos = equals;
            continue;
        }
        std::string key = text.substr(pos, keyEnd - pos);
        while (!key.empty() && isBlank(key.back()))
            key.pop_back();
        std::size_t valueStart = equals + 1;
        while (valueStart < text.size() && isBlank(text[valueStart]))
            ++valueStart;
        std::size_t valueEnd = valueStart;
        if (valueEnd < text.size() && text[valueEnd] == '\'')
        {
            ++valueEnd;
            while (valueEnd < text.size() && text[valueEnd] != '\'')
                valueEnd += text[valueEnd] == '\\' ? 2 : 1;
            valueEnd = valueEnd < text.size() ? valueEnd + 1 : text.size();
        }
        else if (valueEnd < text.size() && text[valueEnd] == '{')
        {
            ++valueEnd;
            while (valueEnd < text.size())
            {
                if (text[valueEnd] == '}')
                {
                    if (valueEnd + 1 < text.size() && text[valueEnd + 1] == '}')
                    {
                        valueEnd += 2;
                        continue;
                    }
                    ++valueEnd;
                    break;
                }
                ++valueEnd;
            }
        }
        else
            while (valueEnd < text.size() && text[valueEnd] != ';' &&
                   (odbc || !isBlank(text[valueEnd])))
                ++valueEnd;
        out.append(text, pos, valueStart - pos);
        if (isPasswordKey(key))
            out += MASK;
        else
            out.append(text, valueStart, valueEnd - valueStart);
        pos = valueEnd;
    }
    return out;
}
} // namespace

SAString SAMaskPassword(const SAString& connectionString)
{
    const std::string& text = connectionString.utf8();
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos && text.find('=') > scheme && text.find_first_of(" ;") > scheme)
        return SAString(maskUri(text, scheme + 3));
    return SAString(maskEntries(text));
}
