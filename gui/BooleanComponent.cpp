/*
 * Ties a check box to a boolean setting: the stored text sets the box, and each change of the box
 * is written back and announced.
 */
#include "BooleanComponent.h"

#include "utilities/StringHelpers.h"

#include <QCheckBox>

namespace GUI
{
BooleanComponent::BooleanComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                                   UTILITIES::Settings::Item* item)
    : GuiComponent(settings, itemName, item), m_checkBox(new QCheckBox())
{
    m_checkBox->setToolTip(description());
    // Set before the connection is made, so showing the stored value does not write it back.
    m_checkBox->setChecked(UTILITIES::toBool(item->m_value));
    connect(m_checkBox, &QCheckBox::stateChanged, this, &BooleanComponent::cB_stateChanged);
    addWidget(m_checkBox, 1);
    addHorizontalSpacer(2);
}

void BooleanComponent::cB_stateChanged(int state)
{
    // Any state other than fully checked counts as false.
    const UTILITIES::String value =
        state == Qt::Checked ? UTILITIES::TRUE_TEXT : UTILITIES::FALSE_TEXT;
    writeValue(value);
    emit componentValueChanged(value);
}
} // namespace GUI
