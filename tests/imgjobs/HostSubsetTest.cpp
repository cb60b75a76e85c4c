// "createSubset" through the shell host with the real "modeler" (model "subset.pmdl") and with
// stand-ins, including output onto the input.
#include "ImgjobsTestSupport.h"
#include "main/ProcessResult.h"
#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using TESTING::RasterFixture;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string HOST = ORVANE_TEST_HOST;

TESTING::ProcessResult host(const std::vector<std::string>& arguments,
                            const std::string& workingFolder = "/")
{
    return TESTING::runProgram(HOST, arguments, workingFolder);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// 40x30, 3 x u16, value 1000*band + 50*row + col, origin (500000, 5600000), 10 m, EPSG 25832.
std::string writeSubsetFixture(const ScratchFolder& folder, const std::string& name,
                               int columns = 40, int rows = 30)
{
    RasterFixture fixture;
    fixture.columns = columns;
    fixture.rows = rows;
    fixture.bands = 3;
    fixture.type = GDT_UInt16;
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = 25832;
    std::string error;
    const std::string path = folder.native(name);
    EXPECT_TRUE(fixture.write(path, error)) << error;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    EXPECT_NE(dataset, nullptr);
    std::vector<std::uint16_t> values(static_cast<std::size_t>(columns * rows));
    for (int band = 1; band <= 3; ++band)
    {
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                values[static_cast<std::size_t>(row * columns + column)] =
                    static_cast<std::uint16_t>(1000 * band + 50 * row + column);
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Write, 0, 0, columns, rows,
                               values.data(), columns, rows, GDT_UInt16, 0, 0),
                  CE_None);
    }
    GDALClose(dataset);
    return path;
}

struct Window
{
    int columns = 0;
    int rows = 0;
    int bands = 0;
    std::array<double, 6> transform{};
    int epsg = 0;
    std::vector<std::uint16_t> pixels;
};

Window readWindow(const std::string& path, int x, int y, int columns, int rows)
{
    Window window;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr)
        return window;
    window.columns = columns;
    window.rows = rows;
    window.bands = GDALGetRasterCount(dataset);
    GDALGetGeoTransform(dataset, window.transform.data());
    OGRSpatialReferenceH reference = GDALGetSpatialRef(dataset);
    if (reference != nullptr)
    {
        const char* code = OSRGetAuthorityCode(reference, nullptr);
        window.epsg = code != nullptr ? std::atoi(code) : 0;
    }
    window.pixels.resize(static_cast<std::size_t>(columns * rows * window.bands));
    for (int band = 1; band <= window.bands; ++band)
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Read, x, y, columns, rows,
                               window.pixels.data() +
                                   static_cast<std::size_t>((band - 1) * columns * rows),
                               columns, rows, GDT_UInt16, 0, 0),
                  CE_None);
    GDALClose(dataset);
    return window;
}

// The subset's whole raster with its size, type name and georeference.
Window readWhole(const std::string& path, std::string* typeName = nullptr)
{
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr)
        return {};
    const int columns = GDALGetRasterXSize(dataset);
    const int rows = GDALGetRasterYSize(dataset);
    if (typeName != nullptr)
        *typeName = GDALGetDataTypeName(GDALGetRasterDataType(GDALGetRasterBand(dataset, 1)));
    GDALClose(dataset);
    return readWindow(path, 0, 0, columns, rows);
}

// The real toolkit programs of the build, and a private TMPDIR.
struct RealModeler
{
    ScratchFolder folder;
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", std::string(ORVANE_TEST_IMAGINE_BIN)};
    ScopedEnvironment tmp{"TMPDIR", folder.native()};
};
} // namespace

TEST(HostSubset, FileBoxCutsThePixelsOfTheWindow)
{
    RealModeler real;
    ScratchFolder folder;
    const std::string input = writeSubsetFixture(folder, "a.img");
    const auto result =
        host({"createSubset", "-image=" + input, "-output=" + folder.native("s.img"),
              "-boundingBox=5#4#14#19", "-boundingBoxType=File"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "Start of batch program 'CreateSubsetProgram'\n"));
    EXPECT_TRUE(contains(result.err, "Subset file '" + folder.native("s.img") + "' written.\n"));
    EXPECT_TRUE(contains(result.err, "Batch Program 'CreateSubProgram' finished.\n")) << result.err;
    std::string type;
    const Window subset = readWhole(folder.native("s.img"), &type);
    EXPECT_EQ(subset.columns, 10);
    EXPECT_EQ(subset.rows, 16);
    EXPECT_EQ(subset.bands, 3);
    EXPECT_EQ(type, "UInt16");
    EXPECT_EQ(subset.pixels, readWindow(input, 5, 4, 10, 16).pixels);
    // Upper-left pixel centre (500055, 5599955).
    EXPECT_DOUBLE_EQ(subset.transform[0] + subset.transform[1] / 2, 500055.0);
    EXPECT_DOUBLE_EQ(subset.transform[3] + subset.transform[5] / 2, 5599955.0);
    const auto properties = host({"getImageProperties", "-image=" + folder.native("s.img")});
    EXPECT_TRUE(contains(properties.out, "epsgCode=25832\n")) << properties.out;

    // The same rectangle as a map box and as an AOI.
    auto map = host({"createSubset", "-image=" + input, "-output=" + folder.native("m.tif"),
                     "-boundingBox=500055#5599955#500145#5599805", "-boundingBoxType=Map"});
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_EQ(readWhole(folder.native("m.tif")).pixels, subset.pixels);
    folder.write("r.aoi",
                 "{\"type\":\"FeatureCollection\",\"orvane:aoi\":{\"version\":1},\"features\":[{"
                 "\"type\":\"Feature\",\"properties\":{\"name\":\"Element_0\"},\"geometry\":{"
                 "\"type\":\"Polygon\",\"coordinates\":[[[500055,5599955],[500145,5599955],"
                 "[500145,5599805],[500055,5599805],[500055,5599955]]]}}]}\n");
    auto aoi = host({"createSubset", "-image=" + input, "-output=" + folder.native("aoi.img"),
                     "-aoiFile=" + folder.native("r.aoi"), "-boundingBox=1#2#3"});
    ASSERT_EQ(aoi.status, 0) << aoi.err;
    EXPECT_EQ(readWhole(folder.native("aoi.img")).pixels, subset.pixels);
}

TEST(HostSubset, ArgumentsOfTheModel)
{
    ScratchFolder folder;
    ScopedEnvironment binPath("ERDAS_BIN_PATH", folder.native("bin"));
    ScopedEnvironment tmp("TMPDIR", folder.native("tmp"));
    folder.write("tmp/.keep", "");
    TESTING::writeRecordingStandIn(folder, "bin/modeler", folder.native("record"), 0);
    const std::string input = writeSubsetFixture(folder, "a.img");
    auto result = host({"createSubset", "-image=" + input, "-output=" + folder.native("s.img"),
                        "-boundingBox=5#4#14#19", "-boundingBoxType=File"});
    // The stand-in writes no image: nothing replaces the output, and the run says so.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "Cannot replace '" + folder.native("s.img") + "'"))
        << result.err;
    const std::string file = folder.read("record/file");
    std::vector<std::string> lines;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 25u) << file;
    EXPECT_EQ(lines[0], "24");
    EXPECT_EQ(lines[1], "modeler");
    const std::vector<std::string> expected = {"-nq",
                                               "subset.pmdl",
                                               "-meter",
                                               "-state",
                                               "\"" + input + "\"",
                                               "Integer",
                                               "1:3",
                                               "\"" + folder.native("s_tmpFile_.img") + "\"",
                                               "Unsigned_16_bit",
                                               "Integer",
                                               "5",
                                               "19",
                                               "14",
                                               "4",
                                               "File",
                                               "useall",
                                               "Continuous",
                                               "\"Continuous\"",
                                               "\"Continuous\"",
                                               "\"None\"",
                                               "",
                                               "",
                                               "(3)"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);

    // An AOI's box goes as a map box with six decimals.
    folder.write("r.aoi",
                 "{\"type\":\"FeatureCollection\",\"orvane:aoi\":{\"version\":1},\"features\":[{"
                 "\"type\":\"Feature\",\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[["
                 "500055,5599955],[500145.5,5599955],[500145.5,5599805],[500055,5599955]]]}}]}");
    result = host({"createSubset", "-image=" + input, "-output=" + folder.native("s.img"),
                   "-aoiFile=" + folder.native("r.aoi")});
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string aoiFile = folder.read("record/file");
    EXPECT_TRUE(contains(aoiFile, "\n500055.000000\n5599805.000000\n500145.500000\n"
                                  "5599955.000000\nMap\n"))
        << aoiFile;
    EXPECT_TRUE(contains(aoiFile, "\n\"" + folder.native("r.aoi") + "\"\n")) << aoiFile;
}

TEST(HostSubset, ParameterFailures)
{
    RealModeler real;
    ScratchFolder folder;
    const std::string input = writeSubsetFixture(folder, "a.img");
    folder.write("t.aoi", "EHFA_HEADER_TAGxxxx");
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string protocol;
    };
    const std::vector<Case> cases = {
        {"three fields",
         {"-boundingBox=1#2#3", "-boundingBoxType=File"},
         "Not all required parameters were found.\nBatch Program interrupted.\n"},
        {"lower-case type",
         {"-boundingBox=1#2#3#4", "-boundingBoxType=map"},
         "Parameter 'boundingBoxType' must be 'File' or 'Map'.\nNot all required parameters were "
         "found.\nBatch Program interrupted.\n"},
        {"no box",
         {},
         "Parameter 'boundingBox' not found, needed when no AOI provided.\nParameter "
         "'boundingBoxType' not found, needed when no AOI provided.\nNot all required parameters "
         "were found.\nBatch Program interrupted.\n"},
        {"toolkit AOI",
         {"-aoiFile=" + folder.native("t.aoi")},
         "AOI file '" + folder.native("t.aoi") +
             "' is in the IMAGINE format, which cannot be read here.\nNot all required "
             "parameters were found.\nBatch Program interrupted.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"createSubset", "-image=" + input,
                                              "-output=" + folder.native("s.img")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, "Start of batch program 'CreateSubsetProgram'\n" +
                                             std::string("status: Creating Subset ...\n") +
                                             c.protocol))
            << result.err;
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "t.aoi"}));
}

TEST(HostSubset, InPlaceReplacesTheInputOnlyAfterSuccess)
{
    RealModeler real;
    for (const std::string& spelling :
         {std::string("same"), std::string("dot"), std::string("link"), std::string("dotted")})
    {
        SCOPED_TRACE(spelling);
        ScratchFolder folder;
        const std::string name = spelling == "dotted" ? "scene.copy.img" : "a.img";
        const std::string input = writeSubsetFixture(folder, name);
        const Window expected = readWindow(input, 5, 4, 10, 16);
        // Pyramids in an ".rrd" and a statistics side-car of the old image.
        CPLSetConfigOption("HFA_USE_RRD", "YES");
        GDALDatasetH dataset = GDALOpen(input.c_str(), GA_Update);
        const int levels[] = {2};
        EXPECT_EQ(GDALBuildOverviews(dataset, "NEAREST", 1, levels, 0, nullptr, nullptr, nullptr),
                  CE_None);
        GDALClose(dataset);
        CPLSetConfigOption("HFA_USE_RRD", nullptr);
        folder.write(name + ".aux.xml", "<PAMDataset/>");
        const std::string base = name.substr(0, name.size() - 4);
        ASSERT_TRUE(std::filesystem::exists(folder.native(base + ".rrd")));

        std::string output = input;
        std::string working = "/";
        if (spelling == "dot")
        {
            output = "./" + name;
            working = folder.native();
        }
        else if (spelling == "link")
        {
            std::filesystem::create_symlink(input, folder.native("link.img"));
            output = folder.native("link.img");
        }
        const auto result = host({"createSubset", "-image=" + input, "-output=" + output,
                                  "-boundingBox=5#4#14#19", "-boundingBoxType=File"},
                                 working);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(result.err, "Subset file '" + (spelling == "dot" ? input : output) +
                                             "' written.\n"))
            << result.err;
        const Window subset = readWhole(input);
        EXPECT_EQ(subset.columns, 10);
        EXPECT_EQ(subset.rows, 16);
        EXPECT_EQ(subset.pixels, expected.pixels);
        std::vector<std::string> entries = {name};
        if (spelling == "link")
            entries.push_back("link.img");
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(folder.entries(), entries);
    }
}

TEST(HostSubset, FailedRunsKeepTheInputByteForByte)
{
    ScratchFolder folder;
    const std::string input = writeSubsetFixture(folder, "a.img");
    const std::string before = folder.read("a.img");
    {
        RealModeler real;
        const auto result = host({"createSubset", "-image=" + input, "-output=" + input,
                                  "-boundingBox=100#100#120#120", "-boundingBoxType=File"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, "modeler: subset box lies outside the image\n"))
            << result.err;
        EXPECT_TRUE(contains(result.err, "Batch Program interrupted.\n"));
        EXPECT_EQ(folder.read("a.img"), before);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
    }
    {
        // A stand-in that writes half an image and fails.
        ScratchFolder tools;
        ScopedEnvironment binPath("ERDAS_BIN_PATH", tools.native());
        TESTING::writeScript(tools, "modeler",
                             "#!/bin/sh\nf=$(sed -n 10p \"${1#@}\" | tr -d '\"')\n"
                             "head -c 3000 '" +
                                 input + "' > \"$f\"\nexit 1\n");
        const auto result = host({"createSubset", "-image=" + input, "-output=" + input,
                                  "-boundingBox=5#4#14#19", "-boundingBoxType=File"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, "Prozess 'modeler' mit Status 1 beendet.\n"))
            << result.err;
        EXPECT_TRUE(contains(result.err, "Batch Program interrupted.\n"));
        EXPECT_EQ(folder.read("a.img"), before);
        // The half image under the temporary name goes; the input is untouched.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
    }
}
