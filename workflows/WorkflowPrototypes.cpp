#include "WorkflowPrototypes.h"

#include "workflows/quva/ExporterQUVAFixDate.h"
#include "workflows/quva/ExporterQUVAFixFootprint.h"
#include "workflows/quva/ExporterQUVAIntegration.h"
#include "workflows/quva/ExporterQUVAMetadata.h"
#include "workflows/quva/ExporterQUVAProcessing.h"

namespace ORVANE
{
void createWorkflowPrototypes(bool withImagine)
{
    // One function-local static per exporter; the registry only points to them.
    static ExporterQUVAFixFootprint fixFootprint;
    static ExporterQUVAFixDate fixDate;
    static ExporterQUVAMetadata metadata;
    // The processing exporters rectify through the image-processing programs.
    if (withImagine)
    {
        static ExporterQUVAProcessing processing;
        static ExporterQUVAIntegration integration;
    }
}
} // namespace ORVANE
