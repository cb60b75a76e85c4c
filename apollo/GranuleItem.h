#pragma once

#include "AggregateItem.h"
#include "utilities/DateTime.h"
#include "utilities/FileName.h"

namespace APOLLO_LIB
{
// One image in the catalogue, with its file, its metadata document and its dates.
class GranuleItem : public AggregateItem
{
public:
    inline static const UTILITIES::String TYPE_NAME = UTXT("GranuleItem");

    GranuleItem();
    GranuleItem(const GranuleItem& other);
    GranuleItem& operator=(const GranuleItem& other);
    ~GranuleItem() override = default;

    // Adding needs the granule file; an item without name takes the file's base name as name.
    // An update needs the name.
    bool toJson(Json::Value& value, bool forUpdate) override;
    bool fromJson(const Json::Value& value) override;

    UTILITIES::ItemTemplate<UTILITIES::FileName> m_metadataFile;
    UTILITIES::ItemTemplate<UTILITIES::FileName> m_granuleFile;
    UTILITIES::ItemTemplate<std::int32_t> m_qualityValue;
    UTILITIES::ItemTemplate<UTILITIES::DateTime> m_acquisitionDate;
    UTILITIES::ItemTemplate<UTILITIES::DateTime> m_availabilityDate;
    UTILITIES::ItemTemplate<UTILITIES::DateTime> m_lastModificationDate;
};
} // namespace APOLLO_LIB
