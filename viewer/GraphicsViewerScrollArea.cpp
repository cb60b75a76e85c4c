/*
 * Keeps a scroll area and the view inside it in step: colour, resizing and closing are passed on
 * to the view, and the destructor detaches it. Without a view, only the area itself is affected.
 */
#include "GraphicsViewerScrollArea.h"

#include "GraphicsView.h"

#include <QCloseEvent>

namespace Viewer
{
GraphicsViewerScrollArea::GraphicsViewerScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setBackgroundColor(QColor(0, 0, 0, 255));
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

GraphicsViewerScrollArea::~GraphicsViewerScrollArea()
{
    // The widget is still alive here, since the base class destroys it only after this body.
    if (auto* view = qobject_cast<GraphicsView*>(widget()))
        if (view->getScrollArea() == this)
            view->setScrollArea(nullptr);
}

void GraphicsViewerScrollArea::setBackgroundColor(const QColor& colour)
{
    viewport()->setStyleSheet(QStringLiteral("background-color: rgb(%1,%2,%3)")
                                  .arg(colour.red())
                                  .arg(colour.green())
                                  .arg(colour.blue()));
    // During construction there is no widget yet, so that call colours the viewport only.
    if (auto* view = qobject_cast<GraphicsView*>(widget()))
        view->setBackgroundColor(colour);
}

void GraphicsViewerScrollArea::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, so the view updates against the new layout.
    QScrollArea::resizeEvent(event);
    if (auto* view = qobject_cast<GraphicsView*>(widget()))
        view->updateView();
}

void GraphicsViewerScrollArea::closeEvent(QCloseEvent* event)
{
    if (auto* view = qobject_cast<GraphicsView*>(widget()))
    {
        view->closeEvent(event);
        // A view that ignores the event keeps the area open.
        if (!event->isAccepted())
            return;
    }
    QScrollArea::closeEvent(event);
}
} // namespace Viewer
