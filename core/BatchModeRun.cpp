/*
 * Carries out a single import and export on the console and reduces the result to one outcome.
 * Construction reads the importer and exporter from the parsed command line, so parsing comes
 * first. The run then gathers the early warnings, loads a settings file if one is named, opens the
 * protocol by those settings, repeats the warnings into it, and passes the command line's
 * parameters to import and export. Destruction saves the settings.
 */
#include "BatchModeRun.h"

#include "CommandLineParser.h"
#include "Exporter.h"
#include "Importer.h"
#include "OrvaneProject.h"
#include "ProjectSettings.h"
#include "utilities/ProtocolFile.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <cstdio>
#include <memory>

namespace ORVANE
{
const char* const BatchModeRun::STOPPED_BY_SIGNAL =
    "The run was cancelled by a signal (SIGINT or SIGTERM); unfinished results were removed.";

using UTILITIES::String;

namespace
{
// Flushes after each line, so that it appears at once even when the stream is buffered into a file
// or pipe.
void printLine(std::FILE* stream, const String& text)
{
    const std::string line = UTILITIES::wideToNarrow(text) + "\n";
    std::fputs(line.c_str(), stream);
    std::fflush(stream);
}

} // namespace

// An option that was not given arrives here as an empty key, which is why run tests the importer
// and exporter for null.
BatchModeRun::BatchModeRun(OrvaneProject* project, ProjectSettings* settings,
                           CommandLineParser* commandLine)
    : m_project(project), m_settings(settings)
{
    m_project->setImporter(createImporter(commandLine->getOption(UTXT("importer"))));
    m_project->setExporter(createExporter(commandLine->getOption(UTXT("exporter"))));
    m_project->setProtocol(new UTILITIES::ProtocolFile());
}

BatchModeRun::~BatchModeRun()
{
    // The settings object must outlive this one, since it is still read and saved here. A
    // destructor cannot return a failure, so a failed save is printed instead.
    if (UTILITIES::toBool(m_settings->getValue(ProjectSettings::IS_CONDOR_CLIENT)))
        return;
    if (!m_settings->save())
        printLine(stderr, m_settings->getErrorMessage());
}

void BatchModeRun::setProgressHandler(UTILITIES::ProgressHandler* handler)
{
    m_project->setProgressHandler(handler);
}

void BatchModeRun::addWarnings(const UTILITIES::StringList& lines)
{
    m_warnings.insert(m_warnings.end(), lines.begin(), lines.end());
}

bool BatchModeRun::run(CommandLineParser* commandLine)
{
    std::fputs("Running Orvane in batch mode. See protocol for details!\n", stdout);
    std::fflush(stdout);

    // Problems noticed before the protocol exists are repeated into it once it is open.
    // The toolkit's installation concerns only runs that start its programs: a pool node without
    // it says nothing about it otherwise.
    const bool toolkit =
        (m_project->getImporter() && m_project->getImporter()->needsImagingToolkit()) ||
        (m_project->getExporter() && m_project->getExporter()->needsImagingToolkit());
    // The resulting order is toolkit messages, start-up messages, command line warnings, load
    // messages, then the lines from addWarnings.
    UTILITIES::StringList earlyWarnings = m_startupMessages;
    if (toolkit)
        earlyWarnings.insert(earlyWarnings.begin(), m_toolkitMessages.begin(),
                             m_toolkitMessages.end());
    for (const String& message : commandLine->getWarnings())
        earlyWarnings.push_back(message);
    for (const String& message : m_settings->getLoadMessages())
        earlyWarnings.push_back(message);
    earlyWarnings.insert(earlyWarnings.end(), m_warnings.begin(), m_warnings.end());
    m_warnings.clear();

    if (commandLine->hasOption(UTXT("settingsFile")))
    {
        // Has to precede load, which is the step it governs.
        if (m_project->isCondorClient())
            m_settings->setValidateOnLoad(false);
        const String file = commandLine->getOption(UTXT("settingsFile"));
        // An unreadable settings file does not end the run; it goes on with the settings it
        // already has.
        if (!m_settings->load(file))
            earlyWarnings.push_back(
                (UTILITIES::Format(UTILITIES::translate(
                     "Warning: the settings file {1} cannot be read; it was ignored.")) %
                 file)
                    .str());
        for (const String& message : m_settings->getLoadMessages())
            earlyWarnings.push_back(message);
    }

    // Without a protocol file the protocol goes to standard error, so that a batch user still
    // learns why records failed.
    auto protocol = std::make_unique<UTILITIES::ProtocolFile>();
    protocol->setFallbackToStandardError(true);
    // Read after the settings file was loaded, so that the file's values decide the protocol's
    // level and destination.
    protocol->setLevel(static_cast<unsigned int>(
        UTILITIES::toInt(m_settings->getValue(ProjectSettings::PROTOCOL_MODE))));
    const bool toFile =
        UTILITIES::toBool(m_settings->getValue(ProjectSettings::USE_EXTERNAL_FILE_FOR_PROTOCOL));
    if (toFile)
        protocol->open(m_settings->getValue(ProjectSettings::FILENAME_OF_EXTERNAL_PROTOCOL));
    else
        protocol->openStandardError();
    // The project takes over the raw pointer here, and the local variable is null afterwards.
    m_project->setProtocol(protocol.release());

    for (const String& message : earlyWarnings)
    {
        printLine(stderr, message);
        // A protocol on standard error would only show the line a second time.
        if (toFile)
            m_project->getProtocol()->writeLine(message, 1);
    }

    // Checked once the protocol is open, so that the reason is recorded, and before the import, so
    // that no data is touched.
    if (commandLine->isPathSettingRejected())
    {
        m_project->getProtocol()->writeLine(
            UTILITIES::translate("A file or folder given on the command line was not accepted; "
                                 "the run is stopped."),
            1);
        m_outcome = FAILED;
        std::fputs("\nProgram interrupted.\n\n", stdout);
        std::fflush(stdout);
        return false;
    }

    RunParameters importParameters = commandLine->getImporterParameters();
    const String sourceFile = commandLine->getOption(Importer::SOURCE_FILE);
    if (!sourceFile.empty())
        importParameters.emplace(Importer::SOURCE_FILE, sourceFile);

    bool result = m_project->importData(importParameters);
    if (result)
    {
        if (!m_project->getExporter())
            m_project->getProtocol()->writeLine(UTILITIES::translate("No Exporter selected!"), 1);
        result = m_project->exportData(commandLine->getExporterParameters());
    }

    const bool stopped = m_project->getProgressHandler()->isStopRequested();
    if (stopped)
        m_project->getProtocol()->writeLine(UTILITIES::translate(STOPPED_BY_SIGNAL), 1);
    // A stop outranks rejected records. If both steps succeed with 2 of 10 records rejected, the
    // outcome is RECORDS_REJECTED (3) and run still returns true; with a stop request as well it
    // is FAILED (1).
    if (!result || stopped)
        m_outcome = FAILED;
    else if (m_project->hadRejectedRecords() || m_project->hadFailedRecords())
        m_outcome = RECORDS_REJECTED;
    else
        m_outcome = SUCCEEDED;

    std::fputs(result && !stopped ? "\nProgram finished.\n\n" : "\nProgram interrupted.\n\n",
               stdout);
    std::fflush(stdout);
    // Stays true when a stop request came but both steps succeeded, so the exit status has to
    // follow getOutcome.
    return result;
}
} // namespace ORVANE
