#pragma once

#include "Restriction.h"

#include <string>

namespace APOLLO_LIB
{
// A restriction on one element (member) of the catalogue items.
class NamedRestriction : public Restriction
{
public:
    void toJson(Json::Value& value) const override;

    const std::string& getElement() const { return m_element; }

protected:
    NamedRestriction(const UTILITIES::String& typeName, const std::string& element)
        : Restriction(typeName), m_element(element)
    {
    }

private:
    std::string m_element;
};
} // namespace APOLLO_LIB
