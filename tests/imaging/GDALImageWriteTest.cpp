/*
 * Exports rasters through ImageCreator and reads many of the results back with GDAL directly, so
 * that a mistake shared by the project's reader and writer cannot hide. A typical test writes a
 * source with writeRaster into a TempDir, opens it with open(), prepares settings with
 * exportParameters, runs exportImage and compares pixels, metadata or the folder listing. Settings
 * have to be changed before exportImage, because the target is created from them, and the target
 * is read only after exportImage has returned. Tests of refused, cancelled or abandoned exports
 * check the folder, which must end up holding just the source.
 */
#include "GdalFixtures.h"
#include "ImagingTestSupport.h"
#include "imaging/GDALImage.h"
#include "imaging/ImageCreator.h"
#include "imaging/PixelModifierRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace IMAGING;
using IMAGING_TEST::RasterRecipe;
using IMAGING_TEST::TempDir;
using IMAGING_TEST::writeRaster;

namespace
{
// Counts progress reports and can ask for a cancel after the n-th one.
class CountingProgress : public UTILITIES::ProgressHandler
{
public:
    void updateProgress(std::uint32_t percent) override
    {
        // The report is stored before the limit is checked, so cancelAfter = 1 cancels during the
        // very first call, with one entry already in the list.
        reports.push_back(percent);
        if (cancelAfter > 0 && reports.size() >= cancelAfter)
            setCanceled(true);
    }
    std::vector<std::uint32_t> reports;
    // Zero switches the cancel off, and the handler then only records.
    std::size_t cancelAfter = 0;
};

// The extension is the key of the export format without a dot, such as L"tif". An unknown key
// makes at() throw, which ends the test as failed.
std::shared_ptr<ImageExportParameters> exportParameters(const std::shared_ptr<Image>& source,
                                                        const std::wstring& extension)
{
    auto parameters = std::make_shared<ImageExportParameters>(source);
    // A copy, so that tests may change the creation settings.
    parameters->setImageFormat(std::make_shared<ImageFormat>(
        *ImageCreator::getInstance().getExportFormats().at(extension)));
    return parameters;
}

// False means either that the target could not be created or that writing failed. Tests that must
// tell the two apart call createExportImage themselves.
bool exportImage(const std::shared_ptr<Image>& source,
                 const std::shared_ptr<ImageExportParameters>& parameters,
                 const std::wstring& target, UTILITIES::Protocol* protocol = nullptr,
                 UTILITIES::ProgressHandler* progress = nullptr)
{
    auto image = ImageCreator::getInstance().createExportImage(target, parameters, protocol);
    if (!image)
        return false;
    // Attached after creation, so only reports made from here on are counted. The handler is
    // passed as a raw pointer and has to outlive this call.
    if (progress != nullptr)
        image->setProgressHandler(progress);
    return image->writeImage(source);
}

// Bands count from 1, as in GDAL. The values come row by row and as doubles whatever the file's
// type, so rasters of different types can be compared with plain vector equality.
std::vector<double> pixels(const std::string& path, int band)
{
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    // The ASSERT macros return void and cannot be used in a function with a result, hence an
    // EXPECT followed by an explicit return of an empty vector.
    EXPECT_TRUE(ds);
    if (!ds)
        return {};
    std::vector<double> values(static_cast<std::size_t>(ds->GetRasterXSize()) *
                               static_cast<std::size_t>(ds->GetRasterYSize()));
    EXPECT_EQ(ds->GetRasterBand(band)->RasterIO(
                  GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), values.data(),
                  ds->GetRasterXSize(), ds->GetRasterYSize(), GDT_Float64, 0, 0, nullptr),
              CE_None);
    return values;
}

std::shared_ptr<Image> open(const std::wstring& path)
{
    return ImageCreator::getInstance().createImportImage(path, nullptr, nullptr);
}
} // namespace

TEST(GDALImageWrite, TiffWithDefaultsRoundTrips)
{
    TempDir dir;
    RasterRecipe recipe;
    // With 512-pixel tiles, 600 columns need two tiles across, the second holding only 88 real
    // columns, and 20 rows fill just the top of each tile. The pixel comparison therefore covers
    // partly filled tiles at both edges.
    recipe.width = 600;
    recipe.height = 20;
    recipe.bands = 3;
    recipe.geoTransform = true;
    recipe.epsg = 25832;
    writeRaster(dir.file("scene.tif"), recipe);
    auto source = open(dir.wfile("scene.tif"));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(exportImage(source, exportParameters(source, L"tif"), dir.wfile("out.tif")));

    GDALDatasetUniquePtr ds(GDALDataset::Open(dir.file("out.tif").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    int bx = 0;
    int by = 0;
    ds->GetRasterBand(1)->GetBlockSize(&bx, &by);
    EXPECT_EQ(bx, 512);
    EXPECT_EQ(by, 512);
    // GDAL leaves this item out for uncompressed files, so null is the expected answer for the
    // default settings.
    const char* compression = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
    EXPECT_EQ(compression, nullptr);
    double g[6];
    ASSERT_EQ(ds->GetGeoTransform(g), CE_None);
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(g[i], recipe.transform[i]) << i;
    ASSERT_NE(ds->GetSpatialRef(), nullptr);
    EXPECT_STREQ(ds->GetSpatialRef()->GetAuthorityCode(nullptr), "25832");
    for (int b = 1; b <= 3; ++b)
        EXPECT_EQ(pixels(dir.file("out.tif"), b), pixels(dir.file("scene.tif"), b)) << b;
    // Comparing the exact listing also catches sidecar files and leftovers of the export.
    EXPECT_EQ(dir.list(), (std::set<std::string>{"out.tif", "scene.tif"}));
}

TEST(GDALImageWrite, AlphaYesMakesTheFourthBandAlpha)
{
    TempDir dir;
    RasterRecipe rgba;
    rgba.bands = 4;
    rgba.options = {"ALPHA=YES"};
    rgba.colours = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    writeRaster(dir.file("rgba.tif"), rgba);
    RasterRecipe four;
    four.bands = 4;
    writeRaster(dir.file("four.tif"), four);
    // Two ways to the same result: handling 0 with a source whose fourth band is already alpha,
    // and handling 2 with a source that has four bands and no alpha option. Both must end with
    // band 4 marked as alpha and its samples unchanged.
    struct Case
    {
        const char* source;
        std::int32_t handling;
    };
    for (const Case& c : {Case{"rgba.tif", 0}, Case{"four.tif", 2}})
    {
        SCOPED_TRACE(c.source);
        auto source = open(dir.wfile(c.source));
        ASSERT_NE(source, nullptr);
        // The selection counts bands from 0, whereas the GDAL calls below count from 1.
        source->setBandSelection({0, 1, 2, 3});
        auto parameters = exportParameters(source, L"tif");
        parameters->setAlphaChannelHandling(c.handling);
        ASSERT_TRUE(exportImage(source, parameters, dir.wfile("alpha.tif")));
        GDALDatasetUniquePtr ds(GDALDataset::Open(dir.file("alpha.tif").c_str(), GDAL_OF_RASTER));
        ASSERT_TRUE(ds);
        ASSERT_EQ(ds->GetRasterCount(), 4);
        EXPECT_EQ(ds->GetRasterBand(4)->GetColorInterpretation(), GCI_AlphaBand);
        EXPECT_EQ(pixels(dir.file("alpha.tif"), 4), pixels(dir.file(c.source), 4));
        // The dataset is closed before its file is deleted, and the file is deleted because the
        // next case exports to the same name.
        ds.reset();
        std::filesystem::remove(dir.file("alpha.tif"));
    }
}

TEST(GDALImageWrite, ImagineUsesItsBlockSize)
{
    TempDir dir;
    RasterRecipe recipe;
    // The image is smaller than one block in both directions, yet the file must still report the
    // full 512 x 512 block.
    recipe.width = 40;
    recipe.height = 30;
    writeRaster(dir.file("scene.tif"), recipe);
    auto source = open(dir.wfile("scene.tif"));
    ASSERT_TRUE(exportImage(source, exportParameters(source, L"img"), dir.wfile("scene.img")));
    GDALDatasetUniquePtr ds(GDALDataset::Open(dir.file("scene.img").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    EXPECT_STREQ(ds->GetDriver()->GetDescription(), "HFA");
    int bx = 0;
    int by = 0;
    ds->GetRasterBand(1)->GetBlockSize(&bx, &by);
    EXPECT_EQ(bx, 512);
    EXPECT_EQ(by, 512);
    EXPECT_EQ(pixels(dir.file("scene.img"), 1), pixels(dir.file("scene.tif"), 1));
}

TEST(GDALImageWrite, PngBesideTheUsersTiffLeavesItAlone)
{
    TempDir dir;
    RasterRecipe recipe;
    recipe.bands = 3;
    writeRaster(dir.file("scene.tif"), recipe);
    // A PNG export works through an intermediate GeoTIFF. Since the target shares its base name
    // with the source, an intermediate simply named scene.tif would overwrite the source, which
    // the byte comparison would reveal.
    const std::string original = IMAGING_TEST::readBytes(dir.file("scene.tif"));
    auto source = open(dir.wfile("scene.tif"));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(exportImage(source, exportParameters(source, L"png"), dir.wfile("scene.png")));
    // Closed before the checks, so that they also cover anything that closing the source does to
    // the folder.
    source->close();
    EXPECT_EQ(IMAGING_TEST::readBytes(dir.file("scene.tif")), original);
    EXPECT_EQ(dir.list(), (std::set<std::string>{"scene.png", "scene.tif"}));
    GDALDatasetUniquePtr ds(GDALDataset::Open(dir.file("scene.png").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    EXPECT_STREQ(ds->GetDriver()->GetDescription(), "PNG");
    EXPECT_EQ(pixels(dir.file("scene.png"), 2), pixels(dir.file("scene.tif"), 2));
}

TEST(GDALImageWrite, StretchedSixteenBitSource)
{
    TempDir dir;
    RasterRecipe recipe;
    recipe.type = GDT_UInt16;
    recipe.width = 5;
    recipe.height = 1;
    // One row holding 0, 1000, 2000, 3000 and 4000, which spans exactly the custom range set
    // below.
    recipe.value = [](int x, int, int) { return x * 1000.0; };
    writeRaster(dir.file("u16.tif"), recipe);
    auto source = open(dir.wfile("u16.tif"));
    ASSERT_NE(source, nullptr);
    auto parameters = exportParameters(source, L"tif");
    PixelModifierFormat format = getPixelModifierFormats().at(L"LINEAR_LUT");
    format.getParameters().setValue(L"MIN_MAX_SELECTION", L"MIN_MAX_CUSTOM", true);
    format.getParameters().setValue(L"MAX_VALUE", L"4000", true);
    parameters->setPixelModifierFormat(format);
    ASSERT_TRUE(exportImage(source, parameters, dir.wfile("u8.tif")));
    auto target = open(dir.wfile("u8.tif"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getImageInfo().getDataType(), DT_UNSIGNED_8BIT);
    // Each value is scaled by 255 / 4000 and cut, not rounded: 1000 gives 63.75 and is stored as
    // 63, 2000 gives 127.5 and becomes 127, 3000 gives 191.25 and becomes 191, and 4000 reaches
    // 255.
    EXPECT_EQ(pixels(dir.file("u8.tif"), 1), (std::vector<double>{0, 63, 127, 191, 255}));
}

TEST(GDALImageWrite, SignedBytesRoundTrip)
{
    TempDir dir;
    auto source = std::make_shared<IMAGING_TEST::MemoryImage>();
    source->define(16, 16, 1, DT_SIGNED_8BIT);
    // The 256 pixels take each value from -128 to 127 once, with sample i holding i - 128, so a
    // mix-up of signed and unsigned bytes shows at once.
    for (int i = 0; i < 256; ++i)
        source->pixels().writeSample(static_cast<std::uint64_t>(i), static_cast<float>(i - 128));
    ASSERT_TRUE(exportImage(source, exportParameters(source, L"tif"), dir.wfile("signed.tif")));
    auto image = open(dir.wfile("signed.tif"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getImageInfo().getDataType(), DT_SIGNED_8BIT);
    const std::vector<float> samples = [&]
    {
        ImageBuffer buffer(16, 16, 1, DT_SIGNED_8BIT, BAND_SEQUENTIAL);
        // The maximum corner of a window is exclusive, hence 16 and not 15 for a buffer of 16 x
        // 16.
        buffer.setWindow(0, 0, 16, 16);
        EXPECT_TRUE(image->readBlock(buffer));
        std::vector<float> values;
        for (std::uint64_t i = 0; i < 256; ++i)
            values.push_back(buffer.readSample(i));
        return values;
    }();
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(samples[static_cast<std::size_t>(i)], static_cast<float>(i - 128)) << i;
    // The band limits must be signed as well. Read as unsigned bytes, the same data would run from
    // 0 to 255.
    EXPECT_EQ(image->getBandInfo(0).minValue.m_value, -128.0f);
    EXPECT_EQ(image->getBandInfo(0).maxValue.m_value, 127.0f);
}

TEST(GDALImageWrite, ProgressPerBlock)
{
    struct Case
    {
        int width, height;
        std::size_t reports;
    };
    // With blocks of 16 x 16, the first image has 10 x 5 = 50 blocks and gives one report for
    // each. The second has 40 x 25 = 1000 blocks but gives only 100 reports, so small blocks do
    // not flood the handler.
    for (const Case& c : {Case{160, 80, 50}, Case{640, 400, 100}})
    {
        SCOPED_TRACE(c.width);
        TempDir dir;
        RasterRecipe recipe;
        recipe.width = c.width;
        recipe.height = c.height;
        writeRaster(dir.file("in.tif"), recipe);
        auto source = open(dir.wfile("in.tif"));
        auto parameters = exportParameters(source, L"tif");
        parameters->getImageFormat()->getSettings().setValue(L"BLOCKXSIZE", L"16", true);
        parameters->getImageFormat()->getSettings().setValue(L"BLOCKYSIZE", L"16", true);
        CountingProgress progress;
        ASSERT_TRUE(exportImage(source, parameters, dir.wfile("out.tif"), nullptr, &progress));
        EXPECT_EQ(progress.reports.size(), c.reports);
        EXPECT_EQ(progress.reports.back(), 100u);
    }
}

TEST(GDALImageWrite, CancelAfterTheFirstBlockLeavesNoFile)
{
    TempDir dir;
    RasterRecipe recipe;
    recipe.width = 64;
    recipe.height = 64;
    writeRaster(dir.file("in.tif"), recipe);
    for (const wchar_t* extension : {L"tif", L"png"})
    {
        auto source = open(dir.wfile("in.tif"));
        auto parameters = exportParameters(source, extension);
        // For TIFF the small blocks split the image into 4 x 4 = 16, so the cancel arrives with
        // most of the image still unwritten.
        if (std::wstring(extension) == L"tif")
        {
            parameters->getImageFormat()->getSettings().setValue(L"BLOCKXSIZE", L"16", true);
            parameters->getImageFormat()->getSettings().setValue(L"BLOCKYSIZE", L"16", true);
        }
        CountingProgress progress;
        progress.cancelAfter = 1;
        EXPECT_FALSE(
            exportImage(source, parameters, dir.wfile("out.") + extension, nullptr, &progress));
        // A single entry proves that the writer made no further report after the cancel. The
        // listing then shows that neither the target nor an intermediate file is left behind.
        EXPECT_EQ(progress.reports.size(), 1u);
        EXPECT_EQ(dir.list(), (std::set<std::string>{"in.tif"}));
    }
}

TEST(GDALImageWrite, ModifierBandCountMustMatch)
{
    TempDir dir;
    writeRaster(dir.file("in.tif"), RasterRecipe());
    auto source = open(dir.wfile("in.tif"));
    auto image = ImageCreator::getInstance().createExportImage(dir.wfile("out.tif"),
                                                               exportParameters(source, L"tif"));
    ASSERT_NE(image, nullptr);
    // The default recipe has one band, so raising the count to 2 after creation makes image and
    // source disagree. The target may already exist at this point, so the refusal also has to
    // clean it up.
    image->setBandCount(2);
    EXPECT_FALSE(image->writeImage(source));
    EXPECT_EQ(dir.list(), (std::set<std::string>{"in.tif"}));
}

TEST(GDALImageWrite, TileSizeGdalRefusesLeavesNoFile)
{
    TempDir dir;
    writeRaster(dir.file("in.tif"), RasterRecipe());
    auto source = open(dir.wfile("in.tif"));
    auto parameters = exportParameters(source, L"tif");
    // TIFF tile sizes must be multiples of 16. The setting itself accepts 17, and the refusal
    // comes only when the target is created.
    ASSERT_TRUE(parameters->getImageFormat()->getSettings().setValue(L"BLOCKXSIZE", L"17", true));
    IMAGING_TEST::RecordingProtocol protocol;
    // The failure has to reach the protocol and not the console. Capturing starts just before the
    // call and must be ended by GetCapturedStderr before another capture can begin.
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        ImageCreator::getInstance().createExportImage(dir.wfile("out.tif"), parameters, &protocol),
        nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(protocol.contains(L"TileWidth", 2));
    EXPECT_EQ(protocol.count(L"Not supported export image format.", 1), 1u);
    EXPECT_EQ(dir.list(), (std::set<std::string>{"in.tif"}));
}

TEST(GDALImageWrite, AbandonedPngExportLeavesNoIntermediateFile)
{
    TempDir dir;
    writeRaster(dir.file("in.tif"), RasterRecipe());
    auto source = open(dir.wfile("in.tif"));
    auto image = ImageCreator::getInstance().createExportImage(dir.wfile("out.png"),
                                                               exportParameters(source, L"png"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(dir.list().size(), 2u); // the source and the intermediate GeoTIFF
    // Dropping the image without calling writeImage must delete the intermediate file, so the
    // clean-up cannot depend on writing having started.
    image.reset();
    EXPECT_EQ(dir.list(), (std::set<std::string>{"in.tif"}));
}

TEST(GDALImageWrite, RotatedGridRoundTrips)
{
    TempDir dir;
    RasterRecipe recipe;
    recipe.geoTransform = true;
    const double r = 0.1;
    // The column step (2 cos r, 2 sin r) has length 2 and angle r, which gives the pixel size and
    // rotation expected below. The row step also has length 2, and its size is negative because
    // the rows run downwards.
    const double g[6] = {1000, 2 * std::cos(r), 2 * std::sin(r),
                         2000, 2 * std::sin(r), -2 * std::cos(r)};
    std::copy(g, g + 6, recipe.transform);
    writeRaster(dir.file("rotated.tif"), recipe);
    auto source = open(dir.wfile("rotated.tif"));
    ASSERT_NE(source, nullptr);
    const MapInfoStruct& m = source->getImageInfo().getMapInfo().m_value;
    EXPECT_NEAR(m.rotation, r, 1e-12);
    EXPECT_NEAR(m.pixelSizeX, 2.0, 1e-12);
    EXPECT_NEAR(m.pixelSizeY, -2.0, 1e-12);
    ASSERT_TRUE(exportImage(source, exportParameters(source, L"tif"), dir.wfile("out.tif")));
    GDALDatasetUniquePtr ds(GDALDataset::Open(dir.file("out.tif").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    double written[6];
    ASSERT_EQ(ds->GetGeoTransform(written), CE_None);
    // The transform is taken apart into angle and sizes and put together again with sines and
    // cosines, so it is compared with a tolerance and not exactly.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(written[i], g[i], 1e-9) << i;
}
