#pragma once

#include <QWidget>

namespace GUI
{
class BatchExporterEditor;

// The margin of line numbers at the left of the script editor; the editor paints it.
class LineNumberArea : public QWidget
{
    Q_OBJECT

public:
    // A child of the editor itself (not of its viewport).
    explicit LineNumberArea(BatchExporterEditor* editor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BatchExporterEditor* m_editor;
};
} // namespace GUI
