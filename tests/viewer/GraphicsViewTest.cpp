/*
 * Sends synthetic mouse and wheel events to a view in a real, shown scroll area and checks zoom
 * factor, scroll position and status texts. ShownView fixes the viewport size, so the expected
 * numbers can be worked out by hand. Zoom moves in steps of factor 1.2, and several tests follow
 * from that: fitting to the viewport, keeping a content point under the mouse, and stopping at the
 * limits. Event positions are in the view's own coordinates, so they must be computed again from
 * the view's position after it has scrolled or zoomed.
 */
#include "ViewerTestSupport.h"
#include "viewer/GraphicsViewerScrollArea.h"
#include "viewer/PanningProcessor.h"
#include "viewer/ZoomInProcessor.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

using namespace VIEWER_TEST;

namespace
{
// A view of fixed content in a shown scroll area whose viewport is exactly the given size.
struct ShownView
{
    // Without a frame and scroll bars the viewport is as large as the area itself. The exposure
    // check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a constructor.
    ShownView(float contentWidth, float contentHeight, int width, int height)
        : area(std::make_unique<Viewer::GraphicsViewerScrollArea>())
    {
        view = new TestContentView(contentWidth, contentHeight);
        view->setEventProcessor(new Viewer::PanningProcessor(nullptr));
        area->setFrameShape(QFrame::NoFrame);
        // Scroll bars that come and go would change the viewport between two calls.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // From here on the scroll area owns the view, as Qt defines for setWidget, so the struct
        // keeps only a plain pointer to it.
        area->setWidget(view);
        view->setScrollArea(area.get());
        area->resize(width, height);
        view->resize(static_cast<int>(contentWidth), static_cast<int>(contentHeight));
        area->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    }

    // A delta of 120 is one notch of a usual wheel. The event position is fixed at (5, 5), so the
    // tests that zoom around another point rely on the mouse position recorded by an earlier move,
    // not on the one in this event.
    void wheel(int delta)
    {
        QWheelEvent event(QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    // The button is the one that changed and the buttons are those held afterwards, so a move
    // passes NoButton first and a release passes NoButton last. sendEvent returns after the event
    // is handled, so results can be checked directly.
    void mouse(QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, position, view->mapToGlobal(position), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    std::unique_ptr<Viewer::GraphicsViewerScrollArea> area;
    TestContentView* view;
};

class GraphicsViewTest : public ViewerTest
{
};
} // namespace

TEST_F(GraphicsViewTest, WheelStepsZoomByOnePointTwoAndZeroDeltaZoomsOut)
{
    ShownView shown(1000, 800, 400, 300);
    for (int i = 0; i < 5; ++i)
        shown.wheel(120);
    // Five steps give 1.2 to the fifth power, 2.48832, and the content width of 1000 becomes 2488
    // whole pixels.
    EXPECT_FLOAT_EQ(shown.view->getZoomFactor(), 2.48832f);
    EXPECT_EQ(shown.view->width(), 2488);

    shown.view->zoom1To1();
    shown.wheel(-120);
    EXPECT_NEAR(shown.view->getZoomFactor(), 0.833333f, 1e-6);
    shown.view->zoom1To1();
    // Only a positive delta zooms in; zero takes the same branch as a negative one and ends at 1 /
    // 1.2.
    shown.wheel(0);
    EXPECT_NEAR(shown.view->getZoomFactor(), 0.833333f, 1e-6);
}

TEST_F(GraphicsViewTest, ZoomToExtentTakesTheLargestStepAtWhichBothSidesFit)
{
    struct Case
    {
        const char* name;
        float contentWidth, contentHeight;
        int width, height;
        float start;
        float expected;
    };
    // The expected factors are the start value times a power of 1.2. For 100 x 100 in 500 x 400,
    // seven steps from 1 give 3.583 and 358 pixels, while an eighth gives 430, too high. From 2
    // the third step gives 3.456, and a fourth would need 414 pixels. The single pixel stops after
    // 19 steps at 31.948 although the next, 38.34, would still fit, so there the factor is the
    // limit and not the viewport.
    const Case cases[] = {
        // The height alone would allow 0.4019 (402 pixels wide).
        {"wide content shrinks until its width fits", 1000, 500, 400, 300, 1.0f, 0.334898f},
        // Testing the width alone gave 2.0736 (622 pixels high).
        {"small content grows until its height would not fit", 400, 300, 998, 619, 1.0f, 1.728f},
        {"very wide content", 4000, 1000, 998, 619, 1.0f, 0.232568f},
        {"square content in a wide viewport", 100, 100, 500, 400, 1.0f, 3.583181f},
        {"steps count from the current factor", 100, 100, 500, 400, 2.0f, 3.456f},
        {"content that fills the viewport exactly stays", 500, 400, 500, 400, 1.0f, 1.0f},
        {"a single pixel grows to the largest factor", 1, 1, 998, 619, 1.0f, 31.947998f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShownView shown(c.contentWidth, c.contentHeight, c.width, c.height);
        shown.view->setZoomFactor(c.start);
        // A second call finds the same factor.
        for (int call = 0; call < 2; ++call)
        {
            shown.view->zoomToExtent();
            const float z = shown.view->getZoomFactor();
            // The tolerance is relative to the expected value because repeated float
            // multiplication leaves a rounding error that grows with the factor.
            EXPECT_NEAR(z, c.expected, c.expected * 2e-6f);
            EXPECT_LE(shown.view->width(), c.width);
            EXPECT_LE(shown.view->height(), c.height);
        }
    }
}

TEST_F(GraphicsViewTest, ZoomToExtentDoesNothingForAnEmptyViewportOrContent)
{
    // With a side of zero no step can be judged as fitting or not, so the factor must stay exactly
    // 1.
    ShownView empty(0, 0, 400, 300);
    empty.view->zoomToExtent();
    EXPECT_EQ(empty.view->getZoomFactor(), 1.0f);

    ShownView hidden(100, 100, 400, 300);
    hidden.area->resize(0, 0);
    hidden.view->zoomToExtent();
    EXPECT_EQ(hidden.view->getZoomFactor(), 1.0f);
}

TEST_F(GraphicsViewTest, MousePositionMapsToImageCoordinatesInTheStatusText)
{
    ShownView shown(1000, 800, 400, 300);
    shown.view->setZoomFactor(2.0f);
    EXPECT_EQ(shown.view->getScrollPosition().x(), 0.0);
    // At factor 2 the view position (10, 20) becomes 10 / 2 - 0.5 = 4.5 and 20 / 2 - 0.5 = 9.5:
    // whole image coordinates lie at pixel centres.
    shown.mouse(QEvent::MouseMove, QPointF(10, 20), Qt::NoButton, Qt::NoButton);
    QString text = QStringLiteral("unchanged");
    // When a kind of information is not available, the call returns false and leaves the caller's
    // text as it was.
    EXPECT_FALSE(shown.view->getStatusInfo(L"STATUS_GEO_COORDS", text));
    EXPECT_EQ(text, QStringLiteral("unchanged"));
    ASSERT_TRUE(shown.view->getStatusInfo(L"STATUS_IMAGE_COORDS", text));
    EXPECT_EQ(text, QStringLiteral("4.5 / 9.5"));
}

TEST_F(GraphicsViewTest, LeftButtonDragPansAndRightButtonDoesNot)
{
    ShownView shown(2000, 2000, 400, 300);
    QSignalSpy status(shown.view->getEventProcessor(),
                      &Viewer::GraphicsViewEventProcessor::updateStatusBarInfo);

    shown.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
    // Scrolling after the press shows that the drag starts from the scroll position current at the
    // move. The mouse goes by (30, -10) and the content follows, so the position becomes 50 - 30 =
    // 20 and 50 + 10 = 60.
    shown.view->setScrollPosition(UTILITIES::Point2D(50, 50));
    shown.mouse(QEvent::MouseMove, QPointF(130, 90), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(shown.view->getScrollPosition().x(), 20.0);
    EXPECT_EQ(shown.view->getScrollPosition().y(), 60.0);
    EXPECT_EQ(shown.view->cursor().shape(), Qt::ClosedHandCursor);
    shown.mouse(QEvent::MouseButtonRelease, QPointF(130, 90), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(shown.view->cursor().shape(), Qt::ArrowCursor);

    shown.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::RightButton, Qt::RightButton);
    // Taken after the press, so that only the move is counted. The move still updates the status
    // bar although it does not pan.
    const int before = status.count();
    shown.mouse(QEvent::MouseMove, QPointF(160, 160), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(shown.view->getScrollPosition().x(), 20.0);
    EXPECT_EQ(shown.view->getScrollPosition().y(), 60.0);
    EXPECT_EQ(status.count(), before + 1);
}

TEST_F(GraphicsViewTest, ViewportEventsOutsideTheViewReachItMapped)
{
    // Content smaller than the viewport is centred: a click beside it arrives through the filter.
    ShownView shown(100, 100, 400, 300);
    // Lets pending layout work finish, so the view reaches its centred place: (400 - 100) / 2 =
    // 150 and (300 - 100) / 2 = 100.
    QApplication::processEvents();
    const QPoint offset = shown.view->pos();
    ASSERT_EQ(offset, QPoint(150, 100));
    // Sent to the viewport, not to the view: (160, 120) less the offset (150, 100) must arrive as
    // (10, 20).
    QMouseEvent move(QEvent::MouseMove, QPointF(160, 120), QPointF(160, 120), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(shown.area->viewport(), &move);
    EXPECT_DOUBLE_EQ(shown.view->getMousePosition().viewPos.x(), 10.0);
    EXPECT_DOUBLE_EQ(shown.view->getMousePosition().viewPos.y(), 20.0);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(shown.area->viewport(), &wheel);
    EXPECT_FLOAT_EQ(shown.view->getZoomFactor(), 1.2f);
}

TEST_F(GraphicsViewTest, ZoomKeepsTheContentPointUnderTheMouseWhetherCentredOrScrolled)
{
    struct Case
    {
        const char* name;
        QSizeF content;
        float start;
        QPoint scroll;
        // The mouse in the 400 x 300 viewport.
        QPoint mouse;
        // '+' and '-' wheel steps in and out; 'I' and 'O' steps in and out without a mouse event,
        // as from the tool bar, around the last recorded mouse position; 'c' a click with the
        // zoom-in interaction; 'd' a drag that ends at the mouse, its last part moving the content
        // under the resting mouse (the next zoom keeps what is under it then).
        const char* steps;
    };
    const Case cases[] = {
        // 360 x 270 is drawn at (20, 15); from the first step on it is larger than the viewport.
        {"centred, wheel in", {360, 270}, 1.0f, {0, 0}, {140, 105}, "+++"},
        {"centred, wheel in and out again", {360, 270}, 1.0f, {0, 0}, {140, 105}, "++--"},
        {"centred, tool-bar zoom in and out", {360, 270}, 1.0f, {0, 0}, {280, 200}, "IIO"},
        {"centred, zoom-in clicks", {360, 270}, 1.0f, {0, 0}, {250, 180}, "cc"},
        // Wide content: centred only vertically, where the mouse is at its middle row.
        {"wide and centred on one side", {900, 200}, 1.0f, {100, 0}, {130, 150}, "++-"},
        {"scrolled, wheel in", {1000, 800}, 1.0f, {200, 150}, {130, 170}, "++"},
        {"scrolled, wheel out until centred", {360, 270}, 1.728f, {100, 80}, {190, 140}, "---"},
        {"scrolled, tool-bar zoom and click", {1000, 800}, 1.0f, {300, 250}, {60, 250}, "OIc"},
        {"dragged, then wheel in and out", {1000, 800}, 1.0f, {200, 150}, {200, 150}, "d++-"},
        {"wheel in, dragged, tool-bar zoom", {360, 270}, 1.0f, {0, 0}, {140, 105}, "++dI"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShownView shown(float(c.content.width()), float(c.content.height()), 400, 300);
        shown.view->setZoomFactor(c.start);
        shown.view->setScrollPosition(UTILITIES::Point2D(c.scroll.x(), c.scroll.y()));
        const QPointF mouse(c.mouse);
        // The view's position turns viewport coordinates into view coordinates. It is positive
        // when the content is centred and negative when scrolled: scroll (200, 150) puts the view
        // at (-200, -150), so the mouse at (130, 170) is over (330, 320).
        const QPointF over = mouse - QPointF(shown.view->pos());
        // Records the mouse position the zoom steps work around; without it they would have no
        // relation to the point tracked below.
        shown.mouse(QEvent::MouseMove, over, Qt::NoButton, Qt::NoButton);
        // The content point under the mouse, in content pixels.
        QPointF point = over / double(shown.view->getZoomFactor());
        for (const char* step = c.steps; *step != '\0'; ++step)
        {
            SCOPED_TRACE(std::string("step ") + *step + " of " + c.steps);
            if (*step == '+' || *step == '-')
                shown.wheel(*step == '+' ? 120 : -120);
            else if (*step == 'I')
                shown.view->zoomIn();
            else if (*step == 'O')
                shown.view->zoomOut();
            else if (*step == 'd')
            {
                // An earlier click step may have left the zoom-in interaction active, and dragging
                // needs panning.
                shown.view->setEventProcessor(new Viewer::PanningProcessor(nullptr));
                const QPointF from = mouse + QPointF(60, 45);
                shown.mouse(QEvent::MouseButtonPress, from - QPointF(shown.view->pos()),
                            Qt::LeftButton, Qt::LeftButton);
                // The view moves with each part of the drag, so its position is read again for
                // every event. A position computed before the loop would be wrong for the second
                // move.
                for (const QPointF& at : {mouse + QPointF(30, 20), mouse})
                    shown.mouse(QEvent::MouseMove, at - QPointF(shown.view->pos()),
                                Qt::NoButton, Qt::LeftButton);
                shown.mouse(QEvent::MouseButtonRelease, mouse - QPointF(shown.view->pos()),
                            Qt::LeftButton, Qt::NoButton);
                // The drag put other content under the mouse, so the tracked point is taken anew.
                // The checks are skipped for this step because they would only compare the point
                // with itself.
                point = (mouse - QPointF(shown.view->pos())) / double(shown.view->getZoomFactor());
                continue;
            }
            else
            {
                shown.view->setEventProcessor(new Viewer::ZoomInProcessor(nullptr));
                const QPointF at = mouse - QPointF(shown.view->pos());
                shown.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
                shown.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            }
            // Where the tracked point appears now. In the first case the mouse at (140, 105) is
            // over (120, 90); one step moves that to (144, 108) within the view, so the view must
            // lie at (-4, -3) to keep it under the mouse.
            const QPointF shownAt =
                QPointF(shown.view->pos()) + point * double(shown.view->getZoomFactor());
            // The size after the step decides which rule applies. Wheeling out from 1.728, the
            // width goes from 622 through 518 and 432 to 360, so only the third step ends up
            // centred.
            const QSize size = shown.view->size();
            // Along a side where the content is larger it scrolls to keep the point; where it is
            // smaller it is centred, the only place it can be.
            if (size.width() > 400)
                EXPECT_NEAR(shownAt.x(), mouse.x(), 1.0);
            else
                EXPECT_NEAR(shown.view->x(), (400 - size.width()) / 2.0, 0.5);
            // Height is judged apart from width: content of 900 x 200 grows to 1080 x 240 and 1296
            // x 288, so it scrolls sideways while it stays centred vertically. The tolerances
            // allow for positions in whole pixels.
            if (size.height() > 300)
                EXPECT_NEAR(shownAt.y(), mouse.y(), 1.0);
            else
                EXPECT_NEAR(shown.view->y(), (300 - size.height()) / 2.0, 0.5);
        }
    }
}

TEST_F(GraphicsViewTest, ManyStepsKeepTheFactorPositiveAndTheWidgetWithinQtsLimit)
{
    struct Case
    {
        const char* name;
        float width, height;
    };
    // The very long content meets the widget limit early: 2000000 times 1.2 to the eleventh power
    // is about 14.9 million, and one more step would pass QWIDGETSIZE_MAX, 16777215.
    const Case cases[] = {{"ordinary", 1000, 800}, {"very long", 2000000, 10}, {"tiny", 3, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShownView shown(c.width, c.height, 400, 300);
        for (int i = 0; i < 200; ++i)
            shown.wheel(120);
        EXPECT_LE(shown.view->getZoomFactor(), Viewer::GraphicsView::MAX_ZOOM_FACTOR);
        EXPECT_LE(shown.view->width(), QWIDGETSIZE_MAX);
        EXPECT_LE(shown.view->height(), QWIDGETSIZE_MAX);
        // Twice as many steps as before, so the way down passes the starting factor and reaches
        // the lower limit.
        for (int i = 0; i < 400; ++i)
            shown.wheel(-120);
        EXPECT_GT(shown.view->getZoomFactor(), 0.0f);
        const float longer = std::max(c.width, c.height) * shown.view->getZoomFactor();
        // The longer side may not shrink below MIN_CONTENT_SIDE. Content that is shorter than that
        // at factor 1 is held to its own size instead, which the inner min expresses.
        EXPECT_GE(longer,
                  std::min(std::max(c.width, c.height), Viewer::GraphicsView::MIN_CONTENT_SIDE));
    }
}

TEST_F(GraphicsViewTest, StatusTextsFromAnyThreadLeaveAsSignal)
{
    ShownView shown(100, 100, 400, 300);
    QSignalSpy spy(shown.view, &Viewer::GraphicsView::UpdateStatus);
    std::thread worker([&] { shown.view->setStatus(std::wstring(L"Größe 3")); });
    // Joining first ensures that the signal has been sent and that the spy is not read while the
    // worker writes to it. QSignalSpy records directly in the sending thread, so no event loop has
    // to run.
    worker.join();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("Größe 3"));
}
