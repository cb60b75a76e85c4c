/*
 * Checks how the manager arranges views in sub-windows, tells their event processors about
 * activation and passes status texts on, and how the tool bar container treats widgets it does not
 * own. The fixture builds a manager connected to a recording receiver; addView puts in views whose
 * processors only count. Status texts arrive through the event loop, so a test has to wait for
 * them, while a direct call of the activation slot takes effect at once.
 */
#include "viewer/GraphicsViewManager.h"

#include "ViewerTestSupport.h"
#include "viewer/PanningProcessor.h"
#include "viewer/ToolBarContainer.h"
#include "viewer/ViewerText.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest/QTest>

using namespace VIEWER_TEST;

namespace
{
// Stands in for the viewer window's status slot.
class StatusReceiver : public QObject
{
    Q_OBJECT

public:
    QStringList texts;

public slots:
    void updateViewStatus(QString text) { texts << text; }
};

// Counts the activations the manager hands to the view.
class CountingProcessor : public Viewer::GraphicsViewEventProcessor
{
public:
    using GraphicsViewEventProcessor::GraphicsViewEventProcessor;
    // Neither override calls the base class, so an activation changes nothing but the counter.
    void activate(Viewer::GraphicsView*) override { ++activations; }
    void deactivate(Viewer::GraphicsView*) override { ++deactivations; }
    int activations = 0;
    int deactivations = 0;
};

class GraphicsViewManagerTest : public ViewerTest
{
protected:
    // The processor is attached before the view is added, so an activation caused by adding
    // already reaches the counter. The test keeps plain pointers to both objects and deletes
    // neither.
    TestContentView* addView(const QString& title, CountingProcessor*& processor)
    {
        auto* view = new TestContentView(300, 200);
        view->setWindowTitle(title);
        processor = new CountingProcessor(nullptr);
        view->setEventProcessor(processor);
        manager->addGraphicsView(view);
        return view;
    }

    // Declared before the manager, which is therefore destroyed first and does not outlive the
    // receiver it was given.
    StatusReceiver receiver;
    std::unique_ptr<Viewer::GraphicsViewManager> manager =
        std::make_unique<Viewer::GraphicsViewManager>(nullptr, &receiver);
};
} // namespace

TEST_F(GraphicsViewManagerTest, FirstViewIsMaximisedAndASecondTilesBoth)
{
    manager->resize(800, 600);
    manager->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.get()));
    CountingProcessor* p1 = nullptr;
    CountingProcessor* p2 = nullptr;
    TestContentView* first = addView(QStringLiteral("first"), p1);
    ASSERT_EQ(manager->subWindowList().size(), 1);
    EXPECT_TRUE(manager->subWindowList().at(0)->isMaximized());
    EXPECT_EQ(manager->subWindowList().at(0)->widget()->windowTitle(), QStringLiteral("first"));
    EXPECT_EQ(manager->getGraphicsView(manager->subWindowList().at(0)), first);

    QSignalSpy changed(manager.get(), &Viewer::GraphicsViewManager::activeGraphicsViewChanged);
    TestContentView* second = addView(QStringLiteral("second"), p2);
    ASSERT_EQ(manager->subWindowList().size(), 2);
    EXPECT_FALSE(manager->subWindowList().at(0)->isMaximized());
    EXPECT_FALSE(manager->subWindowList().at(1)->isMaximized());

    manager->setActiveSubWindow(manager->subWindowList().at(1));
    EXPECT_EQ(manager->getActiveGraphicsView(), second);
    // Adding and activating windows may already have moved the counters, so the checks compare
    // with values taken here. The direct slot call must add exactly one to each, although the
    // second window is active already.
    const int deactivated = p1->deactivations;
    const int activated = p2->activations;
    manager->subWindowActivatedSlot(manager->subWindowList().at(1));
    EXPECT_EQ(p1->deactivations, deactivated + 1);
    EXPECT_EQ(p2->activations, activated + 1);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).value<Viewer::GraphicsView*>(), second);

    // A null window stands for no active view: the signal carries null, and the first view,
    // already deactivated, is not deactivated a second time.
    manager->subWindowActivatedSlot(nullptr);
    EXPECT_EQ(p1->deactivations, deactivated + 1);
    EXPECT_EQ(changed.last().at(0).value<Viewer::GraphicsView*>(), nullptr);
    EXPECT_EQ(manager->getGraphicsView(nullptr), nullptr);
}

TEST_F(GraphicsViewManagerTest, StatusTextsReachTheReceiverQueued)
{
    CountingProcessor* processor = nullptr;
    TestContentView* view = addView(QStringLiteral("one"), processor);
    view->setStatus(std::wstring(L"Reading"));
    // Still empty right after the call, which shows that delivery is queued and not a direct slot
    // call.
    EXPECT_TRUE(receiver.texts.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !receiver.texts.isEmpty(); }));
    EXPECT_EQ(receiver.texts, QStringList{QStringLiteral("Reading")});
}

TEST_F(GraphicsViewManagerTest, ToolBarContainerShowsOneToolWidgetWithoutDestroyingOthers)
{
    Viewer::ToolBarContainer container;
    EXPECT_EQ(container.minimumHeight(), 110);
    container.setGeneralWidget(new QLabel(QStringLiteral("general")));
    // A child widget counts as visible only when its parents are shown, so the later isVisible
    // check depends on this.
    container.show();
    auto tool = std::make_unique<QLabel>(QStringLiteral("tool"));
    QPointer<QLabel> watch(tool.get());
    // Setting the same widget twice must leave it in place and visible. The test's unique_ptr
    // keeps ownership, so the container may take the label as a child but must not delete it.
    container.setToolWidget(tool.get());
    container.setToolWidget(tool.get());
    EXPECT_EQ(container.getToolWidget(), tool.get());
    EXPECT_EQ(tool->parentWidget(), &container);
    EXPECT_TRUE(tool->isVisible());

    container.setToolWidget(nullptr);
    EXPECT_EQ(container.getToolWidget(), nullptr);
    // The QPointer turns null if the label was destroyed; stopping here keeps the next lines from
    // using a dangling pointer.
    ASSERT_FALSE(watch.isNull());
    EXPECT_EQ(tool->parentWidget(), nullptr);
    EXPECT_FALSE(tool->isVisible());
}

TEST_F(GraphicsViewManagerTest, TextConversionsKeepEveryCharacter)
{
    // Characters outside ASCII and the empty string must survive the way there and back.
    for (const wchar_t* text : {L"Band 1", L"Größe Ø ±3", L""})
        EXPECT_EQ(Viewer::toWString(Viewer::toQString(text)), std::wstring(text));
    EXPECT_EQ(Viewer::toTranslatedQString("Image data loaded."),
              QStringLiteral("Image data loaded."));
}

#include "GraphicsViewManagerTest.moc"
