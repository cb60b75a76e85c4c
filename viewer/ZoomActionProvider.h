#pragma once

class QAction;

namespace Viewer
{
// What the interaction processors need of the viewer window: its two checkable zoom tools, which
// they check and uncheck as the interaction of the active view changes.
class ZoomActionProvider
{
public:
    virtual ~ZoomActionProvider() = default;

    // Not owned; may be null.
    virtual QAction* getZoomInAction() = 0;
    virtual QAction* getZoomOutAction() = 0;
};
} // namespace Viewer
