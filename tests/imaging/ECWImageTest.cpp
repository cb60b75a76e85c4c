/*
 * Exercises the import and export of JPEG 2000 files through ImageCreator and the Pyknor
 * compressor. The usual path writes a small raster into a temporary directory, opens it, attaches
 * export parameters, compresses it and compares the result with the source, read back by GDAL or
 * through the image type. Other tests use an in-memory source that can fail on demand or log its
 * reads, to see how the compression walks through the image and that a failed or canceled run
 * leaves no file. ECW files and streams are expected to be refused with a message in the protocol.
 */
#include "imaging/ECWImage.h"

#include "GdalFixtures.h"
#include "ImagingTestSupport.h"
#include "imaging/AlphaChannelCreator.h"
#include "imaging/ImageCreator.h"
#include "imaging/PixelModifierRegistry.h"
#include "imaging/Pyknor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace IMAGING;
using IMAGING_TEST::RasterRecipe;
using IMAGING_TEST::TempDir;
using IMAGING_TEST::writeRaster;

namespace
{
// Keeps each progress report and can cancel the run from within the callback. With cancelAfter at
// 0 it just counts.
class CountingProgress : public UTILITIES::ProgressHandler
{
public:
    void updateProgress(std::uint32_t percent) override
    {
        reports.push_back(percent);
        // The current report is already in the list, so cancelAfter = 1 cancels during the first
        // call.
        if (cancelAfter > 0 && reports.size() >= cancelAfter)
            setCanceled(true);
    }
    std::vector<std::uint32_t> reports;
    std::size_t cancelAfter = 0;
};

// Collects the protocol lines for later searching. The narrow and the Format overloads convert
// their text and end in the wide one, so each message is stored once; the level is ignored.
class LinesProtocol : public UTILITIES::Protocol
{
public:
    void writeLine(const std::wstring& text, unsigned int) override { lines.push_back(text); }
    void writeLine(const std::string& text, unsigned int level) override
    {
        writeLine(UTILITIES::narrowToWide(text), level);
    }
    void writeLine(const UTILITIES::Format& format, unsigned int level) override
    {
        writeLine(format.str(), level);
    }
    bool contains(const std::wstring& part) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::wstring& l)
                           { return l.find(part) != std::wstring::npos; });
    }
    std::vector<std::wstring> lines;
};

std::shared_ptr<Image> open(const std::wstring& path, UTILITIES::Protocol* protocol = nullptr)
{
    return ImageCreator::getInstance().createImportImage(path, protocol, nullptr);
}

// Builds export parameters with the given compression rate. With setCode false no EPSG code is set
// here, and the callers set one themselves.
std::shared_ptr<ImageExportParameters> parametersFor(const std::shared_ptr<Image>& source,
                                                     const std::wstring& key, const wchar_t* rate,
                                                     bool setCode = true)
{
    auto parameters = std::make_shared<ImageExportParameters>(source);
    // A new ImageFormat is made from the catalogue entry, so the parameters don't hold the
    // catalogue's own pointer when the rate is changed.
    auto format =
        std::make_shared<ImageFormat>(*ImageCreator::getInstance().getExportFormats().at(key));
    // Each format reads its rate from a setting of its own; a key other than jp2 falls to the ECW
    // setting.
    format->getSettings().setValue(
        key == L"jp2" ? L"COMPRESSION_RATE_JP2" : L"COMPRESSION_RATE_ECW", rate, false);
    parameters->setImageFormat(format);
    if (setCode)
        parameters->setEPSGCode(source->getImageInfo().getEpsgCode().m_isSet
                                    ? source->getImageInfo().getEpsgCode().m_value
                                    : NO_EPSG_CODE);
    return parameters;
}

// Creates the target and writes the source into it. False can mean that the target object couldn't
// be created or that the writing failed; the protocol tells which.
bool compress(const std::shared_ptr<Image>& source,
              const std::shared_ptr<ImageExportParameters>& parameters, const std::wstring& target,
              UTILITIES::Protocol* protocol = nullptr,
              UTILITIES::ProgressHandler* progress = nullptr)
{
    auto image = ImageCreator::getInstance().createExportImage(target, parameters, protocol);
    if (!image)
        return false;
    if (progress != nullptr)
        image->setProgressHandler(progress);
    return image->writeImage(source);
}

// Reads a whole band as doubles, so that files of different data types can be compared directly.
// The band number starts at 1, as in GDAL.
std::vector<double> pixels(const std::string& path, int band)
{
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    // A fatal assertion needs a function returning void, hence the plain expectation followed by
    // an early return. The failure is already recorded when the empty vector goes back.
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

// An RGB raster with a georeference, whose values follow from the position with b counted from 0:
// x = 10, y = 2, b = 1 gives 70 + 26 + 50 = 146. Tests can thus recompute any sample without
// keeping the source.
RasterRecipe rgbScene(int width, int height)
{
    RasterRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bands = 3;
    recipe.geoTransform = true;
    recipe.epsg = 25832;
    recipe.colours = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    recipe.value = [](int x, int y, int b) { return (x * 7 + y * 13 + b * 50) % 256; };
    return recipe;
}
} // namespace

TEST(ECWImage, TypeIsTriedBeforeGdalAndOffersBothFormats)
{
    const auto& names = getImageTypeNames();
    ASSERT_GE(names.size(), 2u);
    // The position matters, not just the presence: GDAL can open JPEG 2000 files too, so the order
    // settles which type gets them.
    EXPECT_EQ(names[0], L"ECWImage");
    EXPECT_EQ(names[1], L"GDALImage");
    const auto& exports = ImageCreator::getInstance().getExportFormats();
    ASSERT_TRUE(exports.count(L"jp2"));
    ASSERT_TRUE(exports.count(L"ecw"));
    EXPECT_EQ(exports.at(L"jp2")->getImageType(), L"ECWImage");
    EXPECT_EQ(exports.at(L"jp2")->getSettings().getValue(L"COMPRESSION_RATE_JP2"), L"10");
    EXPECT_EQ(exports.at(L"ecw")->getSettings().getValue(L"COMPRESSION_RATE_ECW"), L"10");
}

TEST(ECWImage, LosslessJpeg2000RoundTripsThroughTheCreator)
{
    TempDir dir;
    // Wider than one 1024 tile: the line supply serves two column ranges per line.
    const RasterRecipe recipe = rgbScene(1100, 30);
    writeRaster(dir.file("scene.tif"), recipe);
    auto source = open(dir.wfile("scene.tif"));
    ASSERT_NE(source, nullptr);
    // Rate 1 is the setting under which the tests expect exact pixel values; the tests that pass
    // 10 don't compare pixels.
    ASSERT_TRUE(compress(source, parametersFor(source, L"jp2", L"1"), dir.wfile("scene.jp2")));
    // The listing shows that the export leaves no side file next to the target.
    EXPECT_EQ(dir.list(), (std::set<std::string>{"scene.jp2", "scene.tif"}));

    auto reopened = open(dir.wfile("scene.jp2"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->getTypeName(), L"ECWImage");
    const ImageInfo& info = reopened->getImageInfo();
    EXPECT_EQ(info.getWidth(), 1100u);
    EXPECT_EQ(info.getHeight(), 30u);
    EXPECT_EQ(info.getBandCount(), 3u);
    EXPECT_EQ(info.getEpsgCode().m_value, 25832);
    const MapInfoStruct& a = source->getImageInfo().getMapInfo().m_value;
    const MapInfoStruct& b = info.getMapInfo().m_value;
    EXPECT_DOUBLE_EQ(a.originX, b.originX);
    EXPECT_DOUBLE_EQ(a.originY, b.originY);
    EXPECT_DOUBLE_EQ(a.pixelSizeX, b.pixelSizeX);
    EXPECT_DOUBLE_EQ(a.pixelSizeY, b.pixelSizeY);
    for (int band = 1; band <= 3; ++band)
        EXPECT_EQ(pixels(dir.file("scene.jp2"), band), pixels(dir.file("scene.tif"), band));

    // Reading through the image: a window of the JPEG 2000 file equals the source's.
    ImageBuffer window(5, 2, 3, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    // The end coordinates are exclusive: columns 1050 to 1054 and rows 10 and 11 fill the 5 x 2
    // buffer. The columns lie beyond 1024, so the second tile is the one being read.
    window.setWindow(1050, 10, 1055, 12);
    ASSERT_TRUE(reopened->readBlock(window));
    // Takes coordinates relative to the window and finds the sample through the strides, so
    // sample(0, 0, 0) is image pixel (1050, 10).
    auto sample = [&](std::uint64_t x, std::uint64_t y, std::uint64_t band)
    {
        return window.readSample(band * window.getBandStride() + y * window.getLineStride() +
                                 x * window.getPixelStride());
    };
    // Worked out: 7350 + 130 = 7480, and 7480 % 256 = 56.
    EXPECT_EQ(sample(0, 0, 0), static_cast<float>((1050 * 7 + 10 * 13) % 256));
    EXPECT_EQ(sample(4, 1, 2), static_cast<float>((1054 * 7 + 11 * 13 + 100) % 256));
}

TEST(ECWImage, EcwFilesAndStreamsAreRefusedWithoutCredentials)
{
    TempDir dir;
    {
        // The inner block closes the stream, so the text is on disk before the file is opened as
        // an image.
        std::ofstream garbage(dir.file("a.ecw"), std::ios::binary);
        garbage << "not an image";
    }
    for (const std::wstring& location :
         {dir.wfile("a.ecw"), std::wstring(L"ecwp://server/images/city.ecw|anna|s3cret")})
    {
        // A new protocol for each location, so that a message about the file can't satisfy the
        // check for the stream.
        LinesProtocol protocol;
        EXPECT_EQ(open(location, &protocol), nullptr);
        EXPECT_TRUE(
            protocol.contains(L"ECW images and ECWP streams can't be opened on this system: "))
            << location;
        EXPECT_TRUE(protocol.contains(L"Not supported import image format."));
        // The last field of the stream location is a password and must not turn up in any protocol
        // line, whichever message quotes the location.
        for (const auto& line : protocol.lines)
            EXPECT_EQ(line.find(L"s3cret"), std::wstring::npos) << line;
    }
}

TEST(ECWImage, StreamNames)
{
    ECWImage image;
    // The name is the last part of the path without its final extension, so scene.v2.tif keeps the
    // .v2. The two fields after the location are cut off before that.
    EXPECT_EQ(image.getImageName(L"ecwp://server/images/city.ecw"), L"city");
    EXPECT_EQ(image.getImageName(L"ecwp://server/images/city.ecw|anna|s3cret"), L"city");
    EXPECT_EQ(image.getImageName(L"ecwp://server/images/city.ecw|anna"), L"");
    EXPECT_EQ(image.getImageName(L"/data/scene.v2.tif"), L"scene.v2");
    EXPECT_EQ(withoutCredentials(L"ecwp://server/x.ecw|anna|s3cret"), L"ecwp://server/x.ecw");
}

TEST(ECWImage, ExportChecksFailBeforeAnyFile)
{
    TempDir dir;
    RasterRecipe u16 = rgbScene(8, 4);
    u16.type = GDT_UInt16;
    writeRaster(dir.file("u16.tif"), u16);
    RasterRecipe u32 = rgbScene(8, 4);
    u32.type = GDT_UInt32;
    writeRaster(dir.file("u32.tif"), u32);
    writeRaster(dir.file("rgb.tif"), rgbScene(8, 4));
    struct Case
    {
        std::string source;
        std::wstring key;
        bool setCode;
        std::wstring message;
    };
    // The cases show the order of the checks: 16 bit with ecw reports the data type, and only a
    // source with a suitable type gets as far as the message that ECW can't be created.
    const Case cases[] = {
        {"u16.tif", L"ecw", true,
         L"ECW images creation doesn't support the selected data type Unsigned 16 Bit."},
        {"u32.tif", L"jp2", true,
         L"JPG2000 images creation doesn't support the selected data type Unsigned 32 Bit."},
        {"rgb.tif", L"ecw", true,
         L"ECW images can't be created on this system. Select the compression format jp2."},
    };
    for (const Case& c : cases)
    {
        auto source = open(dir.wfile(c.source));
        ASSERT_NE(source, nullptr);
        LinesProtocol protocol;
        PYKNOR::Pyknor pyknor;
        pyknor.setProtocol(&protocol);
        const std::wstring target = dir.wfile("out." + UTILITIES::wideToNarrow(c.key));
        EXPECT_FALSE(
            pyknor.compress(source, target, parametersFor(source, c.key, L"1", c.setCode)));
        EXPECT_TRUE(protocol.contains(c.message)) << c.message;
        // Besides the particular reason, the compressor writes a general line naming the target.
        EXPECT_TRUE(protocol.contains(L"Could not create the image " + target + L"."));
        // Just the three sources remain, so the refusal came without leaving even an empty target.
        EXPECT_EQ(dir.list(), (std::set<std::string>{"rgb.tif", "u16.tif", "u32.tif"}));
    }
}

TEST(ECWImage, FailingSourceLeavesNoFile)
{
    TempDir dir;
    auto source = std::make_shared<IMAGING_TEST::MemoryImage>();
    source->define(8, 20, 3, DT_UNSIGNED_8BIT);
    {
        // Makes the reads of the in-memory source fail, so the failure comes after the export has
        // been set up.
        source->failReads = true;
        LinesProtocol protocol;
        PYKNOR::Pyknor pyknor;
        pyknor.setProtocol(&protocol);
        auto parameters = parametersFor(source, L"jp2", L"1", false);
        // Set by hand, because parametersFor was told to leave the code alone.
        parameters->setEPSGCode(25832);
        EXPECT_FALSE(pyknor.compress(source, dir.wfile("out.jp2"), parameters));
        // The statistics belong to a successful run and must not appear after a failure.
        EXPECT_FALSE(protocol.contains(L"Compression statistics"));
    }
    EXPECT_TRUE(dir.list().empty());
}

TEST(ECWImage, SourceFailingAtRowTenLeavesNoFile)
{
    TempDir dir;
    auto source = std::make_shared<IMAGING_TEST::MemoryImage>();
    source->define(8, 20, 3, DT_UNSIGNED_8BIT);
    // The first ten rows can be delivered, so the failure hits an export that is already under way
    // and has something to clean up.
    source->failAtRow = 10;
    LinesProtocol protocol;
    CountingProgress progress;
    PYKNOR::Pyknor pyknor;
    pyknor.setProtocol(&protocol);
    pyknor.setProgressHandler(&progress);
    auto parameters = parametersFor(source, L"jp2", L"1", false);
    parameters->setEPSGCode(25832);
    EXPECT_FALSE(pyknor.compress(source, dir.wfile("out.jp2"), parameters));
    // Rows 0 to 9 were served before the failing read.
    EXPECT_EQ(progress.reports.size(), 10u);
    // At least one read was logged, so the run did get to the source before it failed.
    ASSERT_FALSE(source->readSizes.empty());
    EXPECT_FALSE(protocol.contains(L"Compression statistics"));
    // No line may claim success for a file that is gone again.
    EXPECT_FALSE(protocol.contains(L"created"));
    EXPECT_TRUE(dir.list().empty());
}

TEST(ECWImage, SourceIsReadOnceForEachTileAndKeepsEveryLine)
{
    TempDir dir;
    auto source = std::make_shared<IMAGING_TEST::MemoryImage>();
    // Wider than the encoder's tile of 1024 columns: a full tile and a narrow one.
    source->define(1100, 30, 3, DT_UNSIGNED_8BIT);
    // Writes straight into the pixel store of the source, with the same formula as rgbScene.
    ImageBuffer& samples = source->pixels();
    for (std::uint32_t b = 0; b < 3; ++b)
        for (std::uint32_t y = 0; y < 30; ++y)
            for (std::uint32_t x = 0; x < 1100; ++x)
                samples.writeSample(samples.sampleIndex(x, y, b),
                                    static_cast<float>((x * 7 + y * 13 + b * 50) % 256));
    CountingProgress progress;
    PYKNOR::Pyknor pyknor;
    pyknor.setProgressHandler(&progress);
    auto parameters = parametersFor(source, L"jp2", L"1", false);
    parameters->setEPSGCode(25832);
    ASSERT_TRUE(pyknor.compress(source, dir.wfile("wide.jp2"), parameters));
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    // 1100 columns split into 1024 and 76, and each tile is fetched once over its full 30 rows. A
    // second read per band or per line would add entries.
    EXPECT_EQ(source->readSizes, (std::vector<Size>{{1024, 30}, {76, 30}}));
    // Progress counts image rows, not rows per tile: two tiles of 30 lines still give 30 reports.
    EXPECT_EQ(progress.reports.size(), 30u);
    for (int band = 1; band <= 3; ++band)
    {
        const std::vector<double> values = pixels(dir.file("wide.jp2"), band);
        ASSERT_EQ(values.size(), 1100u * 30u);
        for (std::uint32_t y = 0; y < 30; ++y)
            for (std::uint32_t x = 0; x < 1100; ++x)
                ASSERT_EQ(values[y * 1100 + x], (x * 7 + y * 13 + (band - 1) * 50) % 256)
                    << x << "," << y << " band " << band;
    }
}

TEST(ECWImage, SourceBlocksGoAfterEachTileAndEachRowOfTiles)
{
    // Records what the compression lets go of.
    class ReleasingImage : public IMAGING_TEST::MemoryImage
    {
    public:
        // Corners as the compression passes them, with x1 and y1 exclusive.
        void releaseCachedTile(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                               std::uint32_t y1) override
        {
            released.push_back({x0, y0, x1, y1});
        }
        // The empty entry stands for the release of all blocks. Keeping both kinds of call in one
        // list preserves their order.
        void releaseCachedBlocks() override { released.push_back({}); }
        std::vector<std::vector<std::uint32_t>> released;
    };
    TempDir dir;
    auto source = std::make_shared<ReleasingImage>();
    // 2100 columns make tiles of 1024, 1024 and 52; 1030 rows make tile rows of 1024 and 6.
    source->define(2100, 1030, 1, DT_UNSIGNED_8BIT);
    auto parameters = parametersFor(source, L"jp2", L"10", false);
    parameters->setEPSGCode(25832);
    PYKNOR::Pyknor pyknor;
    ASSERT_TRUE(pyknor.compress(source, dir.wfile("rows.jp2"), parameters));
    // Tiles of 1024 x 1024: three in the first row, three of 6 lines in the second.
    const std::vector<std::vector<std::uint32_t>> expected = {
        {0, 0, 1024, 1024},    {1024, 0, 2048, 1024},    {},
        {0, 1024, 1024, 1030}, {1024, 1024, 2048, 1030}, {}};
    // The last tile of each row, columns 2048 to 2100, has no entry of its own: the release of all
    // blocks comes in its place.
    EXPECT_EQ(source->released, expected);
}

TEST(ECWImage, CustomAlphaValueZeroIsTransparentJustOnBlack)
{
    TempDir dir;
    RasterRecipe recipe = rgbScene(24, 16);
    // Black where x and y are both even; elsewhere at least one band is 0 in many pixels.
    recipe.value = [](int x, int y, int b)
    { return (x % 2 == 0 && y % 2 == 0) ? 0 : (b == (x + y) % 3 ? 0 : (x * 9 + b) % 256); };
    writeRaster(dir.file("dark.tif"), recipe);
    auto source = open(dir.wfile("dark.tif"));
    ASSERT_NE(source, nullptr);
    auto parameters = parametersFor(source, L"jp2", L"1");
    PixelModifierFormat alpha = getPixelModifierFormats().at(L"ALPHA_CHANNEL_CREATOR");
    ASSERT_TRUE(alpha.getParameters().setValue(L"ALPHA_CHANNEL_VALUES", L"0", true));
    // The wrapped NO_MODIFIER passes the colours through unchanged, so they can be compared with
    // the source below.
    AlphaChannelCreator::addWrappedFormat(alpha, getPixelModifierFormats().at(L"NO_MODIFIER"));
    parameters->setPixelModifierFormat(alpha);
    parameters->setAlphaChannelHandling(2);
    LinesProtocol protocol;
    PYKNOR::Pyknor pyknor;
    pyknor.setProtocol(&protocol);
    ASSERT_TRUE(pyknor.compress(source, dir.wfile("dark.jp2"), parameters));
    EXPECT_TRUE(protocol.contains(L"Compression statistics"));

    GDALDatasetUniquePtr ds(GDALDataset::Open(dir.file("dark.jp2").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    // Three colour bands and the created alpha band.
    ASSERT_EQ(ds->GetRasterCount(), 4);
    EXPECT_EQ(ds->GetRasterBand(4)->GetColorInterpretation(), GCI_AlphaBand);
    std::vector<std::vector<double>> rgb;
    for (int band = 1; band <= 3; ++band)
    {
        rgb.push_back(pixels(dir.file("dark.tif"), band));
        // The source bands stay in rgb, as the transparency check needs all three at once for each
        // pixel.
        EXPECT_EQ(pixels(dir.file("dark.jp2"), band), rgb.back());
    }
    const std::vector<double> values = pixels(dir.file("dark.jp2"), 4);
    ASSERT_EQ(values.size(), rgb[0].size());
    std::size_t transparent = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // Recomputes the rule from the source: a single band of 0 isn't enough, and such pixels
        // are frequent in this pattern.
        const bool black = rgb[0][i] == 0 && rgb[1][i] == 0 && rgb[2][i] == 0;
        transparent += black ? 1 : 0;
        // GDAL promotes the 1-bit alpha to 0/255.
        EXPECT_EQ(values[i], black ? 0.0 : 255.0) << i;
    }
    // Even columns and even rows of 24 x 16 give 12 * 8 = 96 black pixels. No others can arise:
    // elsewhere two bands hold (x * 9 + b) % 256 with different b, which can't both be 0.
    EXPECT_EQ(transparent, 12u * 8u);
}

TEST(ECWImage, SignedSixteenBitRoundTrips)
{
    TempDir dir;
    RasterRecipe recipe = rgbScene(16, 8);
    recipe.bands = 1;
    recipe.colours = {GCI_GrayIndex};
    recipe.type = GDT_Int16;
    // Runs from -14000 at (0, 7) to 4500 at (15, 0), so both the sign and the upper byte have to
    // survive.
    recipe.value = [](int x, int y, int) { return x * 300 - y * 2000; };
    writeRaster(dir.file("s16.tif"), recipe);
    auto source = open(dir.wfile("s16.tif"));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(compress(source, parametersFor(source, L"jp2", L"1"), dir.wfile("s16.jp2")));
    EXPECT_EQ(pixels(dir.file("s16.jp2"), 1), pixels(dir.file("s16.tif"), 1));
}

TEST(ECWImage, CancelAtTheFirstProgressLeavesNoFile)
{
    TempDir dir;
    writeRaster(dir.file("scene.tif"), rgbScene(64, 50));
    auto source = open(dir.wfile("scene.tif"));
    ASSERT_NE(source, nullptr);
    CountingProgress progress;
    progress.cancelAfter = 1;
    // The cancellation comes back as a plain false from writeImage, like any other failure.
    EXPECT_FALSE(compress(source, parametersFor(source, L"jp2", L"10"), dir.wfile("scene.jp2"),
                          nullptr, &progress));
    EXPECT_EQ(dir.list(), (std::set<std::string>{"scene.tif"}));
}

TEST(ECWImage, ProgressEveryLineUpToHundredRowsThenEveryHundredth)
{
    TempDir dir;
    for (int rows : {50, 1000})
    {
        const std::string name = "p" + std::to_string(rows);
        writeRaster(dir.file(name + ".tif"), rgbScene(8, rows));
        auto source = open(dir.wfile(name + ".tif"));
        ASSERT_NE(source, nullptr);
        CountingProgress progress;
        ASSERT_TRUE(compress(source, parametersFor(source, L"jp2", L"10"), dir.wfile(name + ".jp2"),
                             nullptr, &progress));
        // 50 rows give a report for each line. 1000 rows give one for each hundredth of the
        // height, that is every 10 rows, so 100 again at most.
        EXPECT_EQ(progress.reports.size(), rows == 50 ? 50u : 100u) << rows;
    }
}

TEST(Pyknor, StatisticsBlock)
{
    // 3221225472 exceeds the signed 32-bit range and 7500000000 the unsigned one, so a size cut to
    // 32 bits would show in the text.
    const std::wstring text = PYKNOR::Pyknor::formatStatistics(
        L"IN/scene.tif", L"OUT/scene.jp2", 3221225472ull, 7500000000ull, 1000, 10, 3);
    // rfind with position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(text.rfind(L"Compression statistics\n\tInput filename: IN/scene.tif", 0), 0u);
    EXPECT_NE(text.find(L"\n\tInput filesize (disk size): 3221225472 (bytes)"), std::wstring::npos);
    EXPECT_NE(text.find(L"\n\tInput filesize (uncompressed size): 7500000000 (bytes)"),
              std::wstring::npos);
    EXPECT_NE(text.find(L"\n\tCompression time: 3 (seconds)"), std::wstring::npos);
    // Eight line breaks separate nine lines, and the text ends without a break of its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), L'\n'), 8);
    EXPECT_NE(text.back(), L'\n');
}

TEST(ECWImage, KeptAlphaBandIsWrittenWithOneBit)
{
    TempDir dir;
    RasterRecipe rgba = rgbScene(40, 30);
    rgba.bands = 4;
    rgba.options = {"ALPHA=YES"};
    rgba.colours = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    rgba.value = [](int x, int y, int b)
    { return b == 3 ? (x < 20 ? 0 : 255) : (x * 7 + y * 13 + b * 50) % 256; };
    writeRaster(dir.file("rgba.tif"), rgba);
    auto source = open(dir.wfile("rgba.tif"));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->getImageInfo().hasAlphaChannel());
    // "Keep alpha channel": the alpha band joins the selection, as the exporter does.
    auto selection = source->getImageInfo().getBandSelection();
    // getAlphaBand gives an index that counts from 0, the same numbering the band selection uses.
    selection.push_back(static_cast<std::uint16_t>(source->getImageInfo().getAlphaBand()));
    source->setBandSelection(selection);
    auto parameters = parametersFor(source, L"jp2", L"1");
    parameters->setAlphaChannelHandling(0);
    ASSERT_TRUE(compress(source, parameters, dir.wfile("rgba.jp2")));

    GDALDatasetUniquePtr ds(GDALDataset::Open(dir.file("rgba.jp2").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->GetRasterCount(), 4);
    EXPECT_EQ(ds->GetRasterBand(4)->GetColorInterpretation(), GCI_AlphaBand);
    for (int band = 1; band <= 3; ++band)
        EXPECT_EQ(pixels(dir.file("rgba.jp2"), band), pixels(dir.file("rgba.tif"), band));
    // GDAL promotes the 1-bit alpha to 0/255.
    EXPECT_EQ(pixels(dir.file("rgba.jp2"), 4), pixels(dir.file("rgba.tif"), 4));

    // Through the image type the alpha band reads 0/1, which the alpha scale 255 expects.
    auto reopened = open(dir.wfile("rgba.jp2"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->getImageInfo().getAlphaScale(), 255.0f);
    ASSERT_TRUE(reopened->getImageInfo().hasAlphaChannel());
    // Selecting a single band makes it fit the one-band buffer below; readBlock refuses a buffer
    // whose band count differs.
    reopened->setBandSelection({3});
    ImageBuffer alpha(40, 1, 1, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    // One full line, row 5, with exclusive end coordinates.
    alpha.setWindow(0, 5, 40, 6);
    ASSERT_TRUE(reopened->readBlock(alpha));
    EXPECT_EQ(alpha.readSample(0), 0.0f);
    // Column 39 lies in the right half, where the source alpha is 255. The stored bit 1 times the
    // scale 255 gives that value back.
    EXPECT_EQ(alpha.readSample(39), 1.0f);
}

TEST(ECWImage, OneBitTargetHoldsZeroAndOne)
{
    TempDir dir;
    RasterRecipe grey = rgbScene(30, 20);
    grey.bands = 1;
    grey.colours = {GCI_GrayIndex};
    // Two flat halves, 0 and 200, so the stretch to one bit has a clear result on either side.
    grey.value = [](int x, int, int) { return x < 15 ? 0 : 200; };
    writeRaster(dir.file("grey.tif"), grey);
    auto source = open(dir.wfile("grey.tif"));
    ASSERT_NE(source, nullptr);
    auto parameters = parametersFor(source, L"jp2", L"1");
    PixelModifierFormat stretch = getPixelModifierFormats().at(L"LINEAR_LUT");
    // Code 0 is the data type named Unsigned 1 Bit.
    ASSERT_TRUE(stretch.getParameters().setValue(L"TARGET_DATATYPE", L"0", true));
    parameters->setPixelModifierFormat(stretch);
    ASSERT_TRUE(compress(source, parameters, dir.wfile("grey.jp2")));

    GDALDatasetUniquePtr ds(GDALDataset::Open(dir.file("grey.jp2").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    // GDAL reports a depth below the 8 bits of its byte type through this metadata item; the data
    // type of the band alone wouldn't show it.
    const char* bits = ds->GetRasterBand(1)->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
    ASSERT_NE(bits, nullptr);
    EXPECT_STREQ(bits, "1");
    const std::vector<double> values = pixels(dir.file("grey.jp2"), 1);
    // The first pixel has x = 0 and the last x = 29, one from each half. A grey band comes back as
    // 0 and 1, unlike the alpha bands above, which GDAL widens to 255.
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(values.back(), 1.0);
    for (double v : values)
        EXPECT_TRUE(v == 0.0 || v == 1.0) << v;
}

TEST(ECWImage, RgbSourceGivesAnSrgbFileThatReadsBackAsRgb)
{
    TempDir dir;
    writeRaster(dir.file("scene.tif"), rgbScene(40, 30));
    auto source = open(dir.wfile("scene.tif"));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(compress(source, parametersFor(source, L"jp2", L"1"), dir.wfile("scene.jp2")));

    GDALDatasetUniquePtr jp2(GDALDataset::Open(dir.file("scene.jp2").c_str()));
    ASSERT_TRUE(jp2);
    const GDALColorInterp expected[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    for (int band = 1; band <= 3; ++band)
        EXPECT_EQ(jp2->GetRasterBand(band)->GetColorInterpretation(), expected[band - 1]) << band;
    // Closes the dataset before the same file is opened again through the image type.
    jp2.reset();

    auto reopened = open(dir.wfile("scene.jp2"));
    ASSERT_NE(reopened, nullptr);
    const ColorInterpretation colours[] = {CI_RED, CI_GREEN, CI_BLUE};
    // getBandInfo counts bands from 0, GDAL above from 1.
    for (std::uint16_t band = 0; band < 3; ++band)
        EXPECT_EQ(reopened->getBandInfo(band).colorInterpretation.m_value, colours[band]) << band;
}

TEST(ECWImage, Jpeg2000SourceIsWrittenToTiffImgAndPng)
{
    TempDir dir;
    writeRaster(dir.file("scene.tif"), rgbScene(300, 70));
    {
        auto tif = open(dir.wfile("scene.tif"));
        ASSERT_NE(tif, nullptr);
        ASSERT_TRUE(compress(tif, parametersFor(tif, L"jp2", L"1"), dir.wfile("scene.jp2")));
    }
    for (const wchar_t* key : {L"tif", L"img", L"png"})
    {
        SCOPED_TRACE(UTILITIES::wideToNarrow(key));
        // Each target format starts from a freshly opened source, so no state carries over from
        // the export before.
        auto source = open(dir.wfile("scene.jp2"));
        ASSERT_NE(source, nullptr);
        // Makes sure the JPEG 2000 type does the reading; otherwise the test would cover a copy by
        // GDAL alone.
        ASSERT_EQ(source->getTypeName(), L"ECWImage");
        auto parameters = std::make_shared<ImageExportParameters>(source);
        parameters->setImageFormat(
            std::make_shared<ImageFormat>(*ImageCreator::getInstance().getExportFormats().at(key)));
        LinesProtocol protocol;
        const std::string target = dir.file(std::string("copy.") + UTILITIES::wideToNarrow(key));
        // On failure the last protocol line is printed, which usually carries the reason.
        ASSERT_TRUE(compress(source, parameters, UTILITIES::narrowToWide(target), &protocol))
            << UTILITIES::wideToNarrow(protocol.lines.empty() ? L"" : protocol.lines.back());
        // The copies are compared with the first TIFF, not the JPEG 2000 file, so a loss in either
        // step would show.
        for (int band = 1; band <= 3; ++band)
            EXPECT_EQ(pixels(target, band), pixels(dir.file("scene.tif"), band)) << band;
    }
}

TEST(ECWImage, RefusedReadsSayWhy)
{
    TempDir dir;
    writeRaster(dir.file("scene.tif"), rgbScene(40, 30));
    {
        auto tif = open(dir.wfile("scene.tif"));
        ASSERT_TRUE(compress(tif, parametersFor(tif, L"jp2", L"1"), dir.wfile("scene.jp2")));
    }
    LinesProtocol protocol;
    // The protocol given at opening also receives the messages of later reads.
    auto image = open(dir.wfile("scene.jp2"), &protocol);
    ASSERT_NE(image, nullptr);
    struct Case
    {
        const char* name;
        DataType type;
        std::uint16_t bands;
        std::uint32_t x1;
        const wchar_t* reason;
    };
    // Each case breaks a single condition and keeps the others valid, so the reason is
    // unambiguous. In the last one the window covers columns 37 to 40 of an image that ends at
    // column 39.
    const Case cases[] = {
        {"data type", DT_UNSIGNED_16BIT, 3, 10, L"the buffer's data type differs"},
        {"band count", DT_UNSIGNED_8BIT, 2, 10, L"the buffer's band count differs"},
        {"outside", DT_UNSIGNED_8BIT, 3, 41, L"the buffer's window lies outside the image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Drops the lines of the previous case, whose text could otherwise satisfy the check.
        protocol.lines.clear();
        ImageBuffer buffer(4, 4, c.bands, c.type, PIXEL_INTERLEAVED);
        // The window is 4 x 4 in all cases and matches the buffer; only its position changes.
        buffer.setWindow(c.x1 - 4, 0, c.x1, 4);
        EXPECT_FALSE(image->readBlock(buffer));
        EXPECT_TRUE(protocol.contains(L"The image " + dir.wfile("scene.jp2") +
                                      L" couldn't be read: " + c.reason));
    }
}

TEST(ECWImage, TakenNameIsNeverReplaced)
{
    TempDir dir;
    writeRaster(dir.file("scene.tif"), rgbScene(40, 30));
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before the export runs.
    std::ofstream(dir.file("scene.jp2")) << "a file that arrived meanwhile";
    auto source = open(dir.wfile("scene.tif"));
    ASSERT_NE(source, nullptr);
    PYKNOR::Pyknor pyknor;
    LinesProtocol protocol;
    pyknor.setProtocol(&protocol);
    // Without the fourth argument the caller couldn't learn of another name, so a taken target is
    // an error.
    EXPECT_FALSE(
        pyknor.compress(source, dir.wfile("scene.jp2"), parametersFor(source, L"jp2", L"1")));
    EXPECT_TRUE(protocol.contains(L"The image " + dir.wfile("scene.jp2") +
                                  L" couldn't be written: File exists"));
    UTILITIES::String written;
    // With a string to report into, the compressor may move to a free name: scene.jp2 is taken, so
    // it writes scene_1.jp2 and returns that path.
    ASSERT_TRUE(pyknor.compress(source, dir.wfile("scene.jp2"), parametersFor(source, L"jp2", L"1"),
                                &written));
    EXPECT_EQ(written, dir.wfile("scene_1.jp2"));
    EXPECT_EQ(dir.list(), (std::set<std::string>{"scene.jp2", "scene_1.jp2", "scene.tif"}));
    // The file that was there first must still hold its text after both runs.
    std::ifstream in(dir.file("scene.jp2"));
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "a file that arrived meanwhile");
}
