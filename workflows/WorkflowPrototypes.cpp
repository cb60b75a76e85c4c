#include "WorkflowPrototypes.h"

#include "workflows/quva/ExporterQUVAFixDate.h"
#include "workflows/quva/ExporterQUVAFixFootprint.h"
#include "workflows/quva/ExporterQUVAMetadata.h"

namespace ORVANE
{
void createWorkflowPrototypes(bool withImagine)
{
    // One function-local static per exporter; the registry only points to them.
    static_cast<void>(withImagine);
    static ExporterQUVAFixFootprint fixFootprint;
    static ExporterQUVAFixDate fixDate;
    static ExporterQUVAMetadata metadata;
}
} // namespace ORVANE
