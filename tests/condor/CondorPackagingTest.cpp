/*
 * Tests how a project's imported records are cut into blocks and laid out in a working folder for
 * HTCondor nodes. A test typically chooses importer and exporter, imports records, adjusts
 * settings and calls createCondorPackages, then examines the folder, the protocol or the progress.
 * Block files are checked by loading their own settings and importing them again, which gives
 * records to compare with the project's storage. The helpers find the blocks through
 * workingFolder, so a test has to fill it from the cluster before using them. Refused runs are
 * expected to leave no working folder, and packing by itself must not call condor_submit.
 */
#include "CondorProjectFixture.h"
#include "importers/ImporterCSV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

using namespace TESTING;
using ORVANE::ProjectSettings;

namespace
{
// Adds the two sides of a round trip to the fixture: reimport gives what a node would read from a
// block, storedRecords what the project holds for the same records. Both return copies in record
// order, so the vectors compare directly.
class CondorPackaging : public CondorProject
{
protected:
    // The records of a block file as the CSV importer reads them back with the block's settings.
    std::vector<UTILITIES::StringList> reimport(std::size_t block)
    {
        const std::string blockFolder = workingFolder + "/Block_" + std::to_string(block);
        // Works on a settings object and folder of its own, so loading a block leaves the
        // project's settings as they are.
        ProjectSettings blockSettings(wide(folder.native("reader")));
        // The file names its definition without a folder, which does not lead to it from here, so
        // the values are taken as written.
        blockSettings.setValidateOnLoad(false);
        // Checks in here are EXPECT ones because GoogleTest's ASSERT macros return without a value
        // and cannot be used in a function that returns one.
        EXPECT_TRUE(
            blockSettings.load(wide(blockFolder + "/settings_" + std::to_string(block) + ".ini")));
        // The node finds the definition in its job folder; here it lies in the working folder.
        UTILITIES::Settings* group =
            blockSettings.getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, L"CSV");
        const std::string definition = narrow(group->getValue(L"dataStorageFormatFile"));
        // The name must have no folder part: the next step puts the working folder in front of it,
        // and a path from the packing machine would mean nothing on a node.
        EXPECT_EQ(definition.find('/'), std::string::npos) << "a bare name: " << definition;
        group->setValue(L"dataStorageFormatFile", wide(workingFolder + "/" + definition), false);
        // The reader holds a pointer to blockSettings and is declared after it, so it is destroyed
        // first.
        ORVANE::OrvaneProject reader(&blockSettings);
        reader.setImporter(ORVANE::createImporter(L"CSV"));
        ORVANE::RunParameters parameters;
        parameters.emplace(ORVANE::Importer::SOURCE_FILE,
                           wide(blockFolder + "/inputData_" + std::to_string(block) + ".txt"));
        EXPECT_TRUE(reader.importData(parameters));
        std::vector<UTILITIES::StringList> records;
        // Records are copied out of the storage, since the reader that owns it ends with this
        // function.
        for (std::size_t r = 0; r < reader.getDataStorage().getRecordCount(); ++r)
            records.push_back(*reader.getDataStorage().getRecord(r));
        return records;
    }

    // Both ends are zero-based and inclusive: 3 and 5 give three records, 9 and 9 give one. The
    // last index must lie below the record count.
    std::vector<UTILITIES::StringList> storedRecords(std::size_t first, std::size_t last)
    {
        std::vector<UTILITIES::StringList> records;
        for (std::size_t r = first; r <= last; ++r)
            records.push_back(*project->getDataStorage().getRecord(r));
        return records;
    }
};
} // namespace

TEST_F(CondorPackaging, BlocksFollowTheSplitSettings)
{
    struct Case
    {
        const char* name;
        int records;
        const char* method;
        // Kept as text, as the settings hold it, so that an unreadable number such as "abc" can be
        // tried too.
        const char* value;
        bool packed;
        // Count and size are the texts expected between the quotes in the protocol. They are
        // logged for refused runs as well, as one block holding all records.
        const char* blockCount;
        const char* blockSize;
        // Null for a run that is packed; otherwise the error expected. It also selects which group
        // of checks runs below.
        const char* message;
    };
    // A block count is turned into a size by integer division, at least 1, and the number of
    // blocks follows from that size. Count 3 of 10 gives size 3 and so 4 blocks, the last with one
    // record; count 6 of 10 gives size 1 and 10 blocks. A size above the record count is cut down
    // to it.
    const Case cases[] = {
        {"size 4 of 10", 10, "BlockSize", "4", true, "3", "4", nullptr},
        {"size above the records", 5, "BlockSize", "10", true, "1", "5", nullptr},
        {"count 3 of 10", 10, "BlockCount", "3", true, "4", "3", nullptr},
        {"count 4 of 10", 10, "BlockCount", "4", true, "5", "2", nullptr},
        {"count 6 of 10", 10, "BlockCount", "6", true, "10", "1", nullptr},
        {"count above the records", 5, "BlockCount", "10", true, "5", "1", nullptr},
        {"unreadable size", 10, "BlockSize", "abc", false, "1", "10",
         "Fehlerhafte Blockgröße für Condor-Verarbeitung."},
        {"no records", 0, "BlockCount", "3", false, "1", "0",
         "Fehlerhafte Blockanzahl für Condor-Verarbeitung."},
        {"unknown method", 10, "Halves", "3", false, "1", "10",
         "Unbekannte Aufteilungsmethode für Condor-Verarbeitung."},
    };
    useSampleElements();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, a message from an earlier case could satisfy the checks of the current
        // one.
        protocol->lines.clear();
        ASSERT_TRUE(import({writeRecords(c.records, "images", false)}));
        // The settings validators would refuse the bad values; the packer must cope anyway.
        (*settings->find(ProjectSettings::CONDOR_DATA_SET_SPLIT_METHOD)).second.m_value =
            wide(c.method);
        // Methods other than BlockSize, the unknown one included, write to the count key. The key
        // not chosen keeps its value from an earlier case, so the result must depend on the method
        // alone.
        const auto key = std::string(c.method) == "BlockSize" ? ProjectSettings::CONDOR_BLOCK_SIZE
                                                              : ProjectSettings::CONDOR_BLOCK_COUNT;
        (*settings->find(key)).second.m_value = wide(c.value);

        // A new cluster for each case, so the block directories counted below are those of this
        // run.
        CondorCluster cluster(project->getCondorBinDirectory());
        EXPECT_EQ(project->createCondorPackages(cluster), c.packed);
        EXPECT_TRUE(protocol->contains(std::string("Anzahl der Blöcke: '") + c.blockCount + "'"));
        EXPECT_TRUE(protocol->contains(std::string("Blockgröße: '") + c.blockSize + "'"));
        if (c.message)
        {
            EXPECT_TRUE(protocol->contains(c.message));
            // A refused run must leave no folder; this only proves something because successful
            // cases remove theirs.
            EXPECT_TRUE(workingFolders().empty());
        }
        else
        {
            EXPECT_EQ(std::to_string(cluster.getBlockDirectories().size()), c.blockCount);
            EXPECT_TRUE(protocol->contains("Condorinitialsierung abgeschlossen."));
            // Removed before the next case, since the refused ones expect to find no working
            // folder at all.
            EXPECT_TRUE(cluster.removeWorkingFolder());
        }
    }
    EXPECT_TRUE(callsOf("condor_submit").empty());
}

TEST_F(CondorPackaging, ProgressRunsThroughTheBlocksAndTheCopies)
{
    useSampleElements();
    ASSERT_TRUE(import({writeRecords(10, "images", false)}));
    // Cleared after the import, so that only the reports of the packing are compared.
    progress.progress.clear();
    progress.statuses.clear();
    CondorCluster cluster(project->getCondorBinDirectory());
    ASSERT_TRUE(project->createCondorPackages(cluster));
    // The blocks share the first 60 percent: ten records in blocks of three make four blocks, 60 /
    // 4 = 15 each. The last three values belong to the steps after the blocks.
    EXPECT_EQ(progress.progress, (std::vector<std::uint32_t>{15, 30, 45, 60, 90, 95, 100}));
    EXPECT_EQ(progress.statuses,
              (std::vector<std::string>{"Erstelle Pakete für Condor-Verarbeitung ...",
                                        "Kopiere benötigte Dateien ..."}));
}

TEST_F(CondorPackaging, BlockFilesReadBackToTheirRecordsWithTheirSettings)
{
    useSampleElements();
    setGlobal(ProjectSettings::PROTOCOL_MODE, "2");
    ASSERT_TRUE(import({writeRecords(10, "images", false)}));
    CondorCluster cluster(project->getCondorBinDirectory());
    ASSERT_TRUE(project->createCondorPackages(cluster))
        << ::testing::PrintToString(protocol->texts());
    // reimport reads this member, so it must be set before the loop.
    workingFolder = narrow(cluster.getWorkingFolderPath());

    // Only the owner may enter the folders or read the files, which hold the user's records and
    // settings.
    EXPECT_EQ(modeOf(workingFolder), 0700u);
    // First and last record of each block for ten records in blocks of three; the fourth block
    // takes the one left over.
    const std::size_t ranges[][2] = {{0, 2}, {3, 5}, {6, 8}, {9, 9}};
    for (std::size_t block = 0; block < 4; ++block)
    {
        SCOPED_TRACE(block);
        const std::string b = std::to_string(block);
        const std::string blockFolder = workingFolder + "/Block_" + b;
        EXPECT_EQ(modeOf(blockFolder), 0700u);
        EXPECT_EQ(modeOf(blockFolder + "/inputData_" + b + ".txt"), 0600u);
        EXPECT_EQ(modeOf(blockFolder + "/settings_" + b + ".ini"), 0600u);
        EXPECT_EQ(reimport(block), storedRecords(ranges[block][0], ranges[block][1]));

        // Loaded afresh, because reimport puts the working folder in front of the definition's
        // name in its own object, while the bare name is checked here.
        ProjectSettings blockSettings(wide(folder.native("reader")));
        blockSettings.setValidateOnLoad(false);
        ASSERT_TRUE(blockSettings.load(wide(blockFolder + "/settings_" + b + ".ini")));
        // Marks the run on the node as a client; such a run refuses to pack again, as
        // OnlyAMasterPacks shows.
        EXPECT_EQ(narrow(blockSettings.getValue(ProjectSettings::IS_CONDOR_CLIENT)), "true");
        // The block number in the protocol and failed-list names keeps the output of different
        // blocks apart.
        EXPECT_EQ(narrow(blockSettings.getValue(ProjectSettings::FILENAME_OF_EXTERNAL_PROTOCOL)),
                  "protocol_" + b + ".txt");
        EXPECT_EQ(narrow(blockSettings.getValue(ProjectSettings::USE_EXTERNAL_FILE_FOR_PROTOCOL)),
                  "true");
        EXPECT_EQ(
            narrow(blockSettings.getValue(ProjectSettings::FILENAME_FOR_LIST_OF_FAILED_DATA_SETS)),
            "failedList_" + b + ".txt");
        EXPECT_EQ(narrow(blockSettings.getValue(ProjectSettings::WRITE_LIST_OF_FAILED_DATA_SETS)),
                  "true");
        EXPECT_EQ(narrow(blockSettings
                             .getSettingsGroup(ProjectSettings::EXPORT_SETTINGS,
                                               L"ERDAS Apollo Image Manager")
                             ->getValue(L"exporterMappingFile")),
                  "images-mapping.xml");
        EXPECT_EQ(narrow(blockSettings.getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, L"CSV")
                             ->getValue(L"dataStorageFormatFile")),
                  "images-format.xml");
    }
    // Files common to the blocks lie once, directly in the working folder. It is flat, so the
    // catalogue's place is carried in its name, with # between the parts.
    for (const char* name : {"images-format.xml", "images-mapping.xml",
                             "Localisation#de_DE#LC_MESSAGES#orvane.mo", "libimgjobs.so", "Orvane"})
        EXPECT_TRUE(std::filesystem::exists(workingFolder + "/" + name)) << name;
}

// File/Dir records have no file format of their own to be cut up, so the packer writes CSV blocks
// with a generated definition, and the nodes must be told to use the CSV importer instead of the
// project's.
TEST_F(CondorPackaging, AnImporterWithoutOwnWriterGivesCsvBlocks)
{
    project->setImporter(ORVANE::createImporter(L"File/Dir"));
    project->setExporter(ORVANE::createExporter(L"ERDAS Apollo Image Manager"));
    setGroup(ProjectSettings::EXPORT_SETTINGS, "ERDAS Apollo Image Manager", "exporterMappingFile",
             std::string(ORVANE_SAMPLES_DIR) + "/images-mapping.xml");
    // Semicolons are no delimiter in the blocks' tab-separated files.
    std::vector<std::string> sources;
    for (const char* name : {"a;1.tif", "b ü.tif", "c.tif", "d.tif", "e.tif"})
        sources.push_back(narrow(folder.write(std::string("files/") + name, "x")));
    ASSERT_TRUE(import(sources));
    ASSERT_EQ(project->getDataStorage().getRecordCount(), 5u);
    // Five records at count 2 give size 5 / 2 = 2, hence three blocks: records 0-1, 2-3 and 4.
    setGlobal(ProjectSettings::CONDOR_BLOCK_COUNT, "2");

    CondorCluster cluster(project->getCondorBinDirectory());
    ASSERT_TRUE(project->createCondorPackages(cluster))
        << ::testing::PrintToString(protocol->texts());
    workingFolder = narrow(cluster.getWorkingFolderPath());
    // HTCondor writes a quote inside a quoted argument string as two quotes, so the node receives
    // --importer="CSV".
    EXPECT_NE(readText(workingFolder + "/condorDef.txt").find("--importer=\"\"CSV\"\""),
              std::string::npos);
    // The comma in front shows the generated definition as a further entry of a list, not just
    // mentioned somewhere.
    EXPECT_NE(readText(workingFolder + "/condorDef.txt").find(", inputDataFormat.xml"),
              std::string::npos);
    EXPECT_EQ(reimport(0), storedRecords(0, 1));
    EXPECT_EQ(reimport(1), storedRecords(2, 3));
    EXPECT_EQ(reimport(2), storedRecords(4, 4));
    ProjectSettings blockSettings(wide(folder.native("reader")));
    blockSettings.setValidateOnLoad(false);
    ASSERT_TRUE(blockSettings.load(wide(workingFolder + "/Block_0/settings_0.ini")));
    // The setting holds the two characters backslash and t, not a tab character.
    EXPECT_EQ(narrow(blockSettings.getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, L"CSV")
                         ->getValue(L"tokenDelimiter")),
              "\\t");
}

TEST_F(CondorPackaging, SecretsOfOtherElementsStayOffTheNodes)
{
    useSampleElements();
    // This run imports with CSV, so the Database group is filled but plays no part in it.
    setGroup(ProjectSettings::IMPORT_SETTINGS, "Database", "DBPassword", "geheim");
    ASSERT_TRUE(import({writeRecords(2, "images", false)}));
    CondorCluster cluster(project->getCondorBinDirectory());
    ASSERT_TRUE(project->createCondorPackages(cluster));
    workingFolder = narrow(cluster.getWorkingFolderPath());

    ProjectSettings blockSettings(wide(folder.native("reader")));
    ASSERT_TRUE(blockSettings.load(wide(workingFolder + "/Block_0/settings_0.ini")));
    EXPECT_EQ(narrow(blockSettings.getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, L"Database")
                         ->getValue(L"DBPassword")),
              "");
    // Packing must strip its own copy; clearing the value in the live settings would cost the user
    // the password.
    EXPECT_EQ(narrow(settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, L"Database")
                         ->getValue(L"DBPassword")),
              "geheim")
        << "the user's own settings keep it";
}

TEST_F(CondorPackaging, BlockSettingsOfADatabaseRunHoldNoPassword)
{
    // A Database -> ISO run: the records travel as CSV blocks, so the nodes need nothing of the
    // database, least of all its password.
    useSampleElements();
    // The records come from a CSV file, so no database is needed; they stay in the storage when
    // the importer is exchanged afterwards.
    ASSERT_TRUE(import({writeRecords(3, "images", false)}));
    project->setImporter(ORVANE::createImporter(L"Database"));
    setGroup(ProjectSettings::IMPORT_SETTINGS, "Database", "DBConnectionString",
             "host=127.0.0.1 dbname=bilder user=orvane password=geheim1");
    setGroup(ProjectSettings::IMPORT_SETTINGS, "Database", "DBPassword", "geheim2");
    setGroup(ProjectSettings::IMPORT_SETTINGS, "Database", "dataStorageFormatFile",
             std::string(ORVANE_SAMPLES_DIR) + "/images-format.xml");
    // Set anew once the Database group is filled, so the importer in use was created with the
    // finished settings in place.
    project->setImporter(ORVANE::createImporter(L"Database"));
    // Three records at count 2 give blocks of 3 / 2 = 1 record, so both blocks visited below
    // exist.
    setGlobal(ProjectSettings::CONDOR_BLOCK_COUNT, "2");
    CondorCluster cluster(project->getCondorBinDirectory());
    ASSERT_TRUE(project->createCondorPackages(cluster))
        << ::testing::PrintToString(protocol->texts());
    workingFolder = narrow(cluster.getWorkingFolderPath());

    for (int block = 0; block < 2; ++block)
    {
        SCOPED_TRACE(block);
        const std::string b = std::to_string(block);
        std::string text = readText(workingFolder + "/Block_" + b + "/settings_" + b + ".ini");
        // An empty text would pass every search for something that must be absent.
        ASSERT_FALSE(text.empty());
        // Lower case lets one spelling find a key however it is written. The parameter is unsigned
        // char because tolower is undefined for negative values, which bytes of umlauts can be.
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The common stem "geheim" finds both passwords, the one inside the connection string and
        // the separate one.
        for (const char* secret : {"password=", "pwd=", "geheim", "dbconnectionstring"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        // Only the groups of the run's block reader and exporter travel.
        EXPECT_NE(text.find("erdas apollo image manager"), std::string::npos);
        // Searched with its quotes, so that only the group name counts and not the word within
        // some other text.
        EXPECT_EQ(text.find("\"database\""), std::string::npos);
        ProjectSettings blockSettings(wide(folder.native("reader")));
        blockSettings.setValidateOnLoad(false);
        ASSERT_TRUE(
            blockSettings.load(wide(workingFolder + "/Block_" + b + "/settings_" + b + ".ini")));
        EXPECT_EQ(narrow(blockSettings
                             .getSettingsGroup(ProjectSettings::EXPORT_SETTINGS,
                                               L"ERDAS Apollo Image Manager")
                             ->getValue(L"exporterMappingFile")),
                  "images-mapping.xml");
    }
    EXPECT_EQ(narrow(settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, L"Database")
                         ->getValue(L"DBConnectionString")),
              "host=127.0.0.1 dbname=bilder user=orvane password=geheim1")
        << "the user's own settings keep it";
}

// Each case breaks the packing in a different way and expects a message naming the cause, no
// finished packing and no folder left over.
TEST_F(CondorPackaging, AFailedPackingLeavesNothingAndSubmitsNothing)
{
    struct Case
    {
        const char* name;
        // Run inside the loop rather than when the table is built, so a case sets up the project
        // just before its own packing. A failed ASSERT in it leaves only the lambda, not the test.
        std::function<void()> prepare;
        const char* message;
    };
    const Case cases[] = {
        {"missing mapping file",
         [&]
         {
             useSampleElements();
             ASSERT_TRUE(import({writeRecords(4, "images", false)}));
             (*settings
                   ->getSettingsGroup(ProjectSettings::EXPORT_SETTINGS,
                                      L"ERDAS Apollo Image Manager")
                   ->find(L"exporterMappingFile"))
                 .second.m_value = wide(folder.native("gone/mapping.xml"));
             // The exporter is replaced after the path was changed, so the one that packs was
             // created with the missing file already in the settings.
             project->setExporter(ORVANE::createExporter(L"ERDAS Apollo Image Manager"));
         },
         "gone/mapping.xml"},
        {"two job files of one name",
         [&]
         {
             // A mapping file under the definition's name: its content is a proper mapping, but
             // both would need the same place in the flat working folder.
             folder.write("other/images-format.xml",
                          readText(std::string(ORVANE_SAMPLES_DIR) + "/images-mapping.xml"));
             useSampleElements(folder.native("other/images-format.xml"));
             ASSERT_TRUE(import({writeRecords(4, "images", false)}));
         },
         "images-format.xml"},
        {"tab in a value",
         [&]
         {
             project->setImporter(ORVANE::createImporter(L"File/Dir"));
             project->setExporter(ORVANE::createExporter(L"ERDAS Apollo Image Manager"));
             // The mapping is set back to the sample, because the case before left it pointing at
             // the file with the clashing name.
             setGroup(ProjectSettings::EXPORT_SETTINGS, "ERDAS Apollo Image Manager",
                      "exporterMappingFile",
                      std::string(ORVANE_SAMPLES_DIR) + "/images-mapping.xml");
             // The blocks separate values by tabs, so a tab in a file name would split one value
             // into two. The bad name comes second, and the message counts from 1, hence
             // "Datensatz 2".
             ASSERT_TRUE(import({narrow(folder.write("files/a.tif", "x")),
                                 narrow(folder.write("files/b\tc.tif", "x"))}));
         },
         "Der Datensatz 2 enthält einen Tabulator"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        protocol->lines.clear();
        c.prepare();
        CondorCluster cluster(project->getCondorBinDirectory());
        EXPECT_FALSE(project->createCondorPackages(cluster));
        const std::vector<std::string> texts = protocol->texts();
        // Looks for a part of each text, as the expected strings are only fragments such as the
        // end of a path or a file name.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string& text)
                                { return text.find(c.message) != std::string::npos; }))
            << ::testing::PrintToString(texts);
        EXPECT_FALSE(protocol->contains("Condorinitialsierung abgeschlossen."));
        // The cluster still exists here, so the folder must have been removed by the failed
        // packing itself and not by the cluster's destructor.
        EXPECT_TRUE(workingFolders().empty());
    }
    EXPECT_TRUE(callsOf("condor_submit").empty());
}

// A master is a project with Condor switched on that is not itself a client. The test changes one
// of the two settings at a time.
TEST_F(CondorPackaging, OnlyAMasterPacks)
{
    useSampleElements();
    ASSERT_TRUE(import({writeRecords(2, "images", false)}));
    // Changed after the import, so that the refusal comes from the role and not from a lack of
    // records.
    setGlobal(ProjectSettings::IS_CONDOR_CLIENT, "true");
    EXPECT_FALSE(project->isCondorMaster());
    EXPECT_TRUE(project->isCondorClient());
    CondorCluster cluster(project->getCondorBinDirectory());
    EXPECT_FALSE(project->createCondorPackages(cluster));
    EXPECT_TRUE(
        protocol->contains("Fehler, Condor kann nur im 'Master' mode initialisiert werden."));
    setGlobal(ProjectSettings::IS_CONDOR_CLIENT, "false");
    EXPECT_TRUE(project->isCondorMaster());
    // The configured installation folder plus "/bin/"; the closing slash is part of the value.
    EXPECT_EQ(narrow(project->getCondorBinDirectory()), standIn() + "/bin/");
    // Being no client is not enough: with Condor switched off the project is no master either.
    setGlobal(ProjectSettings::USE_CONDOR, "false");
    EXPECT_FALSE(project->isCondorMaster());
}
