#pragma once

#include "exporters/ExporterPrototypes.h"
#include "utilities/String.h"

#include <map>

namespace ORVANE
{

// The folder of the running executable with its separator, wherever it was started from.
UTILITIES::String programFolderOf(const char* argument0);
// Writes text to standard output as it is and flushes it.
void printText(const UTILITIES::String& text);

// Records the program folder (ending with a separator). The working folder is left alone, so
// that relative paths given by the user keep their meaning.
void initProgramFolder(const UTILITIES::String& folder);
// Copies message catalogues that a pool run delivered flattened ("a#b#c#d.mo" beside the
// executable) to a/b/c/d.mo below the program folder. Names whose pieces are empty, "." or ".."
// are refused, so nothing is written outside the program folder.
void unpackMessageCatalogues();
// Creates every importer and exporter prototype.
void registerPrototypes();

class ProjectSettings;

// The choices that the main window remembers ("lastSelectedImporter", and "lastSelectedExporter"
// of each importer group) as they are now, to be put back after a window that was never shown to
// the user changed them, so that the settings file keeps what the user chose.
class RememberedChoices
{
public:
    explicit RememberedChoices(ProjectSettings& settings);
    void restore();

private:
    ProjectSettings& m_settings;
    UTILITIES::String m_importer;
    std::map<UTILITIES::String, UTILITIES::String> m_exporters;
};
} // namespace ORVANE
