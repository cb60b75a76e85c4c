// "resampleProgram" and the program "resampleprocess" through the shell host, with rasters
// written at test time.
#include "ImgjobsTestSupport.h"
#include "main/ProcessResult.h"
#include "platform/imagine/PreferenceStore.h"
#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using TESTING::RasterFixture;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// The host runs as a process of its own, so a test reaches it through the command line, the
// environment and files, and learns of the outcome from exit status, output text and the files it
// leaves. Most tests call host() below; measured() puts an interpreter in front of the same path.
const std::string HOST = ORVANE_TEST_HOST;
constexpr double PI = 3.14159265358979323846;

TESTING::ProcessResult host(const std::vector<std::string>& arguments)
{
    return TESTING::runProgram(HOST, arguments, "/");
}

// Cuts the host's standard output into lines and keeps those of the form "key=value", split at the
// first '=', so a value may hold further '=' signs. "pixelSize=10.000000" becomes the entry
// pixelSize with the text "10.000000". Lines without '=' are dropped, and of two lines with the
// same key the later one counts. Callers read with at(), which throws on a missing key and so
// fails the test.
std::map<std::string, std::string> results(const std::string& out)
{
    std::map<std::string, std::string> map;
    std::size_t start = 0;
    while (start < out.size())
    {
        std::size_t end = out.find('\n', start);
        // A last line without a newline still counts. This also ends the loop: with end left at
        // npos, end + 1 would wrap to 0 and the scan would start again from the first line.
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(start, end - start);
        const std::size_t equal = line.find('=');
        if (equal != std::string::npos)
            map[line.substr(0, equal)] = line.substr(equal + 1);
        start = end + 1;
    }
    return map;
}

// The value of input pixel (c, r): distinct over the small test images.
int pixelValue(int c, int r) { return 1 + (c * 7 + r * 13) % 250; }

// Writes a one-band byte raster with the recipe and fills it with pixelValue.
std::string writeImage(const ScratchFolder& folder, const std::string& name, RasterFixture fixture)
{
    std::string error;
    // Checks in the helpers that return a value are EXPECT_ and not ASSERT_, because ASSERT_
    // returns without a value and compiles only in functions returning void. A failure is recorded
    // and the helper runs on.
    EXPECT_TRUE(fixture.write(folder.native(name), error)) << error;
    GDALDatasetH dataset = GDALOpen(folder.native(name).c_str(), GA_Update);
    EXPECT_NE(dataset, nullptr);
    // One buffer in row order serves all bands: pixel (c, r) stands at r * columns + c. The values
    // run from 1 to 250, since pixelValue adds 1 to a remainder of 250. The value 0 therefore
    // stays free to mean "no input pixel here" in the comparisons further down.
    std::vector<unsigned char> values(static_cast<std::size_t>(fixture.columns * fixture.rows));
    for (int r = 0; r < fixture.rows; ++r)
        for (int c = 0; c < fixture.columns; ++c)
            values[static_cast<std::size_t>(r * fixture.columns + c)] =
                static_cast<unsigned char>(pixelValue(c, r));
    // GDAL counts bands from 1. GDT_Byte names the type of the buffer and not that of the band;
    // GDALRasterIO converts, so the Float32 elevation raster of a later test can be filled by the
    // same call.
    for (int b = 1; b <= fixture.bands; ++b)
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, 0, fixture.columns,
                               fixture.rows, values.data(), fixture.columns, fixture.rows, GDT_Byte,
                               0, 0),
                  CE_None);
    // Closing writes out what GDAL still holds in its block cache. The host opens the file from
    // another process, so the path may be handed on only after this.
    GDALClose(dataset);
    return folder.native(name);
}

// A copy in memory of what the tests compare of an image: the size, the georeference, the number
// of overviews and the pixels of band 1. It holds no dataset, so the file can be overwritten or
// removed while the copy is in use. The geotransform has GDAL's order: left edge, pixel width, row
// term, top edge, column term, pixel height.
struct Raster
{
    int columns = 0;
    int rows = 0;
    int overviews = 0;
    std::array<double, 6> geoTransform{};
    std::vector<unsigned char> values;
    std::string wkt;
    // Does not check the range; callers test 0 <= c < columns and 0 <= r < rows first or draw the
    // indices from the size. With 100 columns, at(3, 11) reads index 1103. The int result makes a
    // failed comparison print a number instead of a character.
    int at(int c, int r) const { return values[static_cast<std::size_t>(r * columns + c)]; }
};

// Reads an image into a Raster. When it cannot be opened, the failure is recorded and a Raster
// with zero size and no values comes back, so that the GDAL calls below do not get a null dataset.
Raster readImage(const std::string& path)
{
    Raster raster;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(dataset, nullptr) << path;
    if (!dataset)
        return raster;
    raster.columns = GDALGetRasterXSize(dataset);
    raster.rows = GDALGetRasterYSize(dataset);
    // The return code is not needed: for an image without a geotransform GDAL fills in the default
    // 0, 1, 0, 0, 0, 1, which is then what the tests see.
    GDALGetGeoTransform(dataset, raster.geoTransform.data());
    // The string belongs to the dataset. The assignment copies it, which has to happen before
    // GDALClose.
    raster.wkt = GDALGetProjectionRef(dataset);
    raster.overviews = GDALGetOverviewCount(GDALGetRasterBand(dataset, 1));
    raster.values.resize(static_cast<std::size_t>(raster.columns * raster.rows));
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, raster.columns,
                           raster.rows, raster.values.data(), raster.columns, raster.rows, GDT_Byte,
                           0, 0),
              CE_None);
    GDALClose(dataset);
    return raster;
}

// The standard input: 100 × 80 pixels of 10 m, north up. Its outer edges are 500000 to 501000 in x
// and 5599200 to 5600000 in y, and its centre is 500500, 5599600. Many expected numbers in this
// file follow from these, so a change here reaches IDENTITY_POINTS, FOOTPRINT and the tests that
// spell the edges out.
RasterFixture utmFixture(const std::string& driver = "GTiff")
{
    RasterFixture fixture;
    fixture.driver = driver;
    fixture.columns = 100;
    fixture.rows = 80;
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = 25832;
    return fixture;
}

// Arguments of a polynomial run with map control points (input x, y, reference x, y).
std::vector<std::string> polynomialRun(const std::string& input, const std::string& output,
                                       const std::vector<std::array<double, 4>>& points,
                                       int order = 1)
{
    // A complete command that the host accepts as it stands. Tests derive their variants by
    // appending an option, by changed() or by searching for an option's prefix, so the order of
    // the entries after the command name is free.
    std::vector<std::string> arguments = {"resampleProgram",
                                          "-model=Polynomial",
                                          "-polynomialOrder=" + std::to_string(order),
                                          "-inputImage=" + input,
                                          "-outputImage=" + output,
                                          "-epsgCode=25832",
                                          "-mapUnits=meters",
                                          "-interpolationMethod=Nearest Neighbor",
                                          "-returnResults=true",
                                          "-nGCPs=" + std::to_string(points.size()),
                                          "-inCoordinateType=map",
                                          "-refDimension=2"};
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        char text[200];
        // Points are numbered from 1. Seventeen significant digits bring a double back unchanged
        // after it has been read from text, so rotated coordinates lose nothing on the command
        // line. The first identity point becomes "-point_1=500005#5599995#500005#5599995".
        std::snprintf(text, sizeof text, "-point_%zu=%.17g#%.17g#%.17g#%.17g", i + 1, points[i][0],
                      points[i][1], points[i][2], points[i][3]);
        arguments.push_back(text);
    }
    return arguments;
}

// The centres of the four corner pixels of utmFixture, clockwise from the upper left, with input
// equal to reference. The first centre is 500000 + 0.5 * 10 = 500005, the last column's 500000 +
// 99.5 * 10 = 500995 and the last row's 5600000 - 79.5 * 10 = 5599205. FOOTPRINT lists the same
// corners in the same order.
const std::vector<std::array<double, 4>> IDENTITY_POINTS = {{500005, 5599995, 500005, 5599995},
                                                            {500995, 5599995, 500995, 5599995},
                                                            {500995, 5599205, 500995, 5599205},
                                                            {500005, 5599205, 500005, 5599205}};

// The JSON form of the closed line UL, UR, LR, LL of the identity runs.
std::string pointJson(double x, double y)
{
    // One decimal matches the way the result prints whole coordinates, as in 500005.0. The points
    // carry no code of their own (0 and false); the enclosing line holds it.
    char text[160];
    std::snprintf(text, sizeof text,
                  "{\"coords\":[%.1f,%.1f],\"epsgCode\":0,\"hasEPSGCode\":false,\"type\":"
                  "\"Point2D\"}",
                  x, y);
    return text;
}
// Tests compare this with the host's text character by character, so the order of the keys and the
// number format are part of the expectation. The line is closed by its flag and does not repeat
// the first point.
const std::string FOOTPRINT = "{\"epsgCode\":25832,\"hasEPSGCode\":true,\"isClosed\":true,"
                              "\"points\":[" +
                              pointJson(500005, 5599995) + "," + pointJson(500995, 5599995) + "," +
                              pointJson(500995, 5599205) + "," + pointJson(500005, 5599205) +
                              "],\"type\":\"Line2D\"}";

// A private preference store and temporary folder for each test.
struct ResampleFixture
{
    // The folder has to be the first member: the two environment members take their paths from it
    // while they are built, and since members are destroyed in reverse order they go before the
    // folder does.
    ScratchFolder folder;
    ScopedEnvironment tmp{"TMPDIR", folder.native("tmp")};
    ScopedEnvironment appData{"APPDATA", folder.native("user")};
    // Puts a file into the temporary folder so that the folder exists before the host runs. This
    // is why the directory lists below contain "tmp", and why a clean temporary folder is expected
    // to hold ".keep" and nothing else. The "user" folder is not made here and does not appear in
    // those lists.
    ResampleFixture() { folder.write("tmp/.keep", ""); }
};
} // namespace

// With input equal to reference the fitted polynomial is the identity, so the strictest comparison
// is possible: the same geotransform, the same size and the same bytes for each pixel.
TEST(HostResample, IdentityPolynomialKeepsGridAndPixels)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    const std::string output = f.folder.native("out.tif");
    auto result = host(polynomialRun(input, output, IDENTITY_POINTS));
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    const auto values = results(result.out);
    EXPECT_EQ(values.at("pixelSize"), "10.000000");
    // The box runs through the centres of the corner pixels (500005) and not along the outer edges
    // (500000), while the geotransform checked below names the outer edge.
    EXPECT_EQ(values.at("boundingBox"), FOOTPRINT) << result.out;
    EXPECT_EQ(values.at("activeFootprint"), FOOTPRINT);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(values.at("rms_" + std::to_string(i)), "0.000000");
    // One error is reported per control point: four were given, so a fifth key must not exist.
    EXPECT_EQ(values.count("rms_5"), 0u);

    const Raster in = readImage(input);
    const Raster out = readImage(output);
    EXPECT_EQ(out.geoTransform, (std::array<double, 6>{500000, 10, 0, 5600000, 0, -10}));
    ASSERT_EQ(out.columns, 100);
    ASSERT_EQ(out.rows, 80);
    // Comparing the whole vectors also covers their length. The size was asserted just before, so
    // a difference here means pixel values and not a different grid.
    EXPECT_EQ(out.values, in.values);
    EXPECT_NE(out.wkt.find("25832"), std::string::npos) << out.wkt;
    // The model file was deleted by the program; nothing else is left in the folder.
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"in.tif", "out.tif", "tmp"}));
}

// Shifting one corner by (3, 4) moves it 5 m. A first-order polynomial has three unknowns per
// axis, so four points leave one degree of freedom, and on a rectangle the error spreads evenly
// with alternating sign: 3 / 4 = 0.75 in x and 4 / 4 = 1 in y at each point. The length of (0.75,
// 1) is 1.25, the value expected for all four.
TEST(HostResample, MovedControlPointGivesItsError)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    auto points = IDENTITY_POINTS;
    // Entries 0 and 1 are the input position and entries 2 and 3 the reference. Moving the input
    // side alone creates the misfit; moving both sides alike would still fit exactly.
    points[1][0] += 3;
    points[1][1] += 4;
    auto result = host(polynomialRun(input, f.folder.native("out.tif"), points));
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    const auto values = results(result.out);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(values.at("rms_" + std::to_string(i)), "1.250000");
}

TEST(HostResample, RotationFollowsTheAnalyticInverse)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    // Output = rotation by 30° about the image centre of input map coordinates.
    const double cx = 500500;
    // The centre of utmFixture's extent: halfway between 500000 and 501000, and halfway between
    // 5599200 and 5600000.
    const double cy = 5599600;
    const double a = 30.0 * PI / 180.0;
    // With x to the east and y to the north, a positive angle turns counter-clockwise. The control
    // points and the expected extent both come from this function; the pixel check further down
    // uses the opposite angle.
    auto rotate = [&](double x, double y)
    {
        return std::array<double, 2>{cx + std::cos(a) * (x - cx) - std::sin(a) * (y - cy),
                                     cy + std::sin(a) * (x - cx) + std::cos(a) * (y - cy)};
    };
    std::vector<std::array<double, 4>> points;
    // The four corner pixel centres and one more point inside. The fifth follows the same
    // rotation, so the fit stays exact although there are more points than it needs.
    for (const auto& p : std::vector<std::array<double, 2>>{{500005, 5599995},
                                                            {500995, 5599995},
                                                            {500995, 5599205},
                                                            {500005, 5599205},
                                                            {500300, 5599500}})
    {
        const auto q = rotate(p[0], p[1]);
        points.push_back({p[0], p[1], q[0], q[1]});
    }
    const std::string output = f.folder.native("out.tif");
    auto result = host(polynomialRun(input, output, points));
    ASSERT_EQ(result.status, 0) << result.err << result.out;

    // The extent of the rotated outer pixel edges, half a pixel inside.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    // The output grid has to enclose the rotated outer corners and not the rotated pixel centres,
    // so the corners come from the edges of the input's extent.
    for (const auto& corner : std::vector<std::array<double, 2>>{
             {500000, 5600000}, {501000, 5600000}, {501000, 5599200}, {500000, 5599200}})
    {
        const auto q = rotate(corner[0], corner[1]);
        minX = std::min(minX, q[0]);
        maxX = std::max(maxX, q[0]);
        minY = std::min(minY, q[1]);
        maxY = std::max(maxY, q[1]);
    }
    const Raster out = readImage(output);
    const Raster in = readImage(input);
    EXPECT_NEAR(out.geoTransform[0], minX, 1e-6);
    EXPECT_NEAR(out.geoTransform[3], maxY, 1e-6);
    EXPECT_DOUBLE_EQ(out.geoTransform[1], 10.0);
    // The rotated extent is 1000 * cos 30° + 800 * sin 30° = 1266.03 wide and 1000 * sin 30° + 800
    // * cos 30° = 1192.82 high. At 10 m that rounds to 127 columns and 119 rows.
    EXPECT_EQ(out.columns, std::lround((maxX - minX) / 10.0));
    EXPECT_EQ(out.rows, std::lround((maxY - minY) / 10.0));

    int inside = 0;
    // Visits 50 positions scattered over the output without random numbers, so a failure can be
    // repeated. For k = 0 the position is column 3, row 11; for k = 1 it is column 40, row 64. The
    // remainder keeps both within the image.
    for (int k = 0; k < 50; ++k)
    {
        const int c = (k * 37 + 3) % out.columns;
        const int r = (k * 53 + 11) % out.rows;
        const double x = out.geoTransform[0] + (c + 0.5) * 10.0;
        const double y = out.geoTransform[3] - (r + 0.5) * 10.0;
        // The inverse rotation gives the input map position.
        const double ix = cx + std::cos(-a) * (x - cx) - std::sin(-a) * (y - cy);
        const double iy = cy + std::sin(-a) * (x - cx) + std::cos(-a) * (y - cy);
        // Position in input pixels counted from the outer edge, so that whole numbers are pixel
        // borders. An input x of 500013 gives 1.3, which lies in column 1. Rows count downwards
        // from the top edge, hence the reversed difference in the next line.
        const double pc = (ix - 500000) / 10.0;
        const double pr = (5600000 - iy) / 10.0;
        // Skip samples too close to a pixel edge to call.
        if (std::fabs(pc - std::round(pc)) < 1e-3 || std::fabs(pr - std::round(pr)) < 1e-3)
            continue;
        // Rounds down instead of truncating: a position of -0.4 lies outside the image, but a
        // plain conversion to int would make it column 0.
        const int ic = static_cast<int>(std::floor(pc));
        const int ir = static_cast<int>(std::floor(pr));
        // Outside the input the output must hold the background 0. Since pixelValue gives at least
        // 1, a 0 cannot be confused with a real input pixel.
        const int expected = ic >= 0 && ic < 100 && ir >= 0 && ir < 80 ? in.at(ic, ir) : 0;
        inside += expected != 0;
        EXPECT_EQ(out.at(c, r), expected) << "output pixel " << c << "," << r;
    }
    // Guards the loop itself. If the samples fell outside the input, both sides would be 0 and the
    // comparisons would pass without having tested the rotation.
    EXPECT_GT(inside, 10);
}

// Replaces resampleprocess by a script to see the exact arguments the host passes, and then shows
// that a run with computeOnly does not start the program.
TEST(HostResample, ResampleProcessArgumentsAndComputeOnly)
{
    ResampleFixture f;
    // The host looks for resampleprocess in the folder named by this variable, so the test can put
    // its own script in place of the real program.
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", f.folder.native("bin")};
    // The recording stand-in, and a copy of the input as the image it was asked for.
    TESTING::writeRecordingStandIn(f.folder, "record.sh", f.folder.native("record"), 0);
    TESTING::writeScript(
        f.folder, "bin/resampleprocess",
        "#!/bin/sh\n\"" + f.folder.native("record.sh") +
            "\" \"$@\"\ncp \"$(sed -n 3p \"${1#@}\")\" \"$(sed -n 4p \"${1#@}\")\"\n");
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    auto arguments = polynomialRun(input, f.folder.native("out.tif"), IDENTITY_POINTS);
    // A negative size is expected to act as its amount: the arguments and the result below both
    // show 2.500000.
    arguments.push_back("-pixelSize=-2.5");
    auto result = host(arguments);
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    const std::string file = f.folder.read("record/file");
    // Count, program name, then one argument per line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size())
    {
        std::size_t end = file.find('\n', start);
        if (end == std::string::npos)
            end = file.size();
        lines.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    // One line with the count, one with the program name and 22 arguments make 24. It must be an
    // assertion that stops the test, because the loop below reads lines[i + 2] without a further
    // check.
    ASSERT_EQ(lines.size(), 24u) << file;
    // The count covers the program name as well: 1 + 22 = 23.
    EXPECT_EQ(lines[0], "23");
    // The image is written under a temporary name beside the output first.
    const std::vector<std::string> expected = {input,
                                               f.folder.native("out_tmpFile_.tif"),
                                               "-model",
                                               "",
                                               "-deleteflag",
                                               "-interpolationtype",
                                               "Nearest Neighbor",
                                               "-units",
                                               "meters",
                                               "-proj",
                                               "UTM",
                                               "-map",
                                               "500001.250000",
                                               "5599998.750000",
                                               "500998.750000",
                                               "5599201.250000",
                                               "2.500000",
                                               "2.500000",
                                               "-boundaryvalue",
                                               "0",
                                               "-zero",
                                               "0"};
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        std::string value = lines[i + 2];
        // An argument may be written with quotes around it, as a name with a blank needs. One pair
        // is removed before the comparison; the length check keeps a single '"' from counting as
        // both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (i == 3)
            EXPECT_NE(value.find(".gms"), std::string::npos) << value;
        else if (i == 1)
        {
            // "<base>_tmpFile_.<ext>.<host>.<pid>.tmp": the writer's process is the child's.
            EXPECT_EQ(value.rfind(expected[i] + ".", 0), 0u) << value;
            EXPECT_TRUE(value.ends_with(".tmp")) << value;
        }
        else
            EXPECT_EQ(value, expected[i]) << "argument " << i + 1;
    }
    EXPECT_EQ(results(result.out).at("pixelSize"), "2.500000");

    // computeOnly starts nothing and still gives the results.
    ::remove(f.folder.native("record/file").c_str());
    // The record of the first run was removed just before, so if the file exists after this run,
    // the program was started again.
    arguments.push_back("-computeOnly=true");
    result = host(arguments);
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("record/file")));
    // The footprint describes the input's corner pixels on the ground. The pixel size of 2.5,
    // which is still among the arguments, does not change it.
    EXPECT_EQ(results(result.out).at("activeFootprint"), FOOTPRINT);
}

// Replaces, adds ("-key=value") or removes ("-key") options of a host command line.
std::vector<std::string> changed(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& changes)
{
    std::vector<std::string> result = arguments;
    for (const auto& change : changes)
    {
        const std::size_t equal = change.find('=');
        // Adding '=' makes the key exact: "-point_2=" does not match "-point_20=...". For a change
        // without '=', find returns npos and substr takes the whole text, so removal and
        // replacement share this line.
        const std::string key = change.substr(0, equal) + "=";
        std::vector<std::string> kept;
        for (const auto& argument : result)
            if (argument.rfind(key, 0) != 0)
                kept.push_back(argument);
        // A replaced option moves to the end of the list. The command name has no '=' and stays in
        // front, but fixed positions of later entries no longer hold after a call.
        if (equal != std::string::npos)
            kept.push_back(change);
        result = kept;
    }
    return result;
}

TEST(HostResample, ParameterMessages)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    // A command that works. The cases below either reduce it to nearly nothing or change a few
    // options, so that the message can come from the altered part alone.
    const auto base = polynomialRun(input, f.folder.native("out.tif"), IDENTITY_POINTS);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"resampleProgram"}, "Parameter 'model' not found."},
        {{"resampleProgram", "-model=Affine"}, "Unknown or unsupported model name: Affine"},
        {changed(base, {"-skipPyramidCreation=true", "-forcePyramidCreation=true"}),
         "parameters 'forcePyramidCreation' and 'skipPyramidCreation' cannot be set at the same "
         "time."},
        {changed(base, {"-boundingBox=1#2#3"}),
         "Parameter 'boundingBox' has wrong format: 1#2#3. Expected format ULX#ULY#LRX#LRY or "
         "ULX#ULY#URX#URY#LRX#LRY#LLX#LLY."},
        {changed(base, {"-nGCPs=2", "-refDimension=3", "-point_1=1#2#3#4#5", "-point_2"}),
         "Point 'point_2' not found."},
        {changed(base, {"-nGCPs=-1"}), "Parameter 'nGCPs' must not be negative."},
        {changed(base, {"-calibrateOnly=true", "-epsgCode", "-projectionName=Unknown"}),
         "Calibration needs a projection other than 'Unknown'."},
    };
    // Each case has to fail with its own message and must not create the output, which shows that
    // the parameters are checked before an image is written.
    for (const auto& [arguments, message] : cases)
    {
        auto result = host(arguments);
        EXPECT_NE(result.status, 0) << message;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(f.folder.native("out.tif"))) << message;
    }
    // Only the first failure is written.
    auto result = host({"resampleProgram"});
    // With the bare command both the model and the input image are missing, yet the text names
    // just the first, 'model'.
    EXPECT_EQ(result.err.find("inputImage"), std::string::npos) << result.err;
    // "True" is no flag: no conflict.
    result = host(changed(base, {"-skipPyramidCreation=True", "-forcePyramidCreation=true"}));
    // The flags are compared with the exact text "true". "True" therefore does not switch skipping
    // on, and the run succeeds where the lower-case pair was refused above.
    EXPECT_EQ(result.status, 0) << result.err;
}

// The preference for subsampled images is set to false and each run then overrides it by a flag.
// The flag must decide about the overviews of that one output, and the stored preference must read
// false again afterwards.
TEST(HostResample, PyramidFlagsAndPreference)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.img", utmFixture("HFA"));
    // The preference is set through the host too. It lands in the store below this fixture's
    // APPDATA folder, so the user's own preferences are not touched.
    ASSERT_EQ(host({"imagineSettings", "-operation=set", "-pdfName=filepref",
                    "-elementName=compute_subsampled_images", "-value=false", "-type=boolean"})
                  .status,
              0);
    // Both passes write the same output name. The second therefore also shows that the overviews
    // of the first image are gone once it has been replaced.
    for (const auto& [flag, overviews] : std::vector<std::pair<std::string, bool>>{
             {"-forcePyramidCreation=true", true}, {"-skipPyramidCreation=true", false}})
    {
        const std::string output = f.folder.native("out.img");
        auto arguments = polynomialRun(input, output, IDENTITY_POINTS);
        arguments.push_back(flag);
        auto result = host(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        const Raster out = readImage(output);
        EXPECT_EQ(out.overviews > 0, overviews) << flag;
        // Reads the projection back through the host's own command, which also shows that the .img
        // output carries the EPSG code and not just a geotransform.
        const auto properties = host({"getImageProperties", "-image=" + output});
        EXPECT_EQ(results(properties.out).at("epsgCode"), "25832") << properties.out;
        auto setting = host({"imagineSettings", "-operation=get", "-pdfName=filepref",
                             "-elementName=compute_subsampled_images", "-type=boolean"});
        EXPECT_EQ(results(setting.out).at("compute_subsampled_images"), "false") << setting.out;
    }
    // A failing run restores it too (no image format claims the extension; formats that GDAL can
    // only copy, such as XYZ, are written now).
    auto arguments = polynomialRun(input, f.folder.native("bad.nosuchformat"), IDENTITY_POINTS);
    arguments.push_back("-forcePyramidCreation=true");
    EXPECT_NE(host(arguments).status, 0);
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("bad.nosuchformat")));
    auto setting = host({"imagineSettings", "-operation=get", "-pdfName=filepref",
                         "-elementName=compute_subsampled_images", "-type=boolean"});
    EXPECT_EQ(results(setting.out).at("compute_subsampled_images"), "false");
}

namespace
{
// A known polynomial from reference coordinates to file coordinates (pixel centres) of a
// 100 × 80 image without map information: 2 units per pixel, bent for the higher orders.
std::array<double, 2> knownFile(int order, double x, double y)
{
    // Scales the coordinates to about -1 to 1 over the image, which covers x from 1000 to 1200 and
    // y from 4840 to 5000. Each bending term below is thus at most as many pixels as its factor,
    // for example 1.5 at a corner.
    const double u = (x - 1100.0) / 100.0;
    const double v = (y - 4920.0) / 80.0;
    // The straight part, 2 units per pixel: x = 1000 is the centre of column 0 and y = 5000 the
    // centre of row 0. Rows grow as y falls.
    double c = (x - 1000.0) / 2.0;
    double r = (5000.0 - y) / 2.0;
    if (order >= 2)
    {
        // Terms of second degree in x and y. A first-order fit could not reproduce them, so the
        // tests for order 2 notice if the order is not passed on; the terms of third degree below
        // do the same for order 3.
        c += 1.5 * u * v;
        r += 1.0 * u * u;
    }
    if (order >= 3)
    {
        c += 0.8 * u * u * v;
        r += 0.7 * v * v * v;
    }
    return {c, r};
}

std::vector<std::string> polynomialProgramRun(const std::string& input, const std::string& output,
                                              int order)
{
    // The same kind of run as polynomialRun, but for the command that names its images "-image"
    // and "-output", and with control points in file coordinates, where 0 is the centre of the
    // first pixel.
    std::vector<std::string> arguments = {"executeGMPolynomial",
                                          "-image=" + input,
                                          "-output=" + output,
                                          "-polynomialOrder=" + std::to_string(order),
                                          "-epsgCode=25832",
                                          "-mapUnits=meters",
                                          "-interpolationMethod=Nearest Neighbor",
                                          "-inCoordinateType=file"};
    // The first two points lie 100 units and (for order 1) 50 pixels apart.
    std::vector<std::array<double, 2>> references = {{1000, 5000}, {1100, 5000}};
    // Adds a 5 × 5 grid from 1010 to 1190 in x and from 4850 to 4990 in y, which makes 27 points
    // together with the first two. A third-order polynomial needs 10. The surplus does no harm,
    // because the points lie on the known polynomial exactly and the fit has no residual.
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i)
            references.push_back({1010.0 + 45.0 * i, 4850.0 + 35.0 * j});
    // Counted from the list and before the points are appended, so the number cannot drift from
    // the options that follow.
    arguments.push_back("-nGCPs=" + std::to_string(references.size()));
    for (std::size_t k = 0; k < references.size(); ++k)
    {
        const auto file = knownFile(order, references[k][0], references[k][1]);
        char text[200];
        std::snprintf(text, sizeof text, "-point_%zu=%.17g#%.17g#%.17g#%.17g", k + 1, file[0],
                      file[1], references[k][0], references[k][1]);
        arguments.push_back(text);
    }
    return arguments;
}
} // namespace

// Rectifies an image without map information with orders 1 to 3 and compares scattered output
// pixels with the polynomial that produced the control points. Because knownFile leads from
// reference to file coordinates, each output position can be traced to its input pixel directly,
// without an inverse.
TEST(HostResample, PolynomialProgramFollowsTheKnownPolynomial)
{
    for (int order = 1; order <= 3; ++order)
    {
        ResampleFixture f;
        RasterFixture plain;
        plain.driver = "GTiff";
        plain.columns = 100;
        plain.rows = 80;
        const std::string input = writeImage(f.folder, "scan.tif", plain);
        const std::string output = f.folder.native("rect.tif");
        auto result = host(polynomialProgramRun(input, output, order));
        ASSERT_EQ(result.status, 0) << result.err;
        const Raster in = readImage(input);
        const Raster out = readImage(output);
        // Just order 1 has a grid that can be stated exactly: 100 units over 50 pixels give a size
        // of 2, and the first centre 1000, 5000 gives the outer edge 999, 5001. With order 2 the
        // bending puts the first two points at about (-1.5, 1) and (50, 0), some 51.5 pixels
        // apart, so the estimated size is a little under 2.
        if (order == 1)
        {
            EXPECT_DOUBLE_EQ(out.geoTransform[1], 2.0);
            EXPECT_NEAR(out.geoTransform[0], 999.0, 1e-6);
            EXPECT_NEAR(out.geoTransform[3], 5001.0, 1e-6);
            EXPECT_EQ(out.columns, 100);
            EXPECT_EQ(out.rows, 80);
        }
        // Taken from the output because the estimated size differs between the orders.
        const double size = out.geoTransform[1];
        int inside = 0;
        int checked = 0;
        for (int k = 0; k < 50; ++k)
        {
            const int c = (k * 37 + 3) % out.columns;
            const int r = (k * 53 + 11) % out.rows;
            const double x = out.geoTransform[0] + (c + 0.5) * size;
            const double y = out.geoTransform[3] - (r + 0.5) * size;
            const auto file = knownFile(order, x, y);
            // Half a pixel leads from centre-based file coordinates to positions counted from the
            // outer edge, where rounding down gives the pixel index. For order 1 and column 3, x
            // is 999 + 3.5 * 2 = 1006, the file coordinate is 3 and the position 3.5, which is
            // column 3.
            const double pc = file[0] + 0.5;
            const double pr = file[1] + 0.5;
            if (std::fabs(pc - std::round(pc)) < 1e-3 || std::fabs(pr - std::round(pr)) < 1e-3)
                continue;
            const int ic = static_cast<int>(std::floor(pc));
            const int ir = static_cast<int>(std::floor(pr));
            const int expected = ic >= 0 && ic < 100 && ir >= 0 && ir < 80 ? in.at(ic, ir) : 0;
            inside += expected != 0;
            ++checked;
            EXPECT_EQ(out.at(c, r), expected) << "order " << order << " pixel " << c << "," << r;
        }
        // Few samples lie within a thousandth of a pixel border, so more than 40 of the 50 must
        // remain. The count of samples inside the image makes sure that more than background was
        // compared.
        EXPECT_GT(checked, 40);
        EXPECT_GT(inside, 20);
        // The model file beside the output was deleted by the program.
        EXPECT_FALSE(std::filesystem::exists(f.folder.native("rect.gms")));
    }
}

// A calibration writes the georeference into the input image itself, resamples nothing and leaves
// no other file behind.
TEST(HostResample, PolynomialProgramCalibratesWithoutOutput)
{
    ResampleFixture f;
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", f.folder.native("bin")};
    TESTING::writeRecordingStandIn(f.folder, "bin/resampleprocess", f.folder.native("record"), 0);
    RasterFixture plain;
    plain.driver = "GTiff";
    plain.columns = 100;
    plain.rows = 80;
    const std::string input = writeImage(f.folder, "scan.tif", plain);
    // The helper needs an output name, so an empty one is given and the whole option taken out
    // again. The interpolation method goes too, since a calibration must work without it.
    auto arguments = changed(polynomialProgramRun(input, "", 1),
                             {"-output", "-interpolationMethod", "-calibrateOnly=true"});
    auto result = host(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    const Raster in = readImage(input);
    // The first point ties the centre of pixel (0, 0) to 1000, 5000. With 2 units per pixel the
    // outer edge lies one unit further out, at 999 and 5001.
    const std::array<double, 6> exact{999, 2, 0, 5001, 0, -2};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(in.geoTransform[i], exact[i], 1e-9) << i;
    const auto properties = host({"getImageProperties", "-image=" + input});
    EXPECT_EQ(results(properties.out).at("epsgCode"), "25832") << properties.out;
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("record")));
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"bin", "scan.tif", "tmp"}));
}

TEST(HostResample, PolynomialProgramMessages)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    // Order 2 needs (2 + 1) * (2 + 2) / 2 = 6 points, which is why a count of 5 is refused below.
    // The last case gives the first two points the same file position: 100 units on the ground
    // over 0 pixels yield no pixel size.
    const auto base = polynomialProgramRun(input, f.folder.native("out.tif"), 2);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {changed(base, {"-nGCPs=5"}), "Not enough Points provided. '6' points are needed. \n"},
        {changed(base, {"-image"}), "Parameter 'image' not found.\n"},
        {changed(base, {"-point_2=1#2#3"}), "Not enough coordinates for point 'point_2' found.\n"},
        {changed(base, {"-point_7"}), "Point 'point_7' not found.\n"},
        {changed(base, {"-polynomialOrder=0"}), "Polynomial order must be one or higher.\n"},
        {changed(base, {"-point_1=10#10#1000#5000", "-point_2=10#10#1100#5000"}),
         "Pixel size cannot be estimated from the first two points; give 'pixelSize'.\n"},
    };
    for (const auto& [arguments, message] : cases)
    {
        auto result = host(arguments);
        EXPECT_NE(result.status, 0) << message;
        // The message and nothing after it.
        ASSERT_GE(result.err.size(), message.size()) << result.err;
        // Compares the end of the error text, so the message must be the last thing written,
        // including its newline. The length was asserted before, because the subtraction would
        // wrap around for a shorter text.
        EXPECT_EQ(result.err.substr(result.err.size() - message.size()), message) << result.err;
        EXPECT_FALSE(std::filesystem::exists(f.folder.native("out.tif"))) << message;
    }
    // Six values of boundingBox: no output and no message of the program.
    auto result = host(changed(base, {"-boundingBox=1#2#3#4#5#6"}));
    EXPECT_NE(result.status, 0);
}

TEST(HostResample, AffineProgramTurnsShiftsAndKeepsTheGrid)
{
    ResampleFixture f;
    RasterFixture square = utmFixture();
    // A square image keeps its size under a quarter turn, so the index formula below needs a
    // single constant.
    square.columns = 40;
    square.rows = 40;
    const std::string input = writeImage(f.folder, "in.tif", square);
    // Each run below starts from this list through changed(), so an angle or offset of one run
    // does not reach the next. The first two runs and the last one write to the same out.tif.
    const std::vector<std::string> base = {"executeGMAffine", "-image=" + input,
                                           "-output=" + f.folder.native("out.tif"),
                                           "-interpolationMethod=Nearest Neighbor"};

    // 90° clockwise: the input's top row becomes the output's right-hand column.
    auto result = host(changed(base, {"-angle=90"}));
    ASSERT_EQ(result.status, 0) << result.err;
    Raster in = readImage(input);
    Raster out = readImage(f.folder.native("out.tif"));
    ASSERT_EQ(out.columns, 40);
    ASSERT_EQ(out.rows, 40);
    // Under a clockwise turn the input pixel (c, r) arrives at column 39 - r, row c. The upper
    // left (0, 0) goes to the upper right (39, 0), and (5, 0) goes to (39, 5). The assertion ends
    // the test at the first difference instead of reporting up to 1600.
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c)
            ASSERT_EQ(out.at(39 - r, c), in.at(c, r)) << "input pixel " << c << "," << r;

    // An offset "10#" is accepted (the empty field reads as 0); "10" is refused.
    result = host(changed(base, {"-offset=10#"}));
    ASSERT_EQ(result.status, 0) << result.err;
    out = readImage(f.folder.native("out.tif"));
    // The first field moves the left edge from 500000 to 500010. The top edge stays where it was,
    // since the empty second field counts as 0.
    EXPECT_NEAR(out.geoTransform[0], 500010.0, 1e-6);
    EXPECT_NEAR(out.geoTransform[3], 5600000.0, 1e-6);
    result = host(changed(base, {"-offset=10"}));
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find("Not all required parameters were found."), std::string::npos);

    // Without angle, offset or scale a fine grid comes back unchanged.
    RasterFixture fine = utmFixture();
    // A pixel size below one and edges that are not whole numbers. If the grid were rounded to
    // whole units on its way through the programs, the edge or the size would move and the
    // comparison below would fail.
    fine.geoTransform = {500000.25, 0.25, 0, 5599999.25, 0, -0.25};
    const std::string fineInput = writeImage(f.folder, "fine.tif", fine);
    result = host(changed(base, {"-image=" + fineInput}));
    ASSERT_EQ(result.status, 0) << result.err;
    out = readImage(f.folder.native("out.tif"));
    const std::array<double, 6> expected{500000.25, 0.25, 0, 5599999.25, 0, -0.25};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(out.geoTransform[i], expected[i], 1e-6) << i;
    EXPECT_EQ(out.values, readImage(fineInput).values);
}

TEST(HostResample, AffineProgramMessages)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    auto result =
        host({"executeGMAffine", "-image=" + input, "-output=" + f.folder.native("o.tif")});
    EXPECT_NE(result.status, 0);
    // Two lines are expected in this order: the missing parameter first, then the general message.
    // Both must stand at the very end of the error text.
    const std::string expected =
        "Parameter 'interpolationMethod' not found.\nNot all required parameters were found.\n";
    ASSERT_GE(result.err.size(), expected.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - expected.size()), expected) << result.err;
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("o.tif")));
}

TEST(HostResample, OutputEqualToInputIsReplacedAfterSuccess)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    {
        ScopedEnvironment binPath{"ERDAS_BIN_PATH", f.folder.native("bin")};
        TESTING::writeRecordingStandIn(f.folder, "bin/resampleprocess", f.folder.native("record"),
                                       1);
        auto result = host(polynomialRun(input, input, IDENTITY_POINTS));
        EXPECT_NE(result.status, 0);
        const std::string file = f.folder.read("record/file");
        // The temporary ends in no image extension; its writer's format shows in its name.
        EXPECT_NE(file.find(f.folder.native("in_tmpFile_.tif.")), std::string::npos) << file;
        for (const std::string& name : f.folder.entries())
            EXPECT_EQ(name.find("_tmpFile_"), std::string::npos) << name;
        // The failed run leaves the input as it was.
        EXPECT_EQ(readImage(input).geoTransform,
                  (std::array<double, 6>{500000, 10, 0, 5600000, 0, -10}));
    }
    // With the real program the input holds the shifted image afterwards.
    auto result = host({"executeGMAffine", "-image=" + input, "-output=" + input,
                        "-interpolationMethod=Nearest Neighbor", "-offset=10#0"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The offset of 10 shows that the file now holds the new image: its left edge was 500000
    // before the run.
    const Raster shifted = readImage(input);
    EXPECT_NEAR(shifted.geoTransform[0], 500010.0, 1e-6);
    for (const std::string& name : f.folder.entries())
        EXPECT_EQ(name.find("_tmpFile_"), std::string::npos) << name;
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("in.gms")));
}

namespace
{
// Rational polynomial coefficients of a 100 × 80 image near 11.5° E, 48.1° N: nearly affine,
// with small cross terms so that the model is not.
const char* const RPC_ITEMS[][2] = {
    {"LINE_OFF", "40"},
    {"SAMP_OFF", "50"},
    {"LAT_OFF", "48.1"},
    {"LONG_OFF", "11.5"},
    {"HEIGHT_OFF", "100"},
    {"LINE_SCALE", "40"},
    {"SAMP_SCALE", "50"},
    {"LAT_SCALE", "0.01"},
    {"LONG_SCALE", "0.012"},
    {"HEIGHT_SCALE", "500"},
    {"LINE_NUM_COEFF", "0 0.01 -1 0.03 0.02 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"LINE_DEN_COEFF", "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"SAMP_NUM_COEFF", "0 1 0.02 0.05 0.03 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"SAMP_DEN_COEFF", "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
};

// Writes a plain image without a geotransform and then adds the coefficients as metadata, so the
// sensor model is the one source of its position.
std::string writeRpcImage(const ScratchFolder& folder, const std::string& name)
{
    RasterFixture plain;
    plain.driver = "GTiff";
    plain.columns = 100;
    plain.rows = 80;
    const std::string path = writeImage(folder, name, plain);
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    EXPECT_NE(dataset, nullptr);
    char** items = nullptr;
    // CSLSetNameValue may move the list when it grows, so its result has to be stored back.
    // Starting from a null list is allowed.
    for (const auto& item : RPC_ITEMS)
        items = CSLSetNameValue(items, item[0], item[1]);
    // GDAL looks for the coefficients in the metadata domain "RPC". It keeps its own copy, so the
    // list can be freed right after, and closing the dataset writes them to the file.
    GDALSetMetadata(dataset, items, "RPC");
    CSLDestroy(items);
    GDALClose(dataset);
    return path;
}

// UTM zone 32 N (metres) to GDAL's pixel position of the image (0 is the outer edge) at 100 m
// height, and back, computed independently of the program.
class RpcReference
{
public:
    // Builds the transformer from the same coefficients that writeRpcImage stores, so the tests
    // have a second way between ground and pixel to hold the host's results against.
    RpcReference()
    {
        char** items = nullptr;
        for (const auto& item : RPC_ITEMS)
            items = CSLSetNameValue(items, item[0], item[1]);
        GDALRPCInfoV2 info;
        EXPECT_TRUE(GDALExtractRPCInfoV2(items, &info));
        CSLDestroy(items);
        // The same height as the "-elevation=100" of rpcRun; the two must agree, or the positions
        // would be compared at different heights. GDAL adds it to the z of each point, which is
        // why the methods below pass 0.
        char** options = CSLSetNameValue(nullptr, "RPC_HEIGHT", "100");
        // GDAL's image-to-ground direction is iterative: solved to 1e-9 pixel here.
        m_rpc = GDALCreateRPCTransformerV2(&info, FALSE, 1e-9, options);
        CSLDestroy(options);
        m_utm = OSRNewSpatialReference(nullptr);
        m_wgs84 = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(m_utm, 32632);
        OSRImportFromEPSG(m_wgs84, 4326);
        // Since GDAL 3 the axis order follows the authority, which puts latitude first for EPSG
        // 4326. The traditional order gives longitude first, as the RPC transformer expects its x;
        // without these calls x and y would arrive swapped.
        OSRSetAxisMappingStrategy(m_utm, OAMS_TRADITIONAL_GIS_ORDER);
        OSRSetAxisMappingStrategy(m_wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        m_toGeographic = OCTNewCoordinateTransformation(m_utm, m_wgs84);
        m_toUtm = OCTNewCoordinateTransformation(m_wgs84, m_utm);
    }
    ~RpcReference()
    {
        OCTDestroyCoordinateTransformation(m_toGeographic);
        OCTDestroyCoordinateTransformation(m_toUtm);
        OSRDestroySpatialReference(m_utm);
        OSRDestroySpatialReference(m_wgs84);
        GDALDestroyTransformer(m_rpc);
    }
    // The object owns raw handles that its destructor frees. A copy would free them a second time.
    RpcReference(const RpcReference&) = delete;
    RpcReference& operator=(const RpcReference&) = delete;

    // Ground to pixel in two steps, each overwriting x and y in place: UTM to longitude and
    // latitude, then through the coefficients. TRUE asks the transformer for the direction from
    // ground to image.
    std::array<double, 2> toPixel(double x, double y) const
    {
        double z = 0.0;
        int ok = 0;
        EXPECT_TRUE(OCTTransform(m_toGeographic, 1, &x, &y, &z));
        GDALRPCTransform(m_rpc, TRUE, 1, &x, &y, &z, &ok);
        EXPECT_TRUE(ok);
        return {x, y};
    }
    // The opposite way: FALSE leads from the image to the ground. In between, the variables pixel
    // and line hold longitude and latitude, and after the second call the UTM coordinates.
    std::array<double, 2> toUtm(double pixel, double line) const
    {
        double z = 0.0;
        int ok = 0;
        GDALRPCTransform(m_rpc, FALSE, 1, &pixel, &line, &z, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(OCTTransform(m_toUtm, 1, &pixel, &line, &z));
        return {pixel, line};
    }

private:
    void* m_rpc = nullptr;
    OGRSpatialReferenceH m_utm = nullptr;
    OGRSpatialReferenceH m_wgs84 = nullptr;
    OGRCoordinateTransformationH m_toGeographic = nullptr;
    OGRCoordinateTransformationH m_toUtm = nullptr;
};

std::vector<std::string> rpcRun(const std::string& input)
{
    // The order matters here: the test with an elevation file replaces entries 3 and 4, the
    // elevation source and the elevation, by their position. There is no pixel size and no
    // bounding box, so the host has to derive both.
    return {"resampleProgram",           "-model=RPC",      "-rpcSensor=QuickBird RPC",
            "-elevationSource=constant", "-elevation=100",  "-elevationUnit=meters",
            "-inputImage=" + input,      "-epsgCode=32632", "-mapUnits=meters",
            "-returnResults=true"};
}

// The corner points of a result's line, in their order.
std::vector<std::array<double, 2>> linePoints(const std::string& json)
{
    // Picks the pairs out of the text by pattern and keeps their order. If nothing matches, the
    // list is empty, so callers assert a size of 4 before they use an index.
    std::vector<std::array<double, 2>> points;
    const std::regex coords(R"re("coords":\[([-0-9.eE+]+),([-0-9.eE+]+)\])re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), coords);
         it != std::sregex_iterator(); ++it)
        points.push_back({std::stod((*it)[1].str()), std::stod((*it)[2].str())});
    return points;
}
} // namespace

TEST(HostResample, RpcModelRectifiesWithoutPixelSizeOrBox)
{
    ResampleFixture f;
    const std::string input = writeRpcImage(f.folder, "rpc.tif");
    const std::string output = f.folder.native("ortho.tif");
    auto arguments = rpcRun(input);
    arguments.push_back("-outputImage=" + output);
    arguments.push_back("-interpolationMethod=Nearest Neighbor");
    auto result = host(arguments);
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    const auto values = results(result.out);
    const RpcReference reference;

    // The pixel size from the image's edges mapped back to the ground.
    const auto q0 = reference.toUtm(0.5, 0.5);
    const auto q1 = reference.toUtm(100.5, 0.5);
    const auto q3 = reference.toUtm(0.5, 80.5);
    const double pixelSize = (std::hypot(q1[0] - q0[0], q1[1] - q0[1]) / 100.0 +
                              std::hypot(q3[0] - q0[0], q3[1] - q0[1]) / 80.0) *
                             0.5;
    // The result prints six decimals, so the tolerance is somewhat wider than the rounding of the
    // text.
    EXPECT_NEAR(std::stod(values.at("pixelSize")), pixelSize, 1e-5) << values.at("pixelSize");
    EXPECT_GT(pixelSize, 10.0);

    // The footprint: the corner pixel centres of the input, on the ground.
    const auto footprint = linePoints(values.at("activeFootprint"));
    ASSERT_EQ(footprint.size(), 4u) << values.at("activeFootprint");
    // The corner pixel centres counted from the outer edge: the last column's centre is 99.5 and
    // the last row's 79.5. The order is upper left, upper right, lower right, lower left, as in
    // the identity footprint.
    const std::array<std::array<double, 2>, 4> corners = {
        {{0.5, 0.5}, {99.5, 0.5}, {99.5, 79.5}, {0.5, 79.5}}};
    for (std::size_t k = 0; k < 4; ++k)
    {
        // Takes each footprint corner back to the image, so the deviation is judged in pixels and
        // does not depend on how large a pixel is on the ground.
        const auto pixel = reference.toPixel(footprint[k][0], footprint[k][1]);
        EXPECT_NEAR(pixel[0], corners[k][0], 1e-6) << "corner " << k;
        EXPECT_NEAR(pixel[1], corners[k][1], 1e-6) << "corner " << k;
    }
    EXPECT_NE(values.at("activeFootprint").find("\"epsgCode\":32632"), std::string::npos);

    // The output covers the image and carries the pixel that the coefficients name; the
    // sensor model is approximated to an eighth of a pixel, so samples nearer to an edge of an
    // input pixel are not called.
    const Raster in = readImage(input);
    const Raster out = readImage(output);
    ASSERT_GT(out.columns, 0);
    // The text has six decimals, yet the tolerance is 1e-9. The grid must therefore have been made
    // with the printed, rounded size.
    EXPECT_NEAR(out.geoTransform[1], std::stod(values.at("pixelSize")), 1e-9);
    EXPECT_NE(out.wkt.find("32632"), std::string::npos);
    int inside = 0;
    int checked = 0;
    for (int k = 0; k < 50; ++k)
    {
        const int c = (k * 37 + 3) % out.columns;
        const int r = (k * 53 + 11) % out.rows;
        const double x = out.geoTransform[0] + (c + 0.5) * out.geoTransform[1];
        const double y = out.geoTransform[3] + (r + 0.5) * out.geoTransform[5];
        const auto pixel = reference.toPixel(x, y);
        // 0.15 is a little more than the eighth of a pixel, 0.125, by which the approximated model
        // may be off. Nearer to a border, the right neighbour would be a legitimate answer too.
        if (std::fabs(pixel[0] - std::round(pixel[0])) < 0.15 ||
            std::fabs(pixel[1] - std::round(pixel[1])) < 0.15)
            continue;
        const int ic = static_cast<int>(std::floor(pixel[0]));
        const int ir = static_cast<int>(std::floor(pixel[1]));
        const int expected = ic >= 0 && ic < 100 && ir >= 0 && ir < 80 ? in.at(ic, ir) : 0;
        inside += expected != 0;
        ++checked;
        EXPECT_EQ(out.at(c, r), expected) << "output pixel " << c << "," << r;
    }
    // In each axis the skip leaves about 0.7 of a pixel, so roughly 0.7 * 0.7 = 0.49 of the 50
    // samples remain, some 24. The limit of 15 stays well below that.
    EXPECT_GT(checked, 15);
    EXPECT_GT(inside, 10);
}

// A sensor model cannot be written as one geotransform, so the calibration stores ground control
// points in the image. The test checks each of them against the independent reference and that no
// resampling was started.
TEST(HostResample, RpcCalibrationWritesControlPointGrid)
{
    ResampleFixture f;
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", f.folder.native("bin")};
    TESTING::writeRecordingStandIn(f.folder, "bin/resampleprocess", f.folder.native("record"), 0);
    const std::string input = writeRpcImage(f.folder, "rpc.tif");
    auto arguments = rpcRun(input);
    arguments.push_back("-calibrateOnly=true");
    auto result = host(arguments);
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("record")));

    GDALDatasetH dataset = GDALOpen(input.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    const int count = GDALGetGCPCount(dataset);
    const GDAL_GCP* gcps = GDALGetGCPs(dataset);
    const std::string wkt = GDALGetGCPProjection(dataset);
    // Copies the entries but not the strings they point to, which still belong to the dataset. The
    // loop uses numbers alone and runs before GDALClose.
    std::vector<GDAL_GCP> copy(gcps, gcps + count);
    const RpcReference reference;
    // 121 is 11 × 11 points.
    EXPECT_EQ(count, 121);
    EXPECT_NE(wkt.find("32632"), std::string::npos) << wkt;
    double minPixel = 1e300;
    double maxPixel = -1e300;
    for (const GDAL_GCP& gcp : copy)
    {
        const auto pixel = reference.toPixel(gcp.dfGCPX, gcp.dfGCPY);
        EXPECT_NEAR(pixel[0], gcp.dfGCPPixel, 1e-6);
        EXPECT_NEAR(pixel[1], gcp.dfGCPLine, 1e-6);
        minPixel = std::min(minPixel, gcp.dfGCPPixel);
        maxPixel = std::max(maxPixel, gcp.dfGCPPixel);
    }
    // The outermost points must lie on the outer edges of the image, 0 and 100, and not on the
    // centres of the outer pixels at 0.5 and 99.5.
    EXPECT_DOUBLE_EQ(minPixel, 0.0);
    EXPECT_DOUBLE_EQ(maxPixel, 100.0);
    GDALClose(dataset);
    // No output and no model file beside the image.
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"bin", "rpc.tif", "tmp"}));
}

TEST(HostResample, WaitTimeEndsAHangingProgram)
{
    ResampleFixture f;
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", f.folder.native("bin")};
    // A stand-in that writes a partial image under the output name it was given, leaves its
    // process id and hangs far longer than any run of the test may take.
    TESTING::writeScript(f.folder, "bin/resampleprocess",
                         "#!/bin/sh\necho $$ > '" + f.folder.native("hanging.pid") +
                             "'\nprintf partial > \"$(sed -n 4p \"${1#@}\")\"\nexec sleep 3600\n");
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    // First a new output, then the input itself, where a partial image must not take the place of
    // the good one.
    for (const std::string& output : {f.folder.native("out.tif"), input})
    {
        SCOPED_TRACE(output);
        // Removes the number from the pass before, so that the check below cannot look at a
        // process that ended earlier.
        std::filesystem::remove(f.folder.native("hanging.pid"));
        auto arguments = polynomialRun(input, output, IDENTITY_POINTS);
        arguments.push_back("-waitTime=1");
        auto result = host(arguments);
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find("Zeitueberschreitung, Prozess 'resampleprocess' abgebrochen."),
                  std::string::npos)
            << result.err;
        // The run ended because the hanging program was ended, not because it finished: a
        // condition, so that a busy machine cannot make the test fail.
        const std::string pid = f.folder.read("hanging.pid");
        if (!pid.empty())
            EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the stand-in " << pid << " still runs";
        // The input is kept as it was, also when the partial image was to replace it.
        EXPECT_EQ(readImage(input).geoTransform,
                  (std::array<double, 6>{500000, 10, 0, 5600000, 0, -10}));
    }
}

TEST(HostResample, SarGroundControlPointsGiveFootprintAndPixelSize)
{
    ResampleFixture f;
    RasterFixture plain;
    plain.driver = "GTiff";
    plain.columns = 100;
    plain.rows = 80;
    const std::string input = writeImage(f.folder, "sar.tif", plain);
    // The product's geolocation: an affine relation of GDAL's pixel positions (outer edges) to
    // UTM zone 32 N, given as a 3 × 3 grid of ground control points.
    auto ground = [](double pixel, double line)
    {
        return std::array<double, 2>{600000.0 + 20.0 * pixel + 2.0 * line,
                                     5300000.0 - 3.0 * pixel - 20.0 * line};
    };
    {
        std::vector<GDAL_GCP> gcps;
        // The texts are complete before the first pointer to them is taken. Filled in the loop
        // below, the vector would move its strings as it grows, and pszId of earlier points would
        // refer to freed memory.
        std::vector<std::string> ids;
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i)
                ids.push_back(std::to_string(ids.size() + 1));
        for (int j = 0, k = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i, ++k)
            {
                GDAL_GCP gcp{};
                gcp.pszId = ids[static_cast<std::size_t>(k)].data();
                // The field is a plain char*, hence the cast on a literal.
                gcp.pszInfo = const_cast<char*>("");
                gcp.dfGCPPixel = 50.0 * i;
                gcp.dfGCPLine = 40.0 * j;
                const auto xy = ground(gcp.dfGCPPixel, gcp.dfGCPLine);
                gcp.dfGCPX = xy[0];
                gcp.dfGCPY = xy[1];
                gcps.push_back(gcp);
            }
        OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(utm, 32632);
        char* wkt = nullptr;
        OSRExportToWkt(utm, &wkt);
        GDALDatasetH dataset = GDALOpen(input.c_str(), GA_Update);
        ASSERT_NE(dataset, nullptr);
        // GDAL keeps its own copies of the points and the projection, so the list, the text and
        // the reference system can be released after the dataset is closed.
        EXPECT_EQ(GDALSetGCPs(dataset, static_cast<int>(gcps.size()), gcps.data(), wkt), CE_None);
        GDALClose(dataset);
        CPLFree(wkt);
        OSRDestroySpatialReference(utm);
    }
    auto result =
        host({"resampleProgram", "-model=SAR (Synthetic Aperture Radar)", "-inputImage=" + input,
              "-computeOnly=true", "-epsgCode=32632", "-mapUnits=meters", "-returnResults=true"});
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    const auto values = results(result.out);
    // One column moves the ground position by (20, -3), which is 20.2237 long, and one row by (2,
    // -20), which is 20.0998. The expected size is their mean, about 20.1618.
    EXPECT_NEAR(std::stod(values.at("pixelSize")),
                (std::hypot(20.0, 3.0) + std::hypot(2.0, 20.0)) / 2, 1e-6);
    const auto footprint = linePoints(values.at("activeFootprint"));
    ASSERT_EQ(footprint.size(), 4u) << values.at("activeFootprint");
    const std::array<std::array<double, 2>, 4> corners = {
        {{0.5, 0.5}, {99.5, 0.5}, {99.5, 79.5}, {0.5, 79.5}}};
    for (std::size_t k = 0; k < 4; ++k)
    {
        // The footprint runs through the pixel centres. For the first corner, ground(0.5, 0.5) is
        // 600011, 5299988.5.
        const auto expected = ground(corners[k][0], corners[k][1]);
        EXPECT_NEAR(footprint[k][0], expected[0], 1e-4) << "corner " << k;
        EXPECT_NEAR(footprint[k][1], expected[1], 1e-4) << "corner " << k;
    }
    // A computation alone writes neither an image nor a model file.
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"sar.tif", "tmp"}));
}

namespace
{
std::string fileBytes(const std::string& path) { return TESTING::readFile(path); }

// The peak resident memory (KiB) and processor seconds of a program run, measured by the system
// interpreter around it.
struct Measured
{
    // Stays -1 when the interpreter prints no numbers, so a failed measurement does not look like
    // a success.
    int status = -1;
    long peakKiB = 0;
    double cpuSeconds = 0.0;
    std::string err;
};

// Runs the host as the child of a small Python script and asks the system for the use of finished
// children, which here is that one process. The script prints status, peak memory and processor
// time on one line and then the program's error text; the program's own output is discarded.
Measured measured(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {
        "-c",
        "import resource, subprocess, sys\n"
        "r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)\n"
        "u = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
        "print(r.returncode, u.ru_maxrss, u.ru_utime + u.ru_stime)\n"
        "sys.stdout.write(r.stderr.decode('utf-8', 'replace'))\n",
        HOST};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto result = TESTING::runProgram(ORVANE_TEST_PYTHON, all, "/");
    Measured m;
    std::istringstream in(result.out);
    in >> m.status >> m.peakKiB >> m.cpuSeconds;
    // The error text follows the three numbers and may span many lines. Reading up to a zero
    // character, which such text does not contain, takes the rest in one go, including the newline
    // that ends the line of numbers.
    std::getline(in, m.err, '\0');
    return m;
}

// Runs a Python script with numpy and GDAL's bindings; its standard output.
TESTING::ProcessResult python(const std::string& script, const std::vector<std::string>& args)
{
    // With "-c" the script sees the further arguments as sys.argv[1] and onwards.
    std::vector<std::string> all = {"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    return TESTING::runProgram(ORVANE_TEST_PYTHON, all, "/");
}

// One control point "x#y#x#y" for the polynomial programs.
std::vector<std::string> polynomialProgramArguments(const std::string& input,
                                                    const std::string& output,
                                                    const std::vector<std::string>& points)
{
    // Takes its points as text, so a test can pass coordinates that are not numbers. Entry 8 is
    // the count of points, which one test overwrites by position; a new option belongs behind it
    // or that index has to follow.
    std::vector<std::string> arguments = {"executeGMPolynomial",
                                          "-image=" + input,
                                          "-output=" + output,
                                          "-epsgCode=25832",
                                          "-mapUnits=meters",
                                          "-polynomialOrder=1",
                                          "-interpolationMethod=Nearest Neighbor",
                                          "-inCoordinateType=map",
                                          "-nGCPs=" + std::to_string(points.size())};
    for (std::size_t i = 0; i < points.size(); ++i)
        arguments.push_back("-point_" + std::to_string(i + 1) + "=" + points[i]);
    return arguments;
}

// The points of IDENTITY_POINTS in the form of the command line.
const std::vector<std::string> IDENTITY_TEXTS = {
    "500005#5599995#500005#5599995", "500995#5599995#500995#5599995",
    "500995#5599205#500995#5599205", "500005#5599205#500005#5599205"};
} // namespace

TEST(HostResample, FailedRunsKeepTheOlderOutput)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    RasterFixture older = utmFixture();
    // Seven columns instead of 100, so the older image cannot be mistaken for one that the runs
    // below would write.
    older.columns = 7;
    const std::string output = writeImage(f.folder, "out.tif", older);
    const std::string before = fileBytes(output);
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
    };
    auto resample = polynomialRun(input, output, IDENTITY_POINTS);
    // A pixel size of 0 makes both commands fail although their other options are complete. The
    // older file must then be the same byte for byte, with no temporary beside it.
    resample.push_back("-pixelSize=0");
    auto polynomial = polynomialProgramArguments(input, output, IDENTITY_TEXTS);
    polynomial.push_back("-pixelSize=0");
    const Case cases[] = {{"resampleProgram", resample}, {"executeGMPolynomial", polynomial}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = host(c.arguments);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(fileBytes(output), before);
        EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"in.tif", "out.tif", "tmp"}));
    }
}

TEST(HostResample, AnOutputThatIsTheElevationFileIsRefused)
{
    ResampleFixture f;
    const std::string input = writeRpcImage(f.folder, "rpc.tif");
    RasterFixture dem;
    dem.driver = "GTiff";
    dem.columns = 20;
    dem.rows = 20;
    dem.type = GDT_Float32;
    // 20 pixels of 0.02° reach from 11.4 to 11.8 in longitude and from 48.2 down to 47.8 in
    // latitude, which contains the image near 11.5, 48.1. The refusal thus cannot come from an
    // elevation file that misses the image.
    dem.geoTransform = {11.4, 0.02, 0, 48.2, 0, -0.02};
    dem.epsg = 4326;
    const std::string demPath = writeImage(f.folder, "dem.tif", dem);
    const std::string demBefore = fileBytes(demPath);
    const std::string inputBefore = fileBytes(input);
    auto arguments = rpcRun(input);
    // Replaces the constant elevation of rpcRun by a file; the indices rely on the order of the
    // list there.
    arguments[3] = "-elevationSource=file";
    arguments[4] = "-elevationFile=" + demPath;
    // The same file under another spelling. A comparison of the two paths as text would find them
    // different and let the run overwrite the elevation file.
    arguments.push_back("-outputImage=" + f.folder.native("./dem.tif"));
    const auto result = host(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Output image must differ from the input images: "),
              std::string::npos)
        << result.err;
    EXPECT_EQ(fileBytes(demPath), demBefore);
    EXPECT_EQ(fileBytes(input), inputBefore);
}

// The stated count must not decide how much memory or time is spent. With one point given and
// 100,000,000 announced, the run has to stop at the first missing one.
TEST(HostResample, ACountOfPointsBeyondThoseGivenFailsAtOnce)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    auto resample = polynomialRun(input, f.folder.native("out.tif"), {IDENTITY_POINTS[0]});
    for (auto& argument : resample)
        if (argument.rfind("-nGCPs=", 0) == 0)
            argument = "-nGCPs=100000000";
    auto polynomial =
        polynomialProgramArguments(input, f.folder.native("out.tif"), {IDENTITY_TEXTS[0]});
    polynomial[8] = "-nGCPs=100000000";
    for (const auto& arguments : {resample, polynomial})
    {
        SCOPED_TRACE(arguments[0]);
        const Measured m = measured(arguments);
        EXPECT_EQ(m.status, 1) << m.err;
        EXPECT_NE(m.err.find("Point 'point_2' not found."), std::string::npos) << m.err;
        // 100 MiB in KiB. Space for the announced points at four doubles each would be 100,000,000
        // * 32 bytes = 3.2 GB, so reserving and filling it in advance would exceed the limit by
        // far.
        EXPECT_LT(m.peakKiB, 100 * 1024);
        // Processor time, not wall time: what the run costs, however busy the machine is.
        EXPECT_LT(m.cpuSeconds, 2.0);
    }
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("out.tif")));
}

TEST(HostResample, ControlPointsMustBeWhollyNumbers)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    // The first text ends in two letters O, the second has a decimal comma and the third is a
    // word. A parser that stops at the first unsuitable character would take 5001 and 500100 from
    // the first two and shift the point without a message.
    for (const std::string& text :
         {std::string("5001OO"), std::string("500100,5"), std::string("east")})
    {
        SCOPED_TRACE(text);
        auto texts = IDENTITY_TEXTS;
        // Damages the reference x of the third point and leaves the other three fields valid, so
        // the message must name this coordinate and this point.
        texts[2] = "500995#5599205#" + text + "#5599205";
        auto resample = polynomialRun(input, f.folder.native("out.tif"), IDENTITY_POINTS);
        for (auto& argument : resample)
            if (argument.rfind("-point_3=", 0) == 0)
                argument = "-point_3=" + texts[2];
        const auto polynomial =
            polynomialProgramArguments(input, f.folder.native("out.tif"), texts);
        for (const auto& arguments : {resample, polynomial})
        {
            SCOPED_TRACE(arguments[0]);
            const auto result = host(arguments);
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("Coordinate '" + text +
                                      "' of point 'point_3' is not a "
                                      "number."),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"in.tif", "tmp"}));
        }
    }
}

TEST(HostResample, AnImageWithoutMapInformationKeepsItsRowsAndTurnsClockwise)
{
    ResampleFixture f;
    RasterFixture plain;
    plain.driver = "GTiff";
    plain.columns = 100;
    plain.rows = 80;
    const std::string input = writeImage(f.folder, "in.tif", plain);
    const std::string output = f.folder.native("out.tif");
    const std::vector<std::string> base = {"executeGMAffine", "-image=" + input,
                                           "-output=" + output,
                                           "-interpolationMethod=Nearest Neighbor"};
    auto result = host(base);
    ASSERT_EQ(result.status, 0) << result.err;
    const Raster in = readImage(input);
    Raster out = readImage(output);
    ASSERT_EQ(out.columns, 100);
    ASSERT_EQ(out.rows, 80);
    EXPECT_EQ(out.values, in.values);
    // Without map information the coordinates are pixel numbers: centres at whole numbers, so the
    // outer edge is at -0.5. The pixel height is positive because rows count downwards; a negative
    // one would mean that the image had been flipped.
    EXPECT_EQ(out.geoTransform, (std::array<double, 6>{-0.5, 1, 0, -0.5, 0, 1}));

    // The same through resampleProgram with identity control points in file coordinates.
    std::vector<std::string> identity = {"resampleProgram",        "-model=Polynomial",
                                         "-polynomialOrder=1",     "-inputImage=" + input,
                                         "-outputImage=" + output, "-projectionName=Unknown",
                                         "-mapUnits=other",        "-nGCPs=4",
                                         "-inCoordinateType=file", "-refDimension=2",
                                         "-point_1=0#0#0#0",       "-point_2=99#0#99#0",
                                         "-point_3=99#79#99#79",   "-point_4=0#79#0#79"};
    // The control points are the centres of the corner pixels in file coordinates, so the last
    // ones are 99 and 79 and not 100 and 80.
    result = host(identity);
    ASSERT_EQ(result.status, 0) << result.err;
    out = readImage(output);
    EXPECT_EQ(out.columns, 100);
    EXPECT_EQ(out.rows, 80);
    EXPECT_EQ(out.values, in.values);

    // 90° is numpy's clockwise quarter turn of the pixels.
    result = host(changed(base, {"-angle=90"}));
    ASSERT_EQ(result.status, 0) << result.err;
    // numpy.rot90 with k = -1 turns clockwise. Arrays have rows first, so the 80 × 100 input array
    // becomes 100 × 80. The comparison uses numpy's idea of the direction instead of a formula
    // written for this test.
    const auto compared = python("import sys, numpy\n"
                                 "from osgeo import gdal\n"
                                 "a = gdal.Open(sys.argv[1]).ReadAsArray()\n"
                                 "b = gdal.Open(sys.argv[2]).ReadAsArray()\n"
                                 "print(b.shape == (100, 80) and "
                                 "bool(numpy.array_equal(b, numpy.rot90(a, k=-1))))\n",
                                 {input, output});
    EXPECT_EQ(compared.out, "True\n") << compared.err;
}

// A nearest-neighbour run on an unchanged grid must carry over what gives the pixel values their
// meaning: the colour table, the palette interpretation and the no-data value. gdalwarp's result
// on the same grid is the yardstick.
TEST(HostResample, PaletteAndNoDataStayAsWithGdalwarp)
{
    ResampleFixture f;
    RasterFixture fixture = utmFixture();
    const std::string input = writeImage(f.folder, "in.tif", fixture);
    {
        GDALDatasetH dataset = GDALOpen(input.c_str(), GA_Update);
        ASSERT_NE(dataset, nullptr);
        GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
        for (int i = 0; i < 256; ++i)
        {
            // Each entry has a different colour, and the three channels follow different rules:
            // entry 2 is (2, 253, 14). A table that is shifted or has swapped channels cannot
            // compare equal.
            const GDALColorEntry entry = {static_cast<short>(i), static_cast<short>(255 - i),
                                          static_cast<short>((i * 7) % 256), 255};
            GDALSetColorEntry(table, i, &entry);
        }
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        EXPECT_EQ(GDALSetRasterColorTable(band, table), CE_None);
        EXPECT_EQ(GDALSetRasterColorInterpretation(band, GCI_PaletteIndex), CE_None);
        // 255 lies above the largest pixel value of 250, so no pixel of the image counts as
        // missing and the pixels can be compared in full.
        EXPECT_EQ(GDALSetRasterNoDataValue(band, 255), CE_None);
        GDALDestroyColorTable(table);
        GDALClose(dataset);
    }
    const std::string output = f.folder.native("out.tif");
    const auto result = host(polynomialRun(input, output, IDENTITY_POINTS));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string reference = f.folder.native("gdalwarp.tif");
    // "-te" takes xmin, ymin, xmax, ymax. These are the outer edges of utmFixture, so both
    // programs write the same 100 × 80 grid.
    const auto warped = TESTING::runProgram("/usr/bin/gdalwarp",
                                            {"-q", "-r", "near", "-tr", "10", "10", "-te", "500000",
                                             "5599200", "501000", "5600000", input, reference},
                                            "/");
    ASSERT_EQ(warped.status, 0) << warped.err;
    // Compares no-data value, interpretation, the whole table and the pixels of both files. It
    // prints the first three as well, so that two files which both lost their palette would not
    // pass as equal.
    const auto compared =
        python("import sys\n"
               "from osgeo import gdal\n"
               "def info(p):\n"
               "    d = gdal.Open(p)\n"
               "    b = d.GetRasterBand(1)\n"
               "    t = b.GetColorTable()\n"
               "    return (b.GetNoDataValue(), gdal.GetColorInterpretationName("
               "b.GetColorInterpretation()),\n"
               "            [t.GetColorEntry(i) for i in range(t.GetCount())] if t else None,\n"
               "            b.ReadAsArray().tolist())\n"
               "a, b = info(sys.argv[1]), info(sys.argv[2])\n"
               "print(a[0], a[1], a[2] is not None and len(a[2]), a == b)\n",
               {output, reference});
    EXPECT_EQ(compared.out, "255.0 Palette 256 True\n") << compared.err;
}

TEST(HostResample, AStoppedRunLeavesNoPartialImageOrModelFile)
{
    ResampleFixture f;
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", f.folder.native("bin")};
    // A stand-in that begins a partial image as the warp names it (this machine, its own process)
    // and hangs until it is ended.
    TESTING::writeScript(
        f.folder, "bin/resampleprocess",
        "#!/bin/sh\n"
        "out=\"$(sed -n 4p \"${1#@}\")\"\n"
        "host=\"$(hostname | tr -cd 'A-Za-z0-9-' | cut -c1-32)\"\n"
        "partial=\"$(dirname \"$out\")/.warp_${host}_$$_0\"\n"
        "mkdir \"$partial\" && printf partial > \"$partial/$(basename \"$out\")\"\n"
        "exec sleep 30\n");
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    auto arguments = polynomialRun(input, f.folder.native("out.tif"), IDENTITY_POINTS);
    arguments.push_back("-waitTime=1");
    const auto result = host(arguments);
    EXPECT_EQ(result.status, 1) << result.err;
    // Neither the ".warp_" folder nor the image may remain. The ended program could not remove
    // them itself, so the host has to.
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"bin", "in.tif", "tmp"}));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(f.folder.native("tmp")))
        left.push_back(entry.path().filename().string());
    // On success the resampling program deletes its model file. Here it was ended before that, and
    // the temporary folder must still hold nothing but the fixture's own file.
    EXPECT_EQ(left, std::vector<std::string>{".keep"});

    // A calibration and a computation alone leave no model file either.
    for (const char* only : {"-calibrateOnly=true", "-computeOnly=true"})
    {
        SCOPED_TRACE(only);
        auto calibrate = polynomialRun(input, "", IDENTITY_POINTS);
        // The helper writes an "-outputImage=" option even for an empty name. Both runs are meant
        // to do without an output, so the whole option is taken out.
        calibrate.erase(std::remove_if(calibrate.begin(), calibrate.end(),
                                       [](const std::string& a)
                                       { return a.rfind("-outputImage=", 0) == 0; }),
                        calibrate.end());
        calibrate.push_back(only);
        const auto run = host(calibrate);
        EXPECT_EQ(run.status, 0) << run.err;
        left.clear();
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(f.folder.native("tmp")))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{".keep"});
    }
}

// Runs a series of faulty writers with the input as output. Whatever goes wrong in writing the new
// image, the input must keep its bytes and the temporary must go.
TEST(HostResample, ABrokenResamplingOntoTheInputLeavesItAsItWasAndNoTemporary)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    const std::string before = fileBytes(input);
    for (const TESTING::BrokenWriter& writer : TESTING::brokenWriters())
    {
        SCOPED_TRACE(std::string("resampleprocess ") + writer.name);
        // The tools live in a folder of their own, so the list of the image folder at the end
        // shows what the host left and nothing of the test's.
        ScratchFolder tools;
        ScopedEnvironment binPath{"ERDAS_BIN_PATH", tools.native()};
        TESTING::writeBrokenWriter(tools, "resampleprocess", 4, input, writer);
        const auto result = host(polynomialRun(input, input, IDENTITY_POINTS));
        EXPECT_EQ(result.status, 1) << result.err;
        // An empty text means that the writer itself reports no failure. The run must then fail at
        // the later step, when its image is to replace the input, and say so.
        const std::string reason = *writer.reported != '\0'
                                       ? "Process 'resampleprocess' " + std::string(writer.reported)
                                       : "Cannot replace '" + input + "' by '";
        EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
        // A plain comparison instead of EXPECT_EQ, which would print the bytes of both images on
        // failure.
        EXPECT_TRUE(fileBytes(input) == before) << "the input changed";
        EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"in.tif", "tmp"}));
    }
}

// A warp that was killed leaves its ".warp_<host>_<pid>_0" folder behind. The next run beside it
// clears those whose process has ended on this machine and keeps the ones that may still be in
// use.
TEST(HostResample, PartialImagesOfEndedWarpsGoWithTheNextWarp)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    char name[256] = {};
    // The size is one less than the buffer, which was filled with zeros, so the name ends in a
    // zero even if it is cut off.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    std::string tag;
    // Keeps letters, digits and '-' and at most 32 characters, as the shell script in
    // AStoppedRunLeavesNoPartialImageOrModelFile does with tr and cut. "node-1.lan" becomes
    // "node-1lan".
    for (const char* c = name; *c != '\0' && tag.size() < 32; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-')
            tag += *c;
    // A process that has ended: a finished child of the test.
    const auto ended = TESTING::runProgram("/bin/sh", {"-c", "echo $$"}, "/");
    // The shell printed its own number and has ended since; the last character removed is the
    // newline of echo.
    const std::string dead =
        ".warp_" + tag + "_" + ended.out.substr(0, ended.out.size() - 1) + "_0";
    // The test's own process id stands for a warp that is still running.
    const std::string alive = ".warp_" + tag + "_" + std::to_string(::getpid()) + "_0";
    // For another machine's name the process number says nothing here, so that folder has to stay.
    const std::string elsewhere = ".warp_otherhost_1_0";
    for (const std::string& partial : {dead, alive, elsewhere})
        f.folder.write(partial + "/out.tif", "partial");
    const auto result = host(polynomialRun(input, f.folder.native("out.tif"), IDENTITY_POINTS));
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> expected = {alive, elsewhere, "in.tif", "out.tif", "tmp"};
    // The order of the two remaining ".warp_" names depends on this machine's name, so the
    // expected list is sorted here instead of being written in order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(f.folder.entries(), expected);
}

TEST(HostResample, TurnedBilinearIsAsCloseToExactSamplingAsGdalwarp)
{
    ResampleFixture f;
    // A 600 × 600 image of smooth ramps and a fine texture, turned by 20° in its geotransform;
    // the rectification onto a north-up grid samples it between pixel centres everywhere.
    const int size = 600;
    const double a = 20.0 * PI / 180.0;
    RasterFixture turned;
    turned.driver = "GTiff";
    turned.columns = size;
    turned.rows = size;
    // Both axis vectors have length 1, since cos² + sin² = 1, so a pixel measures one unit
    // although the image is turned. The north-up output is expected to use that same size.
    turned.geoTransform = {500000, std::cos(a), std::sin(a), 5600000, std::sin(a), -std::cos(a)};
    turned.epsg = 25832;
    const std::string input = f.folder.native("in.tif");
    std::string error;
    ASSERT_TRUE(turned.write(input, error)) << error;
    // The cast comes before the multiplication, so the product is formed in size_t.
    std::vector<unsigned char> values(static_cast<std::size_t>(size) * size);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            values[static_cast<std::size_t>(r) * size + c] =
                static_cast<unsigned char>(127.5 + 60 * std::sin(c * 0.21) * std::cos(r * 0.17) +
                                           60 * std::sin((c + r) * 0.9));
    {
        GDALDatasetH dataset = GDALOpen(input.c_str(), GA_Update);
        ASSERT_NE(dataset, nullptr);
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, size, size,
                               values.data(), size, size, GDT_Byte, 0, 0),
                  CE_None);
        GDALClose(dataset);
    }
    const std::string output = f.folder.native("out.tif");
    const auto result = host({"executeGMAffine", "-image=" + input, "-output=" + output,
                              "-interpolationMethod=Bilinear Interpolation"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Raster ours = readImage(output);
    const auto& gt = ours.geoTransform;
    ASSERT_NEAR(gt[1], 1.0, 1e-9);
    char te[4][40];
    // Passes the output's own extent to gdalwarp in its order xmin, ymin, xmax, ymax. Seventeen
    // digits keep the values exact, so both results share one grid and can be compared pixel by
    // pixel.
    std::snprintf(te[0], sizeof te[0], "%.17g", gt[0]);
    std::snprintf(te[1], sizeof te[1], "%.17g", gt[3] + gt[5] * ours.rows);
    std::snprintf(te[2], sizeof te[2], "%.17g", gt[0] + gt[1] * ours.columns);
    std::snprintf(te[3], sizeof te[3], "%.17g", gt[3]);
    const std::string reference = f.folder.native("gdalwarp.tif");
    const auto warped = TESTING::runProgram("/usr/bin/gdalwarp",
                                            {"-q", "-r", "bilinear", "-tr", "1", "1", "-te", te[0],
                                             te[1], te[2], te[3], input, reference},
                                            "/");
    ASSERT_EQ(warped.status, 0) << warped.err;
    const Raster theirs = readImage(reference);
    ASSERT_EQ(theirs.columns, ours.columns);
    ASSERT_EQ(theirs.rows, ours.rows);

    // Exact bilinear sampling at each output pixel centre, where all four neighbours exist.
    double inverse[6];
    ASSERT_TRUE(GDALInvGeoTransform(turned.geoTransform->data(), inverse));
    double ourSum = 0.0;
    double theirSum = 0.0;
    int count = 0;
    for (int r = 0; r < ours.rows; ++r)
        for (int c = 0; c < ours.columns; ++c)
        {
            const double x = gt[0] + (c + 0.5) * gt[1];
            const double y = gt[3] + (r + 0.5) * gt[5];
            // The inverse geotransform gives positions from the outer edge; subtracting 0.5 counts
            // from pixel centres, which bilinear weights refer to. An edge position of 10.5
            // becomes 10.0 and takes pixel 10 alone.
            const double px = inverse[0] + inverse[1] * x + inverse[2] * y - 0.5;
            const double py = inverse[3] + inverse[4] * x + inverse[5] * y - 0.5;
            const int x0 = static_cast<int>(std::floor(px));
            const int y0 = static_cast<int>(std::floor(py));
            // Also leaves out one ring of pixels more than the four neighbours need, so the
            // treatment of the border does not enter the comparison.
            if (x0 < 1 || y0 < 1 || x0 + 2 >= size || y0 + 2 >= size)
                continue;
            const double fx = px - x0;
            const double fy = py - y0;
            auto v = [&](int cc, int rr)
            { return static_cast<double>(values[static_cast<std::size_t>(rr) * size + cc]); };
            // Weights the neighbours by nearness. With fx = 0.25 and fy = 0 the value is 0.75 of
            // the left pixel plus 0.25 of the right one in the upper row.
            const double exact = (1 - fy) * ((1 - fx) * v(x0, y0) + fx * v(x0 + 1, y0)) +
                                 fy * ((1 - fx) * v(x0, y0 + 1) + fx * v(x0 + 1, y0 + 1));
            // The outputs are bytes while the exact value has a fraction, so even perfect sampling
            // deviates by about 0.25 on average from rounding. The mean is therefore held against
            // gdalwarp's and not against zero.
            ourSum += std::fabs(ours.at(c, r) - exact);
            theirSum += std::fabs(theirs.at(c, r) - exact);
            ++count;
        }
    // The input has 360,000 pixels of the same size as the output's. More than 200,000 counted
    // ones show that the means rest on the bulk of the image.
    ASSERT_GT(count, 200000);
    const double ourMean = ourSum / count;
    const double theirMean = theirSum / count;
    std::printf("mean deviation from exact bilinear sampling: ours %.4f, gdalwarp %.4f\n", ourMean,
                theirMean);
    EXPECT_LE(ourMean, theirMean);
}

TEST(HostResample, APreferenceStoreOfTheWrongShapeLeavesNoModelFile)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    // Valid JSON, but "filepref" is a number where a group of settings belongs. Forcing pyramids
    // makes the run deal with that preference, so the trouble comes in the middle of its work.
    f.folder.write("user/Orvane/imagine-preferences.json", "{\"filepref\": 5}");
    auto arguments = polynomialRun(input, f.folder.native("out.tif"), IDENTITY_POINTS);
    arguments.push_back("-forcePyramidCreation=true");
    // Whatever the run makes of the store, its model file goes with it.
    host(arguments);
    // The status of the run is left open on purpose. What counts is that the temporary folder
    // holds nothing but the fixture's file.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(f.folder.native("tmp")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{".keep"});
}

TEST(HostResample, AHardLinkToTheInputReceivesTheNewImageAndTheInputStays)
{
    ResampleFixture f;
    const std::string input = writeImage(f.folder, "in.tif", utmFixture());
    const std::string link = f.folder.native("link.tif");
    // Both names now refer to the same file content. Writing into the output in place would change
    // the input as well, so the host has to put a new file under the link's name.
    ASSERT_EQ(::link(input.c_str(), link.c_str()), 0);
    const std::string before = fileBytes(input);
    const auto result = host({"executeGMAffine", "-image=" + input, "-output=" + link,
                              "-interpolationMethod=Nearest Neighbor", "-offset=10#0"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The input keeps its bytes while the link shows the shifted edge, so the two names no longer
    // share one file.
    EXPECT_EQ(fileBytes(input), before);
    EXPECT_NEAR(readImage(link).geoTransform[0], 500010.0, 1e-6);
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"in.tif", "link.tif", "tmp"}));
}

namespace
{
// The encoder's own word on a JPEG 2000 file: "LOSSLESS" or "LOSSY".
std::string reversibility(const std::string& path)
{
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    // The text differs from both words of the encoder, so a file that cannot be opened fails the
    // comparison with a readable message.
    if (!dataset)
        return "<no image>";
    const char* value =
        GDALGetMetadataItem(dataset, "COMPRESSION_REVERSIBILITY", "IMAGE_STRUCTURE");
    // Copies the item before the dataset that owns it is closed; a missing item becomes an empty
    // text.
    const std::string text = value ? value : "";
    GDALClose(dataset);
    return text;
}

void setCompressionRatio(double ratio)
{
    // Writes the preference from the test's own process. Call it while a ResampleFixture is alive,
    // so that the store lies in the fixture's folder, where the host started afterwards finds it.
    // The assertion leaves this helper alone; the calling test goes on.
    IMAGINE::PreferenceStore store;
    IMAGINE::PreferenceStore::Value value;
    value.number = ratio;
    ASSERT_TRUE(store.put("ej2k", "greyscale_compression_ratio",
                          IMAGINE::PreferenceStore::Kind::Number, value))
        << store.getErrorText();
}
} // namespace

TEST(HostResample, PolynomialProgramWritesJpeg2000AsItWritesGeoTiff)
{
    ResampleFixture f;
    RasterFixture plain;
    plain.driver = "GTiff";
    plain.columns = 100;
    plain.rows = 80;
    const std::string input = writeImage(f.folder, "scan.tif", plain);
    auto result = host(polynomialProgramRun(input, f.folder.native("rect.tif"), 1));
    ASSERT_EQ(result.status, 0) << result.err;
    const Raster tif = readImage(f.folder.native("rect.tif"));

    // A ratio of 1 asks for no reduction, so the encoder must work without loss, and the pixels
    // can be compared exactly with those of the GeoTIFF.
    setCompressionRatio(1.0);
    result = host(polynomialProgramRun(input, f.folder.native("rect.jp2"), 1));
    ASSERT_EQ(result.status, 0) << result.err;
    const Raster jp2 = readImage(f.folder.native("rect.jp2"));
    EXPECT_EQ(reversibility(f.folder.native("rect.jp2")), "LOSSLESS");
    EXPECT_EQ(jp2.columns, tif.columns);
    EXPECT_EQ(jp2.rows, tif.rows);
    EXPECT_EQ(jp2.values, tif.values);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(jp2.geoTransform[i], tif.geoTransform[i], 1e-9) << i;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(jp2.wkt.c_str());
    // The projection read from a JPEG 2000 file need not name its code at the top level.
    // Identifying it first lets the code be compared instead of the wording of the text.
    EXPECT_EQ(OSRAutoIdentifyEPSG(srs), OGRERR_NONE) << jp2.wkt;
    const char* code = OSRGetAuthorityCode(srs, nullptr);
    // EXPECT_STREQ gets an empty text in place of a null pointer. The code belongs to srs, so it
    // is compared before srs is destroyed.
    EXPECT_STREQ(code ? code : "", "25832");
    OSRDestroySpatialReference(srs);

    // A ratio of 10 asks for a tenth of the data: lossy.
    setCompressionRatio(10.0);
    result = host(polynomialProgramRun(input, f.folder.native("rect10.jp2"), 1));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(reversibility(f.folder.native("rect10.jp2")), "LOSSY");

    // JPEG is copied the same way.
    result = host(polynomialProgramRun(input, f.folder.native("rect.jpg"), 1));
    ASSERT_EQ(result.status, 0) << result.err;
    // JPEG loses detail, so size and georeference are compared and the pixels are not.
    const Raster jpg = readImage(f.folder.native("rect.jpg"));
    EXPECT_EQ(jpg.columns, tif.columns);
    EXPECT_EQ(jpg.rows, tif.rows);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(jpg.geoTransform[i], tif.geoTransform[i], 1e-9) << i;

    // Nothing is left of the intermediate images.
    for (const auto& entry : std::filesystem::directory_iterator(f.folder.native()))
    {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".warp_"), std::string::npos) << name;
        // The fixture's own folder "tmp" is the one name that may contain these letters, found
        // there at position 0. In the other names the search must find nothing.
        EXPECT_EQ(name.find("tmp"), name == "tmp" ? 0 : std::string::npos) << name;
    }
}

TEST(HostResample, AJpeg2000RunEndedMidwayLeavesNoImageOrTemporaryFile)
{
    ResampleFixture f;
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", f.folder.native("bin")};
    // The real program, ended with SIGKILL as soon as its intermediate GeoTIFF exists: the
    // encoding of a large image is then still under way.
    TESTING::writeScript(f.folder, "bin/resampleprocess",
                         "#!/bin/sh\n"
                         "out=\"$(sed -n 4p \"${1#@}\")\"\n"
                         "dir=\"$(dirname \"$out\")\"\n"
                         "\"" +
                             std::string(ORVANE_TEST_IMAGINE_BIN) +
                             "/resampleprocess\" \"$@\" &\n"
                             "pid=$!\n"
                             "while kill -0 $pid 2>/dev/null; do\n"
                             "  if ls \"$dir\"/.warp_*/*.tif >/dev/null 2>&1; then\n"
                             "    kill -9 $pid; wait $pid; echo ended > \"" +
                             f.folder.native("ended") +
                             "\"; exit 1\n"
                             "  fi\n"
                             "  sleep 0.01\n"
                             "done\n"
                             "wait $pid\n");
    // 9,000,000 pixels keep the encoder busy for longer than the script's pause of 0.01 s between
    // two looks, so the program can be caught at work.
    RasterFixture large;
    large.driver = "GTiff";
    large.columns = 3000;
    large.rows = 3000;
    const std::string input = writeImage(f.folder, "scan.tif", large);
    const auto result = host(polynomialProgramRun(input, f.folder.native("rect.jp2"), 1));
    // SIGKILL cannot be handled, so the program had no chance to clean up after itself. What is
    // gone afterwards was removed by the host.
    EXPECT_EQ(result.status, 1) << result.err;
    // The script writes this file just when it has killed the program. If the program finished
    // first, the file is missing and the test stops here instead of passing without having tested
    // an interruption.
    ASSERT_EQ(f.folder.read("ended"), "ended\n") << "the program ended before it was stopped";
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"bin", "ended", "scan.tif", "tmp"}));
}
