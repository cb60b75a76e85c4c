#pragma once

#include "utilities/String.h"

#include <QStandardItemModel>

#include <functional>

namespace GUI
{
class BatchExporterItem;

// The batch commands of the batch-command editor, one BatchExporterItem per row in command
// order, and each property of all commands joined as the exporter's settings keep it.
class BatchExporterDataModel : public QStandardItemModel
{
    Q_OBJECT

public:
    BatchExporterDataModel();

    // A title edit: refused (false, old title kept) when the title is empty or another row
    // already has it; a title holding the list separator is refused through the rejection
    // handler.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Called with the field's settings key when an edit is refused because the value holds the
    // list separator.
    void setSeparatorRejection(std::function<void(const UTILITIES::String& key)> handler);

    // The command of the row; null when there is none.
    BatchExporterItem* command(int row) const;

    UTILITIES::String joinTitles() const;
    UTILITIES::String joinCommands() const;
    UTILITIES::String joinParameters() const;
    UTILITIES::String joinTypes() const;
    UTILITIES::String joinDirFilters() const;

private:
    UTILITIES::String
    join(const std::function<UTILITIES::String(const BatchExporterItem&)>& property) const;

    std::function<void(const UTILITIES::String& key)> m_separatorRejection;
};
} // namespace GUI
