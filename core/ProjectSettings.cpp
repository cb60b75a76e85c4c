#include "core/ProjectSettings.h"

#include "core/Exporter.h"
#include "core/IOBase.h"
#include "core/Importer.h"
#include "core/SettingsXML.h"
#include "utilities/Encryption.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::StringList;

const String ProjectSettings::GLOBAL_SETTINGS = UTXT("globalSettings");
const String ProjectSettings::IMPORT_SETTINGS = UTXT("importSettings");
const String ProjectSettings::EXPORT_SETTINGS = UTXT("exportSettings");
const String ProjectSettings::SETTINGS_GROUP = UTXT("settingsGroup");
const String ProjectSettings::SETTINGS_FOLDER = UTXT("Orvane");
const String ProjectSettings::SETTINGS_FILE = UTXT("Orvane.ini");

const String ProjectSettings::LANGUAGE = UTXT("language");
const String ProjectSettings::WRITE_LIST_OF_FAILED_DATA_SETS = UTXT("writeListOfFailedDataSets");
const String ProjectSettings::FILENAME_FOR_LIST_OF_FAILED_DATA_SETS =
    UTXT("filenameForListOfFailedDataSets");
const String ProjectSettings::USE_EXTERNAL_FILE_FOR_PROTOCOL = UTXT("useExternalFileForProtocol");
const String ProjectSettings::FILENAME_OF_EXTERNAL_PROTOCOL = UTXT("filenameOfExternalProtocol");
const String ProjectSettings::PROTOCOL_MODE = UTXT("protocolMode");
const String ProjectSettings::PROTOCOL_FILE_MODE = UTXT("protocolFileMode");
const String ProjectSettings::DIMENSION_MAIN_WINDOW = UTXT("dimensionMainWindow");
const String ProjectSettings::DIMENSION_SETTINGS_WINDOW = UTXT("dimensionSettingsWindow");
const String ProjectSettings::DIMENSION_IMPORTER_FORMAT_WINDOW =
    UTXT("dimensionImporterFormatWindow");
const String ProjectSettings::DIMENSION_EXPORTER_FORMAT_WINDOW =
    UTXT("dimensionExporterFormatWindow");
const String ProjectSettings::DIMENSION_CONDOR_MONITOR_WINDOW =
    UTXT("dimensionCondorMointorWindow");
const String ProjectSettings::DIMENSION_SETTINGS_CONFIGURATION_WINDOW =
    UTXT("dimensionSettingsConfigurationWindow");
const String ProjectSettings::DIMENSION_VIEWER_WINDOW = UTXT("dimensionViewerWindow");
const String ProjectSettings::SHOW_PROTOCOL = UTXT("showProtocol");
const String ProjectSettings::VIEWER_LAST_DIR = UTXT("viewer_lastDir");
const String ProjectSettings::LAST_SELECTED_IMPORTER = UTXT("lastSelectedImporter");
const String ProjectSettings::USE_CONDOR = UTXT("useCondor");
const String ProjectSettings::CONDOR_DATA_SET_SPLIT_METHOD = UTXT("condorDataSetSplitMethod");
const String ProjectSettings::CONDOR_HOME_DIR = UTXT("condorHomeDir");
const String ProjectSettings::CONDOR_BLOCK_SIZE = UTXT("condorBlockSize");
const String ProjectSettings::CONDOR_BLOCK_COUNT = UTXT("condorBlockCount");
const String ProjectSettings::IS_CONDOR_CLIENT = UTXT("isCondorClient");
const String ProjectSettings::ENCRYPTION_KEY = UTXT("encryptionKey");

namespace
{
using UTILITIES::createValidator;
using UTILITIES::Validator;

// The three groups of a settings document, in the order they are written.
constexpr std::size_t GROUP_COUNT = 3;

std::unique_ptr<Validator> booleanValidator()
{
    return createValidator(Validator::BOOLEAN_TYPE, true, {});
}

std::unique_ptr<Validator> stringValidator(bool optional, const StringList& allowed = {})
{
    return createValidator(Validator::STRING_TYPE, optional, allowed);
}

// Path validator flags: onlyUNCFormat, fileDirMustExist, isDirectory.
std::unique_ptr<Validator> pathValidator(bool optional, const char* mustExist,
                                         const char* isDirectory)
{
    return createValidator(
        Validator::PATH_TYPE, optional,
        {UTXT("false"), UTILITIES::narrowToWide(mustExist), UTILITIES::narrowToWide(isDirectory)});
}

std::unique_ptr<Validator> integerValidator(const char* minimum, const char* maximum)
{
    return createValidator(Validator::INTEGER_TYPE, false,
                           {UTILITIES::narrowToWide(minimum), UTILITIES::narrowToWide(maximum)});
}

bool isSeparator(UTILITIES::Char c) { return c == UTXT('/') || c == UTXT('\\'); }

// Items of a group whose element this program does not know: they hold any text, empty included,
// and are written back exactly as read.
void keepPreservedParameter(UTILITIES::Settings& group, const String& key, const String& value)
{
    if (group.find(key) != group.end())
    {
        group.setValue(key, value, false);
        return;
    }
    // The order number is the position in the file, so the group is written as it was read; a
    // number taken by one of the general items moves it on.
    for (int orderNumber = static_cast<int>(group.getItemCount());
         !group.addItem(key, orderNumber, String(), value, String(), false, false, false,
                        stringValidator(true));
         ++orderNumber)
    {
    }
}
} // namespace

ProjectSettings::ProjectSettings() = default;

ProjectSettings::ProjectSettings(const String& userFolder)
{
    m_settingsFolder = makeSettingsFolder(userFolder);
    m_settingsFileName = SETTINGS_FILE;
    createSettingsGroups(getImporterTypeKeys(), getExporterTypeKeys());
    declareProgramSettings();
    m_validateOnLoad = true;
    load(m_settingsFolder + m_settingsFileName);
}

ProjectSettings::ProjectSettings(const StringList& importerTypeKeys,
                                 const StringList& exporterTypeKeys)
{
    createSettingsGroups(importerTypeKeys, exporterTypeKeys);
    declareProgramSettings();
}

// The preserved groups are copied too: a copy that is saved (an HTCondor block's settings, a
// stored configuration) must not lose the groups of elements that this program lacks.
ProjectSettings::ProjectSettings(const ProjectSettings& other)
    : UTILITIES::Settings(other), UTILITIES::Observer(), UTILITIES::ErrorHandler(other),
      m_settingsFolder(other.m_settingsFolder), m_settingsFileName(other.m_settingsFileName),
      m_importerGroups(other.m_importerGroups), m_exporterGroups(other.m_exporterGroups),
      m_preservedImporterGroups(other.m_preservedImporterGroups),
      m_preservedExporterGroups(other.m_preservedExporterGroups), m_keepOwnFile(other.m_keepOwnFile)
{
}

ProjectSettings& ProjectSettings::operator=(const ProjectSettings& other)
{
    if (this == &other)
        return *this;
    setBlocked(true);
    UTILITIES::Settings::operator=(other);
    for (const auto& [key, group] : other.m_importerGroups)
        m_importerGroups[key] = group;
    for (const auto& [key, group] : other.m_exporterGroups)
        m_exporterGroups[key] = group;
    m_preservedImporterGroups = other.m_preservedImporterGroups;
    m_preservedExporterGroups = other.m_preservedExporterGroups;
    m_settingsFolder = other.m_settingsFolder;
    m_settingsFileName = other.m_settingsFileName;
    m_keepOwnFile = other.m_keepOwnFile;
    setBlocked(false);
    UTILITIES::UpdateParameters parameters;
    parameters.setParameter(SETTINGS_GROUP, GLOBAL_SETTINGS);
    notify(parameters);
    return *this;
}

ProjectSettings::~ProjectSettings() { detachFromGroups(); }

String ProjectSettings::getUserFolder()
{
    for (const auto* name : {UTXT("APPDATA"), UTXT("XDG_CONFIG_HOME")})
    {
        const String folder = UTILITIES::getEnvironmentVariable(name);
        if (!folder.empty())
            return folder;
    }
    const String home = UTILITIES::getEnvironmentVariable(UTXT("HOME"));
    return home.empty() ? String() : home + UTXT("/.config");
}

String ProjectSettings::makeSettingsFolder(const String& userFolder)
{
    String folder = userFolder;
    if (!folder.empty())
    {
        if (isSeparator(folder.back()))
            folder.pop_back();
        folder += UTXT("/");
    }
    folder += SETTINGS_FOLDER + UTXT("/");
    // The per-user folder itself may be missing on a fresh account (~/.config), so the whole path
    // is made.
    if (!UTILITIES::directoryExists(folder))
        UTILITIES::createDirectory(folder, true);
    return folder;
}

String ProjectSettings::keepBackupCopy(const String& path)
{
    const String stem = path + UTXT(".") + UTILITIES::formatCurrentTime(UTXT("%Y%m%d-%H%M%S"));
    constexpr int MAX_ATTEMPTS = 100;
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt)
    {
        const String copy = stem +
                            (attempt == 1 ? String() : UTXT("-") + UTILITIES::toString(attempt)) +
                            UTXT(".bak");
        if (UTILITIES::fileExists(copy) || UTILITIES::directoryExists(copy))
            continue;
        return UTILITIES::copyFile(path, copy) ? copy : String();
    }
    return String();
}

void ProjectSettings::createSettingsGroups(const StringList& importerTypeKeys,
                                           const StringList& exporterTypeKeys)
{
    detachFromGroups();
    m_importerGroups.clear();
    m_exporterGroups.clear();
    // The prototypes hold the settings a new element starts with; copying theirs spares making
    // every element once more at each start.
    for (const String& key : importerTypeKeys)
    {
        const Importer* importer = getImporterPrototype(key);
        if (!importer)
            continue;
        auto& group = m_importerGroups.insert_or_assign(key, importer->getSettings()).first->second;
        group.attach(this);
    }
    for (const String& key : exporterTypeKeys)
    {
        const Exporter* exporter = getExporterPrototype(key);
        if (!exporter)
            continue;
        auto& group = m_exporterGroups.insert_or_assign(key, exporter->getSettings()).first->second;
        group.attach(this);
    }
}

void ProjectSettings::detachFromGroups()
{
    for (auto& [key, group] : m_importerGroups)
        group.detach(this);
    for (auto& [key, group] : m_exporterGroups)
        group.detach(this);
}

void ProjectSettings::declareProgramSettings()
{
    const String none;
    const String noDescription;

    StringList languages = UTILITIES::getLanguageNames();
    addItem(LANGUAGE, 0, UTXT("Language"), UTILITIES::getCurrentLanguage(),
            UTXT("Language for interface and protocol"), false, false, false,
            stringValidator(false, languages));
    addItem(WRITE_LIST_OF_FAILED_DATA_SETS, 1, UTXT("Record Errors"), UTXT("false"),
            UTXT("Tick when file with failed datasets should be crerated."), false, false, false,
            booleanValidator());
    addItem(FILENAME_FOR_LIST_OF_FAILED_DATA_SETS, 2, UTXT("Filename for Datasets"), none,
            UTXT("Select filename for failed datasets."), false, true, false,
            pathValidator(true, "false", "false"));
    addItem(USE_EXTERNAL_FILE_FOR_PROTOCOL, 3, UTXT("Write Protocol to File"), UTXT("false"),
            UTXT("Tick when protocol should be written to external file."), false, false, false,
            booleanValidator());
    addItem(FILENAME_OF_EXTERNAL_PROTOCOL, 4, UTXT("Filename for Protocol"), none,
            UTXT("Select filename for protocol."), false, true, false,
            pathValidator(true, "false", "false"));
    addItem(PROTOCOL_MODE, 5, UTXT("Protocol mode"), UTXT("1"),
            UTXT("Select output mode for protocol."), false, false, false,
            stringValidator(true, {UTXT("0#no output"), UTXT("1#normal output"),
                                   UTXT("2#extended output"), UTXT("3#debug output")}));
    addItem(PROTOCOL_FILE_MODE, 6, UTXT("File mode"), UTXT("0"),
            UTXT("Select file mode for protocol."), false, true, false,
            stringValidator(true, {UTXT("0#append"), UTXT("1#replace")}));
    setDependencies(WRITE_LIST_OF_FAILED_DATA_SETS,
                    {{UTXT("true"), {FILENAME_FOR_LIST_OF_FAILED_DATA_SETS}}});
    setDependencies(USE_EXTERNAL_FILE_FOR_PROTOCOL,
                    {{UTXT("true"), {FILENAME_OF_EXTERNAL_PROTOCOL, PROTOCOL_FILE_MODE}}});

    addItem(DIMENSION_MAIN_WINDOW, 200, UTXT("Dimension MainWindow"), UTXT("637#352"),
            noDescription, true, false, false, stringValidator(false));
    addItem(DIMENSION_SETTINGS_WINDOW, 201, UTXT("Dimension SettingsWindow"), UTXT("720#540"),
            noDescription, true, false, false, stringValidator(false));
    addItem(DIMENSION_IMPORTER_FORMAT_WINDOW, 202, UTXT("Dimension ImporterFormatWindow"),
            UTXT("519#455"), noDescription, true, false, false, stringValidator(false));
    addItem(DIMENSION_EXPORTER_FORMAT_WINDOW, 203, UTXT("Dimension ExporterFormatWindow"),
            UTXT("478#478"), noDescription, true, false, false, stringValidator(false));
    addItem(DIMENSION_CONDOR_MONITOR_WINDOW, 204, UTXT("Dimension CondorMOnitorWindow"),
            UTXT("812#435"), noDescription, true, false, false, stringValidator(false));
    addItem(DIMENSION_SETTINGS_CONFIGURATION_WINDOW, 205,
            UTXT("Dimension SettingsConfigurationWindow"), UTXT("812#435"), noDescription, true,
            false, false, stringValidator(false));
    addItem(DIMENSION_VIEWER_WINDOW, 206, UTXT("Dimension ViewerWindow"), UTXT("812#435"),
            noDescription, true, false, false, stringValidator(false));
    addItem(SHOW_PROTOCOL, 207, UTXT("Show Protocol window"), UTXT("true"), noDescription, true,
            false, false, booleanValidator());
    addItem(VIEWER_LAST_DIR, 208, UTXT("Last directory in viewer"), none, noDescription, true,
            false, false, stringValidator(true));
    addItem(LAST_SELECTED_IMPORTER, 11, UTXT("lastSelectedImporter"), UTXT("CSV"), noDescription,
            true, false, false, stringValidator(false));

    addItem(USE_CONDOR, 30, UTXT("Use Condor"), UTXT("false"),
            UTXT("Enable Condor for distributed computing."), false, false, false,
            booleanValidator());
    addItem(CONDOR_DATA_SET_SPLIT_METHOD, 31, UTXT("Data Splitting"), UTXT("BlockSize"),
            UTXT("Select method for dataset splitting."), false, true, false,
            stringValidator(false, {UTXT("BlockSize#Block Size"), UTXT("BlockCount#Block Count")}));
    addItem(CONDOR_HOME_DIR, 32, UTXT("Condor Directory"), none,
            UTXT("Select directory in which condor has been installed."), false, true, false,
            pathValidator(false, "true", "true"));
    addItem(CONDOR_BLOCK_SIZE, 33, UTXT("Block Size"), UTXT("10"),
            UTXT("Provide size of single data block."), false, true, false,
            integerValidator("1", "1000000"));
    addItem(CONDOR_BLOCK_COUNT, 34, UTXT("Block Count"), UTXT("10"),
            UTXT("Provide number of data blocks."), false, true, false,
            integerValidator("1", "1000000"));
    setDependencies(USE_CONDOR, {{UTXT("true"), {CONDOR_DATA_SET_SPLIT_METHOD, CONDOR_HOME_DIR}}});
    setDependencies(CONDOR_DATA_SET_SPLIT_METHOD, {{UTXT("BlockCount"), {CONDOR_BLOCK_COUNT}},
                                                   {UTXT("BlockSize"), {CONDOR_BLOCK_SIZE}}});
    addItem(IS_CONDOR_CLIENT, 40, UTXT("Condor Client"), UTXT("false"),
            UTXT("True when Orvane should be run as a condor client."), true, false, false,
            booleanValidator());
    addItem(ENCRYPTION_KEY, 41, UTXT("Encryption key"),
            UTILITIES::toString(static_cast<int>(UTILITIES::Encryption::INTERNAL_KEY)),
            UTXT("Key with which encrypted settings are stored."), true, false, false,
            integerValidator("0", "65535"));
}

StringList ProjectSettings::getEncryptionParameters() const
{
    const auto it = find(ENCRYPTION_KEY);
    if (it == end())
        return {};
    return {it->second.m_value};
}

bool ProjectSettings::load(const String& path)
{
    m_loadMessages.clear();
    // A file that is there but cannot be read (mode 000, another user's) would otherwise count
    // as missing, and the next save would put the defaults in its place.
    std::string native;
    if (UTILITIES::tryWideToNarrow(path, native))
    {
        const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        else if (errno != ENOENT && errno != ENOTDIR)
        {
            const String reason = UTILITIES::narrowToWide(std::strerror(errno));
            const bool ownFile =
                !m_settingsFileName.empty() && path == m_settingsFolder + m_settingsFileName;
            if (ownFile)
                m_keepOwnFile = true;
            m_loadMessages.push_back(
                (translateFormat(ownFile ? "The settings file {1} cannot be read ({2}); the "
                                           "default settings are used, and the file is left as "
                                           "it is in this run."
                                         : "The settings file {1} cannot be read ({2}).") %
                 path % reason)
                    .str());
            return false;
        }
    }
    lmx::elmx_error code = lmx::ELMX_OK;
    const c_SettingsXML document(path, code);
    if (code == lmx::ELMX_NO_FILE)
        return false;
    if (code == lmx::ELMX_OK)
        applySettingsXML(&document);
    else
    {
        const String reason = UTILITIES::toString(static_cast<int>(code)) + UTXT(" ") +
                              UTILITIES::narrowToWide(lmx::get_error_description(code));
        // Only the own file is written over by the next save; another file stays as it is.
        const bool ownFile =
            !m_settingsFileName.empty() && path == m_settingsFolder + m_settingsFileName;
        if (!ownFile)
            m_loadMessages.push_back(
                (translateFormat("The settings file {1} is not valid and is ignored. Error {2}") %
                 path % reason)
                    .str());
        else
        {
            const String copy = keepBackupCopy(path);
            if (copy.empty())
                m_loadMessages.push_back(
                    (translateFormat("The settings file {1} is not valid and is ignored. Error "
                                     "{2}. No copy of it could be kept; it will be replaced by the "
                                     "default settings when the settings are saved.") %
                     path % reason)
                        .str());
            else
                m_loadMessages.push_back(
                    (translateFormat("The settings file {1} is not valid and is ignored. Error "
                                     "{2}. It was copied to {3}; the default settings are used.") %
                     path % reason % copy)
                        .str());
        }
    }
    notify(UTILITIES::UpdateParameters());
    return true;
}

bool ProjectSettings::save()
{
    // The own file could not be read at the start: writing would replace what it holds.
    if (m_keepOwnFile)
        return true;
    return saveToFile(UTILITIES::FileName(m_settingsFolder + m_settingsFileName));
}

bool ProjectSettings::saveToFile(const UTILITIES::FileName& file)
{
    c_SettingsXML document;
    if (!fillSettingsXML(document))
        return false;
    const String path = file.getFullPath();
    const lmx::elmx_error code = document.writeSettingsFile(path);
    if (code != lmx::ELMX_OK)
    {
        setErrorMessage((translateFormat("File {1} cannot be written. Error {2}") % path %
                         UTILITIES::narrowToWide(lmx::get_error_description(code)))
                            .str());
        return false;
    }
    return true;
}

bool ProjectSettings::writeSettingsGroup(const String& name, const UTILITIES::Settings& settings,
                                         c_SettingsXML& document, std::size_t groupIndex)
{
    c_SettingsXML::c_SettingGroup& group = document.get_SettingGroup(groupIndex);
    group.append_Settings();
    c_SettingsXML::c_SettingGroup::c_Settings& element =
        group.get_Settings(group.size_Settings() - 1);
    element.set_name(name);
    const StringList key = getEncryptionParameters();
    for (const auto& [itemName, item] : settings)
    {
        c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter parameter;
        parameter.set_Key(itemName);
        if (!item.m_encrypted)
            parameter.set_Value(item.m_value);
        else
        {
            // A secret is never written in clear: when it cannot be scrambled the file is not
            // written at all.
            UTILITIES::Encryption encryption;
            String scrambled;
            if (!encryption.encrypt(item.m_value, scrambled, UTILITIES::Encryption::INTERNAL, key))
            {
                setErrorMessage(
                    (translateFormat("The value of {1} in the settings of {2} cannot be stored "
                                     "encrypted: {3}") %
                     itemName % name % encryption.getErrorMessage())
                        .str());
                return false;
            }
            parameter.set_Value(scrambled);
        }
        element.append_Parameter(parameter);
    }
    return true;
}

bool ProjectSettings::fillSettingsXML(c_SettingsXML& document)
{
    document.get_SettingGroup(0).set_name(GLOBAL_SETTINGS);
    if (!writeSettingsGroup(GLOBAL_SETTINGS, *this, document, 0))
        return false;
    document.get_SettingGroup(1).set_name(IMPORT_SETTINGS);
    for (const GroupMap* groups : {&m_importerGroups, &m_preservedImporterGroups})
        for (const auto& [key, group] : *groups)
            if (!writeSettingsGroup(key, group, document, 1))
                return false;
    document.get_SettingGroup(2).set_name(EXPORT_SETTINGS);
    for (const GroupMap* groups : {&m_exporterGroups, &m_preservedExporterGroups})
        for (const auto& [key, group] : *groups)
            if (!writeSettingsGroup(key, group, document, 2))
                return false;
    return true;
}

bool ProjectSettings::applySettingsXML(const c_SettingsXML* document)
{
    if (!document)
        return false;
    const std::size_t groupCount = std::min(document->size_SettingGroup(), GROUP_COUNT);
    // The global groups go first: they may carry the key that the encrypted values of the
    // element groups were scrambled with. Within each kind the file's order holds.
    for (const bool globalPass : {true, false})
        for (std::size_t g = 0; g < groupCount; ++g)
        {
            const c_SettingsXML::c_SettingGroup& group = document->get_SettingGroup(g);
            GroupMap* elementGroups = nullptr;
            GroupMap* preservedGroups = nullptr;
            if (group.get_name() == IMPORT_SETTINGS)
            {
                elementGroups = &m_importerGroups;
                preservedGroups = &m_preservedImporterGroups;
            }
            else if (group.get_name() == EXPORT_SETTINGS)
            {
                elementGroups = &m_exporterGroups;
                preservedGroups = &m_preservedExporterGroups;
            }
            if (globalPass != (elementGroups == nullptr))
                continue;
            for (std::size_t s = 0; s < group.size_Settings(); ++s)
            {
                const c_SettingsXML::c_SettingGroup::c_Settings& element = group.get_Settings(s);
                UTILITIES::Settings* target = this;
                bool preserved = false;
                if (elementGroups)
                {
                    const auto found = elementGroups->find(element.get_name());
                    if (found != elementGroups->end())
                        target = &found->second;
                    else
                    {
                        target = &(*preservedGroups)[element.get_name()];
                        preserved = true;
                    }
                }
                for (std::size_t p = 0; p < element.size_Parameter(); ++p)
                {
                    const auto& parameter = element.get_Parameter(p);
                    const String& key = parameter.get_Key();
                    if (preserved)
                    {
                        keepPreservedParameter(*target, key, parameter.get_Value());
                        continue;
                    }
                    String value = parameter.get_Value();
                    const auto item = target->find(key);
                    if (item != target->end() && item->second.m_encrypted)
                    {
                        UTILITIES::Encryption encryption;
                        String plain;
                        if (!encryption.decrypt(value, plain, UTILITIES::Encryption::INTERNAL,
                                                getEncryptionParameters()))
                        {
                            m_loadMessages.push_back(
                                (translateFormat(
                                     "The encrypted value of {1} in the settings of "
                                     "{2} cannot be read; it keeps its previous value.") %
                                 key % element.get_name())
                                    .str());
                            continue;
                        }
                        value = plain;
                    }
                    if (target->setValue(key, value, m_validateOnLoad) || item == target->end())
                        continue;
                    // A file or folder that is missing at this start keeps its stored text, so
                    // that the write-back does not erase it; a run that uses it checks it again.
                    const auto& validator = item->second.m_validator;
                    if (validator && validator->getType() == UTILITIES::Validator::PATH_TYPE)
                        target->setValue(key, value, false);
                }
            }
        }
    return true;
}

UTILITIES::Settings* ProjectSettings::getSettingsGroup(const String& group, const String& typeKey)
{
    return const_cast<UTILITIES::Settings*>(
        static_cast<const ProjectSettings*>(this)->getSettingsGroup(group, typeKey));
}

const UTILITIES::Settings* ProjectSettings::getSettingsGroup(const String& group,
                                                             const String& typeKey) const
{
    if (group == GLOBAL_SETTINGS)
        return this;
    const GroupMap* groups = group == IMPORT_SETTINGS   ? &m_importerGroups
                             : group == EXPORT_SETTINGS ? &m_exporterGroups
                                                        : nullptr;
    if (!groups)
        return nullptr;
    const auto found = groups->find(typeKey);
    return found == groups->end() ? nullptr : &found->second;
}

bool ProjectSettings::setValue(const String& group, const String& typeKey, const String& key,
                               const String& value, bool notifyObservers)
{
    UTILITIES::Settings* target = getSettingsGroup(group, typeKey);
    if (!target || !target->setValue(key, value, true))
        return false;
    if (notifyObservers)
    {
        UTILITIES::UpdateParameters parameters;
        parameters.setParameter(SETTINGS_GROUP, group);
        notify(parameters);
    }
    return true;
}

StringList ProjectSettings::getImporterGroupKeys() const
{
    StringList keys;
    for (const auto& [key, group] : m_importerGroups)
        keys.push_back(key);
    return keys;
}

StringList ProjectSettings::getExporterGroupKeys() const
{
    StringList keys;
    for (const auto& [key, group] : m_exporterGroups)
        keys.push_back(key);
    return keys;
}

void ProjectSettings::applySettings(const ProjectSettings& other, bool includeGlobal)
{
    setBlocked(true);
    if (includeGlobal)
        for (const auto& [name, item] : other)
        {
            if (item.m_hidden)
                continue;
            auto own = find(name);
            if (own == end())
            {
                for (auto order = other.beginOrder(); order != other.endOrder(); ++order)
                    if (order->second == name)
                        addItem(name, order->first, item.m_label, item.m_value, item.m_description,
                                item.m_hidden, item.m_dependent, item.m_encrypted,
                                item.m_validator ? item.m_validator->clone() : nullptr);
                own = find(name);
                if (own == end())
                    continue;
            }
            own->second = item;
        }
    for (const auto& [key, group] : other.m_importerGroups)
    {
        const auto own = m_importerGroups.find(key);
        if (own != m_importerGroups.end())
            own->second = group;
    }
    for (const auto& [key, group] : other.m_exporterGroups)
    {
        const auto own = m_exporterGroups.find(key);
        if (own != m_exporterGroups.end())
            own->second = group;
    }
    setBlocked(false);
    UTILITIES::UpdateParameters parameters;
    parameters.setParameter(SETTINGS_GROUP, GLOBAL_SETTINGS);
    notify(parameters);
}

void ProjectSettings::update(UTILITIES::Subject* subject,
                             const UTILITIES::UpdateParameters& parameters)
{
    UTILITIES::UpdateParameters forwarded = parameters;
    for (const auto& [groups, name] : {std::pair{&m_importerGroups, IMPORT_SETTINGS},
                                       std::pair{&m_exporterGroups, EXPORT_SETTINGS}})
        for (auto& [key, group] : *groups)
            if (static_cast<UTILITIES::Subject*>(&group) == subject)
            {
                forwarded.setParameter(SETTINGS_GROUP, name);
                notify(forwarded);
                return;
            }
    notify(forwarded);
}

namespace
{
bool isConnectionSeparator(UTILITIES::Char c)
{
    return c == UTXT(';') || c == UTXT(' ') || c == UTXT('\t') || c == UTXT('?') || c == UTXT('&');
}

// The end of a connection-string value starting at begin: braces and quotes group (ODBC, libpq),
// otherwise it runs to the next separator.
std::size_t connectionValueEnd(const String& text, std::size_t begin)
{
    if (begin >= text.size())
        return begin;
    const UTILITIES::Char open = text[begin];
    if (open == UTXT('{') || open == UTXT('\'') || open == UTXT('"'))
    {
        const UTILITIES::Char close = open == UTXT('{') ? UTXT('}') : open;
        for (std::size_t i = begin + 1; i < text.size(); ++i)
        {
            if (text[i] == UTXT('\\') && open != UTXT('{'))
                ++i;
            else if (text[i] == close)
                return i + 1;
        }
        return text.size();
    }
    std::size_t end = begin;
    while (end < text.size() && !isConnectionSeparator(text[end]))
        ++end;
    return end;
}
} // namespace

String ProjectSettings::withoutConnectionSecrets(const String& text)
{
    String lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](UTILITIES::Char c)
                   { return c >= UTXT('A') && c <= UTXT('Z') ? c - UTXT('A') + UTXT('a') : c; });
    String result;
    std::size_t i = 0;
    while (i < text.size())
    {
        bool removed = false;
        if (i == 0 || isConnectionSeparator(text[i - 1]))
            for (const UTILITIES::Char* keyword : {UTXT("password"), UTXT("pwd")})
            {
                const String word = keyword;
                if (lower.compare(i, word.size(), word) != 0)
                    continue;
                std::size_t equals = i + word.size();
                while (equals < text.size() &&
                       (text[equals] == UTXT(' ') || text[equals] == UTXT('\t')))
                    ++equals;
                if (equals >= text.size() || text[equals] != UTXT('='))
                    continue;
                std::size_t value = equals + 1;
                while (value < text.size() &&
                       (text[value] == UTXT(' ') || text[value] == UTXT('\t')))
                    ++value;
                i = connectionValueEnd(text, value);
                // The entry goes with one separator, so that its neighbours stay apart by one.
                if (i < text.size() && text[i] != UTXT('?') && isConnectionSeparator(text[i]))
                    ++i;
                removed = true;
                break;
            }
        if (removed)
            continue;
        // The password of a URI: scheme://user:secret@host.
        if (text.compare(i, 3, UTXT("://")) == 0)
        {
            const std::size_t at = text.find(UTXT('@'), i + 3);
            const std::size_t slash = text.find(UTXT('/'), i + 3);
            const std::size_t colon = text.find(UTXT(':'), i + 3);
            if (at != String::npos && (slash == String::npos || at < slash) &&
                colon != String::npos && colon < at)
            {
                result += text.substr(i, colon - i);
                i = at;
                continue;
            }
        }
        result += text[i++];
    }
    return result;
}

void ProjectSettings::keepOnlyRunGroups(const String& importerKey, const String& exporterKey)
{
    for (auto& [groups, keep] :
         {std::pair<GroupMap*, const String*>{&m_importerGroups, &importerKey},
          std::pair<GroupMap*, const String*>{&m_exporterGroups, &exporterKey}})
        for (auto it = groups->begin(); it != groups->end();)
        {
            if (it->first == *keep)
            {
                for (auto& [name, item] : it->second)
                    item.m_value = withoutConnectionSecrets(item.m_value);
                ++it;
                continue;
            }
            it->second.detach(this);
            it = groups->erase(it);
        }
    for (auto& [name, item] : *this)
        item.m_value = withoutConnectionSecrets(item.m_value);
    m_preservedImporterGroups.clear();
    m_preservedExporterGroups.clear();
}

void ProjectSettings::blankForeignSecrets(const String& importerKey, const String& exporterKey)
{
    for (auto& [groups, keep] :
         {std::pair<GroupMap*, const String*>{&m_importerGroups, &importerKey},
          std::pair<GroupMap*, const String*>{&m_exporterGroups, &exporterKey}})
        for (auto& [key, group] : *groups)
            if (key != *keep)
                for (auto& [name, item] : group)
                    if (item.m_encrypted)
                        item.m_value.clear();
    m_preservedImporterGroups.clear();
    m_preservedExporterGroups.clear();
}
} // namespace ORVANE
