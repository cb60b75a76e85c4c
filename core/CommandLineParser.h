#pragma once

#include "DynamicData.h"
#include "utilities/String.h"

#include <map>

namespace UTILITIES
{
class Settings;
}

namespace ORVANE
{
class ProjectSettings;

// Composes the usage text and parses the arguments of a batch run: the chosen importer and
// exporter, their settings (written into the program settings) and run-time parameters.
class CommandLineParser
{
public:
    // The registries must be filled, and the program settings read, before.
    explicit CommandLineParser(ProjectSettings* settings);

    // False with the trace and reason in getErrorText; "--help" also fails. An empty list
    // succeeds and sets nothing.
    bool parse(const UTILITIES::StringList& arguments, ProjectSettings* settings);

    UTILITIES::String getOption(const UTILITIES::String& name) const;
    bool hasOption(const UTILITIES::String& name) const;
    RunParameters getImporterParameters() const { return m_importerParameters; }
    RunParameters getExporterParameters() const { return m_exporterParameters; }
    const UTILITIES::String& getUsageText() const { return m_usageText; }
    const UTILITIES::String& getErrorText() const { return m_errorText; }
    // Program settings that were given but not taken (unknown name or rejected value), and
    // importer or exporter settings whose value was rejected, one line each, for the console.
    const UTILITIES::StringList& getWarnings() const { return m_warnings; }
    // Whether a path setting of the chosen importer or exporter was given with a value its
    // validator rejected (also among the warnings): the run must not go on with another file.
    bool isPathSettingRejected() const { return m_pathSettingRejected; }
    // Whether parsing stopped at "--help" (a failure, but not an error of the user).
    bool isHelpRequested() const { return m_helpRequested; }

private:
    void composeUsageText(ProjectSettings* settings);
    // A warning line for a value that a settings item of an importer or exporter rejected.
    void warnAboutRejectedSetting(const UTILITIES::Settings* target, const UTILITIES::String& name,
                                  const UTILITIES::String& value);

    std::map<UTILITIES::String, UTILITIES::String> m_options;
    RunParameters m_importerParameters;
    RunParameters m_exporterParameters;
    UTILITIES::String m_usageText;
    UTILITIES::String m_errorText;
    UTILITIES::StringList m_warnings;
    bool m_helpRequested = false;
    bool m_pathSettingRejected = false;
};
} // namespace ORVANE
