/*
 * Appends XML to a string that the caller owns, indented by one tab per open element.
 * start_element leaves its tag open for attribute calls, and the next element, raw element or
 * end_element closes it through closeStartTag. m_open holds the names still to be closed. After
 * the first failure the element and attribute calls write nothing more, so m_out may end in the
 * middle of a document.
 */
#include "lmx/c_xml_writer.h"

#include "utilities/StringHelpers.h"

namespace lmx
{
namespace
{
// Quotation mark, apostrophe, ampersand and less-than are always escaped; greater-than only where
// it could close "]]>". A carriage return is written as a reference because a reader turns a
// literal one into a line feed.
void appendCharacterData(const std::string& text, std::string& out)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        switch (c)
        {
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        // Only the bracket just before is tested, so "a]>" is escaped too, which a reader resolves
        // to the same text.
        case '>':
            if (i >= 2 && text[i - 1] == ']')
                out += "&gt;";
            else
                out += c;
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}

// As character data, and the white space that attribute-value normalisation would turn into
// blanks is written as references.
void appendAttributeValue(const std::string& text, std::string& out)
{
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}
} // namespace

c_xml_writer::c_xml_writer(std::string& out, e_declaration declaration) : m_out(out)
{
    if (declaration == WITH_DECLARATION)
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

void c_xml_writer::fail(elmx_error code)
{
    if (m_error == ELMX_OK)
        m_error = code;
}

void c_xml_writer::indent() { m_out.append(m_open.size(), '\t'); }

void c_xml_writer::closeStartTag()
{
    if (m_startTagOpen)
    {
        m_out += ">\n";
        m_startTagOpen = false;
    }
}

void c_xml_writer::start_element(const char* name)
{
    if (m_error != ELMX_OK)
        return;
    closeStartTag();
    indent();
    m_out += '<';
    m_out += name;
    m_open.emplace_back(name);
    m_startTagOpen = true;
}

void c_xml_writer::attribute(const char* name, const std::string& utf8Value)
{
    if (m_error != ELMX_OK)
        return;
    // Once a child or raw text has closed the start tag, there is no place left for an attribute.
    if (!m_startTagOpen)
    {
        fail(ELMX_UNDEFINED_ERROR);
        return;
    }
    m_out += ' ';
    m_out += name;
    m_out += "=\"";
    appendAttributeValue(utf8Value, m_out);
    m_out += '"';
}

void c_xml_writer::attribute(const char* name, const std::wstring& value)
{
    std::string utf8;
    // After a failed conversion the call below returns at once, because fail has set m_error.
    if (!UTILITIES::encodeUtf8(value, utf8))
        fail(ELMX_BAD_VALUE_FORMAT);
    attribute(name, utf8);
}

void c_xml_writer::end_element()
{
    if (m_error != ELMX_OK)
        return;
    if (m_open.empty())
    {
        fail(ELMX_UNDEFINED_ERROR);
        return;
    }
    closeStartTag();
    // The name is taken off before indenting, so that the end tag lines up with its start tag: for
    // an element nested in one other, m_open shrinks from 2 to 1 and one tab is written.
    const std::string name = std::move(m_open.back());
    m_open.pop_back();
    indent();
    m_out += "</";
    m_out += name;
    m_out += ">\n";
}

// Writes the element in one go without touching m_open. Text and tags share a line, since white
// space between them would become part of the value.
void c_xml_writer::element(const char* name, const std::string& utf8Text)
{
    if (m_error != ELMX_OK)
        return;
    closeStartTag();
    indent();
    m_out += '<';
    m_out += name;
    m_out += '>';
    appendCharacterData(utf8Text, m_out);
    m_out += "</";
    m_out += name;
    m_out += ">\n";
}

void c_xml_writer::element(const char* name, const std::wstring& text)
{
    std::string utf8;
    if (!UTILITIES::encodeUtf8(text, utf8))
        fail(ELMX_BAD_VALUE_FORMAT);
    element(name, utf8);
}

// utf8Xml goes out unescaped, so the caller must supply well-formed content.
void c_xml_writer::element_raw(const char* name, const std::string& utf8Xml)
{
    if (m_error != ELMX_OK)
        return;
    closeStartTag();
    indent();
    m_out += '<';
    m_out += name;
    m_out += '>';
    m_out += utf8Xml;
    m_out += "</";
    m_out += name;
    m_out += ">\n";
}

// Only the first line of utf8Xml is indented; the text must bring its own tags.
void c_xml_writer::raw_element(const std::string& utf8Xml)
{
    if (m_error != ELMX_OK)
        return;
    closeStartTag();
    indent();
    m_out += utf8Xml;
    m_out += '\n';
}
} // namespace lmx
