#pragma once

#include "GuiComponent.h"

class QCheckBox;

namespace GUI
{
// A check box for a boolean item; "true" exactly while it is ticked.
class BooleanComponent : public GuiComponent
{
    Q_OBJECT

public:
    BooleanComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                     UTILITIES::Settings::Item* item);

public slots:
    void cB_stateChanged(int state);

private:
    QCheckBox* m_checkBox;
};
} // namespace GUI
