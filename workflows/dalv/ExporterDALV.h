#pragma once

#include "core/Exporter.h"
#include "utilities/FileName.h"

#include <vector>

namespace ORVANE
{
class DALVSensor;

// Turns delivered optical satellite products into ortho-rectified images co-registered with the
// site's master image: each record names a product folder <site>/<date>_<sensor>_RAW_<id>; its
// images are pan-sharpened (sensors with a multispectral image), RPC-ortho-rectified over the
// site's DEM and auto-synchronised against the master, into <OutputDirectory>/<site>/.
class ExporterDALV : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "DALV Image production workflow"

    ExporterDALV();
    ~ExporterDALV() override;

    static Exporter* createInstance();

    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;

    // out becomes the folder name inside base's directory, created (one level) when missing.
    bool createSubDirectory(const UTILITIES::FileName& base, const UTILITIES::String& name,
                            UTILITIES::FileName& out);

    bool panSharpen(DALVSensor& sensor, const UTILITIES::FileName& folder);
    // Fails when any image failed; the others are still rectified.
    bool orthoRectify(DALVSensor& sensor, const UTILITIES::FileName& folder, int epsgCode,
                      const UTILITIES::String& mapUnits, const UTILITIES::FileName& demFile);
    // Stops synchronising after the first failure.
    bool autoSync(const UTILITIES::FileName& folder, const UTILITIES::FileName& masterImage,
                  int epsgCode, const UTILITIES::String& mapUnits);

    const std::vector<UTILITIES::FileName>& getOrthoRectifiedImages() const
    {
        return m_orthoImages;
    }

private:
    bool processProduct(const Record& record);
    bool findMasterImage(const UTILITIES::String& siteFolder, UTILITIES::FileName& masterImage);
    bool readMasterProjection(const UTILITIES::FileName& masterImage, int& epsgCode,
                              UTILITIES::String& mapUnits);
    bool readDemFile(const UTILITIES::String& siteFolder, UTILITIES::FileName& demFile);
    bool isCanceled() const;

    UTILITIES::StringList m_masterFilters;
    UTILITIES::String m_demProxyName;
    UTILITIES::FileName m_outputDirectory;
    std::vector<UTILITIES::FileName> m_orthoImages;
};
} // namespace ORVANE
