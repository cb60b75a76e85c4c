/*
 * Tests the controller that joins settings, importer, exporter and protocol into import and export
 * runs. RunController sets up real settings in a scratch folder and hands the project a recording
 * protocol; tests then install elements, change settings and call importData before exportData,
 * because the export uses the records of the last import. The checks cover ownership of installed
 * elements, the passing on of settings changes, the list of failed records and the flags for
 * rejected and failed records.
 */
#include "SettingsTestSupport.h"
#include "TestElements.h"

#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"

#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace ORVANE;
using TESTING::RecordingProtocol;
using TESTING::ScratchFolder;
using TESTING::TestExporter;
using TESTING::TestImporter;
using UTILITIES::String;

namespace
{
// Counts its instances, to see that the controller deletes what it replaces.
struct CountedImporter : TestImporter
{
    CountedImporter() { ++s_alive; }
    ~CountedImporter() override { --s_alive; }
    static inline int s_alive = 0;
};

// Does for protocols what CountedImporter does for importers. Both counters are static, so they
// can still be read after the last instance is gone.
struct CountedProtocol : RecordingProtocol
{
    CountedProtocol() { ++s_alive; }
    ~CountedProtocol() override { --s_alive; }
    static inline int s_alive = 0;
};

class RunController : public ::testing::Test
{
protected:
    // Points APPDATA into the scratch folder before the body creates the settings.
    RunController() : appData("APPDATA", folder.native("user"))
    {
        TESTING::registerTestElements();
        // The sources are keyed by full path, because the tests pass such paths as parameters and
        // the controller derives a folder from them.
        TestImporter::s_sources = {{folder.path("in/a.txt"), {L"1;x", L"2;y", L"3;z"}},
                                   {folder.path("other/b.txt"), {L"4;w"}}};
        settings = std::make_unique<ProjectSettings>(folder.path("user"));
        project = std::make_unique<OrvaneProject>(settings.get());
        protocol = new RecordingProtocol();
        project->setProtocol(protocol);
    }

    // The order of these members matters. folder comes first because appData is initialised from
    // it, and project comes after settings so that it is destroyed before the settings it points
    // to.
    ScratchFolder folder;
    TESTING::ScopedEnvironment appData;
    std::unique_ptr<ProjectSettings> settings;
    std::unique_ptr<OrvaneProject> project;
    RecordingProtocol* protocol = nullptr; // owned by the project
};
} // namespace

TEST_F(RunController, ReplacedElementsAndProtocolsAreDeleted)
{
    EXPECT_TRUE(project->setImporter(new CountedImporter()));
    EXPECT_TRUE(project->setImporter(new CountedImporter()));
    EXPECT_EQ(CountedImporter::s_alive, 1);
    // Passing null returns false, but it still deletes the current importer and leaves none
    // selected.
    EXPECT_FALSE(project->setImporter(nullptr));
    EXPECT_EQ(CountedImporter::s_alive, 0);
    EXPECT_EQ(project->getImporter(), nullptr);

    // This deletes the fixture's own protocol, so the protocol member must not be used in the rest
    // of this test.
    project->setProtocol(new CountedProtocol());
    EXPECT_EQ(CountedProtocol::s_alive, 1);
    project->setProtocol(nullptr);
    EXPECT_EQ(CountedProtocol::s_alive, 0);
    // With neither importer nor protocol the call has to fail without trying to write a message.
    EXPECT_FALSE(project->importData({}));
}

TEST_F(RunController, ImportWithoutImporterIsReported)
{
    EXPECT_FALSE(project->importData({}));
    EXPECT_EQ(protocol->texts(), std::vector<std::string>{"No Importer selected!"});
    EXPECT_FALSE(project->exportData({}));
    // The export without an exporter also fails, but adds no line of its own: the one entry is
    // from the import.
    EXPECT_EQ(protocol->lines.size(), 1u);
}

TEST_F(RunController, ImportRemembersFolderOfFirstSourceAlsoOnFailure)
{
    project->setImporter(new TestImporter());
    // The second source cannot be opened, so the import fails. The folder of the first one is
    // stored all the same, with a trailing slash.
    const RunParameters parameters{{L"sourceFile", folder.path("in/a.txt")},
                                   {L"sourceFile", folder.path("missing/c.txt")}};
    EXPECT_FALSE(project->importData(parameters));
    EXPECT_EQ(settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, TestImporter::TYPE_KEY)
                  ->getValue(UTILITIES::Settings::FILE_DIRECTORY_LOAD_DATA),
              folder.path("in") + L"/");
}

TEST_F(RunController, ElementsFollowTheirSettingsGroups)
{
    project->setImporter(new TestImporter());
    project->setExporter(new TestExporter());
    // The exporter is already installed, so the new value has to be passed on to its own copy of
    // the settings.
    ASSERT_TRUE(settings->setValue(ProjectSettings::EXPORT_SETTINGS, TestExporter::TYPE_KEY,
                                   L"failValue", L"x1", true));
    EXPECT_EQ(project->getExporter()->getSettings().getValue(L"failValue"), L"x1");
    ASSERT_TRUE(settings->setValue(ProjectSettings::IMPORT_SETTINGS, TestImporter::TYPE_KEY,
                                   L"columns", L"A:int;B:string;C:string", true));
    EXPECT_EQ(project->getImporter()->getSettings().getValue(L"columns"),
              L"A:int;B:string;C:string");
    // A change the element made to its own copy is overwritten by the next notification.
    project->getExporter()->getSettings().setValue(L"failValue", L"changed", true);
    // Only recordFile changes here, yet failValue returns from changed to x1: a notification
    // copies the whole group, not just the changed key.
    settings->setValue(ProjectSettings::EXPORT_SETTINGS, TestExporter::TYPE_KEY, L"recordFile",
                       L"", true);
    EXPECT_EQ(project->getExporter()->getSettings().getValue(L"failValue"), L"x1");
}

TEST_F(RunController, FailedRecordListIsWrittenThroughTheImporter)
{
    auto* importer = new TestImporter();
    importer->m_canWriteFailed = true;
    project->setImporter(importer);
    project->setExporter(new TestExporter());
    const String list = folder.path("failed.txt");
    settings->setValue(ProjectSettings::GLOBAL_SETTINGS, L"",
                       ProjectSettings::WRITE_LIST_OF_FAILED_DATA_SETS, L"true", false);
    settings->setValue(ProjectSettings::GLOBAL_SETTINGS, L"",
                       ProjectSettings::FILENAME_FOR_LIST_OF_FAILED_DATA_SETS, list, false);
    // The value 2 matches column A of the second source row, 2;y, so exactly that record fails.
    settings->setValue(ProjectSettings::EXPORT_SETTINGS, TestExporter::TYPE_KEY, L"failValue",
                       L"2", true);

    ASSERT_TRUE(project->importData({{L"sourceFile", folder.path("in/a.txt")}}));
    // A failed record does not make exportData return false; hadFailedRecords is how callers learn
    // of it.
    EXPECT_TRUE(project->exportData({}));
    EXPECT_TRUE(project->hadFailedRecords());
    EXPECT_TRUE(protocol->contains("Exporting list with failed datasets to " +
                                   UTILITIES::wideToNarrow(list) + "."));
    // The list holds the failed record in the importer's own source format, so it can be imported
    // again.
    EXPECT_EQ(folder.read("failed.txt"), "2;y\n");

    // No failure, no list.
    std::filesystem::remove(folder.native("failed.txt"));
    // The old list was removed first, so a file found after this export could only come from this
    // run.
    settings->setValue(ProjectSettings::EXPORT_SETTINGS, TestExporter::TYPE_KEY, L"failValue",
                       L"", true);
    EXPECT_TRUE(project->exportData({}));
    EXPECT_FALSE(project->hadFailedRecords());
    EXPECT_FALSE(std::filesystem::exists(folder.native("failed.txt")));
}

TEST_F(RunController, ImporterThatCannotWriteItsFormatWritesNoList)
{
    // The settings match the previous test, but m_canWriteFailed is left at its default, so the
    // importer cannot write the list.
    project->setImporter(new TestImporter());
    project->setExporter(new TestExporter());
    settings->setValue(ProjectSettings::GLOBAL_SETTINGS, L"",
                       ProjectSettings::WRITE_LIST_OF_FAILED_DATA_SETS, L"true", false);
    settings->setValue(ProjectSettings::GLOBAL_SETTINGS, L"",
                       ProjectSettings::FILENAME_FOR_LIST_OF_FAILED_DATA_SETS,
                       folder.path("failed.txt"), false);
    settings->setValue(ProjectSettings::EXPORT_SETTINGS, TestExporter::TYPE_KEY, L"failValue",
                       L"2", true);
    ASSERT_TRUE(project->importData({{L"sourceFile", folder.path("in/a.txt")}}));
    // Drops the import's lines so that the loop below looks only at what the export wrote.
    protocol->lines.clear();
    EXPECT_TRUE(project->exportData({}));
    EXPECT_FALSE(std::filesystem::exists(folder.native("failed.txt")));
    for (const std::string& line : protocol->texts())
        EXPECT_EQ(line.find("failed datasets"), std::string::npos) << line;
}

TEST_F(RunController, ProtocolModeZeroSilencesFromTheNextImport)
{
    project->setImporter(new TestImporter());
    // The mode is changed after the protocol was installed, so importData must apply it at its
    // start for even the first line to be suppressed.
    settings->setValue(ProjectSettings::GLOBAL_SETTINGS, L"", ProjectSettings::PROTOCOL_MODE,
                       L"0", false);
    ASSERT_TRUE(project->importData({{L"sourceFile", folder.path("in/a.txt")}}));
    EXPECT_TRUE(protocol->lines.empty());
}

TEST_F(RunController, RejectedRowsAreCounted)
{
    // zz is not an int, so this row is rejected while the import as a whole still succeeds.
    TestImporter::s_sources[folder.path("in/bad.txt")] = {L"1;x", L"zz;y"};
    settings->setValue(ProjectSettings::IMPORT_SETTINGS, TestImporter::TYPE_KEY, L"columns",
                       L"A:int;B:string", false);
    project->setImporter(new TestImporter());
    ASSERT_TRUE(project->importData({{L"sourceFile", folder.path("in/bad.txt")}}));
    EXPECT_TRUE(project->hadRejectedRecords());
    // A second import without bad rows shows that the flag describes the last import only and does
    // not accumulate.
    ASSERT_TRUE(project->importData({{L"sourceFile", folder.path("in/a.txt")}}));
    EXPECT_FALSE(project->hadRejectedRecords());
}
