/*
 * Checks the pixel modifier that appends an alpha band computed from a list of pixel values. Each
 * modifier is built through the registry: a catalogue format is copied, its parameters are filled
 * in, and createPixelModifier turns it into a working object. Small hand-made buffers then go
 * through modify, and the tests compare the fourth band with the expected transparency and the
 * colour bands with their input. Further tests cover the declared output bands, the wrapping of a
 * second format and the content of the catalogue.
 */
#include "imaging/AlphaChannelCreator.h"

#include "ImagingTestSupport.h"
#include "imaging/PixelModifierRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace IMAGING;

namespace
{
std::shared_ptr<PixelModifier> makeCreator(const ImageInfo& info, const std::wstring& values,
                                           const std::wstring& wrapped = L"")
{
    PixelModifierFormat format = getPixelModifierFormats().at(L"ALPHA_CHANNEL_CREATOR");
    // Without a wrapped name the format stays as the catalogue holds it, and only the value list
    // is set.
    if (!wrapped.empty())
        AlphaChannelCreator::addWrappedFormat(format, getPixelModifierFormats().at(wrapped));
    format.getParameters().setValue(L"ALPHA_CHANNEL_VALUES", values, false);
    // PixelModifierInput takes pointers to these two, so they need storage. They outlive the
    // create call but not the returned modifier.
    const std::int32_t alphaHandling = 1;
    const std::int32_t indexedHandling = 0;
    return createPixelModifier(PixelModifierInput(info, format, &alphaHandling, &indexedHandling));
}

// One pixel is enough, since only the band count and data type matter here: alphaOf brings buffers
// of its own width.
ImageInfo rgb()
{
    IMAGING_TEST::MemoryImage image;
    image.define(1, 1, 3, DT_UNSIGNED_8BIT);
    return image.getImageInfo();
}

// The alpha values of the pixels, given as (r, g, b) triples.
std::vector<float> alphaOf(PixelModifier& modifier, const std::vector<std::array<float, 3>>& pixels)
{
    const auto n = static_cast<std::uint32_t>(pixels.size());
    ImageBuffer in(n, 1, 3, DT_UNSIGNED_8BIT, PIXEL_INTERLEAVED);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t b = 0; b < 3; ++b)
            in.writeSample(in.sampleIndex(i, 0, b), pixels[i][b]);
    // The output shape comes from the modifier itself. Reading band 3 below needs a creator with
    // at least four output bands.
    ImageBuffer out(n, 1, modifier.getOutputBandCount(), modifier.getOutputDataType(),
                    PIXEL_INTERLEAVED);
    EXPECT_TRUE(modifier.modify(in, out));
    std::vector<float> alpha;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        alpha.push_back(out.readSample(out.sampleIndex(i, 0, 3)));
        for (std::uint32_t b = 0; b < 3; ++b)
            EXPECT_EQ(out.readSample(out.sampleIndex(i, 0, b)), pixels[i][b]);
    }
    return alpha;
}
} // namespace

TEST(AlphaChannelCreator, ValueListDecidesTransparency)
{
    auto zero = makeCreator(rgb(), L"0");
    ASSERT_NE(zero, nullptr);
    // All three bands have to match for a pixel to become transparent: {0, 0, 1} has two zeros and
    // still gets 255.
    EXPECT_EQ(alphaOf(*zero, {{0, 0, 0}, {0, 0, 1}, {12, 0, 0}}),
              (std::vector<float>{0, 255, 255}));
    auto two = makeCreator(rgb(), L"0, 255");
    ASSERT_NE(two, nullptr);
    // The bands must match the same list entry. {0, 255, 0} holds nothing but listed values, yet
    // it mixes two of them and stays opaque.
    EXPECT_EQ(alphaOf(*two, {{255, 255, 255}, {0, 255, 0}, {0, 0, 0}}),
              (std::vector<float>{0, 255, 0}));
}

TEST(AlphaChannelCreator, ValueTexts)
{
    EXPECT_EQ(makeCreator(rgb(), L""), nullptr);
    // A lone comma is accepted and acts like the list 0: black gets alpha 0 and {1, 0, 0} gets
    // 255.
    auto commas = makeCreator(rgb(), L",");
    ASSERT_NE(commas, nullptr);
    EXPECT_EQ(alphaOf(*commas, {{0, 0, 0}, {1, 0, 0}}), (std::vector<float>{0, 255}));
}

TEST(AlphaChannelCreator, OutputIsInnerBandsPlusAlpha)
{
    auto creator = makeCreator(rgb(), L"0");
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(creator->getOutputBandCount(), 4);
    EXPECT_EQ(creator->getOutputDataType(), DT_UNSIGNED_8BIT);
    const auto& infos = creator->getOutputBandInfos();
    // The size is asserted first because the lines below index up to 3.
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[0].colorInterpretation.m_value, CI_RED);
    EXPECT_EQ(infos[3].colorInterpretation.m_value, CI_ALPHA);
    EXPECT_EQ(infos[3].minValue.m_value, 0.0f);
    EXPECT_EQ(infos[3].maxValue.m_value, 255.0f);
    // The flag is checked besides the value, as the two are separate members.
    EXPECT_TRUE(infos[3].maxValue.m_isSet);
}

TEST(AlphaChannelCreator, WrappedLinearStretch)
{
    PixelModifierFormat format = getPixelModifierFormats().at(L"ALPHA_CHANNEL_CREATOR");
    AlphaChannelCreator::addWrappedFormat(format, getPixelModifierFormats().at(L"LINEAR_LUT"));
    UTILITIES::Settings& p = format.getParameters();
    EXPECT_EQ(p.getValue(L"ORIGINAL_PIXEL_MODIFIER_FORMAT_NAME"), L"LINEAR_LUT");
    // The parameters of the wrapped format join the outer ones under order numbers from 200
    // upwards, here in alphabetical order.
    const std::pair<int, const wchar_t*> expected[] = {{200, L"MAX_VALUE"},
                                                       {201, L"MIN_MAX_SELECTION"},
                                                       {202, L"MIN_VALUE"},
                                                       {203, L"TARGET_DATATYPE"}};
    for (const auto& [order, name] : expected)
    {
        auto it = std::find_if(p.orderBegin(), p.orderEnd(),
                               [order](const auto& entry) { return entry.first == order; });
        ASSERT_NE(it, p.orderEnd());
        EXPECT_EQ(it->second, name);
    }

    // Stretch a 16-bit image to 8 bit and add the alpha band.
    IMAGING_TEST::MemoryImage image;
    image.define(2, 1, 3, DT_UNSIGNED_16BIT);
    // With a custom maximum of 1000 the sample 500 lands at 500 / 1000 * 255 = 127.5, expected
    // below as 127.
    p.setValue(L"MIN_MAX_SELECTION", L"MIN_MAX_CUSTOM", true);
    p.setValue(L"MAX_VALUE", L"1000", true);
    const std::int32_t handling = 1;
    const std::int32_t indexed = 0;
    auto creator =
        createPixelModifier(PixelModifierInput(image.getImageInfo(), format, &handling, &indexed));
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(creator->getOutputDataType(), DT_UNSIGNED_8BIT);
    EXPECT_EQ(creator->getOutputBandCount(), 4);
    ImageBuffer in(2, 1, 3, DT_UNSIGNED_16BIT, BAND_SEQUENTIAL);
    // Pixel 0 stays 0 in all bands and pixel 1 gets 500. No value list is set in this test, so the
    // alpha results rest on the format's default list.
    in.fill(0.0f);
    for (std::uint32_t b = 0; b < 3; ++b)
        in.writeSample(in.sampleIndex(1, 0, b), 500.0f);
    ImageBuffer out(2, 1, 4, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    ASSERT_TRUE(creator->modify(in, out));
    EXPECT_EQ(out.readSample(out.sampleIndex(1, 0, 0)), 127.0f);
    EXPECT_EQ(out.readSample(out.sampleIndex(0, 0, 3)), 0.0f);
    EXPECT_EQ(out.readSample(out.sampleIndex(1, 0, 3)), 255.0f);
}

TEST(AlphaChannelCreator, CatalogueHoldsTheThreeFormats)
{
    UTILITIES::StringList keys;
    for (const auto& entry : getPixelModifierFormats())
        keys.push_back(entry.first);
    EXPECT_EQ(keys,
              (UTILITIES::StringList{L"ALPHA_CHANNEL_CREATOR", L"LINEAR_LUT", L"NO_MODIFIER"}));
    // This list holds modifier names, not format keys: the format LINEAR_LUT appears under its
    // modifier LUT.
    EXPECT_EQ(getPixelModifierNames(),
              (UTILITIES::StringList{L"ALPHA_CHANNEL_CREATOR", L"LUT", L"NO_MODIFIER"}));
}
