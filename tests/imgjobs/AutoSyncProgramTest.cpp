// The program "autosyncImage": its parameters (first failure only), usage text, pyramid check,
// point-measurement grid and point thinning, with real rasters written by GDAL.
#include "imgjobs/AutoSyncProgram.h"

#include "imgjobs/BatchProgramFactory.h"
#include "support/RasterFixture.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"
#include "utilities/FileName.h"
#include "utilities/ProgressHandler.h"
#include "utilities/ProtocolProxy.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using IMGJOBS::AutoSyncProgram;
using IMGJOBS::BatchProgram;
using IMGJOBS::BatchProgramFactory;
using TESTING::RasterFixture;
using TESTING::RecordingProtocol;
using TESTING::ScratchFolder;

namespace
{
struct AutoSyncFixture
{
    ScratchFolder folder;
    RecordingProtocol protocol;
    AutoSyncProgram program;

    AutoSyncFixture()
    {
        GDALAllRegister();
        protocol.setLevel(UTILITIES::Protocol::DEBUG_OUTPUT);
        program.setProtocol(new UTILITIES::ProtocolProxy(&protocol));
    }
    bool run(const BatchProgram::ParameterMap& parameters)
    {
        protocol.lines.clear();
        return program.runProgram(parameters);
    }
    std::string writeImage(const std::string& name, int columns = 60, int rows = 40,
                           const std::string& driver = "GTiff")
    {
        RasterFixture fixture;
        fixture.driver = driver;
        fixture.columns = columns;
        fixture.rows = rows;
        fixture.geoTransform = {{500000, 10, 0, 5600000, 0, -10}};
        fixture.epsg = 32632;
        std::string error;
        const std::string path = folder.native(name);
        EXPECT_TRUE(fixture.write(path, error)) << error;
        return path;
    }
    bool hasLine(const std::string& text, unsigned int level) const
    {
        for (const RecordingProtocol::Line& line : protocol.lines)
            if (line.text == text && line.level == level)
                return true;
        return false;
    }
};

std::string readBytes(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}
} // namespace

TEST(AutoSyncProgram, OnlyTheFirstFailingParameterIsReported)
{
    AutoSyncFixture fixture;
    const std::string input = fixture.folder.native("in.tif");
    const std::string reference = fixture.folder.native("ref.tif");
    const std::string output = fixture.folder.native("out.tif");
    struct Case
    {
        const char* name;
        BatchProgram::ParameterMap parameters;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, "Parameter 'inputImage' not found."},
        {"no output", {{"inputImage", input}}, "Parameter 'outputImage' not found."},
        {"no reference",
         {{"inputImage", input}, {"outputImage", output}, {"projectionSource", "custom"}},
         "Parameter 'referenceImage' not found."},
        {"bad method",
         {{"inputImage", input},
          {"outputImage", output},
          {"referenceImage", reference},
          {"interpolationMethod", "Lanczos"},
          {"projectionSource", "custom"}},
         "Unknown or unsupported interpolation method name: Lanczos"},
        {"lower-case source",
         {{"inputImage", input},
          {"outputImage", output},
          {"referenceImage", reference},
          {"projectionSource", "custom"}},
         "Unknown or unsupported projetion source: custom"},
        {"custom without unit",
         {{"inputImage", input},
          {"outputImage", output},
          {"referenceImage", reference},
          {"projectionSource", "Custom"},
          {"epsgCode", "32632"}},
         "Parameter 'mapUnits' not found."},
        {"custom with a bad unit",
         {{"inputImage", input},
          {"outputImage", output},
          {"referenceImage", reference},
          {"projectionSource", "Custom"},
          {"epsgCode", "32632"},
          {"mapUnits", "furlongs"}},
         "Unknown or unsupported map unit name: furlongs"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(fixture.run(test.parameters));
        ASSERT_EQ(fixture.protocol.lines.size(), 1u);
        EXPECT_EQ(fixture.protocol.lines[0].text, test.expected);
        EXPECT_EQ(fixture.protocol.lines[0].level, 0u);
    }

    // A custom projection that cannot be built: two lines.
    EXPECT_FALSE(fixture.run({{"inputImage", input},
                              {"outputImage", output},
                              {"referenceImage", reference},
                              {"projectionSource", "Custom"},
                              {"projectionName", "No Such Projection"}}));
    ASSERT_EQ(fixture.protocol.lines.size(), 2u);
    EXPECT_EQ(fixture.protocol.lines[0].text, "Projection couldn't be initialized.");
    EXPECT_EQ(fixture.protocol.lines[1].text.rfind("Error: ", 0), 0u);
}

TEST(AutoSyncProgram, CalibratingReadsNeitherOutputNorMethod)
{
    AutoSyncFixture fixture;
    const std::string input = fixture.writeImage("in.tif");
    const std::string reference = fixture.writeImage("ref.tif");
    const std::string before = readBytes(input);
    // The point measurement is not available yet, so the run ends after the parameters and the
    // logged settings, and writes nothing.
    EXPECT_FALSE(fixture.run({{"inputImage", input},
                              {"referenceImage", reference},
                              {"calibrateOnly", "true"},
                              {"interpolationMethod", "Lanczos"},
                              {"maxPointError", "0.5"}}));
    for (const RecordingProtocol::Line& line : fixture.protocol.lines)
    {
        EXPECT_EQ(line.text.find("interpolation method name"), std::string::npos);
        EXPECT_EQ(line.text.find("outputImage"), std::string::npos);
    }
    EXPECT_TRUE(fixture.hasLine("Auto-sync, input image: " + input, 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, reference image: " + reference, 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, output image: ", 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, approximate number of APM: -1", 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, max RMS value for APM: 0.500000", 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, interpolation method: Nearest Neighbor", 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, calibrate image: true", 2));
    EXPECT_TRUE(fixture.hasLine("AutoSync APM failed.", 0));
    EXPECT_TRUE(fixture.protocol.textsStartingWith("Auto-sync, grid size").empty());
    EXPECT_EQ(readBytes(input), before);
}

TEST(AutoSyncProgram, GridOfThePointMeasurement)
{
    struct Case
    {
        int points;
        std::uint32_t width;
        std::uint32_t height;
        bool set;
        int gridWidth;
        int gridHeight;
    };
    const std::vector<Case> cases = {
        {400, 2000, 1000, true, 70, 70}, // nx = 28.28, ny = 14.14
        {100, 1000, 1000, true, 100, 100},
        {0, 2000, 1000, false, 0, 0},
        {-5, 2000, 1000, false, 0, 0},
    };
    for (const Case& test : cases)
    {
        int gridWidth = 0;
        int gridHeight = 0;
        EXPECT_EQ(IMGJOBS::computeAPMGridSize(test.points, test.width, test.height, gridWidth,
                                              gridHeight),
                  test.set);
        EXPECT_EQ(gridWidth, test.gridWidth);
        EXPECT_EQ(gridHeight, test.gridHeight);
    }

    AutoSyncFixture fixture;
    const std::string input = fixture.writeImage("in.tif", 2000, 1000);
    const std::string reference = fixture.writeImage("ref.tif");
    EXPECT_FALSE(fixture.run({{"inputImage", input},
                              {"referenceImage", reference},
                              {"calibrateOnly", "true"},
                              {"nAPMPoints", "400"}}));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, grid size for APM: 70 x 70", 3));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, approximate number of APM: 400", 2));
}

TEST(AutoSyncProgram, ThinningKeepsPointsUpToTheMaximum)
{
    const std::vector<double> errors = {0.4, 0.5, 0.6};
    struct Case
    {
        double maximum;
        std::vector<std::size_t> kept;
    };
    const std::vector<Case> cases = {
        {0.5, {0, 1}}, {0.0, {0, 1, 2}}, {-1.0, {0, 1, 2}}, {0.45, {0}}, {1.0, {0, 1, 2}}};
    for (const Case& test : cases)
        EXPECT_EQ(IMGJOBS::keptAPMPoints(errors, test.maximum), test.kept) << test.maximum;
}

TEST(AutoSyncProgram, PyramidsWithoutTheThreeByThreeKernelAreRemoved)
{
    AutoSyncFixture fixture;
    const std::string input = fixture.writeImage("in.tif", 200, 100);
    const std::string reference = fixture.writeImage("ref.tif");
    GDALDatasetH dataset = GDALOpen(input.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    const int levels[] = {2};
    ASSERT_EQ(GDALBuildOverviews(dataset, "NEAREST", 1, levels, 0, nullptr, nullptr, nullptr),
              CE_None);
    GDALClose(dataset);
    ASSERT_TRUE(std::filesystem::exists(input + ".ovr"));
    const std::string before = readBytes(input);

    EXPECT_FALSE(fixture.run({{"inputImage", input},
                              {"referenceImage", reference},
                              {"outputImage", fixture.folder.native("out.tif")}}));
    EXPECT_TRUE(fixture.hasLine("Image " + input +
                                    " has no valid pyramids with 3x3 kernel. Existing pyramids "
                                    "will be delete and recomputed.",
                                2));
    EXPECT_FALSE(std::filesystem::exists(input + ".ovr"));
    EXPECT_EQ(readBytes(input), before);
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.native("out.tif")));
    // The reference is checked first.
    ASSERT_FALSE(fixture.protocol.lines.empty());
    EXPECT_EQ(fixture.protocol.lines[0].text.find("Image " + reference), 0u);
}

TEST(AutoSyncProgram, PyramidsOfAnImageInUseStay)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "access rights do not bind the super-user";
    AutoSyncFixture fixture;
    const std::string input = fixture.writeImage("in.tif", 200, 100);
    GDALDatasetH dataset = GDALOpen(input.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    const int levels[] = {2};
    ASSERT_EQ(GDALBuildOverviews(dataset, "NEAREST", 1, levels, 0, nullptr, nullptr, nullptr),
              CE_None);
    GDALClose(dataset);
    std::filesystem::permissions(input, std::filesystem::perms::owner_read);
    EXPECT_TRUE(fixture.program.validatePyramids(UTILITIES::FileName(input)));
    EXPECT_TRUE(fixture.hasLine(
        "Error removing pyramid file " + input + ", the file is used by another program.", 1));
    EXPECT_TRUE(std::filesystem::exists(input + ".ovr"));
}

TEST(AutoSyncProgram, UnopenableReferenceEndsTheRun)
{
    AutoSyncFixture fixture;
    const std::string input = fixture.writeImage("in.tif");
    fixture.folder.write("ref.tif", "no image\n");
    const std::string reference = fixture.folder.native("ref.tif");
    EXPECT_FALSE(fixture.run(
        {{"inputImage", input}, {"referenceImage", reference}, {"calibrateOnly", "true"}}));
    EXPECT_TRUE(fixture.hasLine(
        "Error validating pyramids of image " + reference + ", opening failed.", 1));
    EXPECT_TRUE(fixture.protocol.textsStartingWith("Auto-sync,").empty());
}

TEST(AutoSyncProgram, CancelBeforeThePyramidCheckEndsTheRun)
{
    AutoSyncFixture fixture;
    const std::string input = fixture.writeImage("in.tif");
    const std::string reference = fixture.writeImage("ref.tif");
    UTILITIES::ProgressHandler handler;
    handler.setCanceled(true);
    fixture.program.setProgressHandler(&handler);
    EXPECT_FALSE(fixture.run(
        {{"inputImage", input}, {"referenceImage", reference}, {"calibrateOnly", "true"}}));
    EXPECT_TRUE(fixture.protocol.lines.empty());
    fixture.program.resetProgressHandler();
}

TEST(AutoSyncProgram, UsageText)
{
    AutoSyncFixture fixture;
    const std::string usage = fixture.program.getUsageString();
    EXPECT_EQ(usage.rfind("      --autosyncImage\n\n"
                          "           Parameters: -inputImage=<Image to autosync>\n"
                          "                       -referenceImage=<Image to autosync with>\n"
                          "                       -outputImage=<Name of rectified image, not "
                          "needed>\n"
                          "                                     if calibrating>\n"
                          "                       -projectionSource=<Select source of projection "
                          "information,                                  possible values: "
                          "'Input','Reference','Custom'\n",
                          0),
              0u);
    EXPECT_NE(usage.find("\n                       -mapUnits=<one of:\n"
                         "                                            '"),
              std::string::npos);
    EXPECT_NE(usage.find("                       -interpolationMethod= <one of: \n"
                         "                                           'Nearest Neighbor'\n"),
              std::string::npos);
    EXPECT_NE(usage.find("-nAPMPoints=<approximate number of APM points to be used."
                         "                                   The grid will"),
              std::string::npos);
    const std::string end = "                                       infinit long (it will not "
                            "interrup the \n"
                            "                                       executed task).\n";
    ASSERT_GE(usage.size(), end.size());
    EXPECT_EQ(usage.substr(usage.size() - end.size()), end);
}
