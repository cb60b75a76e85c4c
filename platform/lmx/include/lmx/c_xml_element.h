#pragma once

#include "lmx/elmx_error.h"

#include <climits>
#include <initializer_list>
#include <string>

namespace pugi
{
struct xml_node_struct;
}

namespace lmx
{
class c_xml_reader;

// One element of a document being read: its attributes and its text. Its children are walked
// with c_xml_children. Every failure is kept in the reader together with the element's name (or
// the attribute's), and the code is returned, so a binding just passes a non-zero code on.
// An element stays valid as long as its reader.
class c_xml_element
{
public:
    c_xml_element() = default;

    // The name as written, prefix included.
    std::string get_name() const;

    // 39 for any attribute other than those named here, namespace declarations and
    // XML-schema-instance attributes (xsi:type, xsi:schemaLocation, ...); 3 for a repeated one.
    elmx_error check_attributes(std::initializer_list<const char*> known = {}) const;
    bool has_attribute(const char* name) const;
    // 25 when the attribute is absent; the entity references of the value are resolved.
    elmx_error get_attribute(const char* name, std::string& utf8Value) const;
    elmx_error get_attribute(const char* name, std::wstring& value) const;

    // True for an element written as an empty-element tag ("<map/>"); "<map></map>" is not one.
    bool is_empty_tag() const;
    // 32 when the element is written as an empty-element tag.
    elmx_error expect_content() const;

    // The character data, taken exactly as written (white space kept) once the references are
    // resolved; an empty element gives the empty text. 29 when the element holds elements,
    // 41 for an unknown entity, 5 for a broken reference.
    elmx_error get_text(std::string& utf8Text) const;
    // As above, decoded from UTF-8; bytes that are no UTF-8 are read as Windows-1252.
    elmx_error get_text(std::wstring& text) const;
    // Typed content; 35 when the text has not the value's form, 36 and 37 outside the bounds.
    elmx_error get_boolean(bool& value) const;
    elmx_error get_integer(long long& value, long long minimum = LLONG_MIN,
                           long long maximum = LLONG_MAX) const;
    elmx_error get_double(double& value) const;
    // The content as XML text, for elements whose content a binding keeps unparsed.
    elmx_error get_inner_xml(std::string& utf8Xml) const;
    // The whole element as XML text, start tag to end tag, for elements that a binding keeps
    // unparsed as a whole document of their own.
    elmx_error get_outer_xml(std::string& utf8Xml) const;

    // Keeps the code in the reader with this element's name and returns it: for the checks that
    // a binding makes itself.
    elmx_error error(elmx_error code) const;

private:
    friend class c_xml_reader;
    friend class c_xml_children;

    c_xml_element(c_xml_reader* reader, pugi::xml_node_struct* node);

    c_xml_reader* m_reader = nullptr;
    pugi::xml_node_struct* m_node = nullptr;
};
} // namespace lmx
