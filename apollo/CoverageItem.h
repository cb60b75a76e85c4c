#pragma once

#include "CatalogItem.h"
#include "utilities/DateTime.h"
#include "utilities/Line2D.h"

#include <utility>

namespace APOLLO_LIB
{
// A catalogue entry with a place in the tree (its parent), map services, a temporal extent and a
// footprint.
class CoverageItem : public CatalogItem
{
public:
    inline static const UTILITIES::String TYPE_NAME = UTXT("CoverageItem");

    CoverageItem();
    CoverageItem(const CoverageItem& other);
    CoverageItem& operator=(const CoverageItem& other);
    ~CoverageItem() override = default;

    // Adding needs the parent besides the name.
    bool toJson(Json::Value& value, bool forUpdate) override;
    bool fromJson(const Json::Value& value) override;

    // Name of the parent item.
    UTILITIES::ItemTemplate<UTILITIES::String> m_parent;
    UTILITIES::ItemTemplate<bool> m_wcsEnable;
    UTILITIES::ItemTemplate<bool> m_wmsEnable;
    // Start and end.
    UTILITIES::ItemTemplate<std::pair<UTILITIES::DateTime, UTILITIES::DateTime>> m_temporalExtent;
    UTILITIES::ItemTemplate<UTILITIES::Line2D> m_footprint;

protected:
    explicit CoverageItem(const UTILITIES::String& typeName);
};
} // namespace APOLLO_LIB
