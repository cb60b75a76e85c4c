#pragma once

#include "utilities/String.h"

#include <set>

namespace ORVANE
{
// What one stored settings configuration covers, as the configuration dialog shows it: the type
// keys of the importers and exporters it holds settings for, and whether applying it also takes
// over the program's own visible items.
struct ConfigurationSelection
{
    std::set<UTILITIES::String> importers;
    std::set<UTILITIES::String> exporters;
    bool includeGlobalSettings = false;
};
} // namespace ORVANE
