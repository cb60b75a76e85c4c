#pragma once

#include "imaging/ImagingTestSupport.h"
#include "support/ScratchFolder.h"
#include "viewer/GraphicsView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gdal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VIEWER_TEST
{
// The Qt application of the test executable, on the offscreen platform.
inline void ensureApplication()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "viewer_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

// Spins the event loop until the condition holds; false after the time-out.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Every test gets its own scratch folder and per-user folder, and the Qt application.
class ViewerTest : public ::testing::Test
{
protected:
    ViewerTest() : m_appData("APPDATA", scratch.native("appdata")) { ensureApplication(); }

    TESTING::ScratchFolder scratch;

private:
    TESTING::ScopedEnvironment m_appData;
};

// Content of a fixed size for the view's zoom and pan behaviour.
class TestContentView : public Viewer::GraphicsView
{
public:
    TestContentView(float width, float height) : m_width(width), m_height(height) {}

    float getContentWidth(float zoomFactor) const override { return m_width * zoomFactor; }
    float getContentHeight(float zoomFactor) const override { return m_height * zoomFactor; }

private:
    float m_width;
    float m_height;
};

// An image in memory whose reads wait until the test opens the latch (or the image's progress
// handler cancels), and which records what every read got.
class LatchImage : public IMAGING_TEST::MemoryImage
{
public:
    struct Read
    {
        std::uint32_t windowX = 0;
        std::uint32_t windowY = 0;
        std::uint32_t windowWidth = 0;
        std::uint32_t windowHeight = 0;
        std::size_t bufferBands = 0;
        std::size_t selectedBands = 0;
    };

    bool readBlock(IMAGING::ImageBuffer& buffer) override
    {
        Read read{buffer.getWindowMinX(),  buffer.getWindowMinY(),
                  buffer.getWindowWidth(), buffer.getWindowHeight(),
                  buffer.getBandCount(),   getImageInfo().getBandSelection().size()};
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_reads.push_back(read);
            ++m_started;
            // A closed latch stands for a read of 30 s that only a cancel ends early.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (m_closed && !getProgressHandler()->isCanceled() &&
                   std::chrono::steady_clock::now() < end)
                m_changed.wait_for(lock, std::chrono::milliseconds(2));
            if (getProgressHandler()->isCanceled())
            {
                ++m_canceled;
                return false;
            }
        }
        return IMAGING_TEST::MemoryImage::readBlock(buffer);
    }

    // While closed, every read waits.
    void close(bool closed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = closed;
        m_changed.notify_all();
    }
    int started() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started;
    }
    int canceled() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_canceled;
    }
    std::vector<Read> reads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_started = 0;
    int m_canceled = 0;
    std::vector<Read> m_reads;
};

// A GeoTIFF or VRT written by GDAL for the viewer tests. Samples are value(x, y, band).
struct ViewerRaster
{
    int width = 40;
    int height = 30;
    int bands = 3;
    GDALDataType type = GDT_Byte;
    std::vector<std::string> options;     // creation options, "NAME=VALUE"
    std::vector<GDALColorInterp> colours; // per band; empty: the driver's own
    std::vector<GDALColorEntry> palette;  // for band 1
    int epsg = 0;
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool georeferenced = false;
    std::function<double(int, int, int)> value = [](int x, int y, int b)
    { return (x * 7 + y * 13 + b * 50) % 256; };

    // Writes a GeoTIFF (or, with colours that a TIFF cannot hold, a VRT over a plain GeoTIFF
    // beside it); false with the reason on failure.
    bool write(const std::string& path, std::string& error) const;
};

// The artefact folder below the build folder.
std::string artefactPath(const std::string& name);
} // namespace VIEWER_TEST
