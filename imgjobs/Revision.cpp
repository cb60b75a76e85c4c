/*
 * Returns the revision text defined by the build as a string.
 */
#include "BuildInfo.h"
#include "imgjobs/BatchProgramFactory.h"

namespace IMGJOBS
{
std::string BatchProgramFactory::getRevision() { return ORVANE_BUILD_REVISION; }
} // namespace IMGJOBS
