// The historic-map workflow and the image preparation of TOLB run through the Orvane executable:
// the archives in databases of the test's own reached through psqlODBC, the project database,
// the work and results catalogues as stand-ins.
#include "TolbFixtures.h"
#include "main/ProcessResult.h"
#include "support/MappingFileText.h"
#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"
#include "support/TestDatabase.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;
using TESTSUPPORT::ScratchDatabase;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;

class TolbWorkflowRun : public ::testing::Test
{
protected:
    TolbWorkflowRun()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt), noProxy("NO_PROXY", "127.0.0.1")
    {
        std::filesystem::create_directories(folder.native("user"));
    }

    // The protocol options go behind the test's own arguments, and the program is started in the
    // scratch folder, so relative names such as SCANS/, mapping.xml and P resolve there. Every run
    // also checks that no database password shows up in the output or the protocol. Empty
    // passwords are passed over because find("") returns 0, which would count as a hit.
    ProcessResult run(std::vector<std::string> args)
    {
        for (const char* a : {"--programSettings", "-useExternalFileForProtocol=true",
                              "-filenameOfExternalProtocol=P", "-protocolMode=2"})
            args.emplace_back(a);
        // A test may call run() several times; removing P first ensures that protocol() can't
        // return the text of the previous run. A missing file is no error for remove().
        std::filesystem::remove(folder.native("P"));
        ProcessResult result = TESTING::runProgram(ORVANE, args, folder.native());
        // Without a test server the databases have no password to look for.
        for (const ScratchDatabase* db : {&project, &maps, &sheets})
            if (!db->password().empty())
                EXPECT_EQ((result.out + result.err + protocol()).find(db->password()),
                          std::string::npos);
        return result;
    }

    std::string protocol() const { return folder.read("P"); }

    // The prefix goes between the dash and the option name: "Projekt" gives -ProjektDBType, an
    // empty prefix gives -DBType. All variants point to the same project database.
    std::vector<std::string> projectDatabase(const std::string& prefix) const
    {
        return {"-" + prefix + "DBType=PostgreSQL",
                "-" + prefix + "DBConnectionString=" + project.connectionString(),
                "-" + prefix + "DBUsername=" + project.user(),
                "-" + prefix + "DBPassword=" + project.password()};
    }

    // Must stay ahead of appData: members are initialised in the order of their declaration, and
    // the value for APPDATA is built from folder.
    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
    ScopedEnvironment noProxy;
    ScratchDatabase project{true};
    ScratchDatabase maps;
    ScratchDatabase sheets;
};

// Gives each granule as "name in parent", in the order in which the catalogue lists its items.
// Other item types are left out, so a test can compare the whole list exactly, and an empty result
// means that no granule is left.
std::vector<std::string> granuleNames(TESTSUPPORT::CatalogueStandIn& catalogue)
{
    std::vector<std::string> names;
    for (const auto& item : catalogue.items())
        if (item["type"].asString() == "GranuleItem")
            names.push_back(item["name"].asString() + " in " + item["parent"].asString());
    return names;
}

TEST_F(TolbWorkflowRun, ImportsRegistersRectifiesAndThenFindsNothingNew)
{
    // GTEST_SKIP returns from the test body, so nothing below runs without a server.
    if (!TESTSUPPORT::TestDatabase::available())
        GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
    if (!TESTSUPPORT::TestDatabase::setUpOdbc(folder.native()))
        GTEST_SKIP() << "no psqlODBC driver";
    for (ScratchDatabase* db : {&project, &maps, &sheets})
        ASSERT_TRUE(db->ready()) << db->error();
    ASSERT_TRUE(TESTING::executeScript(project, TESTING::tolbProjectSchema())) << project.error();
    ASSERT_TRUE(project.execute("INSERT INTO karten VALUES (1,'Blatt1','alt',0)"));
    // The row above was inserted with an explicit id, which does not advance the sequence. After
    // setval to 1 the next value handed out is 2, the id expected below for the imported map.
    ASSERT_TRUE(project.execute("SELECT setval('karten_id_seq', 1)"));
    ASSERT_TRUE(TESTING::fillTolbArchives(maps, sheets, true)) << maps.error() << sheets.error();
    auto work = TESTING::startCatalogueOnSettablePort();
    auto results = TESTING::startCatalogueOnSettablePort();
    ASSERT_TRUE(work && results);
    ASSERT_TRUE(TESTING::putCatalogueRoot(*work) && TESTING::putCatalogueRoot(*results));

    // No geoTransform is set here, unlike in the image tests below: the scans get their position
    // only through the point pairs inserted later.
    TESTING::RasterFixture scan;
    scan.driver = "GTiff";
    scan.columns = 2000;
    scan.rows = 1500;
    std::string error;
    for (const char* file : {"SCANS/a/Blatt 12 (alt).tif", "SCANS/a/Blatt3.tif",
                             "SCANS/b/Blatt3.tif", "SCANS/b/Blatt5.tif"})
    {
        // Blatt3.tif exists in both a and b. The karten rows expected after the run contain
        // neither Blatt3 nor Blatt5, only Blatt 12.
        std::filesystem::create_directories(
            std::filesystem::path(folder.native(file)).parent_path());
        ASSERT_TRUE(scan.write(folder.native(file), error)) << error;
    }
    // Only the top folders are made here; the levels 1936/25001_49999 checked below have to come
    // from the program.
    for (const char* made : {"work", "archive", "result"})
        std::filesystem::create_directories(folder.native(made));

    // Kept in a variable because the last stage repeats exactly this command line. The two
    // archives are reached through ODBC, the project database directly as PostgreSQL.
    std::vector<std::string> first = {
        "--importer=TOLB_HistKartenPre",
        "-sourceFile=SCANS/",
        "-MDB_KartenDBType=ODBC",
        "-MDB_KartenDBConnectionString=" + maps.odbcConnectionString(),
        "-MDB_KartenDBUsername=" + maps.user(),
        "-MDB_KartenDBPassword=" + maps.password(),
        "-MDB_NomenklaturDBType=ODBC",
        "-MDB_NomenklaturDBConnectionString=" + sheets.odbcConnectionString(),
        "-MDB_NomenklaturDBUsername=" + sheets.user(),
        "-MDB_NomenklaturDBPassword=" + sheets.password()};
    for (const std::string& a : projectDatabase("Projekt"))
        first.push_back(a);
    // The exporter gets the port of the work catalogue only; the results catalogue first appears
    // in the second run.
    first.insert(first.end(),
                 {"--exporter=TOLB_HistKartenPre", "-WorkDir=" + folder.native("work") + "/",
                  "-OriginalArchivDir=" + folder.native("archive") + "/", "-HOSTNAME=127.0.0.1",
                  "-PORT=" + std::to_string(work->port())});
    for (const std::string& a : projectDatabase(""))
        first.push_back(a);

    ProcessResult result = run(first);
    ASSERT_EQ(result.status, 3) << result.err << protocol();
    EXPECT_NE(protocol().find("Fehler in Zeile '5': "), std::string::npos) << protocol();
    const std::string archived =
        TESTING::readFile(folder.native("archive/1936/25001_49999/Blatt12alt.tif"));
    // Checked before the comparison so that two empty reads can't pass as equal files.
    EXPECT_FALSE(archived.empty());
    // A plain comparison inside EXPECT_TRUE keeps the binary image contents out of the failure
    // message, where EXPECT_EQ would print them.
    EXPECT_TRUE(archived == TESTING::readFile(folder.native("SCANS/a/Blatt 12 (alt).tif")));
    EXPECT_TRUE(std::filesystem::exists(folder.native("work/1936/25001_49999/Blatt12alt.tif")));
    // The parent repeats the folder levels: work/1936/25001_49999 becomes work_1936_25001_49999.
    // The granule carries the file name with blanks and brackets dropped, so "Blatt 12 (alt)"
    // turns into Blatt12alt.
    EXPECT_EQ(granuleNames(*work),
              (std::vector<std::string>{"Blatt12alt in work_1936_25001_49999"}));
    using Row = std::vector<std::optional<std::string>>;
    EXPECT_EQ(project.query("SELECT id, name, apollo_name, status FROM karten ORDER BY id"),
              (std::vector<Row>{{"1", "Blatt1", "alt", "0"},
                                {"2", "Blatt 12 (alt)", "Blatt12alt", "0"}}));
    EXPECT_EQ(project.value("SELECT value FROM metadaten WHERE name='TKNummer'"), "7126");
    EXPECT_EQ(project.value("SELECT value FROM metadaten WHERE name='Kartenname'"), "TK25_Ostalb");
    EXPECT_EQ(project.value("SELECT count(*) FROM metadaten"), "11");
    // A missing row becomes an empty string, and the assertion below stops the test before that id
    // is pasted into the INSERT statements.
    const std::string section = project.value("SELECT id FROM ausschnitte").value_or("");
    ASSERT_FALSE(section.empty());

    // The points measured outside: the reference map lies 1000 m east and 500 m south.
    const double pairs[4][4] = {{4471000, 5554500, 4472000, 5554000},
                                {4472900, 5554500, 4473900, 5554000},
                                {4472900, 5553100, 4473900, 5552600},
                                {4471000, 5553100, 4472000, 5552600}};
    for (const auto& pair : pairs)
    {
        // std::to_string writes fixed notation with six decimals, so 4471000 arrives as
        // 4471000.000000 and never in exponent form.
        const auto point = [&](double x, double y) {
            return "ST_SetSRID(ST_MakePoint(" + std::to_string(x) + "," + std::to_string(y) +
                   "), 31468)";
        };
        // The first two numbers of a pair are the point in the historic map, the last two the same
        // point in the reference map. Both rows carry the section id.
        ASSERT_TRUE(project.execute("INSERT INTO hispunkte VALUES (" + section + "," +
                                    point(pair[0], pair[1]) + ")"));
        ASSERT_TRUE(project.execute("INSERT INTO refpunkte VALUES (" + section + "," +
                                    point(pair[2], pair[3]) + ")"));
    }

    // Picks sections with status 0 only. The second run sets the status to 5, so a processed
    // section would not be selected again.
    folder.write("sections.sql", "SELECT a.id AS AUSSCHNITT_ID, k.apollo_name AS APOLLO_NAME "
                                 "FROM ausschnitte a JOIN karten k ON k.id = a.karte_id "
                                 "WHERE a.status = 0");
    folder.write("sections.xml", TESTING::textColumnsFormat({"AUSSCHNITT_ID", "APOLLO_NAME"}));
    std::vector<std::string> second = {"--importer=Database", "-sourceFile=sections.sql",
                                       "-dataStorageFormatFile=sections.xml"};
    for (const std::string& a : projectDatabase(""))
        second.push_back(a);
    // Two catalogues are addressed at once: Work_ names the one filled by the first run, Results_
    // the one that receives the rectified map.
    second.insert(second.end(),
                  {"--exporter=TOLB_HistKartenPost", "-ResultDir=" + folder.native("result") + "/",
                   "-Work_HOSTNAME=127.0.0.1", "-Work_PORT=" + std::to_string(work->port()),
                   "-Results_HOSTNAME=127.0.0.1",
                   "-Results_PORT=" + std::to_string(results->port())});
    for (const std::string& a : projectDatabase(""))
        second.push_back(a);
    result = run(second);
    EXPECT_EQ(result.status, 0) << result.err << protocol();
    const std::string resultImage = folder.native("result/1936/25001_49999/Blatt12alt.tif");
    EXPECT_TRUE(std::filesystem::exists(resultImage)) << protocol();
    EXPECT_TRUE(std::filesystem::exists(resultImage + ".xml"));
    EXPECT_EQ(granuleNames(*results),
              (std::vector<std::string>{"Blatt12alt in erg_1936_25001_49999"}));
    // The map has moved rather than been copied: its granule and its image are gone from the work
    // side once the result exists.
    EXPECT_TRUE(granuleNames(*work).empty());
    EXPECT_FALSE(std::filesystem::exists(folder.native("work/1936/25001_49999/Blatt12alt.tif")));
    // Both the map and its section go from status 0 to 5.
    EXPECT_EQ(project.query("SELECT k.status, a.status FROM ausschnitte a JOIN karten k ON "
                            "k.id = a.karte_id"),
              (std::vector<Row>{{"5", "5"}}));

    // The map is known now; Blatt5 is still refused, nothing else is new.
    result = run(first);
    EXPECT_EQ(result.status, 3) << result.err << protocol();
    EXPECT_NE(protocol().find("  davon bereits in Projektdatenbank vorhanden : 2"),
              std::string::npos)
        << protocol();
    EXPECT_NE(protocol().find("  davon erfolgreich importiert: 0"), std::string::npos);
    // Still the prepared row and the one from the first run; the repeated import added none.
    EXPECT_EQ(project.value("SELECT count(*) FROM karten"), "2");
    EXPECT_EQ(granuleNames(*work).size(), 0u);
}

TEST_F(TolbWorkflowRun, PreparesImagesAsPanchromaticOneBandImages)
{
    TESTING::RasterFixture image;
    image.driver = "GTiff";
    image.bands = 3;
    image.geoTransform = std::array<double, 6>{4500000, 10, 0, 5600000, 0, -10};
    std::string error;
    std::filesystem::create_directories(folder.native("in"));
    std::filesystem::create_directories(folder.native("out"));
    for (const char* file : {"in/a.tif", "in/b.tif"})
        ASSERT_TRUE(image.write(folder.native(file), error)) << error;
    folder.write("mapping.xml", TESTING::mappingFileText({{"IMAGE_NAME", "FILE_DIR"}}));
    // -sourceFile is given twice, once per image, and both must come out under their own names in
    // the output folder.
    const ProcessResult result =
        run({"--importer=File/Dir", "-sourceFile=" + folder.native("in/a.tif"),
             "-sourceFile=" + folder.native("in/b.tif"), "--exporter=TOLB",
             "-exporterMappingFile=mapping.xml", "-channelCombination=PAN", "-imageResolution=5",
             "-outputFolder=" + folder.native("out")});
    EXPECT_EQ(result.status, 0) << result.err << protocol();
    for (const char* file : {"out/a.tif", "out/b.tif"})
    {
        // The program registered the drivers in its own process only, so the test has to do it for
        // itself. Repeated calls do no harm.
        GDALAllRegister();
        GDALDatasetUniquePtr output(
            GDALDataset::Open(folder.native(file).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_NE(output, nullptr) << file << protocol();
        EXPECT_EQ(output->GetRasterCount(), 1) << file;
        // Going from 10 to 5 units per pixel doubles the number of columns over the same ground,
        // so 80 columns here correspond to 40 in the input.
        EXPECT_EQ(output->GetRasterXSize(), 80) << file;
    }
}

// Writing to the input folder would overwrite the source image, so the run must be refused however
// the folder is spelled.
TEST_F(TolbWorkflowRun, AnOutputFolderThatIsTheInputFolderUnderAnotherSpellingIsRefused)
{
    TESTING::RasterFixture image;
    image.driver = "GTiff";
    image.columns = 40;
    image.rows = 30;
    image.bands = 3;
    image.geoTransform = std::array<double, 6>{4500000, 10, 0, 5600000, 0, -10};
    std::string error;
    std::filesystem::create_directories(folder.native("in"));
    ASSERT_TRUE(image.write(folder.native("in/a.tif"), error)) << error;
    // The first two spellings differ from the real path only as text; this link can be recognised
    // only by resolving it in the file system.
    std::filesystem::create_directory_symlink(folder.native("in"), folder.native("link"));
    const std::string original = folder.read("in/a.tif");
    folder.write("mapping.xml", TESTING::mappingFileText({{"IMAGE_NAME", "FILE_DIR"}}));
    for (const char* spelling : {"in/./", "in//", "link"})
    {
        SCOPED_TRACE(spelling);
        // With an empty suffix the output is named a.tif like the input, so only the folder
        // decides whether the two files are the same.
        const ProcessResult result =
            run({"--importer=File/Dir", "-sourceFile=" + folder.native("in/a.tif"),
                 "--exporter=TOLB", "-exporterMappingFile=mapping.xml",
                 "-imageSuffix=", "-outputFolder=" + folder.native(spelling)});
        EXPECT_EQ(result.status, 3) << result.err << protocol();
        EXPECT_NE(protocol().find("Ausgabedatei ist gleich der Eingabedatei: " +
                                  folder.native("in/a.tif")),
                  std::string::npos)
            << protocol();
        // The refusal must come before the output is opened for writing; the image has to keep
        // every byte.
        EXPECT_TRUE(folder.read("in/a.tif") == original);
    }
}
} // namespace
