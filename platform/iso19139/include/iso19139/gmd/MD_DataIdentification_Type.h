/*
 * Collects the descriptive part of a metadata record, to be filled step by step and later walked
 * by the XML writer. The citation exists from the start, whereas the formats, keyword groups and
 * extents are created by their append methods and filled through the returned reference. The order
 * of these calls does not matter between the lists, because the writer emits them in its own fixed
 * order.
 */
#pragma once

#include "iso19139/gmd/CI_Citation_Type.h"
#include "iso19139/gmd/EX_Extent_Type.h"
#include "iso19139/gmd/MD_Format_PropertyType.h"
#include "iso19139/gmd/MD_Keywords_Type.h"

#include <deque>
#include <optional>

namespace gmd
{
// What the described data set is: citation, abstract, formats, keywords, languages and extents.
class c_MD_DataIdentification_Type
{
public:
    c_CI_Citation_Type& get_citation() { return m_citation; }
    const c_CI_Citation_Type& get_citation() const { return m_citation; }

    void set_abstract(const UTILITIES::String& text) { m_abstract = text; }
    // An empty optional is written as a missing abstract; an empty string counts as set and gives
    // an empty text element.
    const std::optional<UTILITIES::String>& get_abstract() const { return m_abstract; }

    // The new last entry of each list; references stay valid when further entries are appended.
    c_MD_Format_PropertyType& append_resourceFormat() { return m_resourceFormat.emplace_back(); }
    std::size_t size_resourceFormat() const { return m_resourceFormat.size(); }
    const c_MD_Format_PropertyType& get_resourceFormat(std::size_t index) const
    {
        return m_resourceFormat.at(index);
    }

    c_MD_Keywords_Type& append_descriptiveKeywords()
    {
        return m_descriptiveKeywords.emplace_back();
    }
    std::size_t size_descriptiveKeywords() const { return m_descriptiveKeywords.size(); }
    const c_MD_Keywords_Type& get_descriptiveKeywords(std::size_t index) const
    {
        return m_descriptiveKeywords.at(index);
    }

    void append_language(const UTILITIES::String& language) { m_language.push_back(language); }
    // An empty list is written as one gmd:language marked missing.
    const UTILITIES::StringList& get_language() const { return m_language; }

    c_EX_Extent_Type& append_extent() { return m_extent.emplace_back(); }
    std::size_t size_extent() const { return m_extent.size(); }
    const c_EX_Extent_Type& get_extent(std::size_t index) const { return m_extent.at(index); }

private:
    c_CI_Citation_Type m_citation;
    std::optional<UTILITIES::String> m_abstract;
    std::deque<c_MD_Format_PropertyType> m_resourceFormat;
    std::deque<c_MD_Keywords_Type> m_descriptiveKeywords;
    UTILITIES::StringList m_language;
    std::deque<c_EX_Extent_Type> m_extent;
};
} // namespace gmd
