/*
 * Checks the modifier that hands pixel values on unchanged. The first tests go through the
 * catalogue and createPixelModifier to see which output a given image and band selection lead to.
 * The copy tests construct the modifier directly and run modify on buffers whose values encode
 * their position, so that a sample landing in the wrong place shows up.
 */
#include "imaging/DefaultPixelModifier.h"

#include "ImagingTestSupport.h"
#include "imaging/PixelModifierRegistry.h"

#include <gtest/gtest.h>

using namespace IMAGING;

namespace
{
ImageInfo threeBandInfo(DataType type)
{
    IMAGING_TEST::MemoryImage image;
    image.define(4, 3, 3, type);
    return image.getImageInfo();
}

// Gives each sample a value that names its place: band 1, row 2, column 3 holds 123. The values
// stay distinct while width and height are at most 10.
void fillPattern(ImageBuffer& buffer)
{
    for (std::uint32_t b = 0; b < buffer.getBandCount(); ++b)
        for (std::uint32_t y = 0; y < buffer.getHeight(); ++y)
            for (std::uint32_t x = 0; x < buffer.getWidth(); ++x)
                buffer.writeSample(buffer.sampleIndex(x, y, b), float(b * 100 + y * 10 + x));
}
} // namespace

TEST(DefaultPixelModifier, CatalogueAndRegistry)
{
    const auto& formats = getPixelModifierFormats();
    ASSERT_EQ(formats.count(L"NO_MODIFIER"), 1u);
    EXPECT_EQ(formats.at(L"NO_MODIFIER").getDisplayName(), L"Original image data");
    EXPECT_EQ(formats.at(L"NO_MODIFIER").getModifierName(), L"NO_MODIFIER");
    // A second call must return the same object, so the catalogue isn't rebuilt per call.
    EXPECT_EQ(&getPixelModifierFormats(), &formats);
    const auto& names = getPixelModifierNames();
    EXPECT_NE(std::find(names.begin(), names.end(), L"NO_MODIFIER"), names.end());
}

TEST(DefaultPixelModifier, UnknownModifierGivesNothing)
{
    const ImageInfo info = threeBandInfo(DT_UNSIGNED_8BIT);
    PixelModifierFormat format(L"FOO", L"FOO", L"Foo");
    // An unregistered modifier name is answered with null, so callers have to test the result
    // before using it.
    EXPECT_EQ(createPixelModifier(PixelModifierInput(info, format, nullptr, nullptr)), nullptr);
}

TEST(DefaultPixelModifier, OutputFollowsTheSelection)
{
    ImageInfo info = threeBandInfo(DT_UNSIGNED_16BIT);
    // Two of the three bands are selected, in reversed order, which makes the selection differ
    // from the image in count and sequence.
    info.setBandSelection({2, 0});
    const std::int32_t alpha = 0;
    const std::int32_t indexed = 2;
    auto modifier =
        createPixelModifier(PixelModifierInput(info, PixelModifierFormat(), &alpha, &indexed));
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->getOutputBandCount(), 2);
    EXPECT_EQ(modifier->getOutputDataType(), DT_UNSIGNED_16BIT);
    EXPECT_EQ(modifier->getOutputMax(), 65535);
    // The band infos still cover all three image bands, while the output band count is 2. The one
    // can't serve as the loop limit for the other.
    EXPECT_EQ(modifier->getOutputBandInfos().size(), 3u);
    EXPECT_EQ(modifier->getAlphaHandling(), 0);
    EXPECT_EQ(modifier->getIndexedHandling(), 2);

    // clone gives a modifier in its initial state, not a copy of the settings: the band count is
    // back to 0 and the type to 8 bit. The caller owns the raw pointer.
    std::unique_ptr<PixelModifier> fresh(modifier->clone());
    EXPECT_EQ(fresh->getOutputBandCount(), 0);
    EXPECT_EQ(fresh->getOutputDataType(), DT_UNSIGNED_8BIT);
    EXPECT_EQ(fresh->getAlphaHandling(), 1);
}

TEST(DefaultPixelModifier, CopiesBetweenEveryPairOfLayouts)
{
    DefaultPixelModifier modifier;
    // Nine pairs in all, the three with equal layouts included.
    for (BandLayout from : {0, 1, 2})
        for (BandLayout to : {0, 1, 2})
        {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            ImageBuffer in(4, 3, 2, DT_UNSIGNED_16BIT, from);
            ImageBuffer out(4, 3, 2, DT_UNSIGNED_16BIT, to);
            fillPattern(in);
            out.fill(0.0f);
            ASSERT_TRUE(modifier.modify(in, out));
            for (std::uint32_t b = 0; b < 2; ++b)
                for (std::uint32_t y = 0; y < 3; ++y)
                    for (std::uint32_t x = 0; x < 4; ++x)
                        EXPECT_EQ(out.readSample(out.sampleIndex(x, y, b)),
                                  float(b * 100 + y * 10 + x));
        }
}

TEST(DefaultPixelModifier, EqualLayoutNeedsMoreOutputBandsForASampleCopy)
{
    DefaultPixelModifier modifier;
    ImageBuffer in(2, 2, 2, DT_UNSIGNED_8BIT, PIXEL_INTERLEAVED);
    fillPattern(in);
    ImageBuffer wider(2, 2, 3, DT_UNSIGNED_8BIT, PIXEL_INTERLEAVED);
    // The 7 marks the band that the input doesn't have: it must survive the copy, while sample (1,
    // 1) of band 1 arrives as 100 + 10 + 1 = 111.
    wider.fill(7.0f);
    ASSERT_TRUE(modifier.modify(in, wider));
    EXPECT_EQ(wider.readSample(wider.sampleIndex(1, 1, 1)), 111.0f);
    EXPECT_EQ(wider.readSample(wider.sampleIndex(1, 1, 2)), 7.0f);

    ImageBuffer narrower(2, 2, 1, DT_UNSIGNED_8BIT, PIXEL_INTERLEAVED);
    // An output with fewer bands than the input is refused rather than filled with the first band.
    EXPECT_FALSE(modifier.modify(in, narrower));
}
