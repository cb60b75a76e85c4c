/*
 * Shows a stored decimal text in a spin box and writes later changes back through the base class.
 * The signal is connected last, so rounding or clamping during setup does not alter the stored
 * text.
 */
#include "DoubleComponent.h"

#include "utilities/StringHelpers.h"
#include "utilities/ValidatorDouble.h"

#include <QDoubleSpinBox>

namespace GUI
{
DoubleComponent::DoubleComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                                 UTILITIES::Settings::Item* item)
    : GuiComponent(settings, itemName, item), m_spinBox(new QDoubleSpinBox())
{
    m_spinBox->setFixedSize(100, 22);
    m_spinBox->setToolTip(description());
    // The range must precede the value, because the box clamps: under its default limits of 0 to
    // 99.99, 150 would become 99.99.
    if (const auto* validator =
            dynamic_cast<const UTILITIES::ValidatorDouble*>(item->m_validator.get()))
        m_spinBox->setRange(validator->getMinValue(), validator->getMaxValue());
    m_spinBox->setValue(UTILITIES::toDouble(item->m_value));
    m_spinBox->setDecimals(2);
    connect(m_spinBox, &QDoubleSpinBox::valueChanged, this, &DoubleComponent::sb_valueChanged);
    addWidget(m_spinBox, 1);
    addHorizontalSpacer(2);
}

void DoubleComponent::sb_valueChanged(double value) { writeValue(UTILITIES::toString(value)); }
} // namespace GUI
