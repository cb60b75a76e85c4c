#pragma once

#include <QObject>

class QAction;
class QMouseEvent;

namespace Viewer
{
class GraphicsView;

// One interaction of a view (panning, zooming): receives the view's mouse input and changes its
// scroll position, zoom and cursor. The view that holds a processor owns it; the viewer window
// given to the constructor is its QObject parent and, where it implements ZoomActionProvider,
// the owner of the zoom tools the processors check and uncheck.
class GraphicsViewEventProcessor : public QObject
{
    Q_OBJECT

public:
    explicit GraphicsViewEventProcessor(QObject* viewer);

    virtual void attach(GraphicsView* view);
    virtual void detach(GraphicsView* view);
    virtual void activate(GraphicsView* view);
    virtual void deactivate(GraphicsView* view);
    virtual void mousePressEvent(QMouseEvent* event, GraphicsView* view);
    virtual void mouseReleaseEvent(QMouseEvent* event, GraphicsView* view);
    virtual void mouseMoveEvent(QMouseEvent* event, GraphicsView* view);
    virtual void setCursor(GraphicsView* view);

signals:
    void updateStatusBarInfo(GraphicsView* view, GraphicsViewEventProcessor* processor);

protected:
    // Null when the viewer offers none.
    QAction* getZoomInAction() const;
    QAction* getZoomOutAction() const;
    // Checks or unchecks the tool without triggering its slots.
    static void setActionChecked(QAction* action, bool checked);

private:
    QObject* m_viewer;
};
} // namespace Viewer
