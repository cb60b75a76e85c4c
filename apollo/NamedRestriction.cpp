/*
 * Adds the element name to the object the base class starts.
 */
#include "NamedRestriction.h"

namespace APOLLO_LIB
{
void NamedRestriction::toJson(Json::Value& value) const
{
    Restriction::toJson(value);
    value["element"] = m_element;
}
} // namespace APOLLO_LIB
