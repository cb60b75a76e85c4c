/*
 * Checks how ImageBuffer places samples in memory, converts values on writing and gathers band
 * statistics, and how clipHistogram cuts a histogram to the used range. The layout tests compare
 * sampleIndex, the strides and the band iterator with formulas written out here, so that the three
 * ways of reaching a sample cannot drift apart. The statistics tests fill a buffer, set a no-data
 * value in a BandInfo and then read the limits and histogram that computeStatistics stored there.
 */
#include "imaging/ImageBuffer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace IMAGING;

TEST(ImageBuffer, SampleIndexPerLayout)
{
    struct Case
    {
        BandLayout layout;
        std::uint64_t (*formula)(std::uint32_t x, std::uint32_t y, std::uint32_t b);
        std::uint64_t pixelStride, lineStride, bandStride;
    };
    // The buffer is 3 wide and 2 high with 2 bands. The sample at x = 1, y = 0, b = 1 lies at
    // index 7 in layout 0, 3 in layout 1 and 4 in layout 2, which is also the sum of the pixel and
    // band strides in each case.
    const Case cases[] = {
        {0,
         [](std::uint32_t x, std::uint32_t y, std::uint32_t b)
         { return std::uint64_t((b * 2 + y) * 3 + x); },
         1, 3, 6},
        {1,
         [](std::uint32_t x, std::uint32_t y, std::uint32_t b)
         { return std::uint64_t((3 * y + x) * 2 + b); },
         2, 6, 1},
        {2,
         [](std::uint32_t x, std::uint32_t y, std::uint32_t b)
         { return std::uint64_t((2 * y + b) * 3 + x); },
         1, 6, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layout);
        ImageBuffer buffer(3, 2, 2, DT_UNSIGNED_8BIT, c.layout);
        EXPECT_EQ(buffer.getSampleCount(), 12u);
        EXPECT_EQ(buffer.getByteSize(), 12u);
        EXPECT_EQ(buffer.getPixelStride(), c.pixelStride);
        EXPECT_EQ(buffer.getLineStride(), c.lineStride);
        EXPECT_EQ(buffer.getBandStride(), c.bandStride);
        for (std::uint32_t b = 0; b < 2; ++b)
            for (std::uint32_t y = 0; y < 2; ++y)
                for (std::uint32_t x = 0; x < 3; ++x)
                    EXPECT_EQ(buffer.sampleIndex(x, y, b), c.formula(x, y, b));
        // Every band iterator visits exactly the indices of its band, in storage order.
        for (std::uint32_t b = 0; b < 2; ++b)
        {
            std::vector<std::uint64_t> expected;
            // Going through the storage indices in rising order makes the expected list follow
            // memory order, whichever way the layout nests its rows and bands.
            for (std::uint64_t i = 0; i < 12; ++i)
                for (std::uint32_t y = 0; y < 2; ++y)
                    for (std::uint32_t x = 0; x < 3; ++x)
                        if (c.formula(x, y, b) == i)
                            expected.push_back(i);
            std::vector<std::uint64_t> visited;
            for (BandIterator it = buffer.bandIterator(b); it.isValid(); it.next())
                visited.push_back(it.position);
            EXPECT_EQ(visited, expected);
        }
    }
}

TEST(ImageBuffer, LineInterleavedIteratorOfBandOne)
{
    ImageBuffer buffer(3, 2, 2, DT_UNSIGNED_8BIT, LINE_INTERLEAVED);
    std::vector<std::uint64_t> visited;
    for (BandIterator it = buffer.bandIterator(1); it.isValid(); it.next())
        visited.push_back(it.position);
    // Rows of the two bands alternate, so band 1 owns the second group of three in each group of
    // six.
    EXPECT_EQ(visited, (std::vector<std::uint64_t>{3, 4, 5, 9, 10, 11}));
}

TEST(ImageBuffer, WritesTruncateAndWrap)
{
    struct Case
    {
        DataType type;
        float written;
        float read;
    };
    // The fraction is dropped towards zero, then the integer wraps to the width of the type: 300 -
    // 256 = 44, -1.5 becomes -1 and then 255, 70000 - 65536 = 4464, and 200 - 256 = -56. The 1-bit
    // type keeps 7, so its values are not masked to a single bit.
    const Case cases[] = {
        {DT_UNSIGNED_8BIT, 300.0f, 44.0f},       {DT_UNSIGNED_8BIT, -1.5f, 255.0f},
        {DT_UNSIGNED_16BIT, 70000.0f, 4464.0f},  {DT_SIGNED_8BIT, 200.0f, -56.0f},
        {DT_SIGNED_16BIT, -2.9f, -2.0f},         {DT_UNSIGNED_32BIT, 3000000000.0f, 3000000000.0f},
        {DT_SIGNED_32BIT, -70000.7f, -70000.0f}, {DT_FLOAT_32BIT, 1.25f, 1.25f},
        {DT_UNSIGNED_1BIT, 7.0f, 7.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        ImageBuffer buffer(1, 1, 1, c.type, BAND_SEQUENTIAL);
        buffer.writeSample(0, c.written);
        EXPECT_EQ(buffer.readSample(0), c.read);
    }
}

TEST(ImageBuffer, WindowIsOrderedAndFillConverts)
{
    ImageBuffer buffer(2, 2, 1, DT_UNSIGNED_16BIT, BAND_SEQUENTIAL);
    // The corners are given in the wrong order on purpose, and each axis must be sorted on its
    // own. Width and height are plain differences, 10 - 0 and 20 - 5, because the maximum is
    // exclusive.
    buffer.setWindow(10, 20, 0, 5);
    EXPECT_EQ(buffer.getWindowMinX(), 0u);
    EXPECT_EQ(buffer.getWindowMinY(), 5u);
    EXPECT_EQ(buffer.getWindowMaxX(), 10u);
    EXPECT_EQ(buffer.getWindowMaxY(), 20u);
    EXPECT_EQ(buffer.getWindowWidth(), 10u);
    EXPECT_EQ(buffer.getWindowHeight(), 15u);
    buffer.fill(70000.9f);
    for (std::uint64_t i = 0; i < 4; ++i)
        EXPECT_EQ(buffer.readSample(i), 4464.0f);
    buffer.fill(0.0f);
    EXPECT_EQ(buffer.readSample(3), 0.0f);
}

TEST(ImageBuffer, ResizeKeepsDataOnlyWhenUnchanged)
{
    ImageBuffer buffer(2, 2, 1, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    buffer.writeSample(0, 9.0f);
    const unsigned char* data = buffer.getData();
    buffer.resize(2, 2, 1);
    // An unchanged size must keep both the storage and its contents, so pointers from getData stay
    // usable. After a real change only the new dimensions are checked, with a band stride of 4 *
    // 1.
    EXPECT_EQ(buffer.getData(), data);
    EXPECT_EQ(buffer.readSample(0), 9.0f);
    buffer.resize(4, 1, 3);
    EXPECT_EQ(buffer.getSampleCount(), 12u);
    EXPECT_EQ(buffer.getBandStride(), 4u);
}

TEST(ImageBuffer, UnknownTypeGivesEmptyBuffer)
{
    // No sample size is known for type 12, so the buffer gets no storage.
    ImageBuffer buffer(3, 3, 1, 12, BAND_SEQUENTIAL);
    EXPECT_EQ(buffer.getSampleCount(), 0u);
    EXPECT_EQ(buffer.getByteSize(), 0u);
    EXPECT_EQ(buffer.getData(), nullptr);
    // There is nothing to check afterwards. The call only has to cope with a null data pointer.
    buffer.fill(3.0f);
}

TEST(ImageBufferStatistics, EqualSamples)
{
    ImageBuffer buffer(3, 1, 1, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    for (int i = 0; i < 3; ++i)
        buffer.writeSample(i, 5.0f);
    BandInfo info;
    // Far outside the range of the type, so that no sample is taken for no-data.
    info.noDataValue.setValue(-1.0e10f);
    ASSERT_TRUE(buffer.computeStatistics(info));
    EXPECT_EQ(info.minValue.m_value, 5.0f);
    EXPECT_EQ(info.maxValue.m_value, 5.0f);
    // With equal limits the histogram is not cut down: it keeps all 256 entries, and the value 5
    // is still found at index 5.
    ASSERT_EQ(info.histogram.m_value.size(), 256u);
    EXPECT_EQ(info.histogram.m_value[5], 3u);
}

TEST(ImageBufferStatistics, SingleOutlierIsTrimmed)
{
    // One sample in 100001 is rare enough to be trimmed as an outlier.
    ImageBuffer buffer(100001, 1, 1, DT_UNSIGNED_8BIT, BAND_SEQUENTIAL);
    buffer.fill(0.0f);
    buffer.writeSample(100000, 255.0f);
    BandInfo info;
    info.noDataValue.setValue(-1.0e10f);
    ASSERT_TRUE(buffer.computeStatistics(info));
    EXPECT_EQ(info.minValue.m_value, 0.0f);
    // After trimming, the maximum is one past the last bin kept, so a histogram from 0 to 1 has a
    // single bin. The count of the outlier is gone as well.
    EXPECT_EQ(info.maxValue.m_value, 1.0f);
    EXPECT_EQ(info.histogram.m_value, (std::vector<std::uint64_t>{100000}));
}

TEST(ImageBufferStatistics, NoDataSkippedAndFloatClampedToWorkingRange)
{
    ImageBuffer buffer(3, 1, 1, DT_FLOAT_32BIT, BAND_SEQUENTIAL);
    buffer.writeSample(0, 1.0e6f);
    buffer.writeSample(1, -7.0f);
    buffer.writeSample(2, 12.0f);
    BandInfo info;
    // Here the no-data value is one of the samples, so -7 must count neither for the minimum nor
    // in the histogram.
    info.noDataValue.setValue(-7.0f);
    ASSERT_TRUE(buffer.computeStatistics(info));
    EXPECT_EQ(info.minValue.m_value, 12.0f);
    // Float samples are counted in whole steps from -32768 to 32767, so 1.0e6 is clamped to the
    // upper end.
    EXPECT_EQ(info.maxValue.m_value, 32767.0f);
    ASSERT_EQ(info.histogram.m_value.size(), 65536u);
    // The bin of a value is the value plus 32768, which keeps negative values at valid indices.
    EXPECT_EQ(info.histogram.m_value[32768 + 32767], 1u);
    EXPECT_EQ(info.histogram.m_value[32768 + 12], 1u);
    EXPECT_EQ(info.histogram.m_value[32768 - 7], 0u);
}

TEST(ClipHistogram, RangeFarOutsideStaysInsideTheHistogram)
{
    BandInfo info;
    info.minValue.setValue(-1.0e6f);
    info.maxValue.setValue(1.0e6f);
    info.histogram.setValue(std::vector<std::uint64_t>(65536, 0));
    info.histogram.m_value[32768 + 100] = 50;
    info.histogram.m_value[32768 + 200] = 50;
    // The arguments are the number of samples, here 50 + 50, and the index of the bin for the
    // value 0.
    ASSERT_TRUE(clipHistogram(100, 32768, info));
    // Nothing lies above the high mark (no sample is trimmed), so the maximum is cut to the end
    // of the histogram instead of reading past it.
    EXPECT_EQ(info.minValue.m_value, 100.0f);
    EXPECT_EQ(info.maxValue.m_value, 32768.0f);
    // The limits 100 and 32768 leave 32668 bins. The histogram now starts at the value 100, so the
    // samples of 200 move to index 100.
    ASSERT_EQ(info.histogram.m_value.size(), 65536u - 32868u);
    EXPECT_EQ(info.histogram.m_value[0], 50u);
    EXPECT_EQ(info.histogram.m_value[100], 50u);

    BandInfo empty;
    empty.minValue.setValue(-1.0e6f);
    empty.maxValue.setValue(1.0e6f);
    empty.histogram.setValue(std::vector<std::uint64_t>(256, 0));
    // With no samples there is no useful range to find. The call must still succeed, and it must
    // not make the histogram longer.
    EXPECT_TRUE(clipHistogram(0, 0, empty));
    EXPECT_LE(empty.histogram.m_value.size(), 256u);
}

TEST(ClipHistogram, NeedsMinMaxAndHistogram)
{
    BandInfo info;
    info.minValue.setValue(0.0f);
    info.maxValue.setValue(1.0f);
    // Both limits are set but no histogram is, so the call must report failure.
    EXPECT_FALSE(clipHistogram(10, 0, info));
}
