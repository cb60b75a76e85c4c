/*
 * Moves one cursor, m_next, forward over the children of a parent and hands out matching ones as
 * elements tied to the parent's reader. The cursor is null or on a node that is not ignorable,
 * because the constructor and take both run skipIgnorable. expect, repeated and read_all consume
 * children through take, so a name that does not match leaves the cursor where it was. A walk that
 * must reject leftovers has to finish with expect_end.
 */
#include "lmx/c_xml_children.h"

#include "lmx/c_xml_reader.h"
#include "node_helpers.h"

#include <pugixml.hpp>

#include <cstring>
#include <vector>

namespace lmx
{
c_xml_children::c_xml_children(const c_xml_element& parent)
    : m_parent(parent), m_next(pugi::xml_node(parent.m_node).first_child().internal_object())
{
    skipIgnorable();
}

void c_xml_children::skipIgnorable()
{
    pugi::xml_node node(m_next);
    while (node && detail::isIgnorable(node))
        node = node.next_sibling();
    m_next = node.internal_object();
}

bool c_xml_children::at_end() const { return m_next == nullptr; }

std::string c_xml_children::next_name() const
{
    const pugi::xml_node node(m_next);
    return node.type() == pugi::node_element ? node.name() : std::string();
}

bool c_xml_children::next_is(const char* name) const
{
    return detail::isElementNamed(pugi::xml_node(m_next), name);
}

bool c_xml_children::take(c_xml_element& child)
{
    const pugi::xml_node node(m_next);
    if (node.type() != pugi::node_element)
        return false;
    child = c_xml_element(m_parent.m_reader, m_next);
    // The cursor moves on before the caller sees the child, so a callback can walk the child with
    // its own c_xml_children without disturbing this walk.
    m_next = node.next_sibling().internal_object();
    skipIgnorable();
    return true;
}

bool c_xml_children::optional(const char* name, c_xml_element& child)
{
    return next_is(name) && take(child);
}

elmx_error c_xml_children::expect(const char* name, c_xml_element& child)
{
    if (optional(name, child))
        return ELMX_OK;
    return m_parent.m_reader->capture_error(ELMX_MANDATORY_ELEMENT_MISSING, name);
}

elmx_error c_xml_children::repeated(const char* name, std::size_t minimum, std::size_t maximum,
                                    const std::function<elmx_error(const c_xml_element&)>& read)
{
    std::size_t count = 0;
    c_xml_element child;
    // The maximum is tested first, since optional would already consume the child. With maximum 2
    // and three matching children, two are read and the cursor stays on the third.
    while (count < maximum && optional(name, child))
    {
        if (const elmx_error code = read(child))
            return code;
        ++count;
    }
    if (count < minimum)
        return m_parent.m_reader->capture_error(ELMX_MANDATORY_ELEMENT_MISSING, name);
    return ELMX_OK;
}

elmx_error
c_xml_children::read_all(std::initializer_list<all_member> members,
                         const std::function<elmx_error(std::size_t, const c_xml_element&)>& read)
{
    std::vector<bool> seen(members.size(), false);
    while (pugi::xml_node(m_next).type() == pugi::node_element)
    {
        const pugi::xml_node node(m_next);
        std::size_t index = 0;
        for (const all_member& member : members)
        {
            if (detail::isElementNamed(node, member.name))
                break;
            ++index;
        }
        // With members a and b, child b gives index 1 and a child of another name gives 2, which
        // must be caught before seen is indexed.
        if (index == members.size())
            return m_parent.m_reader->capture_error(ELMX_UNKNOWN_ELEMENT_IN_ALL, node.name());
        if (seen[index])
            return m_parent.m_reader->capture_error(ELMX_ALL_CARDINALITY_VIOLATED, node.name());
        seen[index] = true;
        c_xml_element child;
        take(child);
        if (const elmx_error code = read(index, child))
            return code;
    }
    // Character data also ends the loop above, so a required member standing after it is reported
    // as missing here.
    std::size_t index = 0;
    for (const all_member& member : members)
    {
        if (member.required && !seen[index])
            return m_parent.m_reader->capture_error(ELMX_MANDATORY_ELEMENT_MISSING, member.name);
        ++index;
    }
    return ELMX_OK;
}

elmx_error c_xml_children::expect_end()
{
    if (at_end())
        return ELMX_OK;
    return m_parent.error(ELMX_BAD_END_OF_ELEMENT);
}
} // namespace lmx
