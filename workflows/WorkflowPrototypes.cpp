#include "WorkflowPrototypes.h"

#include "workflows/dalv/ExporterDALV.h"
#include "workflows/kref/ExporterKREFDatapreparation.h"
#include "workflows/quva/ExporterQUVAFixDate.h"
#include "workflows/quva/ExporterQUVAFixFootprint.h"
#include "workflows/quva/ExporterQUVAMetadata.h"

namespace ORVANE
{
void createWorkflowPrototypes(bool withImagine)
{
    // One function-local static per exporter; the registry only points to them.
    // Those that run the image programs only when these are available.
    if (withImagine)
    {
        static ExporterDALV satelliteProduction;
        static ExporterKREFDatapreparation radarPreparation;
    }
    static ExporterQUVAFixFootprint fixFootprint;
    static ExporterQUVAFixDate fixDate;
    static ExporterQUVAMetadata metadata;
}
} // namespace ORVANE
