#pragma once

#include "core/ConfigurationSelection.h"
#include "core/ProjectSettings.h"
#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/String.h"
#include "utilities/Subject.h"

#include <map>

namespace ORVANE
{
// The user's named settings configurations: each the settings groups of some importers and
// exporters and, optionally, the program's own visible items, applied to the program settings
// in one step. Kept in "Orvane/OrvaneConfig.ini" below the per-user folder. Observers are
// notified whenever a configuration is added or removed.
class ProjectSettingsConfiguration : public UTILITIES::Subject, public UTILITIES::ErrorHandler
{
public:
    static const UTILITIES::String SETTINGS_FILE; // "OrvaneConfig.ini"

    // Creates the settings folder below userFolder when it is missing and reads the
    // configurations file there (see getLoadMessages).
    explicit ProjectSettingsConfiguration(const UTILITIES::String& userFolder);
    ProjectSettingsConfiguration(const ProjectSettingsConfiguration&) = delete;
    ProjectSettingsConfiguration& operator=(const ProjectSettingsConfiguration&) = delete;
    ~ProjectSettingsConfiguration() override;

    // Adds the configurations of a file. False when the file cannot be opened or a
    // configuration in it was left out because its settings are not valid. A file that is no
    // valid configurations document adds nothing and gives true. Problems are reported in
    // getLoadMessages; for this object's own file a backup copy is kept first, since the next
    // save would drop what could not be read.
    bool load(const UTILITIES::String& path);
    // Problems of the last load for the caller's protocol and console (translated texts).
    const UTILITIES::StringList& getLoadMessages() const { return m_loadMessages; }
    bool save();
    // Replaces the file with every configuration (mode 0600). False, with the reason in the
    // error text and an existing file left as it was, when it cannot be written.
    bool saveToFile(const UTILITIES::FileName& file);

    // Stores a copy of the settings (unknown elements' groups included) under the name,
    // replacing a configuration of that name; then notifies.
    void addConfiguration(const UTILITIES::String& name, const ProjectSettings& settings,
                          bool includeGlobalSettings);
    // Removes the configuration when it is stored; notifies in any case.
    void removeConfiguration(const UTILITIES::String& name);
    // Applies the named configuration to target (ProjectSettings::applySettings with the stored
    // flag); nothing for an unknown name.
    void applyConfiguration(ProjectSettings& target, const UTILITIES::String& name) const;
    // In name order.
    UTILITIES::StringList getConfigurationNames() const;
    // Empty, with the flag off, for an unknown name.
    ConfigurationSelection getConfigurationSelection(const UTILITIES::String& name) const;

private:
    void reportUnreadableFile(const UTILITIES::String& path, const UTILITIES::String& reason,
                              bool ownFile);

    UTILITIES::String m_settingsFolder;
    UTILITIES::String m_settingsFileName;
    std::map<UTILITIES::String, ProjectSettings> m_configurations;
    std::map<UTILITIES::String, bool> m_includeFlags;
    UTILITIES::StringList m_loadMessages;
};
} // namespace ORVANE
