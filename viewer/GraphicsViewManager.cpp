/*
 * Wraps each added view in a scroll area and sub-window and keeps the views' active state in step
 * with the sub-window activation. A view is found again by walking from the sub-window to its
 * scroll area and on to that area's widget. Every activation change ends in
 * activeGraphicsViewChanged, with null when no view is active.
 */
#include "GraphicsViewManager.h"

#include "GraphicsView.h"
#include "GraphicsViewerScrollArea.h"

#include <QCoreApplication>
#include <QMdiSubWindow>

namespace Viewer
{
GraphicsViewManager::GraphicsViewManager(QWidget* parent, QObject* viewer)
    : QMdiArea(parent), m_viewer(viewer)
{
    connect(this, &QMdiArea::subWindowActivated, this,
            &GraphicsViewManager::subWindowActivatedSlot);
}

void GraphicsViewManager::addGraphicsView(GraphicsView* view)
{
    if (view == nullptr)
        return;
    auto* area = new GraphicsViewerScrollArea(this);
    area->setBackgroundRole(QPalette::Dark);
    area->setWidget(view);
    area->setWindowTitle(view->windowTitle());
    view->setScrollArea(area);
    // Queued, so a status text set on a worker thread reaches the receiver's slot in the
    // receiver's own thread.
    if (m_viewer != nullptr)
        connect(view, SIGNAL(UpdateStatus(QString)), m_viewer, SLOT(updateViewStatus(QString)),
                Qt::QueuedConnection);
    QMdiSubWindow* window = addSubWindow(area);
    // The new window is already in the list, so a size of 1 means it is the first.
    if (subWindowList().size() == 1)
        window->showMaximized();
    else
    {
        window->show();
        tileSubWindows();
    }
    // Pending events are handled before returning, so other slots can run inside this call.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

GraphicsView* GraphicsViewManager::getGraphicsView(QMdiSubWindow* window) const
{
    if (window == nullptr)
        return nullptr;
    auto* area = qobject_cast<QScrollArea*>(window->widget());
    if (area == nullptr)
        return nullptr;
    return qobject_cast<GraphicsView*>(area->widget());
}

GraphicsView* GraphicsViewManager::getActiveGraphicsView() const
{
    return getGraphicsView(activeSubWindow());
}

void GraphicsViewManager::subWindowActivatedSlot(QMdiSubWindow* window)
{
    GraphicsView* active = getGraphicsView(window);
    // The other views are deactivated before the new one is activated. Without an active view,
    // none is told anything.
    if (active != nullptr)
        for (QMdiSubWindow* other : subWindowList(QMdiArea::CreationOrder))
        {
            GraphicsView* view = getGraphicsView(other);
            if (view != nullptr && view != active)
                view->deactivate();
        }
    if (active != nullptr)
        active->activate();
    emit activeGraphicsViewChanged(active);
}
} // namespace Viewer
