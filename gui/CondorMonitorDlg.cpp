/*
 * Shows the Condor submissions, the jobs of the selected one and the slots in one shared dialog,
 * and starts actions on them. A selection hands its folder to the job model, whose signals bring
 * back the label texts and have the buttons set anew. The buttons lead to startUserInteraction(),
 * which raises m_actionRunning, gives folder, job, protocol and action to a single worker, and is
 * undone by endUserInteraction(). checkGUI() derives what is enabled from that flag, the selection
 * and the queue state. Closing ends the models' workers and waits for a running action before the
 * dialog deletes itself.
 */
#include "CondorMonitorDlg.h"

#include "QtTextHelpers.h"
#include "core/ProjectSettings.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

// Resources of a static library are registered by hand.
static void initCondorMonitorResources() { Q_INIT_RESOURCE(gui); }

namespace GUI
{
// The open dialog, or null. closeEvent() and the destructor clear it, so the next getInstance()
// builds a new one.
CondorMonitorDlg* CondorMonitorDlg::s_instance = nullptr;

namespace
{
// Columns of the job rows, which must keep the order number, cluster and process, host, time,
// state; the host in column 2 is not read here.
constexpr int JOB_NUMBER_COLUMN = 0;
constexpr int JOB_ID_COLUMN = 1;
constexpr int TIME_COLUMN = 3;
constexpr int STATE_COLUMN = 4;

// The button carries an icon but no text, so its meaning comes from the tooltip set in
// retranslate(). The parent owns it.
QPushButton* makeButton(QWidget* parent, const char* name, const char* icon)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    return button;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Whole-row selection matters beyond looks: hasOneSelectedJob() and selectedJobText() count
// selectedRows(), which lists only rows selected across all columns.
void setUpTable(QTableView* view)
{
    view->setAlternatingRowColors(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
}

// State texts such as "Processed with errors" are longer than a default column: the columns
// follow their contents whenever the model's rows change. A refresh reports its changes in many
// signals and each fit measures every row, so the columns are fitted once, after the refresh.
void fitColumnsToContents(QTableView* view)
{
    // The view must have its model by now: the connections below go to this model and would not
    // follow a later setModel().
    QAbstractItemModel* model = view->model();
    // Each connect() copies the lambda, so the flag is shared to let the five copies see one
    // state. If a refresh sends 500 dataChanged signals, the first queues a fit and the other 499
    // return at once.
    auto pending = std::make_shared<bool>(false);
    const auto fit = [view, pending]
    {
        if (*pending)
            return;
        *pending = true;
        // The queued call waits for the event loop, by which time the signals sent in one go have
        // passed. With the view as context, the call is dropped if the view is destroyed first.
        QMetaObject::invokeMethod(
            view,
            [view, pending]
            {
                *pending = false;
                // The flag is already down at this point, so a change reported during the fit
                // queues another one instead of being lost.
                view->resizeColumnsToContents();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(model, &QAbstractItemModel::dataChanged, view, fit);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, fit);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, fit);
    QObject::connect(model, &QAbstractItemModel::modelReset, view, fit);
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, view, fit);
    // Fits the headers and rows that are there before any signal arrives.
    view->resizeColumnsToContents();
}
} // namespace

// The arguments count only when the dialog is created; with one already open they are ignored and
// the open one is returned. A changed protocol has to go through setInstanceProtocolFile().
CondorMonitorDlg* CondorMonitorDlg::getInstance(const UTILITIES::String& binDirectory,
                                                UTILITIES::Protocol* protocol,
                                                ORVANE::ProjectSettings* settings, QWidget* parent)
{
    if (!s_instance)
        s_instance = new CondorMonitorDlg(binDirectory, protocol, settings, parent);
    return s_instance;
}

// Unlike getInstance() this never creates the dialog, so callers must expect null.
CondorMonitorDlg* CondorMonitorDlg::instance() { return s_instance; }

// Without an open dialog nothing is stored. The new pointer reaches the worker with the next
// action, when startUserInteraction() passes m_protocol on.
void CondorMonitorDlg::setInstanceProtocolFile(UTILITIES::Protocol* protocol)
{
    if (s_instance)
        s_instance->m_protocol = protocol;
}

void CondorMonitorDlg::retranslateInstance()
{
    if (s_instance)
        s_instance->retranslate();
}

CondorMonitorDlg::CondorMonitorDlg(const UTILITIES::String& binDirectory,
                                   UTILITIES::Protocol* protocol, ORVANE::ProjectSettings* settings,
                                   QWidget* parent)
    : QDialog(parent), m_slotModel(binDirectory), m_processesModel(binDirectory),
      m_jobModel(binDirectory), m_actionWorker(binDirectory), m_protocol(protocol),
      m_settings(settings)
{
    // Comes before buildForm(), whose buttons name icons under :/gui/Resources.
    initCondorMonitorResources();
    // An accepted close deletes the dialog, so pointers to it must not be kept beyond that;
    // closeEvent() clears s_instance for this reason.
    setAttribute(Qt::WA_DeleteOnClose);
    buildForm();
    lV_Processes->setModel(&m_processesModel);
    tV_Jobs->setModel(&m_jobModel);
    tV_Slots->setModel(&m_slotModel);
    fitColumnsToContents(tV_Jobs);
    fitColumnsToContents(tV_Slots);
    // A right click reaches the viewport while the menu key reaches the view itself, so both are
    // filtered.
    tV_Jobs->installEventFilter(this);
    tV_Jobs->viewport()->installEventFilter(this);

    // setModel() gives a view a new selection model, so these connections have to come after it;
    // made earlier they would listen to an object no longer in use.
    connect(lV_Processes->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CondorMonitorDlg::lv_Processes_selectionChanged);
    connect(tV_Jobs->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CondorMonitorDlg::tv_Jobs_selectionChanged);
    connect(&m_jobModel, &CondorJobModel::jobInfoChanged, this, &CondorMonitorDlg::jobInfoChanged);
    // Covers the actions run in the worker's own thread. The signal comes from that thread and is
    // queued to the dialog's, so the widgets are touched only there.
    connect(&m_actionWorker, &QThread::finished, this, &CondorMonitorDlg::endUserInteraction);
    connect(pB_CondorProt, &QPushButton::released, this, &CondorMonitorDlg::pB_CondorProt_released);
    connect(pB_Restart, &QPushButton::released, this, &CondorMonitorDlg::pB_Restart_released);
    connect(pB_Stop, &QPushButton::released, this, &CondorMonitorDlg::pB_Stop_released);
    connect(pB_DeleteDir, &QPushButton::released, this, &CondorMonitorDlg::pB_DeleteDir_released);
    connect(pB_ShowProt, &QPushButton::released, this, &CondorMonitorDlg::pB_ShowProt_released);
    connect(pB_ShowFailed, &QPushButton::released, this, &CondorMonitorDlg::pB_ShowFailed_released);
    connect(pB_JobRestart, &QPushButton::released, this, &CondorMonitorDlg::pB_JobRestart_released);
    connect(pB_StopJob, &QPushButton::released, this, &CondorMonitorDlg::pB_StopJob_released);
    // Queued, so checkGUI() runs from the event loop and not in the middle of the model's own
    // call.
    connect(&m_jobModel, &CondorJobModel::updateGUI, this, &CondorMonitorDlg::checkGUI,
            Qt::QueuedConnection);

    // The first retranslate() sets all its texts because m_shownLanguage is still empty;
    // resetInfo() then replaces the value labels, and checkGUI() disables the buttons as long as
    // nothing is selected.
    retranslate();
    resetInfo();
    checkGUI();
}

CondorMonitorDlg::~CondorMonitorDlg()
{
    // The models go before the views: the views must not ask them anything meanwhile.
    lV_Processes->setModel(nullptr);
    tV_Jobs->setModel(nullptr);
    tV_Slots->setModel(nullptr);
    // A QThread must not be destroyed while it runs, and this member goes right after the
    // destructor's body.
    m_actionWorker.wait();
    // Deletion can come after closeEvent() has cleared the pointer and getInstance() has made a
    // new dialog, whose entry must stay.
    if (s_instance == this)
        s_instance = nullptr;
}

// Only creates widgets and layouts, and must run before the views get their models. The texts
// given here are placeholders that retranslate() and resetInfo() replace before the constructor
// returns.
void CondorMonitorDlg::buildForm()
{
    setObjectName(QStringLiteral("CondorMonitorDlgClass"));
    resize(679, 642);
    auto* layout = new QVBoxLayout(this);

    gB_Processes = new QGroupBox(QStringLiteral("Prozesse"), this);
    gB_Processes->setObjectName(QStringLiteral("gB_Processes"));
    auto* processes = new QGridLayout(gB_Processes);
    lB_ProcessList = makeLabel(gB_Processes, "lB_ProcessList", QString());
    lB_ProcessList->setMaximumWidth(150);
    lV_Processes = new QListView(gB_Processes);
    lV_Processes->setObjectName(QStringLiteral("lV_Processes"));
    lV_Processes->setMaximumWidth(160);
    pB_CondorProt = makeButton(gB_Processes, "pB_CondorProt", ":/gui/Resources/clipboard_16.png");
    pB_Restart = makeButton(gB_Processes, "pB_Restart", ":/gui/Resources/right_16.png");
    pB_Stop = makeButton(gB_Processes, "pB_Stop", ":/gui/Resources/stop_16.png");
    pB_DeleteDir = makeButton(gB_Processes, "pB_DeleteDir", ":/gui/Resources/delete_16.png");
    auto* processButtons = new QHBoxLayout();
    for (QPushButton* button : {pB_CondorProt, pB_Restart, pB_Stop, pB_DeleteDir})
        processButtons->addWidget(button);
    processes->addWidget(lB_ProcessList, 0, 0);
    processes->addWidget(lV_Processes, 1, 0);
    processes->addLayout(processButtons, 2, 0);

    gB_ProcessInfo = new QGroupBox(QStringLiteral("Prozessinformationen"), gB_Processes);
    gB_ProcessInfo->setObjectName(QStringLiteral("gB_ProcessInfo"));
    auto* info = new QGridLayout(gB_ProcessInfo);
    lB_ClusterID = makeLabel(gB_ProcessInfo, "lB_ClusterID", QStringLiteral("ProzessID:"));
    lB_ClusterIDValue = makeLabel(gB_ProcessInfo, "lB_ClusterIDValue", QStringLiteral("TextLabel"));
    lB_ClusterIDValue->setMinimumWidth(60);
    lB_CreationDate = makeLabel(gB_ProcessInfo, "lB_CreationDate", QStringLiteral("Erstellt am:"));
    lB_CreationDateValue =
        makeLabel(gB_ProcessInfo, "lB_CreationDateValue", QStringLiteral("TextLabel"));
    lB_CreationDateValue->setMinimumWidth(60);
    lB_Directory = makeLabel(gB_ProcessInfo, "lB_Directory", QStringLiteral("Verzeichnis:"));
    lB_DirectoryValue = makeLabel(gB_ProcessInfo, "lB_DirectoryValue", QStringLiteral("TextLabel"));
    lB_JobList = makeLabel(gB_ProcessInfo, "lB_JobList", QStringLiteral("Jobs:"));
    lB_JobCountValue = makeLabel(gB_ProcessInfo, "lB_JobCountValue", QStringLiteral("TextLabel"));
    tV_Jobs = new QTableView(gB_ProcessInfo);
    tV_Jobs->setObjectName(QStringLiteral("tV_Jobs"));
    setUpTable(tV_Jobs);
    pB_ShowProt = makeButton(gB_ProcessInfo, "pB_ShowProt", ":/gui/Resources/clipboard_16.png");
    pB_ShowFailed = makeButton(gB_ProcessInfo, "pB_ShowFailed", ":/gui/Resources/warning_16.png");
    pB_JobRestart = makeButton(gB_ProcessInfo, "pB_JobRestart", ":/gui/Resources/right_16.png");
    pB_StopJob = makeButton(gB_ProcessInfo, "pB_StopJob", ":/gui/Resources/stop_16.png");
    info->addWidget(lB_ClusterID, 0, 0);
    info->addWidget(lB_ClusterIDValue, 0, 1);
    info->addWidget(lB_CreationDate, 0, 2);
    info->addWidget(lB_CreationDateValue, 0, 3);
    info->addWidget(lB_Directory, 1, 0);
    info->addWidget(lB_DirectoryValue, 1, 1, 1, 3);
    info->addWidget(lB_JobList, 2, 0);
    info->addWidget(lB_JobCountValue, 2, 1);
    info->addWidget(tV_Jobs, 3, 0, 1, 4);
    auto* jobButtons = new QHBoxLayout();
    for (QPushButton* button : {pB_ShowProt, pB_ShowFailed, pB_JobRestart, pB_StopJob})
        jobButtons->addWidget(button);
    info->addLayout(jobButtons, 4, 0, 1, 4);
    // Spans the three rows of the left column: list label, list and buttons.
    processes->addWidget(gB_ProcessInfo, 0, 1, 3, 1);

    gB_Slots = new QGroupBox(QStringLiteral("Verfügbare Slots"), this);
    gB_Slots->setObjectName(QStringLiteral("gB_Slots"));
    auto* slotLayout = new QVBoxLayout(gB_Slots);
    tV_Slots = new QTableView(gB_Slots);
    tV_Slots->setObjectName(QStringLiteral("tV_Slots"));
    setUpTable(tV_Slots);
    slotLayout->addWidget(tV_Slots);

    // Stays empty until checkGUI() has a queue error to show; the tool's message may be long,
    // hence the wrapping.
    lB_Status = makeLabel(this, "lB_Status", QString());
    lB_Status->setWordWrap(true);

    // Spare height is split 3 to 2 between submissions and slots; the status line gets no share.
    layout->addWidget(gB_Processes, 3);
    layout->addWidget(gB_Slots, 2);
    layout->addWidget(lB_Status);
}

void CondorMonitorDlg::retranslate()
{
    const UTILITIES::String language =
        m_settings ? m_settings->getValue(ORVANE::ProjectSettings::LANGUAGE) : UTILITIES::String();
    // An empty m_shownLanguage marks the first call, which must set the texts. Later calls return
    // early only if the setting names the language already shown; an empty setting never counts as
    // unchanged, so the texts are then set again.
    if (!m_shownLanguage.empty() && language == m_shownLanguage)
        return;
    setWindowTitle(toTranslatedQString("Condor Process Monitor"));
    gB_Processes->setTitle(toTranslatedQString("Processes"));
    lB_ProcessList->setText(toTranslatedQString("Process List:"));
    pB_CondorProt->setToolTip(toTranslatedQString("Shows Condor Protocol."));
    pB_Restart->setToolTip(toTranslatedQString("Restarts full Process."));
    pB_Stop->setToolTip(toTranslatedQString("Stops Process"));
    pB_DeleteDir->setToolTip(toTranslatedQString("Removes Process"));
    gB_ProcessInfo->setTitle(toTranslatedQString("Process information"));
    lB_ClusterID->setText(toTranslatedQString("ProcessID:"));
    lB_CreationDate->setText(toTranslatedQString("Creation Date:"));
    lB_Directory->setText(toTranslatedQString("Directory:"));
    lB_JobList->setText(toTranslatedQString("Jobs:"));
    pB_ShowProt->setToolTip(toTranslatedQString("Opens Job Protocol"));
    pB_ShowFailed->setToolTip(toTranslatedQString("Opens List with failed Datasets of Job."));
    pB_JobRestart->setToolTip(toTranslatedQString("Restarts Job"));
    pB_StopJob->setToolTip(toTranslatedQString("Stops Job"));
    gB_Slots->setTitle(toTranslatedQString("Available Slots"));
    // Without a language setting, the one reported by getCurrentLanguage() is remembered, so that
    // a later setting of the same language changes nothing.
    m_shownLanguage = language.empty() ? UTILITIES::getCurrentLanguage() : language;
    m_slotModel.retranslate();
    m_jobModel.retranslate();
}

// Puts the form into the state without a submission. The model loses its folder before its rows,
// so it is not left on the old folder with an empty table.
void CondorMonitorDlg::resetInfo()
{
    m_jobModel.setFolder(QString());
    m_jobModel.clear();
    lB_ClusterIDValue->setText(QStringLiteral("-"));
    lB_JobCountValue->setText(QStringLiteral("-"));
    lB_CreationDateValue->setText(QStringLiteral("-"));
    lB_DirectoryValue->setText(toTranslatedQString("No information available."));
    lB_DirectoryValue->setToolTip(QString());
}

// Gives the folder that the process model keeps under Qt::UserRole, not the text shown in the
// list. The result is empty unless exactly one entry is selected, and callers take empty as "no
// submission".
QString CondorMonitorDlg::selectedFolder() const
{
    const QModelIndexList rows = lV_Processes->selectionModel()->selectedIndexes();
    if (rows.size() != 1 || !rows.front().isValid())
        return QString();
    return m_processesModel.data(rows.front(), Qt::UserRole).toString();
}

bool CondorMonitorDlg::hasOneSelectedJob() const
{
    return tV_Jobs->selectionModel()->selectedRows().size() == 1;
}

// Gives an empty text unless exactly one row is selected.
QString CondorMonitorDlg::selectedJobText(int column) const
{
    const QModelIndexList rows = tV_Jobs->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return QString();
    // selectedRows() gives indexes of column 0, so only the row is taken and the index is rebuilt
    // for the wanted column.
    return m_jobModel.data(m_jobModel.index(rows.front().row(), column)).toString();
}

// The old rows and labels go first, so they do not stand under the new selection. Setting the
// folder comes last; the labels keep their "-" until jobInfoChanged() fills them. A cleared
// selection ends with the reset.
void CondorMonitorDlg::lv_Processes_selectionChanged(const QItemSelection&, const QItemSelection&)
{
    resetInfo();
    checkGUI();
    const QString folder = selectedFolder();
    if (!folder.isEmpty())
        m_jobModel.setFolder(folder);
}

void CondorMonitorDlg::tv_Jobs_selectionChanged(const QItemSelection&, const QItemSelection&)
{
    checkGUI();
}

void CondorMonitorDlg::jobInfoChanged()
{
    lB_ClusterIDValue->setText(m_jobModel.getClusterId());
    lB_JobCountValue->setText(m_jobModel.getJobCount());
    lB_CreationDateValue->setText(m_jobModel.getCreationDate());
    lB_DirectoryValue->setText(m_jobModel.getDirectory());
    lB_DirectoryValue->setToolTip(m_jobModel.getDirectory());
}

// Each path sets both views and all eight buttons, so the result depends only on the present state
// and the method may be called at any time and repeatedly. A new button has to be handled on each
// path too.
void CondorMonitorDlg::checkGUI()
{
    // Without a selection the error is left out, as it would belong to a submission no longer
    // shown.
    const QString queueError = selectedFolder().isEmpty() ? QString() : m_jobModel.getQueueError();
    lB_Status->setText(queueError.isEmpty()
                           ? QString()
                           : toTranslatedQString("The HTCondor queue cannot be asked: ") +
                                 queueError.trimmed());
    QPushButton* const submissionButtons[] = {pB_CondorProt, pB_Restart, pB_Stop, pB_DeleteDir};
    QPushButton* const jobButtons[] = {pB_ShowProt, pB_ShowFailed, pB_JobRestart, pB_StopJob};
    // One action at a time: nothing is offered until the running one has ended.
    if (m_actionRunning)
    {
        for (QPushButton* button : submissionButtons)
            button->setEnabled(false);
        for (QPushButton* button : jobButtons)
            button->setEnabled(false);
        lV_Processes->setEnabled(false);
        tV_Jobs->setEnabled(false);
        return;
    }
    lV_Processes->setEnabled(true);
    if (selectedFolder().isEmpty())
    {
        for (QPushButton* button : submissionButtons)
            button->setEnabled(false);
        for (QPushButton* button : jobButtons)
            button->setEnabled(false);
        tV_Jobs->setEnabled(false);
        return;
    }
    // CondorJobThread also counts a queue that could not be asked as holding jobs. Then only
    // stopping is offered, and the folder cannot be restarted or deleted under jobs that may still
    // run.
    const bool queued = m_jobModel.hasQueuedJobs();
    pB_Stop->setEnabled(queued);
    pB_CondorProt->setEnabled(!queued);
    pB_Restart->setEnabled(!queued);
    pB_DeleteDir->setEnabled(!queued);
    tV_Jobs->setEnabled(true);
    if (hasOneSelectedJob())
    {
        // The time column decides: "0:12:05" counts as queued and enables only the stop button,
        // while "-" enables restart, failed list and protocol.
        const bool inQueue = selectedJobText(TIME_COLUMN) != QStringLiteral("-");
        pB_StopJob->setEnabled(inQueue);
        pB_JobRestart->setEnabled(!inQueue);
        pB_ShowFailed->setEnabled(!inQueue);
        pB_ShowProt->setEnabled(!inQueue);
    }
    else
        for (QPushButton* button : jobButtons)
            button->setEnabled(false);
}

// Common path of the actions. Without a submission, or while another action runs, the call is
// dropped without a message; the worker's inputs are therefore never changed during a run.
void CondorMonitorDlg::startUserInteraction(int action)
{
    const QString folder = selectedFolder();
    if (folder.isEmpty() || m_actionRunning)
        return;
    // The flag goes up before checkGUI(), which then locks the form. Disabling the table keeps its
    // selection, so the job can still be read below.
    m_actionRunning = true;
    checkGUI();
    m_actionWorker.setFolder(toWString(folder));
    QString job;
    if (hasOneSelectedJob())
    {
        // Stopping names a job by cluster and process, such as "812.3", while the other job
        // actions take the number from the first column. Actions on a whole submission fall to the
        // default and leave the job empty.
        switch (action)
        {
        case CondorUserInteractionThread::RESTART_JOB:
        case CondorUserInteractionThread::SHOW_JOB_PROTOCOL:
        case CondorUserInteractionThread::SHOW_FAILED_RECORDS:
            job = selectedJobText(JOB_NUMBER_COLUMN);
            break;
        case CondorUserInteractionThread::STOP_JOB:
        case CondorUserInteractionThread::FORCE_STOP_JOB:
            job = selectedJobText(JOB_ID_COLUMN);
            break;
        default:
            break;
        }
    }
    // Set even when empty, so that the job of an earlier action does not stay in the worker.
    m_actionWorker.setJob(toWString(job));
    m_actionWorker.setProtocol(m_protocol);
    m_actionWorker.setAction(action);
    if (action == CondorUserInteractionThread::SHOW_LOG ||
        action == CondorUserInteractionThread::SHOW_JOB_PROTOCOL ||
        action == CondorUserInteractionThread::SHOW_FAILED_RECORDS)
    {
        // Called directly, run() works in the calling thread and blocks the window until it
        // returns. No finished signal follows, so the form has to be unlocked by hand; the other
        // actions get their own thread and unlock through that signal.
        m_actionWorker.run();
        endUserInteraction();
    }
    else
        m_actionWorker.start(QThread::InheritPriority);
}

// The buttons are worked out anew from the model instead of being put back as they were, since the
// queue state may have changed during the action.
void CondorMonitorDlg::endUserInteraction()
{
    m_actionRunning = false;
    checkGUI();
}

void CondorMonitorDlg::pB_CondorProt_released()
{
    startUserInteraction(CondorUserInteractionThread::SHOW_LOG);
}

void CondorMonitorDlg::pB_Restart_released()
{
    startUserInteraction(CondorUserInteractionThread::RESTART_SUBMISSION);
}

void CondorMonitorDlg::pB_Stop_released()
{
    startUserInteraction(CondorUserInteractionThread::STOP_SUBMISSION);
}

void CondorMonitorDlg::pB_DeleteDir_released()
{
    // Deleting takes the block results with it.
    const QString folder = selectedFolder();
    // startUserInteraction() checks the same, but here it keeps the question from being asked when
    // nothing could follow.
    if (folder.isEmpty() || m_actionRunning)
        return;
    QMessageBox question(QMessageBox::Question, windowTitle(),
                         toTranslatedQString("Delete the folder of this submission with all "
                                             "results of its blocks?") +
                             QStringLiteral("\n") + folder,
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("deleteQuestion"));
    // Enter takes this default and Escape counts as No, so deleting needs an explicit Yes.
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() == QMessageBox::Yes)
        startUserInteraction(CondorUserInteractionThread::DELETE_SUBMISSION);
}

void CondorMonitorDlg::pB_ShowProt_released()
{
    startUserInteraction(CondorUserInteractionThread::SHOW_JOB_PROTOCOL);
}

void CondorMonitorDlg::pB_ShowFailed_released()
{
    startUserInteraction(CondorUserInteractionThread::SHOW_FAILED_RECORDS);
}

void CondorMonitorDlg::pB_JobRestart_released()
{
    startUserInteraction(CondorUserInteractionThread::RESTART_JOB);
}

void CondorMonitorDlg::pB_StopJob_released()
{
    startUserInteraction(CondorUserInteractionThread::STOP_JOB);
}

// Reached through the context menu that eventFilter() offers for a job in the state "Removed".
void CondorMonitorDlg::action_ForceStopJob_triggered(bool)
{
    startUserInteraction(CondorUserInteractionThread::FORCE_STOP_JOB);
}

// Takes over the context menu of the job table. The event is consumed even when no menu is
// offered; all other events go on to QDialog.
bool CondorMonitorDlg::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu &&
        (object == tV_Jobs || object == tV_Jobs->viewport()))
    {
        // Both sides are texts in the shown language, so the state is compared through stateText()
        // and not with the key itself, which would fail once "Removed" is translated.
        if (hasOneSelectedJob() && !m_actionRunning &&
            selectedJobText(STATE_COLUMN) == m_jobModel.stateText("Removed"))
        {
            QMenu menu(this);
            menu.setObjectName(QStringLiteral("forceStopMenu"));
            QAction* force = menu.addAction(toTranslatedQString("Force canceling of Job"));
            connect(force, &QAction::triggered, this,
                    &CondorMonitorDlg::action_ForceStopJob_triggered);
            // The cast relies on the event type tested above. exec() blocks until the menu closes,
            // and a chosen entry calls its slot before that, while the local menu still exists.
            menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        }
        return true;
    }
    return QDialog::eventFilter(object, event);
}

void CondorMonitorDlg::closeEvent(QCloseEvent* event)
{
    // Both models are told to stop before either is waited for, so their workers wind down side by
    // side. stopAll() also halts the timer, which could otherwise start a new run during the wait.
    m_slotModel.stopAll();
    m_processesModel.stopAll();
    m_slotModel.waitForThread();
    m_processesModel.waitForThread();
    m_jobModel.stopAll();
    m_jobModel.waitForThread();
    // The action is not asked to stop: closing waits, without limit, until it has finished.
    m_actionWorker.wait();
    // Width and height are kept as one text, "679#642" for the initial size; without settings the
    // size is not saved.
    if (m_settings)
        m_settings->setValue(
            ORVANE::ProjectSettings::GLOBAL_SETTINGS, UTILITIES::String(),
            ORVANE::ProjectSettings::DIMENSION_CONDOR_MONITOR_WINDOW,
            UTILITIES::toString(width()) + UTXT("#") + UTILITIES::toString(height()), false);
    event->accept();
    // Deletion follows only after this handler, so the pointer is cleared now; otherwise
    // getInstance() could still hand out the closing dialog.
    if (s_instance == this)
        s_instance = nullptr;
}
} // namespace GUI
