/*
 * Collects the parts of one contact address for later reading. Repeatable parts go into lists in
 * the order of the append calls, while single parts sit in optionals, where a later set replaces
 * the earlier text. The setters do not depend on each other and store the text unchecked.
 */
#pragma once

#include "utilities/String.h"

#include <optional>

namespace gmd
{
// Postal and e-mail address of a contact.
class c_CI_Address_Type
{
public:
    void append_deliveryPoint(const UTILITIES::String& text) { m_deliveryPoint.push_back(text); }
    const UTILITIES::StringList& get_deliveryPoint() const { return m_deliveryPoint; }

    void set_city(const UTILITIES::String& text) { m_city = text; }
    const std::optional<UTILITIES::String>& get_city() const { return m_city; }

    void set_postalCode(const UTILITIES::String& text) { m_postalCode = text; }
    const std::optional<UTILITIES::String>& get_postalCode() const { return m_postalCode; }

    void set_country(const UTILITIES::String& text) { m_country = text; }
    const std::optional<UTILITIES::String>& get_country() const { return m_country; }

    void append_electronicMailAddress(const UTILITIES::String& text)
    {
        m_electronicMailAddress.push_back(text);
    }
    const UTILITIES::StringList& get_electronicMailAddress() const
    {
        return m_electronicMailAddress;
    }

private:
    UTILITIES::StringList m_deliveryPoint;
    // Empty until set_city runs, so a reader can tell a part never given from one set to an empty
    // text.
    std::optional<UTILITIES::String> m_city;
    std::optional<UTILITIES::String> m_postalCode;
    std::optional<UTILITIES::String> m_country;
    UTILITIES::StringList m_electronicMailAddress;
};
} // namespace gmd
