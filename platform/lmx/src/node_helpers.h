#pragma once

#include <pugixml.hpp>

#include <cstring>

// Node tests shared by the reader classes; not part of the runtime's interface.
namespace lmx::detail
{
inline bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool isBlank(const char* text)
{
    for (; *text; ++text)
        if (!isXmlSpace(*text))
            return false;
    return true;
}

// The nodes that a binding never sees: comments, processing instructions, and the white space
// between elements.
inline bool isIgnorable(const pugi::xml_node& node)
{
    switch (node.type())
    {
    case pugi::node_pcdata:
        return isBlank(node.value());
    case pugi::node_cdata:
    case pugi::node_element:
        return false;
    default:
        return true;
    }
}

// True when the element lies in no namespace: no prefix, and no default namespace declared on
// it or an ancestor (or one undeclared again with xmlns="").
inline bool isInNoNamespace(const pugi::xml_node& element)
{
    if (std::strchr(element.name(), ':') != nullptr)
        return false;
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent())
    {
        const pugi::xml_attribute declaration = n.attribute("xmlns");
        if (declaration)
            return *declaration.value() == '\0';
    }
    return true;
}

inline bool isElementNamed(const pugi::xml_node& node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0 &&
           isInNoNamespace(node);
}
} // namespace lmx::detail
