#pragma once

#include <QTextEdit>

#include <vector>

namespace GUI
{
class LineNumberArea;

// The editor of a batch command's Python script: no line wrapping, a margin of line numbers and
// the line that holds the cursor highlighted.
class BatchExporterEditor : public QTextEdit
{
    Q_OBJECT

public:
    // A line number and the rectangle, in margin coordinates, in which it is drawn.
    struct LineNumberPlace
    {
        int number;
        QRect rect;
    };

    // Without a parent; the dialog's layout takes it over.
    BatchExporterEditor();

    // 3 pixels and one "9" per digit of the number of lines (at least one digit).
    int lineNumberAreaWidth() const;
    void lineNumberAreaPaintEvent(QPaintEvent* event);
    // The numbers of the lines that reach into the margin's rectangle, top to bottom. Only the
    // visible lines are visited, so the cost does not grow with the length of the script.
    std::vector<LineNumberPlace> lineNumberPlaces(const QRect& rect) const;

public slots:
    void updateLineNumberAreaWidth(int);
    void highlightCurrentLine();
    void updateLineNumberArea(const QRect& rect, int dy);
    void scrolling(int);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Owned through Qt parenting.
    LineNumberArea* m_lineNumberArea;

    void placeLineNumberArea();
};
} // namespace GUI
