#pragma once

#include <QMainWindow>

class QAction;

namespace ORVANE
{
class OrvaneProject;
class ProjectSettings;
class ProjectSettingsConfiguration;
} // namespace ORVANE

namespace GUI
{
// The program's main window over the run controller and the settings. It writes the program
// settings back when it closes, unless this process is an HTCondor client.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(ORVANE::OrvaneProject* project, ORVANE::ProjectSettings* settings,
               ORVANE::ProjectSettingsConfiguration* configurations, QWidget* parent = nullptr);
    ~MainWindow() override;

public slots:
    // Opens the HTCondor monitor (or raises the open one) at its stored size.
    void actionOpenCondorMonitor_triggered(bool checked);

private:
    ORVANE::OrvaneProject* m_project;
    ORVANE::ProjectSettings* m_settings;
    ORVANE::ProjectSettingsConfiguration* m_configurations;
    QAction* actionOpen_Condor_Process_Monitor = nullptr;
};
} // namespace GUI
