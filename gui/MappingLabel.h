#pragma once

#include "utilities/String.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsItem>
#include <QPen>
#include <QRectF>
#include <QSize>
#include <QString>

namespace UTILITIES
{
class Validator;
}

namespace GUI
{
// A labelled box in the exporter-mapping scene: one element of an importer or an exporter. Its
// tool tip describes the element's validator.
class MappingLabel : public QGraphicsItem
{
public:
    // size is the measured text size; the box is 12 pixels larger in both directions. The
    // validator is not owned and may be null.
    MappingLabel(const UTILITIES::String& name, const QSize& size, UTILITIES::Validator* validator);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    // Whether several importer columns may be connected to this element.
    virtual bool acceptsSeveralColumns() const;

    QString getText() const { return m_text; }
    const QFont& getFont() const { return m_font; }
    // Keeps the current look to be put back by restoreStyle; the hover brush stays.
    void setStyle(const QBrush& brush, const QPen& framePen, const QPen& textPen,
                  const QFont& font);
    // Nothing when no look is kept.
    void restoreStyle();
    // The look of a label that is being dragged or dropped on.
    void setHighlight();
    // Whether a look set by setStyle is shown.
    bool isHighlighted() const { return m_styled; }

protected:
    void setLabelFont(const QFont& font) { m_font = font; }

private:
    QBrush m_hoverBrush;
    QBrush m_normalBrush;
    QPen m_framePen;
    QPen m_textPen;
    QFont m_font;
    QBrush m_savedBrush;
    QPen m_savedFramePen;
    QPen m_savedTextPen;
    QFont m_savedFont;
    UTILITIES::Validator* m_validator;
    QString m_text;
    QRectF m_rectangle;
    bool m_styled = false;
};
} // namespace GUI
