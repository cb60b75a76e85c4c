#pragma once

#include "CoverageItem.h"

#include <cstdint>

namespace APOLLO_LIB
{
// A coverage that groups other coverages, such as the images of one flight.
class AggregateItem : public CoverageItem
{
public:
    inline static const UTILITIES::String TYPE_NAME = UTXT("AggregateItem");

    AggregateItem();
    AggregateItem(const AggregateItem& other);
    AggregateItem& operator=(const AggregateItem& other);
    ~AggregateItem() override = default;

    bool toJson(Json::Value& value, bool forUpdate) override;
    bool fromJson(const Json::Value& value) override;

    UTILITIES::ItemTemplate<std::int32_t> m_epsg;
    UTILITIES::ItemTemplate<std::int32_t> m_nullValue;

protected:
    explicit AggregateItem(const UTILITIES::String& typeName);
};
} // namespace APOLLO_LIB
