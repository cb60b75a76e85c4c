/*
 * Keeps a list of submissions up to date: a timer tick starts the worker thread, and its finished
 * signal leads to threadFinished, which merges the rows and starts the next round unless the
 * worker was stopped.
 */
#include "CondorProcessesModel.h"

#include "CondorRowMerge.h"

namespace GUI
{
// The base receives the address of m_worker before that member is constructed, so it must not use
// the worker yet.
CondorProcessesModel::CondorProcessesModel(const UTILITIES::String& binDirectory)
    : CondorModels(&m_worker), m_worker(binDirectory)
{
    connect(&m_timer, &QTimer::timeout, this, &CondorProcessesModel::updateProcessList);
    connect(&m_worker, &QThread::finished, this, &CondorProcessesModel::threadFinished);
    start();
}

CondorProcessesModel::~CondorProcessesModel()
{
    stopAll();
    waitForThread();
}

int CondorProcessesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CondorProcessesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() != 0)
        return QVariant();
    const QStringList& row = m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return row.value(0);
    if (role == Qt::UserRole && row.size() == 2)
        return row[1];
    return QVariant();
}

void CondorProcessesModel::updateProcessList()
{
    stop();
    if (!m_worker.isRunning())
        m_worker.start(QThread::InheritPriority);
}

void CondorProcessesModel::threadFinished()
{
    // First column 1 lies beyond last column 0, so known rows stay untouched; labels are only
    // added or removed.
    if (m_worker.hasSucceeded())
        mergeCondorRows(*this, m_rows, m_worker.getJobList(), 1, 0);
    if (!m_worker.isStopped())
        start();
}
} // namespace GUI
