#pragma once

#include "WorkerThreadExport.h"
#include "WorkerThreadImport.h"
#include "utilities/Observer.h"
#include "utilities/String.h"
#include "utilities/Subject.h"
#include "utilities/UpdateParameters.h"

#include <QMainWindow>

#include <map>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextBrowser;
class QToolBar;
class QTranslator;

namespace Viewer
{
class KVViewer;
}

namespace ORVANE
{
class Importer;
class OrvaneProject;
class ProjectSettings;
class ProjectSettingsConfiguration;
} // namespace ORVANE

namespace GUI
{
class ExporterMappingDlg;
class GuiProgressHandler;

// The program's main window: the user chooses an importer and a fitting exporter and their
// sources, runs import and export in worker threads with status, progress, protocol and cancel,
// and opens the other windows. It observes the program settings and the configurations. It is
// built in batch runs too (never shown there); its destructor writes the program settings back,
// unless this process is an HTCondor client.
class MainWindow : public QMainWindow, public UTILITIES::Observer
{
    Q_OBJECT

public:
    // configurations may be null (no named configurations).
    MainWindow(ORVANE::OrvaneProject* project, ORVANE::ProjectSettings* settings,
               ORVANE::ProjectSettingsConfiguration* configurations, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Emits UpdateSignal in whatever thread the notification happens.
    void update(UTILITIES::Subject* subject,
                const UTILITIES::UpdateParameters& parameters) override;

    void enableControls();
    void clearStatus();
    void setupProtocol();
    // Places the widget at (10, 30) with the size of the key's "width#height" value;
    // any other value changes nothing.
    void restoreWindowDimension(QWidget* widget, const UTILITIES::String& key);
    void saveWindowDimension(const QWidget* widget, const UTILITIES::String& key);
    void refillConfigurations();
    // SIGTERM or SIGINT asks the program to end: a running import or export is cancelled as by
    // Cancel (its unfinished results are removed), then the window closes without asking,
    // storing what every close stores, and emits endedBySignal.
    void stopOnSignal();
    // Whether an import or an export runs.
    bool isBusy() const { return m_busy; }

    // The status-bar texts of a finished run; {1} is the number of rejected or failed records,
    // {2} the number of all records the run dealt with.
    struct RunOutcomeTexts
    {
        const char* canceled;
        const char* failed;
        const char* failedRecords;
        const char* finishedWithErrors;
    };

signals:
    void UpdateSignal(UTILITIES::Subject* subject, UTILITIES::UpdateParameters parameters);
    // The window closed after stopOnSignal; status is 1 when a run was stopped, else 0.
    void endedBySignal(int status);

public slots:
    void UpdateSlot(UTILITIES::Subject* subject, UTILITIES::UpdateParameters parameters);
    // One or more protocol lines, separated by line feeds.
    void UpdateProtocol(UTILITIES::String lines);
    void UpdateStatus(UTILITIES::String status);
    void UpdateProgressImport(uint count);
    void UpdateProgressExport(uint percent);
    void closeEvent(QCloseEvent* event) override;
    void cB_Import_currentIndexChanged(int index);
    void cB_Export_currentIndexChanged(int index);
    void pB_OpenDataSource_released();
    void pB_ExportData_released();
    void pB_ProgressCancelButton_released();
    void importThread_finished();
    void exportThread_finished();
    void actionOpenCondorMonitor_triggered(bool checked);
    void actionSettings_triggered(bool checked);
    void pB_ImportSettings_released();
    void pB_ExportSettings_released();
    void actionSettings_Configuration_triggered(bool checked);
    void actionSettings_Configuration_triggered();
    void action_AboutDlg_triggered(bool checked);
    void cB_SettingsConfiguration_currentIndexChanged(int index);
    void pB_ToggleProtocol_released();
    void adjustWindowSize();
    void actionCreate_CSV_Definition_triggered(bool checked);
    void actionCreate_Fixed_Column_Definition_triggered(bool checked);
    void actionCreate_Exporter_Mapping_triggered(bool checked);
    void exporterMappingDlg_finished(int result);
    // A new viewer window, window-modal, at the stored size and starting in the last folder.
    void actionOpenViewer_triggered(bool checked);
    void actionOpenViewer_triggered();
    // Stores the closing viewer's size and last folder; null does nothing.
    void viewerCloses(const Viewer::KVViewer* viewer);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void buildForm();
    void updateLanguage();
    void updateImporterButton();
    void updateExporterButton();
    void fillExporterList(ORVANE::Importer* importer);
    void handleSettingsChange(const UTILITIES::UpdateParameters& parameters);
    void setProtocolVisible(bool visible);
    void applyEditionLook();
    void disableControls();
    void finishProcessing();
    void endAfterSignal();
    void showOutcome(const WorkerThread& worker, const RunOutcomeTexts& texts);
    void setWaitCursor(bool on);
    void writeCancelLine();
    // The settings dialog over the group of the element chosen in elements, when it has one.
    void openElementSettings(QComboBox* elements, const UTILITIES::String& group);
    // Runs the dialog modally at the size stored under key and stores its size afterwards.
    void execWithStoredSize(QDialog& dialog, const UTILITIES::String& key);

    // Form.
    QWidget* centralWidget = nullptr;
    QGroupBox* gB_Workbench = nullptr;
    QLabel* lB_SettingsConfiguration = nullptr;
    QComboBox* cB_SettingsConfiguration = nullptr;
    QPushButton* pB_EditSettingsConfiguration = nullptr;
    QLabel* lb_ImportData = nullptr;
    QPushButton* pB_OpenDataSource = nullptr;
    QLabel* lB_Format_Import = nullptr;
    QComboBox* cB_Import = nullptr;
    QPushButton* pB_ImportSettings = nullptr;
    QLabel* lb_DataSource = nullptr;
    QLabel* lb_ExportData = nullptr;
    QPushButton* pB_ExportData = nullptr;
    QLabel* lB_Format_Export = nullptr;
    QComboBox* cB_Export = nullptr;
    QPushButton* pB_ExportSettings = nullptr;
    QGroupBox* groupBox = nullptr;
    QLabel* lB_ReadDataSetsText = nullptr;
    QLabel* lB_ReadDataSetsValue = nullptr;
    QGroupBox* gB_Protocol = nullptr;
    QTextBrowser* tB_Protocol = nullptr;
    QPushButton* pB_ToggleProtocol = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuKESTOVA_Viewer = nullptr;
    QMenu* menuHelp = nullptr;
    QToolBar* mainToolBar = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QAction* actionSettings = nullptr;
    QAction* actionSettings_Configuration = nullptr;
    QAction* actionClose = nullptr;
    QAction* actionCreate_CSV_Definition = nullptr;
    QAction* actionCreate_Fixed_Column_Definition = nullptr;
    QAction* actionCreate_Exporter_Mapping = nullptr;
    QAction* actionOpen_Condor_Process_Monitor = nullptr;
    QAction* actionOpen_Viewer = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionOpenViewer = nullptr;

    QProgressBar* m_progressBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    bool m_showProtocol = true;
    ORVANE::OrvaneProject* m_project;
    ORVANE::ProjectSettings* m_settings;
    GuiProgressHandler* m_progressHandler = nullptr;
    ORVANE::ProjectSettingsConfiguration* m_configurations;
    UTILITIES::String m_currentLanguage;
    bool m_languageSet = false;
    WorkerThreadExport m_exportWorker;
    WorkerThreadImport m_importWorker;
    std::map<UTILITIES::String, QTranslator*> m_translators;

    bool m_busy = false;
    bool m_sourceChosen = false;
    bool m_waitCursor = false;
    bool m_closeWhenFinished = false;
    bool m_closeConfirmed = false;
    bool m_stopOnSignal = false;
    bool m_runStoppedBySignal = false;
    // Made at its first opening; then lives as long as the window and is reused.
    ExporterMappingDlg* m_exporterMappingDlg = nullptr;
    // Notifications that arrived during a run: the run owns the project until it ends.
    std::vector<std::pair<UTILITIES::Subject*, UTILITIES::UpdateParameters>> m_deferredUpdates;
};
} // namespace GUI
