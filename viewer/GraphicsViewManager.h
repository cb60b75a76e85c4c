#pragma once

#include <QMdiArea>

namespace Viewer
{
class GraphicsView;

// The multi-document area of the viewer: one sub-window per view, exactly one view active. The
// views' status texts go, queued, to the receiver's slot updateViewStatus(QString).
class GraphicsViewManager : public QMdiArea
{
    Q_OBJECT

public:
    // The receiver is not owned and may be null; it needs a slot updateViewStatus(QString).
    GraphicsViewManager(QWidget* parent, QObject* viewer);

    // Puts the view into a scroll area of a new sub-window; the manager owns it from then on.
    void addGraphicsView(GraphicsView* view);
    // Null unless the sub-window holds a scroll area whose widget is a view.
    GraphicsView* getGraphicsView(QMdiSubWindow* window) const;
    GraphicsView* getActiveGraphicsView() const;

signals:
    void activeGraphicsViewChanged(GraphicsView* view);

public slots:
    void subWindowActivatedSlot(QMdiSubWindow* window);

private:
    QObject* m_viewer;
};
} // namespace Viewer
