// The map-to-catalogue exporter run through the Orvane executable: scanned sheets with corner
// marks, their corner shape files written by OGR, and the image programs of the program folder.
#include "ProcessResult.h"
#include "support/MappingFileText.h"
#include "support/OwsLibReader.h"
#include "support/SchemaValidator.h"
#include "support/ScratchFolder.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;

using TESTING::readFile;

struct Mark
{
    int column;
    int row; // from the top
    int value;
};

const int BACKGROUND = 10;

// The sheet's corner marks: 3 x 3 pixels of one value centred on UL, UR, LR and LL.
const std::vector<Mark> MARKS = {{10, 10, 50}, {190, 10, 100}, {190, 90, 150}, {10, 90, 200}};

// A one-band 8-bit GeoTIFF without georeference.
void writeScan(const std::string& path, int width, int height, const std::vector<Mark>& marks)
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
void writeShapes(const std::string& path, const std::vector<ShapePoint>& points,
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
const std::vector<ShapePoint> CORNERS = {
    {"UL", 10, 90}, {"UR", 190, 90}, {"LR", 190, 10}, {"LL", 10, 10}};

// The value of the image at a map position, or -1 outside it.
int sample(const std::string& path, double x, double y)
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

const char* const COLUMNS[] = {"IMAGE", "ULLON", "ULLAT", "URLON", "URLAT", "LRLON",
                               "LRLAT", "LLLON", "LLLAT", "START", "END",   "QUALITY"};

std::string formatFile()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n";
    for (const char* column : COLUMNS)
        xml += std::string("\t<spalte>\n\t\t<name>") + column +
               "</name>\n\t\t<optional>true</optional>\n\t\t<datentyp>\n\t\t\t<string></string>"
               "\n\t\t</datentyp>\n\t</spalte>\n";
    return xml + "</CSVInputXML>\n";
}

// The corner columns feed the corner elements and the document's bounding box.
const std::vector<std::pair<std::string, std::string>> MAPPING = {
    {"IMAGE_NAME", "IMAGE"},      {"UL_LONGITUDE", "ULLON"},         {"UL_LATITUDE", "ULLAT"},
    {"UR_LONGITUDE", "URLON"},    {"UR_LATITUDE", "URLAT"},          {"LR_LONGITUDE", "LRLON"},
    {"LR_LATITUDE", "LRLAT"},     {"LL_LONGITUDE", "LLLON"},         {"LL_LATITUDE", "LLLAT"},
    {"EXTENT_WEST", "ULLON"},     {"EXTENT_NORTH", "ULLAT"},         {"EXTENT_EAST", "LRLON"},
    {"EXTENT_SOUTH", "LRLAT"},    {"RECORDING_START_DATE", "START"}, {"RECORDING_END_DATE", "END"},
    {"IMAGE_QUALITY", "QUALITY"},
};

class Map2CatRun : public ::testing::Test
{
protected:
    Map2CatRun()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt)
    {
        std::filesystem::create_directories(folder.native("user"));
        folder.write("format.xml", formatFile());
        folder.write("mapping.xml", TESTING::mappingFileText(MAPPING));
    }

    // One record per scan path, all with the sheet 10°0'..10°30' east, 50°0'..50°30' north,
    // in a UTF-8 file or in one written by a legacy Windows program.
    std::vector<std::string> arguments(const std::vector<std::string>& scans,
                                       const std::vector<std::string>& settings = {},
                                       bool windows1252 = false)
    {
        std::string csv;
        for (std::size_t i = 0; i < std::size(COLUMNS); ++i)
            csv += std::string(i == 0 ? "" : "|") + COLUMNS[i];
        csv += "\n";
        for (const std::string& scan : scans)
            csv += scan +
                   "|10°0'|50°30'|10°30'|50°30'|10°30'|50°0'|10°0'|50°0'|01.02.2009|02.02.2009"
                   "|50\n";
        if (windows1252)
            for (auto at = csv.find("\xC2\xB0"); at != std::string::npos; at = csv.find("\xC2\xB0"))
                csv.replace(at, 2, "\xB0");
        folder.write("records.csv", csv);
        std::vector<std::string> args = {"--importer=CSV",
                                         "-dataStorageFormatFile=format.xml",
                                         "-tokenDelimiter=|",
                                         "-sourceFile=records.csv",
                                         "--exporter=VUZU map2Cat",
                                         "-exporterMappingFile=mapping.xml",
                                         "-projectionIn=Geographic (Lat/Lon)",
                                         "-spheroidIn=WGS 84",
                                         "-datumIn=WGS 84",
                                         "-mapUnitsIn=degrees",
                                         "-interpolationMethod=Nearest Neighbor"};
        args.insert(args.end(), settings.begin(), settings.end());
        for (const char* a : {"--programSettings", "-useExternalFileForProtocol=true",
                              "-filenameOfExternalProtocol=P"})
            args.emplace_back(a);
        return args;
    }

    ProcessResult run(const std::vector<std::string>& args)
    {
        return TESTING::runProgram(ORVANE, args, folder.native());
    }

    std::string protocol() { return readFile(folder.native("P")); }

    void expectDocument(const std::string& path, const std::string& title)
    {
        std::string errors;
        const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
        ASSERT_TRUE(validator.isLoaded()) << validator.getLoadError();
        EXPECT_TRUE(validator.validateFile(path, errors)) << errors;
        TESTSUPPORT::OwsLibReader reader;
        ASSERT_TRUE(reader.read(path)) << reader.getError();
        EXPECT_EQ(reader.get("title"), title);
        EXPECT_DOUBLE_EQ(std::stod(reader.get("bbox.minx")), 10.0);
        EXPECT_DOUBLE_EQ(std::stod(reader.get("bbox.maxx")), 10.5);
        EXPECT_DOUBLE_EQ(std::stod(reader.get("bbox.miny")), 50.0);
        EXPECT_DOUBLE_EQ(std::stod(reader.get("bbox.maxy")), 50.5);
    }

    // Each corner's map position shows that corner's mark.
    void expectCornerMarks(const std::string& path)
    {
        EXPECT_EQ(sample(path, 10.0, 50.5), 50) << "UL";
        EXPECT_EQ(sample(path, 10.5, 50.5), 100) << "UR";
        EXPECT_EQ(sample(path, 10.5, 50.0), 150) << "LR";
        EXPECT_EQ(sample(path, 10.0, 50.0), 200) << "LL";
    }

    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
};
} // namespace

TEST_F(Map2CatRun, ScanIsRectifiedThroughItsCornerMarksAndCatalogued)
{
    std::filesystem::create_directories(folder.native("maps"));
    writeScan(folder.native("maps/sheet.tif"), 200, 100, MARKS);
    writeShapes(folder.native("maps/sheet_Corners.shp"), CORNERS);

    const ProcessResult result = run(arguments({folder.native("maps/sheet.tif")}));
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    const std::string text = protocol();
    EXPECT_NE(text.find("Koordinaten (UL): '10', '10', '10', '50.5'"), std::string::npos) << text;
    EXPECT_NE(text.find("Koordinaten (LR): '190', '90', '10.5', '50'"), std::string::npos);
    EXPECT_NE(text.find("Bilddimensionen: '200 x 100'"), std::string::npos);

    const std::string rectified = folder.native("maps/sheet_rectified.tif");
    expectCornerMarks(rectified);
    expectDocument(rectified + ".xml", "Coverage File: sheet_rectified.tif");
    EXPECT_FALSE(std::filesystem::exists(folder.native("maps/sheet.tif.xml")));
    // The scan itself keeps having no georeference.
    GDALDatasetUniquePtr scan(GDALDataset::Open(folder.native("maps/sheet.tif").c_str()));
    ASSERT_TRUE(scan);
    double g[6];
    EXPECT_NE(scan->GetGeoTransform(g), CE_None);
}

TEST_F(Map2CatRun, CalibratedScanIsCutInPlaceAndAnAoiOfTheUserStays)
{
    std::filesystem::create_directories(folder.native("maps"));
    const std::string scan = folder.native("maps/sheet.tif");
    writeScan(scan, 200, 100, MARKS);
    writeShapes(folder.native("maps/sheet_Corners.shp"), CORNERS);
    const std::string userAoi = "an area of interest of the user\n";
    folder.write("maps/sheet.aoi", userAoi);

    // The run's AOI goes to a private folder below TMPDIR, which is gone after the run.
    std::filesystem::create_directories(folder.native("tmp"));
    ScopedEnvironment temporary("TMPDIR", folder.native("tmp"));
    const ProcessResult result =
        run(arguments({scan}, {"-calibrateImages=true", "-cutImages=true"}));
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    const std::string text = protocol();
    EXPECT_NE(text.find("Bild-Datei '" + scan + "' kalibriert."), std::string::npos) << text;
    EXPECT_NE(text.find("Bild-Datei '" + scan + "' freigestellt."), std::string::npos) << text;

    EXPECT_FALSE(std::filesystem::exists(folder.native("maps/sheet_rectified.tif")));
    EXPECT_EQ(folder.read("maps/sheet.aoi"), userAoi);
    std::size_t aois = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.native("maps")))
        aois += entry.path().extension() == ".aoi" ? 1 : 0;
    EXPECT_EQ(aois, 1u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.native("tmp")))
        EXPECT_TRUE(entry.path().extension() != ".aoi" &&
                    entry.path().filename().string().rfind("Orvane_map2cat", 0) != 0)
            << entry.path();

    // The scan now carries the sheet's georeference and holds the sheet only.
    GDALDatasetUniquePtr cut(GDALDataset::Open(scan.c_str()));
    ASSERT_TRUE(cut);
    double g[6];
    ASSERT_EQ(cut->GetGeoTransform(g), CE_None);
    EXPECT_LT(cut->GetRasterXSize(), 200);
    EXPECT_LT(cut->GetRasterYSize(), 100);
    EXPECT_NEAR(g[0], 10.0, std::fabs(g[1]) * 1.5);
    EXPECT_NEAR(g[3], 50.5, std::fabs(g[5]) * 1.5);
    cut.reset();
    expectCornerMarks(scan);
    expectDocument(scan + ".xml", "Coverage File: sheet.tif");
}

TEST_F(Map2CatRun, FaultyShapeFilesFailTheirRecordBeforeAnyRectification)
{
    struct Case
    {
        const char* base;
        std::vector<ShapePoint> points;
        const char* column;
        const char* message;
    };
    std::vector<ShapePoint> five = CORNERS;
    five.push_back({"UL", 12, 88});
    std::vector<ShapePoint> unnamed = CORNERS;
    unnamed[3].name = "XX";
    const Case cases[] = {
        {"five", five, "Name",
         "Shape-Datei enthält unzureichende Anzahl an Punkten oder Attributen."},
        {"noname", CORNERS, "Label", "Shape-Datei enthält nicht das Attribute 'Name'."},
        {"xx", unnamed, "Name",
         "Shape-Datei enthält nicht die Punkte mit den Bezeichnungen 'LL', 'LR', 'UL' und "
         "'UR'."},
    };
    std::filesystem::create_directories(folder.native("maps"));
    std::vector<std::string> scans;
    for (const Case& c : cases)
    {
        const std::string base = folder.native("maps/") + c.base;
        writeScan(base + ".tif", 200, 100, MARKS);
        writeShapes(base + "_Corners.shp", c.points, c.column);
        scans.push_back(base + ".tif");
    }

    const ProcessResult result = run(arguments(scans));
    EXPECT_EQ(result.status, 3) << result.err;
    const std::string text = protocol();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base);
        const std::string base = folder.native("maps/") + c.base;
        const std::size_t start = text.find("Bearbeitung der Bild-Datei '" + base + ".tif'.");
        ASSERT_NE(start, std::string::npos) << text;
        const std::size_t next = text.find("Bearbeitung der Bild-Datei", start + 1);
        const std::string section = text.substr(start, next - start);
        EXPECT_NE(section.find(c.message), std::string::npos) << section;
        EXPECT_EQ(section.find("Koordinaten ("), std::string::npos) << section;
        EXPECT_FALSE(std::filesystem::exists(base + "_rectified.tif"));
        EXPECT_FALSE(std::filesystem::exists(base + ".tif.xml"));
    }
}

TEST_F(Map2CatRun, MarksOfATallScanCountFromItsBottomEdgeAndWindowsDegreeSignsAndDottedNamesRead)
{
    std::filesystem::create_directories(folder.native("maps"));
    const std::string scan = folder.native("maps/tall.1900.tif");
    writeScan(scan, 200, 1000, {{12, 20, 50}, {190, 20, 100}, {190, 960, 150}, {12, 960, 200}});
    writeShapes(folder.native("maps/tall.1900_Corners.shp"),
                {{"UL", 12, 980}, {"UR", 190, 980}, {"LR", 190, 40}, {"LL", 12, 40}});

    const ProcessResult result = run(arguments({scan}, {"-cutImages=true"}, true));
    ASSERT_EQ(folder.read("records.csv").find("\xC2"), std::string::npos);
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    const std::string text = protocol();
    EXPECT_NE(text.find("Koordinaten (UL): '12', '20', '10', '50.5'"), std::string::npos) << text;
    // A dot in the base name stays in the names made from it.
    const std::string rectified = folder.native("maps/tall.1900_rectified.tif");
    expectCornerMarks(rectified);
    expectDocument(rectified + ".xml", "Coverage File: tall.1900_rectified.tif");
}
