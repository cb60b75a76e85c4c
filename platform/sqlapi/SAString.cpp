#include "sqlapi/SAString.h"

#include "utilities/StringHelpers.h"

#include <utility>

namespace
{
std::string toUtf8(const std::wstring& text)
{
    std::string out;
    if (UTILITIES::encodeUtf8(text, out))
        return out;
    std::wstring repaired = text;
    for (wchar_t& c : repaired)
    {
        const auto u = static_cast<char32_t>(c);
        if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
            c = static_cast<wchar_t>(0xFFFD);
    }
    UTILITIES::encodeUtf8(repaired, out);
    return out;
}
} // namespace

SAString::SAString(const char* utf8) : m_utf8(utf8 ? utf8 : "") {}

SAString::SAString(const std::string& utf8) : m_utf8(utf8) {}

SAString::SAString(std::string&& utf8) : m_utf8(std::move(utf8)) {}

SAString::SAString(const wchar_t* text) : m_utf8(text ? toUtf8(text) : std::string()) {}

SAString::SAString(const std::wstring& text) : m_utf8(toUtf8(text)) {}

const wchar_t* SAString::GetWideChars() const
{
    if (!m_wideValid)
    {
        m_wide = UTILITIES::decodeUtf8(m_utf8);
        m_wideValid = true;
    }
    return m_wide.c_str();
}

void SAString::Empty()
{
    m_utf8.clear();
    m_wide.clear();
    m_wideValid = false;
}

std::wstring SAString::wide() const { return UTILITIES::decodeUtf8(m_utf8); }
