#include "BatchProgramFactory.h"

#include <cpl_error.h>
#include <gdal.h>

namespace IMGJOBS
{
bool BatchProgramFactory::CAN_LOAD_IMAGINE_DLLS = false;

bool BatchProgramFactory::checkLoadableDLLs()
{
    // The programs read and write ERDAS IMAGINE files through GDAL's HFA driver. The check is
    // silent: a batch run must not get GDAL's messages raw on its console.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
    CAN_LOAD_IMAGINE_DLLS = GDALGetDriverByName("HFA") != nullptr;
    CPLPopErrorHandler();
    return CAN_LOAD_IMAGINE_DLLS;
}
} // namespace IMGJOBS
