/*
 * Keeps batch commands as rows of a one-column item model and turns them into the joined texts the
 * settings hold. setData screens title edits before the base class applies them; the join
 * functions share one loop that reads a chosen property row by row, so that entry n of one list
 * belongs to entry n of the others.
 */
#include "BatchExporterDataModel.h"

#include "BatchExporterItem.h"
#include "QtTextHelpers.h"
#include "exporters/ExporterBatch.h"

namespace GUI
{
using ORVANE::ExporterBatch;
using UTILITIES::String;

BatchExporterDataModel::BatchExporterDataModel() : QStandardItemModel(0, 1) {}

bool BatchExporterDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const QString title = value.toString();
    // The row being edited has its own title too: keeping the title is no edit.
    if (title.isEmpty() || !findItems(title, Qt::MatchExactly).isEmpty())
        return false;
    if (title.contains(toQString(ExporterBatch::LIST_SEPARATOR)))
    {
        // Without a handler the edit is refused silently.
        if (m_separatorRejection)
            m_separatorRejection(ExporterBatch::BATCHCOMMAND_TITLE);
        return false;
    }
    return QStandardItemModel::setData(index, title, role);
}

void BatchExporterDataModel::setSeparatorRejection(std::function<void(const String& key)> handler)
{
    m_separatorRejection = std::move(handler);
}

BatchExporterItem* BatchExporterDataModel::command(int row) const
{
    // A row whose item was taken out, or is of another type, gives null.
    return dynamic_cast<BatchExporterItem*>(item(row));
}

String
BatchExporterDataModel::join(const std::function<String(const BatchExporterItem&)>& property) const
{
    UTILITIES::StringList values;
    // A row without a command is skipped whichever property is read, so the five lists keep equal
    // lengths.
    for (int row = 0; row < rowCount(); ++row)
        if (const BatchExporterItem* item = command(row))
            values.push_back(property(*item));
    return ExporterBatch::joinCommandList(values);
}

String BatchExporterDataModel::joinTitles() const
{
    return join([](const BatchExporterItem& item) { return item.getTitle(); });
}

String BatchExporterDataModel::joinCommands() const
{
    return join([](const BatchExporterItem& item) { return item.getCommand(); });
}

String BatchExporterDataModel::joinParameters() const
{
    return join([](const BatchExporterItem& item) { return item.getParameters(); });
}

String BatchExporterDataModel::joinTypes() const
{
    return join([](const BatchExporterItem& item) { return item.getType(); });
}

String BatchExporterDataModel::joinDirFilters() const
{
    return join([](const BatchExporterItem& item) { return item.getDirFilter(); });
}
} // namespace GUI
