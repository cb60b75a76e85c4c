/*
 * Draws a strip of line numbers beside a script editor and marks the line of the cursor. The strip
 * is a child widget lying in a viewport margin that is just as wide, so its width and position are
 * set together. A changed block count recomputes both, scrolling repaints the numbers, and a
 * cursor move rebuilds the highlight. The numbers are not stored: each paint works them out from
 * the scroll position and the block positions.
 */
#include "BatchExporterEditor.h"

#include "LineNumberArea.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace GUI
{
BatchExporterEditor::BatchExporterEditor()
    : QTextEdit(static_cast<QWidget*>(nullptr)), m_lineNumberArea(new LineNumberArea(this))
{
    // Every block is one line, so the margin holds one number per block.
    setWordWrapMode(QTextOption::NoWrap);
    setLineWrapMode(QTextEdit::NoWrap);
    connect(document(), &QTextDocument::blockCountChanged, this,
            &BatchExporterEditor::updateLineNumberAreaWidth);
    connect(this, &QTextEdit::cursorPositionChanged, this,
            &BatchExporterEditor::highlightCurrentLine);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &BatchExporterEditor::scrolling);
    // A coloured line is many runs, and each run would be shaped again at every paint: lines
    // keep their shaped glyphs, so scrolling costs about what it costs in a plain editor.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int from, int, int added)
            {
                // When from + added lies past the last block, last is invalid and the loop runs on
                // to the end of the document.
                const QTextBlock last = document()->findBlock(from + added);
                for (QTextBlock block = document()->findBlock(from); block.isValid();
                     block = block.next())
                {
                    block.layout()->setCacheEnabled(true);
                    if (block == last)
                        break;
                }
            });
    // The signals come only with a change, so the margin and the highlight of the still empty
    // editor are set up here.
    updateLineNumberAreaWidth(0);
    highlightCurrentLine();
}

int BatchExporterEditor::lineNumberAreaWidth() const
{
    // Counts digits by dividing by ten: 120 lines go 120, 12, 1, which makes three digits, so the
    // margin is 3 pixels plus three times the width of "9".
    int digits = 1;
    for (int lines = std::max(1, document()->blockCount()); lines > 9; lines /= 10)
        ++digits;
    return 3 + digits * fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

void BatchExporterEditor::updateLineNumberAreaWidth(int)
{
    // The viewport has to give up exactly the strip that the margin covers; both take their width
    // from lineNumberAreaWidth().
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
    placeLineNumberArea();
    m_lineNumberArea->update();
}

void BatchExporterEditor::updateLineNumberArea(const QRect& rect, int dy)
{
    if (dy != 0)
        m_lineNumberArea->scroll(0, dy);
    else
        m_lineNumberArea->update(0, rect.y(), m_lineNumberArea->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

// The numbers depend on the scroll bar's value, so the whole margin is painted anew.
void BatchExporterEditor::scrolling(int) { m_lineNumberArea->update(); }

void BatchExporterEditor::highlightCurrentLine()
{
    // For a read-only editor the list stays empty, and setting it removes an earlier highlight.
    QList<QTextEdit::ExtraSelection> selections;
    if (!isReadOnly())
    {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(QBrush(QColor(Qt::yellow).lighter(160), Qt::SolidPattern));
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.cursor = textCursor();
        // Without a selection the full-width format covers just the line of the cursor, not the
        // lines of a selected range.
        selection.cursor.clearSelection();
        selections.append(selection);
    }
    setExtraSelections(selections);
}

std::vector<BatchExporterEditor::LineNumberPlace>
BatchExporterEditor::lineNumberPlaces(const QRect& rect) const
{
    std::vector<LineNumberPlace> places;
    QTextDocument* text = document();
    QAbstractTextDocumentLayout* layout = text->documentLayout();
    // The margin and the viewport share their top edge; blocks lie in document coordinates.
    const int scroll = verticalScrollBar()->value();
    const auto topOf = [&](const QTextBlock& block)
    { return static_cast<int>(layout->blockBoundingRect(block).top()) - scroll; };
    const int lineHeight = fontMetrics().height();
    const int lineSpacing = fontMetrics().lineSpacing();

    // The first block whose line reaches down into the rectangle: blocks lie top to bottom.
    int low = 0;
    // A document has at least one block, so high is never negative. With tops at 0, 16, 32 and so
    // on, a line spacing of 16 and a rectangle starting at 100, block 5 (80 + 16 = 96) is passed
    // over and block 6 (96 + 16 = 112) is found.
    int high = text->blockCount() - 1;
    while (low < high)
    {
        const int middle = low + (high - low) / 2;
        if (topOf(text->findBlockByNumber(middle)) + lineSpacing < rect.top())
            low = middle + 1;
        else
            high = middle;
    }
    for (QTextBlock block = text->findBlockByNumber(low); block.isValid(); block = block.next())
    {
        const int top = topOf(block);
        if (top > rect.bottom())
            break;
        // A line that ends above the margin's top edge gets no number, even if the rectangle
        // starts higher up.
        if (top + lineSpacing >= 0)
            places.push_back(
                {block.blockNumber() + 1, QRect(0, top, m_lineNumberArea->width(), lineHeight)});
    }
    return places;
}

void BatchExporterEditor::lineNumberAreaPaintEvent(QPaintEvent* event)
{
    // A painter may open on a widget only during that widget's paint event, so this must run from
    // within the margin's own.
    QPainter painter(m_lineNumberArea);
    painter.fillRect(event->rect(), Qt::lightGray);
    painter.setPen(Qt::black);
    // The margin's width and the line heights are measured with the editor's font, so the numbers
    // are drawn in it too.
    painter.setFont(font());
    for (const LineNumberPlace& place : lineNumberPlaces(event->rect()))
        painter.drawText(place.rect, Qt::AlignRight, QString::number(place.number));
}

void BatchExporterEditor::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    placeLineNumberArea();
}

void BatchExporterEditor::placeLineNumberArea()
{
    // The margin belongs to no layout and must be placed by hand after each resize, inside the
    // frame.
    const QRect contents = contentsRect();
    m_lineNumberArea->setGeometry(
        QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
}
} // namespace GUI
