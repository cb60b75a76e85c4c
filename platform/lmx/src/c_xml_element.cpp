/*
 * Answers a binding's questions about one element from its pugixml node, or from the reader's
 * source text where the tree does not tell enough. References stay unresolved in the tree:
 * attribute values and text pass through resolveReferences on request, while the XML getters print
 * them as written. The typed getters parse what get_text returns. A failure is captured in the
 * reader where it is found, and a getter that calls another passes that code on without capturing
 * it again.
 */
#include "lmx/c_xml_element.h"

#include "lmx/c_xml_reader.h"
#include "lmx/values.h"
#include "node_helpers.h"
#include "references.h"
#include "utilities/StringHelpers.h"

#include <pugixml.hpp>

#include <string_view>

namespace lmx
{
namespace
{
constexpr std::string_view XML_SCHEMA_INSTANCE = "http://www.w3.org/2001/XMLSchema-instance";

// Judges the prefix by the namespace it is bound to, not by its spelling. For xsi:type it looks
// for xmlns:xsi on the element, then on its ancestors; the nearest declaration decides, even when
// it binds another namespace.
bool isSchemaInstanceAttribute(const pugi::xml_node& element, std::string_view name)
{
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string declaration = "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent())
    {
        const pugi::xml_attribute binding = n.attribute(declaration.c_str());
        if (binding)
            return binding.value() == XML_SCHEMA_INSTANCE;
    }
    return false;
}

bool isNamespaceDeclaration(std::string_view name)
{
    return name == "xmlns" || name.substr(0, 6) == "xmlns:";
}

struct StringWriter : pugi::xml_writer
{
    std::string text;
    // pugixml may deliver one printout in several chunks, so each call appends.
    void write(const void* data, std::size_t size) override
    {
        text.append(static_cast<const char*>(data), size);
    }
};
} // namespace

c_xml_element::c_xml_element(c_xml_reader* reader, pugi::xml_node_struct* node)
    : m_reader(reader), m_node(node)
{
}

std::string c_xml_element::get_name() const { return pugi::xml_node(m_node).name(); }

elmx_error c_xml_element::error(elmx_error code) const
{
    if (m_reader == nullptr)
        return code;
    return m_reader->capture_error(code, get_name());
}

elmx_error c_xml_element::check_attributes(std::initializer_list<const char*> known) const
{
    const pugi::xml_node node(m_node);
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute())
    {
        const std::string_view name = attribute.name();
        // Runs ahead of the exemptions below, so a repeated namespace declaration fails too.
        for (pugi::xml_attribute earlier = node.first_attribute(); earlier != attribute;
             earlier = earlier.next_attribute())
            if (name == earlier.name())
                return m_reader->capture_error(ELMX_ATTRIBUTE_ALREADY_READ, std::string(name));
        if (isNamespaceDeclaration(name) || isSchemaInstanceAttribute(node, name))
            continue;
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || name == k;
        if (!isKnown)
            return m_reader->capture_error(ELMX_UNEXPECTED_ATTRIBUTE, std::string(name));
    }
    return ELMX_OK;
}

bool c_xml_element::has_attribute(const char* name) const
{
    return static_cast<bool>(pugi::xml_node(m_node).attribute(name));
}

elmx_error c_xml_element::get_attribute(const char* name, std::string& utf8Value) const
{
    const pugi::xml_attribute attribute = pugi::xml_node(m_node).attribute(name);
    if (!attribute)
        return m_reader->capture_error(ELMX_REQUIRED_ATTRIBUTES_MISSING, name);
    if (const elmx_error code = detail::resolveReferences(attribute.value(), utf8Value))
        return m_reader->capture_error(code, name);
    return ELMX_OK;
}

elmx_error c_xml_element::get_attribute(const char* name, std::wstring& value) const
{
    std::string utf8;
    if (const elmx_error code = get_attribute(name, utf8))
        return code;
    value = UTILITIES::decodeUtf8(utf8);
    return ELMX_OK;
}

bool c_xml_element::is_empty_tag() const
{
    const pugi::xml_node node(m_node);
    // A child node rules out an empty-element tag. Having none proves nothing, since separate
    // start and end tags may enclose nothing, so the source text decides.
    if (node.first_child())
        return false;
    // For an element pugixml gives the offset of its name in the parsed buffer, just past the
    // opening bracket, or a negative number when it has none.
    const std::ptrdiff_t offset = node.offset_debug();
    if (offset < 0)
        return false;
    // Find the end of the start tag, stepping over quoted attribute values, which may hold '>'.
    const std::string& text = m_reader->m_text;
    for (std::size_t pos = static_cast<std::size_t>(offset); pos < text.size(); ++pos)
    {
        const char c = text[pos];
        if (c == '"' || c == '\'')
        {
            // pos lands on the closing quote and the loop's increment steps past it. In a text
            // starting with element a, whose attribute b has the value />, pos jumps from 5 to 8,
            // so the bracket at 7, which follows a slash, is not taken for the end of the tag.
            pos = text.find(c, pos + 1);
            if (pos == std::string::npos)
                return false;
        }
        else if (c == '>')
            return pos > 0 && text[pos - 1] == '/';
    }
    return false;
}

elmx_error c_xml_element::expect_content() const
{
    return is_empty_tag() ? error(ELMX_UNEXPECTED_EMPTY_ELEMENT) : ELMX_OK;
}

elmx_error c_xml_element::get_text(std::string& utf8Text) const
{
    utf8Text.clear();
    std::string part;
    // Comments and CDATA sections split the text into several nodes, so the pieces are joined in
    // order. On failure utf8Text may already hold the pieces before the faulty one.
    for (pugi::xml_node child = pugi::xml_node(m_node).first_child(); child;
         child = child.next_sibling())
    {
        switch (child.type())
        {
        case pugi::node_pcdata:
            if (const elmx_error code = detail::resolveReferences(child.value(), part))
                return error(code);
            utf8Text += part;
            break;
        case pugi::node_cdata:
            // XML recognises no references inside CDATA, so the value is taken as it stands.
            utf8Text += child.value();
            break;
        case pugi::node_element:
            return error(ELMX_UNABLE_TO_READ_ELEMENT_VALUE);
        default:
            break;
        }
    }
    return ELMX_OK;
}

elmx_error c_xml_element::get_text(std::wstring& text) const
{
    std::string utf8;
    if (const elmx_error code = get_text(utf8))
        return code;
    text = UTILITIES::decodeUtf8(utf8);
    return ELMX_OK;
}

elmx_error c_xml_element::get_boolean(bool& value) const
{
    std::string text;
    if (const elmx_error code = get_text(text))
        return code;
    // get_text has captured its own failure already; parse_boolean knows no reader, so its code is
    // captured here.
    return error(parse_boolean(text, value));
}

elmx_error c_xml_element::get_integer(long long& value, long long minimum, long long maximum) const
{
    std::string text;
    if (const elmx_error code = get_text(text))
        return code;
    // The number is held back until both checks pass, so value is unchanged on failure. The bounds
    // are inclusive: with 1 and 10, 10 is accepted, 0 is below the minimum and 11 above the
    // maximum.
    long long result = 0;
    if (const elmx_error code = parse_integer(text, result))
        return error(code);
    if (result < minimum)
        return error(ELMX_VALUE_BELOW_MINIMUM);
    if (result > maximum)
        return error(ELMX_VALUE_ABOVE_MAXIMUM);
    value = result;
    return ELMX_OK;
}

elmx_error c_xml_element::get_double(double& value) const
{
    std::string text;
    if (const elmx_error code = get_text(text))
        return code;
    return error(parse_double(text, value));
}

elmx_error c_xml_element::get_inner_xml(std::string& utf8Xml) const
{
    // Text and attribute values are still as written, references included, so they are printed
    // without escaping them again.
    StringWriter writer;
    for (pugi::xml_node child = pugi::xml_node(m_node).first_child(); child;
         child = child.next_sibling())
        child.print(writer, "", pugi::format_raw | pugi::format_no_escapes, pugi::encoding_utf8);
    utf8Xml = std::move(writer.text);
    return ELMX_OK;
}

elmx_error c_xml_element::get_outer_xml(std::string& utf8Xml) const
{
    StringWriter writer;
    // Prints this node and its content alone, so a namespace prefix declared on an ancestor
    // arrives without its declaration.
    pugi::xml_node(m_node).print(writer, "", pugi::format_raw | pugi::format_no_escapes,
                                 pugi::encoding_utf8);
    utf8Xml = std::move(writer.text);
    return ELMX_OK;
}
} // namespace lmx
