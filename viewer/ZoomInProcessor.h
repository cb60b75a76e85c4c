#pragma once

#include "GraphicsViewEventProcessor.h"

namespace Viewer
{
// The zoom-in tool: every button release over the view zooms in one step around the mouse.
class ZoomInProcessor : public GraphicsViewEventProcessor
{
    Q_OBJECT

public:
    explicit ZoomInProcessor(QObject* viewer);

    void activate(GraphicsView* view) override;
    void deactivate(GraphicsView* view) override;
    void mouseReleaseEvent(QMouseEvent* event, GraphicsView* view) override;
    void setCursor(GraphicsView* view) override;
};
} // namespace Viewer
