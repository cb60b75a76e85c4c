#pragma once

#include "core/Exporter.h"
#include "workflows/tolb/TOLBImagePrograms.h"

namespace ORVANE
{
// Prepares images for TOLB: resamples each record's image to the configured pixel size with the
// customer's modeler models, reducing four-band images to an RGB or CIR composite, or converting
// an image of three or more bands to one panchromatic band; writes GeoTIFF.
class ExporterTOLB : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY;   // "TOLB"
    static const UTILITIES::String IMAGE_NAME; // "IMAGE_NAME"

    ExporterTOLB();
    ~ExporterTOLB() override;
    static Exporter* createInstance();

    // Creates "getImageProperties" and "runImagineBatch"; false when either is missing.
    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool finishExport() override;

private:
    TOLB::ProgramHandle m_analysis;
    TOLB::ProgramHandle m_modeler;
};
} // namespace ORVANE
