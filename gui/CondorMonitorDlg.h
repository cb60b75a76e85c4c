#pragma once

#include "CondorJobModel.h"
#include "CondorProcessesModel.h"
#include "CondorSlotModel.h"
#include "CondorUserInteractionThread.h"

#include <QDialog>
#include <QItemSelection>

class QGroupBox;
class QLabel;
class QListView;
class QPushButton;
class QTableView;

namespace ORVANE
{
class ProjectSettings;
}

namespace GUI
{
// The HTCondor monitor: the program's submissions, the jobs and information of the selected one
// and the pool's slots, refreshed every second, and the actions on them. At most one is open; it
// deletes itself when closed and stores its size in "dimensionCondorMointorWindow".
class CondorMonitorDlg : public QDialog
{
    Q_OBJECT

public:
    // The open monitor, or a new one over these (not owned; they must outlive it).
    static CondorMonitorDlg* getInstance(const UTILITIES::String& binDirectory,
                                         UTILITIES::Protocol* protocol,
                                         ORVANE::ProjectSettings* settings,
                                         QWidget* parent = nullptr);
    // The open monitor, if any.
    static CondorMonitorDlg* instance();
    static void setInstanceProtocolFile(UTILITIES::Protocol* protocol);
    static void retranslateInstance();

    void retranslate();
    void startUserInteraction(int action);
    // Whether an action is being carried out.
    bool isActionRunning() const { return m_actionRunning; }

    CondorProcessesModel& getProcessesModel() { return m_processesModel; }
    CondorJobModel& getJobModel() { return m_jobModel; }
    CondorSlotModel& getSlotModel() { return m_slotModel; }

public slots:
    void lv_Processes_selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected);
    void tv_Jobs_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void jobInfoChanged();
    void endUserInteraction();
    void checkGUI();
    void pB_CondorProt_released();
    void pB_Restart_released();
    void pB_Stop_released();
    void pB_DeleteDir_released();
    void pB_ShowProt_released();
    void pB_ShowFailed_released();
    void pB_JobRestart_released();
    void pB_StopJob_released();
    void action_ForceStopJob_triggered(bool checked);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    CondorMonitorDlg(const UTILITIES::String& binDirectory, UTILITIES::Protocol* protocol,
                     ORVANE::ProjectSettings* settings, QWidget* parent);
    ~CondorMonitorDlg() override;
    void buildForm();
    void resetInfo();
    QString selectedFolder() const;
    // The text of column of the selected job; empty without exactly one selected job.
    QString selectedJobText(int column) const;
    bool hasOneSelectedJob() const;

    CondorSlotModel m_slotModel;
    CondorProcessesModel m_processesModel;
    CondorJobModel m_jobModel;
    CondorUserInteractionThread m_actionWorker;
    UTILITIES::Protocol* m_protocol;
    ORVANE::ProjectSettings* m_settings;
    UTILITIES::String m_shownLanguage;
    bool m_actionRunning = false;

    QGroupBox* gB_Processes = nullptr;
    QLabel* lB_ProcessList = nullptr;
    QListView* lV_Processes = nullptr;
    QPushButton* pB_CondorProt = nullptr;
    QPushButton* pB_Restart = nullptr;
    QPushButton* pB_Stop = nullptr;
    QPushButton* pB_DeleteDir = nullptr;
    QGroupBox* gB_ProcessInfo = nullptr;
    QTableView* tV_Jobs = nullptr;
    QLabel* lB_ClusterID = nullptr;
    QLabel* lB_ClusterIDValue = nullptr;
    QLabel* lB_CreationDate = nullptr;
    QLabel* lB_CreationDateValue = nullptr;
    QLabel* lB_Directory = nullptr;
    QLabel* lB_DirectoryValue = nullptr;
    QLabel* lB_JobList = nullptr;
    QLabel* lB_JobCountValue = nullptr;
    // The status line: says when the queue cannot be asked.
    QLabel* lB_Status = nullptr;
    QPushButton* pB_ShowProt = nullptr;
    QPushButton* pB_ShowFailed = nullptr;
    QPushButton* pB_JobRestart = nullptr;
    QPushButton* pB_StopJob = nullptr;
    QGroupBox* gB_Slots = nullptr;
    QTableView* tV_Slots = nullptr;

    static CondorMonitorDlg* s_instance;
};
} // namespace GUI
