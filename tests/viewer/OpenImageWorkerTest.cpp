/*
 * Checks what an image opening reports and leaves behind when it runs through a
 * Viewer::OpenImageWorker. Four tests call openImage() directly on the test's thread and then look
 * at the signals, the kept messages or the image. The fifth starts an opening from a viewer window
 * and closes it while SlowOpening holds the opener; the last does much the same in a separate
 * process that also quits. The opener is set on the class, not on a worker, so it has to be in
 * place before the opening starts.
 */
#include "viewer/OpenImageWorker.h"

#include "ViewerWindowTestSupport.h"
#include "main/ProcessResult.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>

#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace VIEWER_TEST;

namespace
{
// An opening that takes up to 3 s unless the test lets it finish earlier.
struct SlowOpening
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};
    std::atomic<int> workersDestroyed{0};

    Viewer::OpenImageWorker::ImageOpener opener()
    {
        return [this](const UTILITIES::String&, UTILITIES::Protocol*,
                      UTILITIES::ProgressHandler* handler) -> std::shared_ptr<IMAGING::Image>
        {
            // The handler is the worker itself when this cast succeeds. The connection names no
            // receiver, so the lambda runs at once on whichever thread destroys the worker; hence
            // the atomic counter, and hence this object must outlive the worker.
            if (auto* worker = dynamic_cast<Viewer::OpenImageWorker*>(handler))
                QObject::connect(worker, &QObject::destroyed, [this] { ++workersDestroyed; });
            inside = true;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate covers a release() that came before the wait as well as spurious
                // wake-ups. Without a release the wait ends after 3 s and the opening still
                // succeeds.
                changed.wait_for(lock, std::chrono::seconds(3), [this] { return released; });
            }
            auto image = std::make_shared<IMAGING_TEST::MemoryImage>();
            image->define(8, 6, 1, IMAGING::DT_UNSIGNED_8BIT);
            inside = false;
            done = true;
            return image;
        };
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

class OpenImageWorkerTest : public ViewerWindowTest
{
};
} // namespace

TEST_F(OpenImageWorkerTest, UnsupportedFileReportsFailureOnceWithoutStatus)
{
    Viewer::OpenImageWorker::setImageOpener(nullptr);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the worker opens the file.
    std::ofstream(scratch.native("x.tif")) << "no image\n";
    Viewer::OpenImageWorker worker(UTILITIES::narrowToWide(scratch.native("x.tif")));
    QSignalSpy finished(&worker, &Viewer::OpenImageWorker::openFinished);
    QSignalSpy statuses(&worker, &Viewer::OpenImageWorker::statusUpdate);
    worker.openImage();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(statuses.count(), 0);
    EXPECT_EQ(worker.getImage(), nullptr);
    EXPECT_EQ(worker.getLocation(), UTILITIES::narrowToWide(scratch.native("x.tif")));
    // The factory's own line is among the kept protocol lines.
    const UTILITIES::StringList messages = worker.getMessages();
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), UTXT("Not supported import image format.")),
        messages.end());
}

TEST_F(OpenImageWorkerTest, OnlyWideStatusTextsReachTheSignal)
{
    Viewer::OpenImageWorker::setImageOpener(
        [](const UTILITIES::String&, UTILITIES::Protocol*, UTILITIES::ProgressHandler* handler)
        {
            handler->setStatus(std::wstring(L"wide text \u00e4"));
            handler->setStatus(std::string("narrow text"));
            handler->updateProgress(50);
            handler->setProgress(70);
            return std::shared_ptr<IMAGING::Image>();
        });
    Viewer::OpenImageWorker worker(UTXT("anything"));
    QSignalSpy statuses(&worker, &Viewer::OpenImageWorker::statusUpdate);
    worker.openImage();
    // Of the four calls only the std::wstring one may emit; the narrow text and the values 50 and
    // 70 must leave the count at 1.
    ASSERT_EQ(statuses.count(), 1);
    EXPECT_EQ(statuses.at(0).at(0).toString(), QStringLiteral("wide text \u00e4"));
}

TEST_F(OpenImageWorkerTest, ImageOutlivesTheWorkerWithoutPointingBackToIt)
{
    UTILITIES::Protocol* seenProtocol = nullptr;
    Viewer::OpenImageWorker::setImageOpener(
        [&](const UTILITIES::String&, UTILITIES::Protocol* protocol,
            UTILITIES::ProgressHandler* handler)
        {
            seenProtocol = protocol;
            auto image = std::make_shared<IMAGING_TEST::MemoryImage>();
            image->define(8, 6, 1, IMAGING::DT_UNSIGNED_8BIT);
            image->setProtocol(protocol);
            // Ties the image to the worker's handler on purpose: the worker has to undo this
            // before it goes, or the image would keep a pointer to a destroyed object.
            image->setProgressHandler(handler);
            protocol->writeLine(std::wstring(L"kept"), UTILITIES::Protocol::NORMAL_OUTPUT);
            protocol->writeLine(std::wstring(L"debug only"), UTILITIES::Protocol::DEBUG_OUTPUT);
            return image;
        });
    auto worker = std::make_unique<Viewer::OpenImageWorker>(UTXT("memory"));
    QSignalSpy finished(worker.get(), &Viewer::OpenImageWorker::openFinished);
    worker->openImage();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(worker->getMessages(), UTILITIES::StringList{UTXT("kept")});
    std::shared_ptr<IMAGING::Image> image = worker->getImage();
    ASSERT_NE(image, nullptr);
    // Converted to the base type while the worker lives; after the reset the address is only
    // compared, never followed.
    const UTILITIES::ProgressHandler* handler = worker.get();
    worker.reset();
    EXPECT_EQ(image->getImageInfo().getWidth(), 8u);
    EXPECT_NE(image->getProgressHandler(), handler);
    EXPECT_NE(seenProtocol, nullptr);
    // Writing to the image's protocol after the worker went must not reach the worker's.
    image->getProgressHandler()->setStatus(std::wstring(L"after"));
}

TEST_F(OpenImageWorkerTest, MessagesNeverHoldTheStreamsCredentials)
{
    Viewer::OpenImageWorker::setImageOpener(
        [](const UTILITIES::String& location, UTILITIES::Protocol* protocol,
           UTILITIES::ProgressHandler*)
        {
            protocol->writeLine(UTXT("cannot open ") + location, 1);
            protocol->writeLine(std::wstring(L"password s3cret rejected"), 1);
            protocol->writeLine(std::wstring(L"Not supported import image format."), 1);
            return std::shared_ptr<IMAGING::Image>();
        });
    Viewer::OpenImageWorker worker(UTXT("ecwp://server/images/city.ecw|anna|s3cret"));
    worker.openImage();
    // Of three lines two remain: the first is cut at the location's first |, the one holding
    // s3cret is missing altogether, and the third passes unchanged.
    EXPECT_EQ(worker.getMessages(),
              (UTILITIES::StringList{UTXT("cannot open ecwp://server/images/city.ecw"),
                                     UTXT("Not supported import image format.")}));
}

TEST_F(OpenImageWorkerTest, ClosingTheViewerDuringAnOpeningNeitherWaitsNorLeaks)
{
    SlowOpening slow;
    Viewer::OpenImageWorker::setImageOpener(slow.opener());
    open();
    const std::string path = writeRaster("slow.tif");
    dialogs->files.push_back(QString::fromStdString(path));
    child<QAction>("actionOpen_Image")->trigger();
    ASSERT_TRUE(waitFor([&] { return slow.inside.load(); }));

    viewer->close();
    // The opening still runs: the window did not wait for it.
    EXPECT_TRUE(slow.inside.load());
    EXPECT_FALSE(slow.done.load());
    ASSERT_TRUE(waitFor([&] { return viewer.isNull(); }));
    slow.release();
    // done is set before the opener returns, so the worker's end has to be awaited separately.
    // Waiting for the count also keeps slow alive until the lambda that refers to it has run.
    ASSERT_TRUE(waitFor([&] { return slow.done.load() && slow.workersDestroyed.load() == 1; }));
}

TEST_F(OpenImageWorkerTest, ProgramQuittingDuringAnOpeningEndsCleanly)
{
    const std::string path = writeRaster("quit.tif");
    const TESTING::ProcessResult result =
        TESTING::runProgram(ORVANE_VIEWER_QUIT_PROGRAM, {path}, scratch.native());
    EXPECT_EQ(result.status, 0) << result.err;
    // The order is the proof: the event loop ends while the opener still sleeps for its 3 s, yet
    // the opener's line follows, so the process waited for it before ending.
    EXPECT_EQ(result.out, "closed\nquit\nopening finished\n") << result.err;
    // Qt prints a message starting with QThread when a thread object is destroyed while its thread
    // still runs.
    EXPECT_EQ(result.err.find("QThread"), std::string::npos) << result.err;
}
