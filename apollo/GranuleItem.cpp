/*
 * Translates a granule between its members and the catalogue's JSON. In both directions the base
 * class handles its share first, then the granule's own keys follow. Each member carries an
 * m_isSet flag: an unset one is left out of the JSON, and a missing or null key leaves the member
 * as it was.
 */
#include "GranuleItem.h"

#include "CatalogDateTime.h"
#include "utilities/JsonHelpers.h"

namespace APOLLO_LIB
{
namespace
{
const UTILITIES::String ZONE = UTXT("Europe/Berlin");

void writeDate(Json::Value& value, const char* key,
               const UTILITIES::ItemTemplate<UTILITIES::DateTime>& date)
{
    // Indexing a Json::Value with a new key creates that member, so the flag is tested first to
    // keep unset dates out of the object.
    if (date.m_isSet)
        writeCatalogDateTime(value[key], date.m_value, ZONE);
}

// A present member marks the date as set, whether or not its text could be read.
void readDate(const Json::Value& value, const char* key,
              UTILITIES::ItemTemplate<UTILITIES::DateTime>& date)
{
    const Json::Value& member = UTILITIES::getJsonMember(value, key);
    if (member.isNull())
        return;
    readCatalogDateTime(member, date.m_value);
    date.m_isSet = true;
}
} // namespace

GranuleItem::GranuleItem() : AggregateItem(TYPE_NAME) {}

// Copying goes through the assignment operator, so a new member has to be added there alone to be
// copied in both cases.
GranuleItem::GranuleItem(const GranuleItem& other) : AggregateItem(TYPE_NAME) { *this = other; }

GranuleItem& GranuleItem::operator=(const GranuleItem& other)
{
    AggregateItem::operator=(other);
    m_metadataFile = other.m_metadataFile;
    m_granuleFile = other.m_granuleFile;
    m_qualityValue = other.m_qualityValue;
    m_acquisitionDate = other.m_acquisitionDate;
    m_availabilityDate = other.m_availabilityDate;
    m_lastModificationDate = other.m_lastModificationDate;
    return *this;
}

bool GranuleItem::toJson(Json::Value& value, bool forUpdate)
{
    // Both checks come before anything is written, so a refusal here leaves value untouched.
    if (!forUpdate && !m_granuleFile.m_isSet)
    {
        setErrorMessage(UTXT("Granule element has no 'granuleURI', needed for adding."));
        return false;
    }
    if (forUpdate && !m_name.m_isSet)
    {
        setErrorMessage(UTXT("Granule element has no 'name', needed for an update."));
        return false;
    }
    // Reached without a name only when adding, where the file is known to be set. The derived name
    // stays on the item after the call.
    if (!m_name.m_isSet)
        m_name.setValue(m_granuleFile.m_value.getBaseName());
    if (!AggregateItem::toJson(value, forUpdate))
        return false;
    if (m_granuleFile.m_isSet)
        value["co_file_uri"] = UTILITIES::stringToJson(m_granuleFile.m_value.getFullPath());
    if (m_metadataFile.m_isSet)
        value["ir_metadata_uri"] = UTILITIES::stringToJson(m_metadataFile.m_value.getFullPath());
    if (m_qualityValue.m_isSet)
        value["ir_quality_value"] = m_qualityValue.m_value;
    writeDate(value, "ir_acq_date", m_acquisitionDate);
    writeDate(value, "ir_avail_date", m_availabilityDate);
    writeDate(value, "ir_last_modif_date", m_lastModificationDate);
    return true;
}

bool GranuleItem::fromJson(const Json::Value& value)
{
    using UTILITIES::getJsonMember;
    using UTILITIES::jsonToString;
    // The base result is kept and returned at the end, so the granule's own keys are read even
    // when the base class reports failure.
    const bool result = AggregateItem::fromJson(value);
    if (!getJsonMember(value, "co_file_uri").isNull())
        m_granuleFile.setValue(
            UTILITIES::FileName(jsonToString(getJsonMember(value, "co_file_uri"))));
    if (!getJsonMember(value, "ir_metadata_uri").isNull())
        m_metadataFile.setValue(
            UTILITIES::FileName(jsonToString(getJsonMember(value, "ir_metadata_uri"))));
    if (!getJsonMember(value, "ir_quality_value").isNull())
        m_qualityValue.setValue(UTILITIES::jsonToInt(getJsonMember(value, "ir_quality_value")));
    readDate(value, "ir_acq_date", m_acquisitionDate);
    readDate(value, "ir_avail_date", m_availabilityDate);
    readDate(value, "ir_last_modif_date", m_lastModificationDate);
    return result;
}
} // namespace APOLLO_LIB
