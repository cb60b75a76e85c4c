/*
 * Presents the worker thread's job list as a table and keeps it fresh. A timeout starts the
 * worker; when it finishes, its rows are merged into m_rows, which the view reads, and the next
 * round is scheduled unless the worker was stopped. Merging instead of resetting the model touches
 * only rows that differ. m_mergedPublication remembers which of the worker's lists the rows equal,
 * so that the shorter merge is used only where it is valid.
 */
#include "CondorJobModel.h"

#include "CondorRowMerge.h"
#include "QtTextHelpers.h"
#include "utilities/StringHelpers.h"

namespace GUI
{
namespace
{
const char* const HEADERS[] = {"ID", "JobID", "Computer", "Time", "Status"};
constexpr int COLUMNS = 5;
} // namespace

// The base class receives the worker's address before the worker is constructed, so its
// constructor may keep the pointer but must not use it.
CondorJobModel::CondorJobModel(const UTILITIES::String& binDirectory)
    : CondorModels(&m_worker), m_worker(binDirectory)
{
    connect(&m_timer, &QTimer::timeout, this, &CondorJobModel::updateJobList);
    connect(&m_worker, &QThread::finished, this, &CondorJobModel::threadFinished);
    start();
}

CondorJobModel::~CondorJobModel()
{
    // The worker is a member, and a QThread must not be destroyed while it runs, so it is stopped
    // and waited for first.
    stopAll();
    waitForThread();
}

int CondorJobModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CondorJobModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant CondorJobModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rows.size() ||
        index.column() >= COLUMNS)
        return QVariant();
    return m_rows[index.row()].value(index.column());
}

QVariant CondorJobModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && section >= 0 && section < COLUMNS)
        return toTranslatedQString(HEADERS[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void CondorJobModel::setFolder(const QString& folder) { m_worker.setWorkingFolder(folder); }

void CondorJobModel::clear()
{
    beginResetModel();
    m_clusterId.clear();
    m_rows.clear();
    // Emptied rows equal no publication; 0 makes the next merge compare all rows.
    m_mergedPublication = 0;
    endResetModel();
}

void CondorJobModel::retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, COLUMNS - 1);
    // The worker takes the state texts at the start of a run, so rows already shown change with a
    // later run.
    m_worker.setTranslations();
}

QString CondorJobModel::stateText(const char* key)
{
    return toQString(m_worker.stateText(UTILITIES::narrowToWide(key)));
}

void CondorJobModel::updateJobList()
{
    // If the worker is still running it is not started again; threadFinished() schedules the next
    // round.
    stop();
    if (!m_worker.isRunning())
        m_worker.start(QThread::InheritPriority);
}

void CondorJobModel::threadFinished()
{
    if (m_worker.hasSucceeded())
    {
        const QString clusterId = m_worker.getClusterId();
        if (clusterId != m_clusterId)
        {
            m_clusterId = clusterId;
            emit jobInfoChanged();
        }
        // Rows that stand as the worker's last publication need only its changed rows compared.
        const CondorRows& fresh = m_worker.getJobList();
        // With rows standing as publication 4, changes since 4 can be merged alone; changes since
        // 5 would miss a step, so everything is compared. The full merge also steps in when the
        // short one reports failure.
        const unsigned long since = m_worker.getChangesSince();
        const bool inOrder =
            (since != 0 && since == m_mergedPublication &&
             mergeChangedCondorRows(*this, m_rows, fresh, m_worker.getChangedRows(), 1, 4)) ||
            mergeCondorRows(*this, m_rows, fresh, 1, 4);
        m_mergedPublication = inOrder ? m_worker.getPublication() : 0;
    }
    if (!m_worker.isStopped())
        start();
    // Sent after a failed run too.
    emit updateGUI();
}
} // namespace GUI
