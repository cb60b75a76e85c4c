#pragma once

#include "GraphicsViewEventProcessor.h"

namespace Viewer
{
// The zoom-out tool: every button release over the view zooms out one step around the mouse.
class ZoomOutProcessor : public GraphicsViewEventProcessor
{
    Q_OBJECT

public:
    explicit ZoomOutProcessor(QObject* viewer);

    void activate(GraphicsView* view) override;
    void deactivate(GraphicsView* view) override;
    void mouseReleaseEvent(QMouseEvent* event, GraphicsView* view) override;
    void setCursor(GraphicsView* view) override;
};
} // namespace Viewer
