#pragma once

#include "utilities/String.h"

#include <QGroupBox>
#include <QString>

class QCheckBox;
class QGridLayout;

namespace UTILITIES
{
class Validator;
}

namespace GUI
{
// The settings box of one column of a format definition: edits the column's validator in
// place, here its optional flag. The validator is not owned; the definition dialog's row keeps
// it alive as long as the box.
class ColGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit ColGroupBox(UTILITIES::Validator* validator);

public slots:
    void cB_Optional_stateChanged(int state);

protected:
    UTILITIES::Validator* m_validator;
    QCheckBox* m_optional;
    QGridLayout* m_layout;
};

// What the user reads for a validator type name ("eStringValidator" is "Text"), translated; an
// unknown type name is shown as it is.
QString validatorTypeLabel(const UTILITIES::String& type);

// The box that fits the validator's type: none for a boolean, an unknown type or no validator.
// The box has no parent.
ColGroupBox* createColumnGroupBox(UTILITIES::Validator* validator);
} // namespace GUI
