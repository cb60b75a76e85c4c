#pragma once

#include <QStandardItemModel>
#include <QStringList>

namespace UTILITIES
{
class ValidatorString;
}

namespace GUI
{
// The valid values of a text column, one editable item each. Every change is written into the
// validator at once; a value can be there only once.
class DataModel : public QStandardItemModel
{
    Q_OBJECT

public:
    // The validator is not owned and may be null.
    explicit DataModel(UTILITIES::ValidatorString* validator);

    // Refuses (false, no message) a text that an item has already.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // The texts of all items in row order.
    QStringList getValidValues() const;
    bool hasValue(const QString& text) const;
    // Makes the validator's values those of the list.
    void storeValues();

private:
    UTILITIES::ValidatorString* m_validator;
};
} // namespace GUI
