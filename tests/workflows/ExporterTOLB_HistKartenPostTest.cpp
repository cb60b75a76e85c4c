/*
 * Takes a scanned map through both stages of the historic map workflow and checks what the second
 * one leaves in files, catalogues and database. SetUp prepares the schema and the catalogue roots,
 * lets the first stage register one map and keeps the id of its ausschnitte row in section. A test
 * then stores measured points under that id, runs the second stage and compares the outcome. After
 * success the work image and its granule are gone and both status values are 5; the failure tests
 * check that what the first stage left is still there.
 */
#include "workflows/tolb/ExporterTOLB_HistKartenPost.h"

#include "TolbFixtures.h"
#include "WorkflowExportRun.h"
#include "exporters/ExporterPrototypes.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/OwsLibReader.h"
#include "support/RasterFixture.h"
#include "support/SchemaValidator.h"
#include "support/TestDatabase.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace ORVANE;
using TESTSUPPORT::ScratchDatabase;

namespace
{

// SetUp passes its record's values by position, so their order there must follow this list.
const std::vector<std::string> FIRST_COLUMNS = {
    "DATEI_PFAD", "Hist_Kart",        "Kartenmassstab",    "Datenherkunft", "Datenformat", "Archnr",
    "Gebiet",     "Erstellungsdatum", "Bearbeitungsstand", "Stand_FE",      "TKNummer"};

// Pairs of (historic point in the work image's provisional coordinates, reference point): the
// reference map lies 1000 m east and 500 m south of the provisional place.
const double PAIRS[4][4] = {{4471000, 5554500, 4472000, 5554000},
                            {4472900, 5554500, 4473900, 5554000},
                            {4472900, 5553100, 4473900, 5552600},
                            {4471000, 5553100, 4472000, 5552600}};

// Gives nothing both for a file that cannot be opened and for an image without a georeference, so
// callers need a single check.
std::optional<std::array<double, 6>> geoTransform(const std::string& path)
{
    GDALAllRegister();
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    std::array<double, 6> t{};
    if (!dataset || dataset->GetGeoTransform(t.data()) != CE_None)
        return std::nullopt;
    return t;
}

// A map registered by the first stage (archive, work image, work granule, rows), then the
// second stage set up against the same database and catalogues.
class SecondStage : public ::testing::Test
{
protected:
    // A missing database skips the test, but failing imaging or a missing exporter fails it, which
    // is why those are checked first. The settings must all be in place before the first stage
    // runs at the end.
    void SetUp() override
    {
        ASSERT_TRUE(imaging);
        ASSERT_NE(first.exporter, nullptr);
        ASSERT_NE(second.exporter, nullptr);
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        ASSERT_TRUE(db.ready()) << db.error();
        ASSERT_TRUE(TESTING::executeScript(db, TESTING::tolbProjectSchema())) << db.error();
        // The catalogues listen on this machine. A proxy configured in the environment would
        // otherwise be asked for these addresses.
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ASSERT_NE(work, nullptr);
        ASSERT_NE(results, nullptr);
        ASSERT_TRUE(TESTING::putCatalogueRoot(*work) && TESTING::putCatalogueRoot(*results));
        for (const char* folder : {"work", "archive", "result"})
            std::filesystem::create_directories(first.folder.native(folder));
        const std::vector<std::pair<std::string, std::string>> database = {
            {"DBType", "PostgreSQL"},
            {"DBConnectionString", db.connectionString()},
            {"DBUsername", db.user()},
            {"DBPassword", db.password()}};
        // Both stages must see the same database, as the second one works on rows that the first
        // one inserts.
        for (const auto& [key, value] : database)
        {
            ASSERT_TRUE(first.set(key, value)) << key;
            ASSERT_TRUE(second.set(key, value)) << key;
        }
        // Only the first stage is told the work and archive folders. All folders, the result
        // folder of the second stage included, lie in the scratch folder of the first run.
        ASSERT_TRUE(first.set("WorkDir", first.folder.native("work")));
        ASSERT_TRUE(first.set("OriginalArchivDir", first.folder.native("archive")));
        ASSERT_TRUE(first.set("HOSTNAME", "127.0.0.1"));
        ASSERT_TRUE(first.set("PORT", std::to_string(work->port())));
        ASSERT_TRUE(second.set("ResultDir", first.folder.native("result")));
        // The mapping file the build puts beside the program.
        ASSERT_TRUE(second.set(
            "DB_XMLMapping",
            (std::filesystem::path(ORVANE_EXECUTABLE).parent_path() / "TOLB/DB_XMLMapping.xml")
                .string()));
        ASSERT_TRUE(second.set("Work_HOSTNAME", "127.0.0.1"));
        ASSERT_TRUE(second.set("Work_PORT", std::to_string(work->port())));
        ASSERT_TRUE(second.set("Results_HOSTNAME", "127.0.0.1"));
        ASSERT_TRUE(second.set("Results_PORT", std::to_string(results->port())));

        TESTING::RasterFixture raster;
        raster.driver = "GTiff";
        // At 1 m per pixel the scan spans 2000 m by 1500 m, enough for all historic points in
        // PAIRS: they lie between columns 40.5 and 1940.5 and rows 67.5 and 1467.5.
        raster.columns = 2000;
        raster.rows = 1500;
        std::string error;
        std::filesystem::create_directories(first.folder.native("scans"));
        ASSERT_TRUE(raster.write(first.folder.native("scans/Blatt 12 (alt).tif"), error)) << error;
        ASSERT_TRUE(first.run(FIRST_COLUMNS, {{first.folder.native("scans/Blatt 12 (alt).tif"),
                                               "TK25", "25001", "RfL", "tif", "12", "Ostalb",
                                               "1.6.1935", "15.3.1936", "4.7.1940", "7126"}}))
            << first.log();
        ASSERT_TRUE(first.failedRecords().empty()) << first.log();
        // The database holds just the one map, so the query needs no condition. The id is text
        // because it is pasted into SQL and passed on as a record value.
        section = db.value("SELECT id FROM ausschnitte").value_or("");
        ASSERT_FALSE(section.empty());
    }

    // Separate counts let a test leave one list shorter than the other. Neither may exceed four,
    // the number of rows in PAIRS. The rows carry no pair number, so both lists are inserted in
    // the order of PAIRS. Columns 2 and 3 are the reference point, 0 and 1 the historic one.
    void insertPoints(int historicCount, int referenceCount)
    {
        for (int i = 0; i < referenceCount; ++i)
            ASSERT_TRUE(db.execute("INSERT INTO refpunkte VALUES (" + section +
                                   ", ST_SetSRID(ST_MakePoint(" + std::to_string(PAIRS[i][2]) +
                                   "," + std::to_string(PAIRS[i][3]) + "), 31468))"))
                << db.error();
        for (int i = 0; i < historicCount; ++i)
            ASSERT_TRUE(db.execute("INSERT INTO hispunkte VALUES (" + section +
                                   ", ST_SetSRID(ST_MakePoint(" + std::to_string(PAIRS[i][0]) +
                                   "," + std::to_string(PAIRS[i][1]) + "), 31468))"))
                << db.error();
    }

    // The result only tells whether the run started and went through; a record that failed shows
    // up in failedRecords. The name must be the one the first stage made from the scan's file
    // name.
    bool runSecond()
    {
        return second.run({"AUSSCHNITT_ID", "APOLLO_NAME"}, {{section, "Blatt12alt"}});
    }

    // Leaves out the catalogue root and other items that are no granules, so a test can count
    // images directly.
    std::vector<Json::Value> granules(TESTSUPPORT::CatalogueStandIn& catalogue)
    {
        std::vector<Json::Value> found;
        for (const auto& item : catalogue.items())
            if (item["type"].asString() == "GranuleItem")
                found.push_back(item);
        return found;
    }

    // Status of the map, then of its section: "0/0" after the first stage, "5/5" after a
    // successful second one. "?" stands for a query without a value.
    std::string statuses()
    {
        return db
            .value("SELECT k.status || '/' || a.status FROM karten k JOIN ausschnitte a ON "
                   "a.karte_id = k.id")
            .value_or("?");
    }

    // Stands first because members are initialised in order, and the two runs below create their
    // exporters on construction.
    bool imaging = TESTING::prepareTolbImaging();
    TESTING::WorkflowExportRun first{"TOLB_HistKartenPre"};
    TESTING::WorkflowExportRun second{"TOLB_HistKartenPost"};
    ScratchDatabase db{true};
    std::unique_ptr<TESTSUPPORT::CatalogueStandIn> work = TESTING::startCatalogueOnSettablePort();
    std::unique_ptr<TESTSUPPORT::CatalogueStandIn> results =
        TESTING::startCatalogueOnSettablePort();
    std::string section;
};

// Follows one good map through each result of the second stage. The later checks rely on the
// earlier ones, so the run, the failed records and the number of granules are asserted fatally.
TEST_F(SecondStage, RectifiesRegistersWritesTheIsoRecordAndMarksTheMapProcessed)
{
    insertPoints(4, 4);
    ASSERT_TRUE(runSecond()) << second.log();
    ASSERT_TRUE(second.failedRecords().empty()) << second.log();

    const std::string result = first.folder.native("result/1936/25001_49999/Blatt12alt.tif");
    const std::string workImage = first.folder.native("work/1936/25001_49999/Blatt12alt.tif");
    const auto out = geoTransform(result);
    ASSERT_TRUE(out) << second.log();
    // Each historic point, as a position in the work image, lies on its reference point in the
    // result.
    const double workOriginX = 4470960 - 0.5, workOriginY = 5554567 + 0.5;
    for (const auto& pair : PAIRS)
    {
        const double column = pair[0] - workOriginX, row = workOriginY - pair[1];
        // The work image's column and row are put unchanged into the transform of the result,
        // which must lead to the reference point within a centimetre.
        EXPECT_NEAR((*out)[0] + column * (*out)[1] + row * (*out)[2], pair[2], 0.01);
        EXPECT_NEAR((*out)[3] + column * (*out)[4] + row * (*out)[5], pair[3], 0.01);
    }

    const auto resultGranules = granules(*results);
    ASSERT_EQ(resultGranules.size(), 1u);
    const Json::Value& granule = resultGranules.front();
    // The parent is named after the year of the Bearbeitungsstand, 15.3.1936, and the scale range
    // that 25001 falls into.
    EXPECT_EQ(granule["parent"].asString(), "erg_1936_25001_49999");
    EXPECT_EQ(granule["co_file_uri"].asString(), result);
    std::vector<std::string> tags;
    for (const auto& tag : granule["tags"])
        tags.push_back(tag.asString());
    // The order counts too: four values from the first stage's record, then a word that is not
    // among them.
    EXPECT_EQ(tags, (std::vector<std::string>{"12", "25001", "RfL", "Ostalb", "Historisch"}))
        << granule.toStyledString();
    const std::string text = granule.toStyledString();
    // Looks for names and values anywhere in the printed granule, so it does not prove which value
    // belongs to which name. TK25_Ostalb is joined from Hist_Kart and Gebiet.
    for (const char* value : {"Kartenname", "TK25_Ostalb", "TKNummer", "7126", "Aufnahmetyp",
                              "Karte", "Kartenlayer", "Sonstiges", "Stand_FE", "4.7.1940"})
        EXPECT_NE(text.find(value), std::string::npos) << value << "\n" << text;
    // The temporal extent starts and ends with the Bearbeitungsstand, while the acquisition date
    // comes from the Erstellungsdatum.
    EXPECT_EQ(granule["temporalExtend"]["co_te_start_date"]["date"].asString(), "15.3.1936");
    EXPECT_EQ(granule["temporalExtend"]["co_te_end_date"]["date"].asString(), "15.3.1936");
    EXPECT_EQ(granule["ir_acq_date"]["date"].asString(), "1.6.1935") << text;

    // The extension is appended to the full image name, giving Blatt12alt.tif.xml.
    const std::string document = result + ".xml";
    const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
    ASSERT_TRUE(validator.isLoaded()) << validator.getLoadError();
    std::string errors;
    EXPECT_TRUE(validator.validateFile(document, errors)) << errors;
    TESTSUPPORT::OwsLibReader reader;
    ASSERT_TRUE(reader.read(document)) << reader.getError();
    // rfind with position 0 matches only at the start, so a time may follow the date. The record's
    // 15.3.1936 has to arrive in ISO order.
    EXPECT_EQ(reader.get("temporal.begin").rfind("1936-03-15", 0), 0u)
        << reader.get("temporal.begin");

    // Work image and work granule may disappear only together with the new status; the test with
    // the failing update below checks the opposite case.
    EXPECT_EQ(statuses(), "5/5");
    EXPECT_FALSE(std::filesystem::exists(workImage));
    EXPECT_TRUE(granules(*work).empty());
}

// Three historic points against four reference points cannot be paired. The failure concerns the
// record only, so the run still returns true.
TEST_F(SecondStage, DifferentPointCountsFailTheRecordAndChangeNothing)
{
    insertPoints(3, 4);
    ASSERT_TRUE(runSecond()) << second.log();
    EXPECT_EQ(second.failedRecords(), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(second.protocol.contains("Fehler, die Anzahl der gemessenen Punkte in "
                                         "Historischer- und Referenzkarte sind verschieden."))
        << second.log();
    EXPECT_EQ(statuses(), "0/0");
    EXPECT_EQ(granules(*work).size(), 1u);
}

TEST_F(SecondStage, AnUnreadablePointFailsTheRecordNamingTheSection)
{
    // Three points and the row with NULL make four reference rows, as many as the historic ones.
    // The comparison of counts therefore finds nothing, and the unreadable point itself has to be
    // noticed.
    insertPoints(4, 3);
    // A fourth reference row without a point: dropping it would pair later points wrongly.
    ASSERT_TRUE(db.execute("INSERT INTO refpunkte VALUES (" + section + ", NULL)"));
    ASSERT_TRUE(runSecond()) << second.log();
    EXPECT_EQ(second.failedRecords(), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(second.protocol.contains("Fehler, ein gemessener Punkt des Ausschnitts " + section +
                                         " in refpunkte ist kein Punkt mit zwei Koordinaten: ''."))
        << second.log();
    EXPECT_EQ(statuses(), "0/0");
    EXPECT_FALSE(
        std::filesystem::exists(first.folder.native("result/1936/25001_49999/Blatt12alt.tif")));
}

// The result image, its XML file and its granule must be taken back if the status cannot be
// written; otherwise the map would be in the results while still counting as unprocessed.
TEST_F(SecondStage, AFailingStatusUpdateKeepsTheWorkImageAndRemovesTheResult)
{
    insertPoints(4, 4);
    ASSERT_TRUE(db.execute("CREATE FUNCTION kein_status() RETURNS trigger AS $$ BEGIN "
                           "RAISE EXCEPTION 'Status gesperrt'; END $$ LANGUAGE plpgsql"));
    // Fires only on updates of ausschnitte, so inserting points and reading rows still work and
    // just the status change fails. The status of karten must stay at 0 as well.
    ASSERT_TRUE(db.execute("CREATE TRIGGER sperre BEFORE UPDATE ON ausschnitte FOR EACH ROW "
                           "EXECUTE FUNCTION kein_status()"));
    ASSERT_TRUE(runSecond()) << second.log();
    EXPECT_EQ(second.failedRecords(), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(second.protocol.contains("Fehler beim Zugriff auf die Projektdatenbank."))
        << second.log();
    EXPECT_EQ(statuses(), "0/0");
    EXPECT_TRUE(
        std::filesystem::exists(first.folder.native("work/1936/25001_49999/Blatt12alt.tif")));
    EXPECT_EQ(granules(*work).size(), 1u);
    EXPECT_FALSE(
        std::filesystem::exists(first.folder.native("result/1936/25001_49999/Blatt12alt.tif")));
    EXPECT_FALSE(
        std::filesystem::exists(first.folder.native("result/1936/25001_49999/Blatt12alt.tif.xml")));
    EXPECT_TRUE(granules(*results).empty());
}

// Here the start itself fails, not a record, so runSecond returns false and no points are needed.
// The absence of the connection message shows that the type is refused before a connection is
// tried.
TEST_F(SecondStage, ADatabaseWithoutGeometryBuilderStopsTheStart)
{
    for (const char* type : {"ORACLE", "ODBC"})
    {
        SCOPED_TRACE(type);
        ASSERT_TRUE(second.set("DBType", type));
        EXPECT_FALSE(runSecond());
        EXPECT_TRUE(second.protocol.contains("Not supported database (" + std::string(type) + ")."))
            << second.log();
        EXPECT_TRUE(
            second.protocol.textsStartingWith("Fehler beim Verbinden zur Datenbank:").empty());
    }
    EXPECT_EQ(granules(*work).size(), 1u);
}

} // namespace
