/*
 * Holds a list of distinct texts and mirrors it into a string validator: an accepted edit is
 * stored in the model first, then the whole list is read back and handed over as the validator's
 * new values.
 */
#include "DataModel.h"

#include "QtTextHelpers.h"
#include "utilities/ValidatorString.h"

namespace GUI
{
DataModel::DataModel(UTILITIES::ValidatorString* validator) : m_validator(validator) {}

bool DataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || hasValue(value.toString()))
        return false;
    if (!QStandardItemModel::setData(index, value, role))
        return false;
    // Has to come after the base class took the edit, since storeValues() reads the texts back
    // from the items.
    storeValues();
    return true;
}

QStringList DataModel::getValidValues() const
{
    QStringList values;
    for (int row = 0; row < rowCount(); ++row)
        values.push_back(item(row)->text());
    return values;
}

bool DataModel::hasValue(const QString& text) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (item(row)->text() == text)
            return true;
    return false;
}

void DataModel::storeValues()
{
    if (!m_validator)
        return;
    UTILITIES::StringList values;
    for (const QString& value : getValidValues())
        values.push_back(toWString(value));
    m_validator->setValues(values);
}
} // namespace GUI
