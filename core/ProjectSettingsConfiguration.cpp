/*
 * Keeps the user's named settings configurations in memory and moves them to and from an XML file.
 * Two maps under the same names hold the state, one the settings and one the include flag;
 * addConfiguration() and removeConfiguration() change them as a pair. load() parses the outer
 * document, then each embedded settings document, and passes the valid ones to addConfiguration(),
 * so loading merges into what is already stored. saveToFile() goes the other way and writes the
 * file only after every configuration has been turned into XML text. Load problems collect in
 * m_loadMessages, save problems in the inherited error text.
 */
#include "core/ProjectSettingsConfiguration.h"

#include "core/IOBase.h"
#include "core/SettingsConfigurationXML.h"
#include "core/SettingsXML.h"
#include "utilities/StringHelpers.h"

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::StringList;

const String ProjectSettingsConfiguration::SETTINGS_FILE = UTXT("OrvaneConfig.ini");

namespace
{
// The number comes before the library's text, so code 46 reads "46 " followed by its description.
String describeError(lmx::elmx_error code)
{
    return UTILITIES::toString(static_cast<int>(code)) + UTXT(" ") +
           UTILITIES::narrowToWide(lmx::get_error_description(code));
}
} // namespace

ProjectSettingsConfiguration::ProjectSettingsConfiguration(const String& userFolder)
    : m_settingsFolder(ProjectSettings::makeSettingsFolder(userFolder)),
      m_settingsFileName(SETTINGS_FILE)
{
    // The result is not used: a missing file leaves the object empty, and other problems wait in
    // getLoadMessages(). Folder and name are joined without a separator, so the folder has to end
    // with one.
    load(m_settingsFolder + m_settingsFileName);
}

ProjectSettingsConfiguration::~ProjectSettingsConfiguration() = default;

void ProjectSettingsConfiguration::reportUnreadableFile(const String& path, const String& reason,
                                                        bool ownFile)
{
    // save() writes only to the object's own file, so another file is not replaced by it and needs
    // no backup.
    if (!ownFile)
    {
        m_loadMessages.push_back(
            (translateFormat("The settings configurations file {1} is not valid and is ignored. "
                             "Error {2}") %
             path % reason)
                .str());
        return;
    }
    // Has to happen while the unreadable content is still on disk. An empty result means that no
    // copy exists, and the message then warns about the next save.
    const String copy = ProjectSettings::keepBackupCopy(path);
    if (copy.empty())
        m_loadMessages.push_back(
            (translateFormat("The settings configurations file {1} is not valid and is ignored. "
                             "Error {2}. No copy of it could be kept; it will be replaced when "
                             "the configurations are saved.") %
             path % reason)
                .str());
    else
        m_loadMessages.push_back(
            (translateFormat("The settings configurations file {1} is not valid and is ignored. "
                             "Error {2}. It was copied to {3}.") %
             path % reason % copy)
                .str());
}

bool ProjectSettingsConfiguration::load(const String& path)
{
    m_loadMessages.clear();
    // Compared as text with the path that the constructor and save() build; only this exact
    // spelling counts as the own file.
    const bool ownFile = path == m_settingsFolder + m_settingsFileName;
    lmx::elmx_error code = lmx::ELMX_OK;
    const c_SettingsConfigurationXML document(path, code);
    if (code == lmx::ELMX_NO_FILE)
        return false;
    // Must be tested before the loop, because after an error the document may still hold the
    // configurations read up to that point.
    if (code != lmx::ELMX_OK)
    {
        reportUnreadableFile(path, describeError(code), ownFile);
        return true;
    }
    // Set only for configurations left out. Messages from the settings themselves do not set it,
    // so load() can return true and still have something to report.
    bool skipped = false;
    for (std::size_t i = 0; i < document.size_Configuration(); ++i)
    {
        const c_SettingsConfigurationXML::c_Configuration& configuration =
            document.get_Configuration(i);
        const std::string& xml = configuration.get_SettingsXML();
        lmx::elmx_error settingsCode = lmx::ELMX_OK;
        // Each embedded document is parsed with its own error code, so an invalid one costs only
        // itself: if the second of three is broken, the first and third are added and load()
        // returns false.
        const c_SettingsXML settingsDocument(xml.data(), xml.size(), settingsCode);
        if (settingsCode != lmx::ELMX_OK)
        {
            m_loadMessages.push_back(
                (translateFormat("The settings configuration {1} in {2} is not valid and is left "
                                 "out. Error {3}") %
                 configuration.get_name() % path % describeError(settingsCode))
                    .str());
            skipped = true;
            continue;
        }
        StringList importerKeys;
        StringList exporterKeys;
        for (std::size_t g = 0; g < settingsDocument.size_SettingGroup(); ++g)
        {
            const c_SettingsXML::c_SettingGroup& group = settingsDocument.get_SettingGroup(g);
            // Only the import and export groups supply keys. Groups of other names are passed over
            // here but still reach applySettingsXML() below with the whole document.
            StringList* keys = group.get_name() == ProjectSettings::IMPORT_SETTINGS ? &importerKeys
                               : group.get_name() == ProjectSettings::EXPORT_SETTINGS
                                   ? &exporterKeys
                                   : nullptr;
            if (keys)
                for (std::size_t s = 0; s < group.size_Settings(); ++s)
                    keys->push_back(group.get_Settings(s).get_name());
        }
        ProjectSettings settings(importerKeys, exporterKeys);
        settings.applySettingsXML(&settingsDocument);
        for (const String& message : settings.getLoadMessages())
            m_loadMessages.push_back(message);
        // A name already stored, or occurring twice in the file, is replaced, so the last one read
        // wins. Observers are notified once for each configuration, not once per load.
        addConfiguration(configuration.get_name(), settings,
                         configuration.get_includeGlobalSettings());
    }
    // Placed after the loop so that one copy serves however many configurations were left out.
    if (skipped && ownFile)
    {
        // The next save writes only what was read, so the left-out configurations would be gone.
        const String copy = ProjectSettings::keepBackupCopy(path);
        if (copy.empty())
            m_loadMessages.push_back(
                (translateFormat("No copy of the settings configurations file {1} could be kept; "
                                 "the configurations left out will be lost when the "
                                 "configurations are saved.") %
                 path)
                    .str());
        else
            m_loadMessages.push_back(
                (translateFormat("The settings configurations file {1} was copied to {2}.") % path %
                 copy)
                    .str());
    }
    return !skipped;
}

bool ProjectSettingsConfiguration::save()
{
    return saveToFile(UTILITIES::FileName(m_settingsFolder + m_settingsFileName));
}

bool ProjectSettingsConfiguration::saveToFile(const UTILITIES::FileName& file)
{
    const String path = file.getFullPath();
    c_SettingsConfigurationXML document;
    std::size_t index = 0;
    for (auto& [name, settings] : m_configurations)
    {
        // The document is not const, so this overload appends an entry for each new index: three
        // configurations fill 0, 1 and 2 in name order.
        c_SettingsConfigurationXML::c_Configuration& configuration =
            document.get_Configuration(index++);
        configuration.set_name(name);
        configuration.set_includeGlobalSettings(m_includeFlags[name]);
        c_SettingsXML settingsDocument;
        // Returning from inside the loop leaves the target file untouched, since nothing is
        // written before the loop has ended.
        if (!settings.fillSettingsXML(settingsDocument))
        {
            setErrorMessage(settings.getErrorMessage());
            return false;
        }
        std::string xml;
        // An XML declaration may stand only at the very start of a document, so the embedded text
        // has to go without one or the outer file would not be well-formed.
        lmx::c_xml_writer writer(xml, lmx::c_xml_writer::WITHOUT_DECLARATION);
        const lmx::elmx_error code = settingsDocument.marshal(writer, c_SettingsXML::ELEMENT_NAME);
        if (code != lmx::ELMX_OK)
        {
            setErrorMessage((translateFormat("File {1} cannot be written. Error {2}") % path %
                             UTILITIES::narrowToWide(lmx::get_error_description(code)))
                                .str());
            return false;
        }
        // The file writer ends the embedded element's line itself.
        while (!xml.empty() && xml.back() == '\n')
            xml.pop_back();
        configuration.set_SettingsXML(xml);
    }
    const lmx::elmx_error code = document.writeSettingsConfigurationFile(path);
    if (code != lmx::ELMX_OK)
    {
        setErrorMessage((translateFormat("File {1} cannot be written. Error {2}") % path %
                         UTILITIES::narrowToWide(lmx::get_error_description(code)))
                            .str());
        return false;
    }
    return true;
}

void ProjectSettingsConfiguration::addConfiguration(const String& name,
                                                    const ProjectSettings& settings,
                                                    bool includeGlobalSettings)
{
    // Erasing first makes the assignment below start from a default-constructed object instead of
    // the settings being replaced.
    m_configurations.erase(name);
    m_includeFlags.erase(name);
    // Assigned rather than copy-constructed, so that everything is taken over.
    m_configurations[name] = settings;
    m_includeFlags[name] = includeGlobalSettings;
    // Sent after both maps are updated, so an observer that queries the configuration sees
    // settings and flag that belong together.
    notify(UTILITIES::UpdateParameters());
}

void ProjectSettingsConfiguration::removeConfiguration(const String& name)
{
    // Both maps must lose the name together; a leftover flag would no longer belong to any
    // configuration.
    m_configurations.erase(name);
    m_includeFlags.erase(name);
    notify(UTILITIES::UpdateParameters());
}

void ProjectSettingsConfiguration::applyConfiguration(ProjectSettings& target,
                                                      const String& name) const
{
    const auto found = m_configurations.find(name);
    if (found == m_configurations.end())
        return;
    // Looked up with find() because operator[] would insert and cannot be used in a const method;
    // a missing flag counts as off.
    const auto flag = m_includeFlags.find(name);
    target.applySettings(found->second, flag != m_includeFlags.end() && flag->second);
}

StringList ProjectSettingsConfiguration::getConfigurationNames() const
{
    StringList names;
    for (const auto& [name, settings] : m_configurations)
        names.push_back(name);
    return names;
}

ConfigurationSelection
ProjectSettingsConfiguration::getConfigurationSelection(const String& name) const
{
    ConfigurationSelection selection;
    const auto found = m_configurations.find(name);
    if (found == m_configurations.end())
        return selection;
    // The selection is derived from the group keys of the stored settings, not kept separately, so
    // it cannot drift from what applyConfiguration() applies.
    for (const String& key : found->second.getImporterGroupKeys())
        selection.importers.insert(key);
    for (const String& key : found->second.getExporterGroupKeys())
        selection.exporters.insert(key);
    const auto flag = m_includeFlags.find(name);
    selection.includeGlobalSettings = flag != m_includeFlags.end() && flag->second;
    return selection;
}
} // namespace ORVANE
