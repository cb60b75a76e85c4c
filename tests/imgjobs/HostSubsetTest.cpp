// "createSubset" through the shell host with the real "modeler" (model "subset.pmdl") and with
// stand-ins, including output onto the input.
#include "ImgjobsTestSupport.h"
#include "main/ProcessResult.h"
#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

using TESTING::RasterFixture;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string HOST = ORVANE_TEST_HOST;

// The working folder matters only for a relative path in the arguments; the in-place test passes
// the image's folder for its "./" spelling.
TESTING::ProcessResult host(const std::vector<std::string>& arguments,
                            const std::string& workingFolder = "/")
{
    return TESTING::runProgram(HOST, arguments, workingFolder);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// 40x30, 3 x u16, value 1000*band + 50*row + col, origin (500000, 5600000), 10 m, EPSG 25832;
// a GeoTIFF for a name ending in ".tif", else an HFA image.
std::string writeSubsetFixture(const ScratchFolder& folder, const std::string& name,
                               int columns = 40, int rows = 30)
{
    RasterFixture fixture;
    // The driver follows the extension because the fixture itself does not look at the name. The
    // extension includes its dot.
    if (std::filesystem::path(name).extension() == ".tif")
        fixture.driver = "GTiff";
    fixture.columns = columns;
    fixture.rows = rows;
    fixture.bands = 3;
    fixture.type = GDT_UInt16;
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = 25832;
    std::string error;
    const std::string path = folder.native(name);
    EXPECT_TRUE(fixture.write(path, error)) << error;
    // The fixture creates the file with its georeference. It is then opened again for update to
    // give the pixels values that tell their position.
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    EXPECT_NE(dataset, nullptr);
    // Holds one band and is filled anew for the next one.
    std::vector<std::uint16_t> values(static_cast<std::size_t>(columns * rows));
    for (int band = 1; band <= 3; ++band)
    {
        // In the default size the values within a band all differ, since the row step of 50 is
        // larger than the 40 columns: a window cut one pixel off gives other numbers. Band 2, row
        // 4, column 5 holds 2000 + 200 + 5 = 2205. The largest value, 4489, fits 16 bits.
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                values[static_cast<std::size_t>(row * columns + column)] =
                    static_cast<std::uint16_t>(1000 * band + 50 * row + column);
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Write, 0, 0, columns, rows,
                               values.data(), columns, rows, GDT_UInt16, 0, 0),
                  CE_None);
    }
    // The pixels may still be in GDAL's cache until the close, and the host reads the file from
    // another process.
    GDALClose(dataset);
    return path;
}

// The pixels lie band after band and row by row within a band, so two windows of the same size can
// be compared as whole vectors.
struct Window
{
    int columns = 0;
    int rows = 0;
    int bands = 0;
    // The transform of the whole image the window was read from; it is not moved to the window's
    // corner.
    std::array<double, 6> transform{};
    int epsg = 0;
    std::vector<std::uint16_t> pixels;
};

// Reads the window from each band. A file that does not open gives an empty window with size 0,
// which the comparisons in the tests then report.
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
    // A window of 10 x 16 pixels in 3 bands takes 480 values, and band 2 starts at index 160.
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
    // The type is asked of band 1 alone, as the pixels below are converted to 16 bits on reading
    // and would not show another type.
    if (typeName != nullptr)
        *typeName = GDALGetDataTypeName(GDALGetRasterDataType(GDALGetRasterBand(dataset, 1)));
    // Closed first, because readWindow opens the file again by its path.
    GDALClose(dataset);
    return readWindow(path, 0, 0, columns, rows);
}

// The real toolkit programs of the build, and a private TMPDIR.
struct RealModeler
{
    // Has to stay the first member: tmp takes its path from it. Members end in reverse order, so
    // the folder is still there while TMPDIR names it.
    ScratchFolder folder;
    // Set in the test's own environment, which the host inherits as its child.
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", std::string(ORVANE_TEST_IMAGINE_BIN)};
    ScopedEnvironment tmp{"TMPDIR", folder.native()};
};
} // namespace

// Cuts one rectangle in three ways, by file box, map box and AOI, and expects the same pixels from
// them.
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
    // The box names first and last pixel, both included, as left, top, right, bottom: 14 - 5 + 1 =
    // 10 columns and 19 - 4 + 1 = 16 rows.
    EXPECT_EQ(subset.columns, 10);
    EXPECT_EQ(subset.rows, 16);
    EXPECT_EQ(subset.bands, 3);
    EXPECT_EQ(type, "UInt16");
    EXPECT_EQ(subset.pixels, readWindow(input, 5, 4, 10, 16).pixels);
    // Upper-left pixel centre (500055, 5599955).
    EXPECT_DOUBLE_EQ(subset.transform[0] + subset.transform[1] / 2, 500055.0);
    // The transform holds the outer corner, so half a pixel is added to get the centre. Row 4 of
    // the input has its centre at 5600000 - 4.5 * 10 = 5599955.
    EXPECT_DOUBLE_EQ(subset.transform[3] + subset.transform[5] / 2, 5599955.0);
    // Asks the host itself, so the reference system is checked in the way later jobs would read
    // it.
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
    // The box has three fields, which is refused when it is used. The run succeeds, so a given AOI
    // takes the place of the box and the box is not checked.
    auto aoi = host({"createSubset", "-image=" + input, "-output=" + folder.native("aoi.img"),
                     "-aoiFile=" + folder.native("r.aoi"), "-boundingBox=1#2#3"});
    ASSERT_EQ(aoi.status, 0) << aoi.err;
    EXPECT_EQ(readWhole(folder.native("aoi.img")).pixels, subset.pixels);
}

// Puts a recording program in the place of the modeler, to check the exact command line the host
// builds for the model.
TEST(HostSubset, ArgumentsOfTheModel)
{
    ScratchFolder folder;
    ScopedEnvironment binPath("ERDAS_BIN_PATH", folder.native("bin"));
    ScopedEnvironment tmp("TMPDIR", folder.native("tmp"));
    // Writing this file creates the folder that TMPDIR already names.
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
    // The record has the number of words first and then one word per line: the count, the
    // program's name and 23 arguments make 25 lines. Empty arguments keep their own line.
    ASSERT_EQ(lines.size(), 25u) << file;
    EXPECT_EQ(lines[0], "24");
    EXPECT_EQ(lines[1], "modeler");
    // The box changes its order on the way: the host is called with left, top, right, bottom, and
    // the model gets 5, 19, 14, 4, which is left, bottom, right, top. The output is a temporary
    // beside the requested file, and paths are passed inside quotes.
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
    std::vector<std::string> arguments(lines.begin() + 2, lines.end());
    for (std::string& argument : arguments)
        argument = TESTING::withoutTemporaryWriter(argument);
    EXPECT_EQ(arguments, expected);

    // An AOI's box goes as a map box with six decimals.
    folder.write("r.aoi",
                 "{\"type\":\"FeatureCollection\",\"orvane:aoi\":{\"version\":1},\"features\":[{"
                 "\"type\":\"Feature\",\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[["
                 "500055,5599955],[500145.5,5599955],[500145.5,5599805],[500055,5599955]]]}}]}");
    // The ring is a triangle, so the model gets the box around it and not its vertices.
    result = host({"createSubset", "-image=" + input, "-output=" + folder.native("s.img"),
                   "-aoiFile=" + folder.native("r.aoi")});
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string aoiFile = folder.read("record/file");
    // The order is again left, bottom, right, top, now as map coordinates. The smallest and
    // largest values of the ring count, wherever they stand in it: 500145.5 becomes
    // "500145.500000".
    EXPECT_TRUE(contains(aoiFile, "\n500055.000000\n5599805.000000\n500145.500000\n"
                                  "5599955.000000\nMap\n"))
        << aoiFile;
    // The AOI file is passed on as well, in quotes, beside the box made from it.
    EXPECT_TRUE(contains(aoiFile, "\n\"" + folder.native("r.aoi") + "\"\n")) << aoiFile;
}

TEST(HostSubset, ParameterFailures)
{
    RealModeler real;
    ScratchFolder folder;
    const std::string input = writeSubsetFixture(folder, "a.img");
    // The first bytes are enough for the host to recognise the toolkit's own format and to name it
    // in the message; the rest of the text is no real content.
    folder.write("t.aoi", "EHFA_HEADER_TAGxxxx");
    // The shared start is that of a proper AOI file. The three files below are therefore refused
    // for their features and not for a missing header.
    const std::string head = "{\"type\":\"FeatureCollection\",\"orvane:aoi\":{\"version\":1},";
    folder.write("n.aoi", head + "\"features\":[5]}");
    folder.write("x.aoi", head + "\"features\":[{\"type\":\"Feature\",\"geometry\":{\"type\":"
                                 "\"Polygon\",\"coordinates\":\"x\"}}]}");
    folder.write("s.aoi", head + "\"features\":\"none\"}");
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string protocol;
    };
    // An empty argument list checks that both missing parameters are reported in one run, so the
    // user need not correct them one at a time. The AOI cases check that JSON of an unexpected
    // kind ends in a message that names the file.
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
        {"feature that is a number",
         {"-aoiFile=" + folder.native("n.aoi")},
         "AOI file '" + folder.native("n.aoi") +
             "' holds a feature that is no JSON object.\nNot all required parameters were "
             "found.\nBatch Program interrupted.\n"},
        {"coordinates that are a text",
         {"-aoiFile=" + folder.native("x.aoi")},
         "AOI file '" + folder.native("x.aoi") +
             "' holds a polygon whose coordinates are no list of rings.\nNot all required "
             "parameters were found.\nBatch Program interrupted.\n"},
        {"features that are a text",
         {"-aoiFile=" + folder.native("s.aoi")},
         "AOI file '" + folder.native("s.aoi") +
             "' holds no list of features.\nNot all required parameters were found.\nBatch "
             "Program interrupted.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"createSubset", "-image=" + input,
                                              "-output=" + folder.native("s.img")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.status, 1);
        // The start line, the status line and the messages have to follow each other directly. The
        // std::string in the middle is needed because two literals cannot be added.
        EXPECT_TRUE(contains(result.err, "Start of batch program 'CreateSubsetProgram'\n" +
                                             std::string("status: Creating Subset ...\n") +
                                             c.protocol))
            << result.err;
    }
    // The input and the four AOI files are all that is there: no output and no temporary stays
    // behind after refused parameters.
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"a.img", "n.aoi", "s.aoi", "t.aoi", "x.aoi"}));
}

// Names the input as the output in several spellings. The host has to see that they are the same
// file, write the subset and leave no part of the old image behind.
TEST(HostSubset, InPlaceReplacesTheInputOnlyAfterSuccess)
{
    RealModeler real;
    for (const std::string& spelling :
         {std::string("same"), std::string("dot"), std::string("link"), std::string("dotted")})
    {
        SCOPED_TRACE(spelling);
        ScratchFolder folder;
        // The name with two dots checks that just the last extension is cut off when the files
        // belonging to the image are looked for.
        const std::string name = spelling == "dotted" ? "scene.copy.img" : "a.img";
        const std::string input = writeSubsetFixture(folder, name);
        // Read before the run, as the input is replaced by it.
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
        // Cuts the four characters of ".img", so "scene.copy.img" gives "scene.copy".
        const std::string base = name.substr(0, name.size() - 4);
        // Without this file the later check that it is gone would prove nothing.
        ASSERT_TRUE(std::filesystem::exists(folder.native(base + ".rrd")));

        std::string output = input;
        std::string working = "/";
        if (spelling == "dot")
        {
            // A relative path has a meaning only together with the working folder, which is
            // therefore the image's folder in this case.
            output = "./" + name;
            working = folder.native();
        }
        else if (spelling == "link")
        {
            // The output names the link, but the file behind it is the input. The link has to stay
            // and the subset has to appear under the input's own name.
            std::filesystem::create_symlink(input, folder.native("link.img"));
            output = folder.native("link.img");
        }
        const auto result = host({"createSubset", "-image=" + input, "-output=" + output,
                                  "-boundingBox=5#4#14#19", "-boundingBoxType=File"},
                                 working);
        ASSERT_EQ(result.status, 0) << result.err;
        // For the relative spelling the message names the full path; for the link it names the
        // link as it was given.
        EXPECT_TRUE(contains(result.err, "Subset file '" + (spelling == "dot" ? input : output) +
                                             "' written.\n"))
            << result.err;
        // Read through the input's path in all spellings, which shows that the image itself was
        // replaced.
        const Window subset = readWhole(input);
        EXPECT_EQ(subset.columns, 10);
        EXPECT_EQ(subset.rows, 16);
        EXPECT_EQ(subset.pixels, expected.pixels);
        // The ".rrd" and ".aux.xml" files described the old pixels and would be wrong for the
        // subset, so they have to be gone, as must the temporary.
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
    // The whole file as bytes, so a change in a header counts as much as one in the pixels.
    const std::string before = folder.read("a.img");
    {
        RealModeler real;
        // Columns and rows from 100 on lie outside the 40 x 30 image. The host passes the box on
        // and the modeler refuses it, so this failure comes after the checks of the parameters.
        const auto result = host({"createSubset", "-image=" + input, "-output=" + input,
                                  "-boundingBox=100#100#120#120", "-boundingBoxType=File"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, "modeler: subset box lies outside the image\n"))
            << result.err;
        EXPECT_TRUE(contains(result.err, "Batch Program interrupted.\n"));
        EXPECT_EQ(folder.read("a.img"), before);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
    }
    // Stand-ins that fail after half an image or none: onto the input, into a new image and onto
    // a GeoTIFF input, whose first half still opens as an image. Nothing of the failed run stays
    // beside the input, at once.
    const std::string tiff = writeSubsetFixture(folder, "b.tif");
    const std::string tiffBefore = folder.read("b.tif");
    struct Target
    {
        const char* name;
        std::string input;
        std::string output;
    };
    const Target targets[] = {
        {"onto the input", input, input},
        {"into a new image", input, folder.native("s.img")},
        {"onto a GeoTIFF input", tiff, tiff},
    };
    // Each way of failing is tried on each target. The images are not written anew in between, so
    // a change made by one run would also show in the runs after it.
    for (const Target& t : targets)
        for (const TESTING::BrokenWriter& writer : TESTING::brokenWriters())
        {
            SCOPED_TRACE(std::string(t.name) + ", modeler " + writer.name);
            ScratchFolder tools;
            ScopedEnvironment binPath("ERDAS_BIN_PATH", tools.native());
            TESTING::writeBrokenWriter(tools, "modeler", 10, t.input, writer);
            const auto result = host({"createSubset", "-image=" + t.input, "-output=" + t.output,
                                      "-boundingBox=5#4#14#19", "-boundingBoxType=File"});
            EXPECT_EQ(result.status, 1);
            const std::string reason = *writer.reported != '\0'
                                           ? "Process 'modeler' " + std::string(writer.reported)
                                           : "Cannot replace '" + t.output + "' by '";
            EXPECT_TRUE(contains(result.err, reason)) << result.err;
            EXPECT_TRUE(contains(result.err, "Batch Program interrupted.\n")) << result.err;
            // Compared quietly: a difference is a whole image.
            EXPECT_TRUE(folder.read("a.img") == before) << "a.img changed";
            EXPECT_TRUE(folder.read("b.tif") == tiffBefore) << "b.tif changed";
            // Also covers the run into a new image: a failed one must not leave s.img, not even in
            // part.
            EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "b.tif"}));
        }
    // The GeoTIFF case is the one of a head that opens: its directory lies in the first half.
    folder.write("head.tif", tiffBefore.substr(0, 3000));
    GDALDatasetH head = GDALOpen(folder.native("head.tif").c_str(), GA_ReadOnly);
    // If these first bytes did not open as an image, the GeoTIFF target would test nothing more
    // than the others: a host that just tried to open the result could then already tell that it
    // is broken.
    EXPECT_NE(head, nullptr);
    if (head != nullptr)
        GDALClose(head);
}

// Here the output is a second name of the input's data. Unlike the symbolic link above, it counts
// as a file of its own, so the input must keep its content.
TEST(HostSubset, HardLinkOutputGetsTheSubsetAndTheInputStays)
{
    RealModeler real;
    ScratchFolder folder;
    const std::string input = writeSubsetFixture(folder, "a.img");
    const std::string before = folder.read("a.img");
    const Window expected = readWindow(input, 5, 4, 10, 16);
    const std::string linked = folder.native("hard.img");
    // Both names now lead to the same data on disk. Writing into hard.img would change a.img as
    // well; putting a new file under the name hard.img does not.
    ASSERT_EQ(::link(input.c_str(), linked.c_str()), 0);
    const auto result = host({"createSubset", "-image=" + input, "-output=" + linked,
                              "-boundingBox=5#4#14#19", "-boundingBoxType=File"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "Subset file '" + linked + "' written.\n")) << result.err;
    // Shows that the new image replaced the name and was not written through it.
    EXPECT_EQ(folder.read("a.img"), before);
    const Window subset = readWhole(linked);
    EXPECT_EQ(subset.columns, 10);
    EXPECT_EQ(subset.rows, 16);
    EXPECT_EQ(subset.pixels, expected.pixels);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "hard.img"}));
}

namespace
{
// 40x30 byte GeoTIFF georeferenced by four control points in EPSG 25832, no-data 7 and a
// palette; pixel value (row * 40 + column) % 256.
std::string writeControlPointFixture(const ScratchFolder& folder, const std::string& name)
{
    RasterFixture fixture;
    fixture.driver = "GTiff";
    // Pixel, line, east and north of the four corners. A column adds 10 m east and 1 m north, so
    // the image is slightly turned and a lost or moved point changes the result.
    fixture.controlPoints = {{0, 0, 500000, 5600000},
                             {40, 0, 500400, 5600040},
                             {0, 30, 500030, 5599700},
                             {40, 30, 500430, 5599740}};
    fixture.epsg = 25832;
    std::string error;
    const std::string path = folder.native(name);
    EXPECT_TRUE(fixture.write(path, error)) << error;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    EXPECT_NE(dataset, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    std::vector<unsigned char> values(40 * 30);
    // The values repeat after 256 pixels, that is 6.4 rows, so they use the whole palette and also
    // contain the no-data value 7.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<unsigned char>(i % 256);
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 40, 30, values.data(), 40, 30, GDT_Byte, 0, 0),
              CE_None);
    EXPECT_EQ(GDALSetRasterNoDataValue(band, 7), CE_None);
    GDALColorTableH colours = GDALCreateColorTable(GPI_RGB);
    for (int i = 0; i < 256; ++i)
    {
        // Every index gets its own colour, so a shifted or shortened palette is noticed: entry 10
        // is (10, 245, 5, 255).
        const GDALColorEntry entry = {static_cast<short>(i), static_cast<short>(255 - i),
                                      static_cast<short>(i / 2), 255};
        GDALSetColorEntry(colours, i, &entry);
    }
    EXPECT_EQ(GDALSetRasterColorTable(band, colours), CE_None);
    // The band has its own copy by now, so the table made here is released.
    GDALDestroyColorTable(colours);
    GDALClose(dataset);
    return path;
}

// What a subset must keep of its source: control points, their reference system, no-data,
// palette and pixels.
struct Kept
{
    int columns = 0;
    int rows = 0;
    std::vector<std::array<double, 4>> points;
    // The EPSG code as a text, left empty if the control points have no system with a code.
    std::string pointSystem;
    bool hasNoData = false;
    double noData = 0;
    std::vector<std::array<short, 4>> palette;
    std::vector<unsigned char> pixels;
};

// Collects the properties to compare. A file that does not open gives the default values, with
// size 0 and empty lists.
Kept readKept(const std::string& path)
{
    Kept kept;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr)
        return kept;
    kept.columns = GDALGetRasterXSize(dataset);
    kept.rows = GDALGetRasterYSize(dataset);
    // The points belong to the dataset. Without control points the count is 0 and the array is not
    // touched.
    const GDAL_GCP* points = GDALGetGCPs(dataset);
    for (int i = 0; i < GDALGetGCPCount(dataset); ++i)
        kept.points.push_back(
            {points[i].dfGCPPixel, points[i].dfGCPLine, points[i].dfGCPX, points[i].dfGCPY});
    // Control points have a reference system apart from that of a geotransform, so it is read
    // through its own call. The object made from it is ours and is destroyed below, after the code
    // has been copied into a string.
    OGRSpatialReferenceH system = OSRNewSpatialReference(GDALGetGCPProjection(dataset));
    const char* code = OSRGetAuthorityCode(system, nullptr);
    kept.pointSystem = code != nullptr ? code : "";
    OSRDestroySpatialReference(system);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    // The returned value alone cannot tell whether a no-data value is set, so GDAL reports that
    // through this flag.
    int hasNoData = FALSE;
    kept.noData = GDALGetRasterNoDataValue(band, &hasNoData);
    kept.hasNoData = hasNoData != 0;
    // The table is null for a band without a palette, and the list then stays empty.
    if (GDALColorTableH colours = GDALGetRasterColorTable(band))
        for (int i = 0; i < GDALGetColorEntryCount(colours); ++i)
        {
            const GDALColorEntry* entry = GDALGetColorEntry(colours, i);
            kept.palette.push_back({entry->c1, entry->c2, entry->c3, entry->c4});
        }
    kept.pixels.resize(static_cast<std::size_t>(kept.columns * kept.rows));
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, kept.columns, kept.rows, kept.pixels.data(),
                           kept.columns, kept.rows, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(dataset);
    return kept;
}
} // namespace

// Uses GDAL's own window cut as the measure, once for a new file and once for output onto the
// input.
TEST(HostSubset, KeepsControlPointsNoDataAndPaletteAsGdalTranslateDoes)
{
    RealModeler real;
    for (const bool inPlace : {false, true})
    {
        SCOPED_TRACE(inPlace ? "in place" : "new file");
        ScratchFolder folder;
        const std::string input = writeControlPointFixture(folder, "a.tif");
        // gdal_translate's library form with the same window.
        const char* options[] = {"-srcwin", "5", "4", "10", "16", nullptr};
        GDALTranslateOptions* translate =
            GDALTranslateOptionsNew(const_cast<char**>(options), nullptr);
        GDALDatasetH source = GDALOpen(input.c_str(), GA_ReadOnly);
        GDALDatasetH reference =
            GDALTranslate(folder.native("ref.tif").c_str(), source, translate, nullptr);
        ASSERT_NE(reference, nullptr);
        // The reference file is complete only after this close, and it is read back by its path
        // further down.
        GDALClose(reference);
        GDALClose(source);
        GDALTranslateOptionsFree(translate);
        const Kept expected = readKept(folder.native("ref.tif"));
        // These checks make sure that the reference really has what is compared later. Otherwise a
        // subset that lost its points or palette could equal a reference without them.
        ASSERT_EQ(expected.points.size(), 4u);
        ASSERT_EQ(expected.pointSystem, "25832");
        ASSERT_TRUE(expected.hasNoData);
        ASSERT_EQ(expected.palette.size(), 256u);

        const std::string output = inPlace ? input : folder.native("s.tif");
        const auto result = host({"createSubset", "-image=" + input, "-output=" + output,
                                  "-boundingBox=5#4#14#19", "-boundingBoxType=File"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Kept subset = readKept(output);
        EXPECT_EQ(subset.columns, 10);
        EXPECT_EQ(subset.rows, 16);
        // The points keep their map position but count pixels from the window's corner: the point
        // at pixel (0, 0) moves to (-5, -4). Points outside the window are kept as well, so there
        // are still four.
        EXPECT_EQ(subset.points, expected.points);
        EXPECT_EQ(subset.pointSystem, expected.pointSystem);
        EXPECT_TRUE(subset.hasNoData);
        EXPECT_EQ(subset.noData, expected.noData);
        EXPECT_EQ(subset.palette, expected.palette);
        EXPECT_EQ(subset.pixels, expected.pixels);
        // The subset still reads as georeferenced through the shell host.
        const auto properties = host({"getImageProperties", "-image=" + output});
        EXPECT_TRUE(contains(properties.out, "epsgCode=25832\n")) << properties.out;
    }
}

TEST(HostSubset, LeftoversOfKilledRunsAreRemovedAndNoTemporaryLooksLikeAnImage)
{
    ScratchFolder folder;
    const std::string input = writeSubsetFixture(folder, "a.img");
    // The temporary of a run that was killed: its process has ended.
    const pid_t child = TESTING::endedProcessId();
    // A process number of 0 or below would not name a process, and the test could not build a
    // believable leftover.
    ASSERT_GT(child, 0);
    // The buffer starts as zeros and the call gets one byte less than its size, so the name is
    // terminated even if it had to be cut.
    char machine[256] = {};
    ::gethostname(machine, sizeof machine - 1);
    // The name of a temporary tells its machine and its process. That is how a later run can see
    // that the writer no longer runs and the file may go.
    const std::string stale =
        "a_tmpFile_.img." + std::string(machine) + "." + std::to_string(child) + ".tmp";
    // A complete image, so it is not an unreadable content that lets the host recognise the
    // leftover.
    folder.write(stale, folder.read("a.img"));
    {
        ScopedEnvironment binPath("ERDAS_BIN_PATH", folder.native("bin"));
        TESTING::writeRecordingStandIn(folder, "bin/modeler", folder.native("record"), 1);
        const auto result = host({"createSubset", "-image=" + input, "-output=" + input,
                                  "-boundingBox=5#4#14#19", "-boundingBoxType=File"});
        EXPECT_EQ(result.status, 1);
        std::vector<std::string> lines;
        std::istringstream in(folder.read("record/file"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 25u);
        // The output the modeler gets ends in no image extension.
        const std::string temporary = lines[9];
        // A search backwards from position 0 can match only at the start, so this checks how the
        // path begins.
        EXPECT_EQ(temporary.rfind("\"" + folder.native("a_tmpFile_.img."), 0), 0u) << temporary;
        // The last five characters are ".tmp" and the closing quote. A program that lists images
        // by extension does not pick up such a file.
        EXPECT_EQ(temporary.substr(temporary.size() - 5), ".tmp\"") << temporary;
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "bin", "record"}));
}

namespace
{
// A tmpfs of a few pages mounted in the scratch folder, unmounted at the end.
class SmallDisk
{
public:
    // A failed mount does not throw but is kept with its reason, so the test can report it.
    // Nothing may be written before mounted() is checked, or it would land in the plain folder.
    explicit SmallDisk(std::string path) : m_path(std::move(path))
    {
        std::filesystem::create_directories(m_path);
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
        // Taken right after the mount, before another call can change errno.
        m_error = m_mounted ? 0 : errno;
    }
    // A copy would unmount the same path a second time when it ends.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // A detached unmount takes the path away at once, even if a file on it is still open, so the
    // scratch folder can be removed afterwards.
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    std::string error() const { return std::strerror(m_error); }
    // Fills the disk up to one free page, with a file outside the folder under test.
    void fill() const
    {
        const std::string filler = m_path + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        // Writes until the disk refuses more. A short write still counts as progress, so the loop
        // ends only when nothing fits.
        while (::write(fd, block.data(), block.size()) > 0)
        {
        }
        const off_t size = ::lseek(fd, 0, SEEK_END);
        // Gives back the last 4096 bytes, so a small file can still be started but not finished. A
        // failure then comes in the middle of the writing, not at the creation of the file.
        ASSERT_EQ(::ftruncate(fd, size > 4096 ? size - 4096 : 0), 0);
        ::close(fd);
    }

private:
    std::string m_path;
    bool m_mounted = false;
    // The errno of the failed mount, or 0 if it succeeded.
    int m_error = 0;
};
} // namespace

TEST(HostSubset, FullDiskLeavesNothingBesideTheInput)
{
    // Without the rights to mount, the test is skipped and not failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    RealModeler real;
    ScratchFolder folder;
    // Declared after the scratch folder, so it is unmounted before the folder ends.
    SmallDisk disk(folder.native("disk"));
    ASSERT_TRUE(disk.mounted()) << "tmpfs cannot be mounted: " << disk.error();
    // The images get a folder of their own, so the filler file is not among the entries checked
    // below.
    std::filesystem::create_directories(folder.native("disk/images"));
    const std::string input = writeSubsetFixture(folder, "disk/images/a.img");
    const std::string before = folder.read("disk/images/a.img");
    // Comes after the fixture, which still needs room on the disk.
    disk.fill();
    for (const std::string& output : {input, folder.native("disk/images/s.img")})
    {
        SCOPED_TRACE(output);
        // The box is the whole image, 40 * 30 pixels in 3 bands of 2 bytes. These 7200 bytes do
        // not fit into the one free page, so writing the result has to fail.
        const auto result = host({"createSubset", "-image=" + input, "-output=" + output,
                                  "-boundingBox=0#0#39#29", "-boundingBoxType=File"});
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "Batch Program interrupted.\n")) << result.err;
        EXPECT_EQ(folder.read("disk/images/a.img"), before);
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder.native("disk/images")))
            entries.push_back(entry.path().filename().string());
        // The temporary has to be removed although it could not be finished, and the new image
        // must not appear in part.
        EXPECT_EQ(entries, std::vector<std::string>{"a.img"});
    }
}

// Runs the same call twice, once with our own modeler and once through a script that starts it.
// Messages, status and files have to be equal, so a user cannot tell the two ways apart.
TEST(HostSubset, OurModelerInTheHostsProcessWritesWhatTheProgramWrites)
{
    ScratchFolder folder;
    ScopedEnvironment tmp("TMPDIR", folder.native());
    const std::string input = writeSubsetFixture(folder, "a.img");
    // Another file than our modeler, so the host starts it as a program of its own.
    ScratchFolder tools;
    // The script hands over to the real modeler with the same arguments. Through exec that program
    // takes the place of the shell, so the host gets its exit status directly.
    TESTING::writeScript(tools, "modeler",
                         "#!/bin/sh\nexec '" + std::string(ORVANE_TEST_IMAGINE_BIN) +
                             "/modeler' \"$@\"\n");
    struct Case
    {
        const char* name;
        std::string output;
        std::string box;
        int status;
    };
    const std::vector<Case> cases = {
        {"file box", folder.native("s.img"), "5#4#14#19", 0},
        {"onto the input", input, "5#4#14#19", 0},
        {"box outside the image", folder.native("s.tif"), "100#100#120#120", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case that writes onto the input changes a.img, so both of its runs need the same
        // start.
        const std::string before = folder.read("a.img");
        std::vector<TESTING::ProcessResult> results;
        std::vector<std::string> written;
        // The order matters for the indexes below: result 0 is our modeler's folder, result 1 the
        // script's.
        for (const std::string& binPath : {std::string(ORVANE_TEST_IMAGINE_BIN), tools.native()})
        {
            folder.write("a.img", before);
            // Removes the first run's output, which the second one could otherwise be credited
            // with. The input is left alone, since it has just been written anew.
            if (c.output != input)
                std::filesystem::remove(c.output);
            ScopedEnvironment path("ERDAS_BIN_PATH", binPath);
            results.push_back(host({"createSubset", "-image=" + input, "-output=" + c.output,
                                    "-boundingBox=" + c.box, "-boundingBoxType=File"}));
            const std::string name = std::filesystem::path(c.output).filename().string();
            // A missing file is noted as an empty text, so it can be compared like a written one.
            written.push_back(std::filesystem::exists(c.output) ? folder.read(name)
                                                                : std::string());
        }
        EXPECT_EQ(results[0].status, c.status) << results[0].err;
        EXPECT_EQ(results[1].status, c.status) << results[1].err;
        EXPECT_EQ(results[0].err, results[1].err);
        EXPECT_EQ(results[0].out, results[1].out);
        EXPECT_EQ(written[0], written[1]);
        // A file has to be there exactly when the run succeeded. No status 0 case may pass with
        // both outputs missing.
        EXPECT_EQ(written[0].empty(), c.status != 0);
        if (c.status != 0)
        {
            // The modeler's own message comes first and the host's line about the process directly
            // after it. The host reports an ended process even where it did not start one.
            EXPECT_TRUE(contains(results[0].err, "modeler: subset box lies outside the image\n"
                                                 "Process 'modeler' ended with status 1.\n"))
                << results[0].err;
        }
    }
}
