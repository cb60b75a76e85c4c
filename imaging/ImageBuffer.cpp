/*
 * Stores an image block as raw bytes and hands its samples out as floats. resize is the centre:
 * from data type and layout it picks the read and write functions, the three strides and the
 * memory, so the other methods rely on it having run, as the constructor ensures. sampleIndex and
 * bandIterator encode the same layouts a second and third time, counted in samples instead of
 * bytes; a change to one layout has to reach all of them. For statistics, the iterator feeds
 * samples into a histogram, which clipHistogram then trims together with the minimum and maximum.
 */
#include "ImageBuffer.h"

#include "DataTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace IMAGING
{
namespace
{
template <typename T> float readAs(const unsigned char* data, std::uint64_t index)
{
    // Copying the bytes avoids reading through a cast pointer, so data needs no alignment for T.
    // The float result holds 24 significant bits: a stored 32-bit 16777217 comes back as 16777216.
    T value;
    std::memcpy(&value, data + index * sizeof(T), sizeof(T));
    return static_cast<float>(value);
}

// Truncates toward zero and keeps the low bits of the stored type (wrapping, no saturation).
template <typename T> void writeWrapped(unsigned char* data, std::uint64_t index, float value)
{
    // For an 8-bit unsigned type 300.7 becomes 300 and is stored as 44, and -1 is stored as 255.
    const double truncated = std::trunc(static_cast<double>(value));
    std::int64_t whole = 0;
    // Converting a float outside the 64-bit range to an integer is undefined, so NaN, infinities
    // and magnitudes from 9.2e18 up are stored as 0.
    if (std::isfinite(truncated) && std::fabs(truncated) < 9.2e18)
        whole = static_cast<std::int64_t>(truncated);
    const auto stored = static_cast<T>(static_cast<std::uint64_t>(whole));
    std::memcpy(data + index * sizeof(T), &stored, sizeof(T));
}

void writeFloat(unsigned char* data, std::uint64_t index, float value)
{
    std::memcpy(data + index * sizeof(float), &value, sizeof(float));
}

// A 1-bit sample takes a whole byte in memory. The result 0 marks a type the buffer cannot hold,
// and resize then leaves it empty.
std::uint16_t bytesPerSample(DataType type)
{
    switch (type)
    {
    case DT_UNSIGNED_1BIT:
    case DT_UNSIGNED_8BIT:
    case DT_SIGNED_8BIT:
        return 1;
    case DT_UNSIGNED_16BIT:
    case DT_SIGNED_16BIT:
        return 2;
    case DT_UNSIGNED_32BIT:
    case DT_SIGNED_32BIT:
    case DT_FLOAT_32BIT:
        return 4;
    default:
        return 0;
    }
}
} // namespace

void BandIterator::next()
{
    position += step;
    // Rows of a line-interleaved buffer begin at multiples of the width, so a multiple means the
    // row is finished and the rows of the other bands must be skipped. With width 4 and 3 bands,
    // band 1 visits 4 to 7, reaches 8 and jumps by 2 * 4 to 16, its next row.
    if (buffer->getLayout() == LINE_INTERLEAVED && position % buffer->getWidth() == 0)
        position += static_cast<std::uint64_t>(buffer->getBandCount() - 1) * buffer->getWidth();
}

ImageBuffer::ImageBuffer(std::uint32_t width, std::uint32_t height, std::uint16_t bandCount,
                         DataType dataType, BandLayout layout)
    : m_dataType(dataType), m_layout(layout)
{
    resize(width, height, bandCount);
}

void ImageBuffer::resize(std::uint32_t width, std::uint32_t height, std::uint16_t bandCount)
{
    // The reader is null before the first sizing, so even a new buffer of size 0 passes this test
    // and gets its accessors.
    if (width == m_width && height == m_height && bandCount == m_bandCount && m_read != nullptr)
        return;
    m_width = width;
    m_height = height;
    m_bandCount = bandCount;
    m_bytesPerSample = bytesPerSample(m_dataType);
    if (m_bytesPerSample == 0)
    {
        m_data.reset();
        m_capacity = 0;
        m_read = nullptr;
        m_write = nullptr;
        m_sampleCount = 0;
        m_byteSize = 0;
        m_pixelStride = m_lineStride = m_bandStride = 0;
        return;
    }
    // The cast makes the whole product 64-bit: 3 bands of 40000 x 40000 are 4.8 billion samples,
    // more than 32 bits hold.
    m_sampleCount = static_cast<std::uint64_t>(bandCount) * width * height;
    m_byteSize = m_sampleCount * m_bytesPerSample;
    switch (m_dataType)
    {
    case DT_UNSIGNED_1BIT:
    case DT_UNSIGNED_8BIT:
        m_read = readAs<std::uint8_t>;
        m_write = writeWrapped<std::uint8_t>;
        break;
    case DT_SIGNED_8BIT:
        m_read = readAs<std::int8_t>;
        m_write = writeWrapped<std::int8_t>;
        break;
    case DT_UNSIGNED_16BIT:
        m_read = readAs<std::uint16_t>;
        m_write = writeWrapped<std::uint16_t>;
        break;
    case DT_SIGNED_16BIT:
        m_read = readAs<std::int16_t>;
        m_write = writeWrapped<std::int16_t>;
        break;
    case DT_UNSIGNED_32BIT:
        m_read = readAs<std::uint32_t>;
        m_write = writeWrapped<std::uint32_t>;
        break;
    case DT_SIGNED_32BIT:
        m_read = readAs<std::int32_t>;
        m_write = writeWrapped<std::int32_t>;
        break;
    // Only 32-bit float arrives here, since types without a sample size have returned above.
    default:
        m_read = readAs<float>;
        m_write = writeFloat;
        break;
    }
    const std::uint64_t b = m_bytesPerSample;
    // For 3 bands of 100 x 50 samples of 2 bytes, the pixel, line and band strides are 6, 600 and
    // 2 pixel-interleaved, 2, 600 and 200 line-interleaved, and 2, 200 and 10000 band-sequential.
    switch (m_layout)
    {
    case PIXEL_INTERLEAVED:
        m_pixelStride = b * bandCount;
        m_bandStride = b;
        m_lineStride = static_cast<std::uint64_t>(width) * b * bandCount;
        break;
    case LINE_INTERLEAVED:
        m_pixelStride = b;
        m_bandStride = b * width;
        m_lineStride = b * bandCount * width;
        break;
    default:
        m_pixelStride = b;
        m_lineStride = b * width;
        m_bandStride = b * width * height;
        break;
    }
    // A buffer resized again and again (a view's reads, a program's blocks) keeps its memory
    // while the new size fits: fresh pages cost a fault each on first touch.
    if (m_byteSize == 0)
    {
        m_data.reset();
        m_capacity = 0;
    }
    else if (m_byteSize > m_capacity)
    {
        m_data.reset();
        m_data.reset(new unsigned char[m_byteSize]);
        m_capacity = m_byteSize;
    }
}

void ImageBuffer::setWindow(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1)
{
    // The corners may come in either order: x values 10 and 4 give the window 4 to 10 with width
    // 6. The buffer's own size is not touched.
    m_windowMinX = std::min(x0, x1);
    m_windowMaxX = std::max(x0, x1);
    m_windowMinY = std::min(y0, y1);
    m_windowMaxY = std::max(y0, y1);
    m_windowWidth = m_windowMaxX - m_windowMinX;
    m_windowHeight = m_windowMaxY - m_windowMinY;
}

void ImageBuffer::fill(float value)
{
    if (!m_data)
        return;
    // Zero is all zero bytes in each supported type, so one memset replaces the call per sample.
    // It covers the current size, not the larger capacity that may be kept.
    if (value == 0.0f)
    {
        std::memset(m_data.get(), 0, m_byteSize);
        return;
    }
    for (std::uint64_t i = 0; i < m_sampleCount; ++i)
        m_write(m_data.get(), i, value);
}

// The index counts samples, as readSample and writeSample expect, and is not checked against the
// size. With 4 x 2 pixels and 3 bands, x 1, y 0, band 2 is sample 5 pixel-interleaved, 9
// line-interleaved and 17 band-sequential.
std::uint64_t ImageBuffer::sampleIndex(std::uint32_t x, std::uint32_t y, std::uint32_t band) const
{
    const std::uint64_t w = m_width;
    switch (m_layout)
    {
    case PIXEL_INTERLEAVED:
        return (w * y + x) * m_bandCount + band;
    case LINE_INTERLEAVED:
        return (static_cast<std::uint64_t>(m_bandCount) * y + band) * w + x;
    default:
        return (static_cast<std::uint64_t>(band) * m_height + y) * w + x;
    }
}

BandIterator ImageBuffer::bandIterator(std::uint32_t band) const
{
    BandIterator it;
    it.band = band;
    it.buffer = this;
    const std::uint64_t area = static_cast<std::uint64_t>(m_width) * m_height;
    if (area == 0 || band >= m_bandCount)
        return it; // empty: start = end = 0
    switch (m_layout)
    {
    case PIXEL_INTERLEAVED:
        it.start = band;
        // One past the band's last sample: band 1 of 3 with 8 pixels ends at 3 * 7 + 1 + 1 = 23,
        // and its last sample is 22.
        it.end = static_cast<std::uint64_t>(m_bandCount) * (area - 1) + band + 1;
        it.step = m_bandCount;
        break;
    case LINE_INTERLEAVED:
        it.start = static_cast<std::uint64_t>(band) * m_width;
        // The end of the whole buffer serves each band here, because the row skip in next carries
        // the position to or beyond it after the band's last row.
        it.end = static_cast<std::uint64_t>(m_bandCount) * area;
        it.step = 1;
        break;
    default:
        it.start = band * area;
        it.end = (band + 1) * area;
        it.step = 1;
        break;
    }
    it.position = it.start;
    return it;
}

bool ImageBuffer::computeStatistics(BandInfo& info) const
{
    float typeMin = 0.0f;
    float typeMax = 0.0f;
    getDataTypeRange(m_dataType, typeMin, typeMax);
    // The range starts inverted so that the first counted sample sets both ends. If no sample is
    // counted, it stays inverted.
    float runningMin = typeMax;
    float runningMax = typeMin;
    // Index of value 0 in the histogram, which has one slot per whole number of the type's range.
    // A range of -128 to 127 gives offset 128 and 256 slots.
    const auto offset = static_cast<std::int32_t>(std::fabs(typeMin));
    std::vector<std::uint64_t> histogram(
        static_cast<std::size_t>(offset) + static_cast<std::size_t>(typeMax) + 1, 0);
    std::uint64_t counted = 0;
    if (m_read != nullptr)
    {
        const float noData = info.noDataValue.m_value;
        for (std::uint32_t band = 0; band < m_bandCount; ++band)
        {
            for (BandIterator it = bandIterator(band); it.isValid(); it.next())
            {
                float v = readSample(it.position);
                // Compared before clamping, so a no-data value outside the type's range is still
                // recognised.
                if (v == noData)
                    continue;
                if (!(v >= typeMin)) // also catches NaN
                    v = typeMin;
                else if (v > typeMax)
                    v = typeMax;
                if (v < runningMin)
                    runningMin = v;
                if (v > runningMax)
                    runningMax = v;
                // Adding the offset before the cast makes fractions round down, also below zero:
                // with offset 128, -0.5 becomes 127.5 and falls into slot 127, the slot of -1.
                ++histogram[static_cast<std::size_t>(v + static_cast<float>(offset))];
                ++counted;
            }
        }
    }
    info.minValue.setValue(runningMin);
    info.maxValue.setValue(runningMax);
    info.histogram.setValue(std::move(histogram));
    return clipHistogram(counted, offset, info);
}

bool clipHistogram(std::uint64_t count, std::int32_t offset, BandInfo& info)
{
    if (!info.minValue.m_isSet || !info.maxValue.m_isSet || !info.histogram.m_isSet)
        return false;
    std::vector<std::uint64_t>& histogram = info.histogram.m_value;
    const auto n = static_cast<std::int64_t>(histogram.size());
    // Number of samples that may be cut at each end, rounded down: 1,000,000 samples give 19. Up
    // to 50,000 samples it is 0, and the bounds then move only past empty slots.
    const auto low =
        static_cast<std::uint64_t>(static_cast<double>(count) * static_cast<double>(0.00002f));
    const std::uint64_t high = count - low;

    // GDAL's statistics may lie far outside the working range: keep both indices inside.
    auto clampIndex = [n](double value) -> std::int64_t
    {
        // Written as a negation so that NaN also yields 0. Both limits are tested before the cast,
        // which is undefined for values that do not fit.
        if (!(value > 0.0))
            return 0;
        if (value >= static_cast<double>(n))
            return n;
        return static_cast<std::int64_t>(value);
    };
    // These indices from the recorded range stand when the searches below find no slot.
    std::int64_t lowIndex = clampIndex(std::trunc(offset + double(info.minValue.m_value)));
    std::int64_t highIndex = clampIndex(std::trunc(offset + double(info.maxValue.m_value)));

    std::uint64_t sum = 0;
    std::int64_t i = 0;
    // Finds the first slot at which the running sum exceeds the lower tail, so at most low samples
    // lie beneath it.
    for (; i < n; ++i)
    {
        sum += histogram[static_cast<std::size_t>(i)];
        if (sum > low)
        {
            lowIndex = i;
            break;
        }
    }
    // Continues the same sum from the slot above lowIndex, so an upper index found here is larger
    // than the lower one.
    for (i = lowIndex + 1; i < n; ++i)
    {
        sum += histogram[static_cast<std::size_t>(i)];
        if (sum > high)
        {
            highIndex = i;
            break;
        }
    }

    const auto newMin = static_cast<float>(lowIndex - offset);
    const auto newMax = static_cast<float>(highIndex - offset);
    bool changed = false;
    // The range may only shrink; a bound that would widen it is ignored.
    if (newMin > info.minValue.m_value)
    {
        info.minValue.setValue(newMin);
        changed = true;
    }
    if (newMax < info.maxValue.m_value)
    {
        info.maxValue.setValue(newMax);
        changed = true;
    }
    // The histogram is cut only when a bound moved. Its slot 0 then stands for the value lowIndex
    // - offset, no longer for -offset.
    if (changed)
    {
        if (highIndex > lowIndex)
            histogram = std::vector<std::uint64_t>(histogram.begin() + lowIndex,
                                                   histogram.begin() + highIndex);
        else
            histogram.clear();
    }
    return true;
}
} // namespace IMAGING
