#pragma once

#include <QStandardItemModel>

namespace GUI
{
// The columns of a format definition, one row each; a column name can be there only once.
class DataFormatModel : public QStandardItemModel
{
    Q_OBJECT

public:
    using QStandardItemModel::QStandardItemModel;

    // Refuses (false, no message) a name that a row has already, the edited row's own included.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool hasName(const QString& name) const;
};
} // namespace GUI
