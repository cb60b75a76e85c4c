#pragma once

#include "utilities/String.h"

namespace gmd
{
// A group of keywords describing the resource. The schema demands at least one keyword: a group
// without one is written with a keyword marked missing, so it is only worth appending with one.
class c_MD_Keywords_Type
{
public:
    void append_keyword(const UTILITIES::String& keyword) { m_keyword.push_back(keyword); }
    std::size_t size_keyword() const { return m_keyword.size(); }
    const UTILITIES::StringList& get_keyword() const { return m_keyword; }

private:
    UTILITIES::StringList m_keyword;
};
} // namespace gmd
