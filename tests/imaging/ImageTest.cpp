/*
 * Checks what an image keeps and derives about itself without a real file: bands, selection, block
 * layout, statistics, map position, cloning and export set-up. The Image tests feed a MemoryImage
 * through its setters and read the result back, mainly through getImageInfo. The ImageExport tests
 * build parameters from a source image, which openForExport then hands to an empty target.
 * Failures show in the return value and in the marks the helpers keep: readSizes, created and the
 * logged lines.
 */
#include "imaging/Image.h"

#include "ImagingTestSupport.h"
#include "imaging/ImageExportParameters.h"
#include "utilities/Point2D.h"
#include "utilities/Translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace IMAGING;
using IMAGING_TEST::MemoryImage;

// The default colour meaning depends on the band count: one band gets 0, three get 1, 2, 3, and
// four all get 6.
TEST(Image, SetBandCountBuildsDescriptionsAndSelection)
{
    struct Case
    {
        std::uint32_t bands;
        std::vector<ColorInterpretation> meanings;
    };
    const Case cases[] = {{1, {0}}, {3, {1, 2, 3}}, {4, {6, 6, 6, 6}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bands);
        MemoryImage image;
        image.setBandCount(c.bands);
        const ImageInfo& info = image.getImageInfo();
        ASSERT_EQ(info.getBandInfos().size(), c.bands);
        for (std::uint32_t b = 0; b < c.bands; ++b)
        {
            EXPECT_EQ(info.getBandInfos()[b].colorInterpretation.m_value, c.meanings[b]);
            EXPECT_TRUE(info.getBandInfos()[b].noDataValue.m_isSet);
            EXPECT_EQ(info.getBandInfos()[b].noDataValue.m_value, -1.0e10f);
            EXPECT_FALSE(info.getBandInfos()[b].minValue.m_isSet);
            EXPECT_EQ(info.getBandSelection()[b], b);
        }
        // The image range starts inside out, with the minimum at the largest float and the maximum
        // at the lowest, so the first real band value can replace both.
        EXPECT_EQ(info.getMinValue(), 3.4028235e38f);
        EXPECT_EQ(info.getMaxValue(), -3.4028235e38f);
    }
}

TEST(Image, AlphaAndPaletteBands)
{
    BandInfo alpha;
    alpha.colorInterpretation.setValue(CI_ALPHA);
    MemoryImage four;
    four.setBandCount(4);
    // Marking band 3 as alpha also takes it out of the selection, which leaves {0, 1, 2}. Code
    // that wants to read the alpha band has to select it again afterwards.
    four.setBandInfo(3, alpha);
    EXPECT_EQ(four.getImageInfo().getAlphaBand(), 3);
    EXPECT_TRUE(four.getImageInfo().hasAlphaChannel());
    EXPECT_EQ(four.getImageInfo().getBandSelection(), (ImageInfo::BandSelection{0, 1, 2}));

    MemoryImage three;
    three.setBandCount(3);
    // With three bands the same description in the last band has no such effect: no alpha band is
    // reported and all three bands stay selected.
    three.setBandInfo(2, alpha);
    EXPECT_EQ(three.getImageInfo().getAlphaBand(), -1);
    EXPECT_EQ(three.getImageInfo().getBandSelection(), (ImageInfo::BandSelection{0, 1, 2}));

    BandInfo palette;
    palette.colorInterpretation.setValue(CI_PALETTE_INDEX);
    MemoryImage one;
    one.setBandCount(1);
    one.setBandInfo(0, palette);
    EXPECT_TRUE(one.getImageInfo().isPaletteImage());
    MemoryImage two;
    two.setBandCount(2);
    two.setBandInfo(0, palette);
    EXPECT_FALSE(two.getImageInfo().isPaletteImage());
}

TEST(Image, SwappedBandRangeIsStoredOrdered)
{
    MemoryImage image;
    image.setBandCount(1);
    BandInfo band;
    band.minValue.setValue(7.0f);
    band.maxValue.setValue(5.0f);
    image.setBandInfo(0, band);
    EXPECT_EQ(image.getBandInfo(0).minValue.m_value, 5.0f);
    EXPECT_EQ(image.getBandInfo(0).maxValue.m_value, 7.0f);
    EXPECT_EQ(image.getImageInfo().getMinValue(), 7.0f);
    EXPECT_EQ(image.getImageInfo().getMaxValue(), 5.0f);
    EXPECT_FALSE(image.getBandInfo(4).minValue.m_isSet);
}

TEST(Image, BandSelectionDropsMissingBands)
{
    MemoryImage image;
    image.setBandCount(3);
    // Band 5 does not exist and is dropped without an error. The other entries keep their order
    // and the repeated 1 stays, so a reader needs a buffer of two bands here.
    image.setBandSelection({5, 1, 1});
    EXPECT_EQ(image.getImageInfo().getBandSelection(), (ImageInfo::BandSelection{1, 1}));
}

TEST(Image, BlockLayout)
{
    MemoryImage image;
    image.define(1000, 600, 1, DT_UNSIGNED_8BIT);
    // Partial blocks at the right and lower edges count as whole ones: 1000 / 256 is 3.9, so 4
    // across, and 600 / 256 is 2.3, so 3 down.
    image.setBlockSize(256, 256);
    EXPECT_TRUE(image.isBlocked());
    EXPECT_EQ(image.getBlocksAcross(), 4u);
    EXPECT_EQ(image.getBlocksDown(), 3u);
    // One block as large as the image counts as no blocking: the layout falls back to single rows
    // of 1000 x 1, hence 600 blocks down.
    image.setBlockSize(1000, 600);
    EXPECT_FALSE(image.isBlocked());
    EXPECT_EQ(image.getBlockWidth(), 1000u);
    EXPECT_EQ(image.getBlockHeight(), 1u);
    EXPECT_EQ(image.getBlocksAcross(), 1u);
    EXPECT_EQ(image.getBlocksDown(), 600u);
    image.setBlockSize(0, 0);
    EXPECT_FALSE(image.isBlocked());
    EXPECT_EQ(image.getBlocksDown(), 600u);
    // Zero in the width alone stands for the full width, so the image is still blocked, in strips:
    // 1 across and 600 / 100 = 6 down.
    image.setBlockSize(0, 100);
    EXPECT_TRUE(image.isBlocked());
    EXPECT_EQ(image.getBlocksAcross(), 1u);
    EXPECT_EQ(image.getBlocksDown(), 6u);
}

TEST(Image, StatisticsReadAReducedCopy)
{
    struct Case
    {
        std::uint32_t width, height, readWidth, readHeight;
    };
    // The longer side is limited to 500 and the other shrinks by the same factor: 1000 x 800 is
    // halved to 500 x 400. A side that would vanish is raised to 1: 40 x 100000 shrinks by 200,
    // which would leave 0.2 columns.
    const Case cases[] = {{400, 300, 400, 300},
                          {1000, 800, 500, 400},
                          {600, 600, 500, 500},
                          {300, 1000, 150, 500},
                          {40, 100000, 1, 500}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        MemoryImage image;
        image.define(c.width, c.height, 2, DT_UNSIGNED_8BIT);
        image.pixels().fill(9.0f);
        image.setBandSelection({1, 0});
        BandInfo info;
        ASSERT_TRUE(image.computeStatistics(1, info));
        ASSERT_EQ(image.readSizes.size(), 1u);
        EXPECT_EQ(image.readSizes[0].first, c.readWidth);
        EXPECT_EQ(image.readSizes[0].second, c.readHeight);
        EXPECT_EQ(info.minValue.m_value, 9.0f);
        EXPECT_EQ(info.maxValue.m_value, 9.0f);
        // The selection belongs to the caller and steers later reads, so asking for the statistics
        // of one band must leave {1, 0} as it was.
        EXPECT_EQ(image.getImageInfo().getBandSelection(), (ImageInfo::BandSelection{1, 0}));
    }
}

TEST(Image, StatisticsFailuresRestoreTheSelection)
{
    MemoryImage image;
    image.define(10, 10, 2, DT_UNSIGNED_8BIT);
    image.setBandSelection({1});
    BandInfo info;
    // Band 2 of a two-band image is refused before anything is read, as the empty readSizes shows.
    // The second failure comes from the read itself, and {1} must still be selected after it.
    EXPECT_FALSE(image.computeStatistics(2, info));
    EXPECT_TRUE(image.readSizes.empty());
    image.failReads = true;
    EXPECT_FALSE(image.computeStatistics(0, info));
    EXPECT_EQ(image.getImageInfo().getBandSelection(), (ImageInfo::BandSelection{1}));
}

TEST(Image, PixelToMapNeedsMapInformation)
{
    MemoryImage image;
    UTILITIES::Point2D pixel(10, 5);
    UTILITIES::Point2D map(-1, -1);
    EXPECT_FALSE(image.pixelToMap(pixel, map));
    EXPECT_EQ(map.x(), -1);
    MapInfoStruct m;
    m.originX = 1000;
    m.originY = 2000;
    m.pixelSizeX = 2;
    m.pixelSizeY = -2;
    image.setMapInfo(m);
    // The map position is origin plus pixel times pixel size: 1000 + 10 * 2 = 1020 and 2000 + 5 *
    // -2 = 1990.
    EXPECT_TRUE(image.pixelToMap(pixel, map));
    EXPECT_EQ(map.x(), 1020);
    EXPECT_EQ(map.y(), 1990);
}

TEST(Image, CloneCopiesInformationButNotTheFile)
{
    auto image = std::make_shared<MemoryImage>();
    image->define(30, 20, 3, DT_UNSIGNED_16BIT);
    image->setBlockSize(16, 16);
    image->open(L"/data/scene.tif");
    // The name is kept although MemoryImage::openFile returns false. That gives the clone a name
    // to leave behind, which the empty name below checks.
    EXPECT_EQ(image->getFileName(), L"/data/scene.tif");
    EXPECT_EQ(image->getImageName(L"C:\\data\\scene.tif"), L"scene");
    std::unique_ptr<Image> copy(image->clone());
    EXPECT_EQ(copy->getImageInfo().getWidth(), 30u);
    EXPECT_EQ(copy->getImageInfo().getDataType(), DT_UNSIGNED_16BIT);
    EXPECT_EQ(copy->getBlocksAcross(), 2u);
    EXPECT_EQ(copy->getFileName(), L"");
    EXPECT_EQ(copy->getTypeName(), L"MemoryImage");
    EXPECT_FALSE(copy->getCompressionRate().m_isSet);
}

TEST(Image, CreateFormatHasOneExtensionAndNoSettings)
{
    MemoryImage image;
    auto format = image.createFormat(L"tif", L"TIFF Images", L"tif");
    EXPECT_EQ(format->getImageType(), L"MemoryImage");
    EXPECT_EQ(format->getKey(), L"tif");
    EXPECT_EQ(format->getExtensions(), (UTILITIES::StringList{L"tif"}));
    EXPECT_EQ(format->getSettings().getItemCount(), 0u);
}

TEST(ImageExport, UnknownModifierIsReported)
{
    auto source = std::make_shared<MemoryImage>();
    source->define(10, 8, 3, DT_UNSIGNED_8BIT);
    auto parameters = std::make_shared<ImageExportParameters>(source);
    parameters->setPixelModifierFormat(PixelModifierFormat(L"FOO", L"FOO", L""));
    IMAGING_TEST::RecordingProtocol protocol;
    MemoryImage target;
    target.setProtocol(&protocol);
    EXPECT_FALSE(target.openForExport(L"/tmp/out.mem", parameters));
    EXPECT_EQ(
        protocol.count(L"The program was unable to create the requested pixel modifier FOO.", 1),
        1u);
    // MemoryImage::createFile sets this flag, so false means that openForExport gave up before
    // creating the target.
    EXPECT_FALSE(target.created);
}

TEST(ImageExport, TargetTakesSizeFromParametersAndBandsFromModifier)
{
    auto source = std::make_shared<MemoryImage>();
    source->define(1000, 800, 4, DT_UNSIGNED_16BIT);
    MapInfoStruct m;
    m.pixelSizeX = 0.5;
    m.pixelSizeY = -0.5;
    m.originX = 100.25;
    m.originY = 199.75;
    source->setMapInfo(m);
    source->setEPSGCode(25832);
    source->setBandSelection({2, 1});
    auto parameters = std::make_shared<ImageExportParameters>(source);
    EXPECT_EQ(parameters->getEPSGCode().m_value, 25832);
    EXPECT_TRUE(parameters->getEPSGCode().m_isSet);
    // The source has 0.5 map units per pixel, so a resolution of 2 shrinks it by 4: 1000 x 800
    // becomes 250 x 200. The y size keeps its negative sign.
    parameters->setResolution(2.0f);
    EXPECT_EQ(parameters->getTargetWidth(), 250u);
    EXPECT_EQ(parameters->getTargetHeight(), 200u);
    EXPECT_DOUBLE_EQ(parameters->getTargetMapInfo().m_value.pixelSizeX, 2.0);
    EXPECT_DOUBLE_EQ(parameters->getTargetMapInfo().m_value.pixelSizeY, -2.0);
    // The origin is the centre of the first pixel. Its outer edge stays at 100.25 - 0.25 = 100,
    // and half the new pixel size puts the new centre at 101.
    EXPECT_DOUBLE_EQ(parameters->getTargetMapInfo().m_value.originX, 101.0);
    parameters->setEPSGCode(-1);
    EXPECT_TRUE(parameters->getEPSGCode().m_isSet);
    EXPECT_EQ(parameters->getEPSGCode().m_value, -1);

    MemoryImage target;
    ASSERT_TRUE(target.openForExport(L"/tmp/out.mem", parameters));
    EXPECT_TRUE(target.created);
    EXPECT_EQ(target.getFileName(), L"/tmp/out.mem");
    const ImageInfo& info = target.getImageInfo();
    EXPECT_EQ(info.getWidth(), 250u);
    EXPECT_EQ(info.getHeight(), 200u);
    // The source has four bands, but its selection {2, 1} decides how many reach the target.
    EXPECT_EQ(info.getBandCount(), 2u);
    EXPECT_EQ(info.getDataType(), DT_UNSIGNED_16BIT);
    ASSERT_NE(target.getPixelModifier(), nullptr);
    EXPECT_EQ(target.getPixelModifier()->getFormatName(), L"");
    EXPECT_EQ(target.getExportParameters(), parameters);
}

TEST(ImageExport, ParametersWithoutMapInformation)
{
    auto source = std::make_shared<MemoryImage>();
    source->define(100, 80, 1, DT_UNSIGNED_8BIT);
    ImageExportParameters parameters(source);
    EXPECT_FALSE(parameters.getTargetMapInfo().m_isSet);
    EXPECT_EQ(parameters.getAlphaChannelHandling(), 1);
    EXPECT_EQ(parameters.getIndexedImageHandling(), 0);
    EXPECT_EQ(parameters.getPixelModifierFormat().getModifierName(), L"NO_MODIFIER");
    // Without map information a pixel counts as 1 unit wide, so a resolution of 2 gives 100 / 2 =
    // 50 columns.
    parameters.setResolution(2.0f);
    EXPECT_EQ(parameters.getTargetWidth(), 50u);
}

// What the child logs is lost with its process, so the outcome travels in the exit code: 0 only if
// the export was refused and the German line was logged exactly once at level 1.
TEST(ImageExport, ModifierMessageIsTranslated)
{
    // The language is process-wide: switch it in a child process only.
    EXPECT_EXIT(
        {
            UTILITIES::initLocalisation(UTILITIES::narrowToWide(ORVANE_TEST_PROGRAM_DIR "/"));
            UTILITIES::setLanguage(L"Deutsch");
            auto source = std::make_shared<MemoryImage>();
            source->define(4, 4, 1, DT_UNSIGNED_8BIT);
            auto parameters = std::make_shared<ImageExportParameters>(source);
            parameters->setPixelModifierFormat(PixelModifierFormat(L"FOO", L"FOO", L""));
            IMAGING_TEST::RecordingProtocol protocol;
            MemoryImage target;
            target.setProtocol(&protocol);
            const bool opened = target.openForExport(L"/tmp/out.mem", parameters);
            std::exit(!opened && protocol.count(L"Das Programm konnte den angeforderten "
                                                L"Pixelmodifikator FOO nicht erstellen.",
                                                1) == 1
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
}
