/*
 * Adds the parent, two service switches, a time range and a footprint to the JSON form of a
 * catalogue item. Both directions run the base class first and then treat the fields here, each
 * only if it is set or present. The time range goes through the catalogue date-time functions as
 * two date objects. Classes derived from this one continue the chain in the same way.
 */
#include "CoverageItem.h"

#include "CatalogDateTime.h"
#include "utilities/JsonHelpers.h"

namespace APOLLO_LIB
{
namespace
{
// Written with every date; the reader does not look at it.
const UTILITIES::String ZONE = UTXT("Europe/Berlin");
} // namespace

CoverageItem::CoverageItem() : CatalogItem(TYPE_NAME) {}

CoverageItem::CoverageItem(const UTILITIES::String& typeName) : CatalogItem(typeName) {}

CoverageItem::CoverageItem(const CoverageItem& other) : CatalogItem(TYPE_NAME) { *this = other; }

CoverageItem& CoverageItem::operator=(const CoverageItem& other)
{
    CatalogItem::operator=(other);
    m_parent = other.m_parent;
    m_wcsEnable = other.m_wcsEnable;
    m_wmsEnable = other.m_wmsEnable;
    m_temporalExtent = other.m_temporalExtent;
    m_footprint = other.m_footprint;
    return *this;
}

bool CoverageItem::toJson(Json::Value& value, bool forUpdate)
{
    const bool written = CatalogItem::toJson(value, forUpdate);
    // Tested before the base result is used, so an item lacking both name and parent reports the
    // parent last. An update may leave the parent out.
    if (!forUpdate && !m_parent.m_isSet)
    {
        setErrorMessage(UTXT("Catalog element has no 'parent', needed for adding."));
        return false;
    }
    if (!written)
        return false;
    if (m_parent.m_isSet)
        value["parent"] = UTILITIES::stringToJson(m_parent.m_value);
    if (m_wcsEnable.m_isSet)
        value["wcsEnable"] = m_wcsEnable.m_value;
    if (m_wmsEnable.m_isSet)
        value["wmsEnable"] = m_wmsEnable.m_value;
    if (m_temporalExtent.m_isSet)
    {
        // A reference into the output, so the lines below fill the member directly. The spelling
        // of the key has to match the one in fromJson.
        Json::Value& extent = value["temporalExtend"];
        extent = Json::Value(Json::objectValue);
        // The subscript creates the member before the call. A start or end with neither date nor
        // time therefore appears as null instead of being absent, and fromJson still finds both
        // keys.
        writeCatalogDateTime(extent["co_te_start_date"], m_temporalExtent.m_value.first, ZONE);
        writeCatalogDateTime(extent["co_te_end_date"], m_temporalExtent.m_value.second, ZONE);
    }
    if (m_footprint.m_isSet)
        m_footprint.m_value.toJson(value["footprint"]);
    return true;
}

bool CoverageItem::fromJson(const Json::Value& value)
{
    using UTILITIES::getJsonMember;
    const bool result = CatalogItem::fromJson(value);
    if (!getJsonMember(value, "parent").isNull())
        m_parent.setValue(UTILITIES::jsonToString(getJsonMember(value, "parent")));
    if (!getJsonMember(value, "wcsEnable").isNull())
        m_wcsEnable.setValue(UTILITIES::jsonToBool(getJsonMember(value, "wcsEnable")));
    if (!getJsonMember(value, "wmsEnable").isNull())
        m_wmsEnable.setValue(UTILITIES::jsonToBool(getJsonMember(value, "wmsEnable")));
    const Json::Value& extent = getJsonMember(value, "temporalExtend");
    // The object test must come first, as JsonCpp does not allow member lookup on values such as
    // strings or numbers.
    if (extent.isObject() && extent.isMember("co_te_start_date") &&
        extent.isMember("co_te_end_date"))
    {
        std::pair<UTILITIES::DateTime, UTILITIES::DateTime> range;
        // The results are not needed: a date that cannot be read stays empty in the range, while
        // the other one is kept.
        readCatalogDateTime(extent["co_te_start_date"], range.first);
        readCatalogDateTime(extent["co_te_end_date"], range.second);
        m_temporalExtent.setValue(range);
    }
    const Json::Value& footprint = getJsonMember(value, "footprint");
    if (!footprint.isNull())
    {
        UTILITIES::Line2D line;
        // Parsed into a local line first, so an unreadable footprint leaves the field as it was
        // and does not fail the item.
        if (line.fromJson(footprint, false))
            m_footprint.setValue(line);
    }
    return result;
}
} // namespace APOLLO_LIB
