#pragma once

#include "TestElements.h"
#include "core/Importer.h"
#include "core/SettingsXML.h"
#include "utilities/Observer.h"
#include "utilities/StringHelpers.h"
#include "utilities/UpdateParameters.h"

#include <map>
#include <string>
#include <vector>

namespace TESTING
{
// An importer whose settings hold secrets, as the database importers declare them. Never
// registered in the program.
class SecretImporter : public ORVANE::Importer
{
public:
    static inline const UTILITIES::String TYPE_KEY = UTXT("TestSecrets");

    SecretImporter() : Importer(UTXT("Test secrets"), TYPE_KEY, &SecretImporter::create)
    {
        m_settings.addItem(UTXT("DBUsername"), 3, UTXT("User"), UTXT("scott"), {}, false, false,
                           false, nullptr);
        m_settings.addItem(UTXT("DBPassword"), 4, UTXT("Password"), UTXT("tiger"), {}, false, false,
                           true, nullptr);
    }
    static ORVANE::Importer* create() { return new SecretImporter(); }

    bool initDataStorage(ORVANE::DataStorage&) override { return false; }
    bool openDataSource(const UTILITIES::String&) override { return false; }
    bool loadData(ORVANE::DataStorage&) override { return false; }
    bool closeDataSource() override { return true; }
};

// Registers the test importer and exporter and the secrets importer.
inline void registerSettingsTestElements()
{
    registerTestElements();
    static SecretImporter secrets;
}

// Keeps the "settingsGroup" parameter of every notification ("(none)" when it is missing).
class RecordingObserver : public UTILITIES::Observer
{
public:
    void update(UTILITIES::Subject*, const UTILITIES::UpdateParameters& parameters) override
    {
        const UTILITIES::String group = parameters.getParameter(UTXT("settingsGroup"));
        groups.push_back(group.empty() ? std::string("(none)") : UTILITIES::wideToNarrow(group));
    }
    std::vector<std::string> groups;
};

// A settings element of a read document as key to value, in file order of the keys.
inline std::vector<std::pair<std::string, std::string>>
parametersOf(const c_SettingsXML::c_SettingGroup::c_Settings& settings)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (std::size_t i = 0; i < settings.size_Parameter(); ++i)
        result.emplace_back(UTILITIES::wideToNarrow(settings.get_Parameter(i).get_Key()),
                            UTILITIES::wideToNarrow(settings.get_Parameter(i).get_Value()));
    return result;
}

// The settings element of that name in a group of a read document, or null.
inline const c_SettingsXML::c_SettingGroup::c_Settings*
findSettings(const c_SettingsXML& document, std::size_t group, const UTILITIES::String& name)
{
    const auto& settingGroup = document.get_SettingGroup(group);
    for (std::size_t i = 0; i < settingGroup.size_Settings(); ++i)
        if (settingGroup.get_Settings(i).get_name() == name)
            return &settingGroup.get_Settings(i);
    return nullptr;
}
} // namespace TESTING
