/*
 * Replaces value with a new object holding its type, so overrides call this before adding members.
 */
#include "Restriction.h"

#include "utilities/JsonHelpers.h"

namespace APOLLO_LIB
{
void Restriction::toJson(Json::Value& value) const
{
    value = Json::Value(Json::objectValue);
    value["type"] = UTILITIES::stringToJson(m_typeName);
}
} // namespace APOLLO_LIB
