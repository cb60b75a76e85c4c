#pragma once

#include "GraphicsViewEventProcessor.h"

namespace Viewer
{
// The default interaction: dragging with the left or middle button moves the content with the
// mouse.
class PanningProcessor : public GraphicsViewEventProcessor
{
    Q_OBJECT

public:
    explicit PanningProcessor(QObject* viewer);

    void mouseMoveEvent(QMouseEvent* event, GraphicsView* view) override;
};
} // namespace Viewer
