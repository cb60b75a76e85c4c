/*
 * Shows the limits of a ValidatorInt in two spin boxes and writes every change straight back into
 * that validator. With another kind of validator the boxes appear but change nothing.
 */
#include "IntegerGroupBox.h"

#include "utilities/StringHelpers.h"
#include "utilities/ValidatorInt.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

namespace GUI
{
IntegerGroupBox::IntegerGroupBox(UTILITIES::Validator* validator)
    : ColGroupBox(validator), m_min(new QSpinBox(this)), m_max(new QSpinBox(this))
{
    m_min->setObjectName(QStringLiteral("sB_Min"));
    m_max->setObjectName(QStringLiteral("sB_Max"));
    for (QSpinBox* box : {m_min, m_max})
        box->setRange(UTILITIES::ValidatorInt::DEFAULT_MIN, UTILITIES::ValidatorInt::DEFAULT_MAX);
    if (const auto* range = dynamic_cast<UTILITIES::ValidatorInt*>(m_validator))
    {
        m_min->setValue(range->getMinValue());
        m_max->setValue(range->getMaxValue());
    }
    m_layout->addWidget(new QLabel(QStringLiteral("Min"), this), 1, 0);
    m_layout->addWidget(m_min, 1, 1);
    m_layout->addWidget(new QLabel(QStringLiteral("Max"), this), 2, 0);
    m_layout->addWidget(m_max, 2, 1);
    // Connecting before the values are set would let the new minimum trigger sb_valueChanged,
    // which would store the still unfilled maximum box over the validator's maximum before it is
    // read.
    for (QSpinBox* box : {m_min, m_max})
        connect(box, &QSpinBox::valueChanged, this, &IntegerGroupBox::sb_valueChanged);
}

// Either box may have changed, so the argument is ignored and both are read. The boxes keep
// showing what was entered, even if the validator swaps the pair.
void IntegerGroupBox::sb_valueChanged(int)
{
    if (auto* range = dynamic_cast<UTILITIES::ValidatorInt*>(m_validator))
        range->setRange(UTILITIES::toString(static_cast<long>(m_min->value())),
                        UTILITIES::toString(static_cast<long>(m_max->value())));
}
} // namespace GUI
