#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace TESTING
{
// The text of the first node the path selects (an attribute's value for an attribute path), or
// "<absent>".
inline std::string textAt(const pugi::xml_node& root, const std::string& xpath)
{
    const auto node = root.select_node(xpath.c_str());
    if (!node)
        return "<absent>";
    if (node.attribute())
        return node.attribute().value();
    return node.node().child_value();
}

// The texts of every node the path selects, in document order.
inline std::vector<std::string> textsAt(const pugi::xml_node& root, const std::string& xpath)
{
    std::vector<std::string> texts;
    for (const auto& node : root.select_nodes(xpath.c_str()))
        texts.push_back(node.attribute() ? node.attribute().value() : node.node().child_value());
    return texts;
}
} // namespace TESTING
