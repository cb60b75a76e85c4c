#pragma once

#include "lmx/elmx_error.h"

#include <string>
#include <vector>

namespace lmx
{
// Writes a document of one of the program's formats as UTF-8 text: one element per line,
// indented with one tab per nesting level, lines ended with a line feed; an element with text on
// one line, an element with children with its start and end tags on lines of their own (also
// when it has no children). Character data and attribute values are escaped. After the first
// failure the writer writes nothing more and keeps that failure's code.
class c_xml_writer
{
public:
    enum e_declaration
    {
        WITH_DECLARATION,
        WITHOUT_DECLARATION
    };

    // Appends to `out`; the declaration is <?xml version="1.0" encoding="UTF-8"?>.
    explicit c_xml_writer(std::string& out, e_declaration declaration = WITH_DECLARATION);
    c_xml_writer(const c_xml_writer&) = delete;
    c_xml_writer& operator=(const c_xml_writer&) = delete;

    // An element with children or attributes; ended by end_element.
    void start_element(const char* name);
    // Only directly after start_element: 42 otherwise.
    void attribute(const char* name, const std::string& utf8Value);
    // 35 when the text holds a unit that is no Unicode character.
    void attribute(const char* name, const std::wstring& value);
    // 42 when no element is open.
    void end_element();
    // An element holding text, on one line; an empty text gives the start tag directly followed
    // by the end tag.
    void element(const char* name, const std::string& utf8Text);
    void element(const char* name, const std::wstring& text);
    // An element whose content is XML text written as it is, unescaped.
    void element_raw(const char* name, const std::string& utf8Xml);
    // A whole element given as XML text, written as it is after the indentation of its level and
    // followed by a line end; its inner lines keep their own indentation.
    void raw_element(const std::string& utf8Xml);

    elmx_error get_error() const { return m_error; }
    // True when every started element has been ended.
    bool is_complete() const { return m_open.empty(); }

private:
    void closeStartTag();
    void indent();
    void fail(elmx_error code);

    std::string& m_out;
    std::vector<std::string> m_open;
    bool m_startTagOpen = false;
    elmx_error m_error = ELMX_OK;
};
} // namespace lmx
