#pragma once

#include "ColGroupBox.h"

class QSpinBox;

namespace GUI
{
// The settings box of a whole-number column: optional flag and range.
class IntegerGroupBox : public ColGroupBox
{
    Q_OBJECT

public:
    explicit IntegerGroupBox(UTILITIES::Validator* validator);

public slots:
    // Stores both boxes' values as the range; the validator orders a reversed pair itself.
    void sb_valueChanged(int value);

private:
    QSpinBox* m_min;
    QSpinBox* m_max;
};
} // namespace GUI
