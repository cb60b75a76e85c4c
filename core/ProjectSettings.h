#pragma once

#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/Observer.h"
#include "utilities/Settings.h"
#include "utilities/String.h"

#include <map>

class c_SettingsXML;

namespace ORVANE
{
// Every setting of the program: its own items (the global settings), one settings group per
// registered importer and exporter type key, and the groups of elements that the settings file
// names but this program does not know, which are only kept to be written back unchanged. The
// file is "Orvane/Orvane.ini" below the per-user folder. A change inside an element group reaches
// this object's observers with "settingsGroup" naming the kind of group.
class ProjectSettings : public UTILITIES::Settings,
                        public UTILITIES::Observer,
                        public UTILITIES::ErrorHandler
{
public:
    // Type key to the element's settings group.
    using GroupMap = std::map<UTILITIES::String, UTILITIES::Settings>;

    // The group names of the settings file, of getSettingsGroup and of the notifications.
    static const UTILITIES::String GLOBAL_SETTINGS; // "globalSettings"
    static const UTILITIES::String IMPORT_SETTINGS; // "importSettings"
    static const UTILITIES::String EXPORT_SETTINGS; // "exportSettings"
    // The notification parameter that names the changed group.
    static const UTILITIES::String SETTINGS_GROUP;  // "settingsGroup"
    static const UTILITIES::String SETTINGS_FOLDER; // "Orvane"
    static const UTILITIES::String SETTINGS_FILE;   // "Orvane.ini"

    // The program items.
    static const UTILITIES::String LANGUAGE;
    static const UTILITIES::String WRITE_LIST_OF_FAILED_DATA_SETS;
    static const UTILITIES::String FILENAME_FOR_LIST_OF_FAILED_DATA_SETS;
    static const UTILITIES::String USE_EXTERNAL_FILE_FOR_PROTOCOL;
    static const UTILITIES::String FILENAME_OF_EXTERNAL_PROTOCOL;
    static const UTILITIES::String PROTOCOL_MODE;
    static const UTILITIES::String PROTOCOL_FILE_MODE;
    static const UTILITIES::String DIMENSION_MAIN_WINDOW;
    static const UTILITIES::String DIMENSION_SETTINGS_WINDOW;
    static const UTILITIES::String DIMENSION_IMPORTER_FORMAT_WINDOW;
    static const UTILITIES::String DIMENSION_EXPORTER_FORMAT_WINDOW;
    static const UTILITIES::String DIMENSION_CONDOR_MONITOR_WINDOW;
    static const UTILITIES::String DIMENSION_SETTINGS_CONFIGURATION_WINDOW;
    static const UTILITIES::String DIMENSION_VIEWER_WINDOW;
    static const UTILITIES::String SHOW_PROTOCOL;
    static const UTILITIES::String VIEWER_LAST_DIR;
    static const UTILITIES::String LAST_SELECTED_IMPORTER;
    static const UTILITIES::String USE_CONDOR;
    static const UTILITIES::String CONDOR_DATA_SET_SPLIT_METHOD;
    static const UTILITIES::String CONDOR_HOME_DIR;
    static const UTILITIES::String CONDOR_BLOCK_SIZE;
    static const UTILITIES::String CONDOR_BLOCK_COUNT;
    static const UTILITIES::String IS_CONDOR_CLIENT;
    // The key with which items flagged as encrypted are scrambled in the file (a decimal number).
    static const UTILITIES::String ENCRYPTION_KEY; // "encryptionKey"

    // An empty shell (the four general items only), to be assigned to.
    ProjectSettings();
    // The complete program settings of the user: creates the settings folder below userFolder
    // when it is missing and reads the settings file there (see getLoadMessages).
    explicit ProjectSettings(const UTILITIES::String& userFolder);
    // Settings without a file, for a named configuration: groups for the registered keys among
    // the lists, and the program items with their defaults.
    ProjectSettings(const UTILITIES::StringList& importerTypeKeys,
                    const UTILITIES::StringList& exporterTypeKeys);
    // A full, independent copy without observers; it does not observe its groups.
    ProjectSettings(const ProjectSettings& other);
    // Takes over the other's items, groups, folder and file name; notifies once with
    // "globalSettings".
    ProjectSettings& operator=(const ProjectSettings& other);
    ~ProjectSettings() override;

    // The per-user folder: $APPDATA, else $XDG_CONFIG_HOME, else ~/.config.
    static UTILITIES::String getUserFolder();
    // userFolder followed by "Orvane/", ending with a separator; the folder is created (with any
    // missing parent) when it does not exist. An empty userFolder gives "Orvane/", relative to
    // the working folder.
    static UTILITIES::String makeSettingsFolder(const UTILITIES::String& userFolder);
    // Copies a file that cannot be read to "<path>.<time stamp>.bak" beside it, so that the next
    // save does not destroy what the user had. The copy's path, or empty when it failed.
    static UTILITIES::String keepBackupCopy(const UTILITIES::String& path);

    // Reads a settings file over the current values. False, with nothing changed and no
    // notification, when the file cannot be opened. A file that is no valid settings document
    // changes nothing and is reported in getLoadMessages; when it is this object's own file, a
    // backup copy is kept first. Otherwise true, and the observers are notified with empty
    // parameters.
    bool load(const UTILITIES::String& path);
    // Problems of the last load that the user must learn about (translated texts, one per line),
    // for the caller's protocol and, in batch mode, its console. Empty when there were none.
    const UTILITIES::StringList& getLoadMessages() const { return m_loadMessages; }
    // Writes the settings file; see saveToFile. Does nothing (and succeeds) when the own file was
    // there but could not be read at the start, so that what it holds is not lost.
    bool save();
    // Replaces the file with all settings (mode 0600). False, with the reason in the error text
    // and an existing file left as it was, when it cannot be written or an encrypted value cannot
    // be scrambled.
    bool saveToFile(const UTILITIES::FileName& file);
    // Applies a read document: values are checked by their validators when validateOnLoad is
    // set; groups of unknown type keys are kept. False for a null document.
    bool applySettingsXML(const c_SettingsXML* document);
    // Fills the three groups of the document. False when an encrypted value cannot be scrambled
    // (the error text names the item, never its value).
    bool fillSettingsXML(c_SettingsXML& document);
    // Switched off for a settings file that an HTCondor client takes as it is.
    void setValidateOnLoad(bool validate) { m_validateOnLoad = validate; }

    using UTILITIES::Settings::setValue;
    // The global items for "globalSettings" (typeKey ignored), an importer's group for
    // "importSettings", an exporter's for "exportSettings"; null otherwise. Not owned.
    UTILITIES::Settings* getSettingsGroup(const UTILITIES::String& group,
                                          const UTILITIES::String& typeKey);
    const UTILITIES::Settings* getSettingsGroup(const UTILITIES::String& group,
                                                const UTILITIES::String& typeKey) const;
    // Sets one value, validated; with notify the observers get "settingsGroup" = group. False
    // for an unknown group or key, or a rejected value.
    bool setValue(const UTILITIES::String& group, const UTILITIES::String& typeKey,
                  const UTILITIES::String& key, const UTILITIES::String& value, bool notify);
    UTILITIES::StringList getImporterGroupKeys() const;
    UTILITIES::StringList getExporterGroupKeys() const;
    // Takes over the other's groups for the type keys that have a group here and, with
    // includeGlobal, its global items that are not hidden; notifies once with "globalSettings".
    void applySettings(const ProjectSettings& other, bool includeGlobal);
    // Empties every encrypted item of the element groups except the importer group importerKey
    // and the exporter group exporterKey, and drops the groups of unknown elements, whose secrets
    // cannot be told apart. For settings copies that leave the machine.
    void blankForeignSecrets(const UTILITIES::String& importerKey,
                             const UTILITIES::String& exporterKey);
    // Keeps only the importer group importerKey and the exporter group exporterKey besides the
    // program settings, and takes every password out of the connection strings that remain. For
    // settings copies that go to other machines.
    void keepOnlyRunGroups(const UTILITIES::String& importerKey,
                           const UTILITIES::String& exporterKey);
    // The text without "password="/"pwd=" entries (any letter case, plain, quoted or in braces)
    // and without the password of a URI ("scheme://user:secret@host").
    static UTILITIES::String withoutConnectionSecrets(const UTILITIES::String& text);

    // Forwards a group's notification with "settingsGroup" set to its kind.
    void update(UTILITIES::Subject* subject,
                const UTILITIES::UpdateParameters& parameters) override;

private:
    void createSettingsGroups(const UTILITIES::StringList& importerTypeKeys,
                              const UTILITIES::StringList& exporterTypeKeys);
    void declareProgramSettings();
    void detachFromGroups();
    UTILITIES::StringList getEncryptionParameters() const;
    bool writeSettingsGroup(const UTILITIES::String& name, const UTILITIES::Settings& settings,
                            c_SettingsXML& document, std::size_t groupIndex);

    UTILITIES::String m_settingsFolder;
    UTILITIES::String m_settingsFileName;
    GroupMap m_importerGroups;
    GroupMap m_exporterGroups;
    GroupMap m_preservedImporterGroups;
    GroupMap m_preservedExporterGroups;
    bool m_validateOnLoad = true;
    bool m_keepOwnFile = false;
    UTILITIES::StringList m_loadMessages;
};
} // namespace ORVANE
