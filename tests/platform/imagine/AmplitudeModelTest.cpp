// The model "KREF_RE_IM_2_M.pmdl" of the toolkit's modeler: radar amplitudes to 8 bit.
#include "platform/imagine/programs/ModelerModels.h"
#include "support/RunningProgram.h"
#include "support/ScratchFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

using TESTING::ScratchFolder;

namespace
{
const int COLUMNS = 300;
const int ROWS = 200;

// Amplitudes 5 (20 + column + row), 0 in the first column; complex ones as (3k, 4k).
std::string writeRadar(const ScratchFolder& folder, const std::string& name, GDALDataType type)
{
    GDALAllRegister();
    const std::string path = folder.native(name);
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("HFA"), path.c_str(), COLUMNS, ROWS, 1, type, nullptr);
    EXPECT_NE(dataset, nullptr);
    // Two doubles per pixel, real and imaginary part, to match GDT_CFloat64 below; GDAL converts
    // them to the type of the band and drops the imaginary part for a real one. Everything starts
    // at 0, so the first column, which the loop skips, stays no data.
    std::vector<double> values(static_cast<std::size_t>(COLUMNS) * ROWS * 2, 0.0);
    for (int r = 0; r < ROWS; ++r)
        for (int c = 1; c < COLUMNS; ++c)
        {
            // k runs from 21 to 518, so the largest amplitude, 2590, fits 16 bits. At row 100,
            // column 149, k is 269: the real pixel is 1345 and the complex one (807, 1076), whose
            // magnitude is also 1345.
            const double k = 20 + c + r;
            const std::size_t i = (static_cast<std::size_t>(r) * COLUMNS + c) * 2;
            values[i] = GDALDataTypeIsComplex(type) ? 3 * k : 5 * k;
            values[i + 1] = GDALDataTypeIsComplex(type) ? 4 * k : 0;
        }
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, COLUMNS, ROWS,
                           values.data(), COLUMNS, ROWS, GDT_CFloat64, 0, 0),
              CE_None);
    // Closing writes the image out, so it has to come before the model opens the path.
    GDALClose(dataset);
    return path;
}

// Calls the model inside the test process through the table of models, with the arguments in the
// order program, model file, input, output. The result is the exit status, but a failure can also
// arrive as an exception.
int runModel(const std::string& input, const std::string& output)
{
    return IMAGINE::getModelerModels().at("KREF_RE_IM_2_M.pmdl")(
        {"modeler", "/home/etc/models/KREF_RE_IM_2_M.pmdl", input, output});
}

// Returns an empty vector if the image does not open, so the caller has to check the size before
// it indexes. hasNoData tells whether the band declares a no-data value or GDAL returned a
// default.
std::vector<GByte> readBytes(const std::string& path, std::string& driver, int& hasNoData)
{
    std::vector<GByte> bytes(static_cast<std::size_t>(COLUMNS) * ROWS);
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(dataset, nullptr) << path;
    if (dataset == nullptr)
        return {};
    driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    EXPECT_EQ(GDALGetRasterDataType(band), GDT_Byte);
    EXPECT_EQ(GDALGetRasterNoDataValue(band, &hasNoData), 0.0);
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, COLUMNS, ROWS, bytes.data(), COLUMNS, ROWS,
                           GDT_Byte, 0, 0),
              CE_None);
    GDALClose(dataset);
    return bytes;
}
} // namespace

TEST(AmplitudeModel, ScalesTheTwoToNinetyEightPercentRangeAndKeepsNoData)
{
    ScratchFolder folder;
    std::vector<std::vector<GByte>> results;
    // results[0] comes from the real image and results[1] from the complex one.
    for (const GDALDataType type : {GDT_UInt16, GDT_CFloat32})
    {
        SCOPED_TRACE(GDALGetDataTypeName(type));
        const std::string output = folder.native(std::string("out_") + GDALGetDataTypeName(type) + ".img");
        ASSERT_EQ(runModel(writeRadar(folder, std::string("in_") + GDALGetDataTypeName(type) + ".img", type),
                           output),
                  0);
        std::string driver;
        int hasNoData = 0;
        const std::vector<GByte> bytes = readBytes(output, driver, hasNoData);
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(COLUMNS) * ROWS);
        EXPECT_EQ(driver, "HFA");
        EXPECT_TRUE(hasNoData);
        std::size_t low = 0;
        std::size_t high = 0;
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < COLUMNS; ++c)
            {
                const GByte value = bytes[static_cast<std::size_t>(r) * COLUMNS + c];
                if (c == 0)
                {
                    EXPECT_EQ(value, 0) << r;
                    continue;
                }
                // 0 is kept for no data, so valid pixels use 1 to 255.
                EXPECT_GE(value, 1);
                // Brighter echoes never get darker values.
                if (c > 1)
                {
                    // Column 1 has only a no-data pixel to its left, so the comparison starts at
                    // column 2.
                    EXPECT_GE(value, bytes[static_cast<std::size_t>(r) * COLUMNS + c - 1]);
                }
                low += value == 1;
                high += value == 255;
            }
        // About 2 % of the scene at each end (from a sample of the rows).
        const double valid = static_cast<double>(ROWS) * (COLUMNS - 1);
        // Of the 59800 valid pixels 2 % are 1196; the tolerance accepts 598 to 1794.
        EXPECT_NEAR(low / valid, 0.02, 0.01);
        EXPECT_NEAR(high / valid, 0.02, 0.01);
        // The median amplitude (c + r = 249) lies in the middle of the scale.
        EXPECT_NEAR(bytes[static_cast<std::size_t>(100) * COLUMNS + 149], 128, 6);
        results.push_back(bytes);
    }
    // The magnitude of the complex image is the amplitude of the real one.
    EXPECT_EQ(results[0], results[1]);
    // No unfinished image may remain beside the results.
    for (const std::string& entry : folder.entries())
        EXPECT_EQ(entry.find("partial"), std::string::npos) << entry;
}

TEST(AmplitudeModel, UnreadableRadarImageWritesNothing)
{
    ScratchFolder folder;
    // The file exists, but its content is no raster format, so opening it fails.
    folder.write("in.img", "no image");
    // The toolkit's start turns the exception into exit status 1.
    EXPECT_THROW(runModel(folder.native("in.img"), folder.native("out.img")), std::exception);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.img"});
    // Without the two images the model refuses to run.
    EXPECT_EQ(IMAGINE::getModelerModels().at("KREF_RE_IM_2_M.pmdl")(
                  {"modeler", "KREF_RE_IM_2_M.pmdl", folder.native("in.img")}),
              2);
}

TEST(AmplitudeModel, WritingAnImageRemovesWhatKilledRunsLeftInItsFolderOnly)
{
    ScratchFolder folder;
    const std::string input = writeRadar(folder, "in.img", GDT_UInt16);
    // Unfinished images as a killed model run (ended process) and a running one (our parent)
    // leave them beside their results, and one of another machine.
    const std::string dead = "out_tmpFile_.img." + TESTING::hostName() + "." +
                             std::to_string(TESTING::endedProcess()) + ".tmp";
    // The id of a living process marks a file that is still in use.
    const std::string running =
        "old_tmpFile_.img." + TESTING::hostName() + "." + std::to_string(::getppid()) + ".tmp";
    // Process ids mean nothing across machines, so this file must stay although its id belongs to
    // an ended process here.
    const std::string elsewhere =
        "old_tmpFile_.img.another-host." + std::to_string(TESTING::endedProcess()) + ".tmp";
    for (const std::string& name : {dead, running, elsewhere})
        folder.write("results/" + name, "partial");
    ASSERT_EQ(runModel(input, folder.native("results/out.img")), 0);
    // Only the image of the ended process on this host is gone.
    std::vector<std::string> expected = {elsewhere, running, "out.img"};
    // The host name decides how the two names beginning with old_ sort, so the order is worked out
    // here.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries("results"), expected);
}
