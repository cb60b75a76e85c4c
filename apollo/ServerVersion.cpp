/*
 * Both directions test for Apollo2010 alone, so a release added to the enum comes out as
 * Apollo2011 until handled here.
 */
#include "ServerVersion.h"

namespace APOLLO_LIB
{
UTILITIES::String getServerVersionText(int version)
{
    return version == Apollo2010 ? UTXT("Apollo2010") : UTXT("Apollo2011");
}

ServerVersion getServerVersion(const UTILITIES::String& text)
{
    return text == UTXT("Apollo2010") ? Apollo2010 : Apollo2011;
}
} // namespace APOLLO_LIB
