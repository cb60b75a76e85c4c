#pragma once

#include "core/Exporter.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/FileName.h"

#include <memory>
#include <string>

namespace ORVANE
{
// Prepares TerraSAR-X scenes for the radar institute's image service: each record names a
// product description; the scene's master or slave image beside it becomes an 8-bit amplitude
// image with pyramids in the result folder, calibrated from the scene corners (EPSG 4326) and
// announced to the customer web application.
class ExporterKREFDatapreparation : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "KREF Datenvorbereitung"

    // What a product description yields for one record.
    struct Scene
    {
        UTILITIES::FileName radarImage;
        // "refColumn#refRow#lon#lat", in document order.
        UTILITIES::StringList corners;
        UTILITIES::String radarType; // "RadarMaster" or "RadarSlave"
    };

    ExporterKREFDatapreparation();
    ~ExporterKREFDatapreparation() override;

    static Exporter* createInstance();

    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool finishExport() override;

    // Finds the scene's image beside the description and the corners (a slave's from its
    // master's description). False, with the reason in the protocol, when that fails.
    bool readTSXXMLFile(const UTILITIES::FileName& description, Scene& scene);

    // The model file of the 8-bit conversion below the imaging installation home.
    static UTILITIES::String modelFile(const UTILITIES::String& home);

private:
    using ProgramHandle = IMGJOBS::BatchProgramHandle;

    bool createAmplitudeImage(const Scene& scene, const UTILITIES::FileName& amplitudeImage);
    bool calibrate(const Scene& scene, const UTILITIES::FileName& amplitudeImage);
    // Gives the finished image at working the name target, replacing an image there. False,
    // with the reason in the protocol, when that fails.
    bool publish(const std::string& working, const std::string& target);

    struct UnfinishedImage;
    bool announce(const UTILITIES::FileName& description, const Scene& scene,
                  const UTILITIES::FileName& amplitudeImage);

    ProgramHandle m_modeler;
    ProgramHandle m_imageAnalysis;
    ProgramHandle m_polynomial;
};
} // namespace ORVANE
