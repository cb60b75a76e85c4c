#pragma once

#include <algorithm>
#include <vector>

namespace ORVANE
{
// The members of an element of the program's XML formats that have been set or read, in the
// order in which each was first set or read. The element writes exactly these members, in this
// order, so a file read and written again keeps its member order.
template <typename Member> class PresentMembers
{
public:
    // A member set again keeps its place.
    void mark(Member member)
    {
        if (!contains(member))
            m_members.push_back(member);
    }
    bool contains(Member member) const
    {
        return std::find(m_members.begin(), m_members.end(), member) != m_members.end();
    }
    const std::vector<Member>& inOrder() const { return m_members; }
    typename std::vector<Member>::const_iterator begin() const { return m_members.begin(); }
    typename std::vector<Member>::const_iterator end() const { return m_members.end(); }

private:
    std::vector<Member> m_members;
};
} // namespace ORVANE
