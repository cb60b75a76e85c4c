#pragma once

#include <string>

// Text passed to and from the database client. Held as UTF-8, the encoding of every connection;
// the wide form is made on request. Wide text that holds no valid Unicode (a lone surrogate)
// has those units replaced by U+FFFD rather than being dropped or truncated.
class SAString
{
public:
    SAString() = default;
    SAString(const char* utf8);
    SAString(const std::string& utf8);
    SAString(std::string&& utf8);
    SAString(const wchar_t* text);
    SAString(const std::wstring& text);

    // UTF-8; valid until the text changes.
    const char* GetMultiByteChars() const { return m_utf8.c_str(); }
    // Valid until the text changes.
    const wchar_t* GetWideChars() const;
    bool IsEmpty() const { return m_utf8.empty(); }
    void Empty();

    const std::string& utf8() const { return m_utf8; }
    std::wstring wide() const;

    bool operator==(const SAString& other) const { return m_utf8 == other.m_utf8; }
    bool operator!=(const SAString& other) const { return m_utf8 != other.m_utf8; }

private:
    std::string m_utf8;
    mutable std::wstring m_wide;
    mutable bool m_wideValid = false;
};
