/*
 * Gathers the names, contact details and role of one party, which the XML writer turns into a
 * gmd:CI_ResponsibleParty element. Names and contact information that were never set are left out
 * of the output, while a role that is not set is written as missing.
 */
#pragma once

#include "iso19139/gmd/CI_Contact_Type.h"
#include "iso19139/gmd/CI_RoleCode.h"

#include <optional>

namespace gmd
{
// A person or organisation responsible for the resource or the metadata, with its role.
class c_CI_ResponsibleParty_Type
{
public:
    void set_individualName(const UTILITIES::String& text) { m_individualName = text; }
    const std::optional<UTILITIES::String>& get_individualName() const { return m_individualName; }

    void set_organisationName(const UTILITIES::String& text) { m_organisationName = text; }
    const std::optional<UTILITIES::String>& get_organisationName() const
    {
        return m_organisationName;
    }

    void set_positionName(const UTILITIES::String& text) { m_positionName = text; }
    const std::optional<UTILITIES::String>& get_positionName() const { return m_positionName; }

    // Creates the contact information on first use.
    c_CI_Contact_Type& get_contactInfo()
    {
        // A non-const caller that merely wants to look also ends up here and leaves an empty
        // contact behind, which is then written as an empty gmd:CI_Contact.
        return m_contactInfo ? *m_contactInfo : m_contactInfo.emplace();
    }
    const std::optional<c_CI_Contact_Type>& get_contactInfo() const { return m_contactInfo; }

    c_CI_RoleCode& get_role() { return m_role; }
    const c_CI_RoleCode& get_role() const { return m_role; }

private:
    std::optional<UTILITIES::String> m_individualName;
    std::optional<UTILITIES::String> m_organisationName;
    std::optional<UTILITIES::String> m_positionName;
    std::optional<c_CI_Contact_Type> m_contactInfo;
    c_CI_RoleCode m_role;
};
} // namespace gmd
