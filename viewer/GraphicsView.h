#pragma once

#include "MousePosition.h"
#include "utilities/ProgressHandler.h"
#include "utilities/String.h"

#include <QColor>
#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractScrollArea;

namespace Viewer
{
class GraphicsViewEventProcessor;

// The zoomable, scrollable canvas of one piece of content inside a scroll area. It keeps the zoom
// factor and the mappings between viewport, view (zoomed content) and image coordinates, turns
// wheel input into zoom steps and hands mouse input to its exchangeable interaction processor.
// Status texts of long work, also from a worker thread, leave it as UpdateStatus(QString).
class GraphicsView : public QWidget, public UTILITIES::ProgressHandler
{
    Q_OBJECT

public:
    // Largest factor, and the shortest longer content side, that zoom steps lead to.
    static constexpr float MAX_ZOOM_FACTOR = 32.0f;
    static constexpr float MIN_CONTENT_SIDE = 16.0f;
    // Zoom to extent gives up after this many steps.
    static constexpr int MAX_EXTENT_STEPS = 200;

    GraphicsView();
    ~GraphicsView() override;

    // Answers "STATUS_IMAGE_COORDS" with the image position under the mouse; false, text left
    // alone, for every other key.
    virtual bool getStatusInfo(const UTILITIES::String& key, QString& text);
    virtual QWidget* getToolBoxWidget();
    // The current factor times the largest whole power of the zoom step at which the content
    // fits the viewport on both sides, so that no scroll bar is needed.
    virtual void zoomToExtent();
    virtual void zoomOut();
    virtual void zoomIn();
    virtual void zoom1To1();
    // Takes ownership; false, and no change, for null.
    virtual bool setEventProcessor(GraphicsViewEventProcessor* processor);
    virtual void activate();
    virtual void deactivate();
    // The content size in view pixels at the zoom factor.
    virtual float getContentWidth(float zoomFactor) const = 0;
    virtual float getContentHeight(float zoomFactor) const = 0;
    virtual void updateView();
    virtual void setZoomFactor(float zoomFactor);
    // Resizes the widget to the content at the zoom factor and returns the scroll position that
    // keeps the content point under the last mouse position in place; only the ends of the scroll
    // bars (and the centring of content smaller than the viewport) move it.
    virtual UTILITIES::Point2D resizeToZoom();

    // Not owned. The view filters the area's viewport events and follows its scroll bars; null
    // (from an area that is going) lets go of the previous area.
    void setScrollArea(QAbstractScrollArea* area);
    QAbstractScrollArea* getScrollArea() const { return m_scrollArea; }
    unsigned getViewportWidth() const;
    unsigned getViewportHeight() const;
    UTILITIES::Point2D getScrollPosition() const;
    // Each coordinate truncated; the scroll bars clamp it to their ranges.
    void setScrollPosition(const UTILITIES::PointBase& position);
    UTILITIES::Point2D viewToImage(const UTILITIES::PointBase& view) const;
    UTILITIES::Point2D imageToView(const UTILITIES::PointBase& image) const;

    float getZoomFactor() const { return m_zoomFactor; }
    float getZoomStep() const { return m_zoomStep; }
    const MousePosition& getMousePosition() const { return m_mousePosition; }
    const MousePosition& getPressPosition() const { return m_pressPosition; }
    bool isLeftButtonDown() const { return m_leftButtonDown; }
    bool isRightButtonDown() const { return m_rightButtonDown; }
    bool isMidButtonDown() const { return m_midButtonDown; }
    GraphicsViewEventProcessor* getEventProcessor() const { return m_processor.get(); }
    const QColor& getBackgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& colour) { m_backgroundColor = colour; }
    void setZoomInCursor() { setCursor(m_zoomInCursor); }
    void setZoomOutCursor() { setCursor(m_zoomOutCursor); }
    const QCursor& getZoomInCursor() const { return m_zoomInCursor; }
    const QCursor& getZoomOutCursor() const { return m_zoomOutCursor; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;

    using UTILITIES::ProgressHandler::setStatus;
    // Emits UpdateStatus(QString); may be called from any thread.
    void setStatus(std::wstring status) override;
    void setStatus(std::string) override {}
    void updateProgress(std::uint32_t) override {}

    // The view's close handling, also called by the scroll area that holds it.
    void closeEvent(QCloseEvent* event) override;

signals:
    void UpdateStatus(QString status);

public slots:
    void requestUpdate();

private slots:
    // The content moved under a resting mouse (a pan, the scroll bars): the point under the
    // recorded mouse position is now another one.
    void followScrollPosition();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent*) override {}
    void leaveEvent(QEvent*) override {}
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void updateMousePosition(const QMouseEvent* event);
    // Where the content's top-left corner lies in the viewport: minus the scroll position, or
    // the centring offset while the content is smaller than the viewport.
    UTILITIES::Point2D getViewOrigin() const;
    // Whether a zoom step may go to the factor: not above the largest factor (and the widget
    // size limit) and not making the longer content side shorter than the shortest one.
    bool isZoomAllowed(float zoomFactor) const;

    // Owned by the view, also while the viewer's tool bar shows it; may go first with that tool
    // bar.
    QPointer<QWidget> m_toolBoxWidget;

private:
    std::unique_ptr<GraphicsViewEventProcessor> m_processor;
    bool m_leftButtonDown = false;
    bool m_rightButtonDown = false;
    bool m_midButtonDown = false;
    float m_zoomFactor = 1.0f;
    float m_zoomStep = 1.2f;
    QAbstractScrollArea* m_scrollArea = nullptr;
    QWidget* m_viewport = nullptr;
    // True while a zoom places the content itself.
    bool m_zooming = false;
    MousePosition m_mousePosition;
    MousePosition m_pressPosition;
    QColor m_backgroundColor{0, 0, 0, 255};
    QCursor m_zoomInCursor;
    QCursor m_zoomOutCursor;
};
} // namespace Viewer
