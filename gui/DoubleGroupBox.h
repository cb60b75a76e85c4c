#pragma once

#include "ColGroupBox.h"

class QDoubleSpinBox;

namespace GUI
{
// The settings box of a decimal-number column: optional flag and range.
class DoubleGroupBox : public ColGroupBox
{
    Q_OBJECT

public:
    explicit DoubleGroupBox(UTILITIES::Validator* validator);

public slots:
    // Stores both boxes' values as the range; the validator orders a reversed pair itself.
    void sb_valueChanged(double value);

private:
    QDoubleSpinBox* m_min;
    QDoubleSpinBox* m_max;
};
} // namespace GUI
