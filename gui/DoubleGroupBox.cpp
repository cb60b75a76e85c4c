/*
 * Edits the limits of a decimal validator with two spin boxes, filled from the validator once and
 * then written back to it together on a change in either box.
 */
#include "DoubleGroupBox.h"

#include "utilities/StringHelpers.h"
#include "utilities/ValidatorDouble.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>

namespace GUI
{
DoubleGroupBox::DoubleGroupBox(UTILITIES::Validator* validator)
    : ColGroupBox(validator), m_min(new QDoubleSpinBox(this)), m_max(new QDoubleSpinBox(this))
{
    m_min->setObjectName(QStringLiteral("sB_Min"));
    m_max->setObjectName(QStringLiteral("sB_Max"));
    // Widened before the values are set, since the default limits of 0 to 99.99 would clamp them.
    for (QDoubleSpinBox* box : {m_min, m_max})
        box->setRange(UTILITIES::ValidatorDouble::DEFAULT_MIN,
                      UTILITIES::ValidatorDouble::DEFAULT_MAX);
    if (const auto* range = dynamic_cast<UTILITIES::ValidatorDouble*>(m_validator))
    {
        m_min->setValue(range->getMinValue());
        m_max->setValue(range->getMaxValue());
    }
    m_layout->addWidget(new QLabel(QStringLiteral("Min"), this), 1, 0);
    m_layout->addWidget(m_min, 1, 1);
    m_layout->addWidget(new QLabel(QStringLiteral("Max"), this), 2, 0);
    m_layout->addWidget(m_max, 2, 1);
    // Connected only after both boxes are filled; otherwise setting the minimum would write the
    // still unfilled maximum into the validator before it is read.
    for (QDoubleSpinBox* box : {m_min, m_max})
        connect(box, &QDoubleSpinBox::valueChanged, this, &DoubleGroupBox::sb_valueChanged);
}

void DoubleGroupBox::sb_valueChanged(double)
{
    if (auto* range = dynamic_cast<UTILITIES::ValidatorDouble*>(m_validator))
        range->setRange(UTILITIES::toString(m_min->value()), UTILITIES::toString(m_max->value()));
}
} // namespace GUI
