#pragma once

#include <gdal.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace TESTING
{
// TerraSAR-X scenes as the radar workflow receives them: product descriptions and HFA radar
// images written in the test.
struct TsxCorner
{
    double column;
    double row;
    double lon;
    double lat;
};

// The four corners of a columns x rows scene whose ground is an affine function of the image
// position (so that a first-order polynomial fits them exactly).
inline std::vector<TsxCorner> sceneCorners(int columns, int rows, double lon0, double lat0)
{
    std::vector<TsxCorner> corners;
    for (const auto& [c, r] : std::vector<std::pair<double, double>>{
             {0, 0}, {columns - 1.0, 0}, {0, rows - 1.0}, {columns - 1.0, rows - 1.0}})
        corners.push_back({c, r, lon0 + 0.0004 * c - 0.00005 * r, lat0 - 0.00003 * c - 0.0003 * r});
    return corners;
}

// A level 1 product description whose generalHeader names fileName.
inline std::string tsxDescription(const std::string& fileName,
                                  const std::vector<TsxCorner>& corners)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<level1Product>\n"
                      "\t<generalHeader fileName=\"" +
                      fileName + "\">\n\t\t<mission>TSX-1</mission>\n\t</generalHeader>\n"
                                 "\t<productInfo>\n\t\t<sceneInfo>\n";
    for (const TsxCorner& corner : corners)
    {
        char text[400];
        std::snprintf(text, sizeof text,
                      "\t\t\t<sceneCornerCoord>\n\t\t\t\t<refRow>%.0f</refRow>\n"
                      "\t\t\t\t<refColumn>%.0f</refColumn>\n\t\t\t\t<lat>%.9f</lat>\n"
                      "\t\t\t\t<lon>%.9f</lon>\n\t\t\t</sceneCornerCoord>\n",
                      corner.row, corner.column, corner.lat, corner.lon);
        xml += text;
    }
    return xml + "\t\t</sceneInfo>\n\t</productInfo>\n</level1Product>\n";
}

// An HFA radar image without georeference: amplitudes 5 (20 + column + row) (UInt16), or complex
// values of exactly that magnitude (CFloat32), 0 in the first column (outside the swath).
inline bool writeRadarImage(const std::string& path, int columns, int rows, bool complexValues)
{
    GDALAllRegister();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("HFA"), path.c_str(), columns, rows, 1,
                                      complexValues ? GDT_CFloat32 : GDT_UInt16, nullptr);
    if (dataset == nullptr)
        return false;
    std::vector<double> values(static_cast<std::size_t>(columns) * rows * 2, 0.0);
    for (int r = 0; r < rows; ++r)
        for (int c = 1; c < columns; ++c)
        {
            const double amplitude = 5.0 * (20 + c + r);
            const std::size_t i = (static_cast<std::size_t>(r) * columns + c) * 2;
            // 3-4-5: the magnitude of (0.6 a, 0.8 a) is a.
            values[i] = complexValues ? 0.6 * amplitude : amplitude;
            values[i + 1] = complexValues ? 0.8 * amplitude : 0.0;
        }
    const bool written = GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, columns, rows,
                                      values.data(), columns, rows, GDT_CFloat64, 0, 0) == CE_None;
    GDALClose(dataset);
    return written;
}
} // namespace TESTING
