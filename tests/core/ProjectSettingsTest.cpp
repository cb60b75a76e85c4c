/*
 * Checks the program settings: where they are stored, how they are loaded, validated and saved as
 * XML, and how changes are announced to observers. Most tests open a settings object on a scratch
 * user folder, change it or prepare its file beforehand, save, and then inspect the file through
 * the XML parser or as raw bytes. Because opening reads the file at once, prepared content must be
 * written before open(). Several tests force a load or save to fail and then require that the
 * user's previous data is still there. The last test stands apart and checks how passwords are
 * removed from connection strings.
 */
#include "core/ProjectSettings.h"

#include "SettingsTestSupport.h"
#include "core/CompatibleExporters.h"
#include "core/Exporter.h"
#include "core/SettingsXML.h"
#include "support/ScratchFolder.h"
#include "utilities/Encryption.h"
#include "utilities/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ORVANE;
using TESTING::ScratchFolder;
using TESTING::SecretImporter;
using TESTING::TestExporter;
using TESTING::TestImporter;
using UTILITIES::String;

namespace
{
// Relative to the scratch folder, and has to agree with the path that the settings object derives
// from the folder "user".
const std::string SETTINGS_FILE = "user/Orvane/Orvane.ini";

// Program settings of a fresh user whose per-user folder is "user" in the scratch folder.
struct UserSettings
{
    // APPDATA is set while the members are built, so it already points into the scratch folder
    // when the elements are registered and the first settings object is opened.
    UserSettings() : appData("APPDATA", folder.native("user"))
    {
        TESTING::registerSettingsTestElements();
    }
    // A new object each time, read from whatever the file holds at that moment. Calling it again
    // after save() stands for a restart.
    std::unique_ptr<ProjectSettings> open() const
    {
        return std::make_unique<ProjectSettings>(folder.path("user"));
    }
    String file() const { return folder.path(SETTINGS_FILE); }

    // Must stay declared before appData: members are initialised in order of declaration, and
    // appData takes its value from this folder.
    ScratchFolder folder;
    TESTING::ScopedEnvironment appData;
};

// Reads a saved file with the XML classes directly, so the file is judged without the loading code
// of the settings. A parse error marks the test as failed but does not stop it, and the document
// is returned all the same.
std::unique_ptr<c_SettingsXML> readDocument(const String& path)
{
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    auto document = std::make_unique<c_SettingsXML>(path, code);
    EXPECT_EQ(code, lmx::ELMX_OK);
    return document;
}

// Puts the groups in the order global, importers, exporters, the same order that save() writes.
// The arguments are inserted unescaped, so they must be finished XML, such as the result of
// parameter().
std::string settingsFileWith(const std::string& global, const std::string& importers,
                             const std::string& exporters = std::string())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SettingsXML>"
           "<SettingGroup><name>globalSettings</name><Settings><name>globalSettings</name>" +
           global +
           "</Settings></SettingGroup>"
           "<SettingGroup><name>importSettings</name>" +
           importers +
           "</SettingGroup>"
           "<SettingGroup><name>exportSettings</name>" +
           exporters + "</SettingGroup></SettingsXML>\n";
}

// Nothing is escaped here. A value with markup characters has to be passed ready for XML, as with
// "&lt;y" for "<y".
std::string parameter(const std::string& key, const std::string& value)
{
    return "<Parameter><Key>" + key + "</Key><Value>" + value + "</Value></Parameter>";
}

// The names in a folder, temporary files included.
std::vector<std::string> entriesOf(const std::string& folder)
{
    // The order of a directory iteration is unspecified, so the result suits comparisons with a
    // single expected name, which is how it is used below.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Takes a complete path, for files whose name is known only at run time, such as backups. Binary
// mode keeps the bytes as they are, and a file that cannot be opened gives an empty string.
std::string readFile(const String& path)
{
    std::ifstream in(UTILITIES::wideToNarrow(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the check without root's right to write anywhere: as root in a child process that has
// become "nobody". True when the check held.
bool runUnprivileged(const std::function<bool()>& check)
{
    // Without root's rights the file permissions already apply, so no child process is needed.
    if (::geteuid() != 0)
        return check();
    // The child works on a copy of the memory. Whatever the check changes there, an error message
    // for example, is lost to the parent, and the exit code is the one thing that comes back.
    const pid_t child = ::fork();
    if (child == 0)
    {
        // The group has to be changed first, because after setuid the process no longer has the
        // right to change it. The child leaves through _exit so that it runs no exit handlers and
        // flushes no output buffers inherited from the test program.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return false;
    // A child that was killed by a signal has no exit code and counts as failed, as does exit code
    // 2 for rights that could not be dropped.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

TEST(ProjectSettings, FirstStartCreatesFolderAndSaveWritesEveryGroup)
{
    UserSettings user;
    const auto settings = user.open();
    // Opening creates the folder but no file. The file first appears with save().
    EXPECT_TRUE(UTILITIES::directoryExists(user.folder.path("user/Orvane")));
    EXPECT_FALSE(UTILITIES::fileExists(user.file()));
    EXPECT_TRUE(settings->getLoadMessages().empty());

    ASSERT_TRUE(settings->save());
    struct stat status = {};
    ASSERT_EQ(::stat(user.folder.native(SETTINGS_FILE).c_str(), &status), 0);
    // Access for the owner alone, once the file type bits are masked off.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const auto document = readDocument(user.file());
    // The tests below address the groups by index, 0 for global, 1 for importers and 2 for
    // exporters, so this order matters to them too.
    ASSERT_EQ(document->size_SettingGroup(), 3u);
    EXPECT_EQ(document->get_SettingGroup(0).get_name(), L"globalSettings");
    EXPECT_EQ(document->get_SettingGroup(1).get_name(), L"importSettings");
    EXPECT_EQ(document->get_SettingGroup(2).get_name(), L"exportSettings");

    ASSERT_EQ(document->get_SettingGroup(0).size_Settings(), 1u);
    std::set<std::string> globalKeys;
    for (const auto& [key, value] :
         TESTING::parametersOf(document->get_SettingGroup(0).get_Settings(0)))
        globalKeys.insert(key);
    // Compared as a whole set, so a global item that is added, renamed or removed in the program
    // has to be changed here as well.
    const std::set<std::string> expected = {
        // the general items of every settings object
        "fileFilter_Settings", "fileFilter_LoadData", "fileDirectory_Settings",
        "fileDirectory_LoadData",
        // the program items
        "language", "writeListOfFailedDataSets", "filenameForListOfFailedDataSets",
        "useExternalFileForProtocol", "filenameOfExternalProtocol", "protocolMode",
        "protocolFileMode", "dimensionMainWindow", "dimensionSettingsWindow",
        "dimensionImporterFormatWindow", "dimensionExporterFormatWindow",
        "dimensionCondorMointorWindow", "dimensionSettingsConfigurationWindow",
        "dimensionViewerWindow", "showProtocol", "viewer_lastDir", "lastSelectedImporter",
        "useCondor", "condorDataSetSplitMethod", "condorHomeDir", "condorBlockSize",
        "condorBlockCount", "isCondorClient",
        // the key of the encrypted items
        "encryptionKey"};
    EXPECT_EQ(globalKeys, expected);

    // Vectors are compared, not sets: the groups must appear in the file in the same order as the
    // registered type keys.
    for (const auto& [group, keys] : {std::pair{std::size_t(1), getImporterTypeKeys()},
                                      std::pair{std::size_t(2), getExporterTypeKeys()}})
    {
        std::vector<String> written;
        for (std::size_t i = 0; i < document->get_SettingGroup(group).size_Settings(); ++i)
            written.push_back(document->get_SettingGroup(group).get_Settings(i).get_name());
        EXPECT_EQ(written, keys);
    }
    EXPECT_EQ(settings->getImporterGroupKeys(), getImporterTypeKeys());
    EXPECT_EQ(settings->getExporterGroupKeys(), getExporterTypeKeys());

    // Every group starts as the element's own declaration.
    auto* group = settings->getSettingsGroup(L"importSettings", TestImporter::TYPE_KEY);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getValue(L"columns"), L"A:string;B:string");
    EXPECT_EQ(settings->getValue(L"protocolMode"), L"1");
    EXPECT_EQ(settings->getValue(L"dimensionMainWindow"), L"637#352");
    EXPECT_EQ(settings->getValue(L"encryptionKey"), L"61473");
}

TEST(ProjectSettings, PerUserFolderFollowsTheEnvironment)
{
    // An empty optional stands for a variable that is not set, which is a different input from one
    // set to an empty text.
    struct Case
    {
        const char* name;
        std::optional<std::string> appData;
        std::optional<std::string> xdgConfigHome;
        std::optional<std::string> home;
        std::string expected;
    };
    const Case cases[] = {
        {"APPDATA first", "/a", "/x", "/h", "/a"},
        {"XDG_CONFIG_HOME without APPDATA", std::nullopt, "/x", "/h", "/x"},
        {"empty APPDATA counts as unset", "", "/x", "/h", "/x"},
        {"home configuration folder last", std::nullopt, std::nullopt, "/h", "/h/.config"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All three variables are controlled in each case, otherwise the environment of the
        // machine running the test could decide the result.
        TESTING::ScopedEnvironment appData("APPDATA", c.appData);
        TESTING::ScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
        TESTING::ScopedEnvironment home("HOME", c.home);
        // Only the base folder is returned, without the program's own subfolder, and ".config" is
        // added just for the HOME fallback: "/h" gives "/h/.config", but "/x" stays "/x".
        EXPECT_EQ(UTILITIES::wideToNarrow(ProjectSettings::getUserFolder()), c.expected);
    }
}

TEST(ProjectSettings, TrailingSeparatorGivesTheSameFolder)
{
    ScratchFolder folder;
    // The call creates the folder as well as naming it, and the result ends with a separator: "u"
    // becomes "u/Orvane/".
    const String plain = ProjectSettings::makeSettingsFolder(folder.path("u"));
    EXPECT_EQ(plain, folder.path("u/Orvane/"));
    EXPECT_TRUE(UTILITIES::directoryExists(plain));
    EXPECT_EQ(ProjectSettings::makeSettingsFolder(folder.path("u/")), plain);
    // A trailing backslash counts as a separator too, so "u", "u/" and "u\" all lead to the same
    // folder and no second one arises.
    EXPECT_EQ(ProjectSettings::makeSettingsFolder(folder.path("u") + L"\\"), plain);
}

TEST(ProjectSettings, ValuesSurviveARestart)
{
    UserSettings user;
    {
        const auto settings = user.open();
        ASSERT_TRUE(settings->setValue(L"globalSettings", L"", L"protocolMode", L"2", false));
        ASSERT_TRUE(settings->setValue(L"importSettings", TestImporter::TYPE_KEY, L"columns",
                                       L"X:int", false));
        // Markup characters and quotes, to prove that values are escaped on writing and restored
        // on reading.
        ASSERT_TRUE(settings->setValue(L"exportSettings", TestExporter::TYPE_KEY, L"failValue",
                                       L"<&''", false));
        // An empty text is a valid value and must not cause a problem when the file is loaded
        // again.
        ASSERT_TRUE(settings->setValue(L"globalSettings", L"", L"viewer_lastDir", L"", false));
        ASSERT_TRUE(settings->save());
    }
    const auto settings = user.open();
    EXPECT_TRUE(settings->getLoadMessages().empty());
    EXPECT_EQ(settings->getValue(L"protocolMode"), L"2");
    EXPECT_EQ(
        settings->getSettingsGroup(L"importSettings", TestImporter::TYPE_KEY)->getValue(L"columns"),
        L"X:int");
    EXPECT_EQ(settings->getSettingsGroup(L"exportSettings", TestExporter::TYPE_KEY)
                  ->getValue(L"failValue"),
              L"<&''");
}

TEST(ProjectSettings, RejectedValueKeepsThePreviousOneOnlyWithValidation)
{
    UserSettings user;
    // One value outside the accepted range beside a valid one, both in the same group.
    user.folder.write(
        SETTINGS_FILE,
        settingsFileWith(parameter("protocolMode", "5") + parameter("useCondor", "true"), ""));
    {
        const auto settings = user.open();
        // Just the rejected item stays at its default 1. The rest of the file is still taken, as
        // useCondor shows.
        EXPECT_EQ(settings->getValue(L"protocolMode"), L"1");
        EXPECT_EQ(settings->getValue(L"useCondor"), L"true");
    }
    // The constructor has already loaded the file with validation on, so switching it off takes
    // effect only with the explicit load() that follows.
    ProjectSettings settings(user.folder.path("user"));
    settings.setValidateOnLoad(false);
    EXPECT_TRUE(settings.load(user.file()));
    EXPECT_EQ(settings.getValue(L"protocolMode"), L"5");
}

TEST(ProjectSettings, MissingFileLoadsNothingAndSendsNoNotification)
{
    UserSettings user;
    const auto settings = user.open();
    TESTING::RecordingObserver observer;
    settings->attach(&observer);
    // False means that there was no file. Observers hear nothing, since no value can have changed.
    EXPECT_FALSE(settings->load(user.folder.path("absent.ini")));
    EXPECT_TRUE(observer.groups.empty());
    settings->detach(&observer);
}

TEST(ProjectSettings, InvalidOwnFileIsReportedAndKeptAsBackup)
{
    UserSettings user;
    // A fourth group makes the whole file invalid.
    std::string invalid = settingsFileWith(parameter("protocolMode", "3"), "");
    // Inserted just before the closing tag, so the text is still well-formed XML and breaks only
    // the limit of three groups.
    invalid.insert(invalid.find("</SettingsXML>"), "<SettingGroup><name>x</name></SettingGroup>");
    user.folder.write(SETTINGS_FILE, invalid);

    const auto settings = user.open();
    // The file says 3, so a 1 proves that nothing was taken from it, not even the groups before
    // the faulty one.
    EXPECT_EQ(settings->getValue(L"protocolMode"), L"1");
    ASSERT_EQ(settings->getLoadMessages().size(), 1u);
    const std::string message = UTILITIES::wideToNarrow(settings->getLoadMessages()[0]);
    // The one message has to carry three things: the path of the file, the reason from the parser,
    // and further down the name of the backup.
    EXPECT_NE(message.find(user.folder.native(SETTINGS_FILE)), std::string::npos) << message;
    EXPECT_NE(message.find("Bad end of element"), std::string::npos) << message;

    UTILITIES::StringList backups;
    UTILITIES::listFiles(backups, user.folder.path("user/Orvane"), {L"Orvane.ini.*.bak"});
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_NE(message.find(UTILITIES::wideToNarrow(backups[0])), std::string::npos) << message;

    // The defaults replace the file, the user's copy stays.
    ASSERT_TRUE(settings->save());
    // Saving has overwritten the invalid file by now. The backup must hold its exact bytes, so
    // that the user can still repair it by hand.
    EXPECT_EQ(readFile(backups[0]), invalid);
}

TEST(ProjectSettings, InvalidOtherFileIsReportedWithoutBackup)
{
    UserSettings user;
    const auto settings = user.open();
    TESTING::RecordingObserver observer;
    settings->attach(&observer);
    // The text breaks off after an opening tag, so it is not even well-formed.
    const String other = user.folder.write("other.ini", "<SettingsXML><SettingGroup>");
    // True although the content is invalid. Together with the missing file above this means that
    // the result tells whether a file was there, and the messages tell whether it was good.
    EXPECT_TRUE(settings->load(other));
    EXPECT_EQ(settings->getLoadMessages().size(), 1u);
    // One notification is sent even so, and it names no group, which the observer records as
    // "(none)".
    EXPECT_EQ(observer.groups, std::vector<std::string>{"(none)"});
    UTILITIES::StringList backups;
    // Looks in the folder of the loaded file. Backups are made of the program's own settings file,
    // not of one that the user picked.
    UTILITIES::listFiles(backups, user.folder.path(""), {L"*.bak"});
    EXPECT_TRUE(backups.empty());
    settings->detach(&observer);
}

TEST(ProjectSettings, UnknownElementGroupsSurviveLoadAndSave)
{
    UserSettings user;
    // The keys are in the order b, a and one value is empty, which shows below that saving sorts
    // the keys and keeps empty values.
    const std::string foreign = "<Settings><name>NotBuiltHere</name>" + parameter("b", "") +
                                parameter("a", "1") + "</Settings>";
    const std::string foreignExporter =
        "<Settings><name>OtherTarget</name>" + parameter("x", "&lt;y") + "</Settings>";
    user.folder.write(SETTINGS_FILE,
                      settingsFileWith(parameter("undeclared", "1"), foreign, foreignExporter));
    {
        const auto settings = user.open();
        // Such a group cannot be reached through the interface and is not listed among the
        // importers, yet save() has to write it back.
        EXPECT_EQ(settings->getSettingsGroup(L"importSettings", L"NotBuiltHere"), nullptr);
        EXPECT_EQ(settings->getImporterGroupKeys(), getImporterTypeKeys());
        ASSERT_TRUE(settings->save());
    }
    const auto document = readDocument(user.file());
    const auto* kept = TESTING::findSettings(*document, 1, L"NotBuiltHere");
    ASSERT_NE(kept, nullptr);
    // Besides the two keys from the file, the group has gained the general items with their
    // defaults, and all are sorted by key.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "1"},
        {"b", ""},
        {"fileDirectory_LoadData", "c:\\"},
        {"fileDirectory_Settings", "c:\\"},
        {"fileFilter_LoadData", "All files (*.*)"},
        {"fileFilter_Settings", "All files (*.*)"}};
    EXPECT_EQ(TESTING::parametersOf(*kept), expected);
    const auto* keptExporter = TESTING::findSettings(*document, 2, L"OtherTarget");
    ASSERT_NE(keptExporter, nullptr);
    // The general items all start with "file", so "x" sorts last and back() finds it. The value
    // was "&lt;y" in the file and is compared after parsing.
    EXPECT_EQ(TESTING::parametersOf(*keptExporter).back(),
              (std::pair<std::string, std::string>{"x", "<y"}));

    // A key that the program does not declare is dropped.
    for (const auto& [key, value] :
         TESTING::parametersOf(document->get_SettingGroup(0).get_Settings(0)))
        EXPECT_NE(key, "undeclared");

    // ... and stays through a second round.
    {
        // The first save has changed the group by adding the general items. A second load and save
        // must leave it exactly as it is now.
        const auto settings = user.open();
        ASSERT_TRUE(settings->save());
    }
    EXPECT_EQ(TESTING::parametersOf(
                  *TESTING::findSettings(*readDocument(user.file()), 1, L"NotBuiltHere")),
              expected);
}

TEST(ProjectSettings, EncryptedItemsNeverAppearInClearInTheFile)
{
    UserSettings user;
    {
        const auto settings = user.open();
        ASSERT_TRUE(settings->setValue(L"importSettings", SecretImporter::TYPE_KEY, L"DBPassword",
                                       L"s3cr3t-Pa55", false));
        ASSERT_TRUE(settings->save());
    }
    const std::string text = user.folder.read(SETTINGS_FILE);
    EXPECT_EQ(text.find("s3cr3t-Pa55"), std::string::npos);
    EXPECT_EQ(text.find("tiger"), std::string::npos);
    // This search must succeed. It shows that ordinary values are readable in the file, so the two
    // unsuccessful searches above do say something.
    EXPECT_NE(text.find("scott"), std::string::npos);

    const auto settings = user.open();
    EXPECT_EQ(settings->getSettingsGroup(L"importSettings", SecretImporter::TYPE_KEY)
                  ->getValue(L"DBPassword"),
              L"s3cr3t-Pa55");
}

TEST(ProjectSettings, EncryptedItemsUseTheKeyOfTheSettings)
{
    UserSettings user;
    String scrambled;
    UTILITIES::Encryption encryption;
    // Scrambles the password with a key other than the default, so it can be read back only if the
    // key from the file is used.
    ASSERT_TRUE(encryption.encrypt(L"pw", scrambled, UTILITIES::Encryption::INTERNAL, {L"1234"}));
    std::string utf8;
    ASSERT_TRUE(UTILITIES::encodeUtf8(scrambled, utf8));
    // The key comes after the element groups in this file; it still applies to them.
    user.folder.write(
        SETTINGS_FILE,
        "<SettingsXML><SettingGroup><name>importSettings</name><Settings><name>TestSecrets</name>" +
            parameter("DBPassword", utf8) +
            "</Settings></SettingGroup><SettingGroup><name>globalSettings</name><Settings><name>"
            "globalSettings</name>" +
            parameter("encryptionKey", "1234") +
            "</Settings></SettingGroup><SettingGroup><name>exportSettings</name></SettingGroup>"
            "</SettingsXML>");

    const auto settings = user.open();
    EXPECT_EQ(settings->getValue(L"encryptionKey"), L"1234");
    EXPECT_EQ(settings->getSettingsGroup(L"importSettings", SecretImporter::TYPE_KEY)
                  ->getValue(L"DBPassword"),
              L"pw");
    ASSERT_TRUE(settings->save());
    // The same password and key give the same scrambled text again, so finding it proves that the
    // save used 1234 and did not return to the default key.
    EXPECT_NE(user.folder.read(SETTINGS_FILE).find(utf8), std::string::npos);
}

TEST(ProjectSettings, SecretThatCannotBeScrambledFailsTheSave)
{
    UserSettings user;
    const auto settings = user.open();
    ASSERT_TRUE(settings->save());
    const std::string before = user.folder.read(SETTINGS_FILE);
    // A private-use character would scramble into one that no XML file can hold.
    const String secret = String(L"pw") + static_cast<wchar_t>(0xE900);
    // Setting the value succeeds. The problem arises only when the value has to be scrambled for
    // the file.
    ASSERT_TRUE(settings->setValue(L"importSettings", SecretImporter::TYPE_KEY, L"DBPassword",
                                   secret, false));
    EXPECT_FALSE(settings->save());
    // The message names the item, so that the user can find it, but must not repeat the secret
    // itself.
    EXPECT_NE(settings->getErrorMessage().find(L"DBPassword"), String::npos);
    EXPECT_EQ(settings->getErrorMessage().find(secret), String::npos);
    // The failure leaves the earlier file byte for byte as it was, not shortened or half written.
    EXPECT_EQ(user.folder.read(SETTINGS_FILE), before);
}

TEST(ProjectSettings, FailedSaveToReadOnlyFolderKeepsThePreviousFile)
{
    UserSettings user;
    const auto settings = user.open();
    ASSERT_TRUE(settings->save());
    const std::string before = user.folder.read(SETTINGS_FILE);
    // A changed value makes the test meaningful: had the save gone through, the file would differ
    // from the copy taken above.
    ASSERT_TRUE(settings->setValue(L"globalSettings", L"", L"protocolMode", L"3", false));

    // Readable for the unprivileged check, writable for nobody.
    ASSERT_EQ(::chmod(user.folder.native().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(user.folder.native("user").c_str(), 0755), 0);
    // Without write permission on the folder no file can be created or renamed in it, whatever the
    // permissions of the settings file itself.
    ASSERT_EQ(::chmod(user.folder.native("user/Orvane").c_str(), 0555), 0);
    // Both conditions are checked inside the lambda because the error message may exist only in
    // the memory of the child process.
    EXPECT_TRUE(runUnprivileged(
        [&settings] { return !settings->save() && !settings->getErrorMessage().empty(); }));
    // Gives the owner write access to the folder again, without which its entries could not be
    // removed.
    ASSERT_EQ(::chmod(user.folder.native("user/Orvane").c_str(), 0755), 0);

    EXPECT_EQ(user.folder.read(SETTINGS_FILE), before);
    // One single entry means that the failed save has left no temporary file behind.
    EXPECT_EQ(entriesOf(user.folder.native("user/Orvane")), std::vector<std::string>{"Orvane.ini"});
}

TEST(ProjectSettings, FailedSaveOnFullDiskKeepsThePreviousFile)
{
    UserSettings user;
    const auto settings = user.open();
    ASSERT_TRUE(settings->save());
    const std::string before = user.folder.read(SETTINGS_FILE);
    ASSERT_TRUE(settings->setValue(L"globalSettings", L"", L"protocolMode", L"3", false));

    // A file-size limit fails the write part-way, as a full disk does.
    rlimit previous = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The default action of SIGXFSZ ends the process. Once the signal is ignored, the write call
    // returns an error instead, which save() can then handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Lowers the soft limit alone, because a process without special rights could not raise the
    // hard limit again. 64 bytes are less than the names of the global items take up, so the write
    // is bound to fail.
    limited.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept in a variable and checked after the limit is lifted, since the limit
    // applies to any file the process writes, including a test report.
    const bool saved = settings->save();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(settings->getErrorMessage().empty());
    EXPECT_EQ(user.folder.read(SETTINGS_FILE), before);
    EXPECT_EQ(entriesOf(user.folder.native("user/Orvane")), std::vector<std::string>{"Orvane.ini"});
}

TEST(ProjectSettings, ApplySettingsTakesVisibleGlobalItemsOnlyWhenAsked)
{
    UserSettings user;
    const auto target = user.open();
    // A type key that is not registered is left out without an error, so one importer group
    // remains.
    ProjectSettings source({TestImporter::TYPE_KEY, L"NotRegistered"}, {});
    EXPECT_EQ(source.getImporterGroupKeys(), UTILITIES::StringList{TestImporter::TYPE_KEY});
    source.setValue(L"language", L"Deutsch", true);
    source.setValue(L"writeListOfFailedDataSets", L"true", true);
    // This and the next two items are set in the source but must not reach the target, even when
    // global settings are asked for.
    source.setValue(L"dimensionMainWindow", L"1#1", true);
    source.setValue(L"isCondorClient", L"true", true);
    source.setValue(L"encryptionKey", L"7", true);
    ASSERT_TRUE(
        source.setValue(L"importSettings", TestImporter::TYPE_KEY, L"columns", L"Z", false));
    target->setValue(L"exportSettings", TestExporter::TYPE_KEY, L"failValue", L"keep", false);

    TESTING::RecordingObserver observer;
    target->attach(&observer);
    target->applySettings(source, false);
    // Several groups are touched, but the observer hears of it once, under the global group.
    EXPECT_EQ(observer.groups, std::vector<std::string>{"globalSettings"});
    // Compared for inequality because the language at the start is not fixed by this test.
    EXPECT_NE(target->getValue(L"language"), L"Deutsch");
    EXPECT_EQ(target->getValue(L"writeListOfFailedDataSets"), L"false");
    EXPECT_EQ(
        target->getSettingsGroup(L"importSettings", TestImporter::TYPE_KEY)->getValue(L"columns"),
        L"Z");
    // A group the source lacks keeps its values.
    EXPECT_EQ(
        target->getSettingsGroup(L"exportSettings", TestExporter::TYPE_KEY)->getValue(L"failValue"),
        L"keep");

    target->applySettings(source, true);
    EXPECT_EQ(observer.groups.size(), 2u);
    EXPECT_EQ(target->getValue(L"language"), L"Deutsch");
    EXPECT_EQ(target->getValue(L"writeListOfFailedDataSets"), L"true");
    // Window size, client mode and encryption key still have their defaults after the second call,
    // so the flag does not copy the global group as a whole.
    EXPECT_EQ(target->getValue(L"dimensionMainWindow"), L"637#352");
    EXPECT_EQ(target->getValue(L"isCondorClient"), L"false");
    EXPECT_EQ(target->getValue(L"encryptionKey"), L"61473");
    target->detach(&observer);
}

TEST(ProjectSettings, NotifiesWithTheChangedGroup)
{
    UserSettings user;
    const auto settings = user.open();
    TESTING::RecordingObserver observer;
    settings->attach(&observer);

    // The last argument decides about the notification: three changes succeed, two of them with
    // true, and two entries are recorded.
    EXPECT_TRUE(
        settings->setValue(L"importSettings", TestImporter::TYPE_KEY, L"columns", L"A", true));
    EXPECT_TRUE(
        settings->setValue(L"importSettings", TestImporter::TYPE_KEY, L"columns", L"B", true));
    EXPECT_TRUE(
        settings->setValue(L"importSettings", TestImporter::TYPE_KEY, L"columns", L"C", false));
    EXPECT_EQ(observer.groups, (std::vector<std::string>{"importSettings", "importSettings"}));

    observer.groups.clear();
    // Three ways to fail: an unknown element, an unknown group and a value that validation
    // rejects. Each returns false and sends nothing, although notification was asked for.
    EXPECT_FALSE(settings->setValue(L"importSettings", L"NoSuchImporter", L"columns", L"A", true));
    EXPECT_FALSE(settings->setValue(L"otherSettings", L"", L"protocolMode", L"2", true));
    EXPECT_FALSE(settings->setValue(L"globalSettings", L"", L"protocolMode", L"7", true));
    EXPECT_TRUE(observer.groups.empty());

    // A change made inside a group is forwarded with the kind of group.
    UTILITIES::Settings replacement =
        *settings->getSettingsGroup(L"exportSettings", TestExporter::TYPE_KEY);
    *settings->getSettingsGroup(L"exportSettings", TestExporter::TYPE_KEY) = replacement;
    // The assigned values equal the old ones, so it is the assignment itself that notifies, not a
    // difference in content.
    EXPECT_EQ(observer.groups, std::vector<std::string>{"exportSettings"});

    // Assignment notifies once.
    observer.groups.clear();
    const ProjectSettings copy(*settings);
    *settings = copy;
    // A single entry, not one for each element group that was assigned along the way.
    EXPECT_EQ(observer.groups, std::vector<std::string>{"globalSettings"});
    settings->detach(&observer);
}

TEST(ProjectSettings, CopyIsIndependentAndKeepsUnknownGroups)
{
    UserSettings user;
    user.folder.write(SETTINGS_FILE, settingsFileWith("", "<Settings><name>NotBuiltHere</name>" +
                                                              parameter("a", "1") + "</Settings>"));
    const auto settings = user.open();
    ProjectSettings copy(*settings);
    // The change goes into the copy alone. If the two objects shared their groups, the original
    // would show "changed" too.
    copy.setValue(L"importSettings", TestImporter::TYPE_KEY, L"columns", L"changed", false);
    EXPECT_EQ(
        settings->getSettingsGroup(L"importSettings", TestImporter::TYPE_KEY)->getValue(L"columns"),
        L"A:string;B:string");

    ASSERT_TRUE(copy.saveToFile(UTILITIES::FileName(user.folder.path("copy.ini"))));
    const auto document = readDocument(user.folder.path("copy.ini"));
    // The group from the file cannot be seen through the interface, so saving the copy and reading
    // that file is how to tell that it was copied.
    EXPECT_NE(TESTING::findSettings(*document, 1, L"NotBuiltHere"), nullptr);
}

TEST(ProjectSettings, GetSettingsGroupResolvesGroupAndTypeKey)
{
    UserSettings user;
    const auto settings = user.open();
    // For the global group the type key is ignored, and the settings object itself is returned
    // rather than a part of it.
    EXPECT_EQ(settings->getSettingsGroup(L"globalSettings", L"anything"), settings.get());
    EXPECT_NE(settings->getSettingsGroup(L"importSettings", TestImporter::TYPE_KEY), nullptr);
    EXPECT_NE(settings->getSettingsGroup(L"exportSettings", TestExporter::TYPE_KEY), nullptr);
    // The group name restricts the search, so an importer's key finds nothing among the exporters.
    // The next check shows that the name is case-sensitive.
    EXPECT_EQ(settings->getSettingsGroup(L"exportSettings", TestImporter::TYPE_KEY), nullptr);
    EXPECT_EQ(settings->getSettingsGroup(L"importsettings", TestImporter::TYPE_KEY), nullptr);
}

TEST(ProjectSettings, CompatibleExportersUseTheExporterGroups)
{
    UserSettings user;
    const auto settings = user.open();
    TestImporter importer;
    importer.getSettings().setValue(L"columns", L"A;B", true);
    // Asks again on each call and refers to the settings instead of copying them, so the second
    // call sees the changed mapping file.
    const auto offered = [&]
    {
        const auto keys = getCompatibleExporters(*settings, &importer);
        return std::find(keys.begin(), keys.end(), TestExporter::TYPE_KEY) != keys.end();
    };
    EXPECT_TRUE(offered());
    // The file exists and is well-formed XML, but its root element is not that of a mapping.
    const String unreadable = user.folder.write("mapping.xml", "<NoMapping/>");
    ASSERT_TRUE(settings->setValue(L"exportSettings", TestExporter::TYPE_KEY,
                                   Exporter::MAPPING_FILE, unreadable, false));
    // Only the exporter's group has changed since the first check, so the list must depend on the
    // values stored there.
    EXPECT_FALSE(offered());
}

TEST(ProjectSettingsSecrets, PasswordsLeaveConnectionStrings)
{
    // The separator after the password goes with it: "user=u password=geheim port=5432" becomes
    // "user=u port=5432". Quotes and braces protect separators inside a value, so "Pwd={ge;heim};"
    // is removed in full and not just up to the first semicolon. Keys that merely contain the
    // word, such as "passwordless" or "mypwd", stay, and so does a file path with "pwd=" in it.
    const struct
    {
        const char* name;
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {"libpq keywords", L"host=db dbname=x user=u password=geheim port=5432",
         L"host=db dbname=x user=u port=5432"},
        {"quoted libpq value", L"user=u password='ge heim\\' x' host=db", L"user=u host=db"},
        {"ODBC", L"DRIVER={PostgreSQL};SERVER=db;UID=u;PWD=geheim;DATABASE=x",
         L"DRIVER={PostgreSQL};SERVER=db;UID=u;DATABASE=x"},
        {"ODBC braces", L"UID=u;Pwd={ge;heim};Server=db", L"UID=u;Server=db"},
        {"spaced, last", L"Server=db; Password = geheim", L"Server=db; "},
        {"URI", L"postgresql://u:geheim@db:5432/x", L"postgresql://u@db:5432/x"},
        {"URI query", L"postgresql://u@db/x?password=geheim&sslmode=require",
         L"postgresql://u@db/x?sslmode=require"},
        {"no secret", L"host=db user=u passwordless=1 mypwd=2",
         L"host=db user=u passwordless=1 mypwd=2"},
        {"a path", L"/data/pwd=1/file.xml", L"/data/pwd=1/file.xml"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The expected text is turned into a wstring, so that characters are compared and both
        // texts can be printed on failure.
        EXPECT_EQ(ProjectSettings::withoutConnectionSecrets(c.text), std::wstring(c.expected));
    }
}
