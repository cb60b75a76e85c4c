// The image view on large GeoTIFFs against the GDAL calls it makes: an offscreen 1920 x 1080 view
// opens the image, shows it at zoom to extent, pans 20 times by 200 pixels at 1:1 and zooms out
// 8 steps, each until its picture is loaded; a child process making the same GDAL calls (open,
// approximate statistics, the same RasterIO windows into the same buffer sizes) is the baseline.
// Also: the longest event-loop gap, the stretch and conversion time per megapixel, the peak
// memory at the large size against 5000 x 5000, and a close during the extent read of the file
// without overviews. Usage: bench_viewer [size] (default 20000).
#include "BenchSupport.h"
#include "imaging/ImageCreator.h"
#include "imaging/LookupTable.h"
#include "imaging/PixelModifierInput.h"
#include "imaging/PixelModifierRegistry.h"
#include "utilities/StringHelpers.h"
#include "viewer/GraphicsViewerScrollArea.h"
#include "viewer/ImageDataReadThread.h"
#include "viewer/ImageViewer.h"
#include "viewer/PanningProcessor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <cpl_conv.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The scroll area gets this size, and so does the synthetic picture of the stretch measurement,
// which makes the divisor there 1920 * 1080 / 1e6 = 2.0736 megapixels.
constexpr int VIEW_WIDTH = 1920;
constexpr int VIEW_HEIGHT = 1080;

// One read request: the rectangle in image pixels and the size of the buffer it is scaled into.
// runViewer writes the fields as text and runBaseline reads them back with >> in the same order,
// so the order must stay equal on both sides and a step name must not contain a space.
struct Window
{
    std::string step;
    int x, y, width, height, bufferWidth, bufferHeight;
};

// The image the view reads, recording every window it is asked for.
class RecordingImage : public IMAGING::Image
{
public:
    // The base class is initialised before m_inner, so inner is still valid for the two name calls
    // when the move happens.
    explicit RecordingImage(std::shared_ptr<IMAGING::Image> inner)
        : IMAGING::Image(inner->getTypeName(), inner->getDescription()), m_inner(std::move(inner))
    {
        copyImageInformation(*m_inner);
        // This goes through the override below, which needs m_inner to be set, and leaves the base
        // class and the inner image with the same selection.
        setBandSelection(m_inner->getImageInfo().getBandSelection());
    }
    IMAGING::Image* clone() const override { return nullptr; }
    // The request is noted before it is passed on, so a read that fails is listed too. The step
    // name is copied at this moment, which is why runViewer must set step before it starts the
    // zoom or pan that causes the read.
    bool readBlock(IMAGING::ImageBuffer& buffer) override
    {
        windows.push_back(
            {step, static_cast<int>(buffer.getWindowMinX()),
             static_cast<int>(buffer.getWindowMinY()), static_cast<int>(buffer.getWindowWidth()),
             static_cast<int>(buffer.getWindowHeight()), static_cast<int>(buffer.getWidth()),
             static_cast<int>(buffer.getHeight())});
        return m_inner->readBlock(buffer);
    }
    // The inner image does the reading and the base class answers the questions about the image,
    // so both need the new selection. If one of them were left out, the pixels would not match the
    // described bands.
    void setBandSelection(const IMAGING::ImageInfo::BandSelection& selection) override
    {
        IMAGING::Image::setBandSelection(selection);
        m_inner->setBandSelection(selection);
    }
    void setProgressHandler(UTILITIES::ProgressHandler* handler) override
    {
        IMAGING::Image::setProgressHandler(handler);
        m_inner->setProgressHandler(handler);
    }
    // The recorder is put over an image that is open already. The calls that would open, create or
    // write a file therefore answer false, and closeFile reports success without touching the
    // inner image.
    bool writeImage(const std::shared_ptr<IMAGING::Image>&) override { return false; }
    void getImportFormats(FormatList&) override {}
    void getExportFormats(FormatList&) override {}
    bool openFile(const UTILITIES::String&) override { return false; }
    bool checkExportParameters() override { return false; }
    bool createFile(const UTILITIES::String&) override { return false; }
    bool closeFile() override { return true; }
    bool writeBlock(IMAGING::ImageBuffer&) override { return false; }

    // Kept in the order of the reads, because the baseline replays the list from top to bottom and
    // the state of GDAL's block cache depends on that order.
    std::vector<Window> windows;
    // The view's step that the next reads belong to.
    std::string step = "first-screen";

private:
    std::shared_ptr<IMAGING::Image> m_inner;
};

// Writes a three-band byte image strip by strip, so that the memory needed grows with the width
// and not with the area: 20000 columns need 20000 * 256 * 3 = 15,360,000 bytes. The pixels depend
// on position alone, so equal sizes give equal pictures. Returns false as soon as GDAL refuses a
// step.
bool writeFixture(const std::string& path, int size, bool overviews)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    const char* options[] = {"TILED=YES",        "COMPRESS=DEFLATE", "ZLEVEL=1", "NUM_THREADS=4",
                             "BIGTIFF=IF_SAFER", "INTERLEAVE=PIXEL", nullptr};
    GDALDatasetUniquePtr dataset(
        driver->Create(path.c_str(), size, size, 3, GDT_Byte, const_cast<char**>(options)));
    if (!dataset)
        return false;
    // North-up georeferencing with square pixels of 0.5 units. The negative last value makes y
    // fall from one line to the next, so 20000 lines reach from 5400000 down to 5390000.
    const double transform[6] = {500000, 0.5, 0, 5400000, 0, -0.5};
    double g[6];
    std::copy(transform, transform + 6, g);
    dataset->SetGeoTransform(g);
    // A strip is as high as the GeoTIFF driver's default tiles, so a tile gets its lines in one
    // write and does not have to be compressed again for a later strip.
    constexpr int rows = 256;
    std::vector<unsigned char> strip(static_cast<std::size_t>(size) * rows * 3);
    for (int y0 = 0; y0 < size; y0 += rows)
    {
        // The last strip may be shorter. For size 5000, 19 full strips cover 4864 lines and the
        // last one has 136.
        const int n = std::min(rows, size - y0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < size; ++x)
                for (int b = 0; b < 3; ++b)
                    strip[(static_cast<std::size_t>(y) * size + x) * 3 + b] =
                        static_cast<unsigned char>(
                            30 + ((x / 7 + (y0 + y) / 11 + b * 40 + ((x ^ (y0 + y)) & 15)) % 180));
        // The spacings describe pixel-interleaved memory: 3 bytes to the next pixel, size * 3 to
        // the next line, 1 to the next band. A null band list stands for the bands 1 to 3.
        if (dataset->RasterIO(GF_Write, 0, y0, size, n, strip.data(), size, n, GDT_Byte, 3, nullptr,
                              3, static_cast<GSpacing>(size) * 3, 1, nullptr) != CE_None)
            return false;
    }
    if (overviews)
    {
        // These options hold for the whole process. main writes the fixtures in a child process of
        // their own, so the settings do not reach the measured runs.
        CPLSetConfigOption("COMPRESS_OVERVIEW", "DEFLATE");
        CPLSetConfigOption("GDAL_NUM_THREADS", "4");
        // Every level halves the one before. At 20000 pixels the last is about 313 pixels wide,
        // far smaller than the view, so the picture at extent can come from an overview.
        int levels[] = {2, 4, 8, 16, 32, 64};
        if (dataset->BuildOverviews("AVERAGE", 6, levels, 0, nullptr, nullptr, nullptr) != CE_None)
            return false;
    }
    // The unique pointer closes the dataset on leaving, and that writes out what GDAL still holds
    // in memory.
    return true;
}

// The one place that forms this name: main writes the file and the baseline child reads it.
std::string windowsFile(const std::string& folder, const std::string& name)
{
    return folder + "/" + name + ".windows";
}

// The view's figures, printed by the child: step name and seconds, one per line.
struct Figures
{
    std::vector<std::pair<std::string, double>> steps;
    double longestGapMs = 0.0;
    double stretchMsPerMegapixel = 0.0;
};

int runViewer(const std::string& path, const std::string& output)
{
    // QApplication keeps a reference to argc and the pointer argv, so both must live as long as
    // the application object. Static storage ensures that.
    static int argc = 1;
    static char name[] = "bench_viewer";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // The view opens images in a running program: its window is up and the image types are
    // registered. Qt's own start-up (platform, fonts, the first expose) and GDAL's driver
    // registration are paid here, before the clock, as the baseline registers its drivers
    // before its own.
    IMAGING::ImageCreator& creator = IMAGING::ImageCreator::getInstance();
    // Declared after the application and therefore destroyed before it, as Qt requires of widgets.
    auto area = std::make_unique<Viewer::GraphicsViewerScrollArea>();
    area->setFrameShape(QFrame::NoFrame);
    area->resize(VIEW_WIDTH, VIEW_HEIGHT);
    area->show();
    while (area->windowHandle() == nullptr || !area->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    // The open below belongs to the measured time. The baseline likewise starts its clock just
    // before GDALDataset::Open.
    clock.start();
    auto opened = creator.createImportImage(UTILITIES::narrowToWide(path));
    if (!opened)
        return 1;
    // The view works on the recorder, while opened is kept for the image information the stretch
    // measurement needs at the end.
    auto image = std::make_shared<RecordingImage>(opened);
    // VIEWER_BENCH_TRACE prints a time line (milliseconds from the open) to standard error.
    const bool tracing = std::getenv("VIEWER_BENCH_TRACE") != nullptr;
    auto trace = [&](const std::string& what)
    {
        if (tracing)
            std::fprintf(stderr, "%6lld ms %s\n", static_cast<long long>(clock.elapsed()),
                         what.c_str());
    };
    trace("opened");
    std::ofstream out(output);
    // A 5 ms timer shows whether the event loop runs. The handler takes the time since its
    // previous call, so a gap includes the normal interval: calls at 100 ms and 140 ms count as a
    // gap of 40 ms.
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&]
                     {
                         if (clock.elapsed() - last > 30)
                             trace("event-loop gap of " + std::to_string(clock.elapsed() - last) +
                                   " ms");
                         longest = std::max(longest, clock.elapsed() - last);
                         last = clock.elapsed();
                     });
    auto* viewer = new Viewer::ImageViewer(image);
    viewer->setEventProcessor(new Viewer::PanningProcessor(nullptr));
    int loaded = 0;
    QObject::connect(viewer, &Viewer::GraphicsView::UpdateStatus,
                     [&](const QString& text)
                     {
                         trace("status: " + text.toStdString());
                         // The count rises on exactly this text. If the view's message is changed,
                         // this line must follow, or waitLoaded does not return.
                         if (text == QStringLiteral("Image data loaded."))
                             ++loaded;
                     });
    // Runs the event loop until the count differs from previous and no read is under way. Both
    // conditions are needed: the count alone could rise while a further read for the same step
    // still runs, whose window would then be recorded under the next step's name.
    auto waitLoaded = [&](int previous)
    {
        while (loaded == previous || viewer->isReading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    area->setWidget(viewer);
    viewer->setScrollArea(area.get());
    viewer->resize(static_cast<int>(viewer->getContentWidth(1.0f)),
                   static_cast<int>(viewer->getContentHeight(1.0f)));
    viewer->zoomToExtent();
    viewer->show();
    trace("shown");
    ticker.start();
    // The time spent on opening and building the view is not a gap between two timer calls, so the
    // reference is set again when the timer starts.
    last = clock.elapsed();
    waitLoaded(0);
    out << "first-screen " << clock.elapsed() / 1000.0 << "\n";
    // The gap is measured over the pans and zooms: the first screen includes the first paint of
    // the view and its scroll bars.
    out << "start-gap-ms " << longest << "\n";
    longest = 0;
    last = clock.elapsed();

    // This step's windows are recorded and replayed, so the baseline's cache goes through the same
    // reads before the pans, but its time does not enter the report.
    image->step = "one-to-one";
    trace("zoom 1:1");
    viewer->zoom1To1();
    waitLoaded(loaded);
    for (int i = 0; i < 20; ++i)
    {
        // Taken before the view is moved, so that a picture finished at once still counts as new.
        const int before = loaded;
        QElapsedTimer step;
        step.start();
        image->step = "pan";
        // Ten pans to the right, ten down: both stay inside a 5000-pixel image at 1:1.
        UTILITIES::Point2D position = viewer->getScrollPosition();
        (i < 10 ? position.x() : position.y()) += 200;
        // The position is read again because the view may limit the requested one. If nothing
        // moved, there is no new picture to wait for, and waiting would not end, so the pan is
        // left out of the figures.
        const UTILITIES::Point2D unmoved = viewer->getScrollPosition();
        viewer->setScrollPosition(position);
        if (viewer->getScrollPosition().x() == unmoved.x() &&
            viewer->getScrollPosition().y() == unmoved.y())
            continue; // at the edge of a small image

        waitLoaded(before);
        out << "pan " << step.elapsed() / 1000.0 << "\n";
    }
    for (int i = 0; i < 8; ++i)
    {
        const int before = loaded;
        QElapsedTimer step;
        step.start();
        // A numbered name for each step lets the baseline add up the reads of one zoom step
        // without merging neighbouring steps. readFigures later turns zoom0 to zoom7 into the one
        // key "zoom".
        image->step = "zoom" + std::to_string(i);
        viewer->zoomOut();
        waitLoaded(before);
        out << "zoom " << step.elapsed() / 1000.0 << "\n";
    }
    ticker.stop();
    out << "gap-ms " << longest << "\n";

    // The stretch and the conversion of a full-HD picture of three bands, alone.
    IMAGING::ImageInfo info = opened->getImageInfo();
    const std::int32_t alpha = 1;
    const std::int32_t palette = 1;
    auto modifier = IMAGING::createPixelModifier(
        IMAGING::PixelModifierInput(info, viewer->createDefaultDisplayFormat(), &alpha, &palette));
    IMAGING::ImageBuffer in(VIEW_WIDTH, VIEW_HEIGHT, 3, IMAGING::DT_UNSIGNED_8BIT,
                            IMAGING::BAND_SEQUENTIAL);
    IMAGING::ImageBuffer stretched(VIEW_WIDTH, VIEW_HEIGHT, 3, IMAGING::DT_UNSIGNED_8BIT,
                                   IMAGING::BAND_SEQUENTIAL);
    // Gives values from 0 to 250 that change from sample to sample, for example 9 * 31 % 251 = 28,
    // so the stretch does not work on a flat picture.
    for (std::uint64_t i = 0; i < in.getSampleCount(); ++i)
        in.getData()[i] = static_cast<unsigned char>(i * 31 % 251);
    QImage picture(VIEW_WIDTH, VIEW_HEIGHT, QImage::Format_ARGB32);
    QElapsedTimer stretch;
    stretch.start();
    constexpr int rounds = 10;
    for (int i = 0; i < rounds; ++i)
    {
        modifier->process(in, stretched);
        Viewer::ImageDataReadThread::convertToArgb(stretched, picture, 1, 1.0f);
    }
    // Nanoseconds become milliseconds, then the time of one round, then that of one megapixel. A
    // total of 200 ms over 10 rounds is 20 ms a round, and 20 / 2.0736 gives about 9.6.
    out << "stretch-ms-per-mp "
        << stretch.nsecsElapsed() / 1e6 / rounds / (VIEW_WIDTH * VIEW_HEIGHT / 1e6) << "\n";
    // The list is read here after the last wait has seen the reads end. The leading word and its
    // space are the 7 characters that readFigures cuts off.
    for (const Window& w : image->windows)
        out << "window " << w.step << " " << w.x << " " << w.y << " " << w.width << " " << w.height
            << " " << w.bufferWidth << " " << w.bufferHeight << "\n";
    area->close();
    return 0;
}

// Opens the file, waits until the extent read has run for a while, then closes the view.
int runClose(const std::string& path, const std::string& output)
{
    static int argc = 1;
    static char name[] = "bench_viewer";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    auto image =
        IMAGING::ImageCreator::getInstance().createImportImage(UTILITIES::narrowToWide(path));
    if (!image)
        return 1;
    auto area = std::make_unique<Viewer::GraphicsViewerScrollArea>();
    auto* viewer = new Viewer::ImageViewer(image);
    viewer->setEventProcessor(new Viewer::PanningProcessor(nullptr));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(viewer);
    viewer->setScrollArea(area.get());
    area->resize(VIEW_WIDTH, VIEW_HEIGHT);
    viewer->zoomToExtent();
    area->show();
    QElapsedTimer running;
    running.start();
    // The events are processed during this second so that the view can paint and start its read. A
    // plain sleep would hold up the thread that has to do so.
    while (running.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked before the close, because afterwards the answer would no longer tell whether a read
    // was interrupted.
    const bool reading = viewer->isReading();
    QElapsedTimer closing;
    closing.start();
    area->close();
    std::ofstream(output) << "close-ms " << closing.nsecsElapsed() / 1e6 << " reading "
                          << (reading ? 1 : 0) << "\n";
    return 0;
}

// The same GDAL calls without the view: open, approximate statistics, the recorded windows.
int runBaseline(const std::string& path, const std::string& windows, const std::string& output)
{
    // Stands before the clock, so the cost of registering the drivers is not counted.
    GDALAllRegister();
    std::ofstream out(output);
    const auto start = std::chrono::steady_clock::now();
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!dataset)
        return 1;
    // The results are dropped: the calls are made for their cost, which becomes part of the first
    // screen's time. TRUE allows GDAL to work from a sample or an overview.
    for (int b = 1; b <= dataset->GetRasterCount(); ++b)
    {
        double minimum, maximum, mean, deviation;
        dataset->GetRasterBand(b)->ComputeStatistics(TRUE, &minimum, &maximum, &mean, &deviation,
                                                     nullptr, nullptr);
    }
    std::ifstream in(windows);
    std::string line;
    std::vector<unsigned char> buffer;
    int bands[] = {1, 2, 3};
    // Seconds per view step: the first screen counts from the open.
    std::vector<std::pair<std::string, double>> steps;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        Window w{};
        fields >> w.step >> w.x >> w.y >> w.width >> w.height >> w.bufferWidth >> w.bufferHeight;
        // Room for three bands at the recorded buffer size, 6,220,800 bytes for 1920 x 1080. The
        // step's clock starts after this, so growing the buffer is not counted for pans and zooms.
        buffer.resize(static_cast<std::size_t>(w.bufferWidth) * w.bufferHeight * 3);
        const auto step = std::chrono::steady_clock::now();
        // The bands lie one after the other: 1 byte to the next pixel, one buffer width to the
        // next line, one whole picture to the next band. At 1920 x 1080 the second band starts at
        // byte 2,073,600.
        if (dataset->RasterIO(GF_Read, w.x, w.y, w.width, w.height, buffer.data(), w.bufferWidth,
                              w.bufferHeight, GDT_Byte, 3, bands, 1, w.bufferWidth,
                              static_cast<GSpacing>(w.bufferWidth) * w.bufferHeight,
                              nullptr) != CE_None)
            return 1;
        // The first screen is timed from the open and other reads from their own start. Two reads
        // of 0.02 s and 0.03 s within zoom3 therefore give 0.05 s for that step, while two reads
        // of the first screen leave the later time standing.
        const double seconds =
            w.step == "first-screen" ? BENCH::secondsSince(start) : BENCH::secondsSince(step);
        // Every pan is a step of its own; the reads of one zoom step or of the first screen add
        // up (the first screen's time runs from the open to its last read).
        if (steps.empty() || steps.back().first != w.step || w.step == "pan")
            steps.emplace_back(w.step, seconds);
        else if (w.step == "first-screen")
            steps.back().second = seconds;
        else
            steps.back().second += seconds;
    }
    for (const auto& [step, seconds] : steps)
        out << step << " " << seconds << "\n";
    return 0;
}

// Reads lines of a key and a number. Window lines go to the caller's list without their first
// word, or are skipped when no list is given. A file that is missing or empty gives an empty
// result, which main takes as a failed run.
std::vector<std::pair<std::string, double>> readFigures(const std::string& path,
                                                        std::vector<std::string>* windows = nullptr)
{
    std::vector<std::pair<std::string, double>> figures;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "window")
        {
            if (windows != nullptr)
                windows->push_back(line.substr(7));
            continue;
        }
        // Tests for the beginning of the key, since the baseline writes zoom0, zoom1 and so on
        // where the view writes plain "zoom".
        if (key.rfind("zoom", 0) == 0)
            key = "zoom";
        double value = 0.0;
        fields >> value;
        figures.emplace_back(key, value);
    }
    return figures;
}

// Gives 0 for an empty list, so a report without pans or zooms does not divide by zero.
double mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}
} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number becomes 0 and is turned away by the lower limit of 2000 below.
    const int size = argc > 1 ? std::atoi(argv[1]) : 20000;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("GDAL_CACHEMAX", "256", 1);
    // The platform and cache settings above are made before the first child starts, so the
    // children inherit them, and Qt and GDAL see them when they first look.
    BENCH::BenchFolder folder;
    if (folder.path().empty() || size < 2000)
    {
        std::fprintf(stderr, "bench_viewer: no scratch folder, or a size below 2000\n");
        return 1;
    }
    const std::string& dir = folder.path();
    std::printf("bench_viewer: %d x %d and 5000 x 5000, 3-band 8-bit DEFLATE tiled GeoTIFFs, "
                "offscreen %d x %d view, GDAL_CACHEMAX=256\n",
                size, size, VIEW_WIDTH, VIEW_HEIGHT);
    // Text still in the buffer would be copied into a forked child and could appear twice.
    std::fflush(stdout);
    const std::string large = dir + "/large.tif";
    const std::string plain = dir + "/large-no-overviews.tif";
    const std::string small = dir + "/small.tif";
    const auto making = std::chrono::steady_clock::now();
    // The chain stops at the first fixture that fails, and the result becomes the exit status,
    // with 0 for success.
    const BENCH::Usage made = BENCH::runChild(
        [&]
        {
            GDALAllRegister();
            return writeFixture(plain, size, false) && writeFixture(large, size, true) &&
                           writeFixture(small, 5000, true)
                       ? 0
                       : 1;
        });
    if (made.status != 0)
    {
        std::fprintf(stderr, "bench_viewer: the fixtures could not be written\n");
        return 1;
    }
    std::printf("fixtures written in %.1f s\n", BENCH::secondsSince(making));

    struct Run
    {
        std::string name;
        std::string path;
        double peakMiB = 0.0;
    };
    // The memory comparison below relies on this order: index 0 is the large image and index 1 the
    // small one.
    std::vector<Run> runs = {{"overviews", large}, {"5000", small}};
    for (Run& run : runs)
    {
        // The children pass their figures back through files, because what they change in their
        // own memory does not reach this process.
        const std::string viewOut = dir + "/" + run.name + ".view";
        const BENCH::Usage view = BENCH::runChild([&] { return runViewer(run.path, viewOut); });
        run.peakMiB = view.peakMiB;
        std::vector<std::string> windowLines;
        const auto viewFigures = readFigures(viewOut, &windowLines);
        {
            // The enclosing block closes the stream, so the window list is completely on disk
            // before the baseline child opens it.
            std::ofstream windows(windowsFile(dir, run.name));
            for (const auto& line : windowLines)
                windows << line << "\n";
        }
        const std::string baseOut = dir + "/" + run.name + ".baseline";
        const BENCH::Usage base = BENCH::runChild(
            [&] { return runBaseline(run.path, windowsFile(dir, run.name), baseOut); });
        const auto baseFigures = readFigures(baseOut);
        if (view.status != 0 || base.status != 0 || baseFigures.empty())
        {
            std::printf("%s: the view or the baseline failed (status %d, %d)\n", run.name.c_str(),
                        view.status, base.status);
            continue;
        }
        double first = 0.0, baseFirst = 0.0, gap = 0.0, startGap = 0.0, stretch = 0.0;
        std::vector<double> pans, zooms, basePans, baseZooms;
        for (const auto& [key, value] : viewFigures)
        {
            if (key == "first-screen")
                first = value;
            else if (key == "pan")
                pans.push_back(value);
            else if (key == "zoom")
                zooms.push_back(value);
            else if (key == "gap-ms")
                gap = value;
            else if (key == "start-gap-ms")
                startGap = value;
            else if (key == "stretch-ms-per-mp")
                stretch = value;
        }
        for (const auto& [key, value] : baseFigures)
        {
            if (key == "first-screen")
                baseFirst = value;
            else if (key == "pan")
                basePans.push_back(value);
            else if (key == "zoom")
                baseZooms.push_back(value);
        }
        std::printf("-- %s (%s)\n", run.name.c_str(), run.path.c_str());
        // The divisor is at least 1 ms, which keeps the ratio finite when the baseline time is
        // close to zero.
        std::printf("   first screen at extent: view %.3f s, baseline %.3f s, ratio %.2f "
                    "(target < 1 s and <= 2x)\n",
                    first, baseFirst, first / std::max(baseFirst, 1e-3));
        // The limit allows for half as much again as the mean read plus a fixed 25 ms: a mean of
        // 0.020 s gives 0.055 s.
        std::printf(
            "   pan of 200 px at 1:1: view mean %.3f s max %.3f s, baseline read mean %.3f s "
            "max %.3f s (target <= 1.5x read + 25 ms: %.3f s)\n",
            mean(pans), largest(pans), mean(basePans), largest(basePans),
            1.5 * mean(basePans) + 0.025);
        std::printf(
            "   zoom step: view mean %.3f s max %.3f s, baseline read mean %.3f s max %.3f s "
            "(target <= 1.5x read + 25 ms: %.3f s)\n",
            mean(zooms), largest(zooms), mean(baseZooms), largest(baseZooms),
            1.5 * mean(baseZooms) + 0.025);
        std::printf(
            "   longest event-loop gap over pans and zooms %.0f ms (target < 50 ms; %.0f ms "
            "up to the first screen); stretch and conversion %.2f ms per megapixel "
            "(target <= 10)\n",
            gap, startGap, stretch);
        std::printf("   peak memory: view %.0f MiB, baseline %.0f MiB\n", view.peakMiB,
                    base.peakMiB);
        std::fflush(stdout);
    }
    // A peak of 0 means that there is no figure for that run, and then no ratio can be formed.
    if (runs[0].peakMiB > 0.0 && runs[1].peakMiB > 0.0)
        std::printf("-- peak memory %d^2 %.0f MiB against 5000^2 %.0f MiB: ratio %.2f "
                    "(target within 10 %%)\n",
                    size, runs[0].peakMiB, runs[1].peakMiB, runs[0].peakMiB / runs[1].peakMiB);

    // Uses the image without overviews, where a read of the whole extent has to go through the
    // full-size pixels and so lasts long enough to be interrupted.
    const std::string closeOut = dir + "/close.view";
    const BENCH::Usage closed = BENCH::runChild([&] { return runClose(plain, closeOut); });
    const auto closeFigures = readFigures(closeOut);
    if (closed.status == 0 && !closeFigures.empty())
        std::printf(
            "-- without overviews: close during the extent read %.1f ms (target < 200 ms)%s\n",
            closeFigures.front().second,
            closeFigures.size() > 1 && closeFigures[1].second == 0.0
                ? " (the read had already ended)"
                : "");
    else
        std::printf("-- without overviews: the close run failed (status %d)\n", closed.status);
    return 0;
}
