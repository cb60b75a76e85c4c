/*
 * Checks the linear stretch that maps samples from a chosen value range onto the range of the
 * target type. linearFormat sets up the parameters, an ImageInfo supplies type, statistics,
 * selection and colour table, and createPixelModifier turns both into a modifier, or into null for
 * unusable settings. run then sends values through it and returns the output band after band. The
 * last two tests call modify directly, to compare memory layouts and to compare in-place work with
 * a separate output.
 */
#include "imaging/LookupTable.h"

#include "ImagingTestSupport.h"
#include "imaging/DataTypes.h"
#include "imaging/PixelModifierRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace IMAGING;

namespace
{
// Starts from the registered LINEAR_LUT format. The target codes used in these tests are 0 for 1
// bit, 1 for unsigned 8 bit and 3 for unsigned 16 bit. MIN_VALUE and MAX_VALUE matter only with
// MIN_MAX_CUSTOM, which is why the other selections pass 0 for both.
PixelModifierFormat linearFormat(const std::wstring& selection, const std::wstring& minimum,
                                 const std::wstring& maximum, const std::wstring& target = L"1")
{
    PixelModifierFormat format = getPixelModifierFormats().at(L"LINEAR_LUT");
    UTILITIES::Settings& p = format.getParameters();
    EXPECT_TRUE(p.setValue(L"TARGET_DATATYPE", target, true));
    EXPECT_TRUE(p.setValue(L"MIN_MAX_SELECTION", selection, true));
    EXPECT_TRUE(p.setValue(L"MIN_VALUE", minimum, true));
    EXPECT_TRUE(p.setValue(L"MAX_VALUE", maximum, true));
    return format;
}

// The 1 x 1 image serves only to build the information; the values to be stretched come from run.
// Without statistics the band's minimum and maximum stay unset.
ImageInfo oneBand(DataType type, bool withStatistics = false, float minimum = 0.0f,
                  float maximum = 0.0f)
{
    IMAGING_TEST::MemoryImage image;
    image.define(1, 1, 1, type);
    if (withStatistics)
    {
        BandInfo band = image.getBandInfo(0);
        band.minValue.setValue(minimum);
        band.maxValue.setValue(maximum);
        image.setBandInfo(0, band);
    }
    return image.getImageInfo();
}

// Runs the values through a modifier made for the info and format.
std::vector<float> run(const ImageInfo& info, const PixelModifierFormat& format,
                       const std::vector<float>& values, std::int32_t alphaHandling = 1,
                       std::int32_t indexedHandling = 0)
{
    auto modifier =
        createPixelModifier(PixelModifierInput(info, format, &alphaHandling, &indexedHandling));
    EXPECT_NE(modifier, nullptr);
    if (!modifier)
        return {};
    // The selection, not the image's band count, decides the input bands: four bands with {0, 3}
    // selected need a two-band buffer. Each of these bands receives the same values.
    const auto bands = static_cast<std::uint16_t>(info.getBandSelection().size());
    ImageBuffer in(static_cast<std::uint32_t>(values.size()), 1, bands, info.getDataType(),
                   BAND_SEQUENTIAL);
    for (std::uint16_t b = 0; b < bands; ++b)
        for (std::size_t i = 0; i < values.size(); ++i)
            in.writeSample(in.sampleIndex(static_cast<std::uint32_t>(i), 0, b), values[i]);
    // Band count and type come from the modifier, because both can differ from the input: a
    // palette band may become three colour bands, and 16 bit may become 8 bit.
    ImageBuffer out(static_cast<std::uint32_t>(values.size()), 1, modifier->getOutputBandCount(),
                    modifier->getOutputDataType(), BAND_SEQUENTIAL);
    EXPECT_TRUE(modifier->modify(in, out));
    std::vector<float> result;
    // The buffer is band-sequential, so two values through two bands come back as both results of
    // the first band followed by both of the second.
    for (std::uint64_t i = 0; i < out.getSampleCount(); ++i)
        result.push_back(out.readSample(i));
    return result;
}
} // namespace

TEST(LookupTable, FormatParameters)
{
    const PixelModifierFormat& format = getPixelModifierFormats().at(L"LINEAR_LUT");
    EXPECT_EQ(format.getModifierName(), L"LUT");
    EXPECT_EQ(format.getDisplayName(), L"Linear Stretch");
    UTILITIES::Settings p = format.getParameters();
    EXPECT_EQ(p.getValue(L"TARGET_DATATYPE"), L"1");
    EXPECT_EQ(p.getValue(L"MIN_MAX_SELECTION"), L"MIN_MAX_FROM_BAND");
    EXPECT_EQ(p.getValue(L"MIN_VALUE"), L"0");
    EXPECT_EQ(p.getValue(L"MAX_VALUE"), L"255");
    EXPECT_FALSE(p.setValue(L"TARGET_DATATYPE", L"8", true));
    // The two limits are tied to the custom choice, so they apply only when MIN_MAX_CUSTOM is
    // selected.
    EXPECT_EQ(p.getDependencies(L"MIN_MAX_SELECTION").at(L"MIN_MAX_CUSTOM"),
              (UTILITIES::StringList{L"MIN_VALUE", L"MAX_VALUE"}));
}

TEST(LookupTable, StretchCases)
{
    struct Case
    {
        const char* name;
        ImageInfo info;
        PixelModifierFormat format;
        std::vector<float> in;
        std::vector<float> out;
    };
    // The result is (value - minimum) / (maximum - minimum) times the largest target value, with
    // the fraction cut off: 100 in 50..150 gives 0.5 * 255 = 127.5, so 127, and 500 in 0..1000
    // gives 32767 for 16 bit. Values outside the range end at 0 or at the largest value. Limits in
    // reverse order, 200/100, act as a threshold at 100: 99 gives 0 and 100 gives 255. In the
    // float band 2000 already reaches 255, although the exact limit 2000.7 would give 254.9.
    const Case cases[] = {
        {"u8 custom 50..150",
         oneBand(DT_UNSIGNED_8BIT),
         linearFormat(L"MIN_MAX_CUSTOM", L"50", L"150"),
         {0, 49, 50, 100, 150, 255},
         {0, 0, 0, 127, 255, 255}},
        {"u8 custom 200/100",
         oneBand(DT_UNSIGNED_8BIT),
         linearFormat(L"MIN_MAX_CUSTOM", L"200", L"100"),
         {0, 99, 100, 150, 255},
         {0, 0, 255, 255, 255}},
        {"float band -10.5..2000.7",
         oneBand(DT_FLOAT_32BIT, true, -10.5f, 2000.7f),
         linearFormat(L"MIN_MAX_FROM_BAND", L"0", L"0"),
         {1000.9f, -10.0f, 2000.0f, 5000.0f},
         {128, 0, 255, 255}},
        {"float custom 0..100000",
         oneBand(DT_FLOAT_32BIT),
         linearFormat(L"MIN_MAX_CUSTOM", L"0", L"100000"),
         {50000.0f, 100000.0f, 1.0e9f},
         {127, 255, 255}},
        {"u16 band 100..4000",
         oneBand(DT_UNSIGNED_16BIT, true, 100, 4000),
         linearFormat(L"MIN_MAX_FROM_BAND", L"0", L"0"),
         {100, 4000, 65535, 50},
         {0, 255, 255, 0}},
        {"u16 to u16 from image",
         oneBand(DT_UNSIGNED_16BIT, true, 0, 1000),
         linearFormat(L"MIN_MAX_FROM_IMAGE", L"0", L"0", L"3"),
         {0, 500, 1000, 2000},
         {0, 32767, 65535, 65535}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.info, c.format, c.in), c.out);
    }
}

TEST(LookupTable, BandWithoutStatisticsUsesTheImageRange)
{
    IMAGING_TEST::MemoryImage image;
    image.define(1, 1, 2, DT_UNSIGNED_16BIT);
    // Only band 1 gets statistics, and these also become the range of the whole image, which band
    // 0 then falls back on.
    BandInfo band = image.getBandInfo(1);
    band.minValue.setValue(0.0f);
    band.maxValue.setValue(1000.0f);
    image.setBandInfo(1, band);
    // Band 0 has no statistics: it is stretched over the image's 0..1000 as well.
    const auto out =
        run(image.getImageInfo(), linearFormat(L"MIN_MAX_FROM_BAND", L"0", L"0"), {500, 1000});
    EXPECT_EQ(out, (std::vector<float>{127, 255, 127, 255}));
}

TEST(LookupTable, AlphaBandPassesUnchangedWithAlphaHandlingZero)
{
    IMAGING_TEST::MemoryImage image;
    image.define(1, 1, 4, DT_UNSIGNED_16BIT);
    BandInfo alpha = image.getBandInfo(3);
    alpha.colorInterpretation.setValue(CI_ALPHA);
    image.setBandInfo(3, alpha);
    // This must follow setBandInfo, which removes the alpha band of a four-band image from the
    // selection. Without it the alpha band would not reach the modifier.
    image.setBandSelection({0, 3});
    const auto format = linearFormat(L"MIN_MAX_CUSTOM", L"0", L"1000");
    // The first band is stretched: 100 / 1000 * 255 = 25.5 gives 25, and 200 gives 51. The alpha
    // samples 100 and 200 come through as they are.
    EXPECT_EQ(run(image.getImageInfo(), format, {100, 200}, 0),
              (std::vector<float>{25, 51, 100, 200}));
    // Treated like any band otherwise.
    EXPECT_EQ(run(image.getImageInfo(), format, {100, 200}, 1),
              (std::vector<float>{25, 51, 25, 51}));
}

TEST(LookupTable, PaletteHandling)
{
    IMAGING_TEST::MemoryImage image;
    image.define(1, 1, 1, DT_UNSIGNED_8BIT);
    BandInfo palette = image.getBandInfo(0);
    palette.colorInterpretation.setValue(CI_PALETTE_INDEX);
    image.setBandInfo(0, palette);
    // The colour table is set on a copy of the information, since run and createPixelModifier need
    // only that and not the image. The third colour has components outside 0..255 to show the
    // clamping: 300 becomes 255 and -5 becomes 0.
    ImageInfo info = image.getImageInfo();
    info.m_colorTable = {{10, 20, 30}, {40, 50, 60}, {300, -5, 70}};
    // The range 0..100 shows which modes stretch at all: as a value, index 50 becomes 127, while
    // colours and kept indices ignore the range.
    const auto format = linearFormat(L"MIN_MAX_CUSTOM", L"0", L"100");

    // Colours: three bands from the colour table, components clamped to the type.
    EXPECT_EQ(run(info, format, {0, 1, 2}, 1, 1),
              (std::vector<float>{10, 40, 255, 20, 50, 0, 30, 60, 70}));
    // Indices kept.
    EXPECT_EQ(run(info, format, {0, 1, 2, 200}, 1, 0), (std::vector<float>{0, 1, 2, 200}));
    // Indices as values: stretched.
    EXPECT_EQ(run(info, format, {50, 100}, 1, 2), (std::vector<float>{127, 255}));
    const std::int32_t alphaHandling = 1;
    // Only 0, 1 and 2 are used as palette handling above; 3 yields no modifier, so callers have to
    // check for null.
    const std::int32_t bad = 3;
    EXPECT_EQ(createPixelModifier(PixelModifierInput(info, format, &alphaHandling, &bad)), nullptr);

    // alphaHandling is passed twice because its value 1 also selects the colour mode for the
    // palette, hence the three output bands.
    auto modifier =
        createPixelModifier(PixelModifierInput(info, format, &alphaHandling, &alphaHandling));
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->getOutputBandCount(), 3);
    ASSERT_EQ(modifier->getOutputBandInfos().size(), 3u);
    EXPECT_EQ(modifier->getOutputBandInfos()[2].colorInterpretation.m_value, CI_BLUE);
}

TEST(LookupTable, OutputTypeFollowsTheTarget)
{
    auto info = oneBand(DT_UNSIGNED_16BIT, true, 0, 100);
    const std::int32_t handling = 1;
    auto modifier = createPixelModifier(PixelModifierInput(
        info, linearFormat(L"MIN_MAX_FROM_BAND", L"0", L"0", L"0"), &handling, &handling));
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->getOutputDataType(), DT_UNSIGNED_1BIT);
    EXPECT_EQ(modifier->getOutputMax(), 1);
    EXPECT_EQ(modifier->getName(), L"LUT");
    // A clone is not set up for an image: it reports 0 output bands although the modifier it came
    // from has been prepared. clone returns a raw pointer, which the unique_ptr takes over.
    std::unique_ptr<PixelModifier> fresh(modifier->clone());
    EXPECT_EQ(fresh->getOutputBandCount(), 0);
}

TEST(LookupTable, BandSequentialRunsGiveTheSameSamplesAsInterleavedOnes)
{
    struct Case
    {
        const char* name;
        DataType input;
        DataType output;
        float minimum, maximum;
    };
    const Case cases[] = {
        {"8 to 8 bit", DT_UNSIGNED_8BIT, DT_UNSIGNED_8BIT, 20.0f, 219.0f},
        {"signed 8 to 8 bit", DT_SIGNED_8BIT, DT_UNSIGNED_8BIT, -100.0f, 90.0f},
        {"16 to 8 bit", DT_UNSIGNED_16BIT, DT_UNSIGNED_8BIT, 1000.0f, 3999.0f},
        {"signed 16 to 16 bit", DT_SIGNED_16BIT, DT_UNSIGNED_16BIT, -3000.0f, 12000.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IMAGING_TEST::MemoryImage image;
        image.define(1, 1, 2, c.input);
        for (std::uint16_t b = 0; b < 2; ++b)
        {
            BandInfo band = image.getBandInfo(b);
            // Each band gets its own range, 20..219 and 27..214 in the first case, so a table
            // applied to the wrong band shows up as a difference.
            band.minValue.setValue(c.minimum + 7.0f * b);
            band.maxValue.setValue(c.maximum - 5.0f * b);
            image.setBandInfo(b, band);
        }
        const std::wstring target = c.output == DT_UNSIGNED_8BIT ? L"1" : L"3";
        const std::int32_t alpha = 1;
        const std::int32_t palette = 0;
        auto modifier = createPixelModifier(PixelModifierInput(
            image.getImageInfo(), linearFormat(L"MIN_MAX_FROM_BAND", L"0", L"0", target), &alpha,
            &palette));
        ASSERT_NE(modifier, nullptr);
        float lowest = 0.0f;
        float highest = 0.0f;
        getDataTypeRange(c.input, lowest, highest);
        // 997 is prime, so a row is not a multiple of any shorter block length, and work done in
        // blocks leaves a remainder.
        const std::uint32_t width = 997;
        ImageBuffer sequential(width, 3, 2, c.input, BAND_SEQUENTIAL);
        ImageBuffer interleaved(width, 3, 2, c.input, PIXEL_INTERLEAVED);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (std::uint16_t b = 0; b < 2; ++b)
                {
                    // The values run through the type's range and wrap at its end. As 131 is odd,
                    // 256 neighbouring pixels of an 8-bit row hit all 256 values. For 16 bit a row
                    // climbs to 996 * 131 = 130476 and so passes the range of 65536 almost twice.
                    const float v = lowest + std::fmod(float(x * 131 + y * 17 + b * 3),
                                                       highest - lowest + 1.0f);
                    sequential.writeSample(sequential.sampleIndex(x, y, b), v);
                    interleaved.writeSample(interleaved.sampleIndex(x, y, b), v);
                }
        ImageBuffer fast(width, 3, 2, c.output, BAND_SEQUENTIAL);
        ImageBuffer slow(width, 3, 2, c.output, PIXEL_INTERLEAVED);
        ASSERT_TRUE(modifier->modify(sequential, fast));
        ASSERT_TRUE(modifier->modify(interleaved, slow));
        // Counting gives one message with a total instead of up to 997 * 3 * 2 = 5982 separate
        // failures.
        int differences = 0;
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (std::uint16_t b = 0; b < 2; ++b)
                    differences += fast.readSample(fast.sampleIndex(x, y, b)) !=
                                   slow.readSample(slow.sampleIndex(x, y, b));
        EXPECT_EQ(differences, 0);
        // Equal buffers could still both be wrong, so one known sample is checked as well: pixel
        // (0, 0) holds the type's lowest value, which lies below band 0's minimum in all four
        // cases and must become 0.
        EXPECT_EQ(fast.readSample(fast.sampleIndex(0, 0, 0)), 0.0f);
    }
}

TEST(LookupTable, InPlaceOnlyWhereTypeAndBandsStayAndGivesTheSameSamples)
{
    IMAGING_TEST::MemoryImage image;
    image.define(1, 1, 2, DT_UNSIGNED_8BIT);
    for (std::uint16_t b = 0; b < 2; ++b)
    {
        BandInfo band = image.getBandInfo(b);
        band.minValue.setValue(20.0f + 10.0f * b);
        band.maxValue.setValue(200.0f - 10.0f * b);
        image.setBandInfo(b, band);
    }
    const std::int32_t alpha = 1;
    const std::int32_t palette = 0;
    auto modifier = createPixelModifier(PixelModifierInput(
        image.getImageInfo(), linearFormat(L"MIN_MAX_FROM_BAND", L"0", L"0"), &alpha, &palette));
    ASSERT_NE(modifier, nullptr);
    ImageBuffer in(256, 3, 2, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    // Bytes can be written directly, since an 8-bit sample is one byte. As 7 is odd, each row of
    // 256 samples holds every byte value once, so the whole table is exercised.
    for (std::uint64_t i = 0; i < in.getSampleCount(); ++i)
        in.getData()[i] = static_cast<unsigned char>(i * 7 % 256);
    ASSERT_TRUE(modifier->canModifyInPlace(in));
    ImageBuffer out(256, 3, 2, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    // The separate output has to be filled first, because the second call overwrites the input
    // with its own result.
    ASSERT_TRUE(modifier->modify(in, out));
    ASSERT_TRUE(modifier->modify(in, in));
    EXPECT_EQ(std::memcmp(in.getData(), out.getData(), in.getByteSize()), 0);

    // A 16-bit input stretched to 8 bit needs its own output.
    IMAGING_TEST::MemoryImage wide;
    wide.define(1, 1, 1, DT_UNSIGNED_16BIT);
    auto narrowing = createPixelModifier(PixelModifierInput(
        wide.getImageInfo(), linearFormat(L"MIN_MAX_CUSTOM", L"0", L"4000"), &alpha, &palette));
    ASSERT_NE(narrowing, nullptr);
    // An 8-bit result does not fit the input's 16-bit layout, so callers must ask canModifyInPlace
    // before passing one buffer as both input and output.
    EXPECT_FALSE(narrowing->canModifyInPlace(ImageBuffer(4, 1, 1, DT_UNSIGNED_16BIT,
                                                         BAND_SEQUENTIAL)));

    // One index band gives three colour bands.
    IMAGING_TEST::MemoryImage indexed;
    indexed.define(1, 1, 1, DT_UNSIGNED_8BIT);
    BandInfo index = indexed.getBandInfo(0);
    index.colorInterpretation.setValue(CI_PALETTE_INDEX);
    indexed.setBandInfo(0, index);
    ImageInfo info = indexed.getImageInfo();
    info.m_colorTable = {{10, 20, 30}};
    // The second &alpha is the palette handling; its value 1 asks for colours from the table. Type
    // and sample size stay the same here, so it is the band count alone, one in and three out,
    // that rules out working in place.
    auto colours = createPixelModifier(PixelModifierInput(
        info, linearFormat(L"MIN_MAX_CUSTOM", L"0", L"100"), &alpha, &alpha));
    ASSERT_NE(colours, nullptr);
    EXPECT_FALSE(colours->canModifyInPlace(ImageBuffer(4, 1, 1, DT_UNSIGNED_8BIT,
                                                       BAND_SEQUENTIAL)));
}
