#pragma once

#include "GuiComponent.h"

class QSpinBox;

namespace GUI
{
// A spin box over the validator's range for a whole-number item.
class IntegerComponent : public GuiComponent
{
    Q_OBJECT

public:
    IntegerComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                     UTILITIES::Settings::Item* item);

public slots:
    void sb_valueChanged(int value);

private:
    QSpinBox* m_spinBox;
};
} // namespace GUI
