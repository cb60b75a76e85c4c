/*
 * Connects one importer and one exporter with the program settings, a protocol, a progress handler
 * and the data storage between them. Whenever an element is chosen, or the settings, protocol or
 * handler change, the current values are passed on, so the elements do not look them up
 * themselves. importData fills the storage and exportData reads it, so an import has to come
 * first. After an export, the records that failed can be written back through the importer, and
 * after either run the folder of the first source is stored in the settings.
 */
#include "OrvaneProject.h"

#include "Exporter.h"
#include "Importer.h"
#include "ProjectSettings.h"

#include "utilities/FileName.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

namespace ORVANE
{
using UTILITIES::String;

namespace
{
// Empty until setProgramDirectory is called. The local static is built on first use, so other
// static initialisers can call it too.
String& programDirectory()
{
    static String folder;
    return folder;
}
} // namespace

String OrvaneProject::getProgramDirectory() { return programDirectory(); }

void OrvaneProject::setProgramDirectory(const String& folder) { programDirectory() = folder; }

OrvaneProject::OrvaneProject(ProjectSettings* settings)
    : m_protocol(&m_builtInProtocol), m_settings(settings)
{
    m_settings->attach(this);
    // No element is chosen yet, so this sets only the language.
    applyLanguageAndSettings();
}

OrvaneProject::~OrvaneProject()
{
    // Detached first, so that a settings change can no longer reach update() while the members are
    // being taken down.
    m_settings->detach(this);
    // The elements may still point to the protocol; they go first.
    m_importer.reset();
    // Members are destroyed in reverse order of declaration, which would delete m_ownedProtocol
    // before the importer and exporter. Resetting both here avoids that.
    m_exporter.reset();
}

void OrvaneProject::update(UTILITIES::Subject*, const UTILITIES::UpdateParameters& parameters)
{
    // A change in the import or export group refreshes only that element. Any other group name
    // refreshes the language and both elements.
    const String group = parameters.getParameter(ProjectSettings::SETTINGS_GROUP);
    if (group == ProjectSettings::IMPORT_SETTINGS)
        applyImporterSettings();
    else if (group == ProjectSettings::EXPORT_SETTINGS)
        applyExporterSettings();
    else
        applyLanguageAndSettings();
}

void OrvaneProject::setProgressHandler(UTILITIES::ProgressHandler* handler)
{
    // The base class must hold the new handler first, because passProgressHandler reads it from
    // there.
    Progressor::setProgressHandler(handler);
    passProgressHandler();
}

void OrvaneProject::resetProgressHandler()
{
    Progressor::resetProgressHandler();
    if (m_importer)
        m_importer->resetProgressHandler();
    if (m_exporter)
        m_exporter->resetProgressHandler();
}

bool OrvaneProject::setImporter(Importer* importer)
{
    // Deletes the previous importer, so the argument must not be the one already held. The new one
    // arrives without this project's settings, protocol and handler, which is why all three are
    // passed on next. With null they skip the missing importer.
    m_importer.reset(importer);
    applyImporterSettings();
    passProtocol();
    passProgressHandler();
    return m_importer != nullptr;
}

bool OrvaneProject::setExporter(Exporter* exporter)
{
    m_exporter.reset(exporter);
    applyExporterSettings();
    passProtocol();
    passProgressHandler();
    return m_exporter != nullptr;
}

bool OrvaneProject::setProtocol(UTILITIES::Protocol* protocol)
{
    // The elements are moved to the new protocol before the old one is destroyed.
    std::unique_ptr<UTILITIES::Protocol> previous = std::move(m_ownedProtocol);
    m_ownedProtocol.reset(protocol);
    // Never null, so the run methods can write without a check.
    m_protocol = protocol ? protocol : &m_builtInProtocol;
    passProtocol();
    return true;
}

String OrvaneProject::getSetting(const String& key) { return m_settings->getValue(key); }

void OrvaneProject::clearDataStorage() { m_dataStorage.clear(); }

bool OrvaneProject::isCondorClient()
{
    return UTILITIES::toBool(getSetting(ProjectSettings::USE_CONDOR)) &&
           UTILITIES::toBool(getSetting(ProjectSettings::IS_CONDOR_CLIENT));
}

bool OrvaneProject::importData(const RunParameters& parameters)
{
    // Read again at each import, so a changed protocol mode takes effect with the next one.
    m_protocol->setLevel(
        static_cast<unsigned int>(UTILITIES::toInt(getSetting(ProjectSettings::PROTOCOL_MODE))));
    if (!m_importer)
    {
        m_protocol->writeLine(UTILITIES::translate("No Importer selected!"), 1);
        return false;
    }
    // Clears a cancel left over from an earlier run, which would otherwise stop this one at once.
    getProgressHandler()->setCanceled(false);
    const bool result = m_importer->importData(parameters, m_dataStorage);
    // The folder is stored whether or not the import succeeded.
    rememberSourceFolder(parameters, ProjectSettings::IMPORT_SETTINGS, m_importer->getTypeKey(),
                         false);
    return result;
}

bool OrvaneProject::exportData(const RunParameters& parameters)
{
    // Reset before the early return, so that hadFailedRecords() does not report the failures of an
    // earlier export.
    m_failedRecords = 0;
    if (!m_exporter)
        return false;
    getProgressHandler()->setCanceled(false);
    const bool writeList =
        UTILITIES::toBool(getSetting(ProjectSettings::WRITE_LIST_OF_FAILED_DATA_SETS));
    const String listFile = getSetting(ProjectSettings::FILENAME_FOR_LIST_OF_FAILED_DATA_SETS);
    m_exporter->setWriteFailedDataSets(writeList);
    m_exporter->setFailedDataSetsFile(UTILITIES::FileName(listFile));

    const bool result = m_exporter->exportData(parameters, m_dataStorage);
    m_failedRecords = m_exporter->getFailedCount();

    // The failed records are indices into m_dataStorage, so the storage must stay unchanged
    // between the export and this step. The importer writes them because the list is in the
    // source's format. If it fails, only the protocol says so; the result of the export stays as
    // it was.
    if (writeList && m_importer && m_importer->canWriteFailedDataSets() &&
        !m_exporter->getFailedDataSets().empty())
    {
        getProgressHandler()->setStatus(UTILITIES::translate("Creating list with failed dataset ..."));
        m_protocol->writeLine(
            (UTILITIES::Format(UTILITIES::translate("Exporting list with failed datasets to {1}.")) %
             listFile)
                .str(),
            1);
        if (!m_importer->writeFailedDataSets(UTILITIES::FileName(listFile), m_dataStorage,
                                             m_exporter->getFailedDataSets()))
            m_protocol->writeLine(
                UTILITIES::translate("Error while creating list with failed datasets.") +
                    (m_importer->getErrorMessage().empty()
                         ? String()
                         : UTXT(" ") + m_importer->getErrorMessage()),
                1);
    }
    // The exporter's type key is read before the notification replaces nothing but its settings.
    const String typeKey = m_exporter->getTypeKey();
    rememberSourceFolder(parameters, ProjectSettings::EXPORT_SETTINGS, typeKey, true);
    return result;
}

void OrvaneProject::rememberSourceFolder(const RunParameters& parameters, const String& group,
                                         const String& typeKey, bool notify)
{
    // The first value given: lower_bound, unlike find, is guaranteed to reach it.
    const auto source = parameters.lower_bound(Importer::SOURCE_FILE);
    // lower_bound gives the first key not less than the one sought, which may be the end or a
    // different key, so both are ruled out. With /data/a/x.csv and /data/b/y.csv given in that
    // order, the folder of x.csv is stored.
    if (source == parameters.end() || source->first != Importer::SOURCE_FILE)
        return;
    const UTILITIES::FileName file(source->second);
    m_settings->setValue(group, typeKey, UTILITIES::Settings::FILE_DIRECTORY_LOAD_DATA,
                         file.getDirectory(), notify);
}

String OrvaneProject::getImporterTypeKey() const
{
    return m_importer ? m_importer->getTypeKey() : String();
}

String OrvaneProject::getExporterTypeKey() const
{
    return m_exporter ? m_exporter->getTypeKey() : String();
}

String OrvaneProject::getImporterDisplayName() const
{
    return m_importer ? m_importer->getDisplayName() : String();
}

String OrvaneProject::getExporterDisplayName() const
{
    return m_exporter ? m_exporter->getDisplayName() : String();
}

void OrvaneProject::applyLanguageAndSettings()
{
    UTILITIES::setLanguage(getSetting(ProjectSettings::LANGUAGE));
    applyImporterSettings();
    applyExporterSettings();
}

void OrvaneProject::applyImporterSettings()
{
    if (!m_importer)
        return;
    // The element works on a copy of its group, so later changes reach it only through another
    // call of this method. Without such a group it keeps the settings it has.
    if (const UTILITIES::Settings* group =
            m_settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, m_importer->getTypeKey()))
        m_importer->setSettings(*group);
}

void OrvaneProject::applyExporterSettings()
{
    if (!m_exporter)
        return;
    if (const UTILITIES::Settings* group =
            m_settings->getSettingsGroup(ProjectSettings::EXPORT_SETTINGS, m_exporter->getTypeKey()))
        m_exporter->setSettings(*group);
}

void OrvaneProject::passProtocol()
{
    // The casts give both pointers one type, without which the list in braces has no deducible
    // element type.
    for (IOBase* element : {static_cast<IOBase*>(m_importer.get()),
                            static_cast<IOBase*>(m_exporter.get())})
    {
        if (!element)
            continue;
        // Elements use their own discarding protocol instead of pointing to the project's built-in
        // one.
        if (m_protocol == &m_builtInProtocol)
            element->useOwnProtocol();
        else
            element->setProtocol(m_protocol);
    }
}

void OrvaneProject::passProgressHandler()
{
    for (IOBase* element : {static_cast<IOBase*>(m_importer.get()),
                            static_cast<IOBase*>(m_exporter.get())})
    {
        if (!element)
            continue;
        // As with the protocol, the project's own handler is not shared: each element goes back to
        // its own, and only a handler set from outside is passed on.
        if (isUsingOwnProgressHandler())
            element->resetProgressHandler();
        else
            element->setProgressHandler(getProgressHandler());
    }
}
} // namespace ORVANE
