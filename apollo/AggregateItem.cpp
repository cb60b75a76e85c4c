/*
 * Adds two optional 32-bit integers, "epsg" and "nullValue", to the JSON form of a coverage.
 * Writing and reading both let the base class go first, so a coverage that cannot be written gets
 * neither member.
 */
#include "AggregateItem.h"

#include "utilities/JsonHelpers.h"

namespace APOLLO_LIB
{
AggregateItem::AggregateItem() : CoverageItem(TYPE_NAME) {}

AggregateItem::AggregateItem(const UTILITIES::String& typeName) : CoverageItem(typeName) {}

// Builds the base with the fixed type name and then assigns, since the assignment copies fields
// but no type name.
AggregateItem::AggregateItem(const AggregateItem& other) : CoverageItem(TYPE_NAME)
{
    *this = other;
}

AggregateItem& AggregateItem::operator=(const AggregateItem& other)
{
    CoverageItem::operator=(other);
    m_epsg = other.m_epsg;
    m_nullValue = other.m_nullValue;
    return *this;
}

bool AggregateItem::toJson(Json::Value& value, bool forUpdate)
{
    if (!CoverageItem::toJson(value, forUpdate))
        return false;
    if (m_epsg.m_isSet)
        value["epsg"] = m_epsg.m_value;
    if (m_nullValue.m_isSet)
        value["nullValue"] = m_nullValue.m_value;
    return true;
}

bool AggregateItem::fromJson(const Json::Value& value)
{
    using UTILITIES::getJsonMember;
    const bool result = CoverageItem::fromJson(value);
    // A missing or null member leaves the field as it was before the read.
    if (!getJsonMember(value, "epsg").isNull())
        m_epsg.setValue(UTILITIES::jsonToInt(getJsonMember(value, "epsg")));
    if (!getJsonMember(value, "nullValue").isNull())
        m_nullValue.setValue(UTILITIES::jsonToInt(getJsonMember(value, "nullValue")));
    return result;
}
} // namespace APOLLO_LIB
