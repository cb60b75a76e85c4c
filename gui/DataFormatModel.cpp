/*
 * Keeps column names unique by checking each edit against the texts of the rows before the
 * standard item model stores it.
 */
#include "DataFormatModel.h"

namespace GUI
{
bool DataFormatModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || hasName(value.toString()))
        return false;
    return QStandardItemModel::setData(index, value, role);
}

bool DataFormatModel::hasName(const QString& name) const
{
    // Rows without an item are skipped.
    for (int row = 0; row < rowCount(); ++row)
        if (item(row) && item(row)->text() == name)
            return true;
    return false;
}
} // namespace GUI
