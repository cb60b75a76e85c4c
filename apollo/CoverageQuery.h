#pragma once

#include "CatalogQuery.h"

namespace APOLLO_LIB
{
// A query for coverages or a class derived from them.
class CoverageQuery : public CatalogQuery
{
public:
    explicit CoverageQuery(const UTILITIES::String& classType) : CatalogQuery(classType) {}
};
} // namespace APOLLO_LIB
