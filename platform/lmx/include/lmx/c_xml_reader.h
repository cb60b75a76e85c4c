#pragma once

#include "lmx/c_xml_element.h"
#include "lmx/elmx_error.h"

#include <memory>
#include <string>

namespace pugi
{
class xml_document;
}

namespace lmx
{
// A whole document of one of the program's formats, parsed for strict reading: a binding takes
// the root and walks it with c_xml_element and c_xml_children. Parsing accepts XML 1.0 in UTF-8
// (with or without byte-order mark), US-ASCII, ISO-8859-1 or Windows-1252 as declared; malformed
// XML gives the codes 5 to 15, 23, 34 and 41. The first failure, of parsing or of a binding's
// walk, is kept here with the name of the element or attribute concerned.
class c_xml_reader
{
public:
    c_xml_reader(const c_xml_reader&) = delete;
    c_xml_reader& operator=(const c_xml_reader&) = delete;
    virtual ~c_xml_reader();

    // The document element when it is named `name` and lies in no namespace; 16 when it does
    // not. A document that could not be read gives its error.
    elmx_error expect_root(const char* name, c_xml_element& root);
    // The document element whatever its name, for formats with several possible roots.
    elmx_error get_root(c_xml_element& root);

    // Keeps the code with the item's name unless an earlier failure is kept; returns the code.
    elmx_error capture_error(elmx_error code, const std::string& item);
    elmx_error get_error() const { return m_error; }
    const std::string& get_error_item() const { return m_errorItem; }

protected:
    c_xml_reader();
    // Parses a whole document; a failure is kept as the reader's error.
    void parse(std::string bytes);

private:
    friend class c_xml_element;

    elmx_error load();
    elmx_error checkProlog(bool& needsLatin1Conversion);

    // The document's text as parsed (UTF-8), for what the parsed tree does not keep, such as
    // whether an element was written as an empty-element tag.
    std::string m_text;
    std::unique_ptr<pugi::xml_document> m_document;
    elmx_error m_error = ELMX_OK;
    std::string m_errorItem;
};
} // namespace lmx
