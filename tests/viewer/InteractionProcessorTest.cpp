/*
 * Checks how a view and its interchangeable mouse processors work together. Setting a processor
 * attaches and activates it, and the one it replaces is detached, deactivated and deleted. The
 * zoom processors also keep the check marks of the two zoom tools in step, reaching them through
 * the ZoomActionProvider that each test passes in. Mouse events are sent directly to the view, so
 * their effect can be checked at once.
 */
#include "ViewerTestSupport.h"
#include "viewer/GraphicsViewerScrollArea.h"
#include "viewer/PanningProcessor.h"
#include "viewer/ZoomActionProvider.h"
#include "viewer/ZoomInProcessor.h"
#include "viewer/ZoomOutProcessor.h"

#include <QAction>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>

using namespace VIEWER_TEST;

namespace
{
// Stands in for the viewer window: owns the two checkable zoom tools.
class ZoomTools : public QObject, public Viewer::ZoomActionProvider
{
public:
    ZoomTools()
    {
        zoomIn.setCheckable(true);
        zoomOut.setCheckable(true);
    }
    QAction* getZoomInAction() override { return &zoomIn; }
    QAction* getZoomOutAction() override { return &zoomOut; }

    QAction zoomIn;
    QAction zoomOut;
};

// Records the calls the view makes.
class RecordingProcessor : public Viewer::GraphicsViewEventProcessor
{
public:
    // Keeps a reference to the caller's list, which therefore has to outlive the processor.
    RecordingProcessor(QObject* viewer, std::vector<std::string>& calls)
        : GraphicsViewEventProcessor(viewer), m_calls(calls)
    {
    }
    void attach(Viewer::GraphicsView* view) override
    {
        m_calls.push_back("attach");
        GraphicsViewEventProcessor::attach(view);
    }
    void detach(Viewer::GraphicsView* view) override
    {
        m_calls.push_back("detach");
        GraphicsViewEventProcessor::detach(view);
    }
    void activate(Viewer::GraphicsView*) override { m_calls.push_back("activate"); }
    void deactivate(Viewer::GraphicsView*) override { m_calls.push_back("deactivate"); }

private:
    std::vector<std::string>& m_calls;
};

class InteractionProcessorTest : public ViewerTest
{
protected:
    // Sends a full click, press and then release, at one spot. As with real input, the release
    // names its button but reports none as still held.
    void release(Qt::MouseButton button)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), button,
                          button, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(20, 20), QPointF(20, 20), button,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    // Declared before the view and so destroyed after it: a processor still set in the view can
    // reach the tools until the end.
    ZoomTools tools;
    std::unique_ptr<TestContentView> holder = std::make_unique<TestContentView>(500, 400);
    TestContentView* view = holder.get();
};
} // namespace

TEST_F(InteractionProcessorTest, ZoomProcessorsCheckTheirToolWithoutTriggeringIt)
{
    QSignalSpy inTriggered(&tools.zoomIn, &QAction::triggered);
    QSignalSpy outTriggered(&tools.zoomOut, &QAction::triggered);
    QSignalSpy outToggled(&tools.zoomOut, &QAction::toggled);

    ASSERT_TRUE(view->setEventProcessor(new Viewer::ZoomOutProcessor(&tools)));
    EXPECT_TRUE(tools.zoomOut.isChecked());
    EXPECT_FALSE(tools.zoomIn.isChecked());
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
    EXPECT_FALSE(view->cursor().pixmap().isNull());

    ASSERT_TRUE(view->setEventProcessor(new Viewer::ZoomInProcessor(&tools)));
    EXPECT_FALSE(tools.zoomOut.isChecked());
    EXPECT_TRUE(tools.zoomIn.isChecked());

    ASSERT_TRUE(view->setEventProcessor(new Viewer::PanningProcessor(&tools)));
    EXPECT_FALSE(tools.zoomIn.isChecked());
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    // setChecked() emits toggled by itself, so a count of zero means that the mark changes while
    // the action's signals are held back. Otherwise every change of processor would look like a
    // click on the tool.
    EXPECT_EQ(inTriggered.count(), 0);
    EXPECT_EQ(outTriggered.count(), 0);
    EXPECT_EQ(outToggled.count(), 0);
}

TEST_F(InteractionProcessorTest, ZoomProcessorsZoomOnReleaseOfAnyButton)
{
    view->setEventProcessor(new Viewer::ZoomInProcessor(&tools));
    QSignalSpy status(view->getEventProcessor(),
                      &Viewer::GraphicsViewEventProcessor::updateStatusBarInfo);
    release(Qt::LeftButton);
    release(Qt::RightButton);
    // Two releases, with different buttons, at a step of 1.2: 1.2 x 1.2 = 1.44. The zoom-out below
    // takes one step back to 1.2.
    EXPECT_FLOAT_EQ(view->getZoomFactor(), 1.44f);
    // The press only refreshes the readout; the release zooms and sends nothing.
    EXPECT_EQ(status.count(), 2);

    view->setEventProcessor(new Viewer::ZoomOutProcessor(&tools));
    release(Qt::MiddleButton);
    EXPECT_FLOAT_EQ(view->getZoomFactor(), 1.2f);
}

TEST_F(InteractionProcessorTest, ReplacingTheProcessorDetachesAndDeletesTheOldOne)
{
    std::vector<std::string> calls;
    auto* first = new RecordingProcessor(&tools, calls);
    QPointer<QObject> watch(first);
    // Null is refused both while no processor is set and later, when the current one has to stay
    // in place.
    EXPECT_FALSE(view->setEventProcessor(nullptr));
    ASSERT_TRUE(view->setEventProcessor(first));
    EXPECT_FALSE(view->setEventProcessor(nullptr));
    EXPECT_EQ(view->getEventProcessor(), first);
    view->activate();
    view->deactivate();
    ASSERT_TRUE(view->setEventProcessor(new Viewer::PanningProcessor(&tools)));
    // No event loop has run since the replacement, so the old processor was deleted within the
    // call and not by a deferred delete.
    EXPECT_TRUE(watch.isNull());
    // The first activate comes from setting the processor, the second from view->activate().
    // Likewise the first deactivate is view->deactivate(), the last one the replacement, which
    // detaches before it deactivates.
    EXPECT_EQ(calls, (std::vector<std::string>{"attach", "activate", "activate", "deactivate",
                                               "detach", "deactivate"}));
}
