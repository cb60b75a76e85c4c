/*
 * Ties the zoom-out cursor and the checked state of the zoom-out action to the tool's activation,
 * and zooms the view on release.
 */
#include "ZoomOutProcessor.h"

#include "GraphicsView.h"

namespace Viewer
{
ZoomOutProcessor::ZoomOutProcessor(QObject* viewer) : GraphicsViewEventProcessor(viewer) {}

void ZoomOutProcessor::activate(GraphicsView* view)
{
    setCursor(view);
    setActionChecked(getZoomOutAction(), true);
}

// The view is not touched, so its zoom-out cursor stays until something else sets another.
void ZoomOutProcessor::deactivate(GraphicsView*) { setActionChecked(getZoomOutAction(), false); }

void ZoomOutProcessor::mouseReleaseEvent(QMouseEvent*, GraphicsView* view)
{
    if (view != nullptr)
        view->zoomOut();
}

void ZoomOutProcessor::setCursor(GraphicsView* view)
{
    if (view != nullptr)
        view->setZoomOutCursor();
}
} // namespace Viewer
