#pragma once

#include "iso19139/gco/Date_PropertyType.h"
#include "iso19139/gmd/CI_ResponsibleParty_Type.h"
#include "iso19139/gmd/MD_Identification_PropertyType.h"
#include "iso19139/gmd/MD_ImageDescription_Type.h"

#include <deque>
#include <optional>

namespace gmd
{
// An ISO 19115 metadata record (gmd:MD_Metadata) with the parts the program fills: contacts,
// date stamp, standard name, identification and image content information.
class c_MD_Metadata_Type
{
public:
    // The new last entry of each list; references stay valid when further entries are appended.
    c_CI_ResponsibleParty_Type& append_contact() { return m_contact.emplace_back(); }
    std::size_t size_contact() const { return m_contact.size(); }
    const c_CI_ResponsibleParty_Type& get_contact(std::size_t index) const
    {
        return m_contact.at(index);
    }

    gco::c_Date_PropertyType& get_dateStamp() { return m_dateStamp; }
    const gco::c_Date_PropertyType& get_dateStamp() const { return m_dateStamp; }

    void set_metadataStandardName(const UTILITIES::String& text) { m_metadataStandardName = text; }
    const std::optional<UTILITIES::String>& get_metadataStandardName() const
    {
        return m_metadataStandardName;
    }

    c_MD_Identification_PropertyType& append_identificationInfo()
    {
        return m_identificationInfo.emplace_back();
    }
    std::size_t size_identificationInfo() const { return m_identificationInfo.size(); }
    const c_MD_Identification_PropertyType& get_identificationInfo(std::size_t index) const
    {
        return m_identificationInfo.at(index);
    }
    c_MD_Identification_PropertyType& get_identificationInfo(std::size_t index)
    {
        return m_identificationInfo.at(index);
    }

    // Content information entries; the program describes images only.
    c_MD_ImageDescription_Type& append_contentInfo() { return m_contentInfo.emplace_back(); }
    std::size_t size_contentInfo() const { return m_contentInfo.size(); }
    const c_MD_ImageDescription_Type& get_contentInfo(std::size_t index) const
    {
        return m_contentInfo.at(index);
    }

private:
    std::deque<c_CI_ResponsibleParty_Type> m_contact;
    gco::c_Date_PropertyType m_dateStamp;
    std::optional<UTILITIES::String> m_metadataStandardName;
    std::deque<c_MD_Identification_PropertyType> m_identificationInfo;
    std::deque<c_MD_ImageDescription_Type> m_contentInfo;
};
} // namespace gmd
