/*
 * Declares a list model that owns both the worker fetching the submissions and the rows shown,
 * which change only when a finished run is merged.
 */
#pragma once

#include "CondorModels.h"
#include "CondorProcessThread.h"

#include <QAbstractListModel>
#include <QStringList>

namespace GUI
{
// The program's submissions, keyed by their label; the user role gives the working folder.
class CondorProcessesModel : public QAbstractListModel, public CondorModels
{
    Q_OBJECT

public:
    explicit CondorProcessesModel(const UTILITIES::String& binDirectory);
    ~CondorProcessesModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // mergeCondorRows needs these public wrappers, since Qt's begin and end calls are protected.
    // Passing row as first and last announces exactly one row.
    void beginInsertRowsFor(int row) { beginInsertRows(QModelIndex(), row, row); }
    void endInsertRowsFor() { endInsertRows(); }
    void beginRemoveRowsFor(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void endRemoveRowsFor() { endRemoveRows(); }

public slots:
    void updateProcessList();
    void threadFinished();

private:
    CondorProcessThread m_worker;
    QList<QStringList> m_rows;
};
} // namespace GUI
