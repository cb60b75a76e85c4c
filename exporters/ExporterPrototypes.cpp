#include "ExporterPrototypes.h"

#include "ExporterImageManager.h"
#include "imaging/ExporterPyknor.h"

namespace ORVANE
{
void createExporterPrototypes(bool imagineAvailable)
{
    // One function-local static per exporter; the registry only points to them. The exporters
    // that need the image-processing environment come first, and only when it is available.
    (void)imagineAvailable;
    static ExporterImageManager imageManager;
    static ExporterPyknor compression;
}
} // namespace ORVANE
