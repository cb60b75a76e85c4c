#pragma once

#include <QFrame>

class QGroupBox;
class QSpinBox;

namespace GUI
{
// The settings of a fixed-width column: start and width in the line above the column's
// settings box.
class FixedColFrame : public QFrame
{
    Q_OBJECT

public:
    // The box may be null; the frame takes it.
    explicit FixedColFrame(QGroupBox* settingsBox);

    // The first character of the column, counted from 1.
    int getColumnStart() const;
    int getColumnWidth() const;
    void setColumnStart(int start);
    void setColumnWidth(int width);

private:
    QSpinBox* m_start;
    QSpinBox* m_width;
};
} // namespace GUI
