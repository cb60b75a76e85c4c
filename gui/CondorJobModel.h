#pragma once

#include "CondorJobThread.h"
#include "CondorModels.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace GUI
{
// The jobs of the selected submission, keyed by job number, and its information texts.
class CondorJobModel : public QAbstractTableModel, public CondorModels
{
    Q_OBJECT

public:
    explicit CondorJobModel(const UTILITIES::String& binDirectory);
    ~CondorJobModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void setFolder(const QString& folder);
    void clear();
    void retranslate();
    QString getClusterId() { return m_worker.getClusterId(); }
    QString getJobCount() { return m_worker.getJobCount(); }
    QString getCreationDate() { return m_worker.getCreationDate(); }
    QString getDirectory() { return m_worker.getDirectory(); }
    bool hasQueuedJobs() { return m_worker.hasQueuedJobs(); }
    QString getQueueError() { return m_worker.getQueueError(); }
    // The shown text of a state key, in the worker's language.
    QString stateText(const char* key);

    void beginInsertRowsFor(int row) { beginInsertRows(QModelIndex(), row, row); }
    void endInsertRowsFor() { endInsertRows(); }
    void beginRemoveRowsFor(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void endRemoveRowsFor() { endRemoveRows(); }

signals:
    void jobInfoChanged();
    void updateGUI();

public slots:
    void updateJobList();
    void threadFinished();

private:
    CondorJobThread m_worker;
    QList<QStringList> m_rows;
    QString m_clusterId;
    // The worker's publication the rows stand as, in its order; 0 when none.
    unsigned long m_mergedPublication = 0;
};
} // namespace GUI
