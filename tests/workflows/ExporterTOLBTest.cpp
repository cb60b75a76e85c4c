/*
 * Prepares small generated GeoTIFFs with the TOLB exporter and checks either the parameters it
 * hands to the modeler or the images that result. For the parameters a shell script takes the
 * modeler's place through ERDAS_BIN_PATH and merely copies its parameter file; the other tests
 * open the written image with GDAL. Each test sets options on the fixture's run, passes image
 * paths as IMAGE_NAME records and then looks at the failed records, the protocol or the files. The
 * imaging setup has to come before the run is constructed, which the order of the fixture's
 * members ensures.
 */
#include "workflows/tolb/ExporterTOLB.h"

#include "TolbFixtures.h"
#include "WorkflowExportRun.h"
#include "imgjobs/BatchProgramFactory.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace ORVANE;
using TESTING::ScopedEnvironment;

namespace
{

// A GeoTIFF of constant bands at 10 m.
void writeImage(const std::string& path, const std::vector<double>& bands, GDALDataType type)
{
    GDALAllRegister();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    // Eight columns by six rows. The pointer closes the dataset when the function ends, which
    // writes the file out before an exporter opens it.
    GDALDatasetUniquePtr image(
        driver->Create(path.c_str(), 8, 6, static_cast<int>(bands.size()), type, nullptr));
    ASSERT_NE(image, nullptr);
    // Upper-left corner at (4500000, 5600000). The negative last term makes the rows run from
    // north to south.
    double transform[6] = {4500000, 10, 0, 5600000, 0, -10};
    image->SetGeoTransform(transform);
    // GDAL counts bands from 1, the vector from 0.
    for (std::size_t i = 0; i < bands.size(); ++i)
        image->GetRasterBand(static_cast<int>(i) + 1)->Fill(bands[i]);
}

// getline drops the line ends, so a final newline adds no empty element, while an empty line in
// the middle does.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class ImagePreparation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(imaging);
        ASSERT_NE(run.exporter, nullptr);
    }

    // A modeler first on ERDAS_BIN_PATH that keeps the items of its parameter file.
    void useLoggingModeler()
    {
        // The script receives the parameter file as "@path"; ${1#@} strips the sign before
        // copying. It writes no image, so tests that use it can only look at the parameters.
        const std::string script = run.folder.native("bin/modeler");
        run.folder.write("bin/modeler", "#!/bin/sh\ncp \"${1#@}\" '" +
                                            run.folder.native("modeler-arguments") + "'\n");
        ::chmod(script.c_str(), 0755);
        binPath = std::make_unique<ScopedEnvironment>("ERDAS_BIN_PATH", run.folder.native("bin"));
    }

    // Members are initialised in the order of declaration, so this runs before the exporter of the
    // run below is made. SetUp checks the result of both.
    bool imaging = TESTING::prepareTolbImaging();
    TESTING::WorkflowExportRun run{"TOLB"};
    std::unique_ptr<ScopedEnvironment> binPath;
};

// Covers how the output name is formed: a suffix goes before the extension, without suffix and
// folder "_resampled" is added, and with a folder alone the name stays the same.
TEST_F(ImagePreparation, HandsTheModelerTheModelLayersOutputAndPixelSize)
{
    useLoggingModeler();
    const std::string input = run.folder.native("in/a.tif");
    writeImage(input, {10, 20, 30, 40}, GDT_Byte);
    std::filesystem::create_directories(run.folder.native("OUT"));
    struct Case
    {
        const char* name;
        std::string suffix;
        std::string folder;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"suffix", "_x", "", run.folder.native("in/a_x.tif")},
        {"neither suffix nor folder", "", "", run.folder.native("in/a_resampled.tif")},
        {"folder", "", run.folder.native("OUT"), run.folder.native("OUT/a.tif")}};
    ASSERT_TRUE(run.set("channelCombination", "CIR"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both options are set for every case, because the run is shared and would keep the values
        // of the case before.
        ASSERT_TRUE(run.set("imageSuffix", c.suffix));
        ASSERT_TRUE(run.set("outputFolder", c.folder));
        // Otherwise a run that never starts the modeler would pass with the file of the case
        // before.
        std::filesystem::remove(run.folder.native("modeler-arguments"));
        ASSERT_TRUE(run.run({"IMAGE_NAME"}, {{input}})) << run.log();
        EXPECT_TRUE(run.failedRecords().empty()) << run.log();
        // The first line is the number of items that follow, here eight, with one item to a line.
        // CIR picks layers 4, 3 and 2 of the four-band image; the pixel size 2.5 is not set by the
        // test.
        EXPECT_EQ(lines(run.folder.read("modeler-arguments")),
                  (std::vector<std::string>{"8", "modeler", "-nq", "tolb_resample.pmdl", "-meter",
                                            "-state", "\"" + input + "(Layer_4,Layer_3,Layer_2)\"",
                                            "\"" + c.output + "\"", "2.5"}));
    }
    // Quotes and blanks in a folder name: each path stays one item of the file.
    const std::string quoted = run.folder.native("in/b\" -o 'x/b.tif");
    writeImage(quoted, {10, 20, 30, 40}, GDT_Byte);
    ASSERT_TRUE(run.set("imageSuffix", "_x"));
    ASSERT_TRUE(run.set("outputFolder", ""));
    std::filesystem::remove(run.folder.native("modeler-arguments"));
    ASSERT_TRUE(run.run({"IMAGE_NAME"}, {{quoted}})) << run.log();
    EXPECT_TRUE(run.failedRecords().empty()) << run.log();
    // The double quote inside the path is expected unchanged between the enclosing quotes.
    EXPECT_EQ(
        lines(run.folder.read("modeler-arguments")),
        (std::vector<std::string>{"8", "modeler", "-nq", "tolb_resample.pmdl", "-meter", "-state",
                                  "\"" + quoted + "(Layer_4,Layer_3,Layer_2)\"",
                                  "\"" + run.folder.native("in/b\" -o 'x/b_x.tif") + "\"", "2.5"}));
}

// Runs without the logging script, so a real image must come out. Neither suffix nor folder is
// set, hence the name a_resampled.tif.
TEST_F(ImagePreparation, ResamplesTheCompositeBandsToThePixelSize)
{
    const std::string input = run.folder.native("in/a.tif");
    writeImage(input, {10, 20, 30, 40}, GDT_Byte);
    ASSERT_TRUE(run.set("channelCombination", "CIR"));
    ASSERT_TRUE(run.run({"IMAGE_NAME"}, {{input}})) << run.log();
    ASSERT_TRUE(run.failedRecords().empty()) << run.log();
    GDALDatasetUniquePtr output(GDALDataset::Open(run.folder.native("in/a_resampled.tif").c_str(),
                                                  GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_NE(output, nullptr) << run.log();
    ASSERT_EQ(output->GetRasterCount(), 3);
    double transform[6];
    ASSERT_EQ(output->GetGeoTransform(transform), CE_None);
    EXPECT_DOUBLE_EQ(transform[1], 2.5);
    // Eight columns of 10 m are 80 m, and 80 / 2.5 = 32.
    EXPECT_EQ(output->GetRasterXSize(), 32);
    // Input bands 4, 3 and 2, in the order CIR puts them.
    const double expected[] = {40, 30, 20};
    for (int band = 1; band <= 3; ++band)
    {
        double range[2];
        // FALSE asks for exact values instead of an estimate. Minimum and maximum equal to the
        // constant mean that resampling changed no pixel of the band.
        ASSERT_EQ(output->GetRasterBand(band)->ComputeRasterMinMax(FALSE, range), CE_None);
        EXPECT_EQ(range[0], expected[band - 1]) << band;
        EXPECT_EQ(range[1], expected[band - 1]) << band;
        EXPECT_EQ(output->GetRasterBand(band)->GetRasterDataType(), GDT_Byte);
    }
}

// One good and one refused image in the same run: the run itself still returns true, and only
// record 2, counted from 1, is listed as failed.
TEST_F(ImagePreparation, PanWritesOneWeightedBandAndRefusesTwoBands)
{
    const std::string three = run.folder.native("in/drei.tif");
    const std::string two = run.folder.native("in/zwei.tif");
    // The two inputs differ in type so that the check at the end shows the output taking the type
    // of its input, UInt16, and not a fixed one.
    writeImage(three, {100, 200, 50}, GDT_UInt16);
    writeImage(two, {1, 2}, GDT_Byte);
    ASSERT_TRUE(run.set("channelCombination", "PAN"));
    ASSERT_TRUE(run.run({"IMAGE_NAME"}, {{three}, {two}})) << run.log();
    EXPECT_EQ(run.failedRecords(), (std::vector<std::string>{"2"}));
    EXPECT_TRUE(run.protocol.contains("Kann Bild '" + two +
                                      "' mit 2 nicht zur Kanalkombination 'PAN' konvertieren."))
        << run.log();
    EXPECT_FALSE(std::filesystem::exists(run.folder.native("in/zwei_resampled.tif")));
    GDALDatasetUniquePtr output(GDALDataset::Open(
        run.folder.native("in/drei_resampled.tif").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_NE(output, nullptr) << run.log();
    ASSERT_EQ(output->GetRasterCount(), 1);
    double range[2];
    ASSERT_EQ(output->GetRasterBand(1)->ComputeRasterMinMax(FALSE, range), CE_None);
    // 0.299 * 100 + 0.587 * 200 + 0.114 * 50 = 153
    EXPECT_EQ(range[0], 153);
    EXPECT_EQ(range[1], 153);
    EXPECT_EQ(output->GetRasterBand(1)->GetRasterDataType(), GDT_UInt16);
}

// The folder is that of the input and no suffix is set, so the output would be OUT/a.tif itself.
// The script would leave modeler-arguments behind if it were started, so the missing file shows
// that the check comes first.
TEST_F(ImagePreparation, AnOutputEqualToTheInputFailsBeforeTheModelerRuns)
{
    useLoggingModeler();
    const std::string input = run.folder.native("OUT/a.tif");
    writeImage(input, {10, 20, 30}, GDT_Byte);
    ASSERT_TRUE(run.set("outputFolder", run.folder.native("OUT")));
    ASSERT_TRUE(run.run({"IMAGE_NAME"}, {{input}})) << run.log();
    EXPECT_EQ(run.failedRecords(), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(run.protocol.contains("Ausgabedatei ist gleich der Eingabedatei: " + input))
        << run.log();
    EXPECT_FALSE(std::filesystem::exists(run.folder.native("modeler-arguments")));
}
} // namespace
