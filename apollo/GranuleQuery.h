#pragma once

#include "AggregateQuery.h"

namespace APOLLO_LIB
{
// A query for granules, the images of the catalogue.
class GranuleQuery : public AggregateQuery
{
public:
    GranuleQuery() : AggregateQuery(UTXT("GranuleItem")) {}
};
} // namespace APOLLO_LIB
