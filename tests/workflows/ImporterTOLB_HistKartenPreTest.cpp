#include "workflows/tolb/ImporterTOLB_HistKartenPre.h"

#include "TolbFixtures.h"
#include "core/DataStorage.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchDatabase.h"
#include "support/ScratchFolder.h"
#include "support/TestDatabase.h"
#include "utilities/StringHelpers.h"
#include "workflows/WorkflowPrototypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace ORVANE;
using TESTING::RecordingProtocol;
using TESTING::ScratchFolder;
using TESTSUPPORT::ScratchDatabase;

namespace
{
std::string narrow(const UTILITIES::String& text) { return UTILITIES::wideToNarrow(text); }

class HistoricMapImporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        if (!TESTSUPPORT::TestDatabase::setUpOdbc(folder.native()))
            GTEST_SKIP() << "no psqlODBC driver";
        for (ScratchDatabase* db : {&project, &maps, &sheets})
            ASSERT_TRUE(db->ready()) << db->error();
        ASSERT_TRUE(TESTING::executeScript(project, TESTING::tolbProjectSchema()))
            << project.error();
        ASSERT_TRUE(project.execute("INSERT INTO karten VALUES (1,'Blatt1','x',0)"));

        createWorkflowPrototypes(false);
        importer.reset(createImporter(UTXT("TOLB_HistKartenPre")));
        ASSERT_NE(importer, nullptr);
        protocol.setLevel(UTILITIES::Protocol::DEBUG_OUTPUT);
        importer->setProtocol(&protocol);
        setDatabase("MDB_Karten", "ODBC", maps.odbcConnectionString(), maps);
        setDatabase("MDB_Nomenklatur", "ODBC", sheets.odbcConnectionString(), sheets);
        setDatabase("Projekt", "PostgreSQL", project.connectionString(), project);

        folder.write("scans/a/Blatt 12 (alt).tif", "scan 12");
        folder.write("scans/a/Blatt3.tif", "scan 3a");
        folder.write("scans/b/Blatt3.tif", "scan 3b");
        folder.write("scans/b/c/Blatt5.tif", "scan 5");
        folder.write("scans/Blatt1.tif", "known");
    }

    void setDatabase(const std::string& prefix, const char* type, const std::string& connection,
                     const ScratchDatabase& db)
    {
        auto& settings = importer->getSettings();
        const auto set = [&](const std::string& key, const std::string& value)
        {
            ASSERT_TRUE(settings.setValue(UTILITIES::narrowToWide(prefix + key),
                                          UTILITIES::narrowToWide(value), true))
                << prefix + key;
        };
        set("DBType", type);
        set("DBConnectionString", connection);
        set("DBUsername", db.user());
        set("DBPassword", db.password());
    }

    // initDataStorage, openDataSource, loadData and closeDataSource as the import driver calls
    // them; the result of loadData.
    bool load()
    {
        EXPECT_TRUE(importer->initDataStorage(storage));
        EXPECT_TRUE(importer->openDataSource(folder.path("scans"))) << log();
        const bool loaded = importer->loadData(storage);
        EXPECT_TRUE(importer->closeDataSource()) << log();
        return loaded;
    }

    std::string log() const
    {
        std::string text;
        for (const auto& line : protocol.lines)
            text += "[" + std::to_string(line.level) + "] " + line.text + "\n";
        return text;
    }

    ScratchFolder folder;
    ScratchDatabase project{true};
    ScratchDatabase maps;
    ScratchDatabase sheets;
    RecordingProtocol protocol;
    DataStorage storage;
    std::unique_ptr<Importer> importer;
};

TEST_F(HistoricMapImporter, ImportsTheOneNewMapWithASingleFileAndCountsTheOthers)
{
    ASSERT_TRUE(TESTING::fillTolbArchives(maps, sheets, false)) << maps.error() << sheets.error();
    ASSERT_TRUE(load()) << log();

    ASSERT_EQ(storage.getRecordCount(), 1u) << log();
    Record record;
    ASSERT_TRUE(storage.getRecord(0, record));
    std::vector<std::string> values;
    for (const auto& value : record)
        values.push_back(narrow(value));
    const std::vector<std::string> expected = {"Blatt 12 (alt)",
                                               "tif",
                                               "12",
                                               "15.3.1936",
                                               "1.6.1935",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "",
                                               folder.native("scans/a/Blatt 12 (alt).tif"),
                                               "7126"};
    EXPECT_EQ(values, expected) << log();

    // Blatt5 has no editing state: the date validator refuses it in the fifth row.
    const auto refused = protocol.textsStartingWith("Fehler in Zeile '5': ");
    ASSERT_EQ(refused.size(), 1u) << log();
    EXPECT_GT(refused.front().size(), std::string("Fehler in Zeile '5': ").size());
    for (const char* line :
         {"1 Karte(n) in Projektdatenbank gefunden.", "Karten in MDB gefunden:5",
          "  davon bereits in Projektdatenbank vorhanden : 1",
          "  davon nicht als Datei gefunden: 2", "  davon erfolgreich importiert: 1",
          "Projektkarten mit Status '0': 1"})
        EXPECT_TRUE(protocol.contains(line)) << line << "\n" << log();
}

TEST_F(HistoricMapImporter, TakesTheDetailColumnsFromTheRowOfKindKAR)
{
    ASSERT_TRUE(TESTING::fillTolbArchives(maps, sheets, true)) << maps.error() << sheets.error();
    ASSERT_TRUE(load()) << log();
    ASSERT_EQ(storage.getRecordCount(), 1u) << log();
    Record record;
    ASSERT_TRUE(storage.getRecord(0, record));
    ASSERT_EQ(record.size(), 12u);
    EXPECT_EQ(narrow(record[5]), "25001");
    EXPECT_EQ(narrow(record[6]), "TK25");
    EXPECT_EQ(narrow(record[7]), "Ostalb");
    EXPECT_EQ(narrow(record[8]), "RfL");
    EXPECT_EQ(narrow(record[9]), "4.7.1940");
}

TEST_F(HistoricMapImporter, AMissingArchiveTableFailsTheLoadWithTheArchiveMessage)
{
    ASSERT_TRUE(sheets.execute(TESTING::TOLB_SHEET_ARCHIVE));
    EXPECT_FALSE(load());
    EXPECT_TRUE(protocol.contains("Fehler beim Zugriff auf die MDB-Datenbank.")) << log();
    EXPECT_FALSE(protocol.textsStartingWith("Fehlermeldung: ").empty()) << log();
    EXPECT_EQ(storage.getRecordCount(), 0u);
}

TEST_F(HistoricMapImporter, AnUnreachableProjectDatabaseFailsTheOpening)
{
    ASSERT_TRUE(importer->getSettings().setValue(UTXT("ProjektDBConnectionString"),
                                                 UTXT("host=127.0.0.1 port=1 dbname=x"), true));
    EXPECT_TRUE(importer->initDataStorage(storage));
    EXPECT_FALSE(importer->openDataSource(folder.path("scans")));
    EXPECT_TRUE(protocol.contains("Fehler beim Verbinden zur Datenbank:host=127.0.0.1 port=1 "
                                  "dbname=x"))
        << log();
    // The archives were connected before and are closed again without complaint.
    EXPECT_TRUE(importer->closeDataSource());
    EXPECT_EQ(protocol.textsStartingWith("Verbindung zu Datenbank: '").size(), 4u) << log();
}

TEST(HistoricMapImporterIdentity, IsRegisteredWithItsCaptionModeAndSettings)
{
    createWorkflowPrototypes(false);
    std::unique_ptr<Importer> importer(createImporter(UTXT("TOLB_HistKartenPre")));
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(narrow(importer->getDisplayName()), "TOLB Historische Karten - Initialisierung");
    EXPECT_EQ(narrow(importer->getActionCaption()), "Neue Karten laden");
    EXPECT_EQ(narrow(importer->getActionToolTip()),
              "Lädt Karten die neu zur MDB-Datenbank hinzugefügt wurden");
    EXPECT_EQ(importer->getSourceSelectionMode(), 2);
    auto& settings = importer->getSettings();
    EXPECT_EQ(narrow(settings.getValue(Importer::LAST_SELECTED_EXPORTER)), "TOLB_HistKartenPre");
    EXPECT_EQ(narrow(settings.getValue(UTXT("SQLCommandMDB_Karten2"))),
              "select * from Karten where Archnr=:ARCHNR and DokuArt='KAR'");
    for (const char* key : {"MDB_KartenDBType", "MDB_NomenklaturDBConnectionString",
                            "ProjektDBPassword", "MDB_DB_ParameterGroup"})
        EXPECT_NE(settings.find(UTILITIES::narrowToWide(key)), settings.end()) << key;
    DataStorage storage;
    ASSERT_TRUE(importer->initDataStorage(storage));
    EXPECT_EQ(storage.getColumnNames().size(), 12u);
}
} // namespace
