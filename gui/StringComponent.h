#pragma once

#include "GuiComponent.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace GUI
{
// A text item: a combo box of its allowed values, a bold label when only one value is allowed,
// or a line edit that takes only text the validator accepts (masked for an encrypted item).
class StringComponent : public GuiComponent
{
    Q_OBJECT

public:
    StringComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                    UTILITIES::Settings::Item* item);

public slots:
    void text_editingFinished();
    void combo_currentIndexChanged(int index);

private:
    QComboBox* m_comboBox = nullptr;
    QLineEdit* m_lineEdit = nullptr;
};
} // namespace GUI
