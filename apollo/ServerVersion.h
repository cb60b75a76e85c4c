#pragma once

#include "utilities/String.h"

namespace APOLLO_LIB
{
// The catalogue server release that requests are written for.
enum ServerVersion
{
    Apollo2010 = 0,
    Apollo2011 = 1
};

// "Apollo2010" for Apollo2010, "Apollo2011" for every other value.
UTILITIES::String getServerVersionText(int version);
// Apollo2010 for the text "Apollo2010", Apollo2011 for every other text.
ServerVersion getServerVersion(const UTILITIES::String& text);
} // namespace APOLLO_LIB
