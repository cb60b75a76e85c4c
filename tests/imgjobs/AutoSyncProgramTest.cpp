// The program "autosyncImage": its parameters (first failure only), usage text, pyramid check,
// point-measurement grid and point thinning, and its runs on textured scenes written by GDAL:
// calibration of a shifted image, resampling into another projection and cell size, output over
// the input, a featureless reference.
#include "imgjobs/AutoSyncProgram.h"

#include "imgjobs/BatchProgramFactory.h"
#include "platform/imagine/TiePoints.h"
#include "support/RasterFixture.h"
#include "support/RecordingProtocol.h"
#include "support/SceneFixture.h"
#include "support/ScratchFolder.h"
#include "utilities/FileName.h"
#include "utilities/ProgressHandler.h"
#include "utilities/ProtocolProxy.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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
using TESTING::SceneFixture;
using TESTING::ScratchFolder;

namespace
{
// The reference grid of the shifted pair: 600 x 400 pixels of 10 m in EPSG 32632.
const double ORIGIN_X = 500000.0;
// Northing of the top edge. Rows run south from here, so the 400 rows of 10 m end at 5600000 -
// 4000 = 5596000.
const double ORIGIN_Y = 5600000.0;
// GDAL order: origin x, cell width, row skew, origin y, column skew, cell height. The origin is
// the outer corner of the first pixel, not its centre, and the negative height makes the image
// north-up.
const std::array<double, 6> REFERENCE_GRID = {ORIGIN_X, 10, 0, ORIGIN_Y, 0, -10};
// The input shows the ground 7.3 pixels east and 3.8 pixels north of the reference's, but carries
// the reference's origin.
const std::array<double, 6> SHIFTED_GRID = {ORIGIN_X + 73, 10, 0, ORIGIN_Y + 38, 0, -10};

// The scene's rectangle stays 300 m inside each edge of the 6000 x 4000 m reference grid. That is
// more than the shift of 73 m and 38 m, so ground inside it is visible in both images of the pair.
SceneFixture shiftedPairScene()
{
    return SceneFixture(ORIGIN_X + 300, ORIGIN_Y - 3700, ORIGIN_X + 5700, ORIGIN_Y - 300, 200.0,
                        15.0, 40.0, 10, 15.0);
}

// Yields six zeros if the file cannot be opened. For a file without georeference GDAL fills in its
// default of 0, 1, 0, 0, 0, 1, so the two cases can be told apart.
std::array<double, 6> geoTransformOf(const std::string& path)
{
    std::array<double, 6> gt{};
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset != nullptr)
    {
        GDALGetGeoTransform(dataset, gt.data());
        GDALClose(dataset);
    }
    return gt;
}

// Yields 0 if the file cannot be opened, has no spatial reference, or has one that carries no
// authority code.
int epsgOf(const std::string& path)
{
    int code = 0;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr)
        return 0;
    OGRSpatialReferenceH reference = GDALGetSpatialRef(dataset);
    if (reference != nullptr)
    {
        // The reference belongs to the dataset and must not be changed or released, while
        // identifying the EPSG code modifies its argument. The work is therefore done on a clone
        // that is destroyed here.
        OGRSpatialReferenceH copy = OSRClone(reference);
        OSRAutoIdentifyEPSG(copy);
        const char* authority = OSRGetAuthorityCode(copy, nullptr);
        // The authority string is owned by the clone, so it is converted to a number before the
        // clone goes away.
        code = authority ? std::atoi(authority) : 0;
        OSRDestroySpatialReference(copy);
    }
    GDALClose(dataset);
    return code;
}

// Where a map position lies in an image by its geotransform (pixel-centre file coordinates).
void mapToPixel(const std::array<double, 6>& gt, double x, double y, double& column, double& row)
{
    // The inverse turns map coordinates into pixel coordinates; the const_cast only satisfies the
    // signature, as the source transform is just read.
    double inverse[6] = {};
    EXPECT_TRUE(GDALInvGeoTransform(const_cast<double*>(gt.data()), inverse));
    // The inverse counts from the outer corner of the first pixel, file coordinates from its
    // centre, hence the half pixel. On the reference grid, x = 500005 gives 0.5 - 0.5 = column 0.
    column = inverse[0] + inverse[1] * x + inverse[2] * y - 0.5;
    row = inverse[3] + inverse[4] * x + inverse[5] * y - 0.5;
}

// Searches only the folder itself, not its subfolders, for names containing the mark of the
// intermediate image that a run writes when output and input are the same file.
bool hasTemporaryImage(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find("_tmpFile_") != std::string::npos)
            return true;
    return false;
}
// Bundles a scratch folder, a line recorder and the program under test. The member order matters:
// members are destroyed in reverse, so the program goes before the protocol its proxy points to,
// and the folder goes last.
struct AutoSyncFixture
{
    ScratchFolder folder;
    RecordingProtocol protocol;
    AutoSyncProgram program;

    AutoSyncFixture()
    {
        // The helpers above open files through GDAL directly, so the drivers must be registered
        // before any test body runs. Repeating the call for each fixture does no harm.
        GDALAllRegister();
        // The tests look for lines up to level 3, so the recorder has to accept detail output as
        // well.
        protocol.setLevel(UTILITIES::Protocol::DEBUG_OUTPUT);
        program.setProtocol(new UTILITIES::ProtocolProxy(&protocol));
    }
    bool run(const BatchProgram::ParameterMap& parameters)
    {
        // Drops the lines of earlier runs, so that checks on the number of lines or on the first
        // line refer to this run alone.
        protocol.lines.clear();
        return program.runProgram(parameters);
    }
    // Writes a raster with 10 m cells in EPSG 32632 and returns its full path. A failed write is
    // recorded as a test failure, but the path is still returned because EXPECT_TRUE does not stop
    // the method.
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
    // The shifted pair: "ref.tif" on the reference grid and "in.tif", which shows the shifted
    // ground under the reference's origin.
    void writeShiftedPair(const SceneFixture& scene, std::string& input, std::string& reference)
    {
        std::string error;
        // Both paths are set before anything is written, because a failing ASSERT_TRUE leaves this
        // helper early and the caller still goes on with the two strings.
        reference = folder.native("ref.tif");
        input = folder.native("in.tif");
        ASSERT_TRUE(scene.write(reference, 600, 400, REFERENCE_GRID, 32632, error)) << error;
        // The fourth argument decides which ground the pixels show, the last one which
        // geotransform the file stores. Passing different grids is what creates the error of 7.3
        // by 3.8 pixels that a run must find.
        ASSERT_TRUE(scene.write(input, 600, 400, SHIFTED_GRID, 32632, error, &REFERENCE_GRID))
            << error;
    }
    // Text and level must both match exactly, including leading and trailing blanks. Checks that
    // know only the start of a line use textsStartingWith() of the recorder instead.
    bool hasLine(const std::string& text, unsigned int level) const
    {
        for (const RecordingProtocol::Line& line : protocol.lines)
            if (line.text == text && line.level == level)
                return true;
        return false;
    }
};

// Reads the whole file in binary mode, so two results compare equal only if the files are
// identical byte for byte. A file that cannot be opened gives an empty string.
std::string readBytes(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}
} // namespace

// None of the three images is ever created, so these messages also show that the parameters are
// checked before any image is opened.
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
    // The rows follow the order of the checks: input, output, reference, method, source, then the
    // custom projection's own values. Some carry a later mistake too: "no reference" also has the
    // bad source "custom", and "bad method" has it as well, yet only the earlier failure may be
    // reported.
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
        // Asserted rather than expected, because the next two lines index the first entry.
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
    // rfind() with position 0 can match only at the start, so this is a prefix test. What follows
    // the prefix depends on the cause and is not compared.
    EXPECT_EQ(fixture.protocol.lines[1].text.rfind("Error: ", 0), 0u);
}

// With calibrateOnly set, the missing outputImage and the method "Lanczos" must both go unnoticed,
// although each of them ends a resampling run during the parameter check.
TEST(AutoSyncProgram, CalibratingReadsNeitherOutputNorMethod)
{
    AutoSyncFixture fixture;
    std::string input;
    std::string reference;
    fixture.writeShiftedPair(shiftedPairScene(), input, reference);
    // Kept to prove below that the calibration really wrote to the input file.
    const std::string before = readBytes(input);
    EXPECT_TRUE(fixture.run({{"inputImage", input},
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
    // The summary line appears even without an output; it simply ends after the colon and blank.
    EXPECT_TRUE(fixture.hasLine("Auto-sync, output image: ", 2));
    // -1 is what stands here when nAPMPoints is not given. It is also why no grid size line is
    // expected further down: without a positive count no grid is computed.
    EXPECT_TRUE(fixture.hasLine("Auto-sync, approximate number of APM: -1", 2));
    // The limit is printed with six decimals, the form std::to_string gives for 0.5.
    EXPECT_TRUE(fixture.hasLine("Auto-sync, max RMS value for APM: 0.500000", 2));
    // The given "Lanczos" is not taken over, so the default method is listed.
    EXPECT_TRUE(fixture.hasLine("Auto-sync, interpolation method: Nearest Neighbor", 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, calibrate image: true", 2));
    EXPECT_TRUE(fixture.protocol.textsStartingWith("Auto-sync, grid size").empty());
    // Calibrated in place: the geotransform changed, no other file appeared.
    EXPECT_NE(readBytes(input), before);
    EXPECT_NE(geoTransformOf(input), REFERENCE_GRID);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.folder.native()))
        files.push_back(entry.path().filename().string());
    // A directory iterator returns entries in no fixed order, so the names are sorted before the
    // comparison.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"in.tif", "ref.tif"}));
}

// Checks the grid computation on its own first, then through a run that logs the resulting size.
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
    // The grid size is the spacing in pixels between points, cut to whole numbers. For 400 points
    // on 2000 x 1000, 2000 / 28.28 and 1000 / 14.14 both give 70.7, hence 70; for 100 points on
    // 1000 x 1000 there are 10 per side, hence 100.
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
        // A count of zero or less returns false, and both sizes then read 0.
        EXPECT_EQ(IMGJOBS::computeAPMGridSize(test.points, test.width, test.height, gridWidth,
                                              gridHeight),
                  test.set);
        EXPECT_EQ(gridWidth, test.gridWidth);
        EXPECT_EQ(gridHeight, test.gridHeight);
    }

    AutoSyncFixture fixture;
    // The input has the size of the first case while the reference is only 60 x 40. The logged 70
    // x 70 thus proves that the input's size is used; the reference's would give about 2 x 2.
    const std::string input = fixture.writeImage("in.tif", 2000, 1000);
    const std::string reference = fixture.writeImage("ref.tif");
    // The run as a whole is expected to fail on this pair. The lines checked below are written
    // before that point, so they are present all the same.
    EXPECT_FALSE(fixture.run({{"inputImage", input},
                              {"referenceImage", reference},
                              {"calibrateOnly", "true"},
                              {"nAPMPoints", "400"}}));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, grid size for APM: 70 x 70", 3));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, approximate number of APM: 400", 2));
}

// The function returns the indices of the points to keep, not the points, so that the columns,
// rows and map coordinates can all be thinned alike.
TEST(AutoSyncProgram, ThinningKeepsPointsUpToTheMaximum)
{
    const std::vector<double> errors = {0.4, 0.5, 0.6};
    struct Case
    {
        double maximum;
        std::vector<std::size_t> kept;
    };
    // The limit is inclusive: 0.5 keeps the error of exactly 0.5 at index 1, while 0.45 drops it.
    // A limit of zero or below switches thinning off and keeps all three.
    const std::vector<Case> cases = {
        {0.5, {0, 1}}, {0.0, {0, 1, 2}}, {-1.0, {0, 1, 2}}, {0.45, {0}}, {1.0, {0, 1, 2}}};
    for (const Case& test : cases)
        EXPECT_EQ(IMGJOBS::keptAPMPoints(errors, test.maximum), test.kept) << test.maximum;
}

// Gives the input a pyramid built with another kernel and expects the run to report it, remove it
// and still produce the output.
TEST(AutoSyncProgram, PyramidsWithoutTheThreeByThreeKernelAreRemoved)
{
    AutoSyncFixture fixture;
    std::string input;
    std::string reference;
    fixture.writeShiftedPair(shiftedPairScene(), input, reference);
    // Opened read-only, so GDAL puts the pyramid into a separate .ovr file next to the image
    // instead of into the image itself. The checks on that file depend on this.
    GDALDatasetH dataset = GDALOpen(input.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    const int levels[] = {2};
    ASSERT_EQ(GDALBuildOverviews(dataset, "NEAREST", 1, levels, 0, nullptr, nullptr, nullptr),
              CE_None);
    // Closing flushes the pyramid to disk; only then can its file be expected to exist.
    GDALClose(dataset);
    ASSERT_TRUE(std::filesystem::exists(input + ".ovr"));
    const std::string before = readBytes(input);

    const std::string output = fixture.folder.native("out.tif");
    EXPECT_TRUE(fixture.run(
        {{"inputImage", input}, {"referenceImage", reference}, {"outputImage", output}}));
    EXPECT_TRUE(fixture.hasLine("Image " + input +
                                    " has no valid pyramids with 3x3 kernel. Existing pyramids "
                                    "will be delete and recomputed.",
                                2));
    EXPECT_FALSE(std::filesystem::exists(input + ".ovr"));
    // Only the side file may go. The image itself must keep its bytes, since this run resamples
    // into another file.
    EXPECT_EQ(readBytes(input), before);
    EXPECT_TRUE(std::filesystem::exists(output));
    // The reference is checked first.
    ASSERT_FALSE(fixture.protocol.lines.empty());
    // find() returning 0 means the line starts with this text, so the first message of the run
    // concerns the reference even though the input is the image with the pyramid.
    EXPECT_EQ(fixture.protocol.lines[0].text.find("Image " + reference), 0u);
}

// An image that cannot be written is taken as being in use: its pyramid stays, and this is only
// reported.
TEST(AutoSyncProgram, PyramidsOfAnImageInUseStay)
{
    // For the super-user the permission bits set below have no effect, so the situation cannot be
    // produced and the test is skipped.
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
    // Takes write access from the image only after the pyramid has been built and closed. The .ovr
    // file keeps its own rights, so it is the state of the image that decides.
    std::filesystem::permissions(input, std::filesystem::perms::owner_read);
    // Called directly instead of through a run. The result is true although the removal was
    // refused, so a pyramid that stays does not end the program.
    EXPECT_TRUE(fixture.program.validatePyramids(UTILITIES::FileName(input)));
    EXPECT_TRUE(fixture.hasLine(
        "Error removing pyramid file " + input + ", the file is used by another program.", 1));
    EXPECT_TRUE(std::filesystem::exists(input + ".ovr"));
}

// A reference that is no image must stop the run in the pyramid check, the first step that opens
// it.
TEST(AutoSyncProgram, UnopenableReferenceEndsTheRun)
{
    AutoSyncFixture fixture;
    const std::string input = fixture.writeImage("in.tif");
    // Plain text under a .tif name: the file exists, but no GDAL driver accepts it.
    fixture.folder.write("ref.tif", "no image\n");
    const std::string reference = fixture.folder.native("ref.tif");
    EXPECT_FALSE(fixture.run(
        {{"inputImage", input}, {"referenceImage", reference}, {"calibrateOnly", "true"}}));
    EXPECT_TRUE(fixture.hasLine(
        "Error validating pyramids of image " + reference + ", opening failed.", 1));
    // The parameter summary and all progress lines start with this prefix, so none of them may
    // come before the pyramid check has passed.
    EXPECT_TRUE(fixture.protocol.textsStartingWith("Auto-sync,").empty());
}

TEST(AutoSyncProgram, CancelBeforeThePyramidCheckEndsTheRun)
{
    AutoSyncFixture fixture;
    const std::string input = fixture.writeImage("in.tif");
    const std::string reference = fixture.writeImage("ref.tif");
    UTILITIES::ProgressHandler handler;
    // Set before the run starts, so the first cancel check already finds it.
    handler.setCanceled(true);
    fixture.program.setProgressHandler(&handler);
    EXPECT_FALSE(fixture.run(
        {{"inputImage", input}, {"referenceImage", reference}, {"calibrateOnly", "true"}}));
    // An empty log shows that the cancel takes effect before the pyramid check, which would
    // otherwise be able to report on these images. It also means that a cancel at this point is
    // silent.
    EXPECT_TRUE(fixture.protocol.lines.empty());
    // The handler is declared after the fixture and is destroyed first, so the program must let go
    // of it before the test ends.
    fixture.program.resetProgressHandler();
}

// Stops a run that would otherwise succeed, at the start of the point measurement, and expects
// neither an output nor a success message.
TEST(AutoSyncProgram, CancelDuringThePointMeasurementWritesNothing)
{
    // Cancels as soon as the point measurement starts.
    class CancelAtMeasurement : public UTILITIES::ProgressHandler
    {
    public:
        void setStatus(std::string status) override
        {
            // The status text is the only hook for hitting this moment. If the program's wording
            // changes, the cancel no longer fires, the run succeeds and the test fails at the
            // EXPECT_FALSE below.
            if (status == "Performing APM ...")
                setCanceled(true);
        }
    };
    AutoSyncFixture fixture;
    std::string input;
    std::string reference;
    fixture.writeShiftedPair(shiftedPairScene(), input, reference);
    const std::string output = fixture.folder.native("out.tif");
    CancelAtMeasurement handler;
    fixture.program.setProgressHandler(&handler);
    EXPECT_FALSE(fixture.run(
        {{"inputImage", input}, {"referenceImage", reference}, {"outputImage", output}}));
    fixture.program.resetProgressHandler();
    // A cancel during the measurement is reported with the same line as a measurement that finds
    // no points.
    EXPECT_TRUE(fixture.hasLine("AutoSync APM failed.", 0));
    EXPECT_TRUE(fixture.protocol.textsStartingWith("Auto-sync, APM finished.").empty());
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(AutoSyncProgram, CancelBeforeTheOutputWritesNothing)
{
    // Cancels once the model is solved, before the output step.
    class CancelAtSolution : public RecordingProtocol
    {
    public:
        // Lives inside the protocol so that writeLine() can reach it; the test hands its address
        // to the program as the progress handler.
        UTILITIES::ProgressHandler handler;
        using RecordingProtocol::writeLine;
        void writeLine(const std::string& text, unsigned int level) override
        {
            // The line is recorded before the cancel is set, so the test can later prove that the
            // model was solved. The text compared next ends with a blank, which is part of the
            // message.
            RecordingProtocol::writeLine(text, level);
            if (text == "Auto-sync, model solved ")
                handler.setCanceled(true);
        }
    };
    AutoSyncFixture fixture;
    std::string input;
    std::string reference;
    fixture.writeShiftedPair(shiftedPairScene(), input, reference);
    const std::string before = readBytes(input);
    CancelAtSolution protocol;
    protocol.setLevel(UTILITIES::Protocol::DEBUG_OUTPUT);
    // A separate program is used because the fixture's own one is already tied to the plain
    // recorder. Declared after the protocol, it is destroyed before it.
    AutoSyncProgram program;
    program.setProtocol(new UTILITIES::ProtocolProxy(&protocol));
    program.setProgressHandler(&protocol.handler);
    // The empty name selects the calibration round, so both ways of writing a result are cancelled
    // at the same point.
    for (const std::string& output : {fixture.folder.native("out.tif"), std::string()})
    {
        SCOPED_TRACE(output.empty() ? "calibration" : "resampling");
        // The cancel flag stays set after the first round and would otherwise stop the second one
        // before it starts.
        protocol.handler.setCanceled(false);
        protocol.lines.clear();
        BatchProgram::ParameterMap parameters = {{"inputImage", input},
                                                 {"referenceImage", reference}};
        if (output.empty())
            parameters["calibrateOnly"] = "true";
        else
            parameters["outputImage"] = output;
        EXPECT_FALSE(program.runProgram(parameters));
        EXPECT_TRUE(protocol.contains("Auto-sync, model solved "));
        // Rules out that the run ended in the measurement already, which would make the checks on
        // the files pass for the wrong reason.
        EXPECT_FALSE(protocol.contains("AutoSync APM failed."));
        EXPECT_FALSE(std::filesystem::exists(fixture.folder.native("out.tif")));
        // Matters most for the calibration round, where the input is the very file a completed run
        // would change.
        EXPECT_EQ(readBytes(input), before);
    }
    program.resetProgressHandler();
}

// Compares the beginning and the end of the text verbatim, column spacing included, and picks
// samples from the middle.
TEST(AutoSyncProgram, UsageText)
{
    AutoSyncFixture fixture;
    const std::string usage = fixture.program.getUsageString();
    // The search is limited to position 0, so the text must begin with this block and not merely
    // contain it.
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
    // Only the opening quote of the first unit is compared, which leaves the list of units free to
    // change.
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
    // Guards the subtraction in the next line, which would wrap around for a text shorter than the
    // expected ending.
    ASSERT_GE(usage.size(), end.size());
    EXPECT_EQ(usage.substr(usage.size() - end.size()), end);
}

// Repeats the measurement and both fits outside the program, then compares the point counts with
// those in the log and the calibrated position of each marker with its true one.
TEST(AutoSyncProgram, ShiftedImageIsCalibratedToItsReference)
{
    AutoSyncFixture fixture;
    const SceneFixture scene = shiftedPairScene();
    std::string input;
    std::string reference;
    fixture.writeShiftedPair(scene, input, reference);

    // The points the run measures, and their residuals after the thinning and the second fit.
    IMAGINE::TiePointSearch search;
    // Only the two files are set and everything else keeps its default, as the run gets no point
    // count either. The counts in the log can be compared only while both searches work with the
    // same settings.
    search.inputFile = input;
    search.referenceFile = reference;
    IMAGINE::TiePointResult measured;
    std::string error;
    ASSERT_TRUE(IMAGINE::findTiePoints(search, measured, error)) << error;
    IMGJOBS::APMPoints points;
    for (const IMAGINE::TiePoint& point : measured.points)
    {
        points.columns.push_back(point.column);
        points.rows.push_back(point.row);
        points.outputX.push_back(point.referenceX);
        points.outputY.push_back(point.referenceY);
    }
    // Maps file coordinates, which count from pixel centres, to the map. The constants are
    // therefore half a 10 m cell inside the corner: 500005 and 5599995 for column 0, row 0.
    const IMAGINE::AffineCoefficients fileToMap = {ORIGIN_X + 5, 10, 0, ORIGIN_Y - 5, 0, -10};
    IMGJOBS::APMModel model;
    ASSERT_TRUE(IMGJOBS::solveAPMModel(points, fileToMap, model));
    // The first fit over all points supplies the errors; points above 0.5 are dropped.
    const IMGJOBS::APMPoints remaining = points.select(IMGJOBS::keptAPMPoints(model.errors, 0.5));
    // The second fit overwrites the model, so its errors now belong to the remaining points alone.
    ASSERT_TRUE(IMGJOBS::solveAPMModel(remaining, fileToMap, model));
    // An affine model has six coefficients and each point supplies two equations, so fewer than
    // three points cannot determine it.
    ASSERT_GE(remaining.size(), 3u);
    // Thinning alone does not ensure this, because the second fit moves all residuals. It is
    // therefore checked against the new model.
    for (double residual : model.errors)
        EXPECT_LE(residual, 0.5);

    EXPECT_TRUE(fixture.run({{"inputImage", input},
                             {"referenceImage", reference},
                             {"calibrateOnly", "true"},
                             {"maxPointError", "0.5"}}));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, APM finished.", 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, model solved ", 3));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, removing APM points.", 3));
    // Ties the log to the measurement repeated above instead of to a fixed number, which would
    // depend on the matching.
    EXPECT_TRUE(fixture.hasLine("   computed APM points: " + std::to_string(points.size()), 3));
    EXPECT_TRUE(fixture.hasLine("   remaining APM points: " + std::to_string(remaining.size()), 3));
    // No projectionSource is given, so this also pins down the default.
    EXPECT_TRUE(fixture.hasLine("Auto-sync, projection source: Input", 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync,    projection name: UTM", 2));

    // The new georeference puts each marker where the reference has it.
    const std::array<double, 6> calibrated = geoTransformOf(input);
    ASSERT_EQ(scene.getMarkers().size(), 10u);
    for (const SceneFixture::Spot& marker : scene.getMarkers())
    {
        double column = 0.0;
        double row = 0.0;
        // SHIFTED_GRID describes the ground the pixels really show, so this is the place of the
        // marker in the input image, whatever georeference the file carries.
        mapToPixel(SHIFTED_GRID, marker.x, marker.y, column, row);
        // Goes back from that pixel to the map with the calibrated geotransform. The half pixel
        // returns from centre to corner coordinates, undoing the step in mapToPixel().
        const double x =
            calibrated[0] + (column + 0.5) * calibrated[1] + (row + 0.5) * calibrated[2];
        const double y =
            calibrated[3] + (column + 0.5) * calibrated[4] + (row + 0.5) * calibrated[5];
        // The tolerance is one 10 m pixel. Without calibration each marker would be off by
        // hypot(73, 38), about 82 m.
        EXPECT_LE(std::hypot(x - marker.x, y - marker.y), 10.0) << marker.x << " " << marker.y;
    }
    // Calibrating with the input as projection source must leave its EPSG code as it was.
    EXPECT_EQ(epsgOf(input), 32632);
}

TEST(AutoSyncProgram, ResamplingTakesTheReferenceProjectionAndKeepsTheCellSize)
{
    AutoSyncFixture fixture;
    // The input covers 3 x 2 km of the reference's ground at 5 m in ETRS 89 / UTM 32, with its
    // origin 73 m west and 38 m south of the truth.
    const double left = ORIGIN_X + 1500;
    const double top = ORIGIN_Y - 1000;
    // The scene keeps 200 m from each edge of the 3000 x 2000 m input, more than the 73 m and 38 m
    // shift, so the markers lie on the input's ground.
    const SceneFixture scene(left + 200, top - 1800, left + 2800, top - 200, 200.0, 15.0, 40.0, 10,
                             15.0);
    // The grid the pixels are painted from; the one below is the grid stored in the file.
    const std::array<double, 6> inputTruth = {left + 73, 5, 0, top + 38, 0, -5};
    const std::array<double, 6> inputWritten = {left, 5, 0, top, 0, -5};
    const std::string input = fixture.folder.native("in.tif");
    const std::string reference = fixture.folder.native("ref.tif");
    const std::string output = fixture.folder.native("out.tif");
    std::string error;
    ASSERT_TRUE(scene.write(reference, 600, 400, REFERENCE_GRID, 32632, error)) << error;
    // The input differs from the reference in projection as well as in cell size, so the checks
    // below can tell which image each property of the output was taken from.
    ASSERT_TRUE(scene.write(input, 600, 400, inputTruth, 25832, error, &inputWritten)) << error;
    const std::string before = readBytes(input);

    EXPECT_TRUE(fixture.run({{"inputImage", input},
                             {"referenceImage", reference},
                             {"outputImage", output},
                             {"projectionSource", "Reference"},
                             {"interpolationMethod", "Bilinear Interpolation"}}));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, APM finished.", 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, projection source: Reference", 2));
    // No maxPointError is given, so the thinning step and its counts are left out.
    EXPECT_TRUE(fixture.protocol.textsStartingWith("   computed APM points").empty());
    EXPECT_EQ(readBytes(input), before);
    // GDAL keeps extra metadata such as statistics in .aux.xml files. Neither source image may
    // gain one from being read.
    EXPECT_FALSE(std::filesystem::exists(input + ".aux.xml"));
    EXPECT_FALSE(std::filesystem::exists(reference + ".aux.xml"));

    EXPECT_EQ(epsgOf(output), 32632);
    const std::array<double, 6> gt = geoTransformOf(output);
    // The 5 m come from the input; the reference, which supplies the projection, has 10 m cells.
    EXPECT_NEAR(gt[1], 5.0, 1e-6);
    EXPECT_NEAR(gt[5], -5.0, 1e-6);
    // Without skew terms the output is north-up. The shift must have gone into resampled pixels
    // and origin, not into a rotated geotransform.
    EXPECT_EQ(gt[2], 0.0);
    EXPECT_EQ(gt[4], 0.0);
    ASSERT_EQ(scene.getMarkers().size(), 10u);
    for (const SceneFixture::Spot& marker : scene.getMarkers())
    {
        double column = 0.0;
        double row = 0.0;
        // Where the marker should appear if the output's georeference is right; the position
        // actually found in the pixels is compared with it.
        mapToPixel(gt, marker.x, marker.y, column, row);
        double foundColumn = 0.0;
        double foundRow = 0.0;
        ASSERT_TRUE(TESTING::spotCentre(output, column, row, 8, foundColumn, foundRow))
            << marker.x << " " << marker.y;
        // One output pixel is 5 m. An uncorrected shift of about 82 m would amount to more than 16
        // pixels.
        EXPECT_LE(std::hypot(foundColumn - column, foundRow - row), 1.0)
            << marker.x << " " << marker.y;
    }
}

// Runs the program twice with the output named like the input: once successfully, and once with a
// reference that offers nothing to match.
TEST(AutoSyncProgram, OutputOverTheInputReplacesItOnlyAfterSuccess)
{
    AutoSyncFixture fixture;
    const SceneFixture scene = shiftedPairScene();
    std::string input;
    std::string reference;
    fixture.writeShiftedPair(scene, input, reference);

    EXPECT_TRUE(fixture.run({{"inputImage", input},
                             {"referenceImage", reference},
                             {"outputImage", input},
                             {"interpolationMethod", "Nearest Neighbor"}}));
    // Writing over the input goes through an intermediate image, which must be gone after a
    // successful run.
    EXPECT_FALSE(hasTemporaryImage(fixture.folder.native()));
    // The input holds the aligned image: each marker where the reference has it.
    const std::array<double, 6> gt = geoTransformOf(input);
    EXPECT_NEAR(gt[1], 10.0, 1e-6);
    EXPECT_EQ(epsgOf(input), 32632);
    for (const SceneFixture::Spot& marker : scene.getMarkers())
    {
        double column = 0.0;
        double row = 0.0;
        mapToPixel(gt, marker.x, marker.y, column, row);
        double foundColumn = 0.0;
        double foundRow = 0.0;
        // The pixels themselves are searched, because resampling moves the image content; checking
        // the geotransform alone would not show that.
        ASSERT_TRUE(TESTING::spotCentre(input, column, row, 5, foundColumn, foundRow));
        EXPECT_LE(std::hypot(foundColumn - column, foundRow - row), 1.0);
    }

    // A featureless reference: no points, nothing written, the input as it was.
    std::string error;
    // Replaces the reference by an image of one constant value. It still opens and has the same
    // grid, so the run gets past the earlier checks and fails in the measurement.
    ASSERT_TRUE(
        SceneFixture::constant(90.0).write(reference, 600, 400, REFERENCE_GRID, 32632, error))
        << error;
    // Taken after the first run, so it holds the aligned image. The failed second run must leave
    // exactly this in place.
    const std::string before = readBytes(input);
    EXPECT_FALSE(fixture.run(
        {{"inputImage", input}, {"referenceImage", reference}, {"outputImage", input}}));
    EXPECT_TRUE(fixture.hasLine("AutoSync APM failed.", 0));
    EXPECT_TRUE(fixture.protocol.textsStartingWith("Auto-sync, APM finished.").empty());
    EXPECT_EQ(readBytes(input), before);
    // The failed run must not leave an intermediate image behind either.
    EXPECT_FALSE(hasTemporaryImage(fixture.folder.native()));
}

// An input without projection and geotransform must still be matched, and must end up in the
// reference's system.
TEST(AutoSyncProgram, InputWithoutGeoreferenceIsMatchedOnTheReferenceGrid)
{
    AutoSyncFixture fixture;
    const SceneFixture scene = shiftedPairScene();
    std::string error;
    const std::string reference = fixture.folder.native("ref.tif");
    const std::string input = fixture.folder.native("in.tif");
    ASSERT_TRUE(scene.write(reference, 600, 400, REFERENCE_GRID, 32632, error)) << error;
    // EPSG code 0 goes with a file that has no projection; the geotransform written here is
    // removed in the next step.
    ASSERT_TRUE(scene.write(input, 600, 400, SHIFTED_GRID, 0, error)) << error;
    // Written without georeference: remove the geotransform GDAL stored.
    GDALDatasetH dataset = GDALOpen(input.c_str(), GA_Update);
    ASSERT_NE(dataset, nullptr);
    // This is GDAL's default transform, with map coordinates equal to pixel coordinates, which
    // counts as having no georeference.
    double none[6] = {0, 1, 0, 0, 0, 1};
    GDALSetGeoTransform(dataset, none);
    // Closing writes the change to the file, which has to happen before the program opens it.
    GDALClose(dataset);

    EXPECT_TRUE(fixture.run(
        {{"inputImage", input}, {"referenceImage", reference}, {"calibrateOnly", "true"}}));
    EXPECT_TRUE(fixture.hasLine(
        "Auto-sync, the input image has no projection; the reference's is used.", 2));
    const std::array<double, 6> gt = geoTransformOf(input);
    // The input had no code of its own, so this one can only come from the reference.
    EXPECT_EQ(epsgOf(input), 32632);
    for (const SceneFixture::Spot& marker : scene.getMarkers())
    {
        double column = 0.0;
        double row = 0.0;
        // The stored georeference is gone, but the pixels still show the ground of SHIFTED_GRID,
        // so the true place of each marker is still known.
        mapToPixel(SHIFTED_GRID, marker.x, marker.y, column, row);
        const double x = gt[0] + (column + 0.5) * gt[1] + (row + 0.5) * gt[2];
        const double y = gt[3] + (column + 0.5) * gt[4] + (row + 0.5) * gt[5];
        // One 10 m pixel of tolerance, as for the input that had a georeference from the start.
        EXPECT_LE(std::hypot(x - marker.x, y - marker.y), 10.0);
    }
}

// Both images are in EPSG 32632 while 25832 is requested, so the code found in the file afterwards
// must stem from the parameters.
TEST(AutoSyncProgram, CustomProjectionIsWrittenWithTheCalibration)
{
    AutoSyncFixture fixture;
    const SceneFixture scene = shiftedPairScene();
    std::string input;
    std::string reference;
    fixture.writeShiftedPair(scene, input, reference);
    EXPECT_TRUE(fixture.run({{"inputImage", input},
                             {"referenceImage", reference},
                             {"calibrateOnly", "true"},
                             {"projectionSource", "Custom"},
                             {"epsgCode", "25832"},
                             {"mapUnits", "meters"}}));
    EXPECT_TRUE(fixture.hasLine("Auto-sync, projection source: Custom", 2));
    EXPECT_TRUE(fixture.hasLine("Auto-sync,    map unit: meters", 2));
    // In a calibration the projection is written into the input itself, as there is no output
    // file.
    EXPECT_EQ(epsgOf(input), 25832);
    // ETRS 89 and WGS 84 coincide within a metre here: the markers keep their coordinates.
    const std::array<double, 6> gt = geoTransformOf(input);
    for (const SceneFixture::Spot& marker : scene.getMarkers())
    {
        double column = 0.0;
        double row = 0.0;
        mapToPixel(SHIFTED_GRID, marker.x, marker.y, column, row);
        const double x = gt[0] + (column + 0.5) * gt[1] + (row + 0.5) * gt[2];
        const double y = gt[3] + (column + 0.5) * gt[4] + (row + 0.5) * gt[5];
        // The one-pixel limit of 10 m leaves room for the small difference between the two datums
        // on top of the matching error.
        EXPECT_LE(std::hypot(x - marker.x, y - marker.y), 10.0);
    }
}
