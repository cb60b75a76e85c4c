#pragma once

#include "GuiComponent.h"

class QDoubleSpinBox;

namespace GUI
{
// A spin box over the validator's range for a decimal item, written with six decimals.
class DoubleComponent : public GuiComponent
{
    Q_OBJECT

public:
    DoubleComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                    UTILITIES::Settings::Item* item);

public slots:
    void sb_valueChanged(double value);

private:
    QDoubleSpinBox* m_spinBox;
};
} // namespace GUI
