#pragma once

#include <array>
#include <string>
#include <vector>

namespace IMAGINE
{
// One image of a photogrammetric block: camera, interior orientation (pixel position to image
// coordinates centred on the image, in the units of the focal length) and the exterior
// orientation (projection centre in map units, angles in radians).
struct BlockImage
{
    long index = 0;
    std::string path;
    double focalLength = 0.0;
    double principalPointX = 0.0;
    double principalPointY = 0.0;
    // x = c0 + c1 * column + c2 * row, y = c3 + c4 * column + c5 * row.
    std::array<double, 6> interior{};
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double omega = 0.0;
    double phi = 0.0;
    double kappa = 0.0;
    // False when the orientation was derived from the image's georeference.
    bool orientationGiven = false;
};

// A block of images of one survey with its units, map projection and sensor model.
struct BlockDescription
{
    std::string horizontalUnits = "meters";
    std::string verticalUnits = "meters";
    std::string angularUnits = "degrees";
    std::string projectionName;
    std::string spheroidName;
    std::string datumName;
    std::string projectionWkt;
    long epsgCode = -1;
    std::string sensorModel;
    double flyingHeight = 0.0;
    std::vector<BlockImage> images;
};

// Writes the block file (our own XML, see README): to a temporary file beside the target that
// replaces it once complete. False with the reason, naming the file, when it cannot be written;
// a previous file is then left as it was.
bool writeBlockFile(const std::string& path, const BlockDescription& block, std::string& error);
// Reads a block file strictly; false with the reason, naming the file and the element.
bool readBlockFile(const std::string& path, BlockDescription& block, std::string& error);
} // namespace IMAGINE
