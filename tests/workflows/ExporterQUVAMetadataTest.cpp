/*
 * Runs the metadata exporter against a PostgreSQL database of the test's own and compares table
 * rows, failed records and protocol with what each input should give. SetUp creates the empty
 * table and hands over the connection; negative() supplies a complete valid record in which a test
 * changes just the values it is about. Rows are read back on the test's own connection, so only
 * committed data counts. Within one test the table keeps its rows from run to run while the
 * protocol starts anew, and the cases for insert, skip and update build on that order. Without a
 * test database the fixture skips its tests.
 */
#include "workflows/quva/ExporterQUVAMetadata.h"

#include "WorkflowExportRun.h"
#include "support/QuvaTables.h"
#include "support/ScratchDatabase.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using TESTING::WorkflowExportRun;
using TESTSUPPORT::ScratchDatabase;

namespace
{
// negative() picks its values by column name, so this order can change without touching the
// records. The input column ARCHIVE_NR ends up in the table column ARCHIV_NR.
const std::vector<std::string> COLUMNS = {
    "NEG_NR", "MASSTAB", "DATUM", "ZEIT",  "ULX_M",  "ULY_M",      "URX_M",  "URY_M",
    "LRX_M",  "LRY_M",   "LLX_M", "LLY_M", "LIB_NR", "FLUG_NR",    "HOEHE",  "TYP",
    "LAGE",   "C1",      "C2",    "C3",    "C4",     "ARCHIVE_NR", "FILM_NR"};

// A record of negative 4711 flown on 24 May 1965 at 13:45:01, with the given values replaced.
std::vector<std::string> negative(const std::map<std::string, std::string>& changes = {})
{
    std::map<std::string, std::string> values = {
        {"NEG_NR", "4711"},      {"MASSTAB", "12000"},    {"DATUM", "240565"},
        {"ZEIT", "134501"},      {"ULX_M", "500000.5"},   {"ULY_M", "5700000.25"},
        {"URX_M", "502000.5"},   {"URY_M", "5700000.25"}, {"LRX_M", "502000.5"},
        {"LRY_M", "5698000.75"}, {"LLX_M", "500000.5"},   {"LLY_M", "5698000.75"},
        {"LIB_NR", "L17"},       {"FLUG_NR", "F-65/3"},   {"HOEHE", "1500.5"},
        {"TYP", "RMK"},          {"LAGE", "Südhang"},     {"C1", "152.12"},
        {"C2", "0.01"},          {"C3", "-0.02"},         {"C4", "1"},
        {"ARCHIVE_NR", "A-9"},   {"FILM_NR", "F3"}};
    // A key that is not in COLUMNS enters the map but not the row, so a misspelt change leaves the
    // record as it was.
    for (const auto& [column, value] : changes)
        values[column] = value;
    std::vector<std::string> row;
    // at() throws for a column without a default above, so a column added to COLUMNS needs a value
    // there too.
    for (const std::string& column : COLUMNS)
        row.push_back(values.at(column));
    return row;
}

class Metadata : public ::testing::Test
{
protected:
    // A skip or a fatal failure here keeps the test body from running. The table must exist before
    // the exporter gets its connection settings and starts writing.
    void SetUp() override
    {
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        ASSERT_TRUE(db.ready()) << db.error();
        ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
        ASSERT_NE(run.exporter, nullptr);
        ASSERT_TRUE(run.set("DBType", "PostgreSQL"));
        ASSERT_TRUE(run.set("DBConnectionString", db.connectionString()));
        ASSERT_TRUE(run.set("DBUsername", db.user()));
        ASSERT_TRUE(run.set("DBPassword", db.password()));
        // Off for the fixture, so that tests need no image folder; the two tests about images
        // switch it on themselves.
        ASSERT_TRUE(run.set("Param_CheckInputFileExists", "false"));
    }

    // The name goes into the statement as it stands, so pass constants only. Inside this method
    // the parameter hides the free function negative().
    std::optional<std::string> column(int negative, const std::string& name)
    {
        return db.value("SELECT " + name +
                        " FROM METADATA WHERE NEG_NR = " + std::to_string(negative));
    }

    // The messages for added, updated and invalid records share this prefix. Comparing the whole
    // list therefore also proves that no further row message was logged.
    std::vector<std::string> rowMessages() const
    {
        return run.protocol.textsStartingWith("Datensatz mit NEG_NR: ");
    }

    // Declared before the run, so that the exporter is destroyed before the scratch database it is
    // connected to.
    ScratchDatabase db;
    WorkflowExportRun run{"Veska Metadateninitialisierung"};
};

// The order of the cases matters: the first inserts 4711, the second must leave it alone, the
// third updates it. Settings carry over as well: AllowMetadataUpdate stays "true" for the last two
// cases, which set only the flag for changed map coordinates.
TEST_F(Metadata, InsertsUpdatesOrSkipsEachNegative)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> settings;
        std::map<std::string, std::string> record;
        // The complete list of row messages; an empty one demands that the record passes without
        // any.
        std::vector<std::string> messages;
        int negative;
        // Column to expected text after the run.
        std::map<std::string, std::string> expected;
    };
    // Two-digit years belong to the 1900s: 240565 is 24 May 1965. A value shorter than six
    // characters is no error but leaves its default: "2405" gives 1900-01-01 with the time kept,
    // "2359" gives midnight on 29 February 1964, a leap day.
    const std::vector<Case> cases = {
        {"a new negative is inserted",
         {},
         {},
         {"Datensatz mit NEG_NR: 4711 zur Datenbank hinzugefügt."},
         4711,
         {{"DATUM_ZEIT", "1965-05-24 13:45:01"},
          {"MASSTAB", "12000"},
          {"ULX_M", "500000.5"},
          {"LLY_M", "5698000.75"},
          {"LAGE", "Südhang"},
          {"HOEHE", "1500.5"},
          {"C3", "-0.02"},
          {"ARCHIV_NR", "A-9"},
          {"ULX_F", "-1"},
          {"ULY_F", "-1"},
          {"URX_F", "-1"},
          {"URY_F", "-1"},
          {"LRX_F", "-1"},
          {"LRY_F", "-1"},
          {"LLX_F", "-1"},
          {"LLY_F", "-1"},
          {"PROCESSED", "0"},
          {"PIXEL_COORDS_MODIFIED", "0"},
          {"MAP_COORDS_MODIFIED", "0"}}},
        {"an existing negative is left alone without the update setting",
         {{"AllowMetadataUpdate", "false"}, {"MapCoordinatesHaveChanged", "true"}},
         {{"MASSTAB", "8000"}},
         {},
         4711,
         {{"MASSTAB", "12000"}, {"MAP_COORDS_MODIFIED", "0"}}},
        {"an existing negative is updated and flagged",
         {{"AllowMetadataUpdate", "true"}, {"MapCoordinatesHaveChanged", "true"}},
         {{"MASSTAB", "8000"}, {"ZEIT", "090000"}, {"ULX_M", "499999"}},
         {"Datensatz mit NEG_NR: 4711 aktualisiert."},
         4711,
         {{"MASSTAB", "8000"},
          {"DATUM_ZEIT", "1965-05-24 09:00:00"},
          {"ULX_M", "499999"},
          {"ULX_F", "-1"},
          {"MAP_COORDS_MODIFIED", "1"}}},
        {"a short date keeps 1900-01-01 and the time",
         {{"MapCoordinatesHaveChanged", "false"}},
         {{"NEG_NR", "4712"}, {"DATUM", "2405"}},
         {"Datensatz mit NEG_NR: 4712 zur Datenbank hinzugefügt."},
         4712,
         {{"DATUM_ZEIT", "1900-01-01 13:45:01"}, {"MAP_COORDS_MODIFIED", "0"}}},
        {"a new negative is flagged on insert",
         {{"MapCoordinatesHaveChanged", "true"}},
         {{"NEG_NR", "4713"}, {"DATUM", "290264"}, {"ZEIT", "2359"}},
         {"Datensatz mit NEG_NR: 4713 zur Datenbank hinzugefügt."},
         4713,
         {{"DATUM_ZEIT", "1964-02-29 00:00:00"}, {"MAP_COORDS_MODIFIED", "1"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& [key, value] : c.settings)
            ASSERT_TRUE(run.set(key, value));
        ASSERT_TRUE(run.run(COLUMNS, {negative(c.record)}));
        EXPECT_TRUE(run.failedRecords().empty()) << run.log();
        EXPECT_EQ(rowMessages(), c.messages) << run.log();
        // An empty result is compared as the text "NULL", so a missing value fails with a readable
        // message.
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(column(c.negative, name).value_or("NULL"), value) << name;
    }
    // Negative 4711 went through three runs and still has one row; 4712 and 4713 add one each.
    EXPECT_EQ(db.value("SELECT count(*) FROM METADATA"), "3");
}

// All the bad values are six characters long, so they are not treated as short values with a
// default but fail on their content, for example month 13 in 241365 or minute 75 in 137501.
TEST_F(Metadata, DateOrTimeThatIsNoCalendarValueFailsBeforeAnyStatement)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> record;
        std::string message;
    };
    const Case cases[] = {
        {"month 13",
         {{"DATUM", "241365"}},
         "Datensatz mit NEG_NR: 4711: DATUM '241365' ist kein gültiges Datum (TTMMJJ)."},
        {"31 February",
         {{"DATUM", "310265"}},
         "Datensatz mit NEG_NR: 4711: DATUM '310265' ist kein gültiges Datum (TTMMJJ)."},
        {"letters in the date",
         {{"DATUM", "24Mai6"}},
         "Datensatz mit NEG_NR: 4711: DATUM '24Mai6' ist kein gültiges Datum (TTMMJJ)."},
        {"minute 75",
         {{"ZEIT", "137501"}},
         "Datensatz mit NEG_NR: 4711: ZEIT '137501' ist keine gültige Uhrzeit (hhmmss)."},
        {"hour 24",
         {{"ZEIT", "240000"}},
         "Datensatz mit NEG_NR: 4711: ZEIT '240000' ist keine gültige Uhrzeit (hhmmss)."},
        {"letters in the time",
         {{"ZEIT", "13h45m"}},
         "Datensatz mit NEG_NR: 4711: ZEIT '13h45m' ist keine gültige Uhrzeit (hhmmss)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run.run(COLUMNS, {negative(c.record)}));
        EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"1"}) << run.log();
        EXPECT_TRUE(run.logged(c.message, 1)) << run.log();
        // The error starts with the same prefix as the success messages, so this equality also
        // rules out a report that the row was added.
        EXPECT_EQ(rowMessages(), std::vector<std::string>{c.message}) << run.log();
        // No case may leave a row behind; the next one relies on the empty table.
        EXPECT_EQ(db.value("SELECT count(*) FROM METADATA"), "0");
    }
}

// A decimal comma and an empty corner are both stopped by the validation, one message each, and
// the third record still gets its row.
TEST_F(Metadata, CornerThatIsNoNumberFailsTheRecord)
{
    ASSERT_TRUE(run.run(COLUMNS, {negative({{"URY_M", "5700000,25"}}),
                                  negative({{"NEG_NR", "4712"}, {"LLX_M", ""}}),
                                  negative({{"NEG_NR", "4713"}})}));
    EXPECT_EQ(run.failedRecords(), (std::vector<std::string>{"1", "2"})) << run.log();
    EXPECT_EQ(run.protocol.textsStartingWith("Error while validating data to export!").size(), 2U)
        << run.log();
    EXPECT_EQ(db.value("SELECT string_agg(NEG_NR::text, ',') FROM METADATA"), "4713");
}

TEST_F(Metadata, DatabaseErrorFailsOnlyItsRecordAndEarlierRowsStay)
{
    // The constraint lets the database refuse a record that the exporter itself finds valid, so
    // the error arises in the statement and not in the validation.
    ASSERT_TRUE(
        db.execute("ALTER TABLE METADATA ADD CONSTRAINT scale_known CHECK (MASSTAB <> 666)"))
        << db.error();
    ASSERT_TRUE(run.run(COLUMNS, {negative({{"NEG_NR", "1"}}),
                                  negative({{"NEG_NR", "2"}, {"MASSTAB", "666"}}),
                                  negative({{"NEG_NR", "3"}})}));
    EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"2"}) << run.log();
    EXPECT_TRUE(run.logged("Fehler beim Arbeiten mit der Datenbank", 1)) << run.log();
    const auto details = run.protocol.textsStartingWith("Fehlermeldung: ");
    ASSERT_EQ(details.size(), 1U) << run.log();
    // The constraint's name can only come from the server, which shows that its own text reaches
    // the protocol.
    EXPECT_NE(details.front().find("scale_known"), std::string::npos) << details.front();
    // The connection is closed after the error, yet record 3 is added: the exporter has to connect
    // again for it.
    EXPECT_TRUE(run.logged("Closing database connection due to an error.", 1)) << run.log();
    EXPECT_EQ(rowMessages(),
              (std::vector<std::string>{"Datensatz mit NEG_NR: 1 zur Datenbank hinzugefügt.",
                                        "Datensatz mit NEG_NR: 3 zur Datenbank hinzugefügt."}));
    // Read on the test's own connection: what the run reported as added was committed.
    EXPECT_EQ(db.value("SELECT string_agg(NEG_NR::text, ',' ORDER BY NEG_NR) FROM METADATA"),
              "1,3");
}

// Calls initExport, exportDataSet and finishExport one by one instead of run.run, because the
// sessions must be ended between the two records.
TEST_F(Metadata, ConnectionEndedByTheServerIsMadeAgainForTheNextRecord)
{
    ASSERT_TRUE(run.prepare(COLUMNS, {negative({{"NEG_NR", "1"}}), negative({{"NEG_NR", "2"}})}));
    ASSERT_TRUE(run.exporter->initExport({})) << run.log();
    ASSERT_TRUE(run.exporter->exportDataSet(run.storage.getColumnNames(), run.record(0)))
        << run.log();
    // At least one session has to be ended, or the next record would go over the old connection
    // and prove nothing.
    ASSERT_GE(db.terminateOtherSessions(), 1) << db.error();
    EXPECT_TRUE(run.exporter->exportDataSet(run.storage.getColumnNames(), run.record(1)))
        << run.log();
    EXPECT_TRUE(run.exporter->finishExport()) << run.log();
    // One message from the start of the export and one from the new connection for the second
    // record.
    EXPECT_EQ(run.protocol.textsStartingWith("Verbindung zu Datenbank: '").size(), 2U) << run.log();
    EXPECT_EQ(db.value("SELECT string_agg(NEG_NR::text, ',' ORDER BY NEG_NR) FROM METADATA"),
              "1,2");
}

TEST_F(Metadata, ImageCheckMapsNumberedFilesAndFailsNegativesWithoutImage)
{
    // The file name is read as a number: 004711.tif and 4711.jpg both give 4711, and abc.tif gives
    // 0. The png is not among the configured formats, so negative 4714 counts as having no image.
    run.folder.write("images/004711.tif", "x");
    run.folder.write("images/sub/4711.jpg", "x");
    run.folder.write("images/abc.tif", "x");
    run.folder.write("images/4714.png", "x");
    ASSERT_TRUE(run.set("Param_CheckInputFileExists", "true"));
    ASSERT_TRUE(run.set("InputFolder", run.folder.native("images")));
    ASSERT_TRUE(run.set("InputFileFormat", "jpg,jp2,tif"));
    ASSERT_TRUE(run.run(
        COLUMNS, {negative(), negative({{"NEG_NR", "4712"}}), negative({{"NEG_NR", "4714"}})}));
    EXPECT_TRUE(run.logged("Filter für Bilddatenmapping: '*.jpg, *.jp2, *.tif, '.", 1))
        << run.log();
    EXPECT_TRUE(
        run.logged("Verzeichnis für Bilddatenmapping: '" + run.folder.native("images") + "'.", 1))
        << run.log();
    // Three files match the filter but two share a key, so the count is that of the negatives
    // mapped and not of the files.
    EXPECT_TRUE(run.logged("Mapping für '2' Bilddaten erstellt.", 1)) << run.log();
    EXPECT_TRUE(run.logged("Für die Negativ-nr.: 4712 konnte keine Bilddatei gefunden werden.", 1))
        << run.log();
    EXPECT_EQ(run.failedRecords(), (std::vector<std::string>{"2", "3"})) << run.log();
    // The rows are written before the image check decides.
    EXPECT_EQ(db.value("SELECT string_agg(NEG_NR::text, ',' ORDER BY NEG_NR) FROM METADATA"),
              "4711,4712,4714");

    // The run holds its exporter through a base pointer, and the mapping is reachable only on the
    // concrete type.
    const auto* exporter = dynamic_cast<ORVANE::ExporterQUVAMetadata*>(run.exporter.get());
    ASSERT_NE(exporter, nullptr);
    const auto& mapping = exporter->getImageDataMapping();
    ASSERT_EQ(mapping.size(), 2U);
    ASSERT_EQ(mapping.count(4711), 1U);
    ASSERT_EQ(mapping.count(0), 1U);
    EXPECT_EQ(UTILITIES::wideToNarrow(mapping.at(0)), run.folder.native("images/abc.tif"));
    // The sub-folder is listed after the folder itself, so its file wins.
    EXPECT_EQ(UTILITIES::wideToNarrow(mapping.at(4711)), run.folder.native("images/sub/4711.jpg"));
}

// The empty folder is used twice: with the check off no mapping is built and the record goes in;
// with the check on the run returns false and negative 4712 never reaches the table, so the count
// stays 1.
TEST_F(Metadata, WithoutImageCheckAnEmptyFolderIsNoError)
{
    ASSERT_TRUE(run.set("InputFolder", ""));
    ASSERT_TRUE(run.run(COLUMNS, {negative()})) << run.log();
    EXPECT_TRUE(run.failedRecords().empty()) << run.log();
    EXPECT_TRUE(run.protocol.textsStartingWith("Filter für Bilddatenmapping").empty());

    // With the check on, a folder that cannot be read stops the run before any record.
    ASSERT_TRUE(run.set("Param_CheckInputFileExists", "true"));
    EXPECT_FALSE(run.run(COLUMNS, {negative({{"NEG_NR", "4712"}})}));
    EXPECT_EQ(db.value("SELECT count(*) FROM METADATA"), "1");
}

TEST_F(Metadata, UnreachableDatabaseFailsTheStartWithTheMaskedConnectionString)
{
    ASSERT_TRUE(run.set("DBConnectionString",
                        db.connectionString() + " password=wrong-secret connect_timeout=30"));
    // A second wrong password in the separate setting: neither this one nor the one inside the
    // connection string may appear in any line.
    ASSERT_TRUE(run.set("DBPassword", "also-wrong"));
    EXPECT_FALSE(run.run(COLUMNS, {negative()}));
    const auto failures = run.protocol.textsStartingWith("Fehler beim Verbinden zur Datenbank:");
    ASSERT_EQ(failures.size(), 1U) << run.log();
    // The text after the password shows that masking ends with the value and leaves the rest of
    // the string readable.
    EXPECT_EQ(failures.front(), "Fehler beim Verbinden zur Datenbank:" + db.connectionString() +
                                    " password=******** connect_timeout=30");
    EXPECT_FALSE(run.protocol.textsStartingWith("Fehlermeldung: ").empty()) << run.log();
    for (const auto& line : run.protocol.lines)
    {
        EXPECT_EQ(line.text.find("wrong-secret"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("also-wrong"), std::string::npos) << line.text;
    }
}

// Uses the same table and user as the other tests and changes only the way in. The umlaut in LAGE
// checks that text survives the driver's character conversion.
TEST_F(Metadata, WritesThroughOdbcToo)
{
    if (!TESTSUPPORT::TestDatabase::setUpOdbc(run.folder.native()))
        GTEST_SKIP() << "no psqlODBC driver";
    ASSERT_TRUE(run.set("DBType", "ODBC"));
    ASSERT_TRUE(run.set("DBConnectionString", db.odbcConnectionString()));
    ASSERT_TRUE(run.run(COLUMNS, {negative()})) << run.log();
    EXPECT_TRUE(run.failedRecords().empty()) << run.log();
    EXPECT_EQ(column(4711, "DATUM_ZEIT"), "1965-05-24 13:45:01");
    EXPECT_EQ(column(4711, "LAGE"), "Südhang");
}
} // namespace
