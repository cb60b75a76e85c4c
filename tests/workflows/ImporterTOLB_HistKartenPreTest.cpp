/*
 * Runs the importer registered as TOLB_HistKartenPre against three scratch databases, two map
 * archives and a project database, plus a folder of scan files. The fixture points the importer's
 * settings at the databases, and load() takes it through its calls in the order initDataStorage,
 * openDataSource, loadData, closeDataSource. Results are then read from two places: the records
 * left in the DataStorage and the messages caught by the recording protocol. A derived fixture
 * repeats this with 250 generated maps whose expected records are computed from their index. The
 * last test needs no database and looks only at the importer's registration and settings.
 */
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
#include <ctime>
#include <filesystem>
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

// Holds one importer with the databases, folder, protocol and storage it works on. The archives
// start without tables, so each test chooses their content before it calls load().
class HistoricMapImporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without
        // the test database reports skipped tests instead of failed ones.
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        if (!TESTSUPPORT::TestDatabase::setUpOdbc(folder.native()))
            GTEST_SKIP() << "no psqlODBC driver";
        // A fatal failure here ends SetUp with the database's own error, before statements are
        // sent to a database that did not come up.
        for (ScratchDatabase* db : {&project, &maps, &sheets})
            ASSERT_TRUE(db->ready()) << db->error();
        ASSERT_TRUE(TESTING::executeScript(project, TESTING::tolbProjectSchema()))
            << project.error();
        // Makes Blatt1 a map the project already has. Its scan is written below as well, so it
        // must be counted as present although a file for it exists.
        ASSERT_TRUE(project.execute("INSERT INTO karten VALUES (1,'Blatt1','x',0)"));

        // The prototypes are created before createImporter is asked for one of them by name.
        createWorkflowPrototypes(false);
        importer.reset(createImporter(UTXT("TOLB_HistKartenPre")));
        ASSERT_NE(importer, nullptr);
        protocol.setLevel(UTILITIES::Protocol::DEBUG_OUTPUT);
        // The importer is handed the address of a fixture member, so the protocol has to outlive
        // it; the member order below sees to that.
        importer->setProtocol(&protocol);
        // The two archives are reached through ODBC and the project through a PostgreSQL
        // connection string, so one load covers both kinds of connection.
        setDatabase("MDB_Karten", "ODBC", maps.odbcConnectionString(), maps);
        setDatabase("MDB_Nomenklatur", "ODBC", sheets.odbcConnectionString(), sheets);
        setDatabase("Projekt", "PostgreSQL", project.connectionString(), project);

        // The scans lie at different depths, from scans/ down to scans/b/c, so a file is found
        // only if the search descends. Blatt3 exists in two folders, and one name contains blanks
        // and brackets.
        folder.write("scans/a/Blatt 12 (alt).tif", "scan 12");
        folder.write("scans/a/Blatt3.tif", "scan 3a");
        folder.write("scans/b/Blatt3.tif", "scan 3b");
        folder.write("scans/b/c/Blatt5.tif", "scan 5");
        folder.write("scans/Blatt1.tif", "known");
    }

    // Fills the four connection settings of one database. The keys are the prefix joined to a
    // fixed ending, so "MDB_Karten" and "DBType" give "MDB_KartenDBType".
    void setDatabase(const std::string& prefix, const char* type, const std::string& connection,
                     const ScratchDatabase& db)
    {
        auto& settings = importer->getSettings();
        const auto set = [&](const std::string& key, const std::string& value)
        {
            // ASSERT_TRUE returns from the lambda only: after a refused key the remaining ones are
            // still set and SetUp goes on, with the failure naming the key.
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
        // EXPECT instead of ASSERT, because load() returns a value and because the source must
        // still be closed when an earlier step fails.
        EXPECT_TRUE(importer->openDataSource(folder.path("scans"))) << log();
        // The result is kept until the source is closed, so tests that expect a failed load also
        // check that closing afterwards succeeds.
        const bool loaded = importer->loadData(storage);
        EXPECT_TRUE(importer->closeDataSource()) << log();
        return loaded;
    }

    // Joins the recorded messages, one per line with the level in front, as text for failure
    // output.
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
    // Declared last and therefore destroyed first, while the protocol it was given still exists.
    std::unique_ptr<Importer> importer;
};

TEST_F(HistoricMapImporter, ImportsTheOneNewMapWithASingleFileAndCountsTheOthers)
{
    // With false the archives hold no detail row for the new map, which is why fields 5 to 9 of
    // the expected record are empty; the tests that pass true find them filled.
    ASSERT_TRUE(TESTING::fillTolbArchives(maps, sheets, false)) << maps.error() << sheets.error();
    ASSERT_TRUE(load()) << log();

    ASSERT_EQ(storage.getRecordCount(), 1u) << log();
    Record record;
    ASSERT_TRUE(storage.getRecord(0, record));
    std::vector<std::string> values;
    for (const auto& value : record)
        values.push_back(narrow(value));
    // Order matters, since the vectors are compared position by position. Dates are written
    // without leading zeros, and the file path is the native form of the one scan that matches the
    // name.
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
    // The text must go on after the prefix, so that the validator's reason is part of the message.
    EXPECT_GT(refused.front().size(), std::string("Fehler in Zeile '5': ").size());
    // The counts account for the five archive maps: 1 already known, 2 without a usable file, 1
    // imported and 1 refused by the validator.
    for (const char* line :
         {"1 Karte(n) in Projektdatenbank gefunden.", "Karten in MDB gefunden:5",
          "  davon bereits in Projektdatenbank vorhanden : 1",
          "  davon nicht als Datei gefunden: 2", "  davon erfolgreich importiert: 1",
          "Projektkarten mit Status '0': 1"})
        EXPECT_TRUE(protocol.contains(line)) << line << "\n" << log();
}

TEST_F(HistoricMapImporter, FindsTheDetailsOfASingleNewMapWhateverTypeTheArchiveNumberHas)
{
    ASSERT_TRUE(TESTING::fillTolbArchives(maps, sheets, true)) << maps.error() << sheets.error();
    // Blatt 12 (alt) is then the only new map with a file.
    std::filesystem::remove(folder.native("scans/b/c/Blatt5.tif"));
    for (const char* type : {"integer", "text", "bigint", "numeric"})
    {
        SCOPED_TRACE(type);
        // The USING clause converts the values already stored. PostgreSQL would otherwise refuse
        // the step from text to bigint, for which it has no assignment cast.
        ASSERT_TRUE(maps.execute(std::string("ALTER TABLE Karten ALTER COLUMN Archnr TYPE ") +
                                 type + " USING Archnr::" + type))
            << maps.error();
        // Storage and protocol are shared by the four passes. Left uncleared, an earlier pass
        // would add to the record count, and its messages could satisfy the check on the log.
        storage.clear();
        protocol.lines.clear();
        ASSERT_TRUE(load()) << log();
        ASSERT_EQ(storage.getRecordCount(), 1u) << log();
        Record record;
        ASSERT_TRUE(storage.getRecord(0, record));
        // Fatal, because the next check indexes into the record.
        ASSERT_EQ(record.size(), 12u);
        // The kind of map comes from the detail row.
        EXPECT_EQ(narrow(record[6]), "TK25") << log();
        EXPECT_TRUE(protocol.contains("  davon erfolgreich importiert: 1")) << log();
    }
}

TEST_F(HistoricMapImporter, TakesTheDetailColumnsFromTheRowOfKindKAR)
{
    // True adds the detail data, so the five fields that stay empty in the first test carry values
    // here.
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

// Maps Karte_000 ... Karte_249 (archive number = index): the project knows Karte_007, every 31st
// has no file, every 50th no editing state, every even one a detail row of its own.
class ManyHistoricMaps : public HistoricMapImporter
{
protected:
    static constexpr int MAPS = 250;

    void SetUp() override
    {
        HistoricMapImporter::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be asked for here before the databases are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Takes number 2 because the base SetUp has already inserted row 1.
        ASSERT_TRUE(project.execute("INSERT INTO karten VALUES (2,'Karte_007','x',0)"));
        ASSERT_TRUE(maps.execute(TESTING::TOLB_MAP_ARCHIVE));
        ASSERT_TRUE(sheets.execute(TESTING::TOLB_SHEET_ARCHIVE));
        const std::string last = std::to_string(MAPS - 1);
        // In PostgreSQL % binds tighter than ||, so the sheet key is 'n' followed by the
        // remainder: map 8 gets 'n1'. The date is the first of January 1936 plus g days, or NULL
        // for multiples of 50.
        ASSERT_TRUE(maps.execute(
            "INSERT INTO Karten SELECT 'Karte_' || lpad(g::text, 3, '0'), 'tif', g, CASE WHEN "
            "g % 50 = 0 THEN NULL ELSE date '1936-01-01' + g END, date '1935-06-01', "
            "'n' || g % 7, 'ANS' FROM generate_series(0, " +
            last + ") g"))
            << maps.error();
        // Detail rows go into the same table, with no name and the kind 'KAR', and share only the
        // archive number with their map. The step of 2 gives 125 of them, yet the importer must
        // still report 250 maps.
        ASSERT_TRUE(maps.execute("INSERT INTO Karten SELECT NULL, NULL, g, NULL, NULL, NULL, "
                                 "'KAR', (25000 + g)::text, 'K' || g, 'Gebiet ' || g, 'H' || g, "
                                 "date '1940-01-01' + g FROM generate_series(0, " +
                                 last + ", 2) g"))
            << maps.error();
        // One row per remainder 0 to 6, so 'n1' leads to sheet number '71'.
        ASSERT_TRUE(sheets.execute("INSERT INTO Ref_Kartenblattnomenklatur SELECT 'n' || g, "
                                   "'7' || g FROM generate_series(0, 6) g"))
            << sheets.error();
        for (int g = 0; g < MAPS; ++g)
            if (g % 31 != 0)
                folder.write("scans/f" + std::to_string(g % 4) + "/" + name(g) + ".tif", "x");
    }

    // Must pad as lpad does in the insert above, or files and rows no longer match: 7 becomes
    // "Karte_007". Valid for 0 to 999, since the number of zeros is an unsigned difference.
    static std::string name(int g)
    {
        std::string digits = std::to_string(g);
        return "Karte_" + std::string(3 - digits.size(), '0') + digits;
    }

    // The date `days` after the given one, as the record writes it.
    static std::string dateAfter(int year, int month, int day, int days)
    {
        std::tm date{};
        date.tm_year = year - 1900;
        date.tm_mon = month - 1;
        // The day may run past the end of the month; mktime carries it over. Day 1 plus 60 in
        // January 1936 is day 61, which becomes "1.3.1936" because that February has 29 days.
        date.tm_mday = day + days;
        // Noon keeps the calendar day unchanged if mktime moves the time by an hour for daylight
        // saving.
        date.tm_hour = 12;
        std::mktime(&date);
        return std::to_string(date.tm_mday) + "." + std::to_string(date.tm_mon + 1) + "." +
               std::to_string(date.tm_year + 1900);
    }

    // The record of map g as the importer must make it.
    std::vector<std::string> expectedRecord(int g) const
    {
        // Mirrors the inserts in SetUp and must change with them. Map 8 gives "9.1.1936", "25008",
        // "K8", "Gebiet 8", "H8", "9.1.1940", a path in scans/f0 and sheet number "71".
        const bool detail = g % 2 == 0;
        return {name(g),
                "tif",
                std::to_string(g),
                dateAfter(1936, 1, 1, g),
                "1.6.1935",
                detail ? std::to_string(25000 + g) : "",
                detail ? "K" + std::to_string(g) : "",
                detail ? "Gebiet " + std::to_string(g) : "",
                detail ? "H" + std::to_string(g) : "",
                detail ? dateAfter(1940, 1, 1, g) : "",
                folder.native("scans/f" + std::to_string(g % 4) + "/" + name(g) + ".tif"),
                "7" + std::to_string(g % 7)};
    }

    std::vector<std::string> record(std::size_t index) const
    {
        Record values;
        EXPECT_TRUE(storage.getRecord(index, values));
        std::vector<std::string> texts;
        for (const auto& value : values)
            texts.push_back(narrow(value));
        return texts;
    }
};

TEST_F(ManyHistoricMaps, EachMapTakesItsOwnDetailRowAndSheetNumber)
{
    ASSERT_TRUE(load()) << log();
    // Advances only for maps that must have been stored, so the comparison also requires the
    // records to follow the archive numbers.
    std::size_t index = 0;
    for (int g = 0; g < MAPS; ++g)
    {
        SCOPED_TRACE(g);
        // Row numbers start at 1 and also count known maps and maps without a file. The closing
        // quote in the prefix keeps row 5 from matching row 51.
        const std::string refusal = "Fehler in Zeile '" + std::to_string(g + 1) + "': ";
        // Map 0 has neither date nor file and is counted as missing, not refused. That leaves 50,
        // 100, 150 and 200, reported as rows 51, 101, 151 and 201.
        const bool refused = g % 50 == 0 && g % 31 != 0;
        EXPECT_EQ(protocol.textsStartingWith(refusal).size(), refused ? 1u : 0u);
        if (g == 7 || g % 31 == 0 || refused)
            continue;
        ASSERT_LT(index, storage.getRecordCount());
        EXPECT_EQ(record(index++), expectedRecord(g));
    }
    // Rules out surplus records: 250 maps less 1 known, 9 without a file and 4 refused leave 236.
    EXPECT_EQ(storage.getRecordCount(), index);
    for (const std::string& line :
         {"Karten in MDB gefunden:" + std::to_string(MAPS),
          std::string("  davon bereits in Projektdatenbank vorhanden : 1"),
          std::string("  davon nicht als Datei gefunden: 9"),
          "  davon erfolgreich importiert: " + std::to_string(index)})
        EXPECT_TRUE(protocol.contains(line)) << line << "\n" << log();
}

TEST_F(ManyHistoricMaps, ADetailStatementFailingForOneMapKeepsTheRecordsOfTheMapsBeforeIt)
{
    // Fails for archive number 120 alone, whichever rows the server reads to answer it.
    ASSERT_TRUE(importer->getSettings().setValue(
        UTXT("SQLCommandMDB_Karten2"),
        UTXT("select * from Karten where Archnr=:ARCHNR and DokuArt='KAR' and "
             "(case when :ARCHNR = 120 then 1 / (Archnr - Archnr) else 1 end) = 1"),
        true));
    EXPECT_FALSE(load());
    EXPECT_TRUE(protocol.contains("Fehler beim Zugriff auf die MDB-Datenbank.")) << log();
    const auto details = protocol.textsStartingWith("Fehlermeldung: ");
    EXPECT_TRUE(std::any_of(details.begin(), details.end(),
                            [](const std::string& detail)
                            { return detail.find("division by zero") != std::string::npos; }))
        << log();
    // The summary must be missing, since the load broke off before its end.
    EXPECT_TRUE(protocol.textsStartingWith("Karten in MDB gefunden:").empty()) << log();

    // Maps 0 ... 119: 7 is known, 0, 31, 62 and 93 have no file, 50 and 100 are refused.
    std::size_t index = 0;
    for (int g = 1; g < 120; ++g)
        if (g != 7 && g % 31 != 0 && g % 50 != 0)
        {
            SCOPED_TRACE(g);
            ASSERT_LT(index, storage.getRecordCount());
            EXPECT_EQ(record(index++), expectedRecord(g));
        }
    // Checks the loop's own filter: 119 maps less 1 known, 3 without a file and 2 refused.
    EXPECT_EQ(index, 113u);
    EXPECT_EQ(storage.getRecordCount(), index);
}

TEST_F(HistoricMapImporter, AMissingArchiveTableFailsTheLoadWithTheArchiveMessage)
{
    // Only the sheet table is created. Opening still succeeds, as load() expects, and the error
    // arises when the maps are read.
    ASSERT_TRUE(sheets.execute(TESTING::TOLB_SHEET_ARCHIVE));
    EXPECT_FALSE(load());
    EXPECT_TRUE(protocol.contains("Fehler beim Zugriff auf die MDB-Datenbank.")) << log();
    EXPECT_FALSE(protocol.textsStartingWith("Fehlermeldung: ").empty()) << log();
    EXPECT_EQ(storage.getRecordCount(), 0u);
}

TEST_F(HistoricMapImporter, AnUnreachableProjectDatabaseFailsTheOpening)
{
    // Replaces the connection string set by SetUp; nothing is expected to listen on port 1.
    ASSERT_TRUE(importer->getSettings().setValue(UTXT("ProjektDBConnectionString"),
                                                 UTXT("host=127.0.0.1 port=1 dbname=x"), true));
    EXPECT_TRUE(importer->initDataStorage(storage));
    EXPECT_FALSE(importer->openDataSource(folder.path("scans")));
    EXPECT_TRUE(protocol.contains("Fehler beim Verbinden zur Datenbank:host=127.0.0.1 port=1 "
                                  "dbname=x"))
        << log();
    // The archives were connected before and are closed again without complaint.
    EXPECT_TRUE(importer->closeDataSource());
    // Two archives with one message for connecting and one for closing each make four; the project
    // database adds none.
    EXPECT_EQ(protocol.textsStartingWith("Verbindung zu Datenbank: '").size(), 4u) << log();
}

// A plain TEST under a suite name of its own, because GoogleTest does not allow TEST and TEST_F in
// one suite. Without the fixture it also runs where no database is available.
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
    // Only the presence of these keys is checked; the first three follow the prefix scheme that
    // setDatabase relies on.
    for (const char* key : {"MDB_KartenDBType", "MDB_NomenklaturDBConnectionString",
                            "ProjektDBPassword", "MDB_DB_ParameterGroup"})
        EXPECT_NE(settings.find(UTILITIES::narrowToWide(key)), settings.end()) << key;
    DataStorage storage;
    ASSERT_TRUE(importer->initDataStorage(storage));
    // Matches the twelve fields the loading tests find in a record.
    EXPECT_EQ(storage.getColumnNames().size(), 12u);
}
} // namespace
