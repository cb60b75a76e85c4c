/*
 * Lets the user pick an importer and an exporter and runs each of them in a worker thread while
 * the window locks its controls. Choosing an importer rebuilds the list of compatible exporters,
 * and choosing an exporter installs it in the project and remembers it for that importer. Settings
 * changes arrive in update, cross to the GUI thread as a queued signal and are put off while
 * m_busy is set. A run begins with disableControls and ends in finishProcessing, which replays the
 * postponed changes and then carries out a close or stop requested meanwhile.
 */
#include "MainWindow.h"

#include "AboutDlg.h"
#include "CSVDataFormatDlg.h"
#include "CondorMonitorDlg.h"
#include "DataSourceChooser.h"
#include "ExporterMappingDlg.h"
#include "FixedColDataFormatDlg.h"
#include "GuiProgressHandler.h"
#include "ProtocolViewer.h"
#include "QtTextHelpers.h"
#include "SettingsConfigurationDlg.h"
#include "SettingsDlg.h"
#include "core/BatchModeRun.h"
#include "core/CompatibleExporters.h"
#include "core/Exporter.h"
#include "core/Importer.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "core/ProjectSettingsConfiguration.h"
#include "utilities/FileName.h"
#include "utilities/ProtocolFile.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "viewer/KVViewer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaType>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolBar>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

namespace GUI
{
using ORVANE::ProjectSettings;
using UTILITIES::String;

namespace
{
// Kept untranslated here; writeCancelLine translates it at the moment of writing, so the line
// follows the language then in force.
const char* const PROCESS_WILL_BE_CANCELED =
    "Process will be canceled. Please wait until the next interruption point is reached.";

// Where a text has placeholders, showOutcome puts the number of failed records in {1} and the
// number of all records of the run in {2}.
const MainWindow::RunOutcomeTexts IMPORT_OUTCOME = {
    "Import canceled", "Import failed", "Import failed: {1} of {2} datasets rejected.",
    "Import finished with errors: {1} of {2} datasets rejected."};
const MainWindow::RunOutcomeTexts EXPORT_OUTCOME = {
    "Export canceled", "Export failed", "Export failed: {1} of {2} datasets failed.",
    "Export finished with errors: {1} of {2} datasets failed."};

// The number of "sourceFile" entries and the first one.
UTILITIES::StringList sourcesOf(const ORVANE::RunParameters& parameters)
{
    // The name may occur several times in the parameters, once for each chosen source, so the
    // values are gathered in their given order.
    UTILITIES::StringList sources;
    for (const auto& [name, value] : parameters)
        if (name == ORVANE::Importer::SOURCE_FILE)
            sources.push_back(value);
    return sources;
}

// The parent owns the button and deletes it. The tooltip and the enabled state are left to the
// callers.
QPushButton* settingsButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QStringLiteral(":/gui/Resources/Setting_3.ico")));
    return button;
}

// Made without text: updateLanguage fills in the labels, so that a change of language reaches them
// too.
QLabel* label(QWidget* parent, const char* name)
{
    auto* widget = new QLabel(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Owned by parent. The text comes later, and a menu shows the action only once buildForm has added
// it there.
QAction* action(QObject* parent, const char* name)
{
    auto* result = new QAction(parent);
    result->setObjectName(QString::fromLatin1(name));
    return result;
}
} // namespace

// The steps depend on their order: the widgets are built first, then connected, then given texts,
// and only then is the importer list filled, because filling it already runs the slots. project
// and settings are used without a check and must outlive the window, whose destructor still needs
// them; configurations may be null.
MainWindow::MainWindow(ORVANE::OrvaneProject* project, ORVANE::ProjectSettings* settings,
                       ORVANE::ProjectSettingsConfiguration* configurations, QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), m_project(project), m_settings(settings),
      m_configurations(configurations), m_exportWorker(project), m_importWorker(project)
{
    // A queued connection stores copies of its arguments in an event, for which Qt must know these
    // types at run time.
    qRegisterMetaType<UTILITIES::String>("UTILITIES::String");
    qRegisterMetaType<UTILITIES::Subject*>("UTILITIES::Subject*");
    qRegisterMetaType<UTILITIES::UpdateParameters>("UTILITIES::UpdateParameters");

    buildForm();
    mainToolBar->hide();
    restoreWindowDimension(this, ProjectSettings::DIMENSION_MAIN_WINDOW);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setMinimumSize(150, 20);
    m_progressBar->setMaximumSize(150, 20);
    m_statusLabel = new QLabel(this);
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("pB_ProgressCancel"));
    statusBar_->insertWidget(0, m_statusLabel, 0);
    statusBar_->addPermanentWidget(m_progressBar, 0);
    statusBar_->insertPermanentWidget(1, m_cancelButton, 0);
    // Sends the button's events through eventFilter, which changes the pointer while it is over
    // the button.
    m_cancelButton->installEventFilter(this);

    // Item 0 is a placeholder and no configuration: updateLanguage gives it its text,
    // refillConfigurations leaves it in place, and selecting it applies nothing.
    cB_SettingsConfiguration->addItem(QStringLiteral("select config"));

    const UTILITIES::StringList importers = ORVANE::getImporterTypeKeys();
    // A tool that prepares definitions for an importer type is hidden when that type is not among
    // the available keys.
    const auto hasKey = [](const UTILITIES::StringList& keys, const String& key)
    { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    if (!hasKey(importers, UTXT("CSV")))
        actionCreate_CSV_Definition->setVisible(false);
    if (!hasKey(importers, UTXT("FixedColumns")))
        actionCreate_Fixed_Column_Definition->setVisible(false);
    // The viewer is offered only together with this exporter. Hiding the menu's own action takes
    // the whole menu off the menu bar.
    if (!hasKey(ORVANE::getExporterTypeKeys(), UTXT("Zentrio")))
    {
        actionOpen_Viewer->setVisible(false);
        menuKESTOVA_Viewer->menuAction()->setVisible(false);
    }

    connect(actionClose, &QAction::triggered, this, &QWidget::close);
    connect(actionOpen_Condor_Process_Monitor, &QAction::triggered, this,
            &MainWindow::actionOpenCondorMonitor_triggered);
    connect(pB_ToggleProtocol, &QPushButton::released, this,
            &MainWindow::pB_ToggleProtocol_released);
    // Qt calls the slots of a signal in the order of connection, so the pane has already been
    // hidden or shown when adjustWindowSize fits the window to it.
    connect(pB_ToggleProtocol, &QPushButton::released, this, &MainWindow::adjustWindowSize);
    // Both lists are connected before they are filled, because the first importer is installed in
    // the project by this slot when its item is added.
    connect(cB_Import, &QComboBox::currentIndexChanged, this,
            &MainWindow::cB_Import_currentIndexChanged);
    connect(cB_Export, &QComboBox::currentIndexChanged, this,
            &MainWindow::cB_Export_currentIndexChanged);
    connect(pB_OpenDataSource, &QPushButton::released, this,
            &MainWindow::pB_OpenDataSource_released);
    connect(pB_ExportData, &QPushButton::released, this, &MainWindow::pB_ExportData_released);
    // QThread emits finished from the thread that ends, while the window lives in the GUI thread.
    // The automatic connection therefore queues these slots, and they may touch widgets.
    connect(&m_importWorker, &QThread::finished, this, &MainWindow::importThread_finished);
    connect(&m_exportWorker, &QThread::finished, this, &MainWindow::exportThread_finished);
    connect(m_cancelButton, &QPushButton::released, this,
            &MainWindow::pB_ProgressCancelButton_released);
    connect(cB_SettingsConfiguration, &QComboBox::currentIndexChanged, this,
            &MainWindow::cB_SettingsConfiguration_currentIndexChanged);
    connect(actionSettings, &QAction::triggered, this, &MainWindow::actionSettings_triggered);
    connect(pB_ImportSettings, &QPushButton::released, this,
            &MainWindow::pB_ImportSettings_released);
    connect(pB_ExportSettings, &QPushButton::released, this,
            &MainWindow::pB_ExportSettings_released);
    connect(actionCreate_CSV_Definition, &QAction::triggered, this,
            &MainWindow::actionCreate_CSV_Definition_triggered);
    connect(actionCreate_Fixed_Column_Definition, &QAction::triggered, this,
            &MainWindow::actionCreate_Fixed_Column_Definition_triggered);
    connect(actionCreate_Exporter_Mapping, &QAction::triggered, this,
            &MainWindow::actionCreate_Exporter_Mapping_triggered);
    // The slot has two overloads: the action's signal carries a bool, the button's signal carries
    // nothing, so each connection names the one it needs.
    connect(actionSettings_Configuration, &QAction::triggered, this,
            qOverload<bool>(&MainWindow::actionSettings_Configuration_triggered));
    connect(pB_EditSettingsConfiguration, &QPushButton::released, this,
            qOverload<>(&MainWindow::actionSettings_Configuration_triggered));
    connect(actionAbout, &QAction::triggered, this, &MainWindow::action_AboutDlg_triggered);
    connect(actionOpen_Viewer, &QAction::triggered, this,
            qOverload<bool>(&MainWindow::actionOpenViewer_triggered));

    m_progressHandler = new GuiProgressHandler();
    // Queued, so that a status reported from a worker thread is shown by the GUI thread.
    connect(m_progressHandler, &GuiProgressHandler::UpdateStatus, this, &MainWindow::UpdateStatus,
            Qt::QueuedConnection);
    // Takes settings changes through the event loop: UpdateSlot runs in the GUI thread and only
    // after the code that made the change has returned.
    connect(this, &MainWindow::UpdateSignal, this, &MainWindow::UpdateSlot, Qt::QueuedConnection);

    m_settings->attach(this);
    if (m_configurations)
    {
        // Attached first, so that the notification that follows reaches this window and fills the
        // list by the same path as a later change.
        m_configurations->attach(this);
        m_configurations->notify(UTILITIES::UpdateParameters());
    }

    // Needs all the widgets made above, including the cancel button, since it sets their texts.
    updateLanguage();

    // Read before the list is filled: adding the first item makes it current, and
    // cB_Import_currentIndexChanged then overwrites the stored key with that of the first
    // importer.
    const String remembered = m_project->getSetting(ProjectSettings::LAST_SELECTED_IMPORTER);
    for (const String& key : importers)
        cB_Import->addItem(toQString(ORVANE::getImporterDisplayName(key)), toQString(key));
    // If the remembered key is not in the list, the importer that was added first stays selected.
    for (int i = 0; i < cB_Import->count(); ++i)
        if (toWString(cB_Import->itemData(i).toString()) == remembered)
            cB_Import->setCurrentIndex(i);

    setupProtocol();
    applyEditionLook();
    setProtocolVisible(m_project->getSetting(ProjectSettings::SHOW_PROTOCOL) ==
                       UTILITIES::TRUE_TEXT);
    // The project only borrows the handler; the window deletes it in its destructor after taking
    // it back.
    m_project->setProgressHandler(m_progressHandler);
    enableControls();
}

// The order protects what is still in use: workers end first because they use the project and the
// handler, the project then lets go of the handler, and the handler is deleted last.
MainWindow::~MainWindow()
{
    // A running worker is never destroyed: it is cancelled and waited for.
    if (m_importWorker.isRunning() || m_exportWorker.isRunning())
    {
        // The worker notices the flag at its next interruption point, so the wait can take a
        // while. Waiting for the thread that is not running returns at once.
        m_progressHandler->setCanceled(true);
        m_importWorker.wait();
        m_exportWorker.wait();
    }
    // A handler that someone else has set in the meantime is left in the project.
    if (m_project->getProgressHandler() == m_progressHandler)
        m_project->resetProgressHandler();
    // The override cursor belongs to the application, not to the window, and would stay after it.
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();

    // A Condor client does not write the settings back. A failed save is only logged and does not
    // stop the teardown.
    if (m_project->getSetting(ProjectSettings::IS_CONDOR_CLIENT) != UTILITIES::TRUE_TEXT &&
        !m_settings->save())
        qWarning("%s", UTILITIES::wideToNarrow(m_settings->getErrorMessage()).c_str());

    // The entry of a language without a translator is null, which delete accepts. A QTranslator
    // that is still installed removes itself from the application when it is destroyed.
    for (auto& [language, translator] : m_translators)
        delete translator;
    m_translators.clear();
    // The settings outlive the window and must not notify it once it is gone.
    m_settings->detach(this);
    if (m_configurations)
        m_configurations->detach(this);
    delete m_progressHandler;
}

// Creates the widgets, layouts, actions and menus once, before anything is connected. Parents own
// what is made here, so nothing is deleted by hand. Most texts are missing on purpose and come
// from updateLanguage.
void MainWindow::buildForm()
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(673, 361);
    setDocumentMode(false);
    setDockNestingEnabled(false);
    setWindowIcon(QIcon(QStringLiteral(":/gui/Resources/app.ico")));

    actionSettings = action(this, "actionSettings");
    actionSettings_Configuration = action(this, "actionSettings_Configuration");
    actionClose = action(this, "actionClose");
    actionCreate_CSV_Definition = action(this, "actionCreate_CSV_Definition");
    actionCreate_Fixed_Column_Definition = action(this, "actionCreate_Fixed_Column_Definition");
    actionCreate_Exporter_Mapping = action(this, "actionCreate_Exporter_Mapping");
    actionOpen_Condor_Process_Monitor = action(this, "actionOpen_Condor_Process_Monitor");
    actionOpen_Viewer = action(this, "actionOpen_Viewer");
    actionAbout = action(this, "actionAbout");
    actionOpenViewer = action(this, "actionOpenViewer");
    for (QAction* withAppIcon : {actionAbout, actionOpen_Viewer, actionOpenViewer})
        withAppIcon->setIcon(QIcon(QStringLiteral(":/gui/Resources/app.ico")));

    centralWidget = new QWidget(this);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    auto* horizontalLayout = new QHBoxLayout(centralWidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    gB_Workbench = new QGroupBox(centralWidget);
    gB_Workbench->setObjectName(QStringLiteral("gB_Workbench"));
    gB_Workbench->setMinimumWidth(350);
    auto* gridLayout_2 = new QGridLayout(gB_Workbench);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    // The inner grid holds the rows of the workbench in four columns: the button or caption, the
    // format label, the combo box and the settings button.
    auto* gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout_2->addLayout(gridLayout, 0, 0);

    lB_SettingsConfiguration = label(gB_Workbench, "lB_SettingsConfiguration");
    gridLayout->addWidget(lB_SettingsConfiguration, 0, 0);
    cB_SettingsConfiguration = new QComboBox(gB_Workbench);
    cB_SettingsConfiguration->setObjectName(QStringLiteral("cB_SettingsConfiguration"));
    gridLayout->addWidget(cB_SettingsConfiguration, 0, 1, 1, 2);
    pB_EditSettingsConfiguration = settingsButton(gB_Workbench, "pB_EditSettingsConfiguration");
    // Stays off until enableControls has looked whether there is a store of configurations.
    pB_EditSettingsConfiguration->setEnabled(false);
    gridLayout->addWidget(pB_EditSettingsConfiguration, 0, 3);
    gridLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 1);

    // A bold copy of the window's font, for the two section headings only.
    QFont bold = font();
    bold.setBold(true);
    bold.setWeight(QFont::Bold);
    lb_ImportData = label(gB_Workbench, "lb_ImportData");
    lb_ImportData->setFont(bold);
    gridLayout->addWidget(lb_ImportData, 2, 0);
    pB_OpenDataSource = new QPushButton(gB_Workbench);
    pB_OpenDataSource->setObjectName(QStringLiteral("pB_OpenDataSource"));
    gridLayout->addWidget(pB_OpenDataSource, 3, 0);
    lB_Format_Import = label(gB_Workbench, "lB_Format_Import");
    gridLayout->addWidget(lB_Format_Import, 3, 1);
    cB_Import = new QComboBox(gB_Workbench);
    cB_Import->setObjectName(QStringLiteral("cB_Import"));
    gridLayout->addWidget(cB_Import, 3, 2);
    pB_ImportSettings = settingsButton(gB_Workbench, "pB_ImportSettings");
    pB_ImportSettings->setMinimumHeight(25);
    pB_ImportSettings->setMaximumWidth(25);
    gridLayout->addWidget(pB_ImportSettings, 3, 3);
    // Spans the four columns, as a file name can be much longer than the button above it.
    lb_DataSource = label(gB_Workbench, "lb_DataSource");
    gridLayout->addWidget(lb_DataSource, 4, 0, 1, 4);

    lb_ExportData = label(gB_Workbench, "lb_ExportData");
    lb_ExportData->setFont(bold);
    gridLayout->addWidget(lb_ExportData, 5, 0);
    pB_ExportData = new QPushButton(gB_Workbench);
    pB_ExportData->setObjectName(QStringLiteral("pB_ExportData"));
    gridLayout->addWidget(pB_ExportData, 6, 0);
    lB_Format_Export = label(gB_Workbench, "lB_Format_Export");
    gridLayout->addWidget(lB_Format_Export, 6, 1);
    cB_Export = new QComboBox(gB_Workbench);
    cB_Export->setObjectName(QStringLiteral("cB_Export"));
    gridLayout->addWidget(cB_Export, 6, 2);
    pB_ExportSettings = settingsButton(gB_Workbench, "pB_ExportSettings");
    pB_ExportSettings->setMaximumWidth(25);
    gridLayout->addWidget(pB_ExportSettings, 6, 3);

    groupBox = new QGroupBox(gB_Workbench);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* horizontalLayout_3 = new QHBoxLayout(groupBox);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    auto* horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_3->addLayout(horizontalLayout_2);
    lB_ReadDataSetsText = label(groupBox, "lB_ReadDataSetsText");
    horizontalLayout_2->addWidget(lB_ReadDataSetsText);
    lB_ReadDataSetsValue = label(groupBox, "lB_ReadDataSetsValue");
    horizontalLayout_2->addWidget(lB_ReadDataSetsValue);
    horizontalLayout_2->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addWidget(groupBox, 7, 0, 1, 4);
    // The growing row at the bottom takes the spare height, so the rows above stay together at the
    // top.
    gridLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 8, 1);
    horizontalLayout->addWidget(gB_Workbench);

    gB_Protocol = new QGroupBox(centralWidget);
    gB_Protocol->setObjectName(QStringLiteral("gB_Protocol"));
    auto* gridLayout_3 = new QGridLayout(gB_Protocol);
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    tB_Protocol = new QTextBrowser(gB_Protocol);
    tB_Protocol->setObjectName(QStringLiteral("tB_Protocol"));
    // At the window's first size the pane is narrow: a line that ran on beyond its right edge
    // would show only its time stamp, so lines wrap at the pane's width.
    tB_Protocol->setLineWrapMode(QTextEdit::WidgetWidth);
    tB_Protocol->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    tB_Protocol->setAutoFillBackground(false);
    gridLayout_3->addWidget(tB_Protocol, 0, 0);
    horizontalLayout->addWidget(gB_Protocol);

    auto* verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    pB_ToggleProtocol = new QPushButton(centralWidget);
    pB_ToggleProtocol->setObjectName(QStringLiteral("pB_ToggleProtocol"));
    pB_ToggleProtocol->setFixedSize(15, 15);
    verticalLayout_2->addWidget(pB_ToggleProtocol);
    // Pushes the small toggle button to the top of its column.
    verticalLayout_2->addItem(
        new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout->addLayout(verticalLayout_2);
    setCentralWidget(centralWidget);

    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    menuBar_->setGeometry(QRect(0, 0, 673, 21));
    menuFile = new QMenu(menuBar_);
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuTools = new QMenu(menuBar_);
    menuTools->setObjectName(QStringLiteral("menuTools"));
    menuKESTOVA_Viewer = new QMenu(menuBar_);
    menuKESTOVA_Viewer->setObjectName(QStringLiteral("menuKESTOVA_Viewer"));
    menuHelp = new QMenu(menuBar_);
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    setMenuBar(menuBar_);
    // The menus appear on the bar in the order of this list.
    for (QMenu* menu : {menuFile, menuTools, menuKESTOVA_Viewer, menuHelp})
        menuBar_->addAction(menu->menuAction());
    menuFile->addAction(actionSettings);
    menuFile->addAction(actionSettings_Configuration);
    menuFile->addAction(actionClose);
    menuTools->addAction(actionCreate_CSV_Definition);
    menuTools->addAction(actionCreate_Fixed_Column_Definition);
    menuTools->addAction(actionCreate_Exporter_Mapping);
    menuTools->addAction(actionOpen_Condor_Process_Monitor);
    menuKESTOVA_Viewer->addAction(actionOpen_Viewer);
    menuHelp->addAction(actionAbout);
    // The viewer menu and its unconnected "Open" keep the form's own texts.
    menuKESTOVA_Viewer->setTitle(QCoreApplication::translate("MainWindow", "KESTOVA Viewer"));
    actionOpenViewer->setText(QCoreApplication::translate("MainWindow", "Open"));

    mainToolBar = new QToolBar(this);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    // The bar gets no actions, and the constructor hides it right after this method.
    mainToolBar->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, mainToolBar);
    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("statusBar"));
    statusBar_->setFixedHeight(30);
    setStatusBar(statusBar_);
}

// Does no work of its own, so it can be called from whichever thread changes a setting. The
// parameters are copied into the queued event, but the subject travels as a bare pointer and must
// still exist when UpdateSlot runs.
void MainWindow::update(UTILITIES::Subject* subject, const UTILITIES::UpdateParameters& parameters)
{
    emit UpdateSignal(subject, parameters);
}

// Applies the language from the settings to the texts of the window and to Qt's own texts. It is
// called on each settings change, so it returns early when the language is the same. m_languageSet
// lets the first call through, when m_currentLanguage does not yet hold an applied language.
void MainWindow::updateLanguage()
{
    const String language = m_project->getSetting(ProjectSettings::LANGUAGE);
    if (m_languageSet && language == m_currentLanguage)
        return;

    setWindowTitle(toTranslatedQString("KESTOVA Zentrio"));
    gB_Workbench->setTitle(toTranslatedQString("Workbench"));
    lB_SettingsConfiguration->setText(toTranslatedQString("Load Configuration:"));
    cB_SettingsConfiguration->setStatusTip(
        toTranslatedQString("Select Settings Configuration to apply"));
    // Only the placeholder is translated; the items after it are names of configurations.
    if (cB_SettingsConfiguration->count() > 0)
        cB_SettingsConfiguration->setItemText(0,
                                              toTranslatedQString("Select Configuartion to load"));
    pB_EditSettingsConfiguration->setStatusTip(
        toTranslatedQString("Opens dialog for Settings configuration."));
    lb_ImportData->setText(toTranslatedQString("Data import:"));
    lB_Format_Import->setText(toTranslatedQString("Source type:"));
    cB_Import->setStatusTip(toTranslatedQString("Select import format."));
    pB_ImportSettings->setStatusTip(toTranslatedQString("Settings of selected importer."));
    // Once a source is chosen, the label shows its name, which a change of language must not
    // replace.
    if (!m_sourceChosen)
        lb_DataSource->setText(toTranslatedQString("<no datasource selected>"));
    lb_ExportData->setText(toTranslatedQString("Data processing:"));
    lB_Format_Export->setText(toTranslatedQString("Process:"));
    cB_Export->setStatusTip(toTranslatedQString("Select export format."));
    pB_ExportSettings->setStatusTip(toTranslatedQString("Settings of selected exporter."));
    lB_ReadDataSetsText->setText(toTranslatedQString("Read datasets:"));
    // Sets the starting value only. Later calls keep the count of the last import.
    if (lB_ReadDataSetsValue->text().isEmpty())
        lB_ReadDataSetsValue->setText(QStringLiteral("0"));
    gB_Protocol->setTitle(toTranslatedQString("Protocol"));
    gB_Protocol->setStatusTip(toTranslatedQString("Shows program information"));
    pB_ToggleProtocol->setToolTip(toTranslatedQString("Show/Hide Protocol"));
    menuFile->setTitle(toTranslatedQString("&File"));
    menuTools->setTitle(toTranslatedQString("&Tools"));
    menuHelp->setTitle(toTranslatedQString("&Help"));

    // Ties each menu action to its untranslated text and status tip, so that one loop can
    // translate them. A new action with translated texts needs an entry here.
    const struct
    {
        QAction* action;
        const char* text;
        const char* statusTip;
    } actions[] = {
        {actionSettings, "&Settings", "Opens Settings dialog."},
        {actionSettings_Configuration, "Settings Configuration",
         "Opens dialog for Settings configuration."},
        {actionClose, "&Close", "Closes the program"},
        {actionCreate_CSV_Definition, "Create CSV-Definition",
         "Opens tool for CSV-Definition creation."},
        {actionCreate_Fixed_Column_Definition, "Create 'Fixed-Column'-Definition",
         "Opens tool for 'Fixed-Column'-Definition creation."},
        {actionCreate_Exporter_Mapping, "Create Exporter-Mapping",
         "Opens tool for Exporter-Mapping creation."},
        {actionOpen_Condor_Process_Monitor, "Condor Process-Monitor",
         "Opens Condor Process-Monitor"},
        {actionOpen_Viewer, "Open Image viewer", "Open Image viewer"},
        {actionAbout, "About Zentrio", "Shows information about Zentrio."},
    };
    for (const auto& entry : actions)
    {
        entry.action->setText(toTranslatedQString(entry.text));
        entry.action->setStatusTip(toTranslatedQString(entry.statusTip));
    }
    m_cancelButton->setText(toTranslatedQString("Cancel"));
    m_cancelButton->setToolTip(
        toTranslatedQString("Cancels process at next possible interruption point."));
    // The captions of the two run buttons depend on the chosen importer and exporter, so they are
    // fetched from these again.
    updateImporterButton();
    updateExporterButton();

    // The type key in the item data does not depend on the language. The display name is looked up
    // by it again, and the selection stays as it is.
    for (int i = 0; i < cB_Import->count(); ++i)
        cB_Import->setItemText(i, toQString(ORVANE::getImporterDisplayName(
                                      toWString(cB_Import->itemData(i).toString()))));
    for (int i = 0; i < cB_Export->count(); ++i)
        cB_Export->setItemText(i, toQString(ORVANE::getExporterDisplayName(
                                      toWString(cB_Export->itemData(i).toString()))));
    // The tooltip repeats the current item's text and has to follow the renaming above.
    if (cB_Import->currentIndex() >= 0)
        cB_Import->setToolTip(cB_Import->currentText());
    if (cB_Export->currentIndex() >= 0)
        cB_Export->setToolTip(cB_Export->currentText());

    // The old translator goes before the new one comes: Qt asks each installed translator in turn,
    // so the old one would still answer for texts that the new one lacks.
    if (m_languageSet)
    {
        const auto old = m_translators.find(m_currentLanguage);
        if (old != m_translators.end() && old->second)
            QCoreApplication::removeTranslator(old->second);
    }
    // Each language is looked up once and then kept. A null entry is remembered as well, so a
    // missing or unreadable file is not tried again when the user returns to that language.
    auto cached = m_translators.find(language);
    if (cached == m_translators.end())
    {
        QTranslator* translator = nullptr;
        const String file = UTILITIES::getQtTranslationFile(language);
        if (!file.empty())
        {
            translator = new QTranslator();
            // A file that cannot be loaded leaves Qt's own texts untranslated.
            if (!translator->load(toQString(file),
                                  toQString(ORVANE::OrvaneProject::getProgramDirectory()),
                                  QString(), QString()))
            {
                delete translator;
                translator = nullptr;
            }
        }
        cached = m_translators.emplace(language, translator).first;
    }
    // With a null entry no translator is installed, and Qt shows its built-in texts.
    if (cached->second)
        QCoreApplication::installTranslator(cached->second);

    CondorMonitorDlg::retranslateInstance();
    // Stored only now, because the removal above had to find the translator of the previous
    // language.
    m_currentLanguage = language;
    m_languageSet = true;
}

// An importer brings its own caption and tip for the button; the general texts serve only when the
// project has none.
void MainWindow::updateImporterButton()
{
    if (ORVANE::Importer* importer = m_project->getImporter())
    {
        pB_OpenDataSource->setText(toQString(importer->getActionCaption()));
        pB_OpenDataSource->setStatusTip(toQString(importer->getActionToolTip()));
    }
    else
    {
        pB_OpenDataSource->setText(toTranslatedQString("&Open Datasource"));
        pB_OpenDataSource->setStatusTip(
            toTranslatedQString("Selection of datasource and import of data."));
    }
}

// Works like updateImporterButton, with the exporter as the source of the texts.
void MainWindow::updateExporterButton()
{
    if (ORVANE::Exporter* exporter = m_project->getExporter())
    {
        pB_ExportData->setText(toQString(exporter->getActionCaption()));
        pB_ExportData->setStatusTip(toQString(exporter->getActionToolTip()));
    }
    else
    {
        pB_ExportData->setText(toTranslatedQString("&Export Data"));
        pB_ExportData->setStatusTip(toTranslatedQString("Exports data using selecetd format."));
    }
}

// Replaces the project's importer and resets what belonged to the previous one: the records read,
// the source label and the count. handleSettingsChange calls it with an unchanged index to build
// the importer anew, so there is no early return for the same key, unlike in
// cB_Export_currentIndexChanged.
void MainWindow::cB_Import_currentIndexChanged(int index)
{
    const String key = toWString(cB_Import->itemData(index).toString());
    const String displayName = toWString(cB_Import->itemText(index));
    m_project->setImporter(ORVANE::createImporter(key));
    m_settings->setValue(ProjectSettings::LAST_SELECTED_IMPORTER, key, true);
    // Comes after setImporter, because the list is worked out for the importer that the project
    // now holds.
    fillExporterList(m_project->getImporter());
    // The stored records came from the previous importer, so a new import is needed before they
    // can be used again.
    m_project->clearDataStorage();
    updateImporterButton();
    // Cleared so that updateLanguage may translate the placeholder text again.
    m_sourceChosen = false;
    lb_DataSource->setText(toTranslatedQString("<no datasource selected>"));
    lb_DataSource->setToolTip(QString());
    clearStatus();
    cB_Import->setToolTip(toQString(displayName));
    UpdateProgressImport(0);
    enableControls();
}

// Lists the exporters that fit the importer and selects the one last used with it. With keys A, B,
// C and B stored, A is added silently, B is added and made current with signals on, and C is added
// silently again.
void MainWindow::fillExporterList(ORVANE::Importer* importer)
{
    const UTILITIES::StringList keys = ORVANE::getCompatibleExporters(*m_settings, importer);
    // Clearing and filling change the current index in passing. Without the blocker each such
    // change would install an exporter and store it as the last choice.
    const QSignalBlocker blocker(cB_Export);
    cB_Export->clear();
    // Remains 0, the first exporter, when nothing is stored or the stored exporter is not in the
    // list.
    std::size_t selected = 0;
    // The stored choice is read from the program settings: the importer's own copy of its group
    // does not learn of a choice stored while notifications were blocked.
    UTILITIES::Settings* group =
        importer
            ? m_settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, importer->getTypeKey())
            : nullptr;
    if (group)
    {
        const String last = group->getValue(ORVANE::Importer::LAST_SELECTED_EXPORTER);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == last)
                selected = i;
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        cB_Export->addItem(toQString(ORVANE::getExporterDisplayName(keys[i])), toQString(keys[i]));
        if (i == selected)
        {
            // Signals are let through just for this one item, so that the real choice takes the
            // usual path.
            cB_Export->blockSignals(false);
            cB_Export->setCurrentIndex(static_cast<int>(i));
            // The direct call is needed for index 0: adding the first item has already made it
            // current, so setCurrentIndex(0) changes nothing and sends no signal. For a later
            // index the signal has already run the slot, and this call ends at the comparison of
            // the type keys.
            cB_Export_currentIndexChanged(static_cast<int>(i));
            cB_Export->blockSignals(true);
        }
    }
    cB_Export->blockSignals(false);
    // The number of exporters may have changed, and with an empty list the export controls must be
    // off.
    enableControls();
}

// Installs the chosen exporter in the project and stores it as the last choice for the current
// importer.
void MainWindow::cB_Export_currentIndexChanged(int index)
{
    // A combo box reports -1 when it has no current item; the project then keeps its exporter.
    if (index < 0)
        return;
    const String key = toWString(cB_Export->itemData(index).toString());
    const String displayName = toWString(cB_Export->itemText(index));
    // The same type again keeps the existing exporter object, which also makes the second call
    // from fillExporterList harmless.
    if (m_project->getExporter() && m_project->getExporter()->getTypeKey() == key)
        return;
    m_project->setExporter(ORVANE::createExporter(key));
    updateExporterButton();
    cB_Export->setToolTip(toQString(displayName));
    if (m_project->getImporter() && m_project->getExporter())
    {
        // A notified change in this group would come back through UpdateSlot to
        // handleSettingsChange, which would rebuild the importer and drop the data already read.
        // Picking an exporter must not cost the user the import.
        m_settings->setNotificationsBlocked(true);
        m_settings->setValue(ProjectSettings::IMPORT_SETTINGS,
                             m_project->getImporter()->getTypeKey(),
                             ORVANE::Importer::LAST_SELECTED_EXPORTER, key, true);
        m_settings->setNotificationsBlocked(false);
    }
}

// Handles a reported change in the GUI thread. The subject is compared as a pointer to its Subject
// base, to tell the program settings from the store of configurations.
void MainWindow::UpdateSlot(UTILITIES::Subject* subject, UTILITIES::UpdateParameters parameters)
{
    // Handling a change can replace the importer and the protocol, which a running worker uses.
    // Changes are therefore kept in order of arrival until finishProcessing hands them back to
    // this slot.
    if (m_busy)
    {
        m_deferredUpdates.emplace_back(subject, parameters);
        return;
    }
    if (subject == static_cast<UTILITIES::Subject*>(m_settings))
    {
        // The language comes first, so that the labels and protocol messages set by the next two
        // calls are already in the new one.
        updateLanguage();
        handleSettingsChange(parameters);
        setupProtocol();
    }
    else if (m_configurations && subject == static_cast<UTILITIES::Subject*>(m_configurations))
        refillConfigurations();
}

// Picks the smallest rebuild for the changed group. Import and global settings renew the importer,
// which refills the exporter list as well; export settings only refill that list. Other groups
// change nothing here.
void MainWindow::handleSettingsChange(const UTILITIES::UpdateParameters& parameters)
{
    const String group = parameters.getParameter(ProjectSettings::SETTINGS_GROUP);
    if (group == ProjectSettings::IMPORT_SETTINGS || group == ProjectSettings::GLOBAL_SETTINGS)
        cB_Import_currentIndexChanged(cB_Import->currentIndex());
    else if (group == ProjectSettings::EXPORT_SETTINGS)
        fillExporterList(m_project->getImporter());
}

// Puts the controls into the state between runs, where the number of items in each list decides
// what is usable. It also hides the cancel button and the progress bar, so it must not be called
// while a run goes on.
void MainWindow::enableControls()
{
    menuBar_->setEnabled(true);
    cB_Export->setEnabled(true);
    m_progressBar->hide();
    m_cancelButton->hide();
    cB_SettingsConfiguration->setEnabled(true);
    // Without a store of configurations there is nothing to edit.
    pB_EditSettingsConfiguration->setEnabled(m_configurations != nullptr);
    const bool importers = cB_Import->count() > 0;
    cB_Import->setEnabled(importers);
    pB_ImportSettings->setEnabled(importers);
    pB_OpenDataSource->setEnabled(importers);
    const bool exporters = cB_Export->count() > 0;
    pB_ExportData->setEnabled(exporters);
    cB_Export->setEnabled(exporters);
    pB_ExportSettings->setEnabled(exporters);
    // Wipes the status bar too, so a message meant to stay has to be shown after this method.
    clearStatus();
}

void MainWindow::clearStatus()
{
    statusBar_->clearMessage();
    m_statusLabel->setText(QString());
}

// Shows or hides the protocol pane and remembers the state, which closeEvent stores.
void MainWindow::setProtocolVisible(bool visible)
{
    // Measured while the pane is still laid out, for use after it has been hidden.
    const int paneWidth = gB_Protocol->width();
    gB_Protocol->setVisible(visible);
    m_showProtocol = visible;
    if (visible)
        pB_ToggleProtocol->setText(QStringLiteral("-"));
    else
    {
        pB_ToggleProtocol->setText(QStringLiteral("+"));
        // Takes the pane's width off the window: at 673 pixels with a pane of 300 the limit
        // becomes 373. When the toggle button was pressed, adjustWindowSize lifts the limit again.
        setMaximumWidth(width() - paneWidth);
        // Lets the layout take in the hidden pane before the caller goes on. Other pending events
        // are delivered here too, among them queued calls to this window's slots.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void MainWindow::pB_ToggleProtocol_released() { setProtocolVisible(!m_showProtocol); }

// Fits the window while the limit from setProtocolVisible is still in force and removes it
// afterwards, so that the user can widen the window again.
void MainWindow::adjustWindowSize()
{
    adjustSize();
    setMaximumWidth(QWIDGETSIZE_MAX);
}

// The configuration controls are hidden but still exist, so the code that fills, translates and
// enables them needs no special case.
void MainWindow::applyEditionLook()
{
    cB_SettingsConfiguration->hide();
    lB_SettingsConfiguration->hide();
    pB_EditSettingsConfiguration->hide();
    actionSettings_Configuration->setVisible(false);
    setWindowIcon(QIcon(QStringLiteral(":/gui/Resources/Zentrio.ico")));
    actionAbout->setIcon(QIcon(QStringLiteral(":/gui/Resources/Zentrio.ico")));
}

// Goes through three stages: asking the user, waiting for a run to end, and saving the window's
// state. The first two can ignore the event; only a close that gets past both is accepted.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window also closes itself after a run or a signal, and then the question must not appear
    // again.
    if (!m_closeConfirmed)
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Orvane"),
                        toTranslatedQString("Close Program?"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        if (box.exec() != QMessageBox::Ok)
        {
            event->ignore();
            return;
        }
    }
    // Checked after the question, because the dialog runs its own event loop and a run may have
    // ended while it was open.
    if (m_busy)
    {
        // The run ends at its next interruption point; the window closes itself then.
        m_closeConfirmed = true;
        // A further attempt to close during the same run neither writes the line nor cancels a
        // second time.
        if (!m_closeWhenFinished)
        {
            m_closeWhenFinished = true;
            writeCancelLine();
            m_progressHandler->setCanceled(true);
        }
        event->ignore();
        return;
    }
    // Stored only for an accepted close, when the size and the state of the pane are final.
    saveWindowDimension(this, ProjectSettings::DIMENSION_MAIN_WINDOW);
    m_settings->setValue(ProjectSettings::SHOW_PROTOCOL,
                         m_showProtocol ? UTILITIES::TRUE_TEXT : UTILITIES::FALSE_TEXT, true);
    event->accept();
}

// Starts an import. The window is prepared completely before the thread starts;
// importThread_finished takes over when it ends.
void MainWindow::pB_OpenDataSource_released()
{
    ORVANE::Importer* importer = m_project->getImporter();
    if (!importer || m_busy)
        return;
    ORVANE::RunParameters parameters;
    // Without a selection nothing has been changed yet, and the label still shows the earlier
    // source.
    if (!selectDataSource(importer, parameters))
        return;
    // Connected for this run only. Imports and exports share the handler's signal, but the number
    // is a count of datasets here and a percentage in an export. importThread_finished removes the
    // connection; otherwise the slots would add up from run to run.
    connect(m_progressHandler, &GuiProgressHandler::UpdateProgress, this,
            &MainWindow::UpdateProgressImport, Qt::QueuedConnection);
    const UTILITIES::StringList sources = sourcesOf(parameters);
    m_sourceChosen = true;
    if (sources.size() == 1)
    {
        const UTILITIES::FileName file(sources.front());
        const String name = file.getFileName();
        // A path without a file name, as for a directory, is shown by its directory. The tooltip
        // has the path as it was given.
        lb_DataSource->setText(toQString(name.empty() ? file.getDirectory() : name));
        lb_DataSource->setToolTip(toQString(sources.front()));
    }
    else
    {
        lb_DataSource->setText(toTranslatedQString("multiple files / directories selected"));
        lb_DataSource->setToolTip(lb_DataSource->text());
    }
    // Sets m_busy before the worker starts, so that settings changes during the run are put off
    // from its first moment.
    disableControls();
    m_cancelButton->show();
    // Handed over before the start, while the thread does not yet read them.
    m_importWorker.setParameters(parameters);
    // Inherited: the priority of the GUI thread, which starts it.
    m_importWorker.start(QThread::InheritPriority);
}

// Follows the same steps as an import, with the progress bar in addition and exportThread_finished
// at the end.
void MainWindow::pB_ExportData_released()
{
    if (m_busy)
        return;
    ORVANE::RunParameters parameters;
    if (!selectDataSource(m_project->getExporter(), parameters))
        return;
    disableControls();
    m_cancelButton->show();
    // Otherwise the bar would open with the value at which the last export stopped.
    m_progressBar->setValue(0);
    m_progressBar->show();
    connect(m_progressHandler, &GuiProgressHandler::UpdateProgress, this,
            &MainWindow::UpdateProgressExport, Qt::QueuedConnection);
    m_exportWorker.setParameters(parameters);
    m_exportWorker.start(QThread::InheritPriority);
}

// Shared by the cancel button, closeEvent and stopOnSignal. Each of them writes the line first and
// tells the handler afterwards, so the user sees why the window is still waiting.
void MainWindow::writeCancelLine()
{
    m_project->getProtocol()->writeLine(UTILITIES::translate(PROCESS_WILL_BE_CANCELED), 1);
}

// Only asks the run to end. The controls stay locked until the thread has finished and its slot
// calls finishProcessing.
void MainWindow::pB_ProgressCancelButton_released()
{
    writeCancelLine();
    m_progressHandler->setCanceled(true);
}

void MainWindow::importThread_finished()
{
    // Events for one thread arrive in the order of posting, so progress that the worker reported
    // before it ended has been shown by now.
    disconnect(m_progressHandler, &GuiProgressHandler::UpdateProgress, this,
               &MainWindow::UpdateProgressImport);
    // Comes before showOutcome, because it clears the status bar and would wipe out the message.
    finishProcessing();
    showOutcome(m_importWorker, IMPORT_OUTCOME);
}

// The counterpart of importThread_finished, with the same order: disconnect, unlock, then show the
// outcome.
void MainWindow::exportThread_finished()
{
    disconnect(m_progressHandler, &GuiProgressHandler::UpdateProgress, this,
               &MainWindow::UpdateProgressExport);
    finishProcessing();
    showOutcome(m_exportWorker, EXPORT_OUTCOME);
}

// Chooses at most one message for a finished run. With 10 records, 3 failed ones give "finished
// with errors" and 10 failed ones give "failed" with the counts; an unsuccessful run without
// failed records gives the plain failure text.
void MainWindow::showOutcome(const WorkerThread& worker, const RunOutcomeTexts& texts)
{
    // As the exit status of a batch run: a run in which records were rejected or failed is not
    // shown as a success, and the user learns how many.
    const std::size_t failed = worker.getFailedRecords();
    const auto counted = [&](const char* text)
    {
        return toQString((UTILITIES::Format(UTILITIES::translate(text)) %
                          UTILITIES::toString(failed) % UTILITIES::toString(worker.getRecords()))
                             .str());
    };
    QString message;
    // Cancellation is asked first: the counts of a run that was cut short would say little about
    // its result.
    if (worker.isCanceled())
        message = toTranslatedQString(texts.canceled);
    else if (!worker.isSuccessful() || (failed > 0 && failed >= worker.getRecords()))
        message = failed > 0 ? counted(texts.failedRecords) : toTranslatedQString(texts.failed);
    else if (failed > 0)
        message = counted(texts.finishedWithErrors);
    // After a full success the message is empty, and the status bar stays as finishProcessing left
    // it.
    if (!message.isEmpty())
        statusBar_->showMessage(message);
}

// Locks the controls that could start a second run or change what the worker uses. The cancel
// button and the protocol toggle are not in the list and stay usable.
void MainWindow::disableControls()
{
    m_busy = true;
    setWaitCursor(true);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             pB_OpenDataSource, pB_ExportData, menuBar_, cB_Import, cB_Export, pB_ImportSettings,
             pB_ExportSettings, cB_SettingsConfiguration, pB_EditSettingsConfiguration})
        widget->setEnabled(false);
}

void MainWindow::finishProcessing()
{
    // Must be reset before the replay below; with m_busy still set, UpdateSlot would only put the
    // changes back into the list.
    m_busy = false;
    enableControls();
    setWaitCursor(false);
    // What the settings reported during the run is handled now that the run is over.
    std::vector<std::pair<UTILITIES::Subject*, UTILITIES::UpdateParameters>> deferred;
    // The swap empties the member first, so the loop runs over a local list that the slots it
    // calls cannot alter.
    deferred.swap(m_deferredUpdates);
    for (const auto& [subject, parameters] : deferred)
        UpdateSlot(subject, parameters);
    // A stop by signal takes precedence over a close by the user, as it also has to report how the
    // program ended.
    if (m_stopOnSignal)
    {
        m_project->getProtocol()->writeLine(
            UTILITIES::translate(ORVANE::BatchModeRun::STOPPED_BY_SIGNAL), 1);
        // Queued, so that the slot that called this method can still show the outcome and return
        // before the window closes.
        QMetaObject::invokeMethod(this, &MainWindow::endAfterSignal, Qt::QueuedConnection);
    }
    else if (m_closeWhenFinished)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Ends the program on request from outside, at once when idle and otherwise after the current run.
// Repeated requests have no further effect.
void MainWindow::stopOnSignal()
{
    if (m_stopOnSignal)
        return;
    m_stopOnSignal = true;
    if (!m_busy)
    {
        endAfterSignal();
        return;
    }
    // The run ends at its next interruption point; finishProcessing ends the program then.
    m_runStoppedBySignal = true;
    writeCancelLine();
    m_progressHandler->requestStop();
}

// Closes without the question, since m_closeConfirmed is set, and then reports how things ended: 1
// if a run was cut short, 0 if the window was idle.
void MainWindow::endAfterSignal()
{
    m_closeConfirmed = true;
    close();
    emit endedBySignal(m_runStoppedBySignal ? 1 : 0);
}

// Qt keeps override cursors on a stack. m_waitCursor lets one cursor be set and restored exactly
// once, however often this is called with the same value.
void MainWindow::setWaitCursor(bool on)
{
    if (on == m_waitCursor)
        return;
    m_waitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Watches the pointer entering and leaving the cancel button; other events go on to the base
// class.
bool MainWindow::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_cancelButton &&
        (event->type() == QEvent::Leave || event->type() == QEvent::Enter))
    {
        // Over the cancel button the pointer is the normal one while a run goes on.
        setWaitCursor(m_busy && event->type() == QEvent::Leave);
        // Ends the handling here, so the button itself does not receive these two events.
        return true;
    }
    return QMainWindow::eventFilter(object, event);
}

// Appends lines to the view and follows them only if it was scrolled to the end, so a user who
// reads further up keeps the place.
void MainWindow::UpdateProtocol(UTILITIES::String lines)
{
    QScrollBar* bar = tB_Protocol->verticalScrollBar();
    // Has to be asked before the insertion, which raises the maximum and would make the comparison
    // fail.
    const bool atEnd = bar->value() == bar->maximum();
    // A cursor of its own leaves the view's cursor, and with it the user's selection, alone.
    QTextCursor cursor(tB_Protocol->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // The break goes before a new entry and not after it, so the view neither starts nor ends with
    // an empty line.
    if (!tB_Protocol->document()->isEmpty())
        cursor.insertBlock();
    // Plain text: a protocol line that looks like markup is still shown as it is.
    cursor.insertText(toQString(lines));
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void MainWindow::UpdateStatus(UTILITIES::String status)
{
    m_statusLabel->setText(QStringLiteral(" ") + toQString(status));
}

// Shows a number of datasets, not a percentage. A change of importer calls it with 0.
void MainWindow::UpdateProgressImport(uint count)
{
    lB_ReadDataSetsValue->setText(QString::number(count));
}

// The bar keeps QProgressBar's default range of 0 to 100, so the percentage needs no scaling.
void MainWindow::UpdateProgressExport(uint percent)
{
    m_progressBar->setValue(static_cast<int>(percent));
}

// Makes a new protocol from the settings and gives it to the project, at the start and after each
// change of the program settings. The target is either an external file or the view in this
// window.
void MainWindow::setupProtocol()
{
    const bool external = m_project->getSetting(ProjectSettings::USE_EXTERNAL_FILE_FOR_PROTOCOL) ==
                          UTILITIES::TRUE_TEXT;
    // The lower bound keeps a negative setting from turning into a huge level: -1 becomes 0, not
    // the largest unsigned number.
    const auto level = static_cast<unsigned int>(
        std::max(0, UTILITIES::toInt(m_project->getSetting(ProjectSettings::PROTOCOL_MODE))));
    UTILITIES::Protocol* protocol = nullptr;
    if (external)
    {
        const String path = m_project->getSetting(ProjectSettings::FILENAME_OF_EXTERNAL_PROTOCOL);
        // Held by the smart pointer until the file is known to be open. If it is not, the object
        // is deleted at the end of this block.
        auto file = std::make_unique<UTILITIES::ProtocolFile>();
        // Opened for appending, since this method runs again after each settings change and must
        // keep the lines already written.
        file->open(path, std::ios_base::app);
        tB_Protocol->clear();
        if (file->isOpen())
        {
            // Written straight to the view, which otherwise would stay empty while the lines go to
            // the file.
            UpdateProtocol((UTILITIES::Format(UTILITIES::translate(
                                "Program information will be written to protocol file {1}.")) %
                            path)
                               .str());
            protocol = file.release();
        }
        else
        {
            // Every line would be lost: the view takes them instead, and says why.
            const int error = file->getOpenError();
            // The reason comes from the system's error code; with a code of 0 there is none to
            // show, and the name itself is reported.
            UpdateProtocol(
                (UTILITIES::Format(
                     UTILITIES::translate("The protocol file {1} cannot be written: {2}")) %
                 path % UTILITIES::narrowToWide(error ? std::strerror(error) : "invalid file name"))
                    .str());
        }
    }
    // Reached in two cases: no external file is wanted, or the wanted one could not be opened.
    if (!protocol)
    {
        auto* viewer = new ProtocolViewer();
        // Queued, because workers write to the protocol as well and only the GUI thread may change
        // the text view.
        connect(viewer, &ProtocolViewer::UpdateProtocol, this, &MainWindow::UpdateProtocol,
                Qt::QueuedConnection);
        protocol = viewer;
    }
    protocol->setLevel(level);
    // The monitor must never hold the protocol that the project is about to delete.
    CondorMonitorDlg::setInstanceProtocolFile(protocol);
    // The project owns the new protocol from here on.
    m_project->setProtocol(protocol);
}

// Reads a stored size such as "673#361", width before height. A value that does not split into two
// parts leaves the widget's size and place as they are.
void MainWindow::restoreWindowDimension(QWidget* widget, const String& key)
{
    UTILITIES::StringList parts;
    UTILITIES::split(m_settings->getValue(key), parts, UTXT("#"));
    if (parts.size() != 2)
        return;
    // The window, frame included, goes to (10, 30); the size is that of its contents.
    widget->resize(UTILITIES::toInt(parts[0]), UTILITIES::toInt(parts[1]));
    widget->move(10, 30);
}

// Writes the form that restoreWindowDimension reads, for example "673#361". The position is not
// stored.
void MainWindow::saveWindowDimension(const QWidget* widget, const String& key)
{
    const QSize size = widget->size();
    m_settings->setValue(key,
                         UTILITIES::toString(static_cast<long>(size.width())) + UTXT("#") +
                             UTILITIES::toString(static_cast<long>(size.height())),
                         true);
}

// Replaces the names after the placeholder and goes back to item 0. The signals are blocked, so
// that refilling the list never applies a configuration.
void MainWindow::refillConfigurations()
{
    const QSignalBlocker blocker(cB_SettingsConfiguration);
    // Removes from the end, which leaves item 0 in place.
    while (cB_SettingsConfiguration->count() > 1)
        cB_SettingsConfiguration->removeItem(cB_SettingsConfiguration->count() - 1);
    if (m_configurations)
        for (const String& name : m_configurations->getConfigurationNames())
            cB_SettingsConfiguration->addItem(toQString(name));
    cB_SettingsConfiguration->setCurrentIndex(0);
}

void MainWindow::cB_SettingsConfiguration_currentIndexChanged(int index)
{
    // Excludes the placeholder at 0 and the -1 of an empty selection.
    if (index <= 0 || index >= cB_SettingsConfiguration->count() || !m_configurations)
        return;
    m_configurations->applyConfiguration(*m_settings,
                                         toWString(cB_SettingsConfiguration->itemText(index)));
}

// The dialog's result is not looked at: the window learns of changed settings only as their
// observer, through update.
void MainWindow::actionSettings_triggered(bool)
{
    SettingsDlg dialog(this, m_settings);
    execWithStoredSize(dialog, ProjectSettings::DIMENSION_SETTINGS_WINDOW);
}

void MainWindow::pB_ImportSettings_released()
{
    openElementSettings(cB_Import, ProjectSettings::IMPORT_SETTINGS);
}

void MainWindow::pB_ExportSettings_released()
{
    openElementSettings(cB_Export, ProjectSettings::EXPORT_SETTINGS);
}

// Serves both settings buttons. The group and the type key of the current item together lead to
// the settings to be edited.
void MainWindow::openElementSettings(QComboBox* elements, const String& group)
{
    const int index = elements->currentIndex();
    if (index < 0)
        return;
    UTILITIES::Settings* settings =
        m_settings->getSettingsGroup(group, toWString(elements->itemData(index).toString()));
    // A type without settings of its own opens no dialog.
    if (!settings)
        return;
    SettingsDlg dialog(this, settings, toWString(elements->itemText(index)));
    execWithStoredSize(dialog, ProjectSettings::DIMENSION_SETTINGS_WINDOW);
}

// Runs a modal dialog at its stored size and keeps the new size whether the user accepted or
// cancelled. Dialogs that are given the same key share one size.
void MainWindow::execWithStoredSize(QDialog& dialog, const String& key)
{
    restoreWindowDimension(&dialog, key);
    dialog.exec();
    saveWindowDimension(&dialog, key);
}

// Takes the action's checked state, which has no meaning here, and passes on to the overload that
// the button uses.
void MainWindow::actionSettings_Configuration_triggered(bool)
{
    actionSettings_Configuration_triggered();
}

void MainWindow::actionSettings_Configuration_triggered()
{
    if (!m_configurations)
        return;
    SettingsConfigurationDlg dialog(m_configurations, m_settings, this);
    execWithStoredSize(dialog, ProjectSettings::DIMENSION_SETTINGS_CONFIGURATION_WINDOW);
}

void MainWindow::action_AboutDlg_triggered(bool)
{
    AboutDlg dialog(this);
    // The action's text is already translated by updateLanguage, so it serves as the title.
    dialog.setWindowTitle(actionAbout->text());
    dialog.exec();
}

// The monitor is not modal and can stay open while the user goes on working. setupProtocol
// therefore gives it each new protocol.
void MainWindow::actionOpenCondorMonitor_triggered(bool)
{
    CondorMonitorDlg* monitor = CondorMonitorDlg::getInstance(
        m_project->getCondorBinDirectory(), m_project->getProtocol(), m_settings, this);
    restoreWindowDimension(monitor, ProjectSettings::DIMENSION_CONDOR_MONITOR_WINDOW);
    monitor->show();
    // Brings a monitor that was already open, but covered by other windows, to the front.
    monitor->raise();
}

// Shares its stored size with the dialog for fixed columns, which uses the same key.
void MainWindow::actionCreate_CSV_Definition_triggered(bool)
{
    CSVDataFormatDlg dialog(this, m_settings);
    execWithStoredSize(dialog, ProjectSettings::DIMENSION_IMPORTER_FORMAT_WINDOW);
}

void MainWindow::actionCreate_Fixed_Column_Definition_triggered(bool)
{
    FixedColDataFormatDlg dialog(this, m_settings);
    execWithStoredSize(dialog, ProjectSettings::DIMENSION_IMPORTER_FORMAT_WINDOW);
}

// Keeps one dialog for the life of the window and shows it the mapping of the current importer and
// exporter each time.
void MainWindow::actionCreate_Exporter_Mapping_triggered(bool)
{
    // Made at the first opening, not with the window: batch runs build the window too.
    if (!m_exporterMappingDlg)
    {
        m_exporterMappingDlg = new ExporterMappingDlg(m_settings, this);
        connect(m_exporterMappingDlg, &QDialog::finished, this,
                &MainWindow::exporterMappingDlg_finished);
    }
    restoreWindowDimension(m_exporterMappingDlg, ProjectSettings::DIMENSION_EXPORTER_FORMAT_WINDOW);
    // The key stays empty when the project has no importer; the exporter below is treated alike.
    const String importerKey =
        m_project->getImporter() ? m_project->getImporter()->getTypeKey() : String();
    const String exporterKey =
        m_project->getExporter() ? m_project->getExporter()->getTypeKey() : String();
    // Unlike exec, open returns at once, so the mapping can be set afterwards, and the size is
    // saved in exporterMappingDlg_finished instead of here.
    m_exporterMappingDlg->open();
    m_exporterMappingDlg->showMapping(importerKey, exporterKey);
}

// QDialog sends finished for accepting and rejecting alike, so the size is kept in both cases.
void MainWindow::exporterMappingDlg_finished(int)
{
    saveWindowDimension(m_exporterMappingDlg, ProjectSettings::DIMENSION_EXPORTER_FORMAT_WINDOW);
}

void MainWindow::actionOpenViewer_triggered(bool) { actionOpenViewer_triggered(); }

// Each call opens a further viewer, which starts in the directory stored when a viewer was last
// closed.
void MainWindow::actionOpenViewer_triggered()
{
    auto* viewer =
        new Viewer::KVViewer(this, m_settings->getValue(ProjectSettings::VIEWER_LAST_DIR));
    // Direct, so that the slot reads size and directory while the viewer still exists; a queued
    // call could come too late for that.
    connect(viewer, &Viewer::KVViewer::closing, this, &MainWindow::viewerCloses,
            Qt::DirectConnection);
    restoreWindowDimension(viewer, ProjectSettings::DIMENSION_VIEWER_WINDOW);
    viewer->show();
}

// Stores the state of the closing viewer. With several viewers open, the one closed last decides
// what the next one starts with.
void MainWindow::viewerCloses(const Viewer::KVViewer* viewer)
{
    if (viewer == nullptr)
        return;
    saveWindowDimension(viewer, ProjectSettings::DIMENSION_VIEWER_WINDOW);
    m_settings->setValue(ProjectSettings::VIEWER_LAST_DIR, viewer->getLastDirectory(), true);
}
} // namespace GUI
