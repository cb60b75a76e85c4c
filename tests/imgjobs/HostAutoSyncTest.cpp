// "autosyncImage" through the shell host: the first failing parameter alone, the usage text, an
// unopenable reference, a shifted image calibrated to its reference, resampled into the
// reference's projection, and a featureless reference that leaves the input as it was.
#include "main/ProcessResult.h"
#include "support/RasterFixture.h"
#include "support/SceneFixture.h"
#include "support/ScratchFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using TESTING::RasterFixture;
using TESTING::SceneFixture;
using TESTING::ScratchFolder;

namespace
{
// Runs the host as a child process and judges it by its exit status, its two output streams and
// the files it leaves on disk. For the image tests a synthetic scene is written twice, once as the
// reference and once as an input whose stored origin is wrong by a known shift. The scene's
// markers have known ground positions, so a successful run is measured by how far they lie from
// the truth. The runs that must fail are checked for their message and, where images exist, for
// unchanged bytes.
const std::string HOST = ORVANE_TEST_HOST;

TESTING::ProcessResult host(const std::vector<std::string>& arguments)
{
    return TESTING::runProgram(HOST, arguments, "/");
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A file that cannot be opened gives an empty string, so two failed reads compare equal; callers
// first assert that the files were written.
std::string readBytes(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// 600 x 400 pixels of 10 m in EPSG 32632; the input shows the ground 7.3 pixels east and 3.8
// pixels north, under the reference's origin.
const std::array<double, 6> REFERENCE_GRID = {500000, 10, 0, 5600000, 0, -10};
// Where the input's pixels truly lie. Its file is written with REFERENCE_GRID instead, so its
// stored origin is 73 m too far west and 38 m too far south.
const std::array<double, 6> SHIFTED_GRID = {500073, 10, 0, 5600038, 0, -10};

SceneFixture scene()
{
    // The reference grid spans 500000 to 506000 east and 5596000 to 5600000 north, so these bounds
    // stay 300 m inside it. They also lie inside the shifted grid, at least 227 m from its edges,
    // so both images show the whole scene.
    return SceneFixture(500300, 5596300, 505700, 5599700, 200.0, 15.0, 40.0, 10, 15.0);
}
} // namespace

TEST(HostAutoSync, OnlyTheFirstFailingParameterIsReported)
{
    ScratchFolder folder;
    const std::string input = folder.native("in.tif");
    struct Case
    {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // None of these images is written, so the messages cannot depend on opening one. The first
    // case also lacks the mapUnits that the third asks for, yet the missing reference is what must
    // be reported. The second differs from the accepted "Custom" only in its capital, so the value
    // is case-sensitive.
    const std::vector<Case> cases = {
        {{"autosyncImage", "-inputImage=" + input, "-outputImage=" + folder.native("o.tif"),
          "-projectionSource=Custom"},
         "Parameter 'referenceImage' not found."},
        {{"autosyncImage", "-inputImage=" + input, "-outputImage=" + folder.native("o.tif"),
          "-referenceImage=" + folder.native("r.tif"), "-projectionSource=custom"},
         "Unknown or unsupported projetion source: custom"},
        {{"autosyncImage", "-inputImage=" + input, "-calibrateOnly=true",
          "-referenceImage=" + folder.native("r.tif"), "-projectionSource=Custom",
          "-epsgCode=32632"},
         "Parameter 'mapUnits' not found."},
    };
    for (const Case& test : cases)
    {
        const TESTING::ProcessResult result = host(test.arguments);
        EXPECT_EQ(result.status, 1) << test.expected;
        EXPECT_TRUE(contains(result.err, test.expected + "\n")) << result.err;
        // A general message on top of the specific one would break the rule of one report per run.
        EXPECT_FALSE(contains(result.err, "Not all required parameters were found."));
        EXPECT_FALSE(contains(result.err, "Parameter 'inputImage'"));
    }
}

TEST(HostAutoSync, UnopenableReferenceEndsTheRun)
{
    ScratchFolder folder;
    RasterFixture fixture;
    fixture.driver = "GTiff";
    fixture.geoTransform = {{500000, 10, 0, 5600000, 0, -10}};
    fixture.epsg = 32632;
    std::string error;
    const std::string input = folder.native("in.tif");
    ASSERT_TRUE(fixture.write(input, error)) << error;
    // The file exists and has an image's name but no image content, so it is the opening that
    // fails and not the search for the file.
    folder.write("ref.tif", "no image\n");
    const TESTING::ProcessResult result =
        host({"autosyncImage", "-inputImage=" + input, "-calibrateOnly=true",
              "-referenceImage=" + folder.native("ref.tif")});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "Error validating pyramids of image " +
                                         folder.native("ref.tif") + ", opening failed.\n"))
        << result.err;
}

TEST(HostAutoSync, UsageText)
{
    const TESTING::ProcessResult result = host({"autosyncImage", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(contains(result.out, "      --autosyncImage\n\n"
                                     "           Parameters: -inputImage=<Image to autosync>\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "                                       executed task).\n"));
}

TEST(HostAutoSync, ShiftedImageIsCalibratedToItsReference)
{
    ScratchFolder folder;
    const SceneFixture ground = scene();
    const std::string input = folder.native("in.tif");
    const std::string reference = folder.native("ref.tif");
    std::string error;
    ASSERT_TRUE(ground.write(reference, 600, 400, REFERENCE_GRID, 32632, error)) << error;
    // The first grid says which ground the pixels show, the last one which georeference the file
    // claims.
    ASSERT_TRUE(ground.write(input, 600, 400, SHIFTED_GRID, 32632, error, &REFERENCE_GRID))
        << error;
    const TESTING::ProcessResult result =
        host({"autosyncImage", "-inputImage=" + input, "-referenceImage=" + reference,
              "-calibrateOnly=true", "-maxPointError=0.5", "-nAPMPoints=200"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "status: Calibrating auto-sync result...\n")) << result.err;

    // The host registered drivers in its own process; this one needs them too before GDALOpen.
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(input.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    double gt[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(dataset, gt), CE_None);
    GDALClose(dataset);
    // Each marker goes from true ground to input pixel, then back to ground through the
    // georeference the host stored. For x = 502073 the column is 200; the uncorrected origin would
    // give 500000 + 2000 = 502000, which is 73 m short.
    for (const SceneFixture::Spot& marker : ground.getMarkers())
    {
        // The marker's pixel in the input, by the ground the input truly shows.
        const double column = (marker.x - SHIFTED_GRID[0]) / 10.0;
        const double row = (SHIFTED_GRID[3] - marker.y) / 10.0;
        const double x = gt[0] + column * gt[1] + row * gt[2];
        const double y = gt[3] + column * gt[4] + row * gt[5];
        // The tolerance is one 10 m pixel. Without calibration each marker would be off by
        // hypot(73, 38), about 82 m.
        EXPECT_LE(std::hypot(x - marker.x, y - marker.y), 10.0);
    }
}

TEST(HostAutoSync, FeaturelessReferenceLeavesTheInputAsItWas)
{
    ScratchFolder folder;
    const std::string input = folder.native("in.tif");
    const std::string reference = folder.native("ref.tif");
    std::string error;
    ASSERT_TRUE(scene().write(input, 600, 400, SHIFTED_GRID, 32632, error, &REFERENCE_GRID))
        << error;
    // One value everywhere gives the point matching nothing to hold on to.
    ASSERT_TRUE(
        SceneFixture::constant(120.0).write(reference, 600, 400, REFERENCE_GRID, 32632, error))
        << error;
    const std::string before = readBytes(input);
    // The output is the input itself, so a run that wrote before matching succeeded would show up
    // as changed bytes.
    const TESTING::ProcessResult result =
        host({"autosyncImage", "-inputImage=" + input, "-referenceImage=" + reference,
              "-outputImage=" + input, "-interpolationMethod=Cubic Convolution"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "AutoSync APM failed.\n")) << result.err;
    EXPECT_EQ(readBytes(input), before);
    // A failed run must not leave its temporary files beside the input either.
    for (const auto& entry : std::filesystem::directory_iterator(folder.native()))
        EXPECT_EQ(entry.path().filename().string().find("_tmpFile_"), std::string::npos);
}

TEST(HostAutoSync, ResamplingIntoTheReferenceProjectionKeepsTheCellSize)
{
    ScratchFolder folder;
    // The input covers 3 x 2 km at 5 m in ETRS 89 / UTM 32, its origin 73 m west and 38 m south
    // of the truth.
    const SceneFixture ground(501700, 5597200, 504300, 5598800, 200.0, 15.0, 40.0, 10, 15.0);
    // 600 x 400 pixels of 5 m cover 501573 to 504573 east and 5597038 to 5599038 north, which
    // holds the whole scene and lies within the reference.
    const std::array<double, 6> inputTruth = {501573, 5, 0, 5599038, 0, -5};
    const std::array<double, 6> inputWritten = {501500, 5, 0, 5599000, 0, -5};
    const std::string input = folder.native("in.tif");
    const std::string reference = folder.native("ref.tif");
    const std::string output = folder.native("out.tif");
    std::string error;
    ASSERT_TRUE(ground.write(reference, 600, 400, REFERENCE_GRID, 32632, error)) << error;
    ASSERT_TRUE(ground.write(input, 600, 400, inputTruth, 25832, error, &inputWritten)) << error;
    const TESTING::ProcessResult result =
        host({"autosyncImage", "-inputImage=" + input, "-referenceImage=" + reference,
              "-outputImage=" + output, "-projectionSource=Reference",
              "-interpolationMethod=Bilinear Interpolation"});
    EXPECT_EQ(result.status, 0) << result.err;

    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(output.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    double gt[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(dataset, gt), CE_None);
    // The code string belongs to the dataset's spatial reference, so it has to be compared before
    // GDALClose. A missing reference gives null, which EXPECT_STREQ reports as a mismatch.
    const char* authority = GDALGetSpatialRef(dataset) != nullptr
                                ? OSRGetAuthorityCode(GDALGetSpatialRef(dataset), nullptr)
                                : nullptr;
    EXPECT_STREQ(authority, "32632");
    GDALClose(dataset);
    EXPECT_NEAR(gt[1], 5.0, 1e-6);
    EXPECT_NEAR(gt[5], -5.0, 1e-6);
    for (const SceneFixture::Spot& marker : ground.getMarkers())
    {
        // Subtracting 0.5 moves from distances off the image's edge to coordinates whose whole
        // numbers are pixel centres: 2.5 pixels from the edge becomes 2.0. As gt[5] is negative,
        // rows still count downwards.
        const double column = (marker.x - gt[0]) / gt[1] - 0.5;
        const double row = (marker.y - gt[3]) / gt[5] - 0.5;
        double foundColumn = 0.0;
        double foundRow = 0.0;
        ASSERT_TRUE(TESTING::spotCentre(output, column, row, 8, foundColumn, foundRow));
        // One pixel is 5 m here; the uncorrected shift would be 14.6 columns and 7.6 rows.
        EXPECT_LE(std::hypot(foundColumn - column, foundRow - row), 1.0);
    }
}

TEST(HostAutoSync, AnOutputThatIsTheReferenceIsRefused)
{
    ScratchFolder folder;
    const std::string input = folder.native("in.tif");
    const std::string reference = folder.native("ref.tif");
    std::string error;
    ASSERT_TRUE(scene().write(input, 600, 400, SHIFTED_GRID, 32632, error, &REFERENCE_GRID))
        << error;
    ASSERT_TRUE(scene().write(reference, 600, 400, REFERENCE_GRID, 32632, error)) << error;
    // A second name for the reference. Neither this nor the "./" spelling equals the text given as
    // -referenceImage, so comparing the arguments as strings would not catch them.
    ASSERT_EQ(::symlink(reference.c_str(), folder.native("link.tif").c_str()), 0);
    const std::string inputBefore = readBytes(input);
    const std::string referenceBefore = readBytes(reference);
    for (const std::string& output : {folder.native("./ref.tif"), folder.native("link.tif")})
    {
        SCOPED_TRACE(output);
        const TESTING::ProcessResult result =
            host({"autosyncImage", "-inputImage=" + input, "-referenceImage=" + reference,
                  "-outputImage=" + output, "-interpolationMethod=Nearest Neighbor"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, "Output image must differ from the input images: "))
            << result.err;
        EXPECT_EQ(readBytes(input), inputBefore);
        EXPECT_EQ(readBytes(reference), referenceBefore);
    }
    // The refusal must also leave no new file behind and keep the link in place.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.tif", "link.tif", "ref.tif"}));
}
