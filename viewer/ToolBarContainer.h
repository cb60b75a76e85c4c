#pragma once

#include <QGridLayout>
#include <QPointer>
#include <QWidget>

namespace Viewer
{
// The widget in the viewer's tool bar: the window's own tool box beside the tool box of the
// active view.
class ToolBarContainer : public QWidget
{
    Q_OBJECT

public:
    explicit ToolBarContainer(QWidget* parent = nullptr);

    // Called once with the window's own tool box.
    void setGeneralWidget(QWidget* widget);
    // Shows another view's tool box (null: none). The widget taken out is hidden and loses its
    // parent, but is not destroyed: the view that made it keeps it.
    void setToolWidget(QWidget* widget);
    QWidget* getToolWidget() const { return m_toolWidget; }

private:
    QGridLayout* m_layout;
    // The view that made it may delete it while it is shown.
    QPointer<QWidget> m_toolWidget;
};
} // namespace Viewer
