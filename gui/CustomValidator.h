#pragma once

#include "utilities/Validator.h"

#include <QValidator>

#include <memory>

namespace GUI
{
// Lets a line edit take only text that a settings item's validator accepts.
class CustomValidator : public QValidator
{
public:
    // Keeps a clone of validator; null accepts every text.
    explicit CustomValidator(const UTILITIES::Validator* validator);

    // Acceptable or Invalid, never Intermediate; the position is not used.
    State validate(QString& input, int& position) const override;

private:
    std::unique_ptr<UTILITIES::Validator> m_validator;
};
} // namespace GUI
