#pragma once

// Scanned map sheets for the map-to-catalogue exporter: a scan with four corner marks, its corner
// shape file written by OGR, the record columns and mapping of a sheet, and a look at a pixel of
// the rectified result.
#include "support/MappingFileText.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace TESTING
{
struct Mark
{
    int column;
    int row; // from the top
    int value;
};

inline const int BACKGROUND = 10;

// The sheet's corner marks: 3 x 3 pixels of one value centred on UL, UR, LR and LL.
inline const std::vector<Mark> MARKS = {
    {10, 10, 50}, {190, 10, 100}, {190, 90, 150}, {10, 90, 200}};

// A one-band 8-bit GeoTIFF without georeference.
inline void writeScan(const std::string& path, int width, int height,
                      const std::vector<Mark>& marks)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), width, height, 1, GDT_Byte, nullptr));
    ASSERT_TRUE(ds) << path;
    std::vector<GByte> values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                              BACKGROUND);
    for (const Mark& mark : marks)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                values[static_cast<std::size_t>((mark.row + dy) * width + mark.column + dx)] =
                    static_cast<GByte>(mark.value);
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, width, height, values.data(), width,
                                             height, GDT_Byte, 0, 0, nullptr),
              CE_None);
}

struct ShapePoint
{
    std::string name;
    double x;
    double y; // from the bottom edge
};

// A point shape file with one text column.
inline void writeShapes(const std::string& path, const std::vector<ShapePoint>& points,
                        const std::string& column = "Name")
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    ASSERT_NE(driver, nullptr);
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(dataset, nullptr) << path;
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "corners", nullptr, wkbPoint, nullptr);
    ASSERT_NE(layer, nullptr);
    OGRFieldDefnH field = OGR_Fld_Create(column.c_str(), OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    for (const ShapePoint& point : points)
    {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, 0, point.name.c_str());
        OGRGeometryH geometry = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(geometry, 0, point.x, point.y);
        OGR_F_SetGeometryDirectly(feature, geometry);
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
}

// The marks of MARKS as the shape file gives them: y counted upward from the bottom edge.
inline const std::vector<ShapePoint> CORNERS = {
    {"UL", 10, 90}, {"UR", 190, 90}, {"LR", 190, 10}, {"LL", 10, 10}};

// The value of the image at a map position, or -1 outside it.
inline int sample(const std::string& path, double x, double y)
{
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    EXPECT_TRUE(ds) << path;
    if (!ds)
        return -1;
    double g[6];
    EXPECT_EQ(ds->GetGeoTransform(g), CE_None) << path;
    const int column = static_cast<int>(std::floor((x - g[0]) / g[1]));
    const int row = static_cast<int>(std::floor((y - g[3]) / g[5]));
    if (column < 0 || row < 0 || column >= ds->GetRasterXSize() || row >= ds->GetRasterYSize())
        return -1;
    GByte value = 0;
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Read, column, row, 1, 1, &value, 1, 1, GDT_Byte, 0,
                                             0, nullptr),
              CE_None);
    return value;
}

inline const char* const COLUMNS[] = {"IMAGE", "ULLON", "ULLAT", "URLON", "URLAT", "LRLON",
                                      "LRLAT", "LLLON", "LLLAT", "START", "END",   "QUALITY"};

inline std::string formatFile(const std::vector<std::string>& extraColumns = {})
{
    std::vector<std::string> columns(std::begin(COLUMNS), std::end(COLUMNS));
    columns.insert(columns.end(), extraColumns.begin(), extraColumns.end());
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n";
    for (const std::string& column : columns)
        xml += "\t<spalte>\n\t\t<name>" + column +
               "</name>\n\t\t<optional>true</optional>\n\t\t<datentyp>\n\t\t\t<string></string>"
               "\n\t\t</datentyp>\n\t</spalte>\n";
    return xml + "</CSVInputXML>\n";
}

// The corner columns feed the corner elements and the document's bounding box.
inline const std::vector<std::pair<std::string, std::string>> MAPPING = {
    {"IMAGE_NAME", "IMAGE"},      {"UL_LONGITUDE", "ULLON"},         {"UL_LATITUDE", "ULLAT"},
    {"UR_LONGITUDE", "URLON"},    {"UR_LATITUDE", "URLAT"},          {"LR_LONGITUDE", "LRLON"},
    {"LR_LATITUDE", "LRLAT"},     {"LL_LONGITUDE", "LLLON"},         {"LL_LATITUDE", "LLLAT"},
    {"EXTENT_WEST", "ULLON"},     {"EXTENT_NORTH", "ULLAT"},         {"EXTENT_EAST", "LRLON"},
    {"EXTENT_SOUTH", "LRLAT"},    {"RECORDING_START_DATE", "START"}, {"RECORDING_END_DATE", "END"},
    {"IMAGE_QUALITY", "QUALITY"},
};

// One record per scan path ("|"-separated, in the columns of COLUMNS), all with the sheet
// 10°0'..10°30' east, 50°0'..50°30' north.
inline std::string sheetRecords(const std::vector<std::string>& scans)
{
    std::string csv;
    for (std::size_t i = 0; i < std::size(COLUMNS); ++i)
        csv += std::string(i == 0 ? "" : "|") + COLUMNS[i];
    csv += "\n";
    for (const std::string& scan : scans)
        csv += scan +
               "|10°0'|50°30'|10°30'|50°30'|10°30'|50°0'|10°0'|50°0'|01.02.2009|02.02.2009|50\n";
    return csv;
}
} // namespace TESTING
