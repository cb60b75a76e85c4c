#include "MainWindow.h"

#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"

#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QLabel>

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
}

MainWindow::~MainWindow()
{
    if (UTILITIES::toBool(m_settings->getValue(ORVANE::ProjectSettings::IS_CONDOR_CLIENT)))
        return;
    if (!m_settings->save())
        qWarning("%s", UTILITIES::wideToNarrow(m_settings->getErrorMessage()).c_str());
}
} // namespace GUI
