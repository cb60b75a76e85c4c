#pragma once

#include <gdal.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TESTING
{
// A small raster written by GDAL at test time, by default an HFA ".img": size, bands, pixel type
// (with NBITS 1/2/4 or a signed byte), geotransform or ground control points, EPSG code, layer
// type and descriptor columns (the same columns in every band). GDAL keeps the control points of
// an HFA file only in its ".aux.xml" side-car: write control-point fixtures as GeoTIFF.
struct RasterFixture
{
    struct ControlPoint
    {
        double column; // GDAL's pixel position: 0 is the outer edge
        double row;
        double x;
        double y;
    };

    std::string driver = "HFA";
    int columns = 40;
    int rows = 30;
    int bands = 1;
    GDALDataType type = GDT_Byte;
    int nbits = 0;
    bool signedByte = false;
    std::optional<std::array<double, 6>> geoTransform;
    std::vector<ControlPoint> controlPoints;
    int epsg = 0;
    bool thematic = false;
    std::map<std::string, std::vector<double>> descriptorColumns;

    // Writes the raster; false with a reason on failure.
    bool write(const std::string& path, std::string& error) const;
};
} // namespace TESTING
