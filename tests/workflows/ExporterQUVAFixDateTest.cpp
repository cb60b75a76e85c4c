/*
 * Runs the date correction against a scratch PostgreSQL database and a folder of the run, and
 * checks its two results: the seven dates of the CATALOG_ITEM row a record names, and a copy of
 * the image's ISO file without empty keyword blocks. The fixture fills rows a and b with an old
 * date, so a test sees which row was changed. Within a record the row comes first: a missing ISO
 * file leaves the new dates standing, while a missing row means no copy. The keyword filter is
 * also tested alone on plain strings, without a database.
 */
#include "workflows/quva/ExporterQUVAFixDate.h"

#include "WorkflowExportRun.h"
#include "support/QuvaTables.h"
#include "support/ScratchDatabase.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using ORVANE::ExporterQUVAFixDate;
using TESTING::WorkflowExportRun;
using TESTSUPPORT::ScratchDatabase;

namespace
{
// The order must match the values that row() returns, since records are passed by position.
const std::vector<std::string> COLUMNS = {"CATALOG_NAME", "FILE_NAME", "NEW_DATE", "NEW_TIME",
                                          "NEW_DATE_TIME"};

const std::string DATE_COLUMNS[] = {"CO_TE_START_DATE",  "CO_TE_END_DATE", "DR_CREATION_DATE",
                                    "DR_MODIF_DATE",     "IR_ACQ_DATE",    "IR_AVAIL_DATE",
                                    "IR_LAST_MODIF_DATE"};

// Empty means that the closing tag follows the opening line directly. Both blocks start with the
// same line, so the filter has to look ahead before it drops anything.
const std::string EMPTY_KEYWORDS = "      <gmd:MD_Keywords xsi:type=\"gmd:MD_Keywords_Type\">\n"
                                   "      </gmd:MD_Keywords>\n";
const std::string FILLED_KEYWORDS = "      <gmd:MD_Keywords xsi:type=\"gmd:MD_Keywords_Type\">\n"
                                    "        <gmd:keyword>Luftbild</gmd:keyword>\n"
                                    "      </gmd:MD_Keywords>\n";

std::string isoDocument(const std::string& keywords)
{
    // Mixes CR LF with LF, contains an umlaut and ends without a line end. A copy that normalises
    // line ends or changes the encoding would differ from the expected text.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gmd:MD_Metadata xmlns:gmd=\"http://www.isotc211.org/2005/gmd\">\r\n"
           "    <gmd:descriptiveKeywords>\n" +
           keywords +
           "    </gmd:descriptiveKeywords>\n"
           "  <gmd:title>Südflug 1965</gmd:title>\n"
           "</gmd:MD_Metadata>";
}

class FixDate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        ASSERT_TRUE(db.ready()) << db.error();
        ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_CATALOG_ITEM_TABLE)) << db.error();
        const std::string old = "'2001-01-01 00:00:00'";
        for (const char* name : {"a", "b"})
        {
            // No column list is given, so the values follow the order of the table: the name and
            // then seven dates.
            std::string sql = "INSERT INTO CATALOG_ITEM VALUES ('" + std::string(name) + "'";
            for (int i = 0; i < 7; ++i)
                sql += "," + old;
            ASSERT_TRUE(db.execute(sql + ")")) << db.error();
        }
        ASSERT_NE(run.exporter, nullptr);
        ASSERT_TRUE(run.set("DBType", "PostgreSQL"));
        ASSERT_TRUE(run.set("DBConnectionString", db.connectionString()));
        ASSERT_TRUE(run.set("DBUsername", db.user()));
        ASSERT_TRUE(run.set("DBPassword", db.password()));
    }

    // Reads the seven dates of a row as text in the order of DATE_COLUMNS. NULL becomes the word
    // "NULL", and a name without a row gives an empty vector, so neither can pass for seven equal
    // dates.
    std::vector<std::string> dates(const std::string& name)
    {
        std::string sql = "SELECT ";
        // The comma goes before each column but the first.
        for (std::size_t i = 0; i < std::size(DATE_COLUMNS); ++i)
            sql += (i ? "," : "") + DATE_COLUMNS[i] + "::text";
        const auto rows = db.query(sql + " FROM CATALOG_ITEM WHERE NAME = '" + name + "'");
        std::vector<std::string> values;
        if (!rows.empty())
            for (const auto& value : rows.front())
                values.push_back(value.value_or("NULL"));
        return values;
    }

    std::vector<std::string> row(const std::string& name, const std::string& image)
    {
        // The last value is the one the tests find in the database; the date and time before it
        // say the same in separate fields.
        return {name, image, "05.03.2013", "14:00:00", "2013-03-05 14:00:00"};
    }

    ScratchDatabase db;
    WorkflowExportRun run{"Veska Datum korrigieren"};
};

// The good case for one record. Row b must keep its old dates, which shows that the update is
// limited to the named row.
TEST_F(FixDate, WritesTheSevenDatesAndACopyWithoutEmptyKeywordBlocks)
{
    const std::string original = isoDocument(EMPTY_KEYWORDS + FILLED_KEYWORDS);
    run.folder.write("scans/a.tif.xml", original);
    ASSERT_TRUE(run.run(COLUMNS, {row("a", run.folder.native("scans/a.tif"))})) << run.log();
    EXPECT_TRUE(run.failedRecords().empty()) << run.log();
    EXPECT_EQ(dates("a"), std::vector<std::string>(7, "2013-03-05 14:00:00"));
    EXPECT_EQ(dates("b"), std::vector<std::string>(7, "2001-01-01 00:00:00"));
    EXPECT_TRUE(
        run.logged("Bearbeitung der Bild-Datei '" + run.folder.native("scans/a.tif") + "'.", 1))
        << run.log();

    // Removing the empty block must give, byte for byte, the document that was built without it.
    // The original file stays as it was.
    EXPECT_EQ(run.folder.read("scans/a.tif.xml_temp"), isoDocument(FILLED_KEYWORDS));
    EXPECT_EQ(run.folder.read("scans/a.tif.xml"), original);
    // Written under a temporary name and renamed: nothing else is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(run.folder.native("scans")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.tif.xml", "a.tif.xml_temp"}));
}

// Two records fail for opposite reasons: b has a row but no ISO file, z has an ISO file but no
// row. Failed records are reported by their number, counted from 1.
TEST_F(FixDate, MissingIsoFileOrCatalogueRowFailsTheRecord)
{
    run.folder.write("scans/a.tif.xml", isoDocument(EMPTY_KEYWORDS));
    ASSERT_TRUE(run.run(COLUMNS, {row("b", run.folder.native("scans/b.tif")),
                                  row("z", run.folder.native("scans/a.tif"))}));
    EXPECT_EQ(run.failedRecords(), (std::vector<std::string>{"1", "2"})) << run.log();
    // The row of b is corrected before its ISO file is looked for.
    EXPECT_EQ(dates("b"), std::vector<std::string>(7, "2013-03-05 14:00:00"));
    EXPECT_TRUE(run.logged(
        "XML-Datei '" + run.folder.native("scans/b.tif.xml") + "' wurde nicht gefunden.", 1))
        << run.log();
    EXPECT_TRUE(run.logged("Kein Eintrag mit NAME 'z' in CATALOG_ITEM gefunden.", 1)) << run.log();
    EXPECT_FALSE(std::filesystem::exists(run.folder.native("scans/a.tif.xml_temp")));
    EXPECT_EQ(dates("a"), std::vector<std::string>(7, "2001-01-01 00:00:00"));
}

TEST_F(FixDate, DateTheDatabaseRefusesFailsOnlyThatRecord)
{
    run.folder.write("scans/a.tif.xml", isoDocument(FILLED_KEYWORDS));
    auto bad = row("b", run.folder.native("scans/b.tif"));
    // Index 4 is NEW_DATE_TIME. 30 February has the right form but does not exist, so it is the
    // database that refuses it.
    bad[4] = "2013-02-30 14:00:00";
    ASSERT_TRUE(run.run(COLUMNS, {bad, row("a", run.folder.native("scans/a.tif"))}));
    EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"1"}) << run.log();
    EXPECT_TRUE(run.logged("Fehler beim Zugriff auf die Datenbank.", 1)) << run.log();
    EXPECT_EQ(run.protocol.textsStartingWith("Fehlermeldung: ").size(), 1U) << run.log();
    EXPECT_TRUE(run.logged("Closing database connection due to an error.", 1)) << run.log();
    // The connection was closed after the error, yet the second record is written: the run has to
    // be able to connect again.
    EXPECT_EQ(dates("a"), std::vector<std::string>(7, "2013-03-05 14:00:00"));
    EXPECT_EQ(run.folder.read("scans/a.tif.xml_temp"), isoDocument(FILLED_KEYWORDS));
}

// Calls the filter directly with small documents. A block that is dropped takes its indentation
// and its line end with it: in the CR LF case "a\r\n" is followed at once by "b".
TEST(FixDateKeywords, DropsOnlyEmptyKeywordBlocks)
{
    struct Case
    {
        const char* name;
        std::string document;
        std::string expected;
    };
    const std::string open = "<gmd:MD_Keywords xsi:type=\"gmd:MD_Keywords_Type\">";
    const Case cases[] = {
        {"empty block", "a\n" + open + "\n</gmd:MD_Keywords>\nb\n", "a\nb\n"},
        {"empty block with CR LF", "a\r\n " + open + "\r\n </gmd:MD_Keywords>\r\nb", "a\r\nb"},
        {"filled block", open + "\nk\n</gmd:MD_Keywords>\n", open + "\nk\n</gmd:MD_Keywords>\n"},
        {"opening line last", "a\n" + open, "a\n" + open},
        {"two empty blocks", open + "\n</gmd:MD_Keywords>\n" + open + "\n</gmd:MD_Keywords>\n", ""},
        {"no line end at the end", "a\nb", "a\nb"},
        {"other keyword type kept", "<gmd:MD_Keywords>\n</gmd:MD_Keywords>\n",
         "<gmd:MD_Keywords>\n</gmd:MD_Keywords>\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExporterQUVAFixDate::withoutEmptyKeywords(c.document), c.expected);
    }
}
} // namespace
