#include "ProgramStartup.h"
#include "RunSignals.h"
#include "core/BatchModeRun.h"
#include "core/CommandLineParser.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "core/ProjectSettingsConfiguration.h"
#include "gui/ConsoleProgressHandler.h"
#include "gui/MainWindow.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/Protocol.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

using UTILITIES::String;

namespace
{
// Exit status of the process: see the README.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;

String programFolderOf(const char* argument0)
{
    // The folder of the running executable, wherever it was started from.
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    const std::string path = length > 0 ? self.substr(0, static_cast<std::size_t>(length))
                                        : std::string(argument0 ? argument0 : "");
    // The directory part with its separator. FileName would take a last component without a dot
    // ("bin/Orvane") for a folder.
    const std::size_t separator = path.rfind('/');
    return UTILITIES::narrowToWide(separator == std::string::npos ? std::string("./")
                                                                  : path.substr(0, separator + 1));
}

// Qt's own messages in a batch run: they belong in the protocol's debug level, not on the
// console, whose lines are the run's. Kept until the protocol is there to take them.
struct QtMessages
{
    UTILITIES::StringList pending;
    UTILITIES::Protocol* protocol = nullptr;
};

QtMessages& qtMessages()
{
    static QtMessages messages;
    return messages;
}

void keepQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QtMessages& messages = qtMessages();
    const String text = UTXT("Qt: ") + message.toStdWString();
    if (messages.protocol)
        messages.protocol->writeLine(text, UTILITIES::Protocol::DEBUG_OUTPUT);
    else
        messages.pending.push_back(text);
}

// Lets Qt's messages reach the run controller's protocol only while it exists.
struct QtMessagesToProtocolEnd
{
    ~QtMessagesToProtocolEnd() { qtMessages().protocol = nullptr; }
};

UTILITIES::StringList takePendingQtMessages()
{
    UTILITIES::StringList pending;
    pending.swap(qtMessages().pending);
    return pending;
}

// Whether Qt can show a window here: a platform is named, or an X11 or Wayland display is set.
bool hasDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

void printText(const String& text)
{
    const std::string narrow = UTILITIES::wideToNarrow(text);
    std::fputs(narrow.c_str(), stdout);
    std::fflush(stdout);
}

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

int main(int argc, char** argv)
{
    // A batch run never needs a display, whatever platform the environment asks Qt for: the
    // window it creates is never shown.
    if (argc > 1)
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        qInstallMessageHandler(&keepQtMessage);
    }
    else if (!hasDisplay())
    {
        std::fputs("Orvane: no display to show the window on; for a batch run see "
                   "\"Orvane --help\".\n",
                   stderr);
        return EXIT_FAILED;
    }
    QApplication application(argc, argv);

    const String userFolder = ORVANE::ProjectSettings::getUserFolder();
    ORVANE::initProgramFolder(programFolderOf(argv[0]));
    // A pool node receives its catalogues flattened; they must be in place before translation is
    // set up.
    ORVANE::unpackMessageCatalogues();
    UTILITIES::initLocalisation(ORVANE::OrvaneProject::getProgramDirectory());

    UTILITIES::StringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(UTILITIES::narrowToWide(argv[i]));

    ORVANE::imagineAvailable = IMGJOBS::BatchProgramFactory::checkLoadableDLLs();
    ORVANE::registerPrototypes();

    int status = EXIT_OK;
    {
        ORVANE::ProjectSettings settings(userFolder);
        ORVANE::ProjectSettingsConfiguration configurations(userFolder);
        ORVANE::OrvaneProject project(&settings);
        const QtMessagesToProtocolEnd protocolEnd;
        ORVANE::CommandLineParser commandLine(&settings);

        if (!commandLine.parse(arguments, &settings))
        {
            printText(commandLine.getErrorText());
            printText(commandLine.getUsageText());
            return commandLine.isHelpRequested() ? EXIT_OK : EXIT_BAD_COMMAND_LINE;
        }
        ORVANE::RememberedChoices choices(settings);
        GUI::MainWindow window(&project, &settings, &configurations);
        if (arguments.empty())
        {
            for (const std::string& message :
                 IMGJOBS::BatchProgramFactory::getEnvironmentMessages())
                std::fprintf(stderr, "%s\n", message.c_str());
            for (const String& message : settings.getLoadMessages())
                std::fprintf(stderr, "%s\n", UTILITIES::wideToNarrow(message).c_str());
            for (const String& message : configurations.getLoadMessages())
                std::fprintf(stderr, "%s\n", UTILITIES::wideToNarrow(message).c_str());
            showSplashScreen(application);
            window.show();
            application.exec();
        }
        else
        {
            choices.restore();
            // Lives until the process ends, as the run controller may still point to it.
            static GUI::ConsoleProgressHandler progress;
            ORVANE::stopRunOnSignals(&progress);
            ORVANE::BatchModeRun run(&project, &settings, &commandLine);
            for (const std::string& message :
                 IMGJOBS::BatchProgramFactory::getEnvironmentMessages())
                run.addStartupMessage(UTILITIES::narrowToWide(message),
                                      IMGJOBS::BatchProgramFactory::isHomeMessage(message));
            run.setProgressHandler(&progress);
            run.addWarnings(configurations.getLoadMessages());
            run.addDebugLines(takePendingQtMessages());
            run.run(&commandLine);
            status = run.getOutcome();
            for (const String& line : takePendingQtMessages())
                project.getProtocol()->writeLine(line, UTILITIES::Protocol::DEBUG_OUTPUT);
            qtMessages().protocol = project.getProtocol();
        }
    }
    return status;
}
