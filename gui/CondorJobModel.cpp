#include "CondorJobModel.h"

#include "CondorRowMerge.h"
#include "QtTextHelpers.h"
#include "utilities/StringHelpers.h"

#include <QSize>

namespace GUI
{
namespace
{
const char* const HEADERS[] = {"ID", "JobID", "Computer", "Time", "Status"};
constexpr int COLUMNS = 5;
} // namespace

CondorJobModel::CondorJobModel(const UTILITIES::String& binDirectory)
    : CondorModels(&m_worker), m_worker(binDirectory)
{
    connect(&m_timer, &QTimer::timeout, this, &CondorJobModel::updateJobList);
    connect(&m_worker, &QThread::finished, this, &CondorJobModel::threadFinished);
    start();
}

CondorJobModel::~CondorJobModel()
{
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
    if (role == Qt::SizeHintRole && (section == 0 || section == 1))
        return QSize(10, 10);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void CondorJobModel::setFolder(const QString& folder) { m_worker.setWorkingFolder(folder); }

void CondorJobModel::clear()
{
    beginResetModel();
    m_clusterId.clear();
    m_rows.clear();
    endResetModel();
}

void CondorJobModel::retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, COLUMNS - 1);
    m_worker.setTranslations();
}

QString CondorJobModel::stateText(const char* key)
{
    return toQString(m_worker.stateText(UTILITIES::narrowToWide(key)));
}

void CondorJobModel::updateJobList()
{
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
        mergeCondorRows(*this, m_rows, m_worker.getJobList(), 1, 4);
    }
    if (!m_worker.isStopped())
        start();
    emit updateGUI();
}
} // namespace GUI
