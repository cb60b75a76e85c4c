// The QUVA exporters run through the Orvane executable: records from a CSV file, the exporter's
// settings on the command line, a database of the test's own and the web application stand-in.
#include "TolbFixtures.h"
#include "main/ProcessResult.h"
#include "support/CatalogueStandIn.h"
#include "support/LoopbackHttpServer.h"
#include "support/MappingFileText.h"
#include "support/OwsLibReader.h"
#include "support/QuvaTables.h"
#include "support/RasterFixture.h"
#include "support/SchemaValidator.h"
#include "support/ScratchDatabase.h"
#include "support/ScratchFolder.h"
#include "support/TestDatabase.h"
#include "support/WebApplicationStandIn.h"
#include "utilities/GeometryJson.h"
#include "utilities/Line2D.h"
#include "workflows/WebApplicationRequest.h"
#include "workflows/quva/ExporterQUVAProcessing.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;
using TESTSUPPORT::ScratchDatabase;
using TESTSUPPORT::WebApplicationStandIn;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;

// A CSV format file of text columns that may be empty: the exporters check the values.
std::string formatFile(const std::vector<std::string>& columns)
{
    // The header declares UTF-8, and the tests use column names with umlauts such as Maßstab, so
    // the names have to reach this text as UTF-8 bytes.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n";
    // One element per column in the order given, which is also the order of the values in
    // records.csv. Names are inserted without XML escaping, so a column name must not hold
    // characters such as & or <.
    for (const std::string& column : columns)
        xml += "\t<spalte>\n\t\t<name>" + column +
               "</name>\n\t\t<optional>true</optional>\n\t\t<datentyp>\n\t\t\t<string></string>"
               "\n\t\t</datentyp>\n\t</spalte>\n";
    return xml + "</CSVInputXML>\n";
}

// The ISO record of a rectified scan, from the columns of its METADATA row.
const std::vector<std::pair<std::string, std::string>> RECORD_MAPPING = {
    {"IMAGE_NAME", "IMAGE_NAME"},     {"RECORDING_START_DATE", "DATE"},
    {"RECORDING_START_TIME", "TIME"}, {"RECORDING_END_DATE", "DATE"},
    {"RECORDING_END_TIME", "TIME"},   {"IMAGE_QUALITY", "IMAGE_QUALITY"},
    {"KEYWORD", "FLIGHT_NUMBER"}};

// Gives each test its own scratch folder, environment and database. A test prepares files and
// rows, calls run() or runProgram(), and then reads the protocol, the folder and the database.
// State is shared between the runs of one test, so a second run finds what the first one left
// there.
class QuvaWorkflowRun : public ::testing::Test
{
protected:
    QuvaWorkflowRun()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt), noProxy("NO_PROXY", "127.0.0.1")
    {
        // APPDATA names this folder. It exists before any test body runs, so a test can put files
        // below it, such as user/Orvane/registry.reg.
        std::filesystem::create_directories(folder.native("user"));
    }

    // Skipping comes first, so a machine without a test database reports skipped tests instead of
    // failures. A skip or a fatal failure in SetUp keeps the test body from running, which is why
    // the bodies use db without checking it again.
    void SetUp() override
    {
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        ASSERT_TRUE(db.ready()) << db.error();
    }

    // Writes the records (first line the column names, "|" between values), the format and the
    // mapping file (each element from the column of its name) and runs the exporter.
    ProcessResult run(const std::string& exporter, const std::vector<std::string>& columns,
                      const std::vector<std::string>& records,
                      const std::vector<std::string>& settings,
                      const std::vector<std::string>& programSettings = {})
    {
        // Values are joined without quoting, so a record must not hold the delimiter inside a
        // value. Columns A and B with the record "1|2" give the lines "A|B" and "1|2".
        std::string csv;
        for (std::size_t i = 0; i < columns.size(); ++i)
            csv += (i ? "|" : "") + columns[i];
        csv += "\n";
        for (const std::string& record : records)
            csv += record + "\n";
        folder.write("records.csv", csv);
        // Format and mapping are both derived from the same column list as the header line, which
        // keeps the three files in step. A test that adds a column has to extend only its column
        // list and its records.
        folder.write("format.xml", formatFile(columns));
        std::vector<std::pair<std::string, std::string>> mapping;
        for (const std::string& column : columns)
            mapping.emplace_back(column, column);
        folder.write("mapping.xml", TESTING::mappingFileText(mapping));

        // The arguments form groups: those of the importer, then those behind --exporter, then
        // those behind --programSettings. The order matters: the rectification tests pass a second
        // -sourceFile among the settings, which names the scan folder and lands in the exporter's
        // group, while the one here names the records.
        std::vector<std::string> args = {
            "--importer=CSV",         "-dataStorageFormatFile=format.xml",
            "-tokenDelimiter=|",      "-sourceFile=records.csv",
            "--exporter=" + exporter, "-exporterMappingFile=mapping.xml"};
        args.insert(args.end(), settings.begin(), settings.end());
        return runProgram(args, programSettings);
    }

    // Runs the program with the arguments, the protocol into "P".
    ProcessResult runProgram(std::vector<std::string> args,
                             const std::vector<std::string>& programSettings = {})
    {
        // Opens the third group of arguments, so the caller's programSettings have to be appended
        // behind it. The protocol goes into a file named by a relative path, which protocol()
        // reads back from the scratch folder.
        for (const char* a : {"--programSettings", "-useExternalFileForProtocol=true",
                              "-filenameOfExternalProtocol=P"})
            args.emplace_back(a);
        args.insert(args.end(), programSettings.begin(), programSettings.end());
        // Without this, a run that ends before it writes a protocol would be judged by the text of
        // the previous run. Removing a file that does not exist is no error, so the first run
        // needs no special case.
        std::filesystem::remove(folder.native("P"));
        if (!wrapper.empty())
        {
            // The two insertions at the front work backwards: first the executable goes before its
            // own arguments, then the wrapper's arguments go before the executable. With the
            // wrapper {strace, -f} and the argument --importer=CSV, the program started is strace
            // and its arguments are -f, the executable, --importer=CSV.
            args.insert(args.begin(), ORVANE);
            args.insert(args.begin(), wrapper.begin() + 1, wrapper.end());
        }
        ProcessResult result =
            TESTING::runProgram(wrapper.empty() ? ORVANE : wrapper.front(), args, folder.native());
        // No run writes the database password anywhere the user sees.
        for (const std::string* text : {&result.out, &result.err})
            EXPECT_EQ(text->find(db.password()), std::string::npos) << *text;
        EXPECT_EQ(protocol().find(db.password()), std::string::npos);
        return result;
    }

    // Returns a new list on each call, which callers extend with the settings of their exporter.
    // User and password are passed as settings of their own beside the connection string.
    std::vector<std::string> database() const
    {
        return {"-DBType=PostgreSQL", "-DBConnectionString=" + db.connectionString(),
                "-DBUsername=" + db.user(), "-DBPassword=" + db.password()};
    }

    // Reads the file anew on each call and holds the text of the latest run alone, since
    // runProgram() removes the old one. A test with several runs therefore has to fetch the text
    // again after each of them.
    std::string protocol() const { return folder.read("P"); }

    // The footprint correction of the layers L1 to L3 through the stand-in, which answers the
    // request of L2 by the rule.
    ProcessResult footprintRun(WebApplicationStandIn& standIn, WebApplicationStandIn::Rule layer2,
                               const std::vector<std::string>& programSettings = {})
    {
        standIn.answer(
            [layer2](const WebApplicationStandIn::Request& request) {
                // L1 and L3 get the default rule, which leaves L2 as the one record whose answer
                // the caller chose. The callers rely on that when they expect exactly one failed
                // record among three.
                return request.json["layerName"].asString() == "L2" ? layer2
                                                                    : WebApplicationStandIn::Rule{};
            });
        // The first coordinate of L3 is 1.5 where the other layers have 1, so a test can tell from
        // the request that a fraction survives the way from the CSV text to the JSON number.
        return run("Veska Footprint korrigieren",
                   {"CATALOG_NAME", "ULX", "ULY", "URX", "URY", "LRX", "LRY", "LLX", "LLY"},
                   {"L1|1|2|3|4|5|6|7|8", "L2|1|2|3|4|5|6|7|8", "L3|1.5|2|3|4|5|6|7|8"},
                   {"-ApolloServer=127.0.0.1",
                    "-ApolloServerPort=" + std::to_string(standIn.port()), "-VESKAWebURL=/veska",
                    "-ApolloUsername=u", "-ApolloPassword=" + db.password()},
                   programSettings);
    }

    // A GeoTIFF scan of one band, written where the relative path says.
    void writeScanImage(const std::string& relative, int columns, int rows)
    {
        // Band count and pixel values are what the fixture class gives by default; only driver and
        // size are chosen here. The folders of the relative path are created first, so
        // "F123/004711.tif" needs no preparation by the caller.
        TESTING::RasterFixture fixture;
        fixture.driver = "GTiff";
        fixture.columns = columns;
        fixture.rows = rows;
        std::filesystem::create_directories(
            std::filesystem::path(folder.native(relative)).parent_path());
        std::string error;
        EXPECT_TRUE(fixture.write(folder.native(relative), error)) << error;
    }

    // A scan of 400 x 600 pixels at relative and its METADATA row: the content corners known
    // (state 4), the map corners a 400 x 600 m rectangle, status 2.
    void scanWithCorners(const std::string& relative, int negative)
    {
        // The METADATA table has to exist before this call, and the number in the file name has to
        // match negative, as in "004801.tif" with 4801. The map rectangle spans 500000 to 500400
        // and 5700000 to 5700600, so one pixel of the full scan corresponds to about one metre.
        writeScanImage(relative, 400, 600);
        // A failed insert ends this method but not the test that called it. The content corners
        // run from UL over UR and LR to LL and lie some ten pixels inside the image edge. The last
        // three values are PROCESSED 2, PIXEL_COORDS_MODIFIED 4 and MAP_COORDS_MODIFIED 1.
        ASSERT_TRUE(db.execute(
            "INSERT INTO METADATA (NEG_NR, MASSTAB, DATUM_ZEIT, ULX_M, ULY_M, URX_M, URY_M, LRX_M, "
            "LRY_M, LLX_M, LLY_M, LIB_NR, FLUG_NR, HOEHE, TYP, LAGE, C1, C2, C3, C4, ARCHIV_NR, "
            "FILM_NR, ULX_F, ULY_F, URX_F, URY_F, LRX_F, LRY_F, LLX_F, LLY_F, PROCESSED, "
            "PIXEL_COORDS_MODIFIED, MAP_COORDS_MODIFIED) VALUES (" +
            std::to_string(negative) +
            ", 12000, '1965-05-24 13:45:01', 500000, 5700600, 500400, 5700600, 500400, 5700000, "
            "500000, 5700000, 'L1', 'Flug 7', 1500, 'RMK', 'Süd', 152.1, 0, 0, 1, 'A1', 'F1', "
            "10.2, 12.7, 389.6, 11.0, 390.1, 588.3, 9.8, 589.0, 2, 4, 1)"))
            << db.error();
    }

    // The settings of a processing run without eCognition and, unless a contrast program is
    // given, without contrast enhancement; the folders they name are created.
    std::vector<std::string> processingSettings(const std::string& contrastProgram = "")
    {
        // The folder tmp is not named by any setting below; it is there for the tests that point
        // TMP at it. Creating a folder that already exists is no error, so the scan folders a test
        // made before this call do not matter.
        for (const char* name : {"tmp", "apollo", "failed", "contrast", "contrast-failed"})
            std::filesystem::create_directories(folder.native(name));
        folder.write("xml-mapping.xml", TESTING::mappingFileText(RECORD_MAPPING));
        std::vector<std::string> settings = database();
        // The plain literals are wrapped in std::string because the braced list needs a single
        // element type: the concatenated entries are strings, and a bare literal beside them would
        // not compile.
        for (const std::string& setting :
             {"-ApolloDataDirectory=" + folder.native("apollo"),
              "-DirectoryFailedFilesOrvane=" + folder.native("failed"),
              "-DB_XMLMapping=" + folder.native("xml-mapping.xml"),
              std::string("-UseDefiniens=false"),
              "-UseContrastProgram=" + std::string(contrastProgram.empty() ? "false" : "true"),
              "-DirectoryContrastEnhancement=" + folder.native("contrast"),
              "-DirectoryFailedFilesContrast=" + folder.native("contrast-failed")})
            settings.push_back(setting);
        // The program's path is added only when one is given, in step with -UseContrastProgram
        // above. An empty argument therefore yields a run in which the setting is absent, not one
        // with an empty value.
        if (!contrastProgram.empty())
            settings.push_back("-ContrastProgram=" + contrastProgram);
        return settings;
    }

    // Installs the contrast program stand-in as opt/contrast/<name>, with the module it loads
    // from its own folder; returns its path.
    std::string installContrastProgram(const std::string& name)
    {
        // Works once per name and test: copy_file reports an existing target as an error, which
        // here becomes an exception. The module is copied beside the program under its own name,
        // whatever name the program gets.
        const std::string standIns = ORVANE_QUVA_STANDIN_DIR;
        const std::string program = folder.native("opt/contrast/" + name);
        std::filesystem::create_directories(folder.native("opt/contrast"));
        std::filesystem::copy_file(standIns + "/contrast.exe", program);
        std::filesystem::copy_file(standIns + "/standin_log.py",
                                   folder.native("opt/contrast/standin_log.py"));
        // Sets the mode to read, write and execute for the owner, so the copy can be started
        // whatever mode the source file carries.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }

    // The arguments of a data update of the image files in source that match filter, against the
    // catalogue on port.
    std::vector<std::string> dataUpdateArguments(const std::string& mode, const std::string& source,
                                                 const std::string& filter,
                                                 unsigned short port) const
    {
        // Replaces run() for the data update, whose records come from a folder listing and not
        // from a CSV file. The caller has to write update-mapping.xml and iso-mapping.xml into the
        // scratch folder beforehand. The result lacks the --programSettings group, which
        // runProgram() adds; a test that starts the program in another way has to add it itself.
        std::vector<std::string> args = {"--importer=File/Dir",
                                         "-sourceFile=" + source,
                                         "-Format=DIRECTORY",
                                         "-DirOnly=false",
                                         "-Recursive=false",
                                         "-fileFilter_LoadData=" + filter,
                                         "--exporter=Veska Datenupdate",
                                         "-exporterMappingFile=update-mapping.xml",
                                         "-mode=" + mode,
                                         "-HOSTNAME=127.0.0.1",
                                         "-PORT=" + std::to_string(port),
                                         "-DB_XMLMapping=" + folder.native("iso-mapping.xml")};
        for (const std::string& a : database())
            args.push_back(a);
        return args;
    }

    // A program and its arguments that start the executable, given as their last argument.
    std::vector<std::string> wrapper;
    // The order of the members matters. The initialiser of appData calls folder.native(), so
    // folder has to be constructed before it. Destruction runs the other way: the database goes
    // first, then the environment entries, and the folder after them.
    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
    ScopedEnvironment noProxy;
    ScratchDatabase db;
};

// The order has to match the values that metadataRecord() joins, 23 in both. A column added or
// moved here alone would shift every value behind it into the wrong field. These are the names the
// exporter maps from; the table itself spells one of them ARCHIV_NR.
const std::vector<std::string> METADATA_COLUMNS = {
    "NEG_NR", "MASSTAB", "DATUM", "ZEIT",  "ULX_M",  "ULY_M",      "URX_M",  "URY_M",
    "LRX_M",  "LRY_M",   "LLX_M", "LLY_M", "LIB_NR", "FLUG_NR",    "HOEHE",  "TYP",
    "LAGE",   "C1",      "C2",    "C3",    "C4",     "ARCHIVE_NR", "FILM_NR"};

// Builds one record in the order of METADATA_COLUMNS. The date is written as day, month and
// two-digit year and the time as hours, minutes and seconds, so "240565" and "134501" stand for 24
// May 1965, 13:45:01. Neither is checked here, which lets a test pass shortened values on purpose.
std::string metadataRecord(int negative, const std::string& date, const std::string& time)
{
    // The corners describe a square of 2000 m with its upper left at 500000/5700000. The flight
    // number is derived from the negative, F4711 for 4711, so that a row can be matched to its
    // record.
    return std::to_string(negative) + "|12000|" + date + "|" + time +
           "|500000|5700000|502000|5700000|502000|5698000|500000|5698000|L1|F" +
           std::to_string(negative) + "|1500|RMK|Süd|152.1|0|0|1|A1|F1";
}

// Three records find their image and the fourth does not, yet all four end up as rows. The fourth
// also carries a date and a time of four digits each and gets 1900-01-01 00:00:00 in their place.
// The run is reported as partly failed and not as stopped.
TEST_F(QuvaWorkflowRun, MetadataInitialisationWritesRowsAndFailsTheNegativeWithoutImage)
{
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
    // The content is no image; what counts here is that a file can be found. The third one has
    // leading zeros and lies in a subfolder, so 4713 is matched by number and the search goes
    // below the input folder.
    for (const char* image : {"images/4711.tif", "images/4712.tif", "images/x/004713.tif"})
        folder.write(image, "scan");
    std::vector<std::string> settings = database();
    settings.insert(settings.end(),
                    {"-Param_CheckInputFileExists=true", "-InputFolder=" + folder.native("images"),
                     "-InputFileFormat=tif"});
    const ProcessResult result =
        run("Veska Metadateninitialisierung", METADATA_COLUMNS,
            {metadataRecord(4711, "240565", "134501"), metadataRecord(4712, "010170", "000000"),
             metadataRecord(4713, "311299", "235959"), metadataRecord(4714, "2405", "1200")},
            settings);
    // The statuses these tests expect follow one pattern: 0 when the records went through, 3 when
    // the run reached its end but at least one record failed, and 1 when the run stopped before
    // its records.
    EXPECT_EQ(result.status, 3) << result.err << protocol();
    const std::string text = protocol();
    EXPECT_NE(text.find("Mapping für '3' Bilddaten erstellt."), std::string::npos) << text;
    EXPECT_NE(text.find("Für die Negativ-nr.: 4714 konnte keine Bilddatei gefunden werden."),
              std::string::npos)
        << text;
    // The sort order makes the comparison with a fixed list possible, and the cast to text makes
    // the time stamp comparable as a string. Values come back as optional strings, so a NULL
    // differs from an empty text.
    const auto rows = db.query("SELECT NEG_NR, DATUM_ZEIT::text, FLUG_NR, LAGE, ULX_F, PROCESSED "
                               "FROM METADATA ORDER BY NEG_NR");
    using Row = std::vector<std::optional<std::string>>;
    // The two-digit years 65, 70 and 99 come out as 1965, 1970 and 1999. The content corner -1 and
    // the status 0 are the starting values of a negative that no later step has worked on.
    EXPECT_EQ(rows, (std::vector<Row>{{"4711", "1965-05-24 13:45:01", "F4711", "Süd", "-1", "0"},
                                      {"4712", "1970-01-01 00:00:00", "F4712", "Süd", "-1", "0"},
                                      {"4713", "1999-12-31 23:59:59", "F4713", "Süd", "-1", "0"},
                                      {"4714", "1900-01-01 00:00:00", "F4714", "Süd", "-1", "0"}}))
        << db.error();
}

// A connection that cannot be made ends the run with status 1. The protocol names the connection
// so that an operator can find the error, but with the password replaced.
TEST_F(QuvaWorkflowRun, UnreachableDatabaseStopsTheRunBeforeAnyRecord)
{
    // The password is put into the connection string itself, and not into a setting of its own,
    // because the message under test repeats that string. The port is one on which nothing
    // listens.
    const std::string connection =
        "host=127.0.0.1 port=" + std::to_string(TESTSUPPORT::LoopbackHttpServer::unusedPort()) +
        " dbname=lumaro password=" + db.password();
    const ProcessResult result = run(
        "Veska Metadateninitialisierung", METADATA_COLUMNS, {metadataRecord(4711, "240565", "")},
        {"-DBType=PostgreSQL", "-DBConnectionString=" + connection, "-DBUsername=" + db.user(),
         "-Param_CheckInputFileExists=false"});
    EXPECT_EQ(result.status, 1) << result.err << protocol();
    // Builds the text the protocol has to show: the connection string with the password replaced
    // by eight asterisks. The number of asterisks is fixed, so the message does not reveal the
    // length of the password.
    std::string masked = connection;
    masked.replace(masked.find(db.password()), db.password().size(), "********");
    EXPECT_NE(protocol().find("Fehler beim Verbinden zur Datenbank:" + masked + "\n"),
              std::string::npos)
        << protocol();
    EXPECT_EQ(protocol().find("zur Datenbank hinzugefügt"), std::string::npos);
}

// Two of three catalogue rows have a record. Both date columns of those rows take the combined
// date and time, and the row without a record stays NULL, which shows that the update is limited
// to the named row.
TEST_F(QuvaWorkflowRun, DateCorrectionUpdatesRowsAndWritesCleanCopies)
{
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_CATALOG_ITEM_TABLE)) << db.error();
    ASSERT_TRUE(db.execute("INSERT INTO CATALOG_ITEM (NAME) VALUES ('a'), ('b'), ('c')"));
    // The keywords element carries an xsi:type attribute and has nothing but a line break inside.
    // It has to disappear from the copy together with its line, so that the rest reads
    // "<x>\n</x>\n".
    const std::string document = "<x>\n<gmd:MD_Keywords xsi:type=\"gmd:MD_Keywords_Type\">\n"
                                 "</gmd:MD_Keywords>\n</x>\n";
    folder.write("scans/a.tif.xml", document);
    folder.write("scans/b.tif.xml", document);
    const ProcessResult result =
        run("Veska Datum korrigieren",
            {"CATALOG_NAME", "FILE_NAME", "NEW_DATE", "NEW_TIME", "NEW_DATE_TIME"},
            {"a|" + folder.native("scans/a.tif") + "|05.03.2013|14:00:00|2013-03-05 14:00:00",
             "b|" + folder.native("scans/b.tif") + "|06.03.2013|15:30:00|2013-03-06 15:30:00"},
            database());
    EXPECT_EQ(result.status, 0) << result.err << protocol();
    const auto rows = db.query("SELECT NAME, CO_TE_START_DATE::text, IR_LAST_MODIF_DATE::text "
                               "FROM CATALOG_ITEM ORDER BY NAME");
    using Row = std::vector<std::optional<std::string>>;
    // Row c is the counterexample: an update without a condition on the name would have filled it
    // as well.
    EXPECT_EQ(rows, (std::vector<Row>{{"a", "2013-03-05 14:00:00", "2013-03-05 14:00:00"},
                                      {"b", "2013-03-06 15:30:00", "2013-03-06 15:30:00"},
                                      {"c", std::nullopt, std::nullopt}}));
    // The result is written beside the scan under the name of its XML file with _temp appended, so
    // the name of the source document is not reused.
    for (const char* copy : {"scans/a.tif.xml_temp", "scans/b.tif.xml_temp"})
        EXPECT_EQ(folder.read(copy), "<x>\n</x>\n") << copy;
}

// The second of three requests is refused. The third must still be sent, the refusal has to appear
// in the protocol with the server's own words, and the run ends with status 3.
TEST_F(QuvaWorkflowRun, FootprintCorrectionSendsOneRequestPerRecord)
{
    WebApplicationStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    const ProcessResult result =
        footprintRun(standIn, {WebApplicationStandIn::Answer::FAILURE, "Layer L2 ist gesperrt"});
    EXPECT_EQ(result.status, 3) << result.err << protocol();
    const auto requests = standIn.requests();
    // Aborts the test on a wrong count, because the checks below index the list up to its third
    // entry.
    ASSERT_EQ(requests.size(), 3U);
    for (std::size_t i = 0; i < requests.size(); ++i)
    {
        // Requests arrive in the order of the records, so entry 0 belongs to L1, entry 1 to L2 and
        // entry 2 to L3. The comparison of the password shows that the login reaches the server
        // unchanged although the protocol must not hold it.
        EXPECT_EQ(requests[i].json["layerName"].asString(), "L" + std::to_string(i + 1));
        EXPECT_EQ(requests[i].password, db.password());
    }
    EXPECT_DOUBLE_EQ(requests[2].json["footprintArray"][0].asDouble(), 1.5);
    EXPECT_NE(protocol().find("Fehler: Layer L2 ist gesperrt"), std::string::npos) << protocol();
}

// An answer whose JSON is nested beyond what the reader accepts has to be treated as the failure
// of one record. The crucial sign is the third request: it proves that the run went on after the
// unreadable answer.
TEST_F(QuvaWorkflowRun, FootprintAnswerNestedTooDeeplyFailsOnlyItsRecord)
{
    WebApplicationStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    const ProcessResult result =
        footprintRun(standIn, {WebApplicationStandIn::Answer::DEEPLY_NESTED, ""},
                     {"-writeListOfFailedDataSets=true",
                      "-filenameForListOfFailedDataSets=" + folder.native("failed.txt")});
    const std::string text = protocol();
    EXPECT_EQ(result.status, 3) << result.err << text;
    const auto requests = standIn.requests();
    ASSERT_EQ(requests.size(), 3U) << text;
    EXPECT_NE(text.find("Die Antwort der Webanwendung auf den Http-Request " +
                        ORVANE::WebApplicationRequest::requestPath("/veska", "/VeskaRequest",
                                                                   requests[1].jsonText) +
                        " kann nicht gelesen werden."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Fehler beim Korrigieren des Footprints für Bild 'L2'."),
              std::string::npos);
    EXPECT_NE(text.find("Fehler: Die JSON-Antwort kann nicht gelesen werden: "), std::string::npos);
    // The list repeats the header line and then the failed record as it stood in the input, with
    // the same delimiter. It can thus serve as the records file of another run.
    EXPECT_EQ(folder.read("failed.txt"), "CATALOG_NAME|ULX|ULY|URX|URY|LRX|LRY|LLX|LLY\n"
                                         "L2|1|2|3|4|5|6|7|8\n");
}

// The ISO record that the data update writes, from the columns of the image's METADATA row.
const std::vector<std::pair<std::string, std::string>> UPDATE_RECORD_MAPPING = {
    {"IMAGE_NAME", "IMAGE_NAME"},     {"RECORDING_START_DATE", "DATE"},
    {"RECORDING_START_TIME", "TIME"}, {"RECORDING_END_DATE", "DATE"},
    {"RECORDING_END_TIME", "TIME"},   {"IMAGE_QUALITY", "IMAGE_QUALITY"}};

// One scan of the end-to-end run: its content window as eCognition finds it and its map corners
// in the database (top edge due east).
struct Scan
{
    // Also gives the file name: 4711 belongs to 004711.tif.
    int negative;
    int columns;
    int rows;
    std::array<double, 8> pixel; // UL, UR, LR, LL
    double ulx;
    double uly;
    // The right edge is ulx + width and the lower edge uly - height, since northings grow upwards.
    // For the first scan these are 500400 and 5700000.
    double width;
    double height;
};

// The contrast program under the names it may carry: a program without extension as Linux has
// them, a script and a Windows name. Each runs the chain alike.
class QuvaContrastProgramName : public QuvaWorkflowRun,
                                public ::testing::WithParamInterface<const char*>
{
};

// Runs five scans from two folders through corner extraction, contrast enhancement, rectification
// and the request to the web application. Two reach the catalogue. One has no METADATA row and
// fails later, and the corner extraction refuses the whole second folder. The test then checks
// where each scan ended up and that nothing is left in the source and temporary folders.
TEST_P(QuvaContrastProgramName, ScanFoldersBecomeRectifiedCatalogueImages)
{
    const std::string standIns = ORVANE_QUVA_STANDIN_DIR;
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
    for (const char* name : {"tmp", "corners", "apollo", "failed", "quicklooks", "definiens-failed",
                             "contrast", "contrast-failed", "rules", "user/Orvane"})
        std::filesystem::create_directories(folder.native(name));
    // Tells the program where DIACmdClient.exe lies, which none of the settings below does. The
    // file belongs below user/Orvane because APPDATA points to user.
    folder.write("user/Orvane/registry.reg",
                 "[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\"
                 "App Paths\\DIACmdClient.exe]\n\"Path\"=\"" +
                     standIns + "\"\n");
    folder.write("rules/corners.dcp", "ruleset");
    // A statement with one named placeholder per column. It lies beside corners.dcp, the only rule
    // file the settings name, and covers the content corners and their state for one negative.
    folder.write("rules/metadata.odbcs",
                 "update METADATA set ULX_F=:ULX_F,ULY_F=:ULY_F,URX_F=:URX_F,URY_F=:URY_F,"
                 "LRX_F=:LRX_F,LRY_F=:LRY_F,LLX_F=:LLX_F,LLY_F=:LLY_F,"
                 "PIXEL_COORDS_MODIFIED=:PIXEL_COORDS_MODIFIED where NEG_NR=:NEG_NR");
    folder.write("xml-mapping.xml", TESTING::mappingFileText(RECORD_MAPPING));

    // The second scan is 300 x 400 pixels, thus upright, while its map area is 784 m wide and 580
    // m high. Its right and lower edges are 501784 and 5699720. Together the two scans cover both
    // relations between the image sides and the map sides.
    const Scan scans[] = {
        {4711,
         400,
         600,
         {10.2, 12.7, 389.6, 11.0, 390.1, 588.3, 9.8, 589.0},
         500000.0,
         5700600.0,
         400.0,
         600.0},
        // Lying on its map: the scan is upright, the map quadrilateral lies.
        {4712,
         300,
         400,
         {5.5, 4.0, 294.0, 4.5, 294.5, 395.0, 5.0, 394.5},
         501000.0,
         5700300.0,
         784.0,
         580.0},
    };
    for (const Scan& scan : scans)
    {
        const std::string name = "00" + std::to_string(scan.negative) + ".tif";
        writeScanImage("F123/" + name, scan.columns, scan.rows);
        std::ostringstream corners;
        corners << "{\"state\": 4, \"corners\": [";
        for (std::size_t i = 0; i < 8; ++i)
            corners << (i ? ", " : "") << scan.pixel[i];
        corners << "]}";
        folder.write("corners/" + name + ".corners.json", corners.str());
        std::ostringstream row;
        // With the default precision of six digits a northing such as 5700600 would be printed in
        // exponent form, and digits could be lost. Seventeen digits carry any double through text
        // unchanged.
        row.precision(17);
        const double right = scan.ulx + scan.width;
        const double bottom = scan.uly - scan.height;
        // The eight content corners are -1 and their state is 0, so the run cannot proceed from
        // the table alone; it needs the values that corner extraction supplies.
        row << "INSERT INTO METADATA (NEG_NR, MASSTAB, DATUM_ZEIT, ULX_M, ULY_M, URX_M, URY_M, "
               "LRX_M, LRY_M, LLX_M, LLY_M, LIB_NR, FLUG_NR, HOEHE, TYP, LAGE, C1, C2, C3, C4, "
               "ARCHIV_NR, FILM_NR, ULX_F, ULY_F, URX_F, URY_F, LRX_F, LRY_F, LLX_F, LLY_F, "
               "PROCESSED, PIXEL_COORDS_MODIFIED, MAP_COORDS_MODIFIED) VALUES ("
            << scan.negative << ", 12000, '1965-05-24 13:45:01', " << scan.ulx << ", " << scan.uly
            << ", " << right << ", " << scan.uly << ", " << right << ", " << bottom << ", "
            << scan.ulx << ", " << bottom
            << ", 'L1', 'Flug 7', 1500, 'RMK', 'Süd', 152.1, 0, 0, 1, 'A1', 'F1', "
               "-1, -1, -1, -1, -1, -1, -1, -1, 2, 0, 1)";
        ASSERT_TRUE(db.execute(row.str())) << db.error();
    }
    // These three scans get no row in METADATA. The first lies in the folder that corner
    // extraction accepts and the other two in the folder that it refuses, so they fail at
    // different stages and are moved to different places.
    writeScanImage("F123/004713.tif", 100, 150);
    writeScanImage("F124/004721.tif", 100, 150);
    writeScanImage("F124/004722.tif", 100, 150);

    ScopedEnvironment tmp("TMP", folder.native("tmp"));
    ScopedEnvironment log("ORVANE_STANDIN_LOG", folder.native("standin.log"));
    ScopedEnvironment cornerFolder("ORVANE_STANDIN_CORNERS", folder.native("corners"));
    ScopedEnvironment failing("ORVANE_STANDIN_FAIL_FOLDERS", "F124");
    ScopedEnvironment pg("ORVANE_STANDIN_PG", db.connectionString() + " user=" + db.user() +
                                                  " password=" + db.password());
    WebApplicationStandIn web;
    ASSERT_NE(web.port(), 0);

    std::vector<std::string> settings = database();
    // Only the first pair spells out its type. The remaining braces are converted to it, which
    // also turns the literals into strings.
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"ApolloDataDirectory", folder.native("apollo")},
          {"DirectoryFailedFilesOrvane", folder.native("failed")},
          {"DirectoryQuicklooksDefiniens", folder.native("quicklooks")},
          {"DirectoryFailedFilesDefiniens", folder.native("definiens-failed")},
          {"DefiniensRuleset", folder.native("rules/corners.dcp")},
          {"DirectoryContrastEnhancement", folder.native("contrast")},
          {"DirectoryFailedFilesContrast", folder.native("contrast-failed")},
          {"ContrastProgram", installContrastProgram(GetParam())},
          {"DB_XMLMapping", folder.native("xml-mapping.xml")},
          {"UseDefiniens", "true"},
          {"UseContrastProgram", "true"},
          {"ApolloServer", "127.0.0.1"},
          {"ApolloServerPort", std::to_string(web.port())},
          {"VESKAWebURL", "/veska"},
          {"ApolloUsername", "scanner"},
          {"ApolloPassword", db.password()}})
        settings.push_back("-" + key + "=" + value);
    // Each record names a whole folder, so the number of records, two, is not the number of scans,
    // five. The failed list below is therefore expected to name files and not records.
    const ProcessResult result =
        run("Veska Datenintegration", {"VERZEICHNIS"},
            {folder.native("F123"), folder.native("F124")}, settings,
            {"-writeListOfFailedDataSets=true",
             "-filenameForListOfFailedDataSets=" + folder.native("failed.txt")});
    const std::string text = protocol();
    EXPECT_EQ(result.status, 3) << result.err << text;
    EXPECT_NE(text.find("Exportvorgang abgeschlossen. '2' Bilder erstellt"), std::string::npos)
        << text;

    const auto requests = web.requests();
    // Two requests for five scans: the failed ones must not be announced to the web application.
    // The fatal check also protects the indexing in the loop.
    ASSERT_EQ(requests.size(), 2U) << text;
    for (std::size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(scans[i].negative);
        const Scan& scan = scans[i];
        const std::string name = "00" + std::to_string(scan.negative);
        const std::string image = folder.native("apollo/F123/" + name + ".jp2");
        const Json::Value& request = requests[i].json;
        EXPECT_EQ(request["request"].asString(), "addHighResScanImage");
        EXPECT_EQ(request["filePath"].asString(), image);
        EXPECT_EQ(request["epsgCode"].asInt(), 25832);
        const double right = scan.ulx + scan.width;
        const double bottom = scan.uly - scan.height;
        // The request carries the corners as they stood in the database, in the order UL, UR, LR,
        // LL. For 4711 these are 500000, 5700600, 500400, 5700600, 500400, 5700000, 500000 and
        // 5700000. The corners that the geometry computes below are compared with the image file
        // instead.
        const double expected[] = {scan.ulx, scan.uly, right,    scan.uly,
                                   right,    bottom,   scan.ulx, bottom};
        ASSERT_EQ(request["footprintArray"].size(), 8U);
        for (Json::ArrayIndex k = 0; k < 8; ++k)
            EXPECT_DOUBLE_EQ(request["footprintArray"][k].asDouble(), expected[k]) << k;

        // The rectified image lies on the rectangle the corner geometry computes for the
        // contrast product (the content window) and the database corners.
        const double minX = std::min({scan.pixel[0], scan.pixel[2], scan.pixel[4], scan.pixel[6]});
        const double maxX = std::max({scan.pixel[0], scan.pixel[2], scan.pixel[4], scan.pixel[6]});
        const double minY = std::min({scan.pixel[1], scan.pixel[3], scan.pixel[5], scan.pixel[7]});
        const double maxY = std::max({scan.pixel[1], scan.pixel[3], scan.pixel[5], scan.pixel[7]});
        // Size of the content window in whole pixels, with both border pixels counted. For 4711
        // the columns run from 9.8 to 390.1, giving 390 - 9 + 1 = 382, and the rows from 11.0 to
        // 589.0, giving 589 - 11 + 1 = 579.
        const double w = std::trunc(maxX) - std::trunc(minX) + 1;
        const double h = std::trunc(maxY) - std::trunc(minY) + 1;
        // These points go in with the database corners and come back with the computed ones, so
        // the checks below must not be moved before the call. The call takes the corners as UL,
        // UR, LL, LR, unlike the footprint, where LR comes before LL.
        UTILITIES::Point2D ul(scan.ulx, scan.uly), ur(right, scan.uly), ll(scan.ulx, bottom),
            lr(right, bottom);
        double scale = 0.0;
        // The pixel corners are indices of the first and last pixel, hence w - 1 and h - 1: 381
        // and 578 for the first scan. Using the exporter's own function means the test checks that
        // image and table agree with it, not the formula itself.
        ORVANE::ExporterQUVAProcessing::computeMapCorners(
            UTILITIES::Point2D(0, 0), UTILITIES::Point2D(w - 1, 0), UTILITIES::Point2D(0, h - 1),
            UTILITIES::Point2D(w - 1, h - 1), ul, ur, ll, lr, scale);
        GDALDatasetH dataset = GDALOpen(image.c_str(), GA_ReadOnly);
        ASSERT_NE(dataset, nullptr) << text;
        double gt[6] = {};
        EXPECT_EQ(GDALGetGeoTransform(dataset, gt), CE_None);
        const int columns = GDALGetRasterXSize(dataset);
        const int rows = GDALGetRasterYSize(dataset);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(GDALGetProjectionRef(dataset));
        // The projection read from the image may lack an authority code. This call tries to add
        // the EPSG code from the parameters, so that the next line has something to return.
        EXPECT_EQ(OSRAutoIdentifyEPSG(srs), OGRERR_NONE);
        // The string belongs to the reference system and must be compared before that is
        // destroyed. It is null when no code is known, and the comparison replaces null by an
        // empty text so that the failure message stays readable.
        const char* code = OSRGetAuthorityCode(srs, nullptr);
        EXPECT_STREQ(code ? code : "", "25832");
        OSRDestroySpatialReference(srs);
        GDALClose(dataset);
        // Outermost values of the four computed corners, whichever corner they come from. The
        // checks thus need no assumption about which corner lies furthest west or north.
        const double westmost = std::min({ul.x(), ur.x(), ll.x(), lr.x()});
        const double northmost = std::max({ul.y(), ur.y(), ll.y(), lr.y()});
        const double eastmost = std::max({ul.x(), ur.x(), ll.x(), lr.x()});
        const double southmost = std::min({ul.y(), ur.y(), ll.y(), lr.y()});
        // The geotransform gives the outer edge of the first pixel, while the computed corners are
        // pixel centres, hence half a pixel inwards. With an edge at 1000, pixels of 2 m and 10
        // columns, the first centre is 1001 and the last 1000 + 2 * 9.5 = 1019. The row size gt[5]
        // is negative in a north-up image, so the same formula moves southwards.
        EXPECT_NEAR(gt[0] + gt[1] / 2, westmost, 0.01);
        EXPECT_NEAR(gt[3] + gt[5] / 2, northmost, 0.01);
        EXPECT_NEAR(gt[0] + gt[1] * (columns - 0.5), eastmost, 0.01);
        EXPECT_NEAR(gt[3] + gt[5] * (rows - 0.5), southmost, 0.01);

        std::string errors;
        const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
        ASSERT_TRUE(validator.isLoaded()) << validator.getLoadError();
        EXPECT_TRUE(validator.validateFile(image + ".xml", errors)) << errors;
        // The contrast image and the quicklook stay in the folders named by the settings, in a
        // subfolder with the name of the scan's folder. The source scan itself has to be gone
        // after a successful run.
        for (const std::string& product :
             {"contrast/F123/" + name + ".jpg", "quicklooks/F123/" + name + ".jpg"})
            EXPECT_TRUE(std::filesystem::exists(folder.native(product))) << product;
        EXPECT_FALSE(std::filesystem::exists(folder.native("F123/" + name + ".tif")));

        // Status 2 before, low resolution, corners extracted, map corners corrected: 15.
        EXPECT_EQ(db.value("SELECT PROCESSED FROM METADATA WHERE NEG_NR = " +
                           std::to_string(scan.negative)),
                  "15");
        // The scale that computeMapCorners() returned has to be stored with the row. The tolerance
        // allows for the way through the database and its text form.
        const auto stored = db.value("SELECT MASSTAB_BERECHNET FROM METADATA WHERE NEG_NR = " +
                                     std::to_string(scan.negative));
        ASSERT_TRUE(stored.has_value());
        EXPECT_NEAR(std::stod(*stored), scale, 1e-9);
    }
    // Nothing but the images and their records: the georeference lies inside the JPEG 2000 file.
    std::vector<std::string> products;
    // The iteration order of a directory is not defined, so the names are sorted before they are
    // compared with a fixed list. An additional side file of any name would make the comparison
    // fail.
    for (const auto& entry : std::filesystem::directory_iterator(folder.native("apollo/F123")))
        products.push_back(entry.path().filename().string());
    std::sort(products.begin(), products.end());
    EXPECT_EQ(products, (std::vector<std::string>{"004711.jp2", "004711.jp2.xml", "004712.jp2",
                                                  "004712.jp2.xml"}));
    // The test inserted no row for 4713, so this one was made by the run, with -1 as the mark of
    // an unknown corner.
    EXPECT_EQ(db.value("SELECT ULX_M FROM METADATA WHERE NEG_NR = 4713"), "-1");
    // The folder tells the stage of the failure: the scan without map corners goes to the
    // program's own failed folder, those refused by corner extraction to the one set for
    // eCognition. The name of the source folder is kept below both.
    for (const char* moved : {"failed/F123/004713.tif", "definiens-failed/F124/004721.tif",
                              "definiens-failed/F124/004722.tif"})
        EXPECT_TRUE(std::filesystem::exists(folder.native(moved))) << moved;
    // One line per failed scan with its full original path, although the files have been moved
    // since. The order is that of the records, and within a folder that of the names.
    EXPECT_EQ(folder.read("failed.txt"), folder.native("F123/004713.tif") + "\n" +
                                             folder.native("F124/004721.tif") + "\n" +
                                             folder.native("F124/004722.tif") + "\n")
        << text;
    // Nothing of the folders is left but what the test put beside them, and nothing of the run
    // in the temporary folder.
    EXPECT_FALSE(std::filesystem::exists(folder.native("F123")));
    EXPECT_FALSE(std::filesystem::exists(folder.native("F124")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.native("tmp")));
}

INSTANTIATE_TEST_SUITE_P(Names, QuvaContrastProgramName,
                         ::testing::Values("contrast", "contrast.sh", "contrast.exe"));

TEST_F(QuvaWorkflowRun, ScanFolderNameReachesTheContrastProgramAsOneArgument)
{
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
    // Quotes, blanks and an option in the name: none of it may become an argument of its own.
    const std::string scanFolder = "F1\" -o VICTIM.jpg 'x y";
    scanWithCorners(scanFolder + "/004801.tif", 4801);
    // Fixes the parent of the run's working folder, so that the path handed to the contrast
    // program can be compared with a known beginning.
    ScopedEnvironment tmp("TMP", folder.native("tmp"));
    ScopedEnvironment log("ORVANE_STANDIN_LOG", folder.native("standin.log"));
    const ProcessResult result =
        run("Veska Initiale Datenaufbereitung", {"VERZEICHNIS"}, {folder.native(scanFolder)},
            processingSettings(installContrastProgram("contrast")));
    const std::string text = protocol();
    EXPECT_EQ(result.status, 0) << result.err << text;

    std::ifstream in(folder.native("standin.log"));
    std::vector<Json::Value> starts;
    for (std::string line; std::getline(in, line);)
    {
        Json::Value start;
        std::istringstream stream(line);
        Json::CharReaderBuilder builder;
        std::string errors;
        ASSERT_TRUE(Json::parseFromStream(builder, stream, &start, &errors)) << line;
        starts.push_back(start);
    }
    ASSERT_EQ(starts.size(), 1U) << text;
    const Json::Value& argv = starts[0]["argv"];
    // Protects the three accesses below. The logged list begins with the first real argument, so
    // entry 0 is the scan and not the program's name.
    ASSERT_GE(argv.size(), 3U);
    EXPECT_EQ(argv[0].asString(), folder.native(scanFolder + "/004801.tif"));
    EXPECT_EQ(argv[1].asString(), "-o");
    // The working area lies in the run's own folder below TMP.
    const std::string output = argv[2].asString();
    const std::string workStart = folder.native("tmp/orvane-quva-");
    const std::string workEnd = "/ContrastEnhancement/" + scanFolder + "/004801.jpg";
    // A match that is searched from position 0 only means that the path begins with workStart.
    // What follows up to workEnd is a part of the folder name chosen by the run, which the test
    // leaves open.
    EXPECT_EQ(output.rfind(workStart, 0), 0U) << output;
    // Checks the end of the path. The length is compared first, because the subtraction of
    // unsigned sizes would wrap around for an output shorter than the expected end.
    EXPECT_TRUE(output.size() > workEnd.size() &&
                output.compare(output.size() - workEnd.size(), workEnd.size(), workEnd) == 0)
        << output;
    EXPECT_TRUE(std::filesystem::exists(folder.native("contrast/" + scanFolder + "/004801.jpg")));
    EXPECT_TRUE(std::filesystem::exists(folder.native("apollo/" + scanFolder + "/004801.jp2")))
        << text;
    // Only the folders named like the scan's hold the name; no file of it was written.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.native()))
        EXPECT_NE(entry.path().filename().string(), "VICTIM.jpg") << entry.path();
}

// The answer for the first of two scans cannot be read. That scan is reported by its image path,
// and the second has to pass through to its final status as if nothing had happened.
TEST_F(QuvaWorkflowRun, IntegrationAnswerNestedTooDeeplyFailsOnlyThatScan)
{
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
    scanWithCorners("F7/004801.tif", 4801);
    scanWithCorners("F7/004802.tif", 4802);
    ScopedEnvironment tmp("TMP", folder.native("tmp"));
    WebApplicationStandIn web;
    ASSERT_NE(web.port(), 0);
    web.answer(
        [](const WebApplicationStandIn::Request& request)
        {
            // The scan is recognised by its number in the requested file path. This does not
            // depend on the order in which the requests arrive, whereas the checks below expect
            // 004801 as the first one.
            if (request.json["filePath"].asString().find("004801") != std::string::npos)
                return WebApplicationStandIn::Rule{WebApplicationStandIn::Answer::DEEPLY_NESTED,
                                                   ""};
            return WebApplicationStandIn::Rule{};
        });
    // Called without a contrast program, so the images are made from the scans directly. The web
    // application settings are added here, as processingSettings() does not contain them.
    std::vector<std::string> settings = processingSettings();
    for (const std::string& setting :
         {std::string("-ApolloServer=127.0.0.1"), "-ApolloServerPort=" + std::to_string(web.port()),
          std::string("-VESKAWebURL=/veska"), std::string("-ApolloUsername=scanner"),
          "-ApolloPassword=" + db.password()})
        settings.push_back(setting);
    const ProcessResult result =
        run("Veska Datenintegration", {"VERZEICHNIS"}, {folder.native("F7")}, settings);
    const std::string text = protocol();
    EXPECT_EQ(result.status, 3) << result.err << text;
    const auto requests = web.requests();
    ASSERT_EQ(requests.size(), 2U) << text;
    EXPECT_EQ(requests[0].json["request"].asString(), "addHighResScanImage");
    EXPECT_NE(text.find("Die Antwort der Webanwendung auf den Http-Request " +
                        ORVANE::WebApplicationRequest::requestPath("/veska", "/VeskaRequest",
                                                                   requests[0].jsonText) +
                        " kann nicht gelesen werden."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Fehler beim Integrieren des Bildes '" +
                        folder.native("apollo/F7/004801.jp2") + "'."),
              std::string::npos)
        << text;
    // The counterpart to the check before: the message must be absent for the second scan. Looking
    // only for the first message would not show that the failure was kept to one image.
    EXPECT_EQ(text.find("Fehler beim Integrieren des Bildes '" +
                        folder.native("apollo/F7/004802.jp2") + "'."),
              std::string::npos)
        << text;
    EXPECT_EQ(db.value("SELECT PROCESSED FROM METADATA WHERE NEG_NR = 4802"), "15");
}

// The list of failed records is to be written into a folder that does not exist. The run has to
// notice this at the start and end with status 1, because scans moved away later could not be
// recorded anywhere.
TEST_F(QuvaWorkflowRun, AFailedListThatCannotBeWrittenStopsTheRunBeforeAnyFolder)
{
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
    for (const char* name : {"apollo", "failed", "F1"})
        std::filesystem::create_directories(folder.native(name));
    folder.write("F1/000001.tif", "scan");
    folder.write("xml-mapping.xml", TESTING::mappingFileText(RECORD_MAPPING));
    std::vector<std::string> settings = database();
    for (const std::string& setting :
         {"-ApolloDataDirectory=" + folder.native("apollo"),
          "-DirectoryFailedFilesOrvane=" + folder.native("failed"),
          "-DB_XMLMapping=" + folder.native("xml-mapping.xml"), std::string("-UseDefiniens=false"),
          std::string("-UseContrastProgram=false")})
        settings.push_back(setting);
    const ProcessResult result =
        run("Veska Initiale Datenaufbereitung", {"VERZEICHNIS"}, {folder.native("F1")}, settings,
            {"-writeListOfFailedDataSets=true",
             "-filenameForListOfFailedDataSets=" + folder.native("no/such/folder/failed.txt")});
    const std::string text = protocol();
    EXPECT_EQ(result.status, 1) << result.err << text;
    EXPECT_NE(text.find("Fehler beim Erstellen der Liste mit den fehleschlagenen Datensätzen."),
              std::string::npos)
        << text << result.err << result.out;
    // This text announces a folder that is being worked on. Its absence, the unchanged scan and
    // the empty table together show that no work had begun.
    EXPECT_EQ(text.find("Verzeichnis für Bilddaten:"), std::string::npos) << text;
    EXPECT_EQ(folder.read("F1/000001.tif"), "scan");
    EXPECT_EQ(db.value("SELECT count(*) FROM METADATA"), "0");
}

// One record names a folder whose scan fails and the other a folder that does not exist. Both
// count as failed without stopping the run, and the scan has to stay within the scratch folder on
// its way to the failed folder.
TEST_F(QuvaWorkflowRun, MissingFoldersAndScansThatCannotBeMovedCountAsFailedAndStayInside)
{
    const std::string standIns = ORVANE_QUVA_STANDIN_DIR;
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
    // Named after the scratch folder: a failed scan moved below an empty root would land in a
    // folder of this name at the top of the file system.
    const std::string scans = std::filesystem::path(folder.native()).filename().string() + "-scans";
    ASSERT_FALSE(scans.empty());
    // Establishes that nothing of this name lies at the top of the file system before the run.
    // Without it the same check after the run could fail for a reason that has nothing to do with
    // the program.
    ASSERT_FALSE(std::filesystem::exists("/" + scans));
    for (const std::string& name : {std::string("apollo"), std::string("failed"),
                                    std::string("contrast"), std::string("contrast-failed"), scans})
        std::filesystem::create_directories(folder.native(name));
    // The scan's map corners are known, its corners in the scan are not: with the contrast
    // program on it fails before anything is made of it.
    folder.write(scans + "/000001.tif", "scan");
    // The row belongs to 000001.tif by its number 1. Its map corners form a square of 400 m, its
    // content corners are -1, and the state of both is 0.
    ASSERT_TRUE(db.execute(
        "INSERT INTO METADATA (NEG_NR, MASSTAB, DATUM_ZEIT, ULX_M, ULY_M, URX_M, URY_M, LRX_M, "
        "LRY_M, LLX_M, LLY_M, LIB_NR, FLUG_NR, HOEHE, TYP, LAGE, C1, C2, C3, C4, ARCHIV_NR, "
        "FILM_NR, ULX_F, ULY_F, URX_F, URY_F, LRX_F, LRY_F, LLX_F, LLY_F, PROCESSED, "
        "PIXEL_COORDS_MODIFIED, MAP_COORDS_MODIFIED) VALUES (1, 12000, '1965-05-24 13:45:01', "
        "500000, 5700400, 500400, 5700400, 500400, 5700000, 500000, 5700000, 'L1', 'Flug 7', "
        "1500, 'RMK', 'Süd', 152.1, 0, 0, 1, 'A1', 'F1', -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0)"))
        << db.error();
    folder.write("xml-mapping.xml", TESTING::mappingFileText(RECORD_MAPPING));
    std::vector<std::string> settings = database();
    for (const std::string& setting :
         {"-ApolloDataDirectory=" + folder.native("apollo"),
          "-DirectoryFailedFilesOrvane=" + folder.native("failed"),
          "-DirectoryContrastEnhancement=" + folder.native("contrast"),
          "-DirectoryFailedFilesContrast=" + folder.native("contrast-failed"),
          "-ContrastProgram=" + standIns + "/contrast.exe",
          "-DB_XMLMapping=" + folder.native("xml-mapping.xml"), std::string("-UseDefiniens=false"),
          std::string("-UseContrastProgram=true")})
        settings.push_back(setting);
    // This path is never created. It appears again in the protocol and, as a folder, in the failed
    // list.
    const std::string missing = folder.native("no-such-folder");
    const ProcessResult result =
        run("Veska Initiale Datenaufbereitung", {"VERZEICHNIS"}, {folder.native(scans), missing},
            settings,
            {"-writeListOfFailedDataSets=true",
             "-filenameForListOfFailedDataSets=" + folder.native("failed.txt")});
    const std::string text = protocol();
    EXPECT_EQ(result.status, 3) << result.err << text;
    EXPECT_NE(text.find("Fehler bei der Ermittelung der Bilddaten aus Verzeichnis: " + missing),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("Fehler beim Verschieben der Datei: " + folder.native(scans) + "/000001.tif"),
        std::string::npos)
        << text;
    // The protocol reports a move for which no target folder was given. The scan nevertheless has
    // to arrive below the failed folder with its content intact, which the checks after this one
    // confirm.
    EXPECT_NE(text.find("Kein Zielverzeichnis für die Datei '" + folder.native(scans) +
                        "/000001.tif' angegeben."),
              std::string::npos)
        << text;
    EXPECT_FALSE(std::filesystem::exists("/" + scans));
    EXPECT_EQ(folder.read("failed/" + scans + "/000001.tif"), "scan");
    // The two failures are listed differently: a scan by its own path, a folder that could not be
    // read by the path of the folder.
    EXPECT_EQ(folder.read("failed.txt"), folder.native(scans) + "/000001.tif\n" + missing + "\n");
}

// A scan of the rectification run: a dark picture with bright marks at four control points; its
// world file puts pixel (0, 0) at (1000, 2000) with 1 m pixels.
constexpr int SCAN_SIZE = 200;
// Column and row of each centre, clockwise from the upper left. The marks are 120 pixels apart, so
// their squares of 11 pixels do not touch and the middle of the picture stays dark.
const int MARKS[4][2] = {{40, 40}, {160, 40}, {160, 160}, {40, 160}};

// Map coordinates of a scan pixel's centre and their place on the reference map (2 m for 1 m,
// shifted to 500000/5700000).
std::pair<double, double> scanMap(int column, int row) { return {1000.5 + column, 1999.5 - row}; }
// Takes scan map coordinates to the reference map. The mark at pixel (40, 40) has its centre at
// 1040.5/1959.5, which becomes 500000 + 2 * 40.5 = 500081 and 5700000 - 2 * 40.5 = 5699919.
std::pair<double, double> reference(double x, double y)
{
    return {500000 + 2 * (x - 1000), 5700000 + 2 * (y - 2000)};
}

// Writes a JPEG picture, its world file and, on request, the table of control points, the last two
// under the stem of the picture's name. A test passes false when it wants to write a table of its
// own. The path needs an extension of three letters, since the stem is found by cutting four
// characters.
void writeScan(const std::string& path, bool withTable)
{
    GDALAllRegister();
    GDALDriverH memory = GDALGetDriverByName("MEM");
    // The JPEG driver cannot create an empty file to be filled; it only copies an existing
    // dataset. The picture is therefore drawn in memory first.
    GDALDatasetH picture = GDALCreate(memory, "", SCAN_SIZE, SCAN_SIZE, 1, GDT_Byte, nullptr);
    // The background is 10 and the marks are 250, far enough apart that a sample can be assigned
    // to one or the other after lossy compression and resampling. The mark at (40, 40) covers the
    // columns and rows 35 to 45.
    std::vector<unsigned char> pixels(SCAN_SIZE * SCAN_SIZE, 10);
    for (const auto& mark : MARKS)
        for (int r = mark[1] - 5; r <= mark[1] + 5; ++r)
            for (int c = mark[0] - 5; c <= mark[0] + 5; ++c)
                pixels[r * SCAN_SIZE + c] = 250;
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(picture, 1), GF_Write, 0, 0, SCAN_SIZE, SCAN_SIZE,
                           pixels.data(), SCAN_SIZE, SCAN_SIZE, GDT_Byte, 0, 0),
              CE_None);
    // JPEG is lossy; the high quality keeps the edges of the marks from spreading much into the
    // background.
    const char* options[] = {"QUALITY=95", nullptr};
    GDALDatasetH jpeg = GDALCreateCopy(GDALGetDriverByName("JPEG"), path.c_str(), picture, FALSE,
                                       const_cast<char**>(options), nullptr, nullptr);
    EXPECT_NE(jpeg, nullptr) << path;
    if (jpeg)
        GDALClose(jpeg);
    GDALClose(picture);
    const std::string stem = path.substr(0, path.size() - 4);
    // The six lines of a world file: pixel width, two rotation terms, pixel height, and the centre
    // of the upper left pixel. The height is negative because rows run southwards. The values have
    // to agree with scanMap(), from which the control points are computed.
    std::ofstream(stem + ".jgw") << "1\n0\n0\n-1\n1000.5\n1999.5\n";
    if (!withTable)
        return;
    std::ostringstream table;
    // Six digits, the default, would turn the northing 5699919 into 5.69992e+06 and move the
    // control point by a metre.
    table.precision(12);
    table << "4 x\n";
    for (std::size_t i = 0; i < 4; ++i)
    {
        // Each line holds the place of a mark on the scan's map and then its place on the
        // reference map. Blanks and tabs alternate and repeat on purpose, so the reader has to
        // accept either as a separator. The first line is 1040.5, 1959.5, 500081, 5699919.
        const auto [x, y] = scanMap(MARKS[i][0], MARKS[i][1]);
        const auto [rx, ry] = reference(x, y);
        table << x << (i % 2 ? "\t" : " ") << y << "  " << rx << " \t" << ry << "\n";
    }
    table << "1 \n";
    std::ofstream(stem + "_linktab.txt") << table.str();
}

// The sample of the first band at a map coordinate; -1 outside the image.
int sampleAt(const std::string& path, double x, double y)
{
    // Needs the GDAL drivers registered, which writeScan() does. A file that cannot be opened also
    // gives -1, so a missing image fails a check for a bright mark.
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset)
        return -1;
    double gt[6] = {};
    GDALGetGeoTransform(dataset, gt);
    // Rounds down before the conversion, because a cast alone cuts towards zero: a position of
    // -0.5 would become column 0 and count as inside. The division by gt[5], which is negative,
    // makes the row grow southwards. The rotation terms are ignored, so this suits north-up
    // images.
    const int column = static_cast<int>(std::floor((x - gt[0]) / gt[1]));
    const int row = static_cast<int>(std::floor((y - gt[3]) / gt[5]));
    unsigned char value = 0;
    int result = -1;
    // The bounds come first in the condition, so the read is not attempted outside the image. A
    // read error leaves the result at -1 as well.
    if (column >= 0 && row >= 0 && column < GDALGetRasterXSize(dataset) &&
        row < GDALGetRasterYSize(dataset) &&
        GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, column, row, 1, 1, &value, 1, 1,
                     GDT_Byte, 0, 0) == CE_None)
        result = value;
    GDALClose(dataset);
    return result;
}

// Returns a pointer into items, or null when no entry has the name. The caller has to keep the
// list in a variable for as long as it uses the pointer; passing a temporary would leave it
// dangling.
const Json::Value* findItem(const Json::Value& items, const std::string& name)
{
    for (const auto& item : items)
        if (item["name"].asString() == name)
            return &item;
    return nullptr;
}

// The metadata of an item is a list of key and value pairs, so the key has to be searched. The
// first match is returned as a copy, and an unknown key gives a null value.
Json::Value metadataValue(const Json::Value& item, const std::string& key)
{
    for (const auto& entry : item["metadata"])
        if (entry["key"].asString() == key)
            return entry["value"];
    return Json::Value();
}

// Follows scans through their whole life: rectification, then adding the images to the catalogue,
// replacing one of them and refreshing the metadata of another. The stages build on each other:
// the images and text files of the first feed the second, and the catalogue entries of the second
// are the starting point of the last two.
TEST_F(QuvaWorkflowRun, ScansAreRectifiedThenAddedReplacedAndRefreshedInTheCatalogue)
{
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
    // The scale is 1 and no map corners are given, so the values that the table shows after the
    // data update must have come from the text files beside the images.
    for (int negative : {4711, 4712})
        ASSERT_TRUE(db.execute("INSERT INTO METADATA (NEG_NR, MASSTAB, DATUM_ZEIT, C1, C2, C3, C4, "
                               "HOEHE, FILM_NR, LIB_NR, LAGE, ARCHIV_NR, FLUG_NR, TYP) VALUES (" +
                               std::to_string(negative) +
                               ", 1, '1965-05-24 13:45:01', 153.2, 0.01, -0.02, 6.03, 1500, 'F1', "
                               "'L1', 'Süd', 'A1', 'Flug 7', 'RMK')"))
            << db.error();
    for (const char* made : {"SRC/F123", "OUT", "NEW/F123", "user/Orvane"})
        std::filesystem::create_directories(folder.native(made));
    writeScan(folder.native("SRC/F123/4711.jpg"), true);
    writeScan(folder.native("SRC/F123/4712.jpg"), true);
    // Its name begins with that of 4711 but no record asks for it. It shows that a scan is found,
    // and later deleted, by its full name and not by the beginning of it.
    writeScan(folder.native("SRC/F123/47110.jpg"), true);
    writeScan(folder.native("SRC/F123/4714.jpg"), true);
    std::filesystem::remove(folder.native("SRC/F123/4714.jgw"));
    // Tables announcing three points, and a count without the blank behind it.
    writeScan(folder.native("SRC/F123/4715.jpg"), false);
    // Both prepared tables are to be refused, each with its own message: this one has three points
    // where four are needed, and the one of 4716 has four points but no blank after the count.
    folder.write("SRC/F123/4715_linktab.txt", "3 \n1 2 3 4\n5 6 7 8\n9 10 11 12\n1 \n");
    // A text file that cannot be written: a folder has its name.
    writeScan(folder.native("SRC/F123/4717.jpg"), true);
    std::filesystem::create_directories(folder.native("OUT/F123/004717.txt"));
    writeScan(folder.native("SRC/F123/4716.jpg"), false);
    folder.write("SRC/F123/4716_linktab.txt", "4\n1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15 16\n1 \n");

    // The rectification: four records, two of them without scan or world file.
    ProcessResult result = run("Veska Polynomentzerrung", {"Bilddatei", "Maßstab"},
                               {"4711|12000", "4712|40000", "4713|12000", "4714|12000",
                                "4715|12000", "4716|12000", "4717|12000"},
                               {"-OutputDataDirectory=" + folder.native("OUT"),
                                "-DeleteInputImages=true", "-sourceFile=SRC/"});
    std::string text = protocol();
    EXPECT_EQ(result.status, 3) << result.err << text;
    EXPECT_NE(text.find("Die Bilddatei 4713.jpg kann nicht im Verzeichnis SRC/ oder einem der "
                        "Unterverzeichnisse gefunden werden."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Die JGW-Date 4714.jgw existiert nicht im Verzeichnis "), std::string::npos)
        << text;
    EXPECT_NE(text.find("Fehler beim Lesen der Passpunktkoordinatendatei SRC/F123/"
                        "4715_linktab.txt. Es wurden weniger als 4 Passpunkte gefunden."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Fehler beim Lesen der Passpunktkoordinatendatei SRC/F123/"
                        "4716_linktab.txt.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Die Textdatei " + folder.native("OUT/F123/004717.txt") +
                        " konnte nicht geschrieben werden."),
              std::string::npos)
        << text;
    // The input of 4717 has to survive although the run is told to delete its input images:
    // deletion may follow only a complete result.
    EXPECT_EQ(text.find("Datei SRC/F123/4717.jpg erfolgreich bearbeitet."), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.native("SRC/F123/4717.jpg")));
    // No image stands without its text file.
    EXPECT_FALSE(std::filesystem::exists(folder.native("OUT/F123/004717.jp2")));
    for (const char* name : {"4711", "4712"})
        EXPECT_NE(text.find("Datei SRC/F123/" + std::string(name) + ".jpg erfolgreich bearbeitet."),
                  std::string::npos)
            << text;
    // The output name is the negative number filled up with zeros to six digits, so 4711 becomes
    // 004711.
    const std::string rectified = folder.native("OUT/F123/004711.jp2");
    for (const auto& mark : MARKS)
    {
        const auto [x, y] = scanMap(mark[0], mark[1]);
        const auto [rx, ry] = reference(x, y);
        // Samples the image at the places where the control points should have gone on the
        // reference map. A value above 150 is nearer to the marks' 250 than to the background's
        // 10, so the transformation has put the mark there.
        EXPECT_GT(sampleAt(rectified, rx, ry), 150) << rx << " " << ry << text;
    }
    // The middle between the four marks, 1100/1900, lies at 500200/5699800 on the reference map
    // and has to be dark. Without this check an image that is bright everywhere would pass.
    const auto [cx, cy] = reference(1100, 1900);
    EXPECT_LT(sampleAt(rectified, cx, cy), 60);
    const std::string written = folder.read("OUT/F123/004711.txt");
    const std::size_t end = written.find('\n');
    ASSERT_EQ(written.rfind("boundingBox=", 0), 0u) << written;
    // The key "boundingBox=" has 12 characters, so the geometry starts at position 12 and reaches
    // to the end of the first line. The points are read in the order UL, UR, LR, LL and serve as
    // reference values for the database and the ISO record below.
    UTILITIES::Line2D box;
    ASSERT_TRUE(
        UTILITIES::readGeometryJson(box, UTILITIES::narrowToWide(written.substr(12, end - 12))));
    ASSERT_EQ(box.getNumberOfPoints(), 4u);
    EXPECT_LT(box.getPoint(0).x(), box.getPoint(1).x()); // UL west of UR
    EXPECT_GT(box.getPoint(1).y(), box.getPoint(2).y()); // UR north of LR
    EXPECT_GT(box.getPoint(2).x(), box.getPoint(3).x()); // LR east of LL
    EXPECT_EQ(written.substr(end + 1), "scale=12000\n");
    for (const char* gone : {"4711.jpg", "4711.jgw", "4711_linktab.txt", "4712.jpg"})
        EXPECT_FALSE(std::filesystem::exists(folder.native("SRC/F123/") + gone)) << gone;
    // The 47110 files had no record, and 4714 failed for want of its world file. Neither reason
    // allows a deletion.
    for (const char* kept : {"47110.jpg", "47110.jgw", "47110_linktab.txt", "4714.jpg"})
        EXPECT_TRUE(std::filesystem::exists(folder.native("SRC/F123/") + kept)) << kept;

    // The data update, mode by mode, from the files of a folder.
    auto catalogue = TESTING::startCatalogueOnSettablePort();
    ASSERT_TRUE(catalogue);
    ASSERT_TRUE(TESTING::putCatalogueRoot(*catalogue));
    // The name has to be the one that dataUpdateArguments() passes. The element IMAGE is filled
    // from the column FILE_DIR of the folder importer, thus with the file found.
    folder.write("update-mapping.xml", TESTING::mappingFileText({{"IMAGE", "FILE_DIR"}}));
    auto isoMapping = UPDATE_RECORD_MAPPING;
    // The extent of the ISO record comes from the corner columns, which are empty until the data
    // update has filled them from the text file. A correct extent therefore also shows that the
    // table was written before the record.
    isoMapping.insert(isoMapping.end(), {{"EXTENT_NORTH", "ULY_M"},
                                         {"EXTENT_SOUTH", "LLY_M"},
                                         {"EXTENT_WEST", "ULX_M"},
                                         {"EXTENT_EAST", "URX_M"}});
    folder.write("iso-mapping.xml", TESTING::mappingFileText(isoMapping));
    // A rectified image without metadata row.
    std::filesystem::copy_file(rectified, folder.native("OUT/F123/004713.jp2"));
    std::filesystem::copy_file(folder.native("OUT/F123/004711.txt"),
                               folder.native("OUT/F123/004713.txt"));
    const auto update =
        [&](const std::string& mode, const std::string& source, const std::string& filter)
    {
        EXPECT_TRUE(catalogue->configure(Json::Value(Json::objectValue)));
        return runProgram(dataUpdateArguments(mode, source, filter, catalogue->port()));
    };
    const auto requestsOf = [&](const std::string& type)
    {
        std::vector<Json::Value> found;
        // Picks the logged requests of one type in the order they came. The log begins anew with a
        // reset of the catalogue, so after one the result covers only the run that follows.
        for (const auto& entry : catalogue->requests())
            if (entry["request"]["type"].asString() == type)
                found.push_back(entry["request"]);
        return found;
    };

    result = update("Add new image data", folder.native("OUT/F123/"), "*.jp2");
    text = protocol();
    EXPECT_EQ(result.status, 3) << result.err << text;
    EXPECT_NE(text.find("Für die Bilddatei 004713 gibt es keine Metadaten in der 'Lumaro-DB."),
              std::string::npos)
        << text;
    // The rows are in the order 4711, 4712. 004713 has got no row: the data update reports it as
    // failed and does not invent metadata for it.
    const auto rows = db.query("SELECT NEG_NR, MASSTAB, MASSTAB_BERECHNET, ULX_M, ULY_M, LRX_M, "
                               "LRY_M FROM METADATA ORDER BY NEG_NR");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "12000");
    EXPECT_EQ(rows[0][2], "12000");
    EXPECT_EQ(rows[1][1], "40000");
    // Takes the column's place in the query above: 3 and 4 are the upper left corner, 5 and 6 the
    // lower right. They correspond to the points 0 and 2 of the box. A NULL would throw here and
    // fail the test.
    const auto corner = [&](std::size_t column) { return std::stod(rows[0][column].value()); };
    EXPECT_DOUBLE_EQ(corner(3), box.getPoint(0).x());
    EXPECT_DOUBLE_EQ(corner(4), box.getPoint(0).y());
    EXPECT_DOUBLE_EQ(corner(5), box.getPoint(2).x());
    EXPECT_DOUBLE_EQ(corner(6), box.getPoint(2).y());
    const auto adds = requestsOf("addItem");
    // Entry 0 is the aggregate, named after the folder, and has to come before the images because
    // they name it as their parent. 004713 causes no request.
    ASSERT_EQ(adds.size(), 3u) << text; // the aggregate once, then each image
    EXPECT_EQ(adds[0]["items"][0]["type"].asString(), "AggregateItem");
    EXPECT_EQ(adds[0]["items"][0]["name"].asString(), "F123");
    EXPECT_EQ(adds[0]["items"][0]["parent"].asString(), "ROOT");
    // Kept beyond this stage: the later ones put this state back into the catalogue.
    const Json::Value items = catalogue->items();
    for (const auto& [name, scale] :
         {std::pair<std::string, int>{"004711", 12000}, {"004712", 40000}})
    {
        SCOPED_TRACE(name);
        const Json::Value* granule = findItem(items, name);
        ASSERT_NE(granule, nullptr);
        EXPECT_EQ((*granule)["parent"].asString(), "F123");
        EXPECT_EQ((*granule)["co_file_uri"].asString(), folder.native("OUT/F123/" + name + ".jp2"));
        EXPECT_EQ((*granule)["footprint"].isNull(), false);
        // The scale is the one value that differs between the two images, 12000 and 40000, taken
        // from the records of the rectification. The others are the same for each freshly
        // rectified image.
        const std::pair<const char*, int> flags[] = {
            {"IS_GEOREF", 0},      {"IS_ROTATED", 0},      {"IS_HIGHRES", 1},
            {"IMAGE_QUALITY", 30}, {"GEOREF_QUALITY", 20}, {"IMAGE_SCALE", scale}};
        for (const auto& [key, value] : flags)
            EXPECT_EQ(metadataValue(*granule, key).asInt(), value) << key;
        // The four numbers are the columns C1 to C4 of the row, joined in that order and followed
        // by the unit.
        EXPECT_EQ(metadataValue(*granule, "CAMERA_FOCAL_LENGTH").asString(),
                  "153.2, 0.01, -0.02, 6.03 [inch]");
        // The date goes out without leading zeros: 1965-05-24 13:45:01 in the table becomes
        // 24.5.1965 13:45:1.
        EXPECT_EQ((*granule)["ir_acq_date"]["date"].asString(), "24.5.1965 13:45:1");
        const std::string document = folder.native("OUT/F123/" + name + ".jp2.xml");
        std::string errors;
        const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
        ASSERT_TRUE(validator.isLoaded()) << validator.getLoadError();
        EXPECT_TRUE(validator.validateFile(document, errors)) << errors;
        if (name == "004711")
        {
            TESTSUPPORT::OwsLibReader reader;
            ASSERT_TRUE(reader.read(document)) << reader.getError();
            // West and north come from the upper left corner, east from the upper right and south
            // from the lower left, as the mapping above assigns them. The catalogue's extent thus
            // has to equal the box in the text file.
            EXPECT_DOUBLE_EQ(std::stod(reader.get("bbox.minx")), box.getPoint(0).x());
            EXPECT_DOUBLE_EQ(std::stod(reader.get("bbox.maxy")), box.getPoint(0).y());
            EXPECT_DOUBLE_EQ(std::stod(reader.get("bbox.maxx")), box.getPoint(1).x());
            EXPECT_DOUBLE_EQ(std::stod(reader.get("bbox.miny")), box.getPoint(3).y());
        }
    }
    // The request named each granule after its file; the catalogue kept that name.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(adds[i]["items"][0]["name"].asString() + ".jp2",
                  std::filesystem::path(adds[i]["items"][0]["co_file_uri"].asString())
                      .filename()
                      .string());
    EXPECT_EQ(findItem(items, "004713"), nullptr);

    // A second rectification of 004712 replaces the catalogued one, which has a georeferenced
    // variant.
    std::filesystem::copy_file(rectified, folder.native("NEW/F123/004712.jp2"));
    // This text file is that of 004711 with the scale 12000, while the catalogued 004712 has
    // 40000. The change of the scale is how the checks below recognise the replacement.
    folder.write("NEW/F123/004712.txt", written);
    // Two old side files with different fates: the .aux file has no successor and must disappear,
    // while the record must be written anew.
    folder.write("OUT/F123/004712.aux", "old side file");
    folder.write("OUT/F123/004712.jp2.xml", "old record");
    Json::Value seeded(Json::arrayValue);
    for (Json::Value stored : items)
    {
        if (stored["name"].asString() == "004712")
        {
            // The flag is appended before the copy is made, so the variant carries it too. The
            // catalogue then holds the image, marked as having a georeferenced variant, and the
            // variant itself under the name with _georef.
            Json::Value flag;
            flag["key"] = "GEOREF_IMAGE_AVAILABLE";
            flag["value"] = 1;
            stored["metadata"].append(flag);
            Json::Value variant = stored;
            variant["name"] = "004712_georef";
            seeded.append(variant);
        }
        seeded.append(stored);
    }
    // Clears the catalogue together with its request log before the prepared entries go in, so the
    // counts below concern the update alone.
    ASSERT_TRUE(catalogue->reset());
    ASSERT_TRUE(catalogue->putItems(seeded));
    result = update("Update image data", folder.native("NEW/F123/"), "*.jp2");
    text = protocol();
    EXPECT_EQ(result.status, 0) << result.err << text;
    // Three requests are expected, one of each type: the variant stays and gets a new image
    // quality, the old image's entry is deleted, and the image is added again under the same name
    // and parent.
    const auto variantUpdates = requestsOf("updateItem");
    ASSERT_EQ(variantUpdates.size(), 1u);
    ASSERT_EQ(variantUpdates[0]["items"].size(), 1u);
    EXPECT_EQ(variantUpdates[0]["items"][0]["name"].asString(), "004712_georef");
    EXPECT_EQ(metadataValue(variantUpdates[0]["items"][0], "IMAGE_QUALITY").asInt(), 10);
    const auto deletes = requestsOf("deleteItem");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["items"][0]["name"].asString(), "004712");
    const auto readds = requestsOf("addItem");
    ASSERT_EQ(readds.size(), 1u);
    EXPECT_EQ(readds[0]["items"][0]["name"].asString(), "004712");
    EXPECT_EQ(readds[0]["items"][0]["parent"].asString(), "F123");
    // The new entry points to the place of the old image and not to the input folder: the new file
    // takes over the old path.
    EXPECT_EQ(readds[0]["items"][0]["co_file_uri"].asString(),
              folder.native("OUT/F123/004712.jp2"));
    EXPECT_EQ(metadataValue(readds[0]["items"][0], "IMAGE_SCALE").asInt(), 12000);
    // The input was a copy of 004711.jp2, so equal bytes show that the whole new image arrived.
    EXPECT_EQ(folder.read("OUT/F123/004712.jp2"), folder.read("OUT/F123/004711.jp2"));
    EXPECT_FALSE(std::filesystem::exists(folder.native("OUT/F123/004712.aux")));
    EXPECT_NE(folder.read("OUT/F123/004712.jp2.xml").find("MD_Metadata"), std::string::npos);
    EXPECT_EQ(db.value("SELECT MASSTAB FROM METADATA WHERE NEG_NR = 4712"), "12000");
    // Inputs are deleted only on request.
    EXPECT_TRUE(std::filesystem::exists(folder.native("NEW/F123/004712.jp2")));

    // Only the metadata of 004711: one update, no table write.
    ASSERT_TRUE(db.execute("UPDATE METADATA SET MASSTAB = 15000 WHERE NEG_NR = 4711"));
    ASSERT_TRUE(catalogue->reset());
    ASSERT_TRUE(catalogue->putItems(items));
    result = update("Update metadata only", folder.native("OUT/F123/"), "004711.jp2");
    text = protocol();
    EXPECT_EQ(result.status, 0) << result.err << text;
    const auto updates = requestsOf("updateItem");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(metadataValue(updates[0]["items"][0], "IMAGE_SCALE").asInt(), 15000);
    // The refresh makes do with two requests in all, the updateItem and one other.
    // MASSTAB_BERECHNET keeps its old value, which shows that this mode reads the table without
    // writing to it.
    EXPECT_EQ(catalogue->requests().size(), 2u);
    EXPECT_EQ(db.value("SELECT MASSTAB_BERECHNET FROM METADATA WHERE NEG_NR = 4711"), "12000");
}

// Lets the rectification write into a file system that is full almost at once. The failure has to
// be counted for the record, with the affected file and the system's reason in the protocol.
TEST_F(QuvaWorkflowRun, ARectificationOntoAFullDiskNamesTheFileAndTheReason)
{
    const std::string unshare = "/usr/bin/unshare";
    if (!std::filesystem::exists(unshare))
        GTEST_SKIP() << "no unshare";
    for (const char* made : {"OUT", "SRC/F123"})
        std::filesystem::create_directories(folder.native(made));
    writeScan(folder.native("SRC/F123/4711.jpg"), true);
    // A file system of one page, mounted for the run alone, in a namespace of its own.
    wrapper = {unshare,
               "-rm",
               "sh",
               "-c",
               "mount -t tmpfs -o size=4k tmpfs \"$0\" && exec \"$@\"",
               folder.native("OUT")};
    // The shell takes the argument behind its script as $0, here the OUT folder to mount on, and
    // what follows as $@, the executable with its arguments. Through exec the program replaces the
    // shell, so the status is its own. The scan folder is outside the mount and stays readable.
    const ProcessResult result =
        run("Veska Polynomentzerrung", {"Bilddatei", "Maßstab"}, {"4711|12000"},
            {"-OutputDataDirectory=" + folder.native("OUT"), "-sourceFile=SRC/"});
    wrapper.clear();
    const std::string text = protocol();
    // Some systems do not allow such namespaces. Then unshare itself complains and the program has
    // not run, so the test is skipped. With status 3 the program did run, and the checks apply
    // whatever stands in the error output.
    if (result.status != 3 && result.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "no namespaces of its own: " << result.err;
    EXPECT_EQ(result.status, 3) << result.err << text;
    EXPECT_NE(text.find(folder.native("OUT/F123/004711")), std::string::npos) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text << result.err;
    // The mount went with the run: nothing of it is left.
    EXPECT_FALSE(std::filesystem::exists(folder.native("OUT/F123/004711.jp2")));
    EXPECT_FALSE(std::filesystem::exists(folder.native("OUT/F123/004711.txt")));
}

// The renames of a traced run that touch one of the folders: each as its system call and the
// number of that call within its thread, as strace counts them for an injection.
struct TracedRename
{
    // The name up to the parenthesis: rename, renameat or renameat2. Which of them appears depends
    // on the C library, so the injection must use the one that was seen.
    std::string call;
    int number;
    // The whole line of the trace, shown with a failing check to tell at which rename the run was
    // killed.
    std::string line;
};

// Reads a trace that strace wrote with -f and -o, where each line starts with the number of the
// thread, followed by the call. From "4242 rename("/t/a", "/t/b") = 0" it takes the thread 4242
// and the call rename. The result keeps the order of the trace.
std::vector<TracedRename> renamesTouching(const std::string& trace,
                                          const std::vector<std::string>& folders)
{
    std::vector<TracedRename> found;
    // One counter per thread and call name, because that is the counting an injection goes by. A
    // common counter would give wrong numbers as soon as two threads rename files.
    std::map<std::pair<std::string, std::string>, int> counts;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::string thread;
        std::string rest;
        words >> thread;
        std::getline(words, rest);
        const std::size_t start = rest.find_first_not_of(' ');
        const std::size_t paren = rest.find('(');
        // Drops lines that do not begin with a rename, such as those about signals and exits. The
        // second half of a call that strace split in two starts with "<..." and is dropped as
        // well, so such a call is counted once.
        if (start == std::string::npos || paren == std::string::npos ||
            rest.compare(start, 6, "rename") != 0)
            continue;
        const std::string call = rest.substr(start, paren - start);
        // Counts before the folders are looked at, since a rename elsewhere also advances strace's
        // count. If a thread's third rename is the first to touch a folder, the entry has to carry
        // 3.
        const int number = ++counts[{thread, call}];
        for (const std::string& folder : folders)
            if (line.find(folder) != std::string::npos)
            {
                found.push_back({call, number, line});
                // A rename within a folder names it twice, and several folders may match one line.
                // Leaving the loop keeps it to one entry per call.
                break;
            }
    }
    return found;
}

// Uses three stages: an ordinary run, a traced run that finds the rename which gives the text file
// its name, and a run killed at just that call. It leaves an image without a text file, which a
// later run has to recognise as unfinished and remove.
TEST_F(QuvaWorkflowRun, AnImageWhoseRectificationWasKilledBeforeItsTextFileIsRemovedByTheNextRun)
{
    const std::string strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace))
        GTEST_SKIP() << "no strace";
    for (const char* made : {"OUT", "SRC/F123"})
        std::filesystem::create_directories(folder.native(made));
    writeScan(folder.native("SRC/F123/4711.jpg"), true);
    const std::string image = folder.native("OUT/F123/004711.jp2");
    const std::string text = folder.native("OUT/F123/004711.txt");
    // The inputs are not deleted, unlike in the catalogue test, so the same scan can be rectified
    // again and again.
    const auto rectify = [&](const std::string& record)
    {
        return run("Veska Polynomentzerrung", {"Bilddatei", "Maßstab"}, {record},
                   {"-OutputDataDirectory=" + folder.native("OUT"), "-sourceFile=SRC/"});
    };
    // A first run stores the compression preference, so that the traced run and the killed one
    // make the same calls; the traced run shows the rename that gives the text file its name.
    ProcessResult result = rectify("4711|12000");
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    // Each run has to start from an empty output folder, or it could make other calls than the
    // traced one and the call number would not fit.
    std::filesystem::remove_all(folder.native("OUT/F123"));
    wrapper = {
        strace, "-f", "-qq", "-e", "trace=rename,renameat,renameat2", "-o", folder.native("trace")};
    result = rectify("4711|12000");
    if (result.status != 0 && result.err.find("ptrace") != std::string::npos)
        GTEST_SKIP() << "tracing not permitted: " << result.err;
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    const std::vector<TracedRename> renames = renamesTouching(folder.read("trace"), {text});
    // Exactly one rename may name the text file. With none or several it would not be clear where
    // to kill.
    ASSERT_EQ(renames.size(), 1u) << folder.read("trace");
    std::filesystem::remove_all(folder.native("OUT/F123"));

    // For the third rename of a thread the last argument reads "inject=rename:signal=KILL:when=3".
    // KILL cannot be caught, so the program has no chance to tidy up after itself. The trace
    // itself is not needed this time and goes to /dev/null.
    wrapper = {strace,
               "-f",
               "-qq",
               "-o",
               "/dev/null",
               "-e",
               "trace=" + renames.front().call,
               "-e",
               "inject=" + renames.front().call +
                   ":signal=KILL:when=" + std::to_string(renames.front().number)};
    result = rectify("4711|12000");
    wrapper.clear();
    EXPECT_NE(result.status, 0) << "not killed";
    // Confirms the intended state before the real check: the image already has its final name and
    // the text file does not. Without it the removal below would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(image));
    ASSERT_FALSE(std::filesystem::exists(text));

    // The next run, whatever its records, removes the image that has no text file.
    result = rectify("9999|12000");
    EXPECT_EQ(result.status, 3) << result.err << protocol();
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_NE(protocol().find("Die Bilddatei " + image +
                              " einer abgebrochenen Rektifizierung wurde ohne ihre Textdatei "
                              "gefunden und entfernt."),
              std::string::npos)
        << protocol();
    // Whatever the killed run had stored here for its successor has to be gone once the leftover
    // has been dealt with.
    EXPECT_TRUE(std::filesystem::is_empty(folder.native("user/Orvane/Polynomentzerrung")));
}

// First traces one complete image update to list its renames, then repeats the update once for
// each of them and kills it there. After a kill, the image must be the old or the new one as a
// whole and the catalogue entry must stand. An ordinary update must then complete the work and
// leave no temporary files or journals.
TEST_F(QuvaWorkflowRun, AKillAtAnyRenameOfAnImageUpdateLeavesAWholeImageAndTheNextRunTidiesUp)
{
    const std::string strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace))
        GTEST_SKIP() << "no strace";
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
    ASSERT_TRUE(db.execute("INSERT INTO METADATA (NEG_NR, MASSTAB, DATUM_ZEIT, C1, C2, C3, C4, "
                           "HOEHE, FILM_NR, LIB_NR, LAGE, ARCHIV_NR, FLUG_NR, TYP) VALUES (4712, "
                           "1, '1965-05-24 13:45:01', 153.2, 0.01, -0.02, 6.03, 1500, 'F1', 'L1', "
                           "'Süd', 'A1', 'Flug 7', 'RMK')"))
        << db.error();
    // A square of 2000 m in the order UL, UR, LR, LL, written in the same form as the
    // rectification writes its text file. Old and new image share it and differ in their scale.
    UTILITIES::Line2D footprint;
    for (const auto& [x, y] : {std::pair<double, double>{500000, 5700000},
                               {502000, 5700000},
                               {502000, 5698000},
                               {500000, 5698000}})
        footprint.addPoint(UTILITIES::Point2D(x, y));
    const std::string box =
        "boundingBox=" + UTILITIES::wideToNarrow(UTILITIES::writeGeometryJson(footprint)) + "\n";
    // Short texts take the place of images, so the content read back tells at once which version
    // is there or whether it is cut off. The index exists only for the new image, and the .aux
    // file added later only for the old one, which makes both directions of the exchange visible.
    folder.write("OUT/F123/004712.jp2", "old image");
    folder.write("OUT/F123/004712.txt", box + "scale=40000\n");
    folder.write("NEW/F123/004712.jp2", "the new, rectified image");
    folder.write("NEW/F123/004712.j2i", "its index");
    folder.write("NEW/F123/004712.txt", box + "scale=12000\n");
    folder.write("update-mapping.xml", TESTING::mappingFileText({{"IMAGE", "FILE_DIR"}}));
    folder.write("iso-mapping.xml", TESTING::mappingFileText(UPDATE_RECORD_MAPPING));
    auto catalogue = TESTING::startCatalogueOnSettablePort();
    ASSERT_TRUE(catalogue);
    ASSERT_TRUE(TESTING::putCatalogueRoot(*catalogue));
    const auto arguments = [&](const std::string& mode, const std::string& source)
    { return dataUpdateArguments(mode, source, "*.jp2", catalogue->port()); };
    // The old image is catalogued as an operator's earlier run left it.
    ProcessResult result = runProgram(arguments("Add new image data", folder.native("OUT/F123/")));
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    // Entry and record as the first run made them, kept as the starting point that restart()
    // restores before each killed run.
    const Json::Value catalogued = catalogue->items();
    const std::string oldRecord = folder.read("OUT/F123/004712.jp2.xml");
    folder.write("OUT/F123/004712.aux", "old side file");
    // Puts the files and the catalogue back, but not the METADATA row, which keeps what earlier
    // updates wrote. The catalogue's log is emptied as well. A fatal failure inside ends only this
    // lambda, not the test.
    const auto restart = [&]
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder.native("OUT/F123")))
            std::filesystem::remove(entry.path());
        folder.write("OUT/F123/004712.jp2", "old image");
        folder.write("OUT/F123/004712.jp2.xml", oldRecord);
        folder.write("OUT/F123/004712.aux", "old side file");
        ASSERT_TRUE(catalogue->reset());
        ASSERT_TRUE(catalogue->putItems(catalogued));
    };
    // The entry must exist and point to the image's final path, not to a temporary name. The list
    // is held in a variable because findItem() returns a pointer into it.
    const auto entryStands = [&]
    {
        const Json::Value items = catalogue->items();
        const Json::Value* granule = findItem(items, "004712");
        return granule != nullptr &&
               (*granule)["co_file_uri"].asString() == folder.native("OUT/F123/004712.jp2");
    };
    const std::string journals = folder.native("user/Orvane/Datenupdate");
    // Collects names with .orvane or .json from the image folder and the journal folder. The
    // folders are tested first, since iterating over one that does not exist throws. Image, index
    // and ISO record do not match either pattern.
    const auto leftovers = [&]
    {
        std::vector<std::string> names;
        for (const std::string& where : {folder.native("OUT/F123"), journals})
            if (std::filesystem::exists(where))
                for (const auto& entry : std::filesystem::directory_iterator(where))
                {
                    const std::string name = entry.path().filename().string();
                    if (name.find(".orvane") != std::string::npos ||
                        name.find(".json") != std::string::npos)
                        names.push_back(name);
                }
        return names;
    };

    // A traced update without a kill shows the renames to kill at.
    restart();
    // The executable comes last, so its own arguments can be appended directly. These runs go to
    // the process helper itself and not through the fixture's runProgram(), so the old protocol is
    // not removed before them and the search for the password does not take place.
    const std::vector<std::string> traced = {
        "-f", "-qq", "-e", "trace=rename,renameat,renameat2", "-o", folder.native("trace"), ORVANE};
    // Traced runs write their protocol where runProgram has the others write theirs.
    const std::vector<std::string> update = [&]
    {
        std::vector<std::string> args = arguments("Update image data", folder.native("NEW/F123/"));
        for (const char* a : {"--programSettings", "-useExternalFileForProtocol=true",
                              "-filenameOfExternalProtocol=P"})
            args.emplace_back(a);
        return args;
    }();
    std::vector<std::string> args = traced;
    args.insert(args.end(), update.begin(), update.end());
    result = TESTING::runProgram(strace, args, folder.native());
    if (result.status != 0 && result.err.find("ptrace") != std::string::npos)
        GTEST_SKIP() << "tracing not permitted: " << result.err;
    ASSERT_EQ(result.status, 0) << result.err << protocol();
    ASSERT_EQ(folder.read("OUT/F123/004712.jp2"), "the new, rectified image");
    const std::vector<TracedRename> renames =
        renamesTouching(folder.read("trace"), {folder.native("OUT/F123"), journals});
    // Guards the loop below, which would pass without a single check if the trace held no matching
    // rename. Renames of images and of journals both count.
    ASSERT_GE(renames.size(), 4u) << folder.read("trace");

    for (const TracedRename& rename : renames)
    {
        SCOPED_TRACE(rename.line);
        restart();
        // Stops the update at this rename and no other, by the call's name and its number within
        // the thread. The next round starts from the restored state again.
        args = {
            "-f",  "-qq",
            "-o",  "/dev/null",
            "-e",  "trace=" + rename.call,
            "-e",  "inject=" + rename.call + ":signal=KILL:when=" + std::to_string(rename.number),
            ORVANE};
        args.insert(args.end(), update.begin(), update.end());
        result = TESTING::runProgram(strace, args, folder.native());
        EXPECT_NE(result.status, 0) << "not killed";
        // Only two contents are allowed at any point of the exchange. A missing, empty or
        // half-written file would differ from both.
        const std::string image = folder.read("OUT/F123/004712.jp2");
        EXPECT_TRUE(image == "old image" || image == "the new, rectified image") << image;
        EXPECT_TRUE(entryStands());

        // The same update again, this time without a kill and through the fixture, so it starts
        // from whatever the killed run left. It has to succeed whether the exchange had barely
        // begun or was nearly complete.
        result = runProgram(arguments("Update image data", folder.native("NEW/F123/")));
        EXPECT_EQ(result.status, 0) << result.err << protocol();
        EXPECT_EQ(folder.read("OUT/F123/004712.jp2"), "the new, rectified image");
        EXPECT_EQ(folder.read("OUT/F123/004712.j2i"), "its index");
        EXPECT_FALSE(std::filesystem::exists(folder.native("OUT/F123/004712.aux")));
        EXPECT_TRUE(std::filesystem::exists(folder.native("OUT/F123/004712.jp2.xml")));
        EXPECT_TRUE(entryStands());
        const Json::Value items = catalogue->items();
        const Json::Value* granule = findItem(items, "004712");
        ASSERT_NE(granule, nullptr);
        // The scale of the new text file shows that the catalogue was brought up to date too, and
        // not only the files; the old entry had 40000.
        EXPECT_EQ(metadataValue(*granule, "IMAGE_SCALE").asInt(), 12000);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// Does without the fixture and its database, so it also runs where the others are skipped. The
// help text has to offer the exporters that work without the imaging programs and to leave out
// those that need them.
TEST(QuvaWorkflowHelp, ListsTheExportersWithoutImagingEnvironment)
{
    ScratchFolder folder;
    std::filesystem::create_directories(folder.native("user"));
    ScopedEnvironment appData("APPDATA", folder.native("user"));
    ScopedEnvironment display("DISPLAY", std::nullopt);
    // Without the HFA driver the image-processing environment counts as missing.
    ScopedEnvironment skip("GDAL_SKIP", "HFA");
    const ProcessResult result = TESTING::runProgram(ORVANE, {"--help"}, folder.native());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("VUZU map2Cat"), std::string::npos) << result.out;
    // The processing exporters rectify through the imaging programs.
    for (const char* key : {"\"Veska Initiale Datenaufbereitung\"", "\"Veska Datenintegration\"",
                            "\"Veska Polynomentzerrung\"", "\"Veska Datenupdate\""})
        EXPECT_EQ(result.out.find(key), std::string::npos) << key;
    for (const char* key : {"\"Veska Footprint korrigieren\"", "\"Veska Datum korrigieren\"",
                            "\"Veska Metadateninitialisierung\""})
        EXPECT_NE(result.out.find(key), std::string::npos) << key;
}
} // namespace
