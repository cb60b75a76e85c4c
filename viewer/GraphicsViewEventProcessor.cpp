/*
 * Gives interactions their default behaviour: activation and mouse release set the cursor, and
 * press, release and move announce the view through updateStatusBarInfo. attach and detach only
 * forward to the virtual activate and deactivate, so an override of those takes effect on both
 * paths. The zoom tools are looked up on the viewer at each call.
 */
#include "GraphicsViewEventProcessor.h"

#include "GraphicsView.h"
#include "ZoomActionProvider.h"

#include <QAction>
#include <QSignalBlocker>

namespace Viewer
{
GraphicsViewEventProcessor::GraphicsViewEventProcessor(QObject* viewer)
    : QObject(viewer), m_viewer(viewer)
{
}

void GraphicsViewEventProcessor::attach(GraphicsView* view) { activate(view); }

void GraphicsViewEventProcessor::detach(GraphicsView* view) { deactivate(view); }

void GraphicsViewEventProcessor::activate(GraphicsView* view) { setCursor(view); }

void GraphicsViewEventProcessor::deactivate(GraphicsView*) {}

void GraphicsViewEventProcessor::mousePressEvent(QMouseEvent*, GraphicsView* view)
{
    emit updateStatusBarInfo(view, this);
}

void GraphicsViewEventProcessor::mouseReleaseEvent(QMouseEvent*, GraphicsView* view)
{
    setCursor(view);
    emit updateStatusBarInfo(view, this);
}

void GraphicsViewEventProcessor::mouseMoveEvent(QMouseEvent*, GraphicsView* view)
{
    emit updateStatusBarInfo(view, this);
}

void GraphicsViewEventProcessor::setCursor(GraphicsView* view)
{
    if (view != nullptr)
        view->setCursor(Qt::ArrowCursor);
}

QAction* GraphicsViewEventProcessor::getZoomInAction() const
{
    // The viewer is held as a plain QObject, so the cast finds out at run time whether it offers
    // zoom tools.
    auto* provider = dynamic_cast<ZoomActionProvider*>(m_viewer);
    return provider != nullptr ? provider->getZoomInAction() : nullptr;
}

QAction* GraphicsViewEventProcessor::getZoomOutAction() const
{
    auto* provider = dynamic_cast<ZoomActionProvider*>(m_viewer);
    return provider != nullptr ? provider->getZoomOutAction() : nullptr;
}

void GraphicsViewEventProcessor::setActionChecked(QAction* action, bool checked)
{
    // Null is what the getters above return for a viewer without tools, so their result can be
    // passed straight in.
    if (action == nullptr)
        return;
    const QSignalBlocker blocker(action);
    action->setChecked(checked);
}
} // namespace Viewer
