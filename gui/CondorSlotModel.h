/*
 * Declares a table model that owns its worker thread and the rows it shows. The worker's rows are
 * taken over only in threadFinished, so views never read a list the thread is still filling.
 */
#pragma once

#include "CondorModels.h"
#include "CondorSlotThread.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace GUI
{
// The pool's slots, keyed by slot name.
class CondorSlotModel : public QAbstractTableModel, public CondorModels
{
    Q_OBJECT

public:
    explicit CondorSlotModel(const UTILITIES::String& binDirectory);
    ~CondorSlotModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Header texts are translated each time headerData is asked, so announcing a header change is
    // enough to renew them.
    void retranslate();

    void beginInsertRowsFor(int row) { beginInsertRows(QModelIndex(), row, row); }
    void endInsertRowsFor() { endInsertRows(); }
    void beginRemoveRowsFor(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void endRemoveRowsFor() { endRemoveRows(); }

public slots:
    void updateSlotList();
    void threadFinished();

private:
    CondorSlotThread m_worker;
    QList<QStringList> m_rows;
};
} // namespace GUI
