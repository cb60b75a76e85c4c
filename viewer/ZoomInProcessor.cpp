/*
 * Ties the zoom-in cursor and the checked state of the zoom-in action to the tool's activation,
 * and zooms the view on release.
 */
#include "ZoomInProcessor.h"

#include "GraphicsView.h"

namespace Viewer
{
ZoomInProcessor::ZoomInProcessor(QObject* viewer) : GraphicsViewEventProcessor(viewer) {}

void ZoomInProcessor::activate(GraphicsView* view)
{
    setCursor(view);
    setActionChecked(getZoomInAction(), true);
}

// Only the action is reset; the view keeps its zoom-in cursor until something else sets one.
void ZoomInProcessor::deactivate(GraphicsView*) { setActionChecked(getZoomInAction(), false); }

void ZoomInProcessor::mouseReleaseEvent(QMouseEvent*, GraphicsView* view)
{
    if (view != nullptr)
        view->zoomIn();
}

void ZoomInProcessor::setCursor(GraphicsView* view)
{
    if (view != nullptr)
        view->setZoomInCursor();
}
} // namespace Viewer
