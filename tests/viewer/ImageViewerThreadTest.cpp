/*
 * Checks how the image viewer reads picture data in the background while the GUI thread scrolls,
 * zooms, switches bands or closes. Each test shows a viewer in a scroll area over a LatchImage,
 * whose latch can hold a read open, so that the steps taken meanwhile are certain to fall within
 * that read. The image then tells how many reads were started or cancelled, and with which window
 * and bands. The latch has to be closed before the step that starts the read and opened again
 * before waitIdle(), which otherwise waits for a read that is still held.
 */
#include "ViewerTestSupport.h"
#include "viewer/GraphicsViewerScrollArea.h"
#include "viewer/ImageViewer.h"
#include "viewer/PanningProcessor.h"

#include <QCheckBox>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace VIEWER_TEST;

namespace
{
// Compared word for word with the viewer's status text: a changed wording there makes waitIdle()
// fail even though the reads work.
const QString LOADED = QStringLiteral("Image data loaded.");

class ImageViewerThreadTest : public ViewerTest
{
protected:
    ImageViewerThreadTest() { define(2000, 1600, 1); }

    // Replaces the image, so it has to run before show(), which hands the image to the viewer. A
    // sample is (x + 3y + 40b) mod 256: x = 10, y = 5 in band 1 gives 10 + 15 + 40 = 65. The
    // preview test computes the same formula to check the grey on screen.
    void define(std::uint32_t width, std::uint32_t height, std::uint32_t bands)
    {
        image = std::make_shared<LatchImage>();
        image->define(width, height, bands, IMAGING::DT_UNSIGNED_8BIT);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (std::uint32_t b = 0; b < bands; ++b)
                    image->pixels().writeSample(image->pixels().sampleIndex(x, y, b),
                                                static_cast<float>((x + 3 * y + 40 * b) % 256));
        // The range spans all 8-bit values, so a linear stretch from minimum to maximum leaves the
        // samples unchanged on screen.
        IMAGING::BandInfo range;
        range.minValue.setValue(0.0f);
        range.maxValue.setValue(255.0f);
        for (std::uint32_t b = 0; b < bands; ++b)
            image->setBandInfo(static_cast<std::uint16_t>(b), range);
    }

    // Can run again once the area is gone. The scroll area owns the widget set into it, so the raw
    // pointer is valid only as long as the area lives and is replaced here together with it.
    void show()
    {
        area = std::make_unique<Viewer::GraphicsViewerScrollArea>();
        viewer = new Viewer::ImageViewer(image);
        viewer->setEventProcessor(new Viewer::PanningProcessor(nullptr));
        QObject::connect(viewer, &Viewer::GraphicsView::UpdateStatus,
                         [this](const QString& text) { statuses << text; });
        area->setFrameShape(QFrame::NoFrame);
        area->setWidget(viewer);
        viewer->setScrollArea(area.get());
        area->resize(400, 300);
        // At factor 1 the default content of 2000 x 1600 is far larger than the 400 x 300 area,
        // which leaves room for the scroll positions the tests set.
        viewer->resize(static_cast<int>(viewer->getContentWidth(1.0f)),
                       static_cast<int>(viewer->getContentHeight(1.0f)));
        area->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    }

    // Needs both conditions: the last status can still be that of an earlier read while a new one
    // runs, and a viewer that has stopped reading may have failed or been closed.
    bool waitIdle()
    {
        return waitFor(
            [&]
            { return !viewer->isReading() && !statuses.isEmpty() && statuses.last() == LOADED; });
    }

    std::shared_ptr<LatchImage> image;
    std::unique_ptr<Viewer::GraphicsViewerScrollArea> area;
    Viewer::ImageViewer* viewer = nullptr;
    QStringList statuses;
};
} // namespace

TEST_F(ImageViewerThreadTest, ScrollsDuringAReadStartOneMoreReadForTheLastRegion)
{
    image->close(true);
    show();
    ASSERT_TRUE(waitFor([&] { return image->started() == 1; }));
    viewer->setScrollPosition(UTILITIES::Point2D(100, 0));
    viewer->setScrollPosition(UTILITIES::Point2D(200, 10));
    viewer->setScrollPosition(UTILITIES::Point2D(300, 50));
    // The latch still holds the first read, so the three scrolls can only have been noted, not
    // started as reads of their own.
    EXPECT_EQ(image->started(), 1);
    image->close(false);
    ASSERT_TRUE(waitIdle());
    const auto reads = image->reads();
    ASSERT_EQ(reads.size(), 2u);
    // Only the last position (300, 50) is read; its window begins one pixel earlier in each
    // direction, at (299, 49). The positions at 100 and 200 never reach the image.
    EXPECT_EQ(reads[1].windowX, 299u);
    EXPECT_EQ(reads[1].windowY, 49u);
    EXPECT_EQ(viewer->getShownPosition().x(), 299.0);
    // Unlike a zoom, a scroll lets the running read finish.
    EXPECT_EQ(image->canceled(), 0);
}

TEST_F(ImageViewerThreadTest, AZoomDuringAReadCancelsItAndDropsItsPicture)
{
    image->close(true);
    show();
    ASSERT_TRUE(waitFor([&] { return image->started() == 1; }));
    viewer->zoomIn();
    // The latch is still closed here, so the first read can only have ended through the cancel.
    ASSERT_TRUE(waitFor([&] { return image->canceled() == 1; }));
    image->close(false);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(image->started(), 2);
    ASSERT_NE(viewer->getShownImage(), nullptr);
    // The picture shown is the one read at the new zoom: the viewport's screen pixels from an
    // image window of 1/1.2 of that.
    const auto reads = image->reads();
    const double width = viewer->getViewportWidth();
    EXPECT_NEAR(reads[1].windowWidth, width / 1.2, 2.0);
    EXPECT_NEAR(viewer->getShownImage()->width(), width, 2.0);
}

TEST_F(ImageViewerThreadTest, TheEventLoopRunsWhileReadsRunAndBandsChange)
{
    define(2000, 1600, 4);
    IMAGING::BandInfo alpha;
    alpha.colorInterpretation.setValue(IMAGING::CI_ALPHA);
    image->setBandInfo(3, alpha);
    image->setBandSelection({0, 1, 2});
    image->close(true);
    show();
    viewer->getToolBoxWidget();
    auto* alphaBox = viewer->getToolBoxWidget()->findChild<QCheckBox*>();
    ASSERT_NE(alphaBox, nullptr);
    ASSERT_TRUE(waitFor([&] { return image->started() == 1; }));

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer timer;
    timer.setInterval(10);
    // Each tick measures the time since the one before. A blocked event loop delivers the tick
    // late, so the longest gap shows the longest stall, at a resolution of about the 10 ms
    // interval.
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         longest = std::max(longest, clock.elapsed() - last);
                         last = clock.elapsed();
                     });
    timer.start();
    // Restarts the measurement right before the loop, so that the setup above does not count as a
    // gap.
    last = clock.elapsed();
    for (int i = 0; i < 60; ++i)
    {
        viewer->setChannel(i % 3, (i * 7) % 3);
        alphaBox->setCheckState(i % 2 ? Qt::Checked : Qt::Unchecked);
        viewer->setScrollPosition(UTILITIES::Point2D(i * 10, i * 5));
        QTest::qWait(5);
    }
    timer.stop();
    image->close(false);
    ASSERT_TRUE(waitIdle());
    // The latch keeps the first read running through the whole loop: a GUI thread that waited
    // for it would stall for the read's 30 s. The bound leaves room for a loaded machine; the
    // benchmark measures the gap on real files.
    std::printf("longest event-loop gap %lld ms\n", static_cast<long long>(longest));
    EXPECT_LT(longest, 1000) << "the GUI thread waited for a read";
    // A read must ask for exactly as many bands as its buffer was made for, even if the selection
    // or the alpha box changed between preparing and starting it.
    for (const auto& read : image->reads())
        EXPECT_EQ(read.bufferBands, read.selectedBands);
}

TEST_F(ImageViewerThreadTest, ClosingDuringALongReadCancelsItAndReturnsPromptly)
{
    image->close(true);
    show();
    ASSERT_TRUE(waitFor([&] { return image->started() == 1; }));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(area->close());
    const qint64 took = clock.elapsed();
    std::printf("close during a read took %lld ms\n", static_cast<long long>(took));
    // Without the cancel the close would wait for the read's 30 s.
    EXPECT_LT(took, 1000) << "the close waited for the whole read";
    EXPECT_TRUE(statuses.contains(QStringLiteral("Closing, please wait ... ")));
    // Checked without waiting: the image must have recorded the cancel by the time close()
    // returned.
    EXPECT_EQ(image->canceled(), 1);
    // A read that ended after the close is neither taken nor followed by another.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(image->started(), 1);
    EXPECT_FALSE(statuses.contains(LOADED));
}

TEST_F(ImageViewerThreadTest, RandomStepsNeverReadMoreBandsThanTheBuffersHold)
{
    define(600, 500, 5);
    IMAGING::BandInfo alpha;
    alpha.colorInterpretation.setValue(IMAGING::CI_ALPHA);
    image->setBandInfo(3, alpha);
    show();
    // The fixed seed makes the generator deliver the same numbers in every run, so a failure can
    // be repeated.
    std::mt19937 random(43);
    for (int step = 0; step < 500; ++step)
    {
        switch (random() % 6)
        {
        case 0:
            viewer->setChannel(static_cast<int>(random() % 3), static_cast<int>(random() % 4));
            break;
        case 1:
            viewer->alphaChannelStateChanged(random() % 2 ? Qt::Checked : Qt::Unchecked);
            break;
        case 2:
            viewer->setScrollPosition(UTILITIES::Point2D(static_cast<double>(random() % 400),
                                                         static_cast<double>(random() % 400)));
            break;
        case 3:
            if (random() % 2)
                viewer->zoomIn();
            else
                viewer->zoomOut();
            break;
        case 4:
            if (random() % 8 == 0)
            {
                // Reached in about one step of 48, some ten times in 500 steps. The new viewer
                // works on the same image, so the reads of all viewers gather in one list.
                area->close();
                area.reset();
                show();
            }
            break;
        default:
            QCoreApplication::processEvents();
            break;
        }
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return !viewer->isReading(); }));
    const auto reads = image->reads();
    // Guards the loop below, which would pass without checking anything if no reads had happened.
    EXPECT_GT(reads.size(), 10u);
    for (const auto& read : reads)
        ASSERT_EQ(read.bufferBands, read.selectedBands);
}

TEST_F(ImageViewerThreadTest, ZoomPreviewsScaleThePictureReadLastWithoutGrowingIt)
{
    show();
    ASSERT_TRUE(waitIdle());
    ASSERT_NE(viewer->getShownImage(), nullptr);
    const QSize read = viewer->getShownImage()->size();
    // From here on no new picture can arrive, so whatever the zoom steps show is made from the
    // picture read before.
    image->close(true);
    const int width = static_cast<int>(viewer->getViewportWidth());
    const int height = static_cast<int>(viewer->getViewportHeight());
    // Twelve steps of 1.2 magnify by about 8.9. A preview scaled up as a whole would grow by that
    // factor in each direction; the size check holds it to the size of the picture read.
    for (int i = 0; i < 12; ++i)
    {
        viewer->zoomIn();
        const QImage* preview = viewer->getShownImage();
        if (preview == nullptr)
            continue;
        EXPECT_EQ(preview->size(), read) << "step " << i;
        // The middle of the viewport shows the image pixel under it, (x + 3 y) mod 256 in grey,
        // to within the pixel the nearest-neighbour scaling may round to.
        const UTILITIES::Point2D scroll = viewer->getScrollPosition();
        // The view is as large as the zoomed image, so the middle of the visible part is the
        // scroll position plus half the viewport.
        const int vx = static_cast<int>(scroll.x()) + width / 2;
        const int vy = static_cast<int>(scroll.y()) + height / 2;
        const QRgb shown = viewer->grab(QRect(vx, vy, 1, 1)).toImage().pixel(0, 0);
        const UTILITIES::Point2D at = viewer->viewToImage(UTILITIES::Point2D(vx, vy));
        const int expected =
            (static_cast<int>(at.x()) + 3 * static_cast<int>(at.y())) % 256;
        // Grey values wrap at 256, so the distance is taken around the circle: 1 shown against 254
        // expected differs by 253, which counts as 256 - 253 = 3. One pixel off in both directions
        // changes the grey by 1 + 3 = 4, within the limit of 6.
        const int difference = std::abs(qRed(shown) - expected);
        EXPECT_LE(std::min(difference, 256 - difference), 6)
            << "step " << i << ": shown " << qRed(shown) << ", image " << expected;
    }
    EXPECT_NE(viewer->getShownImage(), nullptr) << "steps of 1.2 keep a preview";
    image->close(false);
    ASSERT_TRUE(waitIdle());
}

TEST_F(ImageViewerThreadTest, TheSameRegionAskedForDuringItsReadIsReadOnce)
{
    show();
    ASSERT_TRUE(waitIdle());
    const int before = image->started();
    image->close(true);
    viewer->updateView();
    ASSERT_TRUE(waitFor([&] { return image->started() == before + 1; }));
    viewer->updateView(); // a repaint or a resize to the same size asks for the same region
    image->close(false);
    ASSERT_TRUE(waitIdle());
    // A second request that had been queued instead of recognised as the same would make this
    // before + 2.
    EXPECT_EQ(image->started(), before + 1);
    EXPECT_EQ(statuses.last(), LOADED);

    // With another stretch meanwhile the region is read again.
    image->close(true);
    viewer->updateView();
    ASSERT_TRUE(waitFor([&] { return image->started() == before + 2; }));
    // Rebuilding the modifier outdates the running read although the region is the same: that read
    // is number before + 2, its repeat before + 3.
    ASSERT_TRUE(viewer->rebuildPixelModifier(viewer->createDefaultDisplayFormat()));
    viewer->updateView();
    image->close(false);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(image->started(), before + 3);
}

TEST_F(ImageViewerThreadTest, AFailedReadKeepsNoPictureAndSaysSo)
{
    image->failReads = true;
    show();
    // waitIdle() does not fit here, as it waits for the message of a successful read.
    ASSERT_TRUE(waitFor(
        [&]
        {
            return !viewer->isReading() &&
                   statuses.contains(QStringLiteral("Reading image data failed."));
        }));
    EXPECT_EQ(viewer->getShownImage(), nullptr);
    EXPECT_FALSE(statuses.contains(LOADED));
}
