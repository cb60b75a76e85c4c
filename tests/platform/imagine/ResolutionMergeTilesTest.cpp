// The resolution merge works in tiles: every pixel must get the value that a merge of the whole
// image in one piece gives it, also at the seams of the tiles and at the image's edges.
#include "platform/imagine/programs/ModelerModels.h"
#include "support/ScratchFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using TESTING::ScratchFolder;

namespace
{
// Larger than two tiles across and one down, with sizes that are no multiple of the tile.
const int PAN_COLUMNS = 1100;
const int PAN_ROWS = 700;
const int RATIO = 4;
// Both divisions are exact, 1100 / 4 = 275 and 700 / 4 = 175, so the coarse image covers the same
// ground as the fine one.
const int MS_COLUMNS = PAN_COLUMNS / RATIO;
const int MS_ROWS = PAN_ROWS / RATIO;
const int LAYERS = 3;

// Writes an unsigned 16-bit raster of pseudo-random values that depend only on the seed and the
// size, so a failure can be repeated. A failed ASSERT ends this helper, not the test that called
// it.
void writeImage(const std::string& path, int columns, int rows, int layers, double pixel,
                std::uint32_t seed)
{
    GDALAllRegister();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("HFA"), path.c_str(), columns, rows,
                                      layers, GDT_UInt16, nullptr);
    ASSERT_NE(dataset, nullptr);
    // The upper left corner is the same for each image, so rasters with different pixel sizes lie
    // on top of each other. The pixel height is negative because rows run southwards.
    double transform[6] = {500000, pixel, 0, 5600000, 0, -pixel};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(reference, 32632);
    GDALSetSpatialRef(dataset, reference);
    OSRDestroySpatialReference(reference);
    std::vector<std::uint16_t> values(static_cast<std::size_t>(columns) * rows);
    std::uint32_t state = seed;
    for (int layer = 1; layer <= layers; ++layer)
    {
        for (std::uint16_t& value : values)
        {
            // Unsigned arithmetic wraps at 32 bits by definition. The state runs on from layer to
            // layer, so the layers get different values.
            state = state * 1664525u + 1013904223u;
            // The remainder lies between 0 and 2999, so the stored values run from 1 to 3000 and
            // no input pixel is zero.
            value = static_cast<std::uint16_t>(1 + (state >> 16) % 3000);
        }
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, layer), GF_Write, 0, 0, columns, rows,
                               values.data(), columns, rows, GDT_UInt16, 0, 0),
                  CE_None);
    }
    // Closing writes out what GDAL still holds in memory; only then can the file be opened again
    // for reading.
    GDALClose(dataset);
}

// Reads the window of readColumns by readRows from the upper left corner into an array of columns
// by rows. When the sizes differ, as with 275 x 175 read into 1100 x 700, GDAL resamples with the
// given method.
std::vector<double> readLayer(const std::string& path, int layer, int columns, int rows,
                              GDALRIOResampleAlg resampling, int readColumns, int readRows)
{
    // Has its full size from the start, so a caller can still index the result when the file could
    // not be opened.
    std::vector<double> values(static_cast<std::size_t>(columns) * rows);
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(dataset, nullptr);
    if (dataset == nullptr)
        return values;
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = resampling;
    // Tells GDAL to take the source window from the floating-point fields, which here hold the
    // same whole numbers as the integer arguments.
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = 0;
    extra.dfYOff = 0;
    extra.dfXSize = readColumns;
    extra.dfYSize = readRows;
    EXPECT_EQ(GDALRasterIOEx(GDALGetRasterBand(dataset, layer), GF_Read, 0, 0, readColumns,
                             readRows, values.data(), columns, rows, GDT_Float64, 0, 0, &extra),
              CE_None);
    GDALClose(dataset);
    return values;
}
} // namespace

// The expected image is computed here from arrays read in one piece, so no tile border can
// influence it. The program's output must match it in each pixel and layer for all three
// resampling methods.
TEST(ResolutionMergeTiles, BroveyOfTheWholeImageInOnePieceWhateverTheResampling)
{
    ScratchFolder folder;
    const std::string pan = folder.native("pan.img");
    const std::string ms = folder.native("ms.img");
    writeImage(pan, PAN_COLUMNS, PAN_ROWS, 1, 1.0, 7);
    writeImage(ms, MS_COLUMNS, MS_ROWS, LAYERS, RATIO, 11);
    const std::vector<double> panValues =
        readLayer(pan, 1, PAN_COLUMNS, PAN_ROWS, GRIORA_NearestNeighbour, PAN_COLUMNS, PAN_ROWS);
    const struct
    {
        const char* name;
        GDALRIOResampleAlg algorithm;
    } resamplings[] = {{"Nearest Neighbor", GRIORA_NearestNeighbour},
                       {"Bilinear Interpolation", GRIORA_Bilinear},
                       {"Cubic Convolution", GRIORA_Cubic}};
    for (const auto& resampling : resamplings)
    {
        SCOPED_TRACE(resampling.name);
        const std::string output = folder.native(std::string("out_") +
                                                 std::to_string(resampling.algorithm) + ".img");
        ASSERT_EQ(IMAGINE::getModelerModels().at("mergeall.pmdl")(
                      {"modeler", "mergeall.pmdl", pan, "1", ms, output, "Unsigned_16_bit",
                       "useall", resampling.name, "0", "None", "1:3"}),
                  0);
        // The multispectral layers taken onto the whole panchromatic grid in one read.
        std::vector<std::vector<double>> layers;
        for (int layer = 1; layer <= LAYERS; ++layer)
            layers.push_back(readLayer(ms, layer, PAN_COLUMNS, PAN_ROWS, resampling.algorithm,
                                       MS_COLUMNS, MS_ROWS));
        // Differences are counted because one run compares 1100 * 700 * 3 = 2310000 values, and a
        // message for each would bury the result.
        int differing = 0;
        for (int layer = 1; layer <= LAYERS; ++layer)
        {
            const std::vector<double> merged = readLayer(output, layer, PAN_COLUMNS, PAN_ROWS,
                                                         GRIORA_NearestNeighbour, PAN_COLUMNS,
                                                         PAN_ROWS);
            for (std::size_t p = 0; p < merged.size(); ++p)
            {
                double sum = 0.0;
                for (const std::vector<double>& values : layers)
                    sum += values[p];
                // With layers of 100, 200 and 300 and a panchromatic value of 900 the sum is 600,
                // and layer 1 becomes 100 * 900 / 600 = 150. A sum of zero gives 0 instead of a
                // division by zero.
                const double value =
                    sum != 0.0 ? layers[layer - 1][p] * panValues[p] / sum : 0.0;
                // Rounds halves upwards, 150.5 to 151, and then limits the value to the range of
                // the 16-bit output. Cubic resampling can overshoot its inputs, so the limits are
                // not mere form.
                const double expected = std::min(65535.0, std::max(0.0, std::floor(value + 0.5)));
                differing += merged[p] != expected ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}
