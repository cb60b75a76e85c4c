/*
 * Has the importer declare its columns into a temporary storage, then checks a new instance of
 * each registered exporter against them and returns the type keys that fit.
 */
#include "CompatibleExporters.h"

#include "DataStorage.h"
#include "Exporter.h"
#include "Importer.h"
#include "ProjectSettings.h"

#include <memory>

namespace ORVANE
{
UTILITIES::StringList getCompatibleExporters(const ExporterSettingsLookup& exporterSettings,
                                             Importer* importer)
{
    UTILITIES::StringList result;
    if (!importer)
        return result;
    // Only the column layout matters here, so no record is imported. An importer that cannot
    // declare its columns yields an empty list, the same as no importer.
    DataStorage columns;
    if (!importer->initDataStorage(columns))
        return result;
    for (const UTILITIES::String& key : getExporterTypeKeys())
    {
        std::unique_ptr<Exporter> exporter(createExporter(key));
        if (!exporter)
            continue;
        // Settings go in before the check; without a stored group the exporter is checked as it
        // was created.
        if (exporterSettings)
            if (const UTILITIES::Settings* settings = exporterSettings(exporter->getTypeKey()))
                exporter->setSettings(*settings);
        if (exporter->checkMappedColumns(columns))
            result.push_back(key);
    }
    return result;
}

UTILITIES::StringList getCompatibleExporters(const ProjectSettings& settings, Importer* importer)
{
    return getCompatibleExporters(
        [&settings](const UTILITIES::String& key)
        { return settings.getSettingsGroup(ProjectSettings::EXPORT_SETTINGS, key); },
        importer);
}
} // namespace ORVANE
