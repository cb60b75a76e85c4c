// The names the image viewer calls.
#include "ImagingTestSupport.h"
#include "imaging/DataTypes.h"
#include "imaging/GeoHelper.h"
#include "imaging/PixelModifierRegistry.h"
#include "utilities/Point2D.h"

#include <gtest/gtest.h>

using namespace IMAGING;

// Covers the image side of the viewer interface: metadata set through the image must come back
// through its info object, and a block read must honour the band selection.
TEST(ViewerInterface, ImageAndInfoNames)
{
    auto image = std::make_shared<IMAGING_TEST::MemoryImage>();
    image->define(6, 4, 4, DT_UNSIGNED_8BIT);
    BandInfo alpha;
    alpha.colorInterpretation.setValue(CI_ALPHA);
    image->setBandInfo(3, alpha);
    image->setAlphaScale(255.0f);
    EXPECT_EQ(image->getFormatKey(L"/data/images/city.tif"), L"city");
    const ImageInfo& info = image->getImageInfo();
    // The index is the zero-based position of the band marked CI_ALPHA, so the last of four bands
    // gives 3.
    EXPECT_EQ(info.getAlphaBandIndex(), 3);
    EXPECT_EQ(info.getAlphaScale(), 255.0f);
    EXPECT_EQ(info.getBandInfos().size(), 4u);
    EXPECT_EQ(info.getFormatDescription(), L"Unknown image format");
    EXPECT_FALSE(info.getMapInfo().m_isSet);

    // The buffer has room for one band, so the selection is narrowed from four bands to band 0
    // before the read.
    image->setBandSelection({0});
    ImageBuffer buffer(3, 2, 1, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    // The window spans the whole 6 x 4 image while the buffer holds 3 x 2 pixels, so the read
    // halves both directions.
    buffer.setWindow(0, 0, 6, 4);
    EXPECT_TRUE(image->readBlock(buffer));
    EXPECT_EQ(buffer.getLineStride(), 3u);
    // One band takes 3 columns * 2 rows = 6 samples of one byte each.
    EXPECT_EQ(buffer.getBandStride(), 6u);
}

TEST(ViewerInterface, ModifierNames)
{
    auto image = std::make_shared<IMAGING_TEST::MemoryImage>();
    image->define(2, 2, 1, DT_UNSIGNED_8BIT);
    const std::int32_t alphaMode = 0;
    const std::int32_t paletteMode = 1;
    const auto& formats = getPixelModifierFormats();
    auto modifier = createPixelModifier(PixelModifierInput(
        image->getImageInfo(), formats.at(L"NO_MODIFIER"), &alphaMode, &paletteMode));
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->isAlphaIgnored(), 0);
    EXPECT_EQ(modifier->getFormatName(), L"NO_MODIFIER");
    EXPECT_EQ(modifier->getFormat().getDisplayName(), L"Original image data");
    ImageBuffer in(2, 2, 1, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    in.fill(5.0f);
    ImageBuffer out(2, 2, 1, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    EXPECT_TRUE(modifier->process(in, out));
    // Index 3 is the last of the 2 x 2 samples, so the whole block has been passed through.
    EXPECT_EQ(out.readSample(3), 5.0f);
}

TEST(ViewerInterface, GeoHelperAndTables)
{
    MapInfoStruct m;
    m.originX = 10;
    m.originY = 20;
    m.mapUnit = MU_FEET;
    EXPECT_FALSE(m.epsgCode.m_isSet);
    UTILITIES::Point2D map;
    GeoHelper::pixelToMap(UTILITIES::Point2D(1, 1), map, m);
    // Only the origin is set, so the result rests on the default cell size: 10 + 1 = 11 and 20 + 1
    // = 21.
    EXPECT_EQ(map.x(), 11);
    EXPECT_EQ(map.y(), 21);
    EXPECT_EQ(getMapUnitName(m.mapUnit), L"feet");
    EXPECT_EQ(getDataTypeName(DT_FLOAT_32BIT), L"Float 32 Bit");
}
