/*
 * Paints a text box whose look can be replaced for a while and then put back. The current look
 * lives in one set of brush, pens and font, which paint reads; setStyle copies that set aside
 * before overwriting it, and restoreStyle copies it back. One flag tells whether a saved look
 * exists.
 */
#include "MappingLabel.h"

#include "QtTextHelpers.h"
#include "utilities/Validator.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace GUI
{
namespace
{
QPen solidPen(const QColor& colour, int width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
} // namespace

MappingLabel::MappingLabel(const UTILITIES::String& name, const QSize& size,
                           UTILITIES::Validator* validator)
    : QGraphicsItem(nullptr), m_hoverBrush(QColor(240, 240, 240), Qt::SolidPattern),
      m_normalBrush(QColor(200, 200, 200), Qt::SolidPattern), m_framePen(solidPen(Qt::black, 1)),
      m_textPen(solidPen(Qt::black, 1)), m_validator(validator), m_text(toQString(name)),
      m_rectangle(0, 0, size.width() + 12, size.height() + 12)
{
    setAcceptHoverEvents(true);
    QString tip;
    // Without a validator the tip stays empty.
    if (m_validator)
        for (const UTILITIES::String& line : m_validator->getDescription())
            tip += toQString(line) + QStringLiteral("\n");
    setToolTip(tip);
}

QRectF MappingLabel::boundingRect() const { return m_rectangle; }

void MappingLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    // The hover brush wins over a brush from setStyle, while the frame, text pen and font of that
    // style still show.
    painter->setBrush((option->state & QStyle::State_MouseOver) ? m_hoverBrush : m_normalBrush);
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setPen(m_framePen);
    painter->drawRect(m_rectangle);
    painter->setPen(m_textPen);
    painter->setFont(m_font);
    // Centred in height: a baseline at the box's lower edge put the descenders onto the frame.
    painter->drawText(m_rectangle.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

bool MappingLabel::acceptsSeveralColumns() const { return false; }

void MappingLabel::setStyle(const QBrush& brush, const QPen& framePen, const QPen& textPen,
                            const QFont& font)
{
    // A second highlight keeps the normal look that the first one saved.
    if (!m_styled)
    {
        m_savedBrush = m_normalBrush;
        m_savedFramePen = m_framePen;
        m_savedTextPen = m_textPen;
        m_savedFont = m_font;
        m_styled = true;
    }
    m_normalBrush = brush;
    m_framePen = framePen;
    m_textPen = textPen;
    m_font = font;
    update();
}

void MappingLabel::restoreStyle()
{
    if (!m_styled)
        return;
    // Clearing the flag makes the next setStyle save the look afresh.
    m_styled = false;
    m_normalBrush = m_savedBrush;
    m_framePen = m_savedFramePen;
    m_textPen = m_savedTextPen;
    m_font = m_savedFont;
    update();
}

void MappingLabel::setHighlight()
{
    // Passing the current font keeps the text at its measured size, so it still fits the box.
    setStyle(QBrush(QColor(240, 240, 240), Qt::SolidPattern), solidPen(Qt::red, 2),
             solidPen(Qt::black, 1), m_font);
}
} // namespace GUI
