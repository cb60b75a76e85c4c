#pragma once

#include "lmx/c_xml_element.h"
#include "lmx/elmx_error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace lmx
{
// Walks the child elements of one element in document order, the way a binding reads a
// sequence: mandatory, optional and repeated children, xs:all groups, then the end. White space
// between the children and comments are skipped; character data is not, so text where an element
// or the end is expected fails like an unexpected element. Failures are kept in the reader as
// c_xml_element describes.
class c_xml_children
{
public:
    static constexpr std::size_t UNBOUNDED = SIZE_MAX;

    struct all_member
    {
        const char* name;
        bool required;
    };

    explicit c_xml_children(const c_xml_element& parent);

    // True when nothing but the parent's end tag follows.
    bool at_end() const;
    // The name of the next child element; empty at the end and before character data.
    std::string next_name() const;
    bool next_is(const char* name) const;

    // Takes the next child, which must be `name` (in no namespace); 21 otherwise.
    elmx_error expect(const char* name, c_xml_element& child);
    // Takes the next child when it is `name`.
    bool optional(const char* name, c_xml_element& child);
    // Takes the next child element whatever its name, for choices; false at the end or before
    // character data.
    bool take(c_xml_element& child);
    // Reads the consecutive children named `name`, at most `maximum` of them, each with `read`;
    // the first non-zero code of `read` ends the reading. 21 when fewer than `minimum` follow.
    // A child beyond the maximum is left for the next step, which ends in 10 at expect_end.
    elmx_error repeated(const char* name, std::size_t minimum, std::size_t maximum,
                        const std::function<elmx_error(const c_xml_element&)>& read);
    // Reads the following child elements as an xs:all group: any order, each member at most
    // once (2 otherwise), no other element (30), every required member present (21).
    // `read` gets the member's index in `members`.
    elmx_error read_all(std::initializer_list<all_member> members,
                        const std::function<elmx_error(std::size_t, const c_xml_element&)>& read);
    // Nothing but the parent's end tag may follow; 10 otherwise.
    elmx_error expect_end();

private:
    void skipIgnorable();

    c_xml_element m_parent;
    pugi::xml_node_struct* m_next = nullptr;
};
} // namespace lmx
