/*
 * Prepares the process before a batch run or the window begins: it finds the executable's folder,
 * records it for the project and GDAL, sorts flattened message catalogues into folders and creates
 * the prototypes. The order matters: the catalogue step reads the folder that initProgramFolder()
 * recorded, and the prototypes are made with the value imagineAvailable has at that moment.
 * RememberedChoices stands apart: it copies a few settings when constructed and writes them back
 * on request.
 */
#include "ProgramStartup.h"

#include "core/Importer.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "imaging/GeoHelper.h"
#include "importers/ImporterPrototypes.h"
#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "workflows/WorkflowPrototypes.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace ORVANE
{
using UTILITIES::String;

String programFolderOf(const char* argument0)
{
    std::string self(4096, '\0');
    // readlink() adds no terminating null, so the path is cut to the returned length. Where the
    // link cannot be read, the path the program was called by serves instead: "bin/Orvane" gives
    // "bin/".
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    const std::string path = length > 0 ? self.substr(0, static_cast<std::size_t>(length))
                                        : std::string(argument0 ? argument0 : "");
    // The directory part with its separator. FileName would take a last component without a dot
    // ("bin/Orvane") for a folder.
    const std::size_t separator = path.rfind('/');
    return UTILITIES::narrowToWide(separator == std::string::npos ? std::string("./")
                                                                  : path.substr(0, separator + 1));
}

void printText(const String& text)
{
    const std::string narrow = UTILITIES::wideToNarrow(text);
    std::fputs(narrow.c_str(), stdout);
    std::fflush(stdout);
}

void initProgramFolder(const String& folder)
{
    OrvaneProject::setProgramDirectory(folder);
    IMAGING::GeoHelper::setGdalDataDirectory(OrvaneProject::getProgramDirectory());
}

void unpackMessageCatalogues()
{
    const String programFolder = OrvaneProject::getProgramDirectory();
    UTILITIES::StringList entries;
    UTILITIES::listDirectory(entries, programFolder, UTXT("*.mo"));
    for (const String& entry : entries)
    {
        const UTILITIES::FileName file(entry);
        UTILITIES::StringList pieces;
        UTILITIES::split(file.getFileName(), pieces, UTXT("#"));
        // "locale#de#LC_MESSAGES#orvane.mo" has four pieces: three folders and the file name.
        // Names with another count are left where they are.
        if (pieces.size() != 4)
            continue;
        bool safe = true;
        for (const String& piece : pieces)
            if (piece.empty() || piece == UTXT(".") || piece == UTXT("..") ||
                piece.find_first_of(UTXT("/\\")) != String::npos)
                safe = false;
        if (!safe)
            continue;
        String target = programFolder;
        for (std::size_t i = 0; i < 3; ++i)
        {
            // The target grows by one level per turn, "locale/", then "locale/de/", since a parent
            // has to exist before its child is created.
            target += pieces[i] + UTXT("/");
            if (!UTILITIES::directoryExists(target))
                UTILITIES::createDirectory(target, false);
        }
        UTILITIES::copyFile(file.getFullPath(), target + pieces[3]);
    }
}

void registerPrototypes()
{
    createImporterPrototypes();
    createExporterPrototypes(imagineAvailable);
    createWorkflowPrototypes(imagineAvailable);
}

RememberedChoices::RememberedChoices(ProjectSettings& settings)
    : m_settings(settings), m_importer(settings.getValue(ProjectSettings::LAST_SELECTED_IMPORTER))
{
    // The values are kept by group key and restore() looks the groups up again, so no group
    // pointer is held and a group that is gone by then is skipped.
    for (const String& key : settings.getImporterGroupKeys())
        if (UTILITIES::Settings* group =
                settings.getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, key))
            m_exporters[key] = group->getValue(Importer::LAST_SELECTED_EXPORTER);
}

void RememberedChoices::restore()
{
    m_settings.setValue(ProjectSettings::LAST_SELECTED_IMPORTER, m_importer, false);
    for (const auto& [key, exporter] : m_exporters)
        if (UTILITIES::Settings* group =
                m_settings.getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, key))
            group->setValue(Importer::LAST_SELECTED_EXPORTER, exporter, false);
}
} // namespace ORVANE
