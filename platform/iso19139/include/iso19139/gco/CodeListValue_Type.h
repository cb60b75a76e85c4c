#pragma once

#include "utilities/String.h"

namespace gco
{
// The code-list catalogue of ISO 19139; a code list's address is this followed by "#" and the
// code list's name.
inline const UTILITIES::String CODE_LIST_CATALOGUE =
    UTXT("http://standards.iso.org/iso/19139/resources/gmxCodelists.xml");

// A value of a code list: the code (attribute codeListValue) and its text. The code list's address
// belongs to the code list, so derived classes fix it; catalogues resolve the code through it.
class c_CodeListValue_Type
{
public:
    const UTILITIES::String& get_codeList() const { return m_codeList; }

    void set_codeListValue(const UTILITIES::String& code)
    {
        m_codeListValue = code;
        m_isSet = true;
    }
    const UTILITIES::String& get_codeListValue() const { return m_codeListValue; }

    // The element's text, usually the code itself.
    void set_value(const UTILITIES::String& text)
    {
        m_value = text;
        m_isSet = true;
    }
    const UTILITIES::String& get_value() const { return m_value; }

    // False until a code or a text was set; such a value is written as missing.
    bool isSet() const { return m_isSet; }

protected:
    explicit c_CodeListValue_Type(const UTILITIES::String& codeListName)
        : m_codeList(CODE_LIST_CATALOGUE + UTXT("#") + codeListName)
    {
    }

private:
    UTILITIES::String m_codeList;
    UTILITIES::String m_codeListValue;
    UTILITIES::String m_value;
    bool m_isSet = false;
};
} // namespace gco
