#pragma once

#include <QColor>
#include <QScrollArea>

namespace Viewer
{
// The scroll area around one view: centres the view, paints the background around it, brings the
// view up to date when the area is resized and lets the view decide about a close.
class GraphicsViewerScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit GraphicsViewerScrollArea(QWidget* parent = nullptr);
    // The view, destroyed with the area, stops using it first.
    ~GraphicsViewerScrollArea() override;

    void setBackgroundColor(const QColor& colour);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
} // namespace Viewer
