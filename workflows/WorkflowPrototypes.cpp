#include "WorkflowPrototypes.h"

#include "workflows/dalv/ExporterDALV.h"
#include "workflows/kref/ExporterKREFDatapreparation.h"
#include "workflows/quva/ExporterQUVADatenupdate.h"
#include "workflows/quva/ExporterQUVAFixDate.h"
#include "workflows/quva/ExporterQUVAFixFootprint.h"
#include "workflows/quva/ExporterQUVAIntegration.h"
#include "workflows/quva/ExporterQUVAMetadata.h"
#include "workflows/quva/ExporterQUVAProcessing.h"
#include "workflows/quva/ExporterQUVARectification.h"
#include "workflows/tolb/ExporterTOLB.h"
#include "workflows/tolb/ExporterTOLB_HistKartenPost.h"
#include "workflows/tolb/ExporterTOLB_HistKartenPre.h"
#include "workflows/tolb/ImporterTOLB_HistKartenPre.h"
#include "workflows/vorle/ExporterVORLE.h"

namespace ORVANE
{
void createWorkflowPrototypes(bool withImagine)
{
    // One function-local static per exporter; the registry only points to them. The exporters
    // that run image-processing programs only when that environment is available.
    static ExporterQUVAFixFootprint fixFootprint;
    static ExporterQUVAFixDate fixDate;
    static ExporterQUVAMetadata metadata;
    // The importer needs no image processing; the stages it feeds do.
    static ImporterTOLB_HistKartenPre historicMapImporter;
    if (withImagine)
    {
        static ExporterTOLB_HistKartenPre historicMapsFirstStage;
        static ExporterTOLB_HistKartenPost historicMapsSecondStage;
        static ExporterTOLB imagePreparation;
        static ExporterVORLE vorle;
        static ExporterDALV satelliteProduction;
        static ExporterKREFDatapreparation radarPreparation;
        static ExporterQUVAProcessing processing;
        static ExporterQUVAIntegration integration;
        static ExporterQUVARectification rectification;
        static ExporterQUVADatenupdate dataUpdate;
    }
}
} // namespace ORVANE
