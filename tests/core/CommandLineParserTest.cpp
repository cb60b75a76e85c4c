/*
 * Checks how the command line is turned into settings, run-time parameters and options, and what
 * the usage text reveals. Arguments with two dashes are options, and those with one dash belong to
 * the option before them. A parameter that matches a setting of the chosen element changes the
 * settings object, while others are handed on for the run. The tests pass argument lists to a new
 * parser over the fixture's settings and then look at both the parser and the settings.
 */
#include "core/CommandLineParser.h"

#include "SettingsTestSupport.h"
#include "TestElements.h"
#include "core/ProjectSettings.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace ORVANE;
using TESTING::ScratchFolder;
using TESTING::TestExporter;
using TESTING::TestImporter;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
// Gives each test fresh program settings in a scratch folder, so that values set by one parse do
// not reach another test.
class CommandLine : public ::testing::Test
{
protected:
    CommandLine() : appData("APPDATA", folder.native("user"))
    {
        // The test elements must be registered before the settings are created, or the settings
        // would have no groups for them.
        TESTING::registerSettingsTestElements();
        settings = std::make_unique<ProjectSettings>(folder.path("user"));
    }

    // Reads from the settings object, not from the parser, to show that a parameter really arrived
    // there. The group is used without a check, as the constructor's registration provides it.
    String importerSetting(const String& key)
    {
        return settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, TestImporter::TYPE_KEY)
            ->getValue(key);
    }

    // Declared first: the environment entry and the settings are both built from its path.
    ScratchFolder folder;
    TESTING::ScopedEnvironment appData;
    std::unique_ptr<ProjectSettings> settings;
};
} // namespace

TEST_F(CommandLine, ParametersBecomeSettingsOrRunTimeParameters)
{
    CommandLineParser parser(settings.get());
    // sourceFile occurs in both forms on purpose: "-sourceFile=a.csv" is a parameter of the
    // importer, "--sourceFile=b.csv" an option of its own, and neither may overwrite the other.
    ASSERT_TRUE(parser.parse({L"--importer=TestSource", L"-columns=A:int", L"-sourceFile=a.csv",
                              L"--exporter=TestRecorder", L"-failValue=x", L"-extra=1",
                              L"--sourceFile=b.csv"},
                             settings.get()));
    EXPECT_EQ(importerSetting(L"columns"), L"A:int");
    // columns is missing here because it was taken as a setting; sourceFile is not one and so
    // stays a parameter of this run.
    EXPECT_EQ(parser.getImporterParameters(), (RunParameters{{L"sourceFile", L"a.csv"}}));
    // failValue was given for the exporter too but does not appear, so it did not become a
    // run-time parameter.
    EXPECT_EQ(parser.getExporterParameters(), (RunParameters{{L"extra", L"1"}}));
    EXPECT_EQ(parser.getOption(L"importer"), L"TestSource");
    EXPECT_EQ(parser.getOption(L"sourceFile"), L"b.csv");
    EXPECT_TRUE(parser.hasOption(L"exporter"));
    EXPECT_FALSE(parser.hasOption(L"settingsFile"));
    EXPECT_FALSE(parser.isPathSettingRejected());
}

TEST_F(CommandLine, RejectedSettingValueBecomesRunTimeParameter)
{
    CommandLineParser parser(settings.get());
    // Remembered because the rejected value 9 must leave the setting as it was, whatever its
    // default is.
    const String before = settings->getValue(ProjectSettings::PROTOCOL_MODE);
    // parse still succeeds: values that are not accepted lead to warnings and do not make it fail.
    ASSERT_TRUE(parser.parse({L"--exporter=TestRecorder", L"-exporterMappingFile=/no/such.xml",
                              L"--programSettings", L"-protocolMode=9", L"-noSuchSetting=1"},
                             settings.get()));
    // The rejected path is not lost but handed on as a parameter of the run.
    EXPECT_EQ(parser.getExporterParameters(),
              (RunParameters{{L"exporterMappingFile", L"/no/such.xml"}}));
    EXPECT_EQ(settings->getValue(ProjectSettings::PROTOCOL_MODE), before);
    // The rejected mapping file is warned about too, and being a path it stops the run.
    ASSERT_EQ(parser.getWarnings().size(), 3u);
    EXPECT_EQ(parser.getWarnings()[0].rfind(
                  L"Warning: the value '/no/such.xml' of parameter 'exporterMappingFile' is not "
                  L"valid: ",
                  0),
              0u);
    EXPECT_TRUE(parser.isPathSettingRejected());
}

TEST_F(CommandLine, FailuresLeaveTraceAndReason)
{
    // The error text is compared as a whole: first how far parsing got (element, option, value),
    // then the reason.
    struct Case
    {
        const char* name;
        StringList arguments;
        String error;
    };
    // The first case has no option lines, since the failing element is a parameter. Help also
    // returns false, but without a reason, and the invalid importer after it is not reached.
    const Case cases[] = {
        {"parameter after sourceFile option",
         {L"--importer=TestSource", L"--sourceFile=a", L"-columns=A"},
         L"Current Element: -columns=A\nParameters can only be provided for the selected "
         L"importer and exporter!"},
        {"unknown exporter",
         {L"--exporter=Nope"},
         L"Current Element: --exporter=Nope\nCurrent option: exporter\nCurrent option value: "
         L"Nope\nNo valid exporter selected!"},
        {"help",
         {L"--help", L"--importer=Nope"},
         L"Current Element: --help\nCurrent option: help\nCurrent option value: \n"},
        {"importer key case matters",
         {L"--importer=testsource"},
         L"Current Element: --importer=testsource\nCurrent option: importer\nCurrent option "
         L"value: testsource\nNo valid impoter selected!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new parser for each case keeps the trace of one failure out of the next.
        CommandLineParser parser(settings.get());
        EXPECT_FALSE(parser.parse(c.arguments, settings.get()));
        EXPECT_EQ(parser.getErrorText(), c.error);
    }
}

TEST_F(CommandLine, QuotedValueSplitByTheShellIsJoinedAgain)
{
    CommandLineParser parser(settings.get());
    // The shell has cut the value at its blank. The pieces from the opening to the closing quote
    // are joined with one blank, and the quotes are dropped.
    ASSERT_TRUE(parser.parse({L"--importer=TestSource", L"-sourceFile=\"my", L"file.csv\""},
                             settings.get()));
    EXPECT_EQ(parser.getImporterParameters(), (RunParameters{{L"sourceFile", L"my file.csv"}}));
}

TEST_F(CommandLine, SecondImporterOptionTakesOverTheParameters)
{
    CommandLineParser parser(settings.get());
    // x is given after the second importer option, so it has to end up with TestSource, the
    // importer that counts.
    ASSERT_TRUE(parser.parse({L"--importer=TestSecrets", L"--importer=TestSource", L"-x=1"},
                             settings.get()));
    EXPECT_EQ(parser.getOption(L"importer"), L"TestSource");
    EXPECT_EQ(parser.getImporterParameters(), (RunParameters{{L"x", L"1"}}));
}

// No arguments is a valid call, not an error, and leaves the options unset.
TEST_F(CommandLine, EmptyArgumentListSucceedsAndSetsNothing)
{
    CommandLineParser parser(settings.get());
    EXPECT_TRUE(parser.parse({}, settings.get()));
    EXPECT_FALSE(parser.hasOption(L"importer"));
}

TEST_F(CommandLine, UsageListsElementsAndMasksSecrets)
{
    CommandLineParser parser(settings.get());
    const String usage = parser.getUsageText();
    // The usage text must begin with this header; the other checks accept their text at any
    // position.
    EXPECT_EQ(usage.rfind(L"Orvane program:\n\nUsage     :  Orvane[.exe] [option] ...\n", 0), 0u);
    EXPECT_NE(usage.find(L"    \"TestSource\"\n    Parameters of 'TestSource':\n"), String::npos);
    EXPECT_NE(usage.find(L"      -sourceFile=<Source files/direcories for import>\n"
                         L"               Source files/direcories used to import data.\n"
                         L"               optional: false\n"
                         L"               can appear multiple times: true\n"),
              String::npos);
    EXPECT_NE(usage.find(L"      -DBPassword=<Password>\n"), String::npos);
    // Both sides are checked: the stored password does not appear, and the mask stands in its
    // place.
    EXPECT_EQ(usage.find(L"tiger"), String::npos);
    EXPECT_NE(usage.find(L"current value: ********\n"), String::npos);
    // Hidden items are not listed.
    EXPECT_EQ(usage.find(L"-lastSelectedExporter="), String::npos);
}

TEST_F(CommandLine, UsageMasksPasswordsWrittenIntoConnectionStrings)
{
    UTILITIES::Settings* secrets = settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS,
                                                              TESTING::SecretImporter::TYPE_KEY);
    ASSERT_NE(secrets, nullptr);
    // The connection strings hide a password inside an ordinary value, in two notations:
    // "password=" ended by a blank, and "PWD=" at the end of the text.
    ASSERT_TRUE(secrets->addItem(L"DBConnectionString", 5, L"Connection",
                                 L"host=db password=geheim1 dbname=x", {}, false, false, false,
                                 nullptr));
    ASSERT_TRUE(secrets->addItem(L"ArchiveDBConnectionString", 6, L"Archive connection",
                                 L"DSN=archive;PWD=geheim2", {}, false, false, false, nullptr));

    // The usage text shows current values, so it is made after the items have been added.
    const String usage = CommandLineParser(settings.get()).getUsageText();
    // Both passwords begin with this word, so one search covers the two of them.
    EXPECT_EQ(usage.find(L"geheim"), String::npos);
    // Just the password is replaced; host and database name stay readable.
    EXPECT_NE(usage.find(L"current value: host=db password=******** dbname=x\n"), String::npos);
    EXPECT_NE(usage.find(L"current value: DSN=archive;PWD=********\n"), String::npos);
}
