#pragma once

#include "iso19139/gmd/CI_Address_Type.h"
#include "iso19139/gmd/CI_Telephone_Type.h"

#include <optional>

namespace gmd
{
// How a responsible party is reached: telephone and address.
class c_CI_Contact_Type
{
public:
    // Creates the telephone part on first use.
    c_CI_Telephone_Type& get_phone() { return m_phone ? *m_phone : m_phone.emplace(); }
    const std::optional<c_CI_Telephone_Type>& get_phone() const { return m_phone; }

    // Creates the address part on first use.
    c_CI_Address_Type& get_address() { return m_address ? *m_address : m_address.emplace(); }
    const std::optional<c_CI_Address_Type>& get_address() const { return m_address; }

private:
    std::optional<c_CI_Telephone_Type> m_phone;
    std::optional<c_CI_Address_Type> m_address;
};
} // namespace gmd
