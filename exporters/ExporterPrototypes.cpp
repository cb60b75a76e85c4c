#include "ExporterPrototypes.h"

#include "ExporterBatch.h"
#include "ExporterImageManager.h"
#include "ExporterMap2Cat.h"
#include "imaging/ExporterPyknor.h"

namespace ORVANE
{
bool imagineAvailable = false;

void createExporterPrototypes(bool withImagine)
{
    // One function-local static per exporter; the registry only points to them. The exporters
    // that need the image-processing environment come first, and only when it is available.
    if (withImagine)
    {
        static ExporterMap2Cat mapToCatalogue;
        static ExporterBatch batch;
    }
    static ExporterImageManager imageManager;
    static ExporterPyknor compression;
}
} // namespace ORVANE
