// The map-to-catalogue exporter run through the Orvane executable: scanned sheets with corner
// marks, their corner shape files written by OGR, and the image programs of the program folder.
#include "ProcessResult.h"
#include "support/MapSheetFixture.h"
#include "support/OwsLibReader.h"
#include "support/SchemaValidator.h"
#include "support/ScratchFolder.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;

using TESTING::readFile;

using namespace TESTING;

// Gives each test a scratch folder with the format and mapping files that the CSV importer and the
// map2Cat exporter read. A test writes its scans and corner shape files first, then calls
// arguments(), which also writes records.csv, and run(); only after that is there a protocol to
// read.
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

    // One record per scan path, in a UTF-8 file or in one written by a legacy Windows program.
    std::vector<std::string> arguments(const std::vector<std::string>& scans,
                                       const std::vector<std::string>& settings = {},
                                       bool windows1252 = false)
    {
        // The records file is written on every call under the same name, so a second call in one
        // test replaces the records of the first.
        std::string csv = sheetRecords(scans);
        // The degree sign is the two bytes C2 B0 in UTF-8 and the single byte B0 in Windows-1252.
        // Each pass shortens the text by one byte and searches again from the start, until no pair
        // is left.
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
        // Extra settings go behind the exporter's own and before --programSettings, so that they
        // are read as settings of the exporter.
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

    // Reads the file anew on each call, so it shows the state after the latest run.
    std::string protocol() { return readFile(folder.native("P")); }

    // Checks a metadata document twice: against the ISO 19139 schema, then by reading title and
    // bounding box back. The box is fixed to 10 to 10.5 degrees east and 50 to 50.5 north, so the
    // helper fits only sheets with these corners. A failed ASSERT leaves this helper but not the
    // calling test.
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
        // The four marks have different grey values, clockwise from the upper left: 50, 100, 150,
        // 200. A mirrored or turned result is noticed by that; upside down, for example, the upper
        // left would show 200 instead of 50.
        EXPECT_EQ(sample(path, 10.0, 50.5), 50) << "UL";
        EXPECT_EQ(sample(path, 10.5, 50.5), 100) << "UR";
        EXPECT_EQ(sample(path, 10.5, 50.0), 150) << "LR";
        EXPECT_EQ(sample(path, 10.0, 50.0), 200) << "LL";
    }

    // Declared before the environment members, since the initialiser of appData needs its path.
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

    // No further settings: by default the result goes to a new file beside the scan, with
    // _rectified added to its base name, and the scan is only read.
    const ProcessResult result = run(arguments({folder.native("maps/sheet.tif")}));
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    const std::string text = protocol();
    // Each line pairs a position in the scan with one on the map: column 10 and row 10 belong to
    // 10 degrees east and 50.5 north. The lower right pairs 190 / 90 with 10.5 / 50.
    EXPECT_NE(text.find("Koordinaten (UL): '10', '10', '10', '50.5'"), std::string::npos) << text;
    EXPECT_NE(text.find("Koordinaten (LR): '190', '90', '10.5', '50'"), std::string::npos);
    EXPECT_NE(text.find("Bilddimensionen: '200 x 100'"), std::string::npos);

    const std::string rectified = folder.native("maps/sheet_rectified.tif");
    expectCornerMarks(rectified);
    expectDocument(rectified + ".xml", "Coverage File: sheet_rectified.tif");
    // The document describes the rectified file, so there is none for the scan.
    EXPECT_FALSE(std::filesystem::exists(folder.native("maps/sheet.tif.xml")));
    // The scan itself keeps having no georeference.
    GDALDatasetUniquePtr scan(GDALDataset::Open(folder.native("maps/sheet.tif").c_str()));
    ASSERT_TRUE(scan);
    double g[6];
    // GetGeoTransform() reports an error for a file that has no georeference, which is the wanted
    // outcome here.
    EXPECT_NE(scan->GetGeoTransform(g), CE_None);
}

TEST_F(Map2CatRun, CalibratedScanIsCutInPlaceAndAnAoiOfTheUserStays)
{
    std::filesystem::create_directories(folder.native("maps"));
    const std::string scan = folder.native("maps/sheet.tif");
    writeScan(scan, 200, 100, MARKS);
    writeShapes(folder.native("maps/sheet_Corners.shp"), CORNERS);
    const std::string userAoi = "an area of interest of the user\n";
    // This file has the scan's base name and the suffix .aoi, the very place where a run that put
    // its own AOI beside the image would overwrite it.
    folder.write("maps/sheet.aoi", userAoi);

    // The run's AOI goes to a private folder below TMPDIR, which is gone after the run.
    std::filesystem::create_directories(folder.native("tmp"));
    ScopedEnvironment temporary("TMPDIR", folder.native("tmp"));
    // With calibration the scan itself is changed: it takes on the georeference and is then cut,
    // and no second image appears.
    const ProcessResult result =
        run(arguments({scan}, {"-calibrateImages=true", "-cutImages=true"}));
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    const std::string text = protocol();
    EXPECT_NE(text.find("Bild-Datei '" + scan + "' kalibriert."), std::string::npos) << text;
    EXPECT_NE(text.find("Bild-Datei '" + scan + "' freigestellt."), std::string::npos) << text;

    EXPECT_FALSE(std::filesystem::exists(folder.native("maps/sheet_rectified.tif")));
    EXPECT_EQ(folder.read("maps/sheet.aoi"), userAoi);
    // Counting by suffix also finds an AOI left under another name; the one expected is the
    // user's.
    std::size_t aois = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.native("maps")))
        aois += entry.path().extension() == ".aoi" ? 1 : 0;
    EXPECT_EQ(aois, 1u);
    // Looks through all levels below TMPDIR for an AOI file or for a name that begins with
    // Orvane_map2cat; rfind with position 0 tests the beginning of the name only.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.native("tmp")))
        EXPECT_TRUE(entry.path().extension() != ".aoi" &&
                    entry.path().filename().string().rfind("Orvane_map2cat", 0) != 0)
            << entry.path();

    // The scan now carries the sheet's georeference and holds the sheet only.
    GDALDatasetUniquePtr cut(GDALDataset::Open(scan.c_str()));
    ASSERT_TRUE(cut);
    double g[6];
    ASSERT_EQ(cut->GetGeoTransform(g), CE_None);
    // The scan was 200 x 100 pixels with the marks inside its border. Cutting to the sheet has to
    // remove this border, so both sides get shorter.
    EXPECT_LT(cut->GetRasterXSize(), 200);
    EXPECT_LT(cut->GetRasterYSize(), 100);
    // The origin may miss the sheet's corner by one and a half pixels. The allowance is taken from
    // the file's own pixel size, and fabs() is needed because the row step g[5] is negative in a
    // north-up image.
    EXPECT_NEAR(g[0], 10.0, std::fabs(g[1]) * 1.5);
    EXPECT_NEAR(g[3], 50.5, std::fabs(g[5]) * 1.5);
    // Closes the dataset before the helpers below open the same file by its name.
    cut.reset();
    expectCornerMarks(scan);
    expectDocument(scan + ".xml", "Coverage File: sheet.tif");
}

TEST_F(Map2CatRun, FaultyShapeFilesFailTheirRecordBeforeAnyRectification)
{
    // One faulty shape file: the base name of scan and shape file, the points in it, the attribute
    // column that holds their names, and the message expected in the protocol.
    struct Case
    {
        const char* base;
        std::vector<ShapePoint> points;
        const char* column;
        const char* message;
    };
    // Adds a second point named UL at another place, so the number of points is wrong although no
    // corner is missing.
    std::vector<ShapePoint> five = CORNERS;
    five.push_back({"UL", 12, 88});
    std::vector<ShapePoint> unnamed = CORNERS;
    // The number of points stays right here, but one of the four required names is missing.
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

    // All three scans go into one run. Status 3 together with a section for each scan shows that a
    // faulty record doesn't keep the next one from being processed.
    const ProcessResult result = run(arguments(scans));
    EXPECT_EQ(result.status, 3) << result.err;
    const std::string text = protocol();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base);
        const std::string base = folder.native("maps/") + c.base;
        const std::size_t start = text.find("Bearbeitung der Bild-Datei '" + base + ".tif'.");
        ASSERT_NE(start, std::string::npos) << text;
        // A record's section reaches from its own heading to the next one. For the last record
        // there is no next heading: next is npos, and substr() then cuts the overlong length at
        // the end of the text.
        const std::size_t next = text.find("Bearbeitung der Bild-Datei", start + 1);
        const std::string section = text.substr(start, next - start);
        EXPECT_NE(section.find(c.message), std::string::npos) << section;
        // The coordinates are reported in successful runs. Their absence, like that of the two
        // files below, shows that the record ended before its image was worked on.
        EXPECT_EQ(section.find("Koordinaten ("), std::string::npos) << section;
        EXPECT_FALSE(std::filesystem::exists(base + "_rectified.tif"));
        EXPECT_FALSE(std::filesystem::exists(base + ".tif.xml"));
    }
}

TEST_F(Map2CatRun, MarksOfATallScanCountFromItsBottomEdgeAndWindowsDegreeSignsAndDottedNamesRead)
{
    std::filesystem::create_directories(folder.native("maps"));
    const std::string scan = folder.native("maps/tall.1900.tif");
    // Marks are placed by rows counted from the top, the shape points by heights counted from the
    // bottom edge: in 1000 rows the mark in row 20 is the point at 980, and row 960 the point at
    // 40. The protocol must therefore give '12', '20' for UL. The tall format brings out a mix-up
    // with the width of 200.
    writeScan(scan, 200, 1000, {{12, 20, 50}, {190, 20, 100}, {190, 960, 150}, {12, 960, 200}});
    writeShapes(folder.native("maps/tall.1900_Corners.shp"),
                {{"UL", 12, 980}, {"UR", 190, 980}, {"LR", 190, 40}, {"LL", 12, 40}});

    // The last argument asks for the Windows-1252 records. Cutting without calibration still
    // leaves the result in the _rectified file.
    const ProcessResult result = run(arguments({scan}, {"-cutImages=true"}, true));
    // Makes sure that the records really held no UTF-8 degree sign; otherwise the test would pass
    // without having tried the other encoding.
    ASSERT_EQ(folder.read("records.csv").find("\xC2"), std::string::npos);
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    const std::string text = protocol();
    EXPECT_NE(text.find("Koordinaten (UL): '12', '20', '10', '50.5'"), std::string::npos) << text;
    // A dot in the base name stays in the names made from it.
    const std::string rectified = folder.native("maps/tall.1900_rectified.tif");
    expectCornerMarks(rectified);
    expectDocument(rectified + ".xml", "Coverage File: tall.1900_rectified.tif");
}

namespace
{
// What a command line prints on standard output; the texts are the test's own.
std::string outputOf(const std::string& command)
{
    std::string output;
    // If the shell can't be started, the result is an empty text, and the callers' own
    // expectations then fail on it. The commands in this test end with 2>&1, so a tool's error
    // message is part of the output and shows up in the failure report.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    // fread() returns 0 at the end of the output, which ends the loop. A last, shorter block is
    // appended with just the bytes read.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}
} // namespace

TEST_F(Map2CatRun, AGaussKruegerSheetKeepsItsDatum)
{
    // A 2 km sheet of 3-degree zone 3 on the DHDN, corners given in kilometres of the 100 km
    // square 35/55.
    std::filesystem::create_directories(folder.native("maps"));
    const std::string scan = folder.native("maps/gk.tif");
    writeScan(scan, 200, 100, MARKS);
    writeShapes(folder.native("maps/gk_Corners.shp"), CORNERS);
    // The sheet needs two more columns, E and N, so it gets format, mapping and records files of
    // its own. MAPPING is copied before it is extended, which leaves it unchanged for the other
    // tests.
    folder.write("format_gk.xml", formatFile({"E", "N"}));
    auto mapping = MAPPING;
    mapping.push_back({"EASTING", "E"});
    mapping.push_back({"NORTHING", "N"});
    folder.write("mapping_gk.xml", TESTING::mappingFileText(mapping));
    std::string csv = sheetRecords({});
    // Without scans sheetRecords() gives the header line. The two column names are put in front of
    // its last character, the line break, so they extend the header and don't start a new line.
    csv.insert(csv.size() - 1, "|E|N");
    // The corners run clockwise from the upper left, in kilometres, and the closing 35 and 55 name
    // the 100 km square. The upper left is thus 35 * 100000 + 12 * 1000 = 3512000 east and 55 *
    // 100000 + 23 * 1000 = 5523000 north.
    folder.write("records_gk.csv",
                 csv + scan + "|12|23|14|23|14|21|12|21|01.02.2009|02.02.2009|50|35|55\n");
    const std::string datum = "DE_DHDN (whole country, 2001) to ETRS89";
    // Written out in full, because arguments() fixes the geographic projection and the WGS 84
    // datum.
    const ProcessResult result =
        run({"--importer=CSV", "-dataStorageFormatFile=format_gk.xml", "-tokenDelimiter=|",
             "-sourceFile=records_gk.csv", "--exporter=VUZU map2Cat",
             "-exporterMappingFile=mapping_gk.xml", "-projectionIn=Gauss Kruger",
             "-spheroidIn=Bessel", "-datumIn=" + datum, "-mapUnitsIn=meters", "-TMLongitudeIn=9",
             "-TMLatitudeIn=0", "-TMFalseEastingIn=3500000", "-TMFalseNorthingIn=0",
             "-interpolationMethod=Nearest Neighbor", "--programSettings",
             "-useExternalFileForProtocol=true", "-filenameOfExternalProtocol=P"});
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    const std::string rectified = folder.native("maps/gk_rectified.tif");
    ASSERT_TRUE(std::filesystem::exists(rectified)) << protocol();

    const std::string srs = outputOf("gdalsrsinfo -o wkt1 '" + rectified + "' 2>&1");
    // The datum may be written under its short or its long name; either one is accepted.
    EXPECT_TRUE(srs.find("DHDN") != std::string::npos ||
                srs.find("Deutsches_Hauptdreiecksnetz") != std::string::npos)
        << srs;
    // The two closing brackets matter: the second one closes the outermost element, so the code
    // belongs to the projected system as a whole and not to its datum or its ellipsoid.
    EXPECT_NE(srs.find("AUTHORITY[\"EPSG\",\"31467\"]]"), std::string::npos) << srs;
    EXPECT_EQ(srs.find("WGS_1984\""), std::string::npos) << srs;

    // The upper left corner of the result, to ETRS89 by GDAL from the file's own reference and
    // by PROJ from the datum the control points were given in.
    GDALDatasetUniquePtr ds(GDALDataset::Open(rectified.c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    double g[6];
    ASSERT_EQ(ds->GetGeoTransform(g), CE_None);
    ds.reset();
    // The sheet's corners in its own coordinates show their marks.
    EXPECT_EQ(sample(rectified, 3512000.0, 5523000.0), 50) << "UL";
    EXPECT_EQ(sample(rectified, 3514000.0, 5521000.0), 150) << "LR";
    // The input 0 0 is a column and a row, as gdaltransform works from the file's own
    // georeference. It therefore stands for the same corner that g[0] and g[3] give in metres.
    const std::string byGdal =
        outputOf("echo '0 0' | gdaltransform -t_srs EPSG:4258 '" + rectified + "' 2>&1");
    std::ostringstream corner;
    // The classic locale keeps decimal commas and grouping out of the text that cs2cs has to read,
    // and 17 digits carry a double over without loss.
    corner.imbue(std::locale::classic());
    corner.precision(17);
    corner << g[0] << " " << g[3];
    // Repeats by hand the projection passed to the program, with central meridian 9 and false
    // easting 3500000, and adds the seven datum parameters explicitly. Ten decimals of a degree
    // are far finer than the one metre tested below.
    const std::string byProj =
        outputOf("echo '" + corner.str() +
                 "' | cs2cs -f %.10f +proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 "
                 "+ellps=bessel +towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m "
                 "+no_defs +to +proj=longlat +ellps=GRS80 +towgs84=0,0,0 +no_defs 2>&1");
    double gdalLon = 0, gdalLat = 0, projLon = 0, projLat = 0;
    std::istringstream gdalText(byGdal);
    gdalText.imbue(std::locale::classic());
    // Only the first two numbers are used; a height behind them is ignored. An error message
    // instead of numbers makes the extraction fail, and the message is then printed.
    ASSERT_TRUE(gdalText >> gdalLon >> gdalLat) << byGdal;
    std::istringstream projText(byProj);
    projText.imbue(std::locale::classic());
    ASSERT_TRUE(projText >> projLon >> projLat) << byProj;
    // Turns the differences in degrees into metres on the ground. A degree of longitude shrinks
    // with the cosine of the latitude: at about 49.8 degrees north it is some 72 km instead of 111
    // km.
    const double metres =
        std::hypot((gdalLon - projLon) * 111320.0 * std::cos(projLat * 3.141592653589793 / 180.0),
                   (gdalLat - projLat) * 110540.0);
    // One metre leaves room for rounding and for this simple conversion, while a lost datum shift
    // would move the corner by far more.
    EXPECT_LT(metres, 1.0) << byGdal << " / " << byProj;
}
