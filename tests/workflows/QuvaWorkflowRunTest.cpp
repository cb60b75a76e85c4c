// The QUVA exporters run through the Orvane executable: records from a CSV file, the exporter's
// settings on the command line, a database of the test's own and the web application stand-in.
#include "main/ProcessResult.h"
#include "support/LoopbackHttpServer.h"
#include "support/MappingFileText.h"
#include "support/QuvaTables.h"
#include "support/ScratchDatabase.h"
#include "support/ScratchFolder.h"
#include "support/TestDatabase.h"
#include "support/WebApplicationStandIn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n";
    for (const std::string& column : columns)
        xml += "\t<spalte>\n\t\t<name>" + column +
               "</name>\n\t\t<optional>true</optional>\n\t\t<datentyp>\n\t\t\t<string></string>"
               "\n\t\t</datentyp>\n\t</spalte>\n";
    return xml + "</CSVInputXML>\n";
}

class QuvaWorkflowRun : public ::testing::Test
{
protected:
    QuvaWorkflowRun()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt), noProxy("NO_PROXY", "127.0.0.1")
    {
        std::filesystem::create_directories(folder.native("user"));
    }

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
                      const std::vector<std::string>& settings)
    {
        std::string csv;
        for (std::size_t i = 0; i < columns.size(); ++i)
            csv += (i ? "|" : "") + columns[i];
        csv += "\n";
        for (const std::string& record : records)
            csv += record + "\n";
        folder.write("records.csv", csv);
        folder.write("format.xml", formatFile(columns));
        std::vector<std::pair<std::string, std::string>> mapping;
        for (const std::string& column : columns)
            mapping.emplace_back(column, column);
        folder.write("mapping.xml", TESTING::mappingFileText(mapping));

        std::vector<std::string> args = {
            "--importer=CSV",         "-dataStorageFormatFile=format.xml",
            "-tokenDelimiter=|",      "-sourceFile=records.csv",
            "--exporter=" + exporter, "-exporterMappingFile=mapping.xml"};
        args.insert(args.end(), settings.begin(), settings.end());
        for (const char* a : {"--programSettings", "-useExternalFileForProtocol=true",
                              "-filenameOfExternalProtocol=P"})
            args.emplace_back(a);
        std::filesystem::remove(folder.native("P"));
        ProcessResult result = TESTING::runProgram(ORVANE, args, folder.native());
        // No run writes the database password anywhere the user sees.
        for (const std::string* text : {&result.out, &result.err})
            EXPECT_EQ(text->find(db.password()), std::string::npos) << *text;
        EXPECT_EQ(protocol().find(db.password()), std::string::npos);
        return result;
    }

    std::vector<std::string> database() const
    {
        return {"-DBType=PostgreSQL", "-DBConnectionString=" + db.connectionString(),
                "-DBUsername=" + db.user(), "-DBPassword=" + db.password()};
    }

    std::string protocol() const { return folder.read("P"); }

    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
    ScopedEnvironment noProxy;
    ScratchDatabase db;
};

const std::vector<std::string> METADATA_COLUMNS = {
    "NEG_NR", "MASSTAB", "DATUM", "ZEIT",  "ULX_M",  "ULY_M",      "URX_M",  "URY_M",
    "LRX_M",  "LRY_M",   "LLX_M", "LLY_M", "LIB_NR", "FLUG_NR",    "HOEHE",  "TYP",
    "LAGE",   "C1",      "C2",    "C3",    "C4",     "ARCHIVE_NR", "FILM_NR"};

std::string metadataRecord(int negative, const std::string& date, const std::string& time)
{
    return std::to_string(negative) + "|12000|" + date + "|" + time +
           "|500000|5700000|502000|5700000|502000|5698000|500000|5698000|L1|F" +
           std::to_string(negative) + "|1500|RMK|Süd|152.1|0|0|1|A1|F1";
}

TEST_F(QuvaWorkflowRun, MetadataInitialisationWritesRowsAndFailsTheNegativeWithoutImage)
{
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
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
    EXPECT_EQ(result.status, 3) << result.err << protocol();
    const std::string text = protocol();
    EXPECT_NE(text.find("Mapping für '3' Bilddaten erstellt."), std::string::npos) << text;
    EXPECT_NE(text.find("Für die Negativ-nr.: 4714 konnte keine Bilddatei gefunden werden."),
              std::string::npos)
        << text;
    const auto rows = db.query("SELECT NEG_NR, DATUM_ZEIT::text, FLUG_NR, LAGE, ULX_F, PROCESSED "
                               "FROM METADATA ORDER BY NEG_NR");
    using Row = std::vector<std::optional<std::string>>;
    EXPECT_EQ(rows, (std::vector<Row>{{"4711", "1965-05-24 13:45:01", "F4711", "Süd", "-1", "0"},
                                      {"4712", "1970-01-01 00:00:00", "F4712", "Süd", "-1", "0"},
                                      {"4713", "1999-12-31 23:59:59", "F4713", "Süd", "-1", "0"},
                                      {"4714", "1900-01-01 00:00:00", "F4714", "Süd", "-1", "0"}}))
        << db.error();
}

TEST_F(QuvaWorkflowRun, UnreachableDatabaseStopsTheRunBeforeAnyRecord)
{
    const std::string connection =
        "host=127.0.0.1 port=" + std::to_string(TESTSUPPORT::LoopbackHttpServer::unusedPort()) +
        " dbname=lumaro password=" + db.password();
    const ProcessResult result = run(
        "Veska Metadateninitialisierung", METADATA_COLUMNS, {metadataRecord(4711, "240565", "")},
        {"-DBType=PostgreSQL", "-DBConnectionString=" + connection, "-DBUsername=" + db.user(),
         "-Param_CheckInputFileExists=false"});
    EXPECT_EQ(result.status, 1) << result.err << protocol();
    std::string masked = connection;
    masked.replace(masked.find(db.password()), db.password().size(), "********");
    EXPECT_NE(protocol().find("Fehler beim Verbinden zur Datenbank:" + masked + "\n"),
              std::string::npos)
        << protocol();
    EXPECT_EQ(protocol().find("zur Datenbank hinzugefügt"), std::string::npos);
}

TEST_F(QuvaWorkflowRun, DateCorrectionUpdatesRowsAndWritesCleanCopies)
{
    ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_CATALOG_ITEM_TABLE)) << db.error();
    ASSERT_TRUE(db.execute("INSERT INTO CATALOG_ITEM (NAME) VALUES ('a'), ('b'), ('c')"));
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
    EXPECT_EQ(rows, (std::vector<Row>{{"a", "2013-03-05 14:00:00", "2013-03-05 14:00:00"},
                                      {"b", "2013-03-06 15:30:00", "2013-03-06 15:30:00"},
                                      {"c", std::nullopt, std::nullopt}}));
    for (const char* copy : {"scans/a.tif.xml_temp", "scans/b.tif.xml_temp"})
        EXPECT_EQ(folder.read(copy), "<x>\n</x>\n") << copy;
}

TEST_F(QuvaWorkflowRun, FootprintCorrectionSendsOneRequestPerRecord)
{
    WebApplicationStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    standIn.answer(
        [](const WebApplicationStandIn::Request& request)
        {
            if (request.json["layerName"].asString() == "L2")
                return WebApplicationStandIn::Rule{WebApplicationStandIn::Answer::FAILURE,
                                                   "Layer L2 ist gesperrt"};
            return WebApplicationStandIn::Rule{};
        });
    const ProcessResult result =
        run("Veska Footprint korrigieren",
            {"CATALOG_NAME", "ULX", "ULY", "URX", "URY", "LRX", "LRY", "LLX", "LLY"},
            {"L1|1|2|3|4|5|6|7|8", "L2|1|2|3|4|5|6|7|8", "L3|1.5|2|3|4|5|6|7|8"},
            {"-ApolloServer=127.0.0.1", "-ApolloServerPort=" + std::to_string(standIn.port()),
             "-VESKAWebURL=/veska", "-ApolloUsername=u", "-ApolloPassword=" + db.password()});
    EXPECT_EQ(result.status, 3) << result.err << protocol();
    const auto requests = standIn.requests();
    ASSERT_EQ(requests.size(), 3U);
    for (std::size_t i = 0; i < requests.size(); ++i)
    {
        EXPECT_EQ(requests[i].json["layerName"].asString(), "L" + std::to_string(i + 1));
        EXPECT_EQ(requests[i].password, db.password());
    }
    EXPECT_DOUBLE_EQ(requests[2].json["footprintArray"][0].asDouble(), 1.5);
    EXPECT_NE(protocol().find("Fehler: Layer L2 ist gesperrt"), std::string::npos) << protocol();
}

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
    for (const char* key : {"\"Veska Footprint korrigieren\"", "\"Veska Datum korrigieren\"",
                            "\"Veska Metadateninitialisierung\""})
        EXPECT_NE(result.out.find(key), std::string::npos) << key;
}
} // namespace
