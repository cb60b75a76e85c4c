/*
 * Clones a settings validator and translates its yes or no into a QValidator state; without a
 * validator, any text is Acceptable.
 */
#include "CustomValidator.h"

#include "QtTextHelpers.h"

namespace GUI
{
CustomValidator::CustomValidator(const UTILITIES::Validator* validator)
    : QValidator(nullptr), m_validator(validator ? validator->clone() : nullptr)
{
}

QValidator::State CustomValidator::validate(QString& input, int&) const
{
    if (!m_validator)
        return Acceptable;
    return m_validator->validate(toWString(input)) ? Acceptable : Invalid;
}
} // namespace GUI
