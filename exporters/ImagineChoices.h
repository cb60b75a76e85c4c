#pragma once

#include "utilities/String.h"

#include <map>
#include <string>

namespace ORVANE
{
// The choices that the image-processing library offers for a rectification, by the result keys
// of its program "queryImagine" ("projectionNames", "spheroidNames", "datumNames", "mapUnits",
// "interpolationMethods"), each split at "#". Empty when the program cannot be created or fails.
std::map<std::string, UTILITIES::StringList> queryImagineChoices();
} // namespace ORVANE
