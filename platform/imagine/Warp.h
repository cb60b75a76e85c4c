#pragma once

#include "platform/imagine/GeometricModel.h"

#include <string>
#include <vector>

namespace IMAGINE
{
// The output grid of a warp, in output map coordinates of pixel centres: the centre of the
// upper-left pixel, the centre of the lower-right pixel and the pixel size in x and y. Map y falls
// from row to row (north up) unless the lower right's y is the greater: then map y grows with the
// row, as file coordinates do.
struct WarpGrid
{
    double upperLeftX = 0.0;
    double upperLeftY = 0.0;
    double lowerRightX = 0.0;
    double lowerRightY = 0.0;
    double pixelSizeX = 0.0;
    double pixelSizeY = 0.0;
};

// One rectification of an image with a solved model.
struct WarpRequest
{
    std::string inputFile;
    std::string outputFile;
    ModelDescription model;
    WarpGrid grid;
    // "Nearest Neighbor", "Bilinear Interpolation" or "Cubic Convolution".
    std::string interpolation = "Nearest Neighbor";
    double background = 0.0;
    bool buildPyramids = false;
    // Creation options of a format that GDAL can only copy ("NAME=VALUE").
    std::vector<std::string> copyOptions;
};

// Warps the input image onto the grid with GDAL's warper: every output pixel takes the input
// value where the model puts its centre. The output keeps the input's bands, pixel type and band
// names; its format follows its extension (".img" HFA, ".tif"/".tiff" GeoTIFF, else the GDAL
// driver that claims the extension; one that can only copy, such as JPEG 2000 or JPEG, encodes a
// complete GeoTIFF of the warp); palette and no-data values of the bands stay. The image is
// written in a hidden folder of the warp beside the output (".warp_<host>_<pid>_<n>") and moved
// into place when complete, so a failure leaves no output; an output that was there is replaced
// only by a complete image. False with the reason.
bool warpImage(const WarpRequest& request, std::string& error);

// The number of columns and rows of the grid; false when the grid is empty or inverted.
bool gridSize(const WarpGrid& grid, int& columns, int& rows);

// Removes the partial images (with their folders) that warps of this machine left beside the
// output file when they were ended before completion (their processes no longer run).
void removeDeadPartialImages(const std::string& outputFile);
} // namespace IMAGINE
