#include "PanningProcessor.h"

#include "GraphicsView.h"

namespace Viewer
{
PanningProcessor::PanningProcessor(QObject* viewer) : GraphicsViewEventProcessor(viewer) {}

void PanningProcessor::mouseMoveEvent(QMouseEvent*, GraphicsView* view)
{
    if (view != nullptr && (view->isMidButtonDown() || view->isLeftButtonDown()))
    {
        view->setCursor(Qt::ClosedHandCursor);
        // The press position keeps the grabbed point in view coordinates; moving the scroll
        // position by the mouse's travel brings that point back under the mouse.
        UTILITIES::Point2D moved = view->getMousePosition().viewPos;
        moved -= view->getPressPosition().viewPos;
        UTILITIES::Point2D position = view->getScrollPosition();
        position -= moved;
        view->setScrollPosition(position);
    }
    emit updateStatusBarInfo(view, this);
}
} // namespace Viewer
