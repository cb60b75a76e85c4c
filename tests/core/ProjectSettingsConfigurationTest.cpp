/*
 * Checks named sets of project settings: adding, replacing, removing, applying them to a
 * ProjectSettings object, and keeping them in one XML file per user. A test opens the
 * configurations on a scratch folder, fills them from small settings objects or from XML text put
 * together by the helpers, and judges the result through names, selections, load messages and
 * notifications. Opening already reads the file, so a file under test has to be written before
 * open() or the constructor runs. Opening a second time on the same folder plays the part of a
 * program restart.
 */
#include "core/ProjectSettingsConfiguration.h"

#include "SettingsTestSupport.h"
#include "core/ProjectSettings.h"
#include "support/ScratchFolder.h"
#include "utilities/FileSystem.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

using namespace ORVANE;
using TESTING::ScratchFolder;
using TESTING::SecretImporter;
using TESTING::TestExporter;
using TESTING::TestImporter;
using UTILITIES::String;

namespace
{
// Relative to the scratch folder. The objects under test are given just the "user" part and add
// the rest themselves, so this path has to match what they build.
const std::string CONFIGURATIONS_FILE = "user/Orvane/OrvaneConfig.ini";

// Gives a test its own user folder and the registered test elements, so nothing is shared between
// tests through the file system.
struct UserConfigurations
{
    // Registration has to come before any settings object is built, because the groups are
    // requested by the type keys of these elements.
    UserConfigurations() { TESTING::registerSettingsTestElements(); }
    // Each call builds a new object that reads the file again. State therefore passes from one
    // object to the next through save() alone.
    std::unique_ptr<ProjectSettingsConfiguration> open() const
    {
        return std::make_unique<ProjectSettingsConfiguration>(folder.path("user"));
    }
    String file() const { return folder.path(CONFIGURATIONS_FILE); }

    ScratchFolder folder;
};

// Settings of the test importer with the given columns, a language and a visible global item.
ProjectSettings configurationSettings(const String& columns)
{
    // The two lists choose which element groups the object holds. No user folder is passed in this
    // form.
    ProjectSettings settings({TestImporter::TYPE_KEY, SecretImporter::TYPE_KEY},
                             {TestExporter::TYPE_KEY});
    settings.setValue(L"importSettings", TestImporter::TYPE_KEY, L"columns", columns, false);
    // This value is searched for in the saved file later, so it has to be a text that would not
    // occur there by chance.
    settings.setValue(L"importSettings", SecretImporter::TYPE_KEY, L"DBPassword", L"hidden-pw",
                      false);
    settings.setValue(L"language", L"Deutsch", true);
    settings.setValue(L"writeListOfFailedDataSets", L"true", true);
    return settings;
}

// Builds a complete settings document with the three groups in order. It carries one value that
// validation turns down, protocolMode 5, next to one that it accepts, useCondor true, so a test
// can tell the two outcomes apart. The importers text goes in as it is and must be well-formed
// Settings elements.
std::string embeddedSettings(const std::string& importers)
{
    return "<SettingsXML><SettingGroup><name>globalSettings</name><Settings><name>globalSettings"
           "</name><Parameter><Key>protocolMode</Key><Value>5</Value></Parameter>"
           "<Parameter><Key>useCondor</Key><Value>true</Value></Parameter></Settings>"
           "</SettingGroup><SettingGroup><name>importSettings</name>" +
           importers +
           "</SettingGroup><SettingGroup><name>exportSettings</name></SettingGroup>"
           "</SettingsXML>";
}

// The include flag is fixed to true, and the name is inserted without escaping, so callers pass
// names free of markup characters. The settings text may deliberately be something other than a
// SettingsXML element.
std::string configurationElement(const std::string& name, const std::string& settings)
{
    return "<Configuration><name>" + name +
           "</name><includeGlobalSettings>true</includeGlobalSettings>" + settings +
           "</Configuration>";
}

// Empty content still gives a valid document, one with no configurations in it, which is a
// different case from a missing file.
std::string configurationsFile(const std::string& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SettingsConfigurationXML>" + content +
           "</SettingsConfigurationXML>\n";
}

// Returns a marker text when the group or the item is absent. A comparison then fails with a
// readable value instead of dereferencing a null pointer or an end iterator.
std::string columnsOf(const ProjectSettings& settings)
{
    const auto* group = settings.getSettingsGroup(L"importSettings", TestImporter::TYPE_KEY);
    if (!group)
        return "(no group)";
    const auto item = group->find(L"columns");
    return item == group->end() ? "(no item)" : UTILITIES::wideToNarrow(item->second.m_value);
}
} // namespace

// Counts notifications after each step, so a change that sends two for one call, or none, shows up
// at once.
TEST(ProjectSettingsConfiguration, AddReplaceAndRemoveNotifyOnceEach)
{
    UserConfigurations user;
    const auto configurations = user.open();
    EXPECT_TRUE(UTILITIES::directoryExists(user.folder.path("user/Orvane")));
    TESTING::RecordingObserver observer;
    configurations->attach(&observer);

    // "b" goes in before "a", yet the names are expected as a, b: the list is ordered by name, not
    // by insertion.
    configurations->addConfiguration(L"b", configurationSettings(L"B"), false);
    configurations->addConfiguration(L"a", configurationSettings(L"A1"), true);
    // The second "a" replaces the first, flag included. Three calls give three notifications but
    // two names, and includeGlobalSettings ends as false.
    configurations->addConfiguration(L"a", configurationSettings(L"A2"), false);
    EXPECT_EQ(observer.groups.size(), 3u);
    EXPECT_EQ(configurations->getConfigurationNames(), (UTILITIES::StringList{L"a", L"b"}));
    EXPECT_FALSE(configurations->getConfigurationSelection(L"a").includeGlobalSettings);

    // Removing a name that does not exist still notifies, which takes the count from 3 to 4.
    configurations->removeConfiguration(L"unknown");
    EXPECT_EQ(observer.groups.size(), 4u);
    configurations->removeConfiguration(L"a");
    EXPECT_EQ(observer.groups.size(), 5u);
    EXPECT_EQ(configurations->getConfigurationNames(), UTILITIES::StringList{L"b"});
    // The observer is declared after the configurations and so is destroyed first. Without this
    // call they would be left holding a pointer to a dead object.
    configurations->detach(&observer);
}

TEST(ProjectSettingsConfiguration, SelectionListsTheElementsOfAConfiguration)
{
    UserConfigurations user;
    const auto configurations = user.open();
    configurations->addConfiguration(L"c", configurationSettings(L"A"), true);

    const ConfigurationSelection selection = configurations->getConfigurationSelection(L"c");
    EXPECT_EQ(selection.importers,
              (std::set<String>{TestImporter::TYPE_KEY, SecretImporter::TYPE_KEY}));
    EXPECT_EQ(selection.exporters, std::set<String>{TestExporter::TYPE_KEY});
    EXPECT_TRUE(selection.includeGlobalSettings);

    // An unknown name is no error here: it gives empty sets and a false flag, the same as a
    // configuration that holds nothing.
    const ConfigurationSelection unknown = configurations->getConfigurationSelection(L"x");
    EXPECT_TRUE(unknown.importers.empty());
    EXPECT_TRUE(unknown.exporters.empty());
    EXPECT_FALSE(unknown.includeGlobalSettings);
}

TEST(ProjectSettingsConfiguration, ApplyTakesTheLanguageOnlyWithTheIncludeFlag)
{
    UserConfigurations user;
    ProjectSettings target(user.folder.path("user"));
    // Kept for comparison because the language a fresh object starts with is not fixed by this
    // test.
    const String language = target.getValue(L"language");
    // The target gets its own value first, so that finding "stored" later proves an overwrite and
    // not just a default.
    target.setValue(L"exportSettings", TestExporter::TYPE_KEY, L"failValue", L"own", false);

    const auto configurations = user.open();
    ProjectSettings stored = configurationSettings(L"Z");
    stored.setValue(L"exportSettings", TestExporter::TYPE_KEY, L"failValue", L"stored", false);
    // The same settings are stored twice and differ in the flag alone, so any difference after
    // applying them comes from that flag.
    configurations->addConfiguration(L"without", stored, false);
    configurations->addConfiguration(L"with", stored, true);

    TESTING::RecordingObserver observer;
    target.attach(&observer);
    configurations->applyConfiguration(target, L"without");
    // Importer and exporter values change as well, but applying a whole configuration sends a
    // single notification, under the global group.
    EXPECT_EQ(observer.groups, std::vector<std::string>{"globalSettings"});
    EXPECT_EQ(target.getValue(L"language"), language);
    EXPECT_EQ(target.getValue(L"writeListOfFailedDataSets"), L"false");
    EXPECT_EQ(columnsOf(target), "Z");
    EXPECT_EQ(
        target.getSettingsGroup(L"exportSettings", TestExporter::TYPE_KEY)->getValue(L"failValue"),
        L"stored");

    configurations->applyConfiguration(target, L"with");
    EXPECT_EQ(target.getValue(L"language"), L"Deutsch");
    EXPECT_EQ(target.getValue(L"writeListOfFailedDataSets"), L"true");

    observer.groups.clear();
    // Applying an unknown name leaves the target alone and stays silent, unlike removing one,
    // which does notify.
    configurations->applyConfiguration(target, L"unknown");
    EXPECT_TRUE(observer.groups.empty());
    target.detach(&observer);
}

TEST(ProjectSettingsConfiguration, ConfigurationsSurviveSaveAndLoad)
{
    UserConfigurations user;
    {
        // The inner scope ends the first object before the file is read again, so what follows can
        // come from the file alone.
        const auto configurations = user.open();
        EXPECT_TRUE(configurations->getConfigurationNames().empty());
        configurations->addConfiguration(L"first", configurationSettings(L"A"), true);
        // The name contains markup characters and quotes, so it survives only if names are escaped
        // on writing and restored on reading.
        configurations->addConfiguration(L"second <&''>", configurationSettings(L"B"), false);
        ASSERT_TRUE(configurations->save());
    }
    struct stat status = {};
    ASSERT_EQ(::stat(user.folder.native(CONFIGURATIONS_FILE).c_str(), &status), 0);
    // The mask drops the file type bits. What is left must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(user.folder.read(CONFIGURATIONS_FILE).find("hidden-pw"), std::string::npos);

    const auto configurations = user.open();
    EXPECT_TRUE(configurations->getLoadMessages().empty());
    EXPECT_EQ(configurations->getConfigurationNames(),
              (UTILITIES::StringList{L"first", L"second <&''>"}));
    EXPECT_TRUE(configurations->getConfigurationSelection(L"first").includeGlobalSettings);
    EXPECT_FALSE(configurations->getConfigurationSelection(L"second <&''>").includeGlobalSettings);

    // This target has no exporter groups, although the stored configuration has one. Applying it
    // must cope with groups that the target lacks.
    ProjectSettings target({TestImporter::TYPE_KEY, SecretImporter::TYPE_KEY}, {});
    configurations->applyConfiguration(target, L"second <&''>");
    EXPECT_EQ(columnsOf(target), "B");
    // The password is not readable in the file, but it comes back in clear through the settings
    // object.
    EXPECT_EQ(target.getSettingsGroup(L"importSettings", SecretImporter::TYPE_KEY)
                  ->getValue(L"DBPassword"),
              L"hidden-pw");
}

TEST(ProjectSettingsConfiguration, BadEmbeddedConfigurationIsSkippedAndReported)
{
    UserConfigurations user;
    // One importer that is registered and one that is not, to separate what is offered from what
    // is merely carried along.
    const std::string importers = "<Settings><name>TestSource</name><Parameter><Key>columns</Key>"
                                  "<Value>Q</Value></Parameter></Settings>"
                                  "<Settings><name>NotBuiltHere</name><Parameter><Key>a</Key>"
                                  "<Value>1</Value></Parameter></Settings>";
    // "bad" has a wrong element in place of the settings, and "two groups" stops one group short
    // of the three required. Both faults lie inside a single configuration, so "good" must still
    // load.
    const std::string content = configurationsFile(
        configurationElement("good", embeddedSettings(importers)) +
        configurationElement("bad", "<Other/>") +
        configurationElement("two groups", "<SettingsXML><SettingGroup><name>a</name>"
                                           "</SettingGroup><SettingGroup><name>b</name>"
                                           "</SettingGroup></SettingsXML>"));
    user.folder.write(CONFIGURATIONS_FILE, content);

    ProjectSettingsConfiguration configurations(user.folder.path("user"));
    EXPECT_EQ(configurations.getConfigurationNames(), UTILITIES::StringList{L"good"});
    // One line per left-out configuration, and one for the copy kept of the file.
    ASSERT_EQ(configurations.getLoadMessages().size(), 3u);
    // The messages follow the order of the configurations in the file and name the one they are
    // about.
    EXPECT_NE(configurations.getLoadMessages()[0].find(L"bad"), String::npos);
    EXPECT_NE(configurations.getLoadMessages()[1].find(L"two groups"), String::npos);
    EXPECT_NE(configurations.getLoadMessages()[1].find(L"Mandatory element missing"), String::npos);
    UTILITIES::StringList backups;
    UTILITIES::listFiles(backups, user.folder.path("user/Orvane"), {L"OrvaneConfig.ini.*.bak"});
    EXPECT_EQ(backups.size(), 1u);
    // Loading a file from which configurations are left out returns false, even though the good
    // one is taken, as the checks below show.
    EXPECT_FALSE(configurations.load(user.file()));

    // The good one holds what the file gave, checked by the validators; the group of an element
    // that is not built here is kept but not offered.
    const ConfigurationSelection selection = configurations.getConfigurationSelection(L"good");
    EXPECT_EQ(selection.importers, std::set<String>{TestImporter::TYPE_KEY});
    ProjectSettings target({TestImporter::TYPE_KEY}, {});
    configurations.applyConfiguration(target, L"good");
    EXPECT_EQ(columnsOf(target), "Q");
    // The 5 in the file was turned down, so the item has its default 1, while useCondor from the
    // same group was accepted.
    EXPECT_EQ(target.getValue(L"protocolMode"), L"1");
    EXPECT_EQ(target.getValue(L"useCondor"), L"true");

    ASSERT_TRUE(configurations.save());
    const std::string saved = user.folder.read(CONFIGURATIONS_FILE);
    EXPECT_NE(saved.find("<name>NotBuiltHere</name>"), std::string::npos);
    // Saving writes what was loaded, so a left-out configuration disappears from this file. The
    // backup made while loading is where it remains.
    EXPECT_EQ(saved.find("two groups"), std::string::npos);
}

TEST(ProjectSettingsConfiguration, InvalidFileLoadsNothingAndIsKept)
{
    struct Case
    {
        const char* name;
        std::string content;
    };
    // Faults in the frame of the file, as opposed to faults inside the settings of one
    // configuration: here the whole file is turned down.
    const Case cases[] = {
        {"third child missing",
         configurationsFile("<Configuration><name>c</name><includeGlobalSettings>true"
                            "</includeGlobalSettings></Configuration>")},
        {"not XML", "SettingsConfigurationXML"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, otherwise the backup of the first case would be counted
        // again in the second.
        UserConfigurations user;
        user.folder.write(CONFIGURATIONS_FILE, c.content);
        ProjectSettingsConfiguration configurations(user.folder.path("user"));
        EXPECT_TRUE(configurations.getConfigurationNames().empty());
        EXPECT_EQ(configurations.getLoadMessages().size(), 1u);
        UTILITIES::StringList backups;
        UTILITIES::listFiles(backups, user.folder.path("user/Orvane"), {L"*.bak"});
        EXPECT_EQ(backups.size(), 1u);
        // The result is true although nothing was loaded. Callers learn about an invalid file from
        // the load messages, not from this value.
        EXPECT_TRUE(configurations.load(user.file()));
    }
}

TEST(ProjectSettingsConfiguration, EmptyOrMissingFileLoadsNoConfiguration)
{
    UserConfigurations user;
    {
        const auto configurations = user.open();
        // A missing file gives false without a message, because a first start is a normal
        // situation.
        EXPECT_FALSE(configurations->load(user.file()));
        EXPECT_TRUE(configurations->getLoadMessages().empty());
    }
    // A valid file without configurations differs from a missing one in the result of load(),
    // which is now true.
    user.folder.write(CONFIGURATIONS_FILE, configurationsFile(""));
    const auto configurations = user.open();
    EXPECT_TRUE(configurations->load(user.file()));
    EXPECT_TRUE(configurations->getConfigurationNames().empty());
    EXPECT_TRUE(configurations->getLoadMessages().empty());
}

TEST(ProjectSettingsConfiguration, FailedSaveReportsFalseAndKeepsThePreviousFile)
{
    UserConfigurations user;
    const auto configurations = user.open();
    configurations->addConfiguration(L"c", configurationSettings(L"A"), true);
    ASSERT_TRUE(configurations->save());
    // The exact bytes of the last good save, against which the file is compared after both
    // failures.
    const std::string before = user.folder.read(CONFIGURATIONS_FILE);

    configurations->addConfiguration(L"d", configurationSettings(L"B"), true);
    // The folder "absent" was never created, so the file cannot be opened for writing there.
    EXPECT_FALSE(configurations->saveToFile(UTILITIES::FileName(user.folder.path("absent/c.ini"))));
    EXPECT_FALSE(configurations->getErrorMessage().empty());

    // A secret that cannot be scrambled fails the save instead of being written in clear.
    ProjectSettings secret = configurationSettings(L"C");
    secret.setValue(L"importSettings", SecretImporter::TYPE_KEY, L"DBPassword",
                    String(L"pw") + static_cast<wchar_t>(0xE900), false);
    configurations->addConfiguration(L"e", secret, true);
    EXPECT_FALSE(configurations->save());
    // Neither "d" nor "e" has reached the file: one value that cannot be written stops the whole
    // save, not just its own configuration.
    EXPECT_EQ(user.folder.read(CONFIGURATIONS_FILE), before);
}
