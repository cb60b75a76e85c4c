#pragma once

#include "Mapping.h"
#include "Projection.h"
#include "utilities/ErrorHandler.h"
#include "utilities/Protocol.h"

#include <string>
#include <vector>

namespace IMGJOBS
{
// Writes the photogrammetric block of a survey flown with a digital frame camera: per image the
// camera numbers and the exterior orientation, given or derived from the image's georeference.
// The block is our own XML format (platform/imagine README), not the one of IMAGINE's
// photogrammetry software.
class BlockFile : public UTILITIES::ErrorHandler
{
public:
    static const char* const DIGITAL_CAMERA;

    BlockFile() = default;
    BlockFile(const BlockFile& other) = default;
    BlockFile& operator=(const BlockFile& other) = default;
    ~BlockFile() = default;

    static const std::vector<std::string>& getSupportedSensorModels();
    static const std::vector<std::string>& getSupportedSensorModelParameters();
    // Exact comparison.
    static bool isSensorModelSupported(const std::string& name);

    // One parameter text per image: "focalLength#flyingHeight#pixelSize", or with
    // "#X#Y#Z#omega#phi#kappa" appended (angles in degrees) when the orientation is given.
    // Every image must open; nothing is written otherwise. Empty lists write nothing and give
    // true. The mapping is not used. Debug lines go to the protocol when one is given.
    bool create(const std::string& blockFileName, Mapping& mapping, Projection& projection,
                const std::string& sensorModelName, const std::vector<std::string>& images,
                const std::vector<std::string>& imageParameters,
                UTILITIES::Protocol* protocol = nullptr);

private:
    static std::vector<std::string> m_supportedSensorModels;
    static std::vector<std::string> m_supportedSensorModelParameters;
};
} // namespace IMGJOBS
