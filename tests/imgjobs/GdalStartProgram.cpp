// Prints GDAL's drivers in their order, one a line, and then for each file argument the driver
// that opens it ("<file> <driver>", "-" for none). "plain" registers the drivers with
// GDALAllRegister alone; "start" as the program's start does it: the look for the imaging
// environment first (the count of GDAL's drivers after it comes first, "registered before: N"),
// then the registration of all drivers.
#include "imgjobs/BatchProgramFactory.h"

#include <gdal.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "plain")
        GDALAllRegister();
    else if (mode == "start")
    {
        if (!IMGJOBS::BatchProgramFactory::checkLoadableDLLsOnly())
            return 2;
        std::printf("registered before: %d\n", GDALGetDriverCount());
        IMGJOBS::BatchProgramFactory::registerGdalDrivers();
    }
    else
        return 1;
    for (int i = 0; i < GDALGetDriverCount(); ++i)
        std::printf("%s\n", GDALGetDriverShortName(GDALGetDriver(i)));
    for (int i = 2; i < argc; ++i)
    {
        GDALDatasetH dataset = GDALOpenEx(
            argv[i], GDAL_OF_RASTER | GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        std::printf("%s %s\n", argv[i],
                    dataset != nullptr ? GDALGetDriverShortName(GDALGetDatasetDriver(dataset))
                                       : "-");
        if (dataset != nullptr)
            GDALClose(dataset);
    }
    return 0;
}
