// "panSharpening" through the shell host, with recording stand-ins and with the real models.
#include "imgjobs/ImgjobsTestSupport.h"
#include "main/ProcessResult.h"
#include "support/ScratchFolder.h"

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string HOST = ORVANE_TEST_HOST;
// The two sizes cover the same ground: 32 panchromatic pixels of 1 m and 8 multispectral pixels of
// 4 m both span 32 m. The factor 4 between them is written out in msAt and in the pixel sizes the
// tests pass to writeImage, so a change here has to be carried through there as well.
const int MS_SIZE = 8;
const int PAN_SIZE = 32;

using Layer = std::vector<double>; // row by row

// Writes a UInt16 HFA image of square layers with the given pixel size at one common corner.
void writeImage(const std::string& path, int size, double pixel, const std::vector<Layer>& layers)
{
    // Registering drivers again does no harm. The readers below call GDALDataset::Open without
    // registering anything, so they rely on an image having been written first in the same
    // process.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("HFA");
    GDALDataset* dataset = driver->Create(path.c_str(), size, size, static_cast<int>(layers.size()),
                                          GDT_UInt16, nullptr);
    ASSERT_NE(dataset, nullptr);
    // Upper left corner first, north up: a 32 m image reaches from 500000 to 500032 east and from
    // 5600032 down to 5600000 north. Tests that move an image or check an output corner repeat
    // these numbers.
    double transform[6] = {500000, pixel, 0, 5600032, 0, -pixel};
    dataset->SetGeoTransform(transform);
    OGRSpatialReference reference;
    // A projected system in metres, so pixel sizes and offsets in the tests read directly as
    // metres.
    reference.importFromEPSG(32632);
    dataset->SetSpatialRef(&reference);
    for (std::size_t b = 0; b < layers.size(); ++b)
    {
        // RasterIO takes a non-const buffer even when writing, hence the copy of the const layer.
        Layer values = layers[b];
        ASSERT_EQ(dataset->GetRasterBand(static_cast<int>(b) + 1)
                      ->RasterIO(GF_Write, 0, 0, size, size, values.data(), size, size, GDT_Float64,
                                 0, 0, nullptr),
                  CE_None);
    }
    // Closing flushes pixels and header to disk. The host is another process and would otherwise
    // read an incomplete file.
    GDALClose(dataset);
}

// Returns one row-by-row layer per band, converted to double. An image that does not open records
// a failure and gives an empty vector, which is why callers assert the number of layers before
// they index into it. EXPECT is used because ASSERT needs a function returning void.
std::vector<Layer> readImage(const std::string& path)
{
    std::vector<Layer> layers;
    GDALDataset* dataset = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER);
    EXPECT_NE(dataset, nullptr) << path;
    if (dataset == nullptr)
        return layers;
    const int width = dataset->GetRasterXSize();
    const int height = dataset->GetRasterYSize();
    for (int b = 1; b <= dataset->GetRasterCount(); ++b)
    {
        Layer values(static_cast<std::size_t>(width) * height);
        EXPECT_EQ(dataset->GetRasterBand(b)->RasterIO(GF_Read, 0, 0, width, height, values.data(),
                                                      width, height, GDT_Float64, 0, 0, nullptr),
                  CE_None);
        layers.push_back(values);
    }
    GDALClose(dataset);
    return layers;
}

// Three multispectral layers with distinct values 1..1000.
std::vector<Layer> multispectral()
{
    std::vector<Layer> layers(3, Layer(MS_SIZE * MS_SIZE));
    // The remainder keeps values within 1 to 997, so no pixel is zero by accident and a sum of
    // layers can be a divisor. For b = 1 and p = 2: 74 + 101 + 4 * 29 = 291, stored as 292.
    for (int b = 0; b < 3; ++b)
        for (int p = 0; p < MS_SIZE * MS_SIZE; ++p)
            layers[b][p] = 1 + (p * 37 + b * 101 + (p * p) % 13 * 29) % 997;
    return layers;
}

// A panchromatic layer from a function of (column, row).
Layer panchromatic(const std::function<double(int, int)>& value)
{
    Layer layer(PAN_SIZE * PAN_SIZE);
    for (int r = 0; r < PAN_SIZE; ++r)
        for (int c = 0; c < PAN_SIZE; ++c)
            layer[r * PAN_SIZE + c] = value(c, r);
    return layer;
}

// Nearest neighbour lookup: gives the multispectral value that covers panchromatic column c and
// row r. Integer division maps four pixels to one, so column 5, row 7 reads index 1 * 8 + 1 = 9.
double msAt(const std::vector<Layer>& ms, int b, int c, int r)
{
    return ms[b][(r / 4) * MS_SIZE + c / 4];
}

// The host with the real imaging programs, a private TMPDIR and preference store.
struct PanFixture
{
    ScratchFolder folder; // the images only
    // Kept apart from the image folder so that tests can compare folder.entries() with an exact
    // list of images. It must be declared before the environment members, whose initializers use
    // it.
    ScratchFolder work;
    ScopedEnvironment tmp{"TMPDIR", work.native("tmp")};
    ScopedEnvironment appData{"APPDATA", work.native("user")};
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", std::string(ORVANE_TEST_IMAGINE_BIN)};
    std::vector<Layer> ms = multispectral();
    // Writing a file below tmp makes the folder that TMPDIR names exist before a host starts;
    // later tests also iterate over it.
    PanFixture() { work.write("tmp/.keep", ""); }

    // Runs one Resolution Merge on pan.img and ms.img, which the test must have written to the
    // folder before. Nothing is checked here: status and error text go back to the caller, as many
    // tests expect a failure.
    TESTING::ProcessResult merge(const std::string& method, const std::string& resampling,
                                 const std::string& selection, const std::string& ignoreZero,
                                 const std::string& output = "out.img")
    {
        return TESTING::runProgram(
            HOST,
            {"panSharpening", "-panImage=" + folder.native("pan.img"),
             "-mulImage=" + folder.native("ms.img"), "-output=" + folder.native(output),
             "-method=Resolution Merge", "-resMerge_Method=" + method,
             "-resMerge_Resampling=" + resampling, "-resMerge_LayerSelection=" + selection,
             "-resMerge_OutputType=Unsigned_16_bit", "-resMerge_StretchData=false",
             "-resMerge_IgnoreZero=" + ignoreZero},
            "/");
    }
};

// Splits at line feeds and keeps empty lines in between, but a final line feed adds no empty
// entry: "a\n\nb\n" gives "a", "", "b". Without a further line feed, find returns npos, min turns
// that into the text size, and the loop ends.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

// The image paths do not exist, so any attempt to open one would show up in the error text. That
// makes the order of checks visible: parameters first, then the panchromatic image, then the
// multispectral one.
TEST(PanSharpenHost, MissingParametersOpenNoImage)
{
    ScratchFolder folder;
    // All that is given is valid in form; the output parameter is left out.
    auto result = TESTING::runProgram(HOST,
                                      {"panSharpening", "-panImage=/nonexistent/pan.img",
                                       "-mulImage=/nonexistent/ms.img", "-method=Resolution Merge"},
                                      "/");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "Parameter 'output' not found.\n"
                                     "Not all required parameters were found.\n"))
        << result.err;
    EXPECT_FALSE(contains(result.err, "Error opening")) << result.err;

    // Complete except for the merge method and the resampling, which each case below adds.
    const std::vector<std::string> common = {"panSharpening",
                                             "-panImage=/nonexistent/pan.img",
                                             "-mulImage=/nonexistent/ms.img",
                                             "-output=/nonexistent/out.img",
                                             "-method=Resolution Merge",
                                             "-resMerge_LayerSelection=1:3",
                                             "-resMerge_OutputType=Unsigned_16_bit",
                                             "-resMerge_StretchData=TRUE",
                                             "-resMerge_IgnoreZero=true"};
    struct Case
    {
        std::vector<std::string> extra;
        std::string message;
    };
    // In the first case both values are wrong and the resampling is the one reported. The second
    // has a valid resampling, so the check gets as far as the method.
    for (const Case& c : {Case{{"-resMerge_Method=X", "-resMerge_Resampling=Y"},
                               "Not supported resampling technique: Y\n"},
                          Case{{"-resMerge_Method=X", "-resMerge_Resampling=Nearest Neighbor"},
                               "Not supported mehtod: X\n"}})
    {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        result = TESTING::runProgram(HOST, arguments, "/");
        EXPECT_EQ(result.status, 1);
        const auto text = lines(result.err);
        EXPECT_TRUE(contains(result.err, c.message + "Not all required parameters were found.\n"))
            << result.err;
        // Exactly one such line shows that checking ends at the first unsupported value. rfind
        // with position 0 tests for a prefix without searching the rest of the line.
        EXPECT_EQ(std::count_if(text.begin(), text.end(),
                                [](const std::string& line)
                                { return line.rfind("Not supported", 0) == 0; }),
                  1)
            << result.err;
    }
    // An image that does not open: the multispectral image is not tried.
    std::vector<std::string> arguments = common;
    // Now every parameter is acceptable, so the run reaches the opening of the images.
    arguments.insert(arguments.end(),
                     {"-resMerge_Method=Multiplicative", "-resMerge_Resampling=Nearest Neighbor"});
    result = TESTING::runProgram(HOST, arguments, "/");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "Error opening panchromatic image /nonexistent/pan.img\n"))
        << result.err;
    EXPECT_FALSE(contains(result.err, "multispectral")) << result.err;
}

TEST(PanSharpenHost, ModelerArgumentsAndAModelThatWritesNothing)
{
    PanFixture f;
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {panchromatic([](int, int) { return 7; })});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, f.ms);
    ScopedEnvironment bin{"ERDAS_BIN_PATH", f.folder.native("bin")};
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);

    auto result = f.merge("Brovey Transform", "Bilinear Interpolation", "1:3", "false");
    EXPECT_EQ(result.status, 1);
    // The temporary name contains a part that differs from run to run. withoutTemporaryWriter
    // takes it out, leaving out_tmpFile_.img to compare with.
    const std::vector<std::string> file =
        lines(TESTING::withoutTemporaryWriter(f.folder.read("record/file")));
    // One line for the count and 13 for the program and its arguments. The whole record is printed
    // on a mismatch, since the comparison below would be hard to read with shifted lines.
    ASSERT_EQ(file.size(), 14u) << f.folder.read("record/file");
    const std::string pan = "\"" + f.folder.native("pan.img") + "\"";
    const std::string ms = "\"" + f.folder.native("ms.img") + "\"";
    // The model writes under a temporary name, which replaces the output only after success.
    const std::string out = "\"" + f.folder.native("out_tmpFile_.img") + "\"";
    // Line 1 is the count, line 2 the program, argument n is line n + 2.
    EXPECT_EQ(file, (std::vector<std::string>{"13", "modeler", "-nq", "mergeall.pmdl", pan, "1", ms,
                                              out, "Unsigned_16_bit", "ignore",
                                              "Bilinear Interpolation", "0", "\"None\"", "1:3"}));
    // The message repeats the command with its arguments joined by spaces. The paths carry their
    // own quotes as part of the argument, while "Bilinear Interpolation" appears bare, and a space
    // stands before the line feed.
    EXPECT_TRUE(contains(TESTING::withoutTemporaryWriter(result.err),
                         "Error executing model: mergeall.pmdl. PanSharpening with Resolution "
                         "Merge ('Brovey Transform') failed.\nExecuted command: modeler -nq "
                         "mergeall.pmdl " +
                             pan + " 1 " + ms + " " + out +
                             " Unsigned_16_bit ignore Bilinear Interpolation 0 \"None\" 1:3 \n"))
        << result.err;

    // The principal component model takes its arguments in another order: resampling comes before
    // the zero handling, and an extra "1" follows "useall". The selection "1,2" is passed on as
    // written. The record holds this run alone, with a count of 14.
    result = f.merge("Principal Component", "Cubic Convolution", "1,2", "true");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(lines(TESTING::withoutTemporaryWriter(f.folder.read("record/file"))),
              (std::vector<std::string>{"14", "modeler", "-nq", "resmergepc.pmdl", pan, "1", ms,
                                        out, "Unsigned_16_bit", "Cubic Convolution", "useall", "1",
                                        "0", "\"None\"", "1,2"}));
}

// Writing the result over an input would destroy the source, so the host must notice it under
// another spelling of the path as well.
TEST(PanSharpenHost, AnOutputThatIsAnInputIsRefused)
{
    PanFixture f;
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {panchromatic([](int, int) { return 7; })});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, f.ms);
    std::filesystem::create_symlink(f.folder.native("ms.img"), f.folder.native("link.img"));
    // Neither name equals an input path as text: one has a "./" inside the path, the other is a
    // symbolic link to ms.img. A plain string comparison would let both through.
    for (const std::string& output : {std::string("./pan.img"), std::string("link.img")})
    {
        const auto result = f.merge("Multiplicative", "Nearest Neighbor", "1:3", "true", output);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, "Output image must differ from the input images: "))
            << result.err;
    }
    // The inputs must still open with their one and three layers after both refused runs.
    EXPECT_EQ(readImage(f.folder.native("pan.img")).size(), 1u);
    EXPECT_EQ(readImage(f.folder.native("ms.img")).size(), 3u);
}

// Brovey computes layer * pan / sum of layers. With the sum itself as panchromatic image the
// quotient is 1 and each layer must come back unchanged, without any rounding to allow for.
TEST(PanSharpenHost, BroveyReturnsTheMultispectralImageForItsOwnSum)
{
    PanFixture f;
    const auto ms = f.ms;
    Layer pan = panchromatic([&](int c, int r)
                             { return msAt(ms, 0, c, r) + msAt(ms, 1, c, r) + msAt(ms, 2, c, r); });
    // One pixel, column 5 of row 7, gets twice the sum. Its output must double while its
    // neighbours under the same multispectral pixel stay as they are. The largest possible value,
    // 2 * 3 * 997 = 5982, fits into 16 bits.
    pan[7 * PAN_SIZE + 5] *= 2;
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {pan});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, ms);
    const auto result = f.merge("Brovey Transform", "Nearest Neighbor", "1:3", "true");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto out = readImage(f.folder.native("out.img"));
    ASSERT_EQ(out.size(), 3u);
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < PAN_SIZE; ++r)
            for (int c = 0; c < PAN_SIZE; ++c)
            {
                const double expected = msAt(ms, b, c, r) * (c == 5 && r == 7 ? 2 : 1);
                ASSERT_EQ(out[b][r * PAN_SIZE + c], expected) << b << " " << c << " " << r;
            }
    // The exact list also shows that the temporary output was renamed and nothing else was left
    // beside the images.
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"ms.img", "out.img", "pan.img"}));
}

// Compares the model with an independent implementation, GDAL's weighted Brovey, for each
// resampling. This covers the interpolating kernels, for which the other tests hold no expected
// values.
TEST(PanSharpenHost, BroveyMatchesGdalPansharpening)
{
    PanFixture f;
    // Values from 200 to 1999, varying in both directions so that swapped rows and columns would
    // not go unnoticed.
    const Layer pan = panchromatic([](int c, int r) { return 200 + (c * 53 + r * 97) % 1800; });
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {pan});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, f.ms);
    // Each pair holds the host's name for a resampling and GDAL's name for the same one.
    for (const auto& [resampling, gdalName] :
         {std::pair{"Nearest Neighbor", "Nearest"}, std::pair{"Bilinear Interpolation", "Bilinear"},
          std::pair{"Cubic Convolution", "Cubic"}})
    {
        // Removes the result of the previous resampling, so that an old file cannot be taken for a
        // new one.
        std::filesystem::remove(f.folder.native("out.img"));
        const auto result = f.merge("Brovey Transform", resampling, "1:3", "true");
        ASSERT_EQ(result.status, 0) << result.err;
        const auto out = readImage(f.folder.native("out.img"));
        ASSERT_EQ(out.size(), 3u);

        GDALDataset* panSet = GDALDataset::Open(f.folder.native("pan.img").c_str(), GDAL_OF_RASTER);
        GDALDataset* msSet = GDALDataset::Open(f.folder.native("ms.img").c_str(), GDAL_OF_RASTER);
        ASSERT_TRUE(panSet != nullptr && msSet != nullptr);
        // The pansharpened dataset reads through these bands, so both sources stay open until all
        // expected values have been fetched.
        GDALRasterBandH bands[3] = {msSet->GetRasterBand(1), msSet->GetRasterBand(2),
                                    msSet->GetRasterBand(3)};
        // Weights of 1 make GDAL's synthetic panchromatic value the plain sum of the three layers,
        // which is the divisor of the Brovey model. Weights of one third would give results three
        // times as large.
        const std::string xml =
            std::string("<VRTDataset subClass=\"VRTPansharpenedDataset\"><PansharpeningOptions>"
                        "<Algorithm>WeightedBrovey</Algorithm><AlgorithmOptions><Weights>1,1,1"
                        "</Weights></AlgorithmOptions><Resampling>") +
            gdalName +
            "</Resampling><SpectralBand dstBand=\"1\"/><SpectralBand dstBand=\"2\"/>"
            "<SpectralBand dstBand=\"3\"/></PansharpeningOptions></VRTDataset>";
        GDALDatasetH vrt =
            GDALCreatePansharpenedVRT(xml.c_str(), panSet->GetRasterBand(1), 3, bands);
        ASSERT_NE(vrt, nullptr) << CPLGetLastErrorMsg();
        double worst = 0;
        for (int b = 0; b < 3; ++b)
        {
            Layer expected(PAN_SIZE * PAN_SIZE);
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(vrt, b + 1), GF_Read, 0, 0, PAN_SIZE, PAN_SIZE,
                                   expected.data(), PAN_SIZE, PAN_SIZE, GDT_Float64, 0, 0),
                      CE_None);
            for (int p = 0; p < PAN_SIZE * PAN_SIZE; ++p)
                worst = std::max(worst, std::fabs(expected[p] - out[b][p]));
        }
        // One grey level is allowed, because the two implementations may round interpolated values
        // differently.
        EXPECT_LE(worst, 1.0) << resampling;
        GDALClose(vrt);
        GDALClose(panSet);
        GDALClose(msSet);
    }
}

// The expected values follow from simple formulas here: layer * pan for Multiplicative, and Brovey
// with the sum taken over the selected layers.
TEST(PanSharpenHost, MultiplicativeAndLayerSelections)
{
    PanFixture f;
    // Values from 0 to 119. Together with layers up to 997 the products can reach 118643, well
    // above the 16 bit maximum of 65535.
    const Layer pan = panchromatic([](int c, int r) { return (c * 7 + r * 3) % 120; });
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {pan});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, f.ms);
    auto result = f.merge("Multiplicative", "Nearest Neighbor", "1:3", "true");
    ASSERT_EQ(result.status, 0) << result.err;
    auto out = readImage(f.folder.native("out.img"));
    ASSERT_EQ(out.size(), 3u);
    int clamped = 0;
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < PAN_SIZE; ++r)
            for (int c = 0; c < PAN_SIZE; ++c)
            {
                const double product = msAt(f.ms, b, c, r) * pan[r * PAN_SIZE + c];
                // Counts the products beyond the range. The check after the loops makes sure that
                // clamping was really exercised and that changed test data cannot quietly skip it.
                clamped += product > 65535 ? 1 : 0;
                ASSERT_EQ(out[b][r * PAN_SIZE + c], std::min(product, 65535.0));
            }
    EXPECT_GT(clamped, 0);

    // Brovey over layers 1 and 3 only: the sum is of those two.
    for (const auto& [selection, layers] :
         {std::pair{std::string("1,3"), std::vector<int>{0, 2}},
          std::pair{std::string("1:3"), std::vector<int>{0, 1, 2}}})
    {
        // Each run writes over the out.img of the one before, so a successful merge must also
        // replace an existing output.
        result = f.merge("Brovey Transform", "Nearest Neighbor", selection, "true");
        ASSERT_EQ(result.status, 0) << result.err;
        out = readImage(f.folder.native("out.img"));
        // Unselected layers are left out of the output rather than copied. Output layer i belongs
        // to layers[i], which counts from 0 while the selection text counts from 1: "1,3" is {0,
        // 2}.
        ASSERT_EQ(out.size(), layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i)
            for (int r = 0; r < PAN_SIZE; ++r)
                for (int c = 0; c < PAN_SIZE; ++c)
                {
                    double sum = 0;
                    for (int b : layers)
                        sum += msAt(f.ms, b, c, r);
                    // Rounds halves upwards. Layers of 100 and 300 with a panchromatic value of 50
                    // give 100 * 50 / 400 = 12.5, expected as 13.
                    const double expected =
                        std::floor(msAt(f.ms, layers[i], c, r) * pan[r * PAN_SIZE + c] / sum + 0.5);
                    ASSERT_NEAR(out[i][r * PAN_SIZE + c], expected, 1e-9) << selection;
                }
    }
}

// Recomputes the merge from its definition and compares, then repeats it with the other zero
// setting, where a block that is zero in all images must stay zero.
TEST(PanSharpenHost, PrincipalComponentAndZeroPixels)
{
    PanFixture f;
    // The first multispectral pixel covers panchromatic columns and rows 0 to 3, the same block
    // that is set to zero in the panchromatic image below. Elsewhere that image holds 300 to 699.
    f.ms[0][0] = f.ms[1][0] = f.ms[2][0] = 0;
    const Layer pan = panchromatic(
        [](int c, int r) { return c < 4 && r < 4 ? 0.0 : 300.0 + (c * 31 + r * 17) % 400; });
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {pan});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, f.ms);

    // The same merge in double precision: statistics of the layers at their own resolution, the
    // first component by power iteration, replaced by the matched panchromatic value.
    const int n = 3;
    double mean[3] = {0, 0, 0};
    double cov[3][3] = {};
    const int count = MS_SIZE * MS_SIZE;
    for (int i = 0; i < n; ++i)
        for (int p = 0; p < count; ++p)
            mean[i] += f.ms[i][p] / count;
    // Divides by the number of pixels, not by one less, matching the way the panchromatic
    // deviation is computed further down.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int p = 0; p < count; ++p)
                cov[i][j] += (f.ms[i][p] - mean[i]) * (f.ms[j][p] - mean[j]) / count;
    // The sign of this vector matters: turning it round leaves e * old unchanged but reverses e *
    // replaced. Starting from (1, 1, 1) leads to the direction whose parts have a positive sum, so
    // brighter panchromatic pixels brighten the image overall.
    double e[3] = {1, 1, 1};
    double lambda = 0;
    for (int iteration = 0; iteration < 500; ++iteration)
    {
        double next[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                next[i] += cov[i][j] * e[j];
        // Once e has length 1 and has settled, the length of cov * e is the largest eigenvalue,
        // which is the variance of the first component.
        lambda = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        for (int i = 0; i < n; ++i)
            e[i] = next[i] / lambda;
    }
    // Mean and deviation of the panchromatic image at its own resolution. The zero block counts
    // here, and in the layer statistics above, because the first merge runs with "true".
    double panMean = 0;
    double panSquares = 0;
    for (double v : pan)
    {
        panMean += v / pan.size();
        panSquares += v * v / pan.size();
    }
    const double panSd = std::sqrt(panSquares - panMean * panMean);

    auto result = f.merge("Principal Component", "Nearest Neighbor", "1:3", "true");
    ASSERT_EQ(result.status, 0) << result.err;
    auto out = readImage(f.folder.native("out.img"));
    ASSERT_EQ(out.size(), 3u);
    double worst = 0;
    for (int r = 0; r < PAN_SIZE; ++r)
        for (int c = 0; c < PAN_SIZE; ++c)
        {
            // The first component of this pixel: its distance from the mean, projected onto e.
            double old = 0;
            for (int i = 0; i < n; ++i)
                old += e[i] * (msAt(f.ms, i, c, r) - mean[i]);
            // Gives the panchromatic value the mean 0 and the spread of the first component. With
            // mean 500, deviation 100 and lambda 40000, a value of 600 becomes 1 * 200 = 200.
            const double replaced = (pan[r * PAN_SIZE + c] - panMean) / panSd * std::sqrt(lambda);
            for (int i = 0; i < n; ++i)
            {
                // As e has length 1, exchanging one component only shifts each layer by e[i] times
                // the change. The other components need not be computed. Rounding comes before
                // clamping to the 16 bit range.
                const double expected = std::clamp(
                    std::floor(msAt(f.ms, i, c, r) + e[i] * (replaced - old) + 0.5), 0.0, 65535.0);
                worst = std::max(worst, std::fabs(expected - out[i][r * PAN_SIZE + c]));
            }
        }
    EXPECT_LE(worst, 1.0);

    // With "false" the zero block is left out of the merge and must come out as exactly 0 in all
    // layers.
    result = f.merge("Principal Component", "Nearest Neighbor", "1:3", "false");
    ASSERT_EQ(result.status, 0) << result.err;
    out = readImage(f.folder.native("out.img"));
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(out[b][r * PAN_SIZE + c], 0.0);
    // Column 4 of row 0 is the first pixel beside the block. It must have a value, or an image of
    // zeros would pass.
    EXPECT_GT(out[0][4], 0.0);
}

namespace
{
// Four layers in multiples of 8, so that the weighted sum below is exact in 16 bits.
std::vector<Layer> fourLayers(int seed)
{
    std::vector<Layer> layers(4, Layer(MS_SIZE * MS_SIZE));
    // Values are 8 times 1 to 120, so 8 to 960. The seed shifts the pattern: the first pixel of
    // the first layer is 8 * 32 = 256 for seed 1 and 8 * 63 = 504 for seed 2.
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < MS_SIZE * MS_SIZE; ++p)
            layers[b][p] = 8.0 * (1 + (p * 13 + b * 7 + seed * 31 + (p * p) % 11 * 5) % 120);
    return layers;
}

// These must equal the weights that SubtractiveFixture writes into its table, in the same layer
// order. As they are eighths or multiples of them, a layer value divisible by 8 gives a whole
// product.
const double WEIGHTS[4] = {0.5, 0.25, 0.125, 0.125};

// The weighted sum of the four layers at panchromatic size. A subtractive merge with the same
// weights finds no detail to add in it, so it should return the multispectral image.
Layer syntheticPan(const std::vector<Layer>& ms)
{
    return panchromatic(
        [&](int c, int r)
        {
            double sum = 0;
            for (int b = 0; b < 4; ++b)
                sum += WEIGHTS[b] * msAt(ms, b, c, r);
            return sum;
        });
}

// The host with the real programs and an installation folder holding the test's weight table.
struct SubtractiveFixture : PanFixture
{
    ScratchFolder home;
    ScopedEnvironment imagineHome{"IMAGINE_HOME", home.native()};
    SubtractiveFixture()
    {
        // One weight per line below a comment line, under the file name that goes with the
        // Quickbird sensor type used in merge. IMAGINE_HOME points the host to this folder.
        home.write("etc/band_wts_qb.tbl", "# test weights\n0.5\n0.25\n0.125\n0.125\n");
    }
    // Runs a subtractive merge on images given by name inside the folder. It hides the merge of
    // PanFixture, so a test that wants a Resolution Merge from this fixture has to write
    // PanFixture::merge.
    TESTING::ProcessResult merge(const std::string& pan, const std::string& ms,
                                 const std::string& output)
    {
        return TESTING::runProgram(
            HOST,
            {"panSharpening", "-panImage=" + folder.native(pan), "-mulImage=" + folder.native(ms),
             "-output=" + folder.native(output), "-method=Subtractive Resolution Merge",
             "-subtractive_sensorType=Quickbird (B,G,R,NIR)"},
            "/");
    }
    // Asks the host for a stored preference and returns its output unparsed, which is enough for
    // comparing the state before and after a run. The type has to fit the element: one of the two
    // used here is a boolean, the other a number.
    std::string preference(const std::string& element)
    {
        const auto result = TESTING::runProgram(
            HOST,
            {"imagineSettings", "-operation=get", "-pdfName=filepref", "-elementName=" + element,
             "-type=" + std::string(element == "compute_subsampled_images" ? "boolean" : "number")},
            "/");
        return result.out;
    }
};
} // namespace

TEST(PanSharpenHost, SubtractiveMergeOfItsOwnSyntheticPan)
{
    SubtractiveFixture f;
    const auto ms = fourLayers(1);
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {syntheticPan(ms)});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, ms);
    const auto result = f.merge("pan.img", "ms.img", "out.img");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto out = readImage(f.folder.native("out.img"));
    ASSERT_EQ(out.size(), 4u);
    // The common area of the pixel centres: the multispectral centres lie 2 m inside its edges,
    // so the output covers panchromatic columns and rows 2 to 29.
    const int size = PAN_SIZE - 4;
    // 28 by 28 pixels. The loops below index with this size, so a wrong one has to stop the test
    // here.
    ASSERT_EQ(out[0].size(), static_cast<std::size_t>(size * size));
    GDALDataset* written = GDALDataset::Open(f.folder.native("out.img").c_str(), GDAL_OF_RASTER);
    ASSERT_NE(written, nullptr);
    double transform[6];
    ASSERT_EQ(written->GetGeoTransform(transform), CE_None);
    GDALClose(written);
    // The corner moves 2 m inwards on both axes: 500000 + 2 east and 5600032 - 2 north, at the 1 m
    // panchromatic pixel size.
    EXPECT_DOUBLE_EQ(transform[0], 500002.0);
    EXPECT_DOUBLE_EQ(transform[3], 5600030.0);
    EXPECT_DOUBLE_EQ(transform[1], 1.0);
    double worst = 0;
    // Output pixel (0, 0) is panchromatic pixel (2, 2), hence the shift by 2 before the lookup.
    // Output column 2 is panchromatic column 4 and so the first one of multispectral column 1.
    for (int b = 0; b < 4; ++b)
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c)
                worst =
                    std::max(worst, std::fabs(out[b][r * size + c] - msAt(ms, b, c + 2, r + 2)));
    EXPECT_LE(worst, 1.0);
    // No intermediate image may be left next to the result, and the working folder must hold
    // nothing new at its top level.
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"ms.img", "out.img", "pan.img"}));
    EXPECT_EQ(f.work.entries(), (std::vector<std::string>{"tmp", "user"}));
    // The run's private folder and the job runner's parameter folders are gone.
    for (const auto& entry : std::filesystem::directory_iterator(f.work.native("tmp")))
    {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("Orvane_", 0) != 0 && name.rfind("orvane-imagine-", 0) != 0) << name;
    }
}

// Two host processes share the output folder, TMPDIR and the preference store. Both must finish,
// and neither may leave files behind or take away those of the other.
TEST(PanSharpenHost, TwoSubtractiveRunsIntoOneFolderAtOnce)
{
    SubtractiveFixture f;
    const auto ms1 = fourLayers(1);
    const auto ms2 = fourLayers(2);
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {syntheticPan(ms1)});
    writeImage(f.folder.native("ms1.img"), MS_SIZE, 4, ms1);
    writeImage(f.folder.native("ms2.img"), MS_SIZE, 4, ms2);
    // Each thread fills its own result, and both are read only after the joins, so no lock is
    // needed.
    TESTING::ProcessResult first;
    TESTING::ProcessResult second;
    std::thread one([&] { first = f.merge("pan.img", "ms1.img", "out1.img"); });
    std::thread two([&] { second = f.merge("pan.img", "ms2.img", "out2.img"); });
    one.join();
    two.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    // Only the layer count is compared: the panchromatic image is the synthetic one of ms1 and
    // does not fit ms2.
    EXPECT_EQ(readImage(f.folder.native("out1.img")).size(), 4u);
    EXPECT_EQ(readImage(f.folder.native("out2.img")).size(), 4u);
    EXPECT_EQ(f.folder.entries(),
              (std::vector<std::string>{"ms1.img", "ms2.img", "out1.img", "out2.img", "pan.img"}));
}

// The overlap has to be checked before any program starts and before an existing output is
// touched.
TEST(PanSharpenHost, DisjointImagesStartNothingAndKeepTheOutput)
{
    SubtractiveFixture f;
    ScopedEnvironment bin{"ERDAS_BIN_PATH", f.folder.native("bin")};
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);
    TESTING::writeRecordingStandIn(f.folder, "bin/degrade", f.folder.native("record"), 0);
    const auto ms = fourLayers(1);
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {syntheticPan(ms)});
    // The multispectral image 1 km further east.
    GDALAllRegister();
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, ms);
    // Opened for update to change the georeference alone. The image now spans 501000 to 501032
    // east, while the panchromatic one ends at 500032.
    GDALDataset* dataset =
        GDALDataset::Open(f.folder.native("ms.img").c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE);
    ASSERT_NE(dataset, nullptr);
    double transform[6] = {501000, 4, 0, 5600032, 0, -4};
    dataset->SetGeoTransform(transform);
    GDALClose(dataset);
    // An older output that the refused run must leave in place.
    writeImage(f.folder.native("out.img"), MS_SIZE, 4, ms);
    const auto result = f.merge("pan.img", "ms.img", "out.img");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "Input images do not overlap.\n")) << result.err;
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("record")));
    EXPECT_EQ(readImage(f.folder.native("out.img")).size(), 4u);
}

// Lets the chain run for real up to degrade, which fails. The host must then name the failed step,
// skip the later ones, remove its private folder and leave preferences and files as they were.
TEST(PanSharpenHost, AFailingDegradeStopsTheChainAndCleansUp)
{
    SubtractiveFixture f;
    ScopedEnvironment bin{"ERDAS_BIN_PATH", f.folder.native("bin")};
    std::filesystem::create_directories(f.folder.native("bin"));
    // The folder replaces the whole program path, so the real modeler is linked in for the steps
    // that come before degrade.
    std::filesystem::create_symlink(std::string(ORVANE_TEST_IMAGINE_BIN) + "/modeler",
                                    f.folder.native("bin/modeler"));
    // The last argument is the exit status, here a failure; the expected message below quotes it.
    TESTING::writeRecordingStandIn(f.folder, "bin/degrade", f.folder.native("record"), 1);
    const auto ms = fourLayers(1);
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {syntheticPan(ms)});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, ms);
    writeImage(f.folder.native("out.img"), MS_SIZE, 1, {ms[0]});
    // Stores a known value first, so that a run which changes this preference for its own work and
    // does not put it back is noticed below.
    ASSERT_EQ(
        TESTING::runProgram(HOST,
                            {"imagineSettings", "-operation=set", "-pdfName=filepref",
                             "-elementName=continuous_stats_percent", "-value=42", "-type=number"},
                            "/")
            .status,
        0);
    const std::string before = f.preference("continuous_stats_percent");
    const std::string subsampled = f.preference("compute_subsampled_images");

    const auto result = f.merge("pan.img", "ms.img", "out.img");
    EXPECT_EQ(result.status, 1);
    // The intermediate images lie in the run's private folder below the temporary folder.
    const std::string tmp = f.work.native("tmp");
    // The group captures the part of the folder name that varies between runs, and \1 demands the
    // same one in the second path, so input and output of degrade lie in one private folder. The
    // 28 is the side of the common area in pixels, the 4 the multispectral pixel size in metres.
    const std::regex command("Error degrading panchromatic image\\.\nExecuted command: degrade \"" +
                             tmp + "/Orvane_pansharp_(\\d+-[^/]+-\\w{6})/ms_2_pan_subset\\.img\" " +
                             tmp +
                             "/Orvane_pansharp_\\1/ms_3_degraded_pan_subset\\.img 0 0 28 28 "
                             "-meter -s 4 4 -e 0 Process 'degrade' ended with status 1\\.");
    EXPECT_TRUE(std::regex_search(result.err, command)) << result.err;
    EXPECT_EQ(f.work.entries(), (std::vector<std::string>{"tmp", "user"}));
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
        EXPECT_EQ(entry.path().filename().string().rfind("Orvane_", 0), std::string::npos)
            << entry.path();
    // This word would come from a step after the failed one.
    EXPECT_FALSE(contains(result.err, "Calculating")) << result.err;
    EXPECT_EQ(f.preference("continuous_stats_percent"), before);
    EXPECT_EQ(f.preference("compute_subsampled_images"), subsampled);
    // The list includes the test's own bin and record. The record shows that degrade was really
    // called, and out.img is still there.
    EXPECT_EQ(f.folder.entries(),
              (std::vector<std::string>{"bin", "ms.img", "out.img", "pan.img", "record"}));
}

// Unlike the run with two multispectral images, both processes here work from the same input
// names. Intermediate names such as ms_2_pan_subset.img then coincide, and only the private
// folders keep the runs apart.
TEST(PanSharpenHost, TwoSubtractiveRunsOfOneImageIntoOneFolderAtOnce)
{
    SubtractiveFixture f;
    const auto ms = fourLayers(1);
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {syntheticPan(ms)});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, ms);
    TESTING::ProcessResult first;
    TESTING::ProcessResult second;
    std::thread one([&] { first = f.merge("pan.img", "ms.img", "out1.img"); });
    std::thread two([&] { second = f.merge("pan.img", "ms.img", "out2.img"); });
    one.join();
    two.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    // Equal inputs must give equal pixels. A mix-up of intermediate images between the runs could
    // show here even if both end with status 0.
    EXPECT_EQ(readImage(f.folder.native("out1.img")), readImage(f.folder.native("out2.img")));
    EXPECT_EQ(f.folder.entries(),
              (std::vector<std::string>{"ms.img", "out1.img", "out2.img", "pan.img"}));
}

// The real modeler fails on this request. The output is written under a temporary name, so the
// older file must survive byte for byte.
TEST(PanSharpenHost, AFailedResolutionMergeKeepsTheOlderOutput)
{
    PanFixture f;
    writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {panchromatic([](int, int) { return 7; })});
    writeImage(f.folder.native("ms.img"), MS_SIZE, 4, f.ms);
    writeImage(f.folder.native("out.img"), MS_SIZE, 4, {f.ms[0]});
    const std::string before = TESTING::readFile(f.folder.native("out.img"));
    // Layer 9 does not exist in an image of three layers, which makes the model fail after the
    // host has accepted the parameters.
    const auto result = f.merge("Multiplicative", "Nearest Neighbor", "9", "true");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "PanSharpening with Resolution Merge ('Multiplicative') "
                                     "failed."))
        << result.err;
    EXPECT_EQ(TESTING::readFile(f.folder.native("out.img")), before);
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"ms.img", "out.img", "pan.img"}));
}

// Both kinds of merge must refuse images that do not belong together and give the actual reason.
TEST(PanSharpenHost, MergesRefuseImagesApartOrInAnotherSystem)
{
    struct Case
    {
        const char* name;
        bool subtractive;
        // Metres by which the multispectral image is moved east; 0 keeps the coordinates identical
        // to those of the panchromatic image.
        double eastOffset;
        int epsg;
        const char* reason;
    };
    // In the cases with another system the corner numbers still coincide, so a check of the
    // extents alone would find an overlap. Only comparing the systems reveals the difference.
    const Case cases[] = {
        {"beside", false, 1000, 32632, "Input images do not overlap."},
        {"other system", false, 0, 3035,
         "Input images have different coordinate systems (EPSG:32632 and EPSG:3035)"},
        {"subtractive, other system", true, 0, 3035,
         "Input images have different coordinate systems (EPSG:32632 and EPSG:3035)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts with an empty folder, which the exact file list at
        // the end depends on.
        SubtractiveFixture f;
        const auto ms = fourLayers(1);
        writeImage(f.folder.native("pan.img"), PAN_SIZE, 1, {syntheticPan(ms)});
        writeImage(f.folder.native("ms.img"), MS_SIZE, 4, ms);
        // writeImage gives every image the same corner and system, so the case's values are
        // written over them afterwards. Closing the dataset saves them before the host reads the
        // file.
        GDALDataset* dataset =
            GDALDataset::Open(f.folder.native("ms.img").c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE);
        ASSERT_NE(dataset, nullptr);
        double transform[6] = {500000 + c.eastOffset, 4, 0, 5600032, 0, -4};
        dataset->SetGeoTransform(transform);
        OGRSpatialReference reference;
        reference.importFromEPSG(c.epsg);
        dataset->SetSpatialRef(&reference);
        GDALClose(dataset);
        // The qualified call reaches the Resolution Merge hidden by the subtractive one. Its
        // selection takes the first three of the four layers.
        const auto result = c.subtractive ? f.merge("pan.img", "ms.img", "out.img")
                                          : f.PanFixture::merge("Brovey Transform",
                                                                "Nearest Neighbor", "1:3", "true");
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, c.reason)) << result.err;
        // A Resolution Merge reports the refusal as a failed model as well, so the reason must
        // appear together with this message.
        if (!c.subtractive)
        {
            EXPECT_TRUE(contains(result.err,
                                 "Error executing model: mergeall.pmdl. PanSharpening "
                                 "with Resolution Merge ('Brovey Transform') failed.\n"))
                << result.err;
        }
        // Both images are georeferenced, so this complaint would be the wrong reason.
        EXPECT_FALSE(contains(result.err, "no map information")) << result.err;
        EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"ms.img", "pan.img"}));
    }
}
