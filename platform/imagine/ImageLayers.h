#pragma once

#include "ProjectionRecord.h"
#include "XForm.h"

#include <string>
#include <vector>

namespace IMAGINE
{
class ErrorScope;

// The layer's pixel types, numbered as the image programs number them.
enum PixelType : int
{
    PIXEL_UNKNOWN = -1,
    PIXEL_U1 = 0,
    PIXEL_U2,
    PIXEL_U4,
    PIXEL_U8,
    PIXEL_S8,
    PIXEL_U16,
    PIXEL_S16,
    PIXEL_U32,
    PIXEL_S32,
    PIXEL_F32,
    PIXEL_F64,
    PIXEL_C64,
    PIXEL_C128
};

// Map information: projection name, pixel centres of the upper-left and lower-right pixels,
// pixel size and map unit.
struct MapInfo
{
    std::string projectionName;
    double upperLeftX = 0.0;
    double upperLeftY = 0.0;
    double lowerRightX = 0.0;
    double lowerRightY = 0.0;
    double pixelWidth = 0.0;
    double pixelHeight = 0.0;
    std::string units;
    bool hasCorners = false;
    bool hasPixelSize = false;
    bool hasUnits = false;
};

struct LayerHeader
{
    std::string name; // band description, else "Layer_<n>"
    int pixelType = PIXEL_UNKNOWN;
    bool thematic = false;
    unsigned int columns = 0;
    unsigned int rows = 0;
};

// The header of an image file as far as the image programs read it, from the first layer.
struct ImageHeader
{
    std::vector<LayerHeader> layers;
    bool hasProjection = false;
    ProParameters projection;
    // Georeference: a geotransform or ground control points.
    bool hasGeoreference = false;
    XForm fileToMap;
    MapInfo mapInfo;
    bool calibrated = false;
    std::string rrdAlgorithm; // empty when unknown
    std::vector<std::string> rrdFiles;
};

// Reads the header of an image with GDAL, without writing anything beside it. With
// buildMissingPyramids, layers without reduced-resolution layers get them first (inside an HFA
// file, in an ".ovr" for other formats; factors 2, 4, 8 ... until the longer side is at most 64;
// average for continuous, nearest for thematic layers). Failures are recorded in the scope.
bool readImageHeader(const std::string& path, bool buildMissingPyramids, ImageHeader& header,
                     ErrorScope& scope);

enum class DescriptorColumn
{
    Read,
    NoTable, // the layer has no descriptor table (or cannot be opened)
    NoColumn // the table has no such column, or it is empty
};

// The named column of a layer's descriptor table (GDAL's raster attribute table), layer counted
// from 0.
DescriptorColumn readDescriptorColumn(const std::string& path, int layer, const std::string& column,
                                      std::vector<double>& values, ErrorScope& scope);

// The algorithm text of a layer's reduced-resolution layers as an HFA file records it in the
// layer's "RRDNamesList" node; empty when the file has none or is no HFA file. A header whose
// node lists loop gives the empty text and the fault in fault (when given).
std::string readRrdAlgorithm(const std::string& path, int layer, std::string* fault = nullptr);
} // namespace IMAGINE
