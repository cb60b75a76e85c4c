/*
 * Shows the pool's slots as a table that a worker thread refreshes. A timer tick starts the
 * worker, and threadFinished merges the rows of a successful run and then starts the next round
 * unless the worker was stopped.
 */
#include "CondorSlotModel.h"

#include "CondorRowMerge.h"
#include "QtTextHelpers.h"

namespace GUI
{
namespace
{
// The order must match the fields of CondorSlotThread::SLOT_ARGUMENTS, and COLUMNS their number,
// because data() uses the column directly as the field's position.
const char* const HEADERS[] = {"Computer", "Status", "Disk [MB]", "Memory [MB]", "System", "OS"};
constexpr int COLUMNS = 6;
} // namespace

CondorSlotModel::CondorSlotModel(const UTILITIES::String& binDirectory)
    : CondorModels(&m_worker), m_worker(binDirectory)
{
    connect(&m_timer, &QTimer::timeout, this, &CondorSlotModel::updateSlotList);
    connect(&m_worker, &QThread::finished, this, &CondorSlotModel::threadFinished);
    start();
}

CondorSlotModel::~CondorSlotModel()
{
    stopAll();
    waitForThread();
}

int CondorSlotModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CondorSlotModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant CondorSlotModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rows.size() ||
        index.column() >= COLUMNS)
        return QVariant();
    return m_rows[index.row()].value(index.column());
}

QVariant CondorSlotModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && section >= 0 && section < COLUMNS)
        return toTranslatedQString(HEADERS[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void CondorSlotModel::retranslate() { emit headerDataChanged(Qt::Horizontal, 0, COLUMNS - 1); }

void CondorSlotModel::updateSlotList()
{
    stop();
    if (!m_worker.isRunning())
        m_worker.start(QThread::InheritPriority);
}

void CondorSlotModel::threadFinished()
{
    // Known slots get only columns 1 to 3 renewed, that is activity, disk and memory; architecture
    // and system keep the texts they were inserted with.
    if (m_worker.hasSucceeded())
        mergeCondorRows(*this, m_rows, m_worker.getJobList(), 1, 3);
    if (!m_worker.isStopped())
        start();
}
} // namespace GUI
