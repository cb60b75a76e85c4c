/*
 * Turns a left-button press and move on the label into a drag that carries the label itself. The
 * press highlights it, the move starts the drag once the pointer has gone far enough, and the
 * normal look returns after the drag or on release.
 */
#include "ImporterMappingLabel.h"

#include "MappingMimeData.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QDrag>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionGraphicsItem>

namespace GUI
{
ImporterMappingLabel::ImporterMappingLabel(const UTILITIES::String& name, const QSize& size,
                                           UTILITIES::Validator* validator)
    : MappingLabel(name, size, validator)
{
}

void ImporterMappingLabel::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // An ignored press is not grabbed by this item, so no move or release follows here for other
    // buttons.
    if (event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    setHighlight();
    setCursor(Qt::ClosedHandCursor);
}

void ImporterMappingLabel::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Shorter movements still count as a click. Screen positions keep the distance independent of
    // the view's zoom.
    if (QLineF(event->screenPos(), event->buttonDownScreenPos(Qt::LeftButton)).length() <
        QApplication::startDragDistance())
        return;

    auto* drag = new QDrag(event->widget());
    auto* data = new MappingMimeData();
    drag->setMimeData(data);
    // Empty data is enough to make the format present; the label travels as a pointer through
    // setLabel.
    data->setData(QString::fromLatin1(MappingMimeData::FORMAT), QByteArray());
    data->setText(getText());
    data->setLabel(this);

    const QRectF box = boundingRect();
    // The 4 extra pixels leave a margin of 2 on each side, matched by the translation below: a 100
    // by 22 box gives 104 by 26.
    QPixmap pixmap(static_cast<int>(box.width()) + 4, static_cast<int>(box.height()) + 4);
    pixmap.fill(Qt::white);
    {
        // The inner block ends the painter before the mask is set, as a pixmap must not be changed
        // while it is painted on.
        QPainter painter(&pixmap);
        painter.translate(2, 2);
        painter.setRenderHint(QPainter::Antialiasing);
        QStyleOptionGraphicsItem option;
        paint(&painter, &option, nullptr);
    }
    pixmap.setMask(pixmap.createHeuristicMask(true));
    drag->setPixmap(pixmap);
    drag->setHotSpot((event->buttonDownScenePos(Qt::LeftButton) - pos()).toPoint());

    // exec returns only when the drag has ended, so the look is restored here without waiting for
    // a release event.
    drag->exec(Qt::MoveAction);
    restoreStyle();
    setCursor(Qt::OpenHandCursor);
    update();
}

void ImporterMappingLabel::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    restoreStyle();
    setCursor(Qt::OpenHandCursor);
}
} // namespace GUI
