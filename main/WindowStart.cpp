// The start of the window: built into the module that Orvane loads only when it is started
// without arguments, so that a batch run and "--help" load neither Qt nor the window's code.
#include "WindowStart.h"

#include "ProgramStartup.h"
#include "RunSignals.h"
#include "core/CommandLineParser.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "core/ProjectSettingsConfiguration.h"
#include "gui/MainWindow.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using UTILITIES::String;

namespace
{
void showSplashScreen(QApplication& application)
{
    QPixmap image(480, 200);
    image.fill(QColor(240, 240, 240));
    {
        QPainter painter(&image);
        QFont font = painter.font();
        font.setPointSize(28);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Orvane"));
    }
    auto* splash = new QSplashScreen(image);
    splash->show();
    QElapsedTimer timer;
    timer.start();
    splash->showMessage(
        QString::fromStdWString(UTILITIES::translate("Initializing application...")), Qt::AlignLeft,
        Qt::black);
    application.processEvents();
    const qint64 elapsed = timer.elapsed();
    if (elapsed < 4000)
        QThread::msleep(static_cast<unsigned long>(4000 - elapsed));
    splash->deleteLater();
}
} // namespace

extern "C" __attribute__((visibility("default"))) int ORVANE_RUN_WINDOW(int argc, char** argv)
{
    QApplication application(argc, argv);

    const String userFolder = ORVANE::ProjectSettings::getUserFolder();
    ORVANE::initProgramFolder(ORVANE::programFolderOf(argv[0]));
    // A pool node receives its catalogues flattened; they must be in place before translation is
    // set up.
    ORVANE::unpackMessageCatalogues();
    UTILITIES::initLocalisation(ORVANE::OrvaneProject::getProgramDirectory());

    ORVANE::imagineAvailable = IMGJOBS::BatchProgramFactory::checkLoadableDLLs();
    ORVANE::registerPrototypes();

    ORVANE::ProjectSettings settings(userFolder);
    ORVANE::ProjectSettingsConfiguration configurations(userFolder);
    ORVANE::OrvaneProject project(&settings);
    ORVANE::CommandLineParser commandLine(&settings);
    if (!commandLine.parse(UTILITIES::StringList(), &settings))
    {
        ORVANE::printText(commandLine.getErrorText());
        ORVANE::printText(commandLine.getUsageText());
        return commandLine.isHelpRequested() ? 0 : 2;
    }
    GUI::MainWindow window(&project, &settings, &configurations);
    for (const std::string& message : IMGJOBS::BatchProgramFactory::getEnvironmentMessages())
        std::fprintf(stderr, "%s\n", message.c_str());
    for (const String& message : settings.getLoadMessages())
        std::fprintf(stderr, "%s\n", UTILITIES::wideToNarrow(message).c_str());
    for (const String& message : configurations.getLoadMessages())
        std::fprintf(stderr, "%s\n", UTILITIES::wideToNarrow(message).c_str());

    // SIGTERM (a session ending, a batch system evicting the job) and SIGINT end the window as they
    // end a batch run: the run is cancelled and its unfinished results removed first. The
    // handler only writes to the pipe; the window reacts in its own thread.
    int wake[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        signalNotifier = std::make_unique<QSocketNotifier>(wake[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &window,
                         [&window, &wake]
                         {
                             char drained[16];
                             while (::read(wake[0], drained, sizeof drained) > 0)
                             {
                             }
                             window.stopOnSignal();
                         });
        ORVANE::stopRunOnSignals(nullptr, wake[1]);
    }
    // Dialogs the user left open run event loops of their own; all of them end.
    int endedStatus = -1;
    QObject::connect(&window, &GUI::MainWindow::endedBySignal, &application,
                     [&endedStatus](int status)
                     {
                         endedStatus = status;
                         QCoreApplication::exit(status);
                     });

    showSplashScreen(application);
    // A signal during the splash screen ends the program before its window is shown.
    if (endedStatus >= 0)
        return endedStatus;
    window.show();
    return application.exec();
}
