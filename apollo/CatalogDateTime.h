#pragma once

#include "utilities/DateTime.h"
#include "utilities/String.h"

#include <json/value.h>

// The date-time objects of catalogue requests and answers: {"format", "date", "zone"}.
namespace APOLLO_LIB
{
// Writes "format", "date" (d.M.yyyy H:m:s without leading zeros, whole seconds) and "zone" into
// member; a date-time with neither date nor time writes nothing.
void writeCatalogDateTime(Json::Value& member, const UTILITIES::DateTime& dateTime,
                          const UTILITIES::String& zone);
// Reads a "date" of exactly six numbers (day, month, year, hours, minutes, seconds); any other
// text leaves the date-time with neither date nor time and gives false.
bool readCatalogDateTime(const Json::Value& member, UTILITIES::DateTime& dateTime);
} // namespace APOLLO_LIB
