/*
 * Registers generated scans with the first stage of the historic map workflow and checks the
 * files, catalogue granules and database rows it makes, as well as what it takes back when a
 * record fails. From each record the stage derives a year and a scale range, which form the
 * folder, such as 1936/25001_49999, in both archive and work directory and also name the granule's
 * parent. Most tests process whole records against a scratch database and a local catalogue set up
 * by the fixture. The scale, year and extent texts are checked by calling the stage's functions
 * directly.
 */
#include "workflows/tolb/ExporterTOLB_HistKartenPre.h"

#include "TolbFixtures.h"
#include "WorkflowExportRun.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/CatalogueStandIn.h"
#include "support/RasterFixture.h"
#include "support/ScratchDatabase.h"
#include "support/TestDatabase.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <json/value.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace ORVANE;
using TESTSUPPORT::ScratchDatabase;

namespace
{
std::string narrow(const UTILITIES::String& text) { return UTILITIES::wideToNarrow(text); }

// mapRecord and the hand-made rows below give their values by position, so a change of order here
// has to be made there too.
const std::vector<std::string> COLUMNS = {
    "DATEI_PFAD", "Hist_Kart",        "Kartenmassstab",    "Datenherkunft", "Datenformat", "Archnr",
    "Gebiet",     "Erstellungsdatum", "Bearbeitungsstand", "Stand_FE",      "TKNummer"};

// Only path and Hist_Kart vary. The fixed scale 25001 and the Bearbeitungsstand 15.3.1936 put
// every map into 1936/25001_49999, the folder the tests look in.
std::vector<std::string> mapRecord(const std::string& path, const std::string& histKart)
{
    return {path,     histKart,   "25001",     "RfL",      "tif", "12",
            "Ostalb", "1.6.1935", "15.3.1936", "4.7.1940", "7126"};
}

// Centre of the upper-left and of the lower-right pixel of a georeferenced image.
std::optional<std::array<double, 4>> cornerCentres(const std::string& path)
{
    GDALAllRegister();
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    double t[6];
    if (!dataset || dataset->GetGeoTransform(t) != CE_None)
        return std::nullopt;
    const int w = dataset->GetRasterXSize(), h = dataset->GetRasterYSize();
    // The transform refers to the outer corner, so half a pixel is added to reach a centre. With
    // 2000 columns of 1 m from 4470959.5 the last centre is 4470959.5 + 1999.5 = 4472959. The
    // rotation terms are left out, so this holds only for images that are not rotated.
    return std::array<double, 4>{t[0] + 0.5 * t[1], t[3] + 0.5 * t[5], t[0] + (w - 0.5) * t[1],
                                 t[3] + (h - 0.5) * t[5]};
}

class FirstStage : public ::testing::Test
{
protected:
    // Creates schema, catalogue root and folders before a test runs the stage. Without a database
    // the tests are skipped, not failed.
    void SetUp() override
    {
        ASSERT_TRUE(imaging);
        ASSERT_NE(run.exporter, nullptr);
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        ASSERT_TRUE(db.ready()) << db.error();
        ASSERT_TRUE(TESTING::executeScript(db, TESTING::tolbProjectSchema())) << db.error();
        // Keeps requests to the local catalogue from going through a proxy named in the
        // environment.
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ASSERT_NE(catalogue, nullptr);
        ASSERT_TRUE(TESTING::putCatalogueRoot(*catalogue));

        for (const char* folder : {"work", "archive"})
            std::filesystem::create_directories(run.folder.native(folder));
        // The archive folder ends in a slash and the work folder does not. The expected messages
        // contain paths with a single slash, so both spellings must work.
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"WorkDir", run.folder.native("work")},
                 {"OriginalArchivDir", run.folder.native("archive") + "/"},
                 {"DBType", "PostgreSQL"},
                 {"DBConnectionString", db.connectionString()},
                 {"DBUsername", db.user()},
                 {"DBPassword", db.password()},
                 {"HOSTNAME", "127.0.0.1"},
                 {"PORT", std::to_string(catalogue->port())}})
            ASSERT_TRUE(run.set(key, value)) << key;
    }

    // Every scan has the same size, on which the expected corner coordinates depend. The check is
    // not fatal because fatal assertions can only stand in functions that return void.
    std::string scan(const std::string& name)
    {
        TESTING::RasterFixture raster;
        raster.driver = "GTiff";
        raster.columns = 2000;
        raster.rows = 1500;
        std::string error;
        const std::string path = run.folder.native("scans/" + name);
        std::filesystem::create_directories(run.folder.native("scans"));
        EXPECT_TRUE(raster.write(path, error)) << error;
        return path;
    }

    // Joins name and parent into one text, so a single comparison covers both. Items of other
    // types, such as the folders above, are left out.
    std::vector<std::string> granules()
    {
        std::vector<std::string> names;
        for (const auto& item : catalogue->items())
            if (item["type"].asString() == "GranuleItem")
                names.push_back(item["name"].asString() + " in " + item["parent"].asString());
        return names;
    }

    // Must be initialised before the run below, which creates its exporter on construction.
    bool imaging = TESTING::prepareTolbImaging();
    TESTING::WorkflowExportRun run{"TOLB_HistKartenPre"};
    ScratchDatabase db{true};
    std::unique_ptr<TESTSUPPORT::CatalogueStandIn> catalogue =
        TESTING::startCatalogueOnSettablePort();
};

// Follows one map through all its traces. The file name loses blanks and brackets on the way, from
// "Blatt 12 (alt)" to Blatt12alt, and only the name column in karten keeps the old form.
TEST_F(FirstStage, ArchivesGeocodesCataloguesAndRegistersAMap)
{
    const std::string source = scan("Blatt 12 (alt).tif");
    ASSERT_TRUE(run.run(COLUMNS, {mapRecord(source, "TK25")})) << run.log();
    EXPECT_TRUE(run.failedRecords().empty()) << run.log();

    const std::string archived = run.folder.native("archive/1936/25001_49999/Blatt12alt.tif");
    // The archive has to hold the scan byte for byte; only the work image is given a georeference.
    EXPECT_EQ(TESTING::readFile(archived), TESTING::readFile(source));
    const std::string work = run.folder.native("work/1936/25001_49999/Blatt12alt.tif");
    const auto corners = cornerCentres(work);
    ASSERT_TRUE(corners) << run.log();
    // The centres of the outer pixels lie 1999 m and 1499 m apart, one pixel less than the 2000 by
    // 1500 pixels of the scan.
    EXPECT_NEAR((*corners)[0], 4470960.0, 1e-6);
    EXPECT_NEAR((*corners)[1], 5554567.0, 1e-6);
    EXPECT_NEAR((*corners)[2], 4472959.0, 1e-6);
    EXPECT_NEAR((*corners)[3], 5553068.0, 1e-6);
    EXPECT_FALSE(
        std::filesystem::exists(run.folder.native("archive/1936/25001_49999/Blatt12alt.aux")));

    const auto granule = granules();
    ASSERT_EQ(granule.size(), 1u) << run.log();
    EXPECT_EQ(granule.front(), "Blatt12alt in work_1936_25001_49999");

    using Row = std::vector<std::optional<std::string>>;
    // The optional keeps a NULL distinct from an empty text.
    EXPECT_EQ(db.query("SELECT name, apollo_name, status FROM karten"),
              (std::vector<Row>{{"Blatt 12 (alt)", "Blatt12alt", "0"}}))
        << db.error();
    // metadaten is read without a sequence number, so ctid, the physical place of a row in
    // PostgreSQL, serves as insertion order. This works because the table is new and nothing was
    // deleted. The record's columns come sorted by name, without DATEI_PFAD, and then the
    // Kartenname joined from Hist_Kart and Gebiet.
    EXPECT_EQ(db.query("SELECT m.name, m.value FROM metadaten m JOIN karten k ON k.id = m.karte_id "
                       "ORDER BY m.ctid"),
              (std::vector<Row>{{"Archnr", "12"},
                                {"Bearbeitungsstand", "15.3.1936"},
                                {"Datenformat", "tif"},
                                {"Datenherkunft", "RfL"},
                                {"Erstellungsdatum", "1.6.1935"},
                                {"Gebiet", "Ostalb"},
                                {"Hist_Kart", "TK25"},
                                {"Kartenmassstab", "25001"},
                                {"Stand_FE", "4.7.1940"},
                                {"TKNummer", "7126"},
                                {"Kartenname", "TK25_Ostalb"}}));
    // Left, bottom, right and top, measured at pixel centres, then the code of the coordinate
    // system. Both link columns hold the same text.
    const std::string extent = "4470960.000000,5553068.000000,4472959.000000,5554567.000000,31468";
    EXPECT_EQ(db.query("SELECT wms_id, extent_links, bbox_links, status FROM ausschnitte"),
              (std::vector<Row>{{"1", extent, extent, "0"}}));
}

// The first record fails late, when files, granule and the row in karten may already exist, and
// the second must still succeed in the same run.
TEST_F(FirstStage, AFailingMetadataInsertUndoesTheMapAndTheNextRecordReconnects)
{
    // Refuses only values that contain KAPUTT, which the first record carries as its Hist_Kart.
    // The second record passes the same constraint.
    ASSERT_TRUE(db.execute("ALTER TABLE metadaten ADD CONSTRAINT kein_fehler "
                           "CHECK (value NOT LIKE '%KAPUTT%')"));
    const std::string first = scan("Blatt 12 (alt).tif");
    const std::string second = scan("Blatt7.tif");
    ASSERT_TRUE(run.run(COLUMNS, {mapRecord(first, "KAPUTT"), mapRecord(second, "TK25")}))
        << run.log();
    EXPECT_EQ(run.failedRecords(), (std::vector<std::string>{"1"})) << run.log();
    EXPECT_TRUE(run.protocol.contains("Fehler beim Zugriff auf die Projektdatenbank."))
        << run.log();
    // Only the beginning is compared, since the rest of the message is of no interest here.
    EXPECT_FALSE(run.protocol
                     .textsStartingWith("Fehler bei der Verarbeitung.\n   Die für die Bilddatei " +
                                        run.folder.native("work/1936/25001_49999/Blatt12alt.tif"))
                     .empty())
        << run.log();
    for (const char* gone :
         {"archive/1936/25001_49999/Blatt12alt.tif", "work/1936/25001_49999/Blatt12alt.tif"})
        EXPECT_FALSE(std::filesystem::exists(run.folder.native(gone))) << gone;
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("work/1936/25001_49999/Blatt7.tif")));
    EXPECT_EQ(granules(), (std::vector<std::string>{"Blatt7 in work_1936_25001_49999"}));
    using Row = std::vector<std::optional<std::string>>;
    EXPECT_EQ(db.query("SELECT name FROM karten"), (std::vector<Row>{{"Blatt7"}}));
    // Ten columns and the Kartenname of the second map; no row of the first one may remain.
    EXPECT_EQ(db.value("SELECT count(*) FROM metadaten"), "11");
    EXPECT_EQ(db.value("SELECT count(*) FROM ausschnitte"), "1");
    // The second record connected anew after the first one's error closed the link.
    EXPECT_EQ(run.protocol.textsStartingWith("Verbindung zu Datenbank: '").size(), 2u) << run.log();
}

TEST_F(FirstStage, ANameAlreadyInTheArchiveFailsTheRecordAndKeepsTheOtherFile)
{
    const std::string source = scan("Blatt 12 (alt).tif");
    // The collision comes from the shortened name, not from the scan's own. The content is plain
    // text, so any overwriting would show.
    run.folder.write("archive/1936/25001_49999/Blatt12alt.tif", "frueher archiviert");
    ASSERT_TRUE(run.run(COLUMNS, {mapRecord(source, "TK25")})) << run.log();
    EXPECT_EQ(run.failedRecords(), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(run.protocol.contains("Die Archivdatei " +
                                      run.folder.native("archive/1936/25001_49999/Blatt12alt.tif") +
                                      " existiert bereits."))
        << run.log();
    // Undoing a failed record must not remove a file that the record did not put there.
    EXPECT_EQ(run.folder.read("archive/1936/25001_49999/Blatt12alt.tif"), "frueher archiviert");
    EXPECT_TRUE(granules().empty());
    EXPECT_EQ(db.value("SELECT count(*) FROM karten"), "0");
}

// Calls the two deriving functions without running the stage. Scales outside the known ranges and
// texts that are not plain numbers, such as "1:25000", give SONST and still return true, whereas a
// missing year is a failure.
TEST_F(FirstStage, ClassifiesScalesAndReadsTheYear)
{
    // The run holds its exporter through a more general type; the functions called here belong to
    // the derived class.
    auto* stage = dynamic_cast<ExporterTOLB_HistKartenPre*>(run.exporter.get());
    ASSERT_NE(stage, nullptr);
    struct Case
    {
        const char* scale;
        const char* range;
    };
    // 25000 has a class of its own and 25001 opens the next, so the pair marks a boundary. 499 and
    // 100000001 lie outside at either end.
    const Case cases[] = {{"25000", "25000"},          {"25001", "25001_49999"},
                          {"100000", "100000_300000"}, {"499", "SONST"},
                          {"1:25000", "SONST"},        {"", "SONST"},
                          {"100000001", "SONST"},      {"5000", "5000"}};
    std::vector<std::vector<std::string>> rows;
    // The third value is the Kartenmassstab and the ninth the Bearbeitungsstand. Here the month
    // has a leading zero, unlike in mapRecord.
    for (const Case& c : cases)
        rows.push_back({"", "", c.scale, "", "", "", "", "", "15.03.1936", "", ""});
    // A bare year is not accepted as a date. This row comes after those of the cases, so its index
    // is std::size(cases).
    rows.push_back({"", "", "", "", "", "", "", "", "1936", "", ""});
    ASSERT_TRUE(run.prepare(COLUMNS, rows));
    // Drops whatever the preparation logged, so that the later checks see only messages from the
    // two functions.
    run.protocol.lines.clear();
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].scale);
        UTILITIES::String range;
        EXPECT_TRUE(stage->scaleRangeFromMapScale(range, run.record(i)));
        EXPECT_EQ(narrow(range), cases[i].range);
        UTILITIES::String year;
        EXPECT_TRUE(stage->yearFromEditingState(year, run.record(i)));
        EXPECT_EQ(narrow(year), "1936");
    }
    EXPECT_TRUE(run.protocol.lines.empty()) << run.log();
    UTILITIES::String year = L"alt";
    EXPECT_FALSE(stage->yearFromEditingState(year, run.record(std::size(cases))));
    EXPECT_EQ(run.protocol.texts(),
              (std::vector<std::string>{
                  "Fehler beim Bestimmen der Jahrensangabe aus dem Bearbeitungsstand '1936'."}));
}

// Both folders are empty, but only the first complaint may appear, which fixes the order of the
// checks. No record is needed because the start already fails.
TEST_F(FirstStage, AnEmptyWorkFolderStopsTheStartBeforeTheArchiveIsLookedAt)
{
    ASSERT_TRUE(run.set("WorkDir", ""));
    ASSERT_TRUE(run.set("OriginalArchivDir", ""));
    EXPECT_FALSE(run.run(COLUMNS, {}));
    EXPECT_TRUE(run.protocol.contains("Es wurde kein Arbeitsverzeichnis angegeben.")) << run.log();
    EXPECT_FALSE(run.protocol.contains("Es wurde kein Archiv-Verzeichnis angegeben."));
}

// Needs no fixture, as the function is static and uses neither database nor catalogue. The two
// points become lower left and upper right: (1.5, -2.25) and (3, 4) are written with six decimals
// each, followed by 31468.
TEST(FirstStageText, TheExtentTextKeepsSixDecimalsAndTheFixedCode)
{
    EXPECT_EQ(narrow(ExporterTOLB_HistKartenPre::extentText(UTILITIES::Point2D(1.5, -2.25),
                                                            UTILITIES::Point2D(3, 4))),
              "1.500000,-2.250000,3.000000,4.000000,31468");
}
} // namespace
