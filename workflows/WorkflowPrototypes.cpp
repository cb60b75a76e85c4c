#include "WorkflowPrototypes.h"

#include "workflows/quva/ExporterQUVAFixDate.h"
#include "workflows/quva/ExporterQUVAFixFootprint.h"
#include "workflows/quva/ExporterQUVAMetadata.h"
#include "workflows/vorle/ExporterVORLE.h"

namespace ORVANE
{
void createWorkflowPrototypes(bool withImagine)
{
    // One function-local static per exporter; the registry only points to them. The exporters
    // that run image-processing programs only when that environment is available.
    if (withImagine)
    {
        static ExporterVORLE vorle;
    }
    static ExporterQUVAFixFootprint fixFootprint;
    static ExporterQUVAFixDate fixDate;
    static ExporterQUVAMetadata metadata;
}
} // namespace ORVANE
