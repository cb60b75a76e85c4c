/*
 * Builds the settings box for a column's validator and maps validator types to the labels shown to
 * the user. The factory picks the box class by type name; the base box holds the optional flag in
 * the first row of its grid. A change goes straight from the check box into the validator, so
 * there is no separate step to apply it.
 */
#include "ColGroupBox.h"

#include "DoubleGroupBox.h"
#include "IntegerGroupBox.h"
#include "QtTextHelpers.h"
#include "StringGroupBox.h"
#include "utilities/Validator.h"

#include <QCheckBox>
#include <QGridLayout>

#include <utility>

namespace GUI
{
ColGroupBox::ColGroupBox(UTILITIES::Validator* validator)
    : QGroupBox(nullptr), m_validator(validator), m_optional(new QCheckBox(this)),
      m_layout(new QGridLayout(this))
{
    m_optional->setObjectName(QStringLiteral("cB_Optional"));
    m_optional->setText(toTranslatedQString("Field is optional"));
    // Without a validator the box stays untitled and its check box changes nothing.
    if (m_validator)
    {
        setTitle(toTranslatedQString("Settings for") + QStringLiteral(" '") +
                 validatorTypeLabel(m_validator->getType()) + QStringLiteral("'"));
        // Set before the connection below, so taking over the flag does not write it back.
        m_optional->setChecked(m_validator->isOptional());
    }
    m_layout->addWidget(m_optional, 0, 0, 1, 4);
    connect(m_optional, &QCheckBox::stateChanged, this, &ColGroupBox::cB_Optional_stateChanged);
}

void ColGroupBox::cB_Optional_stateChanged(int state)
{
    if (m_validator)
        m_validator->setOptional(state == Qt::Checked);
}

QString validatorTypeLabel(const UTILITIES::String& type)
{
    using UTILITIES::Validator;
    // The pairs refer to the type names instead of copying them, so the table costs little to
    // build at each call.
    const std::pair<const UTILITIES::String&, const char*> labels[] = {
        {Validator::STRING_TYPE, "Text"},
        {Validator::DOUBLE_TYPE, "Decimal number"},
        {Validator::INTEGER_TYPE, "Whole number"},
        {Validator::PATH_TYPE, "Path"},
        {Validator::DATE_TYPE, "Date"},
        {Validator::TIME_TYPE, "Time"},
        {Validator::BOOLEAN_TYPE, "Yes/No"},
    };
    for (const auto& [name, label] : labels)
        if (name == type)
            return toTranslatedQString(label);
    // Unknown names are converted but not translated.
    return toQString(type);
}

ColGroupBox* createColumnGroupBox(UTILITIES::Validator* validator)
{
    if (!validator)
        return nullptr;
    const UTILITIES::String type = validator->getType();
    // For these types the optional flag is the one setting, so the base box is enough.
    if (type == UTILITIES::Validator::DATE_TYPE || type == UTILITIES::Validator::PATH_TYPE ||
        type == UTILITIES::Validator::TIME_TYPE)
        return new ColGroupBox(validator);
    if (type == UTILITIES::Validator::DOUBLE_TYPE)
        return new DoubleGroupBox(validator);
    if (type == UTILITIES::Validator::INTEGER_TYPE)
        return new IntegerGroupBox(validator);
    if (type == UTILITIES::Validator::STRING_TYPE)
        return new StringGroupBox(validator);
    // Booleans and unknown types end here, so callers must expect null even for a column that has
    // a validator.
    return nullptr;
}
} // namespace GUI
