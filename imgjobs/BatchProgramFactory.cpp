#include "BatchProgramFactory.h"

#include <gdal.h>

namespace IMGJOBS
{
bool BatchProgramFactory::CAN_LOAD_IMAGINE_DLLS = false;

bool BatchProgramFactory::checkLoadableDLLs()
{
    // The programs read and write ERDAS IMAGINE files through GDAL's HFA driver.
    GDALAllRegister();
    CAN_LOAD_IMAGINE_DLLS = GDALGetDriverByName("HFA") != nullptr;
    return CAN_LOAD_IMAGINE_DLLS;
}
} // namespace IMGJOBS
