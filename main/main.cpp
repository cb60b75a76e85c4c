#include "ProgramStartup.h"
#include "RunSignals.h"
#include "WindowStart.h"
#include "core/BatchModeRun.h"
#include "core/CommandLineParser.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "core/ProjectSettingsConfiguration.h"
#include "gui/ConsoleProgressHandler.h"
#include "imaging/GdalEnvironment.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

using UTILITIES::String;

namespace
{
// Exit status of the process: see the README.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;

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

// The window and Qt come from a module beside the executable, loaded only here: a batch run
// neither loads nor initialises them.
int runWindow(int argc, char** argv)
{
    if (!hasDisplay())
    {
        std::fputs("Orvane: no display to show the window on; for a batch run see "
                   "\"Orvane --help\".\n",
                   stderr);
        return EXIT_FAILED;
    }
    const std::string module =
        UTILITIES::wideToNarrow(ORVANE::programFolderOf(argv[0])) + ORVANE_WINDOW_MODULE;
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* run = handle ? reinterpret_cast<int (*)(int, char**)>(
                             ::dlsym(handle, ORVANE_RUN_WINDOW_NAME))
                       : nullptr;
    if (!run)
    {
        std::fprintf(stderr, "Orvane: the window cannot be loaded: %s\n", ::dlerror());
        return EXIT_FAILED;
    }
    return run(argc, argv);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc <= 1)
        return runWindow(argc, argv);

    // As while Qt's application object was started for every run: the C library follows the
    // user's locale, and the programs the run starts see the platform without a display.
    std::setlocale(LC_ALL, "");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // GDAL's drivers are registered when the run first reads an image, by whichever part comes
    // first: images and image programs share the image programs' one registration.
    IMAGING::setGdalDriverRegistration(&IMGJOBS::BatchProgramFactory::registerGdalDrivers);

    const String userFolder = ORVANE::ProjectSettings::getUserFolder();
    ORVANE::initProgramFolder(ORVANE::programFolderOf(argv[0]));
    // A pool node receives its catalogues flattened; they must be in place before translation is
    // set up.
    ORVANE::unpackMessageCatalogues();
    UTILITIES::initLocalisation(ORVANE::OrvaneProject::getProgramDirectory());

    UTILITIES::StringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(UTILITIES::narrowToWide(argv[i]));

    ORVANE::imagineAvailable = IMGJOBS::BatchProgramFactory::checkLoadableDLLsOnly();
    ORVANE::registerPrototypes();

    int status = EXIT_OK;
    {
        ORVANE::ProjectSettings settings(userFolder);
        ORVANE::ProjectSettingsConfiguration configurations(userFolder);
        ORVANE::OrvaneProject project(&settings);
        ORVANE::CommandLineParser commandLine(&settings);

        if (!commandLine.parse(arguments, &settings))
        {
            ORVANE::printText(commandLine.getErrorText());
            ORVANE::printText(commandLine.getUsageText());
            return commandLine.isHelpRequested() ? EXIT_OK : EXIT_BAD_COMMAND_LINE;
        }
        // Lives until the process ends, as the run controller may still point to it.
        static GUI::ConsoleProgressHandler progress;
        ORVANE::stopRunOnSignals(&progress);
        ORVANE::BatchModeRun run(&project, &settings, &commandLine);
        for (const std::string& message : IMGJOBS::BatchProgramFactory::getEnvironmentMessages())
            run.addStartupMessage(UTILITIES::narrowToWide(message),
                                  IMGJOBS::BatchProgramFactory::isHomeMessage(message));
        run.setProgressHandler(&progress);
        run.addWarnings(configurations.getLoadMessages());
        run.run(&commandLine);
        status = run.getOutcome();
    }
    return status;
}
