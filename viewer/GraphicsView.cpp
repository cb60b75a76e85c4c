#include "GraphicsView.h"

#include "GraphicsViewEventProcessor.h"
#include "ViewerText.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// The viewer's icons are compiled into this static library; without a reference the linker would
// drop them.
static void initViewerResources() { Q_INIT_RESOURCE(viewer); }

namespace Viewer
{
namespace
{
const UTILITIES::String STATUS_IMAGE_COORDS = UTXT("STATUS_IMAGE_COORDS");

QCursor zoomCursor(const char* path)
{
    initViewerResources();
    return QCursor(QPixmap(QString::fromLatin1(path)), -1, -1);
}
} // namespace

GraphicsView::GraphicsView()
    : m_zoomInCursor(zoomCursor(":/icons/Resources/icons/zoomIn.png")),
      m_zoomOutCursor(zoomCursor(":/icons/Resources/icons/zoomOut.png"))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

GraphicsView::~GraphicsView() { delete m_toolBoxWidget.data(); }

bool GraphicsView::getStatusInfo(const UTILITIES::String& key, QString& text)
{
    if (key != STATUS_IMAGE_COORDS)
        return false;
    text = QStringLiteral("%1 / %2")
               .arg(m_mousePosition.imagePos.x(), 0, 'f', 1)
               .arg(m_mousePosition.imagePos.y(), 0, 'f', 1);
    return true;
}

QWidget* GraphicsView::getToolBoxWidget() { return m_toolBoxWidget; }

bool GraphicsView::isZoomAllowed(float zoomFactor) const
{
    if (!(zoomFactor > 0.0f) || !std::isfinite(zoomFactor))
        return false;
    const float longer = std::max(getContentWidth(1.0f), getContentHeight(1.0f));
    if (!(longer > 0.0f))
        return false;
    const float limit = std::min(MAX_ZOOM_FACTOR, static_cast<float>(QWIDGETSIZE_MAX) / longer);
    if (zoomFactor > limit && zoomFactor > m_zoomFactor)
        return false;
    return !(longer * zoomFactor < MIN_CONTENT_SIDE && zoomFactor < m_zoomFactor);
}

void GraphicsView::zoomToExtent()
{
    if (m_scrollArea == nullptr)
        return;
    // The room inside the area's frame when no scroll bar takes any of it: content that fits it
    // needs none, so both sides are seen whole.
    const QSize room = m_scrollArea->maximumViewportSize();
    float z = m_zoomFactor;
    if (room.width() <= 0 || room.height() <= 0 || !(getContentWidth(z) > 0.0f) ||
        !(getContentHeight(z) > 0.0f))
        return;
    // The widget takes the truncated content size (resizeToZoom).
    const auto fits = [&](float factor)
    {
        return static_cast<long long>(getContentWidth(factor)) <= room.width() &&
               static_cast<long long>(getContentHeight(factor)) <= room.height();
    };
    int steps = 0;
    while (!fits(z) && steps++ < MAX_EXTENT_STEPS)
    {
        const float next = z / m_zoomStep;
        if (!isZoomAllowed(next))
            break;
        z = next;
    }
    // The largest step at which both sides still fit.
    while (fits(z) && steps++ < MAX_EXTENT_STEPS)
    {
        const float next = z * m_zoomStep;
        if (!isZoomAllowed(next) || !fits(next))
            break;
        z = next;
    }
    setZoomFactor(z);
}

void GraphicsView::zoomOut()
{
    const float next = m_zoomFactor / m_zoomStep;
    if (isZoomAllowed(next))
        setZoomFactor(next);
}

void GraphicsView::zoomIn()
{
    const float next = m_zoomFactor * m_zoomStep;
    if (isZoomAllowed(next))
        setZoomFactor(next);
}

void GraphicsView::zoom1To1() { setZoomFactor(1.0f); }

bool GraphicsView::setEventProcessor(GraphicsViewEventProcessor* processor)
{
    if (processor == nullptr)
        return false;
    if (m_processor)
    {
        m_processor->detach(this);
        m_processor.reset();
    }
    m_processor.reset(processor);
    m_processor->attach(this);
    return true;
}

void GraphicsView::activate()
{
    if (m_processor)
        m_processor->activate(this);
}

void GraphicsView::deactivate()
{
    if (m_processor)
        m_processor->deactivate(this);
}

void GraphicsView::updateView() { update(); }

void GraphicsView::setZoomFactor(float zoomFactor)
{
    // The recorded content point keeps its place in the viewport; in view coordinates it moves
    // with the zoom. Scaling its view position, rather than going back from its image position,
    // keeps it exact: no half pixel is lost, however many steps follow without a mouse move.
    const double scale = static_cast<double>(zoomFactor) / static_cast<double>(m_zoomFactor);
    m_zoomFactor = zoomFactor;
    if (std::isfinite(scale))
        m_mousePosition.viewPos = m_mousePosition.viewPos * scale;
    m_zooming = true;
    setScrollPosition(resizeToZoom());
    m_zooming = false;
}

UTILITIES::Point2D GraphicsView::resizeToZoom()
{
    resize(static_cast<int>(getContentWidth(m_zoomFactor)),
           static_cast<int>(getContentHeight(m_zoomFactor)));
    // Content larger than the viewport lies at minus the scroll position, so this is the scroll
    // position that brings the recorded point under the recorded viewport position. Along a side
    // where the content is smaller the scroll bar has no range and the area centres the content.
    UTILITIES::Point2D position = m_mousePosition.viewPos;
    position -= m_mousePosition.viewportPos;
    return position;
}

void GraphicsView::setScrollArea(QAbstractScrollArea* area)
{
    if (m_scrollArea != nullptr)
    {
        if (m_viewport != nullptr)
            m_viewport->removeEventFilter(this);
        disconnect(m_scrollArea->horizontalScrollBar(), nullptr, this, nullptr);
        disconnect(m_scrollArea->verticalScrollBar(), nullptr, this, nullptr);
    }
    m_scrollArea = area;
    m_viewport = area != nullptr ? area->viewport() : nullptr;
    if (area == nullptr)
        return;
    if (m_viewport != nullptr)
    {
        m_viewport->installEventFilter(this);
        // Moves without a button over the area beside small content also update the readout.
        m_viewport->setMouseTracking(true);
    }
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
    {
        connect(bar, &QScrollBar::valueChanged, this, &GraphicsView::followScrollPosition);
        connect(bar, &QScrollBar::valueChanged, this, &GraphicsView::requestUpdate);
    }
}

void GraphicsView::followScrollPosition()
{
    // A zoom keeps its exact point; otherwise the point now under the mouse is the one a zoom
    // keeps, also when the mouse has not moved since (say, the wheel right after a drag).
    if (m_zooming)
        return;
    m_mousePosition.viewPos = m_mousePosition.viewportPos - getViewOrigin();
    m_mousePosition.imagePos = viewToImage(m_mousePosition.viewPos);
}

unsigned GraphicsView::getViewportWidth() const
{
    if (m_scrollArea == nullptr)
        return 0;
    int width = m_scrollArea->width();
    if (m_scrollArea->verticalScrollBar()->isVisible())
        width -= m_scrollArea->verticalScrollBar()->width();
    return static_cast<unsigned>(std::max(width, 0));
}

unsigned GraphicsView::getViewportHeight() const
{
    if (m_scrollArea == nullptr)
        return 0;
    int height = m_scrollArea->height();
    if (m_scrollArea->horizontalScrollBar()->isVisible())
        height -= m_scrollArea->horizontalScrollBar()->height();
    return static_cast<unsigned>(std::max(height, 0));
}

UTILITIES::Point2D GraphicsView::getScrollPosition() const
{
    if (m_scrollArea == nullptr)
        return UTILITIES::Point2D();
    return UTILITIES::Point2D(m_scrollArea->horizontalScrollBar()->value(),
                              m_scrollArea->verticalScrollBar()->value());
}

void GraphicsView::setScrollPosition(const UTILITIES::PointBase& position)
{
    if (m_scrollArea == nullptr)
        return;
    m_scrollArea->horizontalScrollBar()->setValue(static_cast<int>(position[0]));
    m_scrollArea->verticalScrollBar()->setValue(static_cast<int>(position[1]));
}

UTILITIES::Point2D GraphicsView::getViewOrigin() const
{
    // Inside the area the view is the viewport's child: at minus the scroll position, or, while
    // the content is smaller than the viewport, where the area centres it.
    if (m_viewport != nullptr && parentWidget() == m_viewport)
        return UTILITIES::Point2D(x(), y());
    return UTILITIES::Point2D() - getScrollPosition();
}

UTILITIES::Point2D GraphicsView::viewToImage(const UTILITIES::PointBase& view) const
{
    return UTILITIES::Point2D(view[0] / m_zoomFactor - 0.5, view[1] / m_zoomFactor - 0.5);
}

UTILITIES::Point2D GraphicsView::imageToView(const UTILITIES::PointBase& image) const
{
    return UTILITIES::Point2D(image[0] * m_zoomFactor, image[1] * m_zoomFactor);
}

bool GraphicsView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_viewport == nullptr || watched != m_viewport)
        return QWidget::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::Wheel:
        wheelEvent(static_cast<QWheelEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    {
        const auto* incoming = static_cast<QMouseEvent*>(event);
        const QPointF position = mapFromParent(incoming->position());
        QMouseEvent mapped(incoming->type(), position, incoming->scenePosition(),
                           incoming->globalPosition(), incoming->button(), incoming->buttons(),
                           incoming->modifiers());
        if (event->type() == QEvent::MouseButtonPress)
            mousePressEvent(&mapped);
        else if (event->type() == QEvent::MouseButtonRelease)
            mouseReleaseEvent(&mapped);
        else
            mouseMoveEvent(&mapped);
        break;
    }
    default:
        break;
    }
    return false;
}

QSize GraphicsView::sizeHint() const
{
    return QSize(static_cast<int>(getContentWidth(m_zoomFactor)),
                 static_cast<int>(getContentHeight(m_zoomFactor)));
}

void GraphicsView::setStatus(std::wstring status) { emit UpdateStatus(toQString(status)); }

void GraphicsView::closeEvent(QCloseEvent* event) { event->accept(); }

void GraphicsView::requestUpdate() { updateView(); }

void GraphicsView::updateMousePosition(const QMouseEvent* event)
{
    m_mousePosition.viewPos = UTILITIES::Point2D(event->position().x(), event->position().y());
    m_mousePosition.viewportPos = m_mousePosition.viewPos + getViewOrigin();
    m_mousePosition.imagePos = viewToImage(m_mousePosition.viewPos);
}

void GraphicsView::mousePressEvent(QMouseEvent* event)
{
    updateMousePosition(event);
    switch (event->button())
    {
    case Qt::LeftButton:
        m_leftButtonDown = true;
        break;
    case Qt::RightButton:
        m_rightButtonDown = true;
        break;
    case Qt::MiddleButton:
        m_midButtonDown = true;
        break;
    default:
        break;
    }
    m_pressPosition = m_mousePosition;
    if (m_processor)
        m_processor->mousePressEvent(event, this);
}

void GraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    m_leftButtonDown = false;
    m_rightButtonDown = false;
    m_midButtonDown = false;
    if (m_processor)
        m_processor->mouseReleaseEvent(event, this);
}

void GraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    updateMousePosition(event);
    if (m_processor)
        m_processor->mouseMoveEvent(event, this);
}

void GraphicsView::wheelEvent(QWheelEvent* event)
{
    if (event->angleDelta().y() > 0)
        zoomIn();
    else
        zoomOut();
}

void GraphicsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const UTILITIES::Point2D scroll = getScrollPosition();
    const QRect visible(static_cast<int>(scroll.x()), static_cast<int>(scroll.y()),
                        static_cast<int>(getViewportWidth()),
                        static_cast<int>(getViewportHeight()));
    painter.fillRect(visible, m_backgroundColor);
    painter.setPen(Qt::white);
    painter.drawText(visible.adjusted(4, 4, -4, -4), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("scroll %1, %2\nzoom %3\nview %4 x %5\nviewport %6 x %7")
                         .arg(scroll.x())
                         .arg(scroll.y())
                         .arg(static_cast<double>(m_zoomFactor))
                         .arg(width())
                         .arg(height())
                         .arg(visible.width())
                         .arg(visible.height()));
}

void GraphicsView::resizeEvent(QResizeEvent*) { updateView(); }
} // namespace Viewer
