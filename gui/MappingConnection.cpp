/*
 * Draws a line between two labels and keeps it attached to them by recomputing its ends at every
 * paint. Hover and marking share the item's one pen: paint swaps the pen for hovering, and a
 * marked line stays red because the swap is then skipped.
 */
#include "MappingConnection.h"

#include "ExporterMappingLabel.h"
#include "ImporterMappingLabel.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace GUI
{
namespace
{
QPen linePen(const QColor& colour)
{
    return QPen(QBrush(colour), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
} // namespace

MappingConnection::MappingConnection(ImporterMappingLabel* importerLabel,
                                     ExporterMappingLabel* exporterLabel)
    : QGraphicsLineItem(nullptr), m_importerLabel(importerLabel), m_exporterLabel(exporterLabel),
      m_normalPen(linePen(Qt::black)), m_hoverPen(linePen(QColor(150, 150, 150)))
{
    // The exposed rectangle is needed for clipping in paint.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    updateLine();
    setMarked(false);
    setAcceptHoverEvents(true);
}

void MappingConnection::setMarked(bool marked)
{
    m_marked = marked;
    m_normalPen = linePen(marked ? Qt::red : Qt::black);
    setPen(m_normalPen);
    // The normal pen was just installed, so an unmarked line still under the mouse gets its hover
    // pen again at the next paint.
    m_hoverPenSet = false;
    update();
}

void MappingConnection::updateLine()
{
    if (!m_importerLabel || !m_exporterLabel)
        return;
    const QRectF from = m_importerLabel->boundingRect();
    const QRectF to = m_exporterLabel->boundingRect();
    // These are scene coordinates used as the item's own, which holds only while the line has no
    // parent and stays at (0, 0). A label at (100, 50) with an 80 by 30 box from (0, 0) starts the
    // line at (180, 65).
    const QPointF start = m_importerLabel->scenePos() +
                          QPointF(from.x() + from.width(), from.y() + from.height() / 2);
    const QPointF end = m_exporterLabel->scenePos() + QPointF(to.x(), to.y() + to.height() / 2);
    if (line() != QLineF(start, end))
        setLine(QLineF(start, end));
}

void MappingConnection::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                              QWidget* widget)
{
    painter->setClipRect(option->exposedRect);
    if (!m_marked)
    {
        const bool over = option->state & QStyle::State_MouseOver;
        // The flag limits setPen to the paints where the hover state changes.
        if (over && !m_hoverPenSet)
        {
            setPen(m_hoverPen);
            m_hoverPenSet = true;
        }
        else if (!over && m_hoverPenSet)
        {
            setPen(m_normalPen);
            m_hoverPenSet = false;
        }
    }
    updateLine();
    QGraphicsLineItem::paint(painter, option, widget);
}

void MappingConnection::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    setMarked(true);
    event->accept();
}
} // namespace GUI
