/*
 * Stands in for a log and for an image file, so that tests can run imaging code and then look at
 * what it did. RecordingProtocol collects log lines for count and contains. MemoryImage serves
 * reads from a buffer that define or createFile allocates, and notes read sizes and file creation
 * in public members. Its failure switches make reads fail on demand.
 */
#pragma once

#include "imaging/Image.h"
#include "imaging/ImageBuffer.h"
#include "utilities/Protocol.h"
#include "utilities/StringHelpers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace IMAGING_TEST
{
// Keeps every line with its level.
class RecordingProtocol : public UTILITIES::Protocol
{
public:
    RecordingProtocol() { setLevel(DEBUG_OUTPUT); }

    using UTILITIES::Protocol::writeLine;
    // Narrow text is widened first, so both overloads fill one list and searches need only wide
    // strings.
    void writeLine(const std::string& text, unsigned int level) override
    {
        lines.emplace_back(UTILITIES::narrowToWide(text), level);
    }
    void writeLine(const std::wstring& text, unsigned int level) override
    {
        lines.emplace_back(text, level);
    }

    // Both the whole text and the level must match; contains accepts a part of the line but is
    // just as strict about the level.
    std::size_t count(const std::wstring& text, unsigned int level) const
    {
        std::size_t n = 0;
        for (const auto& line : lines)
            if (line.first == text && line.second == level)
                ++n;
        return n;
    }
    bool contains(const std::wstring& part, unsigned int level) const
    {
        for (const auto& line : lines)
            if (line.first.find(part) != std::wstring::npos && line.second == level)
                return true;
        return false;
    }

    std::vector<std::pair<std::wstring, unsigned int>> lines;
};

// An image held in memory: one band-sequential buffer of its size. Reading resamples the window
// by nearest neighbour and records the size of every buffer read; "creating" allocates the
// buffer, writing copies into it.
class MemoryImage : public IMAGING::Image
{
public:
    MemoryImage() : IMAGING::Image(UTXT("MemoryImage"), UTXT("Image in memory")) {}

    // The caller owns the result. The copy constructor passes on only the base class part, so a
    // clone has no samples, an empty readSizes and cleared switches, and its reads fail until
    // define or createFile has run.
    IMAGING::Image* clone() const override { return new MemoryImage(*this); }

    // Sets size, bands and type and allocates the samples (all 0).
    void define(std::uint32_t width, std::uint32_t height, std::uint32_t bands,
                IMAGING::DataType type)
    {
        setHeight(height);
        setWidth(width);
        setBandCount(bands);
        setDataType(type);
        // This has to come last, because allocate takes size, band count and type from the image
        // information set above. It replaces the old buffer, so references obtained from pixels()
        // before are no longer valid.
        allocate();
    }

    IMAGING::ImageBuffer& pixels() { return *m_pixels; }

    bool readBlock(IMAGING::ImageBuffer& buffer) override
    {
        // Noted before any check, so failed reads are counted too.
        readSizes.emplace_back(buffer.getWidth(), buffer.getHeight());
        if (!m_pixels || failReads)
            return false;
        // The row is an image row, not a buffer row, and the window's end is exclusive: a window
        // of 50 rows from 100 fails for row 149 but not for 150.
        if (failAtRow && buffer.getWindowMinY() <= *failAtRow &&
            *failAtRow < buffer.getWindowMinY() + buffer.getWindowHeight())
            return false;
        const auto& selection = getImageInfo().getBandSelection();
        if (buffer.getBandCount() != selection.size())
            return false;
        for (std::uint32_t b = 0; b < selection.size(); ++b)
            for (std::uint32_t y = 0; y < buffer.getHeight(); ++y)
                for (std::uint32_t x = 0; x < buffer.getWidth(); ++x)
                {
                    // Scales the buffer column to the window and cuts off the fraction: with 1000
                    // columns read into 500, x = 499 takes column 998. The 64-bit product keeps
                    // large images from overflowing. The window must lie inside the image, as
                    // nothing here limits it.
                    const auto sx = static_cast<std::uint32_t>(
                        buffer.getWindowMinX() +
                        std::uint64_t(x) * buffer.getWindowWidth() / buffer.getWidth());
                    const auto sy = static_cast<std::uint32_t>(
                        buffer.getWindowMinY() +
                        std::uint64_t(y) * buffer.getWindowHeight() / buffer.getHeight());
                    buffer.writeSample(
                        buffer.sampleIndex(x, y, b),
                        m_pixels->readSample(m_pixels->sampleIndex(sx, sy, selection[b])));
                }
        return true;
    }
    bool writeImage(const std::shared_ptr<IMAGING::Image>&) override { return false; }
    void getImportFormats(FormatList& formats) override
    {
        formats.push_back(createFormat(UTXT("mem"), UTXT("Memory"), UTXT("mem")));
    }
    void getExportFormats(FormatList& formats) override { getImportFormats(formats); }
    bool openFile(const UTILITIES::String&) override { return false; }
    bool checkExportParameters() override { return true; }
    bool createFile(const UTILITIES::String&) override
    {
        // Size, bands and type must be set by now, since the buffer is made from them.
        allocate();
        created = true;
        return true;
    }
    bool closeFile() override { return true; }
    bool writeBlock(IMAGING::ImageBuffer&) override { return true; }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> readSizes;
    bool failReads = false;
    // A read of a window holding this row fails.
    std::optional<std::uint64_t> failAtRow;
    bool created = false;

private:
    MemoryImage(const MemoryImage& other) : IMAGING::Image(other) {}

    void allocate()
    {
        const auto& info = getImageInfo();
        m_pixels = std::make_unique<IMAGING::ImageBuffer>(
            info.getWidth(), info.getHeight(), static_cast<std::uint16_t>(info.getBandCount()),
            info.getDataType(), IMAGING::BAND_SEQUENTIAL);
        m_pixels->fill(0.0f);
    }

    std::unique_ptr<IMAGING::ImageBuffer> m_pixels;
};
} // namespace IMAGING_TEST
