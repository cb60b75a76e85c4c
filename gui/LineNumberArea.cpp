/*
 * Forwards sizing and painting of the line number margin to the editor, which alone decides its
 * width and content.
 */
#include "LineNumberArea.h"

#include "BatchExporterEditor.h"

namespace GUI
{
LineNumberArea::LineNumberArea(BatchExporterEditor* editor) : QWidget(editor), m_editor(editor) {}

QSize LineNumberArea::sizeHint() const { return QSize(m_editor->lineNumberAreaWidth(), 0); }

void LineNumberArea::paintEvent(QPaintEvent* event) { m_editor->lineNumberAreaPaintEvent(event); }
} // namespace GUI
