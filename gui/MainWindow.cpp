#include "MainWindow.h"

#include "CondorMonitorDlg.h"
#include "QtTextHelpers.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>

namespace GUI
{
MainWindow::MainWindow(ORVANE::OrvaneProject* project, ORVANE::ProjectSettings* settings,
                       ORVANE::ProjectSettingsConfiguration* configurations, QWidget* parent)
    : QMainWindow(parent), m_project(project), m_settings(settings),
      m_configurations(configurations)
{
    setWindowTitle(QStringLiteral("Orvane"));
    auto* label = new QLabel(
        QString::fromStdWString(UTILITIES::translate("Orvane is ready. Runs are started from "
                                                     "the command line.")),
        this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(640, 400);

    QMenu* tools = menuBar()->addMenu(toTranslatedQString("&Tools"));
    tools->setObjectName(QStringLiteral("menuTools"));
    actionOpen_Condor_Process_Monitor =
        tools->addAction(toTranslatedQString("Condor Process-Monitor"));
    actionOpen_Condor_Process_Monitor->setObjectName(
        QStringLiteral("actionOpen_Condor_Process_Monitor"));
    actionOpen_Condor_Process_Monitor->setStatusTip(
        toTranslatedQString("Opens Condor Process-Monitor"));
    connect(actionOpen_Condor_Process_Monitor, &QAction::triggered, this,
            &MainWindow::actionOpenCondorMonitor_triggered);
}

void MainWindow::actionOpenCondorMonitor_triggered(bool)
{
    CondorMonitorDlg* monitor = CondorMonitorDlg::getInstance(
        m_project->getCondorBinDirectory(), m_project->getProtocol(), m_settings, this);
    UTILITIES::StringList size;
    UTILITIES::split(m_settings->getValue(ORVANE::ProjectSettings::DIMENSION_CONDOR_MONITOR_WINDOW),
                     size, UTXT("#"));
    if (size.size() == 2 && UTILITIES::toInt(size[0]) > 0 && UTILITIES::toInt(size[1]) > 0)
        monitor->resize(UTILITIES::toInt(size[0]), UTILITIES::toInt(size[1]));
    monitor->move(10, 30);
    monitor->show();
    monitor->raise();
}

MainWindow::~MainWindow()
{
    if (UTILITIES::toBool(m_settings->getValue(ORVANE::ProjectSettings::IS_CONDOR_CLIENT)))
        return;
    if (!m_settings->save())
        qWarning("%s", UTILITIES::wideToNarrow(m_settings->getErrorMessage()).c_str());
}
} // namespace GUI
