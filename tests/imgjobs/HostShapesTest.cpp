// "readShapeFile" and "createAOI" through the shell host, on shape files written by OGR and on
// raster fixtures.
#include "main/ProcessResult.h"
#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using TESTING::RasterFixture;
using TESTING::ScratchFolder;

namespace
{
// The path is set by the build through a macro. The tests run the program as a child process, so
// they judge it by its exit status, its two output streams and the files it leaves, not by calls
// into its code.
const std::string HOST = ORVANE_TEST_HOST;
constexpr double PI = 3.14159265358979323846;

// The child starts in "/", so a file argument has to be absolute to reach the scratch folder. A
// relative output would be looked for under the root.
TESTING::ProcessResult host(const std::vector<std::string>& arguments)
{
    return TESTING::runProgram(HOST, arguments, "/");
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The search goes on one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa". The expected numbers below use parts that cannot overlap
// themselves.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// One row of the table with its geometry. The tests fill it by position in braces, so the order of
// the fields is part of its use: a new field belongs at the end.
struct Record
{
    std::string wkt;
    // OGR gets these bytes unchanged. With the default encoding they have to be UTF-8, which the
    // driver then recodes for the DBF.
    std::string name;
    int nr = 0;
    double area = 0.0;
};

// A shape file written by OGR with the columns Name (text, ISO-8859-1 in the DBF), Nr
// (integer) and Area (real).
void writeShapes(const std::string& path, OGRwkbGeometryType type,
                 const std::vector<Record>& records, const char* encoding = "ISO-8859-1")
{
    // Registering the drivers again is harmless, so the writer and the reader below both do it and
    // neither depends on the order of the tests.
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    // A failed ASSERT leaves this helper but not the test that called it. The test goes on and
    // then fails at the missing or incomplete file.
    ASSERT_NE(driver, nullptr);
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(dataset, nullptr);
    char** options = nullptr;
    // The layer option decides in which character set the driver stores the texts, and the driver
    // records that choice beside or in the table.
    options = CSLSetNameValue(options, "ENCODING", encoding);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "p", nullptr, type, options);
    CSLDestroy(options);
    ASSERT_NE(layer, nullptr);
    // The order of this list fixes the field indexes 0, 1 and 2 by which the values are set
    // further down.
    for (const auto& [name, fieldType] :
         {std::pair{"Name", OFTString}, std::pair{"Nr", OFTInteger}, std::pair{"Area", OFTReal}})
    {
        OGRFieldDefnH field = OGR_Fld_Create(name, fieldType);
        // TRUE lets the driver adapt a definition to what a DBF column can hold instead of
        // refusing it. The layer keeps its own definition, so ours is destroyed right after.
        OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
    }
    for (const Record& record : records)
    {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, 0, record.name.c_str());
        OGR_F_SetFieldInteger(feature, 1, record.nr);
        OGR_F_SetFieldDouble(feature, 2, record.area);
        OGRGeometryH geometry = nullptr;
        // OGR moves this pointer past the text it has parsed, so it gets a local copy of the
        // pointer. The cast is needed for the C signature; the text of the record is not written
        // to.
        char* wkt = const_cast<char*>(record.wkt.c_str());
        ASSERT_EQ(OGR_G_CreateFromWkt(&wkt, nullptr, &geometry), OGRERR_NONE) << record.wkt;
        // The feature takes over the geometry here, so destroying the feature also frees it. A
        // separate destroy call would free it twice.
        OGR_F_SetGeometryDirectly(feature, geometry);
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    // Closing writes out what is still buffered. The host may read the file only after this, as it
    // is another process.
    GDALClose(dataset);
}

// Writes a small georeferenced raster and returns its path, even if writing failed. EXPECT is used
// because ASSERT cannot leave a function that returns a value.
std::string writeFixture(const ScratchFolder& folder, const std::string& name)
{
    RasterFixture fixture;
    // The upper-left corner of the raster is (500000, 5600000), with pixels of 10 m and rows
    // running south. The centre of pixel (0, 0) is therefore (500005, 5599995), which the tests
    // with file coordinates rely on.
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = 25832;
    std::string error;
    EXPECT_TRUE(fixture.write(folder.native(name), error)) << error;
    return folder.native(name);
}

using Vertices = std::vector<std::pair<double, double>>;

// The vertices of the first feature's outer ring.
Vertices firstRing(const std::string& path, int* epsg = nullptr)
{
    // A file that does not open, or has no feature, gives an empty list, so the comparison in the
    // test fails with a readable difference. If the file does not open, the caller's epsg keeps
    // its old value.
    Vertices vertices;
    GDALAllRegister();
    // No driver is named, so GDAL tries its vector drivers and the file has to be recognised by
    // what it holds.
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (dataset == nullptr)
        return vertices;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    if (epsg != nullptr)
    {
        // The reference belongs to the layer and is not released here. A layer without one, or
        // with one that has no code, gives 0.
        OGRSpatialReferenceH reference = OGR_L_GetSpatialRef(layer);
        const char* code = reference != nullptr ? OSRGetAuthorityCode(reference, nullptr) : nullptr;
        *epsg = code != nullptr ? std::atoi(code) : 0;
    }
    // The caller owns the feature it gets from the layer, hence the destroy call below.
    OGRFeatureH feature = OGR_L_GetNextFeature(layer);
    if (feature != nullptr)
    {
        // Sub-geometry 0 of a polygon is its outer ring. It belongs to the feature, so the
        // vertices are copied out before the feature is destroyed.
        OGRGeometryH ring = OGR_G_GetGeometryRef(OGR_F_GetGeometryRef(feature), 0);
        for (int i = 0; ring != nullptr && i < OGR_G_GetPointCount(ring); ++i)
            vertices.emplace_back(OGR_G_GetX(ring, i), OGR_G_GetY(ring, i));
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return vertices;
}

// Builds the JSON text of a point as the host takes it in a parameter. It carries no reference
// system of its own, so the system of the AOI has to come from the image or from the projection
// parameters.
std::string point(double x, double y)
{
    // 17 significant digits bring a double back unchanged. The fixed text has 64 characters and a
    // number takes at most 24, so 112 characters are the most that can be needed.
    char text[200];
    std::snprintf(text, sizeof text,
                  "{\"coords\":[%.17g,%.17g],\"epsgCode\":0,\"hasEPSGCode\":false,"
                  "\"type\":\"Point2D\"}",
                  x, y);
    return text;
}
} // namespace

// Three records become four geometries, because the record with two parts is split: 1 + 1 + 2 = 4.
// The rings start and end at the same vertex, so the four lines are reported as closed.
TEST(HostShapes, PolygonsWithAttributesAndParts)
{
    ScratchFolder folder;
    const std::string shp = folder.native("p.shp");
    writeShapes(shp, wkbPolygon,
                {{"POLYGON ((0 0,0 10,10 10,10 0,0 0))", "W\xC3\xBCrzburg", 7, 12.5},
                 {"POLYGON ((20 0,20 5,25 5,20 0))", "B", 8, 1.25},
                 {"MULTIPOLYGON (((30 0,30 5,35 5,30 0)),((40 0,40 5,45 5,40 0)))", "C", 9, 2}});
    const auto result = host({"readShapeFile", "-shpFile=" + shp});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "nDataType=ESHP_TYPE_POLYGON\n"));
    EXPECT_TRUE(contains(result.out, "nGeometries=4\n")) << result.out;
    EXPECT_EQ(count(result.out, "\"type\":\"Line2D\""), 4u);
    EXPECT_EQ(count(result.out, "\"isClosed\":true"), 4u);
    // Read back, the first record's attributes are its DBF values as UTF-8 texts.
    const std::size_t start = result.out.find("geometry_1=");
    ASSERT_NE(start, std::string::npos);
    // One geometry takes one line of the output, so the JSON text runs from behind the equals sign
    // to the line's end. "geometry_1=" has 11 characters, which is the offset used below.
    const std::size_t end = result.out.find('\n', start);
    Json::Value geometry;
    std::istringstream json(result.out.substr(start + 11, end - start - 11));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), json, &geometry, nullptr));
    // Collected in a map, so the test does not depend on the order in which the host lists the
    // attributes.
    std::map<std::string, std::string> attributes;
    for (const Json::Value& attribute : geometry["attributes"])
        attributes[attribute["key"].asString()] = attribute["value"].asString();
    // Both number columns come out as texts with six decimals, the integer one too: Nr 7 becomes
    // "7.000000". The name went through one byte per character in the DBF and has to return as the
    // UTF-8 text it started from.
    EXPECT_EQ(attributes,
              (std::map<std::string, std::string>{
                  {"Area", "12.500000"}, {"Name", "W\xC3\xBCrzburg"}, {"Nr", "7.000000"}}));
    // The two-part record gives two lines with its attributes, numbered on.
    EXPECT_TRUE(contains(result.out, "geometry_4="));
    // Nr 9 belongs to the third record, and its Area is 2, so the two matches are the copies of Nr
    // on its two parts.
    EXPECT_EQ(count(result.out, "\"value\":\"9.000000\""), 2u);
}

// Without a declared code page the host has to decide from the bytes themselves. Bytes that form
// valid UTF-8 are kept, others are converted from Windows-1252.
TEST(HostShapes, TextsOfATableWithoutCodePageAreUtf8OrWindows1252)
{
    ScratchFolder folder;
    const std::string shp = folder.native("p.shp");
    // Bytes as they stand in the table; no ".cpg" and language driver byte 0.
    const struct
    {
        const char* name;
        // The literals are split before the "e" because a hex escape takes in the hex digits that
        // follow it: "\xDFe" would be read as one number.
        std::string bytes;
        // The UTF-8 text expected for those bytes. Byte 0x80 cannot start a UTF-8 character, and
        // in Windows-1252 it is the euro sign, hence E2 82 AC in the third case; ISO-8859-1 would
        // give a control character instead.
        std::string text;
    } cases[] = {
        {"Windows-1252",
         "Stra\xDF"
         "e \xC4\xDF",
         "Stra\xC3\x9F"
         "e \xC3\x84\xC3\x9F"},
        {"UTF-8", "W\xC3\xBCrzburg", "W\xC3\xBCrzburg"},
        {"Windows-1252 only", "\x80 5", "\xE2\x82\xAC 5"},
    };
    std::vector<Record> records;
    for (const auto& c : cases)
        records.push_back({"POINT (1 2)", c.bytes, 1, 0});
    writeShapes(shp, wkbPoint, records, "");
    // The side-car file and the language byte in the table's header can both name a code page, so
    // both have to go, or the host would not need to decide by the bytes.
    std::remove(folder.native("p.cpg").c_str());
    std::string table = folder.read("p.dbf");
    // The byte changed next has index 29, so the table must hold at least 30 bytes.
    ASSERT_GT(table.size(), 29u);
    table[29] = '\0';
    folder.write("p.dbf", table);
    const auto result = host({"readShapeFile", "-shpFile=" + shp});
    ASSERT_EQ(result.status, 0) << result.err;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // The host numbers geometries from 1 and the cases count from 0. A record here is a single
        // point, so case i is geometry i + 1.
        const std::string key = "geometry_" + std::to_string(i + 1) + "=";
        const std::size_t start = result.out.find(key);
        ASSERT_NE(start, std::string::npos) << result.out;
        const std::size_t end = result.out.find('\n', start);
        Json::Value geometry;
        std::istringstream json(result.out.substr(start + key.size(), end - start - key.size()));
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), json, &geometry, nullptr));
        // Stays empty if the geometry has no attribute "Name". The comparison then fails, since
        // none of the expected texts is empty.
        std::string name;
        for (const Json::Value& attribute : geometry["attributes"])
            if (attribute["key"].asString() == "Name")
                name = attribute["value"].asString();
        EXPECT_EQ(name, cases[i].text);
    }
}

// Runs the host on one small file per shape type and checks the reported type name together with
// what is returned for it.
TEST(HostShapes, ArcsThreeDimensionalArcsAndTypesNotRead)
{
    ScratchFolder folder;
    writeShapes(folder.native("arc.shp"), wkbLineString, {{"LINESTRING (0 0,1 1,2 0)", "a", 1, 0}});
    auto result = host({"readShapeFile", "-shpFile=" + folder.native("arc.shp")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "nDataType=ESHP_TYPE_ARC\n"));
    // The line ends at (2, 0) and not at its start (0, 0), so it must not be marked as closed.
    EXPECT_TRUE(contains(result.out, "\"isClosed\":false"));

    writeShapes(folder.native("arc3.shp"), wkbLineString25D,
                {{"LINESTRING (0 0 5,1 1 6)", "a", 1, 0}});
    result = host({"readShapeFile", "-shpFile=" + folder.native("arc3.shp")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "nDataType=ESHP_TYPE_3D_ARC\n"));
    EXPECT_TRUE(contains(result.out, "nGeometries=1\n"));
    EXPECT_TRUE(contains(result.out, "\"type\":\"Line3D\""));
    // The second vertex with its height 6, which shows that the third coordinate is passed on and
    // not dropped.
    EXPECT_TRUE(contains(result.out, "\"coords\":[1.0,1.0,6.0]")) << result.out;

    writeShapes(folder.native("mp.shp"), wkbMultiPoint, {{"MULTIPOINT ((0 0),(1 1))", "a", 1, 0}});
    result = host({"readShapeFile", "-shpFile=" + folder.native("mp.shp")});
    EXPECT_EQ(result.status, 0) << result.err;
    // A type that is not read is no failure: the status is 0, the type is named and the count is
    // 0. The whole output is compared, so an extra geometry line would show; the explanation goes
    // to the error stream.
    EXPECT_EQ(result.out, "nDataType=ESHP_TYPE_MULTIPOINT\nnGeometries=0\n");
    EXPECT_TRUE(contains(result.err,
                         "Shape type ESHP_TYPE_MULTIPOINT is not read; no geometries returned.\n"));

    writeShapes(folder.native("pt.shp"), wkbPoint, {{"POINT (3 4)", "a", 1, 0}});
    result = host({"readShapeFile", "-shpFile=" + folder.native("pt.shp")});
    EXPECT_TRUE(contains(result.out, "\"type\":\"Point2D\"")) << result.out;
}

TEST(HostShapes, Failures)
{
    auto result = host({"readShapeFile"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "Parameter 'shpFile' not found.\nNot all required parameters "
                                     "were found.\n"));
    result = host({"readShapeFile", "-shpFile=/nonexistent/x.shp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "/nonexistent/x.shp")) << result.err;
    // A file that cannot be opened leaves the standard output empty, so a caller does not find a
    // type or a count from a failed run.
    EXPECT_EQ(result.out, "");
}

// Points given in map units have to reach the file unchanged, while the reference system is taken
// from the image.
TEST(HostAoi, MapPointsOnAnImageGiveThoseVertices)
{
    ScratchFolder folder;
    const std::string image = writeFixture(folder, "a.img");
    const auto result =
        host({"createAOI", "-image=" + image, "-output=" + folder.native("b.aoi"), "-nPoints=4",
              "-coordUnit=map", "-point_1=" + point(500010.5, 5599990.25),
              "-point_2=" + point(500200.125, 5599980), "-point_3=" + point(500150, 5599800.5),
              "-point_4=" + point(500020, 5599850)});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "Start of batch program 'CreateAOIProgram'\n"));
    // Compared as one text, so the order of the steps is checked too, and that no other message
    // comes between them.
    EXPECT_TRUE(contains(result.err, "AOI initialized.\nAOI coordinates set.\nAOI file '" +
                                         folder.native("b.aoi") +
                                         "' written.\nBatch Program 'CreateAOIProgram' "
                                         "finished.\n"))
        << result.err;
    // OGR reads it by content.
    int epsg = 0;
    // Four points come back as five vertices, as the ring is closed by repeating the first. Exact
    // comparison is possible because the fractions .25, .125 and .5 have an exact binary form.
    EXPECT_EQ(firstRing(folder.native("b.aoi"), &epsg), (Vertices{{500010.5, 5599990.25},
                                                                  {500200.125, 5599980},
                                                                  {500150, 5599800.5},
                                                                  {500020, 5599850},
                                                                  {500010.5, 5599990.25}}));
    // The points say they have no EPSG code, so 25832 can come only from the image.
    EXPECT_EQ(epsg, 25832);
}

TEST(HostAoi, FilePointsGoThroughThePixelCentres)
{
    ScratchFolder folder;
    const std::string image = writeFixture(folder, "a.img");
    const auto result =
        host({"createAOI", "-image=" + image, "-output=" + folder.native("f.aoi"), "-nPoints=4",
              "-coordUnit=file", "-point_1=" + point(0, 0), "-point_2=" + point(9, 0),
              "-point_3=" + point(9, 9), "-point_4=" + point(0, 9)});
    ASSERT_EQ(result.status, 0) << result.err;
    // File coordinates count pixels from 0 and stand for pixel centres. Column 9 gives 500000 +
    // 9.5 * 10 = 500095, and row 9 gives 5600000 - 9.5 * 10 = 5599905.
    EXPECT_EQ(firstRing(folder.native("f.aoi")), (Vertices{{500005, 5599995},
                                                           {500095, 5599995},
                                                           {500095, 5599905},
                                                           {500005, 5599905},
                                                           {500005, 5599995}}));
}

TEST(HostAoi, FilePointsOnARotatedImageFollowItsTransform)
{
    ScratchFolder folder;
    RasterFixture fixture;
    fixture.driver = "GTiff";
    // Turned by 30 degrees, 10 m pixels.
    const double c = 10 * std::cos(PI / 6);
    const double s = 10 * std::sin(PI / 6);
    // One column further moves by (c, s) and one row further by (s, -c), here about (8.66, 5) and
    // (5, -8.66). Both steps are 10 m long and at right angles. A host that used only the pixel
    // sizes would miss the terms with s.
    fixture.geoTransform = {500000, c, s, 5600000, s, -c};
    fixture.epsg = 25832;
    std::string error;
    ASSERT_TRUE(fixture.write(folder.native("r.tif"), error)) << error;
    const auto result =
        host({"createAOI", "-image=" + folder.native("r.tif"), "-output=" + folder.native("f.aoi"),
              "-nPoints=3", "-coordUnit=file", "-point_1=" + point(0, 0), "-point_2=" + point(9, 0),
              "-point_3=" + point(9, 9)});
    ASSERT_EQ(result.status, 0) << result.err;
    // File position (column, row) is the centre of its pixel.
    const auto map = [&](double column, double row)
    {
        return std::pair{500000 + (column + 0.5) * c + (row + 0.5) * s,
                         5600000 + (column + 0.5) * s - (row + 0.5) * c};
    };
    const Vertices expected = {map(0, 0), map(9, 0), map(9, 9), map(0, 0)};
    const Vertices ring = firstRing(folder.native("f.aoi"));
    // Stops here if the sizes differ, because the loop uses one index for both lists.
    ASSERT_EQ(ring.size(), expected.size());
    for (std::size_t i = 0; i < ring.size(); ++i)
    {
        // The sine and cosine are rounded, so the vertices are compared within a millionth of a
        // metre instead of exactly.
        EXPECT_NEAR(ring[i].first, expected[i].first, 1e-6) << i;
        EXPECT_NEAR(ring[i].second, expected[i].second, 1e-6) << i;
    }
}

TEST(HostAoi, ProjectionWithoutCodeIsWrittenAsItsWkt)
{
    ScratchFolder folder;
    // No image is given, so the reference system has to be built from the projection, spheroid and
    // datum parameters alone.
    const auto result =
        host({"createAOI", "-output=" + folder.native("t.aoi"), "-nPoints=3", "-coordUnit=map",
              "-mapUnits=meters", "-projectionName=Transverse Mercator",
              "-projectionParameters=10.5#0#500000#0#0.9996", "-spheroidName=WGS 84",
              "-datumName=WGS 84", "-point_1=" + point(500000, 5600000),
              "-point_2=" + point(500100, 5600000), "-point_3=" + point(500100, 5599900)});
    ASSERT_EQ(result.status, 0) << result.err;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpenEx(folder.native("t.aoi").c_str(),
                                      GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_NE(dataset, nullptr);
    // The reference belongs to the open dataset, so the checks on it come before the close.
    OGRSpatialReferenceH reference = OGR_L_GetSpatialRef(GDALDatasetGetLayer(dataset, 0));
    ASSERT_NE(reference, nullptr);
    // Not WGS 84 degrees: the transverse Mercator of the given values.
    EXPECT_TRUE(OSRIsProjected(reference));
    // No EPSG code stands for this system, so its parameters have to survive in the file itself.
    // The first and the last of the five values given, 10.5 and 0.9996, are read back below.
    EXPECT_EQ(OSRGetAuthorityCode(reference, nullptr), nullptr);
    EXPECT_DOUBLE_EQ(OSRGetProjParm(reference, SRS_PP_CENTRAL_MERIDIAN, 0, nullptr), 10.5);
    EXPECT_DOUBLE_EQ(OSRGetProjParm(reference, SRS_PP_SCALE_FACTOR, 0, nullptr), 0.9996);
    GDALClose(dataset);
}

TEST(HostAoi, ParameterFailures)
{
    ScratchFolder folder;
    const std::string image = writeFixture(folder, "a.img");
    // Three valid points shared by the cases, so that a case differs from a good call in the one
    // thing its name says.
    const std::vector<std::string> three = {"-point_1=" + point(500010, 5599990),
                                            "-point_2=" + point(500100, 5599990),
                                            "-point_3=" + point(500100, 5599900)};
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        // The messages expected directly after the status line, down to the interruption.
        std::string protocol;
    };
    // The case with the largest count, the upper limit of a 32-bit int, has to stop at the first
    // missing point, point_4, instead of reserving room for the number announced. The cases with
    // bad points expect the rejected text to be quoted back in full.
    const std::vector<Case> cases = {
        {"two points",
         {"-nPoints=2", "-coordUnit=map", three[0], three[1]},
         "At least three points are required.\nBatch Program interrupted.\n"},
        {"minus one",
         {"-nPoints=-1", "-coordUnit=map", three[0], three[1], three[2]},
         "At least three points are required.\nBatch Program interrupted.\n"},
        {"largest count",
         {"-nPoints=2147483647", "-coordUnit=map", three[0], three[1], three[2]},
         "Parameter 'point_4' not found.2147483647 points expected.\nNot all required "
         "parameters were found.\nBatch Program interrupted.\n"},
        {"capital unit",
         {"-nPoints=3", "-coordUnit=Map", three[0], three[1], three[2]},
         "Parameter 'coordUnit' must be 'file' or 'map'.\nNot all required parameters were "
         "found.\nBatch Program interrupted.\n"},
        {"three-dimensional point",
         {"-nPoints=3", "-coordUnit=map", three[0], three[1],
          "-point_3={\"coords\":[1,2,3],\"epsgCode\":0,\"hasEPSGCode\":false,\"type\":"
          "\"Point3D\"}"},
         "Parameter 'point_3' must represent a Point as JSON string, found "
         "'{\"coords\":[1,2,3],\"epsgCode\":0,\"hasEPSGCode\":false,\"type\":\"Point3D\"}'.\n"
         "Not all required parameters were found.\nBatch Program interrupted.\n"},
        {"text coordinates",
         {"-nPoints=3", "-coordUnit=map", three[0], three[1],
          "-point_3={\"coords\":[\"a\",\"b\"],\"epsgCode\":0,\"hasEPSGCode\":false,"
          "\"type\":\"Point2D\"}"},
         "Parameter 'point_3' must represent a Point as JSON string, found "
         "'{\"coords\":[\"a\",\"b\"],\"epsgCode\":0,\"hasEPSGCode\":false,\"type\":"
         "\"Point2D\"}'.\nNot all required parameters were found.\nBatch Program interrupted.\n"},
        {"null coordinates",
         {"-nPoints=3", "-coordUnit=map", three[0],
          "-point_2={\"coords\":null,\"epsgCode\":0,\"hasEPSGCode\":false,\"type\":"
          "\"Point2D\"}",
          three[2]},
         "Parameter 'point_2' must represent a Point as JSON string, found "
         "'{\"coords\":null,\"epsgCode\":0,\"hasEPSGCode\":false,\"type\":\"Point2D\"}'.\n"
         "Not all required parameters were found.\nBatch Program interrupted.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"createAOI", "-image=" + image,
                                              "-output=" + folder.native("b.aoi")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.status, 1);
        // The status line and the messages are joined before the search, so an extra message
        // between them makes the case fail.
        EXPECT_TRUE(contains(result.err, "status: Creating AOI ...\n" + c.protocol)) << result.err;
    }
    // After the whole series the folder holds just the image: a rejected call must not leave an
    // output file, not even an empty one.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
}

// First a projection named "Unknown", which is accepted without parameters, then a UTM projection
// with a spheroid the host does not know, which is refused.
TEST(HostAoi, WithoutImageFromProjectionValues)
{
    ScratchFolder folder;
    const std::vector<std::string> points = {
        "-point_1=" + point(10, 20), "-point_2=" + point(30, 5), "-point_3=" + point(10, 5)};
    std::vector<std::string> arguments = {"createAOI",        "-output=" + folder.native("u.aoi"),
                                          "-nPoints=3",       "-coordUnit=map",
                                          "-mapUnits=meters", "-projectionName=Unknown"};
    arguments.insert(arguments.end(), points.begin(), points.end());
    auto result = host(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    // The coordinates are far from real map positions and still come back unchanged, with the
    // first vertex repeated to close the ring.
    EXPECT_EQ(firstRing(folder.native("u.aoi")), (Vertices{{10, 20}, {30, 5}, {10, 5}, {10, 20}}));

    arguments = {"createAOI",
                 "-output=" + folder.native("v.aoi"),
                 "-nPoints=3",
                 "-coordUnit=map",
                 "-mapUnits=meters",
                 "-projectionName=UTM",
                 "-projectionParameters=32#North",
                 "-spheroidName=Nope",
                 "-datumName=WGS 84"};
    arguments.insert(arguments.end(), points.begin(), points.end());
    result = host(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "Spheroid not supported.\nNot all required parameters were "
                                     "found.\nBatch Program interrupted.\n"))
        << result.err;
    // The file of the first run is still there and the refused run has added none.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"u.aoi"});
}
