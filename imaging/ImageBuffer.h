#pragma once

#include "ImagingTypes.h"
#include "utilities/Progressor.h"

#include <cstdint>
#include <memory>

namespace IMAGING
{
// Band layouts of a buffer.
using BandLayout = std::int32_t;
constexpr BandLayout BAND_SEQUENTIAL = 0;
constexpr BandLayout PIXEL_INTERLEAVED = 1;
constexpr BandLayout LINE_INTERLEAVED = 2;

class ImageBuffer;

// A cursor over the samples of one band in storage order.
struct BandIterator
{
    std::uint64_t position = 0;
    std::uint32_t band = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t step = 1;
    const ImageBuffer* buffer = nullptr;

    bool isValid() const { return position < end; }
    void next();
};

// A block of pixels in memory: width × height samples per band, of one data type, in one of
// three band layouts. Samples are read and written as floats through accessors chosen for the
// data type; writing truncates toward zero and wraps (no saturation). The window is the region
// of the image the buffer holds; a reader resamples it into the buffer's size.
// Strides are in bytes.
class ImageBuffer : public UTILITIES::Progressor
{
public:
    // Allocates the samples (not cleared). Raises std::bad_alloc when they do not fit in memory.
    ImageBuffer(std::uint32_t width, std::uint32_t height, std::uint16_t bandCount,
                DataType dataType, BandLayout layout);
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    ~ImageBuffer() override = default;

    // Reallocates (the samples are discarded) unless all three values are unchanged.
    void resize(std::uint32_t width, std::uint32_t height, std::uint16_t bandCount);
    // The window spans from the smaller corner (inclusive) to the larger one (exclusive).
    void setWindow(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);
    // Stores the value, converted once to the data type, in every sample.
    void fill(float value);

    float readSample(std::uint64_t index) const { return m_read(m_data.get(), index); }
    void writeSample(std::uint64_t index, float value) { m_write(m_data.get(), index, value); }
    std::uint64_t sampleIndex(std::uint32_t x, std::uint32_t y, std::uint32_t band) const;
    BandIterator bandIterator(std::uint32_t band) const;

    // Minimum, maximum and histogram of every sample of every band, leaving out samples equal to
    // the record's no-data value; then the tails are trimmed (clipHistogram).
    bool computeStatistics(BandInfo& info) const;

    std::uint32_t getWidth() const { return m_width; }
    std::uint32_t getHeight() const { return m_height; }
    std::uint16_t getBandCount() const { return m_bandCount; }
    DataType getDataType() const { return m_dataType; }
    BandLayout getLayout() const { return m_layout; }
    std::uint64_t getSampleCount() const { return m_sampleCount; }
    std::uint16_t getBytesPerSample() const { return m_bytesPerSample; }
    std::uint64_t getByteSize() const { return m_byteSize; }
    std::uint64_t getPixelStride() const { return m_pixelStride; }
    std::uint64_t getLineStride() const { return m_lineStride; }
    std::uint64_t getBandStride() const { return m_bandStride; }
    std::uint32_t getWindowMinX() const { return m_windowMinX; }
    std::uint32_t getWindowMaxX() const { return m_windowMaxX; }
    std::uint32_t getWindowMinY() const { return m_windowMinY; }
    std::uint32_t getWindowMaxY() const { return m_windowMaxY; }
    std::uint32_t getWindowWidth() const { return m_windowWidth; }
    std::uint32_t getWindowHeight() const { return m_windowHeight; }
    unsigned char* getData() { return m_data.get(); }
    const unsigned char* getData() const { return m_data.get(); }

private:
    using Reader = float (*)(const unsigned char*, std::uint64_t);
    using Writer = void (*)(unsigned char*, std::uint64_t, float);

    Reader m_read = nullptr;
    Writer m_write = nullptr;
    std::uint32_t m_windowMinY = 0;
    std::uint32_t m_windowMaxY = 0;
    std::uint32_t m_windowMinX = 0;
    std::uint32_t m_windowMaxX = 0;
    std::uint32_t m_windowWidth = 0;
    std::uint32_t m_windowHeight = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    DataType m_dataType;
    std::uint16_t m_bandCount = 0;
    std::uint64_t m_sampleCount = 0;
    std::uint16_t m_bytesPerSample = 0;
    std::uint64_t m_byteSize = 0;
    std::uint64_t m_capacity = 0;
    std::uint64_t m_pixelStride = 0;
    std::uint64_t m_lineStride = 0;
    std::uint64_t m_bandStride = 0;
    BandLayout m_layout;
    std::unique_ptr<unsigned char[]> m_data;
};

// Trims 0.002 % of the counted samples off each end of the record's range and cuts the
// histogram to the remaining values; offset is the histogram index of value 0. False unless
// minimum, maximum and histogram are set. Indices stay inside the histogram whatever the range.
bool clipHistogram(std::uint64_t count, std::int32_t offset, BandInfo& info);
} // namespace IMAGING
