/*
 * Edits a whole-number item in a spin box; each change goes as text through writeValue into the
 * settings.
 */
#include "IntegerComponent.h"

#include "utilities/StringHelpers.h"
#include "utilities/ValidatorInt.h"

#include <QSpinBox>

namespace GUI
{
IntegerComponent::IntegerComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                                   UTILITIES::Settings::Item* item)
    : GuiComponent(settings, itemName, item), m_spinBox(new QSpinBox())
{
    m_spinBox->setFixedSize(100, 22);
    m_spinBox->setToolTip(description());
    // The range has to precede the value: a new spin box ends at 99 and would cut 500 down to
    // that.
    if (const auto* validator =
            dynamic_cast<const UTILITIES::ValidatorInt*>(item->m_validator.get()))
        m_spinBox->setRange(validator->getMinValue(), validator->getMaxValue());
    m_spinBox->setValue(UTILITIES::toInt(item->m_value));
    // Connected after the value is set, so that filling the box does not write back to the
    // settings.
    connect(m_spinBox, &QSpinBox::valueChanged, this, &IntegerComponent::sb_valueChanged);
    addWidget(m_spinBox, 1);
    addHorizontalSpacer(2);
}

void IntegerComponent::sb_valueChanged(int value) { writeValue(UTILITIES::toString(value)); }
} // namespace GUI
