/*
 * Writes small rasters into a temporary directory, opens them through the ImageCreator singleton
 * and checks the metadata, samples, statistics and messages that come back. Most tests go from
 * writeRaster to openImage to expectations on ImageInfo and BandInfo, with readAll fetching pixels
 * where values matter. The path-refusal test instead calls open on a clone of a GDALImage, and the
 * last tests check the format catalogues and the failure paths of import and export. GDAL's block
 * cache is shared by the whole process, so the cache test measures against a baseline it takes
 * itself.
 */
#include "imaging/GDALImage.h"

#include "GdalFixtures.h"
#include "ImagingTestSupport.h"
#include "imaging/ImageCreator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace IMAGING;
using IMAGING_TEST::RasterRecipe;
using IMAGING_TEST::TempDir;
using IMAGING_TEST::writeRaster;

namespace
{
// Passing a protocol lets a test count the messages of a failed open; the null default suits tests
// that only need the image. Callers check the result for null before using it.
std::shared_ptr<Image> openImage(const std::wstring& path, UTILITIES::Protocol* protocol = nullptr)
{
    return ImageCreator::getInstance().createImportImage(path, protocol, nullptr);
}

// Every sample of the selected bands in a band-sequential buffer of the image's size.
std::vector<float> readAll(Image& image)
{
    // The band selection, not the file's band count, sets the buffer's depth, so a caller narrows
    // the read with setBandSelection first. Samples come out band after band and row after row:
    // for one selected band, sample i is column i % width of row i / width.
    const ImageInfo& info = image.getImageInfo();
    ImageBuffer buffer(info.getWidth(), info.getHeight(),
                       static_cast<std::uint16_t>(info.getBandSelection().size()),
                       info.getDataType(), BAND_SEQUENTIAL);
    buffer.setWindow(0, 0, info.getWidth(), info.getHeight());
    // A fatal ASSERT would not compile in a function that returns a value, so a failed read is
    // recorded here and the buffer's contents are still returned.
    EXPECT_TRUE(image.readBlock(buffer));
    std::vector<float> samples;
    for (std::uint64_t i = 0; i < buffer.getSampleCount(); ++i)
        samples.push_back(buffer.readSample(i));
    return samples;
}
} // namespace

TEST(GDALImage, OpensProjectedUInt16GeoTiff)
{
    // Declared before the image so that it is destroyed after it: locals go in reverse order, and
    // the directory must outlive the open file.
    TempDir dir;
    RasterRecipe recipe;
    recipe.bands = 3;
    recipe.type = GDT_UInt16;
    recipe.geoTransform = true;
    recipe.epsg = 25832;
    writeRaster(dir.file("scene.tif"), recipe);
    // Listed after the raster is written and compared once the image is closed, so a statistics
    // sidecar or other extra file left beside the raster fails the test.
    const auto before = dir.list();

    auto image = openImage(dir.wfile("scene.tif"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getTypeName(), L"GDALImage");
    const ImageInfo& info = image->getImageInfo();
    EXPECT_EQ(info.getFormatDescription(), L"TIFF / GeoTIFF");
    EXPECT_EQ(info.getBandCount(), 3u);
    EXPECT_EQ(info.getDataType(), DT_UNSIGNED_16BIT);
    EXPECT_EQ(info.getEpsgCode().m_value, 25832);
    ASSERT_TRUE(info.getMapInfo().m_isSet);
    const MapInfoStruct& m = info.getMapInfo().m_value;
    // A projected system gives map unit 0; the geographic file in the next test gives 1.
    EXPECT_EQ(m.mapUnit, 0);
    EXPECT_EQ(m.originAtCorner, 0);
    // With originAtCorner 0 the origin is the centre of the upper left pixel. Half of a 0.5 pixel
    // is 0.25, so a corner at 500000, 5400000 gives 500000.25 and 5399999.75; y falls because rows
    // run downwards.
    EXPECT_DOUBLE_EQ(m.originX, 500000.25);
    EXPECT_DOUBLE_EQ(m.originY, 5399999.75);
    EXPECT_DOUBLE_EQ(m.pixelSizeX, 0.5);
    EXPECT_DOUBLE_EQ(m.pixelSizeY, -0.5);
    EXPECT_EQ(info.getBandSelection(), (ImageInfo::BandSelection{0, 1, 2}));
    // Band 2 holds 200 + x + 10 y.
    EXPECT_EQ(image->getBandInfo(2).minValue.m_value, 200.0f);
    EXPECT_EQ(image->getBandInfo(2).maxValue.m_value, 223.0f);
    image->setBandSelection({2});
    // With only band 2 selected the buffer holds a single band. The image is 4 columns wide, so
    // sample 5 is x = 1, y = 1: 200 + 1 + 10 = 211.
    EXPECT_EQ(readAll(*image)[5], 211.0f);
    image->close();
    EXPECT_EQ(dir.list(), before);
}

TEST(GDALImage, GeographicAndUngeoreferencedFiles)
{
    TempDir dir;
    RasterRecipe geographic;
    geographic.geoTransform = true;
    // In GDAL's geotransform, elements 0 and 3 are the x and y of the outer corner, 1 is the pixel
    // width and 5 the pixel height, negative for north-up rasters.
    geographic.transform[0] = 8.0;
    geographic.transform[1] = 0.001;
    geographic.transform[3] = 50.0;
    geographic.transform[5] = -0.001;
    geographic.epsg = 4326;
    writeRaster(dir.file("geo.tif"), geographic);
    writeRaster(dir.file("plain.tif"), RasterRecipe());

    auto geo = openImage(dir.wfile("geo.tif"));
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->getImageInfo().getEpsgCode().m_value, 4326);
    EXPECT_EQ(geo->getImageInfo().getMapInfo().m_value.mapUnit, 1);
    auto plain = openImage(dir.wfile("plain.tif"));
    ASSERT_NE(plain, nullptr);
    // Without georeferencing the map info is unset, while the EPSG code reads as -1, so the two
    // kinds of absence are checked differently.
    EXPECT_FALSE(plain->getImageInfo().getMapInfo().m_isSet);
    EXPECT_EQ(plain->getImageInfo().getEpsgCode().m_value, -1);
}

TEST(GDALImage, OtherFormatsAndBandKinds)
{
    TempDir dir;
    RasterRecipe img;
    img.driver = "HFA";
    writeRaster(dir.file("scene.img"), img);
    RasterRecipe palette;
    palette.driver = "PNG";
    palette.palette = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}};
    // The remainder keeps each index within the three palette entries 0 to 2.
    palette.value = [](int x, int, int) { return x % 3; };
    writeRaster(dir.file("palette.png"), palette);
    RasterRecipe rgba;
    rgba.bands = 4;
    rgba.options = {"ALPHA=YES"};
    rgba.colours = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    writeRaster(dir.file("rgba.tif"), rgba);
    RasterRecipe jpeg;
    jpeg.driver = "JPEG";
    jpeg.bands = 3;
    writeRaster(dir.file("photo.jpg"), jpeg);
    RasterRecipe doubles;
    doubles.type = GDT_Float64;
    doubles.value = [](int x, int, int) { return x * 1000.5; };
    writeRaster(dir.file("doubles.tif"), doubles);
    const auto before = dir.list();

    auto imagine = openImage(dir.wfile("scene.img"));
    ASSERT_NE(imagine, nullptr);
    EXPECT_EQ(imagine->getImageInfo().getFormatDescription(), L"Erdas Imagine");

    auto png = openImage(dir.wfile("palette.png"));
    ASSERT_NE(png, nullptr);
    EXPECT_TRUE(png->getImageInfo().isPaletteImage());
    ASSERT_EQ(png->getImageInfo().getColorTable().size(), 3u);
    // Entry 1 is the pure red written above, so its first component is 255.
    EXPECT_EQ(png->getImageInfo().getColorTable()[1].c1, 255.0f);
    EXPECT_EQ(png->getImageInfo().getFormatDescription(), L"Portable Network Graphics");

    auto withAlpha = openImage(dir.wfile("rgba.tif"));
    ASSERT_NE(withAlpha, nullptr);
    // The alpha band is reported by its zero-based index and left out of the default selection,
    // which therefore holds the three colour bands only.
    EXPECT_EQ(withAlpha->getImageInfo().getAlphaBand(), 3);
    EXPECT_EQ(withAlpha->getImageInfo().getBandSelection(), (ImageInfo::BandSelection{0, 1, 2}));

    auto photo = openImage(dir.wfile("photo.jpg"));
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->getImageInfo().getFormatDescription(), L"JPEG JFIF (.jpg)");

    auto floats = openImage(dir.wfile("doubles.tif"));
    ASSERT_NE(floats, nullptr);
    // Float64 files are presented as 32 bit float. Sample 3 lies in the first row at x = 3: 3 *
    // 1000.5 = 3001.5, which a float holds exactly, so an exact comparison is valid.
    EXPECT_EQ(floats->getImageInfo().getDataType(), DT_FLOAT_32BIT);
    EXPECT_EQ(readAll(*floats)[3], 3001.5f);
    // The five images are still open here, so this checks that opening and reading alone add no
    // files to the directory.
    EXPECT_EQ(dir.list(), before);
}

TEST(GDALImage, NegativeFloatRangeKeepsItsOrder)
{
    TempDir dir;
    RasterRecipe recipe;
    recipe.type = GDT_Float32;
    recipe.width = 16;
    recipe.height = 1;
    // Sixteen columns run from -10 to -10 + 15 = 5. The range crosses zero, so a maximum or
    // minimum wrongly started at zero, or compared by magnitude, would show up.
    recipe.value = [](int x, int, int) { return -10.0 + x; };
    writeRaster(dir.file("float.tif"), recipe);
    auto image = openImage(dir.wfile("float.tif"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getBandInfo(0).minValue.m_value, -10.0f);
    EXPECT_EQ(image->getBandInfo(0).maxValue.m_value, 5.0f);
    EXPECT_EQ(image->getImageInfo().getMinValue(), -10.0f);
    EXPECT_EQ(image->getImageInfo().getMaxValue(), 5.0f);
}

TEST(GDALImage, AllNoDataBandOpensWithoutRange)
{
    TempDir dir;
    RasterRecipe recipe;
    recipe.bands = 2;
    // The first band is 7 throughout, while the second runs from 1 to 4 and never meets the
    // no-data value 7.
    recipe.value = [](int x, int, int b) { return b == 0 ? 7.0 : 1.0 + x; };
    writeRaster(dir.file("nodata.tif"), recipe);
    {
        // The inner scope destroys the dataset, which writes the no-data value to disk before the
        // image opens the file. GDAL counts bands from 1, so its band 1 is band 0 of the image.
        GDALDatasetUniquePtr ds(GDALDataset::Open(dir.file("nodata.tif").c_str(), GDAL_OF_UPDATE));
        ASSERT_TRUE(ds);
        ds->GetRasterBand(1)->SetNoDataValue(7.0);
    }
    auto image = openImage(dir.wfile("nodata.tif"));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->getBandInfo(0).minValue.m_isSet);
    EXPECT_FALSE(image->getBandInfo(0).maxValue.m_isSet);
    EXPECT_EQ(image->getBandInfo(1).minValue.m_value, 1.0f);
    // The image's range must come from the second band alone: if the no-data samples counted, the
    // maximum would be 7 instead of 4.
    EXPECT_EQ(image->getImageInfo().getMaxValue(), 4.0f);
}

TEST(GDALImage, ReleasedTileDropsTheBlocksItEndsAndKeepsTheOthers)
{
    TempDir dir;
    RasterRecipe recipe;
    recipe.width = 768;
    recipe.height = 256;
    recipe.bands = 3;
    recipe.options = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "INTERLEAVE=PIXEL"};
    writeRaster(dir.file("tiles.tif"), recipe);
    auto image = openImage(dir.wfile("tiles.tif"));
    ASSERT_NE(image, nullptr);
    // Opening may already have cached blocks, so they are dropped before the baseline is taken;
    // otherwise the later differences would be too small.
    image->releaseCachedBlocks();
    const GIntBig empty = GDALGetCacheUsed64();
    readAll(*image);
    // Three blocks in a row, each held for each of the three bands (with a little bookkeeping).
    const GIntBig all = GDALGetCacheUsed64() - empty;
    // Three blocks times three bands at one byte per sample is 9 * 65536 = 589824 bytes. The upper
    // limit leaves less than one more block for bookkeeping, so a duplicate block would fail.
    EXPECT_GE(all, 9 * 256 * 256);
    EXPECT_LT(all, 10 * 256 * 256);
    image->releaseCachedTile(0, 0, 512, 100);
    // The tile ends at column 512, which completes the first two blocks of the row in all three
    // bands. They go even though the tile stops at row 100 of 256, and three of the nine cached
    // blocks remain.
    EXPECT_EQ(GDALGetCacheUsed64() - empty, all / 3);
    // The last block reaches beyond column 700: it stays.
    image->releaseCachedTile(512, 0, 700, 256);
    EXPECT_EQ(GDALGetCacheUsed64() - empty, all / 3);
    image->releaseCachedBlocks();
    EXPECT_EQ(GDALGetCacheUsed64(), empty);
}

TEST(GDALImage, TallStripWithOverviewsGetsStatistics)
{
    TempDir dir;
    RasterRecipe recipe;
    recipe.width = 2;
    recipe.height = 4000000;
    recipe.type = GDT_Byte;
    recipe.options = {"COMPRESS=DEFLATE", "BLOCKYSIZE=65536"};
    // The value changes half way down, so statistics that look only at the top of the strip would
    // report 10 as the maximum too.
    recipe.value = [](int, int y, int) { return y < 2000000 ? 10 : 20; };
    recipe.overviews = true;
    writeRaster(dir.file("strip.tif"), recipe);
    auto image = openImage(dir.wfile("strip.tif"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->getBandInfo(0).minValue.m_isSet);
    EXPECT_EQ(image->getBandInfo(0).minValue.m_value, 10.0f);
    EXPECT_EQ(image->getBandInfo(0).maxValue.m_value, 20.0f);
}

// Without overviews a band's histogram counts the blocks that GDAL samples for approximate
// statistics; the image's counts are GDAL's own, whatever the type, the block layout, the edge
// blocks cut by the image's border and the samples beyond the last bucket.
TEST(GDALImage, HistogramWithoutOverviewsCountsAsGdalDoes)
{
    struct Case
    {
        const char* name;
        GDALDataType type;
        int width;
        int height;
        std::vector<std::string> options;
        // The type's limits serve twice: they bound the generated samples and they are the
        // histogram's limits.
        double typeMin;
        double typeMax;
    };
    const Case cases[] = {
        {"bytes in square tiles, edge tiles cut",
         GDT_Byte,
         300,
         300,
         {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"},
         0,
         255},
        {"bytes in 4 x 4 tiles: the first column alone would be probed",
         GDT_Byte,
         64,
         64,
         {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"},
         0,
         255},
        {"bytes in strips", GDT_Byte, 123, 457, {"BLOCKYSIZE=5"}, 0, 255},
        {"wide bytes in one strip per row", GDT_Byte, 1000, 37, {}, 0, 255},
        {"unsigned 16 bit in tiles",
         GDT_UInt16,
         200,
         130,
         {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=48"},
         0,
         65535},
        {"signed 16 bit in tiles",
         GDT_Int16,
         170,
         250,
         {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=16"},
         -32768,
         32767},
    };
    // Each case gets its own directory and file, and its name is attached to any failure inside
    // the loop.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RasterRecipe recipe;
        recipe.bands = 2;
        recipe.type = c.type;
        recipe.width = c.width;
        recipe.height = c.height;
        recipe.options = c.options;
        // Every value of the type's range, the extremes included.
        recipe.value = [&c](int x, int y, int b)
        {
            // The + 1 makes the maximum reachable: for bytes the span is 256 and the remainders
            // run from 0 to 255. For x = 1, y = 0, b = 0 the value is 7919 mod 256 = 239.
            const double span = c.typeMax - c.typeMin + 1;
            return c.typeMin + std::fmod(x * 7919.0 + y * 104729.0 + b * 31.0, span);
        };
        writeRaster(dir.file("image.tif"), recipe);
        auto image = openImage(dir.wfile("image.tif"));
        ASSERT_NE(image, nullptr);

        GDALDatasetUniquePtr dataset(
            GDALDataset::Open(dir.file("image.tif").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(dataset);
        // One bucket fewer than the type has values, each one unit wide. For bytes that is 255
        // buckets, 0 to 254, so the value 255 lies beyond the last and is counted there together
        // with 254.
        const int buckets = static_cast<int>(c.typeMax - c.typeMin);
        for (int b = 0; b < 2; ++b)
        {
            std::vector<GUIntBig> expected(static_cast<std::size_t>(buckets), 0);
            // The two TRUE arguments ask GDAL to put out-of-range samples into the end buckets and
            // to accept an approximate count from sampled blocks. The image's histogram must match
            // under both choices.
            ASSERT_EQ(dataset->GetRasterBand(b + 1)->GetHistogram(c.typeMin, c.typeMax, buckets,
                                                                  expected.data(), TRUE, TRUE,
                                                                  GDALDummyProgress, nullptr),
                      CE_None);
            const BandInfo info = image->getBandInfo(static_cast<std::uint16_t>(b));
            ASSERT_TRUE(info.histogram.m_isSet);
            EXPECT_EQ(info.histogram.m_value,
                      std::vector<std::uint64_t>(expected.begin(), expected.end()));
        }
    }
}

TEST(GDALImage, RefusesVirtualAndRemotePaths)
{
    // Apart from the empty string, these are names GDAL itself can take as datasets: virtual file
    // systems, a URL, a database connection and inline XML. Refusal must therefore come from open
    // and not from a missing file.
    const wchar_t* paths[] = {
        L"/vsicurl/http://127.0.0.1:9/x.tif",
        L"http://127.0.0.1:9/x.tif",
        L"/vsizip//tmp/a.zip/x.tif",
        L"",
        L"PG:dbname=images host=127.0.0.1 port=9",
        L"<VRTDataset rasterXSize=\"1\" rasterYSize=\"1\"><VRTRasterBand dataType=\"Byte\" "
        L"band=\"1\"/></VRTDataset>"};
    for (const wchar_t* path : paths)
    {
        // Narrowing character by character is enough because the paths are plain ASCII.
        SCOPED_TRACE(testing::Message() << std::string(path, path + wcslen(path)));
        GDALImage prototype;
        std::unique_ptr<Image> image(prototype.clone());
        EXPECT_FALSE(image->open(path));
    }
}

TEST(ImageCreator, Catalogues)
{
    ImageCreator& creator = ImageCreator::getInstance();
    EXPECT_EQ(&creator, &ImageCreator::getInstance());
    UTILITIES::StringList read;
    for (const auto& entry : creator.getImportFormats())
        read.push_back(entry.first);
    // The comparison includes order, so the catalogue must iterate alphabetically by extension.
    // The export list below lacks jpg, which can only be imported.
    EXPECT_EQ(read, (UTILITIES::StringList{L"ecw", L"img", L"jp2", L"jpg", L"png", L"tif"}));
    UTILITIES::StringList write;
    for (const auto& entry : creator.getExportFormats())
        write.push_back(entry.first);
    EXPECT_EQ(write, (UTILITIES::StringList{L"ecw", L"img", L"jp2", L"png", L"tif"}));
    EXPECT_EQ(creator.getExportFormats().at(L"tif")->getImageType(), L"GDALImage");
    EXPECT_EQ(creator.getExportFormats().at(L"jp2")->getImageType(), L"ECWImage");
    EXPECT_EQ(creator.getImportFormats().at(L"ecw")->getImageType(), L"ECWImage");
    EXPECT_EQ(getImageTypeNames(), (UTILITIES::StringList{L"ECWImage", L"GDALImage"}));
    EXPECT_EQ(createImage(L"Nothing"), nullptr);
}

TEST(ImageCreator, UnreadableFileGivesOneMessage)
{
    TempDir dir;
    {
        std::ofstream out(dir.file("x.tif"), std::ios::binary);
        // A fixed formula gives the same bytes on every run. They start with 13 and 151, which is
        // no TIFF signature, so the extension alone suggests an image. The stream closes with the
        // scope, before the file is opened.
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>((i * 7919 + 13) % 251));
    }
    // Capture starts before both attempts. GDAL's default handler prints errors to stderr, so the
    // empty result shows that its messages reach the protocol, or are dropped when there is none.
    testing::internal::CaptureStderr();
    IMAGING_TEST::RecordingProtocol protocol;
    EXPECT_EQ(openImage(dir.wfile("x.tif"), &protocol), nullptr);
    EXPECT_EQ(protocol.count(L"Not supported import image format.", 1), 1u);
    EXPECT_TRUE(protocol.contains(L"not recognized as a supported file format", 2));
    EXPECT_EQ(ImageCreator::getInstance().createImportImage(dir.wfile("x.tif")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ImageCreator, NamedPipeIsRefusedWithoutBeingOpened)
{
    TempDir dir;
    // No writer ever opens the pipe: reading it would wait for ever.
    ASSERT_EQ(::mkfifo(dir.file("x.tif").c_str(), 0600), 0);
    IMAGING_TEST::RecordingProtocol protocol;
    EXPECT_EQ(openImage(dir.wfile("x.tif"), &protocol), nullptr);
    EXPECT_EQ(protocol.count(L"The image '" + dir.wfile("x.tif") + L"' is not a regular file.", 1),
              1u);
    // The file kind is checked ahead of the format, so the specific message appears alone, without
    // the general one.
    EXPECT_EQ(protocol.count(L"Not supported import image format.", 1), 0u);
    EXPECT_EQ(ImageCreator::getInstance().createImportImage(dir.wfile("x.tif")), nullptr);
}

TEST(ImageCreator, UnregisteredExportType)
{
    auto source = std::make_shared<IMAGING_TEST::MemoryImage>();
    source->define(4, 4, 1, DT_UNSIGNED_8BIT);
    auto parameters = std::make_shared<ImageExportParameters>(source);
    // The format mem is not in the export catalogue, so the creator has no image type for it: it
    // must return null and report the problem once.
    parameters->setImageFormat(source->createFormat(L"mem", L"Memory", L"mem"));
    IMAGING_TEST::RecordingProtocol protocol;
    EXPECT_EQ(ImageCreator::getInstance().createExportImage(L"/tmp/x.mem", parameters, &protocol),
              nullptr);
    EXPECT_EQ(protocol.count(L"Not supported export image format.", 1), 1u);
}
