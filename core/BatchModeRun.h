#pragma once

#include "utilities/String.h"

namespace UTILITIES
{
class ProgressHandler;
}

namespace ORVANE
{
class CommandLineParser;
class OrvaneProject;
class ProjectSettings;

// One import and one export on the console, as the command line asks for.
class BatchModeRun
{
public:
    // How a run ended; the process exit status follows from it.
    enum Outcome
    {
        SUCCEEDED = 0,        // every record imported and exported
        FAILED = 1,           // import or export failed or was cancelled
        RECORDS_REJECTED = 3, // the run finished, but some records were rejected or failed
    };

    // The protocol's last word on a run that SIGINT or SIGTERM stopped (a message identifier).
    static const char* const STOPPED_BY_SIGNAL;

    // Creates the importer and exporter named on the command line and gives the run controller a
    // protocol of its own. Nothing here is owned.
    BatchModeRun(OrvaneProject* project, ProjectSettings* settings, CommandLineParser* commandLine);
    BatchModeRun(const BatchModeRun&) = delete;
    BatchModeRun& operator=(const BatchModeRun&) = delete;
    // Writes the program settings back unless this is an HTCondor client run.
    ~BatchModeRun();

    void setProgressHandler(UTILITIES::ProgressHandler* handler);
    // Problems noticed at start-up (say, the load messages of the settings configurations):
    // printed on the console and written to the protocol once run has opened it.
    void addWarnings(const UTILITIES::StringList& lines);
    // True when the import and the export succeeded.
    bool run(CommandLineParser* commandLine);
    // A message noticed at start-up, before the protocol exists (for example that the imaging
    // environment is incomplete); run() writes it to the protocol once it is open. A message
    // about the imaging toolkit's installation (toolkitOnly) is written only when the run's
    // importer or exporter starts the toolkit's programs.
    void addStartupMessage(const UTILITIES::String& message, bool toolkitOnly = false)
    {
        (toolkitOnly ? m_toolkitMessages : m_startupMessages).push_back(message);
    }
    Outcome getOutcome() const { return m_outcome; }

private:
    OrvaneProject* m_project;
    ProjectSettings* m_settings;
    UTILITIES::StringList m_startupMessages;
    UTILITIES::StringList m_toolkitMessages;
    Outcome m_outcome = FAILED;
    UTILITIES::StringList m_warnings;
};
} // namespace ORVANE
