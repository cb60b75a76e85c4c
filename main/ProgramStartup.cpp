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

namespace ORVANE
{
using UTILITIES::String;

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
