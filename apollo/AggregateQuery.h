#pragma once

#include "CoverageQuery.h"

namespace APOLLO_LIB
{
// A query for aggregates ("AggregateItem" unless another class is named).
class AggregateQuery : public CoverageQuery
{
public:
    explicit AggregateQuery(const UTILITIES::String& classType = UTXT("AggregateItem"))
        : CoverageQuery(classType)
    {
    }
};
} // namespace APOLLO_LIB
