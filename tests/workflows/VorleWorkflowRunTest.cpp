// The comparison-viewer data preparation through the Orvane executable: records from a CSV
// file, the settings on the command line, a PostGIS database of the test's own, the converter
// stand-in and a recording add-image service.
#include "VorleFixture.h"
#include "main/ProcessResult.h"
#include "support/LoopbackHttpServer.h"
#include "support/MappingFileText.h"
#include "support/RunningProgram.h"
#include "support/ScratchDatabase.h"
#include "support/ScratchFolder.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;
using TESTSUPPORT::LoopbackHttpServer;
using TESTSUPPORT::ScratchDatabase;
namespace VORLE = TESTING::VORLE;

namespace
{
// ORVANE_EXECUTABLE is a macro the build has to supply with the path of the program; the tests
// start it as a process of its own.
const std::string ORVANE = ORVANE_EXECUTABLE;
using Row = std::vector<std::optional<std::string>>;

// One list serves three files: arguments() builds the mapping and the format from it, and the
// tests join it into the header line of records.csv. record() fills its 28 fields in this same
// order, so a column added or moved here must be added or moved there too.
const std::vector<std::string> COLUMNS = {"CAT_ID",
                                          "CAT_NAME",
                                          "TYPE_ID",
                                          "TYPE_NAME",
                                          "SUB_ID",
                                          "SUB_NAME",
                                          "TOPIC_ID",
                                          "TOPIC_NAME",
                                          "ELEMENT_ID",
                                          "ELEMENT_NAME",
                                          "EXAMPLE_ID",
                                          "EXAMPLE_NAME",
                                          "COMPARISON_NAME",
                                          "MXD1",
                                          "MXD2",
                                          "DESC1",
                                          "DESC2",
                                          "LEFT_IMAGE_NAME",
                                          "LEFT_IMAGE_TYPE",
                                          "LEFT_IMAGE_DEFAULT",
                                          "RIGHT_IMAGE_NAME",
                                          "RIGHT_IMAGE_TYPE",
                                          "RIGHT_IMAGE_DEFAULT",
                                          "DEFAULT_COMPARISON",
                                          "DEFAULT_ZOOM_AREA",
                                          "Season",
                                          "Resolution",
                                          "ACTION"};

// Gives the export element a column feeds. Several columns may share one: MXD1 and MXD2 both give
// ZOOM_AREA_MXDs, DESC1 and DESC2 both give ZOOM_AREA_DESCRIPTIONs, while CAT_ID comes back
// unchanged.
std::string element(const std::string& column)
{
    // With start position 0, rfind can match only at the beginning, so this is a prefix test that
    // accepts whatever number follows.
    if (column.rfind("MXD", 0) == 0)
        return "ZOOM_AREA_MXDs";
    if (column.rfind("DESC", 0) == 0)
        return "ZOOM_AREA_DESCRIPTIONs";
    if (column == "Season")
        return "FILTERS";
    if (column == "Resolution")
        return "METADATA";
    return column;
}

// Joins one data line without a line end, which the callers add. The number goes into the
// example's id, its name and the resolution, so 2 gives "2", "Example 2" and "2 m". The tree
// fields are constant, which puts all examples below one tree path. Nothing is quoted, so no value
// may contain '|'.
std::string record(int example, const std::string& left, const std::string& first,
                   const std::string& second)
{
    const std::string n = std::to_string(example);
    return "10|Radar|20|Floods|30|Rivers|40|Rhine|50|Cologne|" + n + "|Example " + n +
           "|before/after|" + first + "|" + second + "|first zoom|second zoom|" + left +
           "|tsx|RGB|r/r_RGB.tif|optical|NIR|before/after|0|spring|" + n + " m|INSERT";
}

class VorleWorkflowRun : public ::testing::Test
{
protected:
    // Members are initialised in the order of their declaration, not of this list: folder has to
    // exist before the environment entries whose values are paths inside it. NO_PROXY keeps HTTP
    // clients that honour it from sending the loopback requests to a proxy.
    VorleWorkflowRun()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt), noProxy("NO_PROXY", "127.0.0.1"),
          converterLog("VORLE_CONVERTER_LOG", folder.native("argv.log")),
          server(
              [this](const LoopbackHttpServer::Request&)
              {
                  LoopbackHttpServer::Response response;
                  // Read anew for each request, so a test can make the service refuse between two
                  // runs by assigning to status.
                  response.status = status;
                  response.reason = status == 200 ? "OK" : "Internal Server Error";
                  response.bodyParts = {"ok"};
                  return response;
              })
    {
        // APPDATA points to this folder, so it is made before a test can start the program.
        std::filesystem::create_directories(folder.native("user"));
    }

    // A skip or a failed ASSERT in SetUp keeps GoogleTest from running the test body, so the tests
    // can rely on a database with the schema in place and on a server with a real port.
    void SetUp() override
    {
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        ASSERT_TRUE(db.ready()) << db.error();
        ASSERT_TRUE(db.execute(VORLE::schema())) << db.error();
        ASSERT_NE(server.port(), 0);
    }

    // Settings in overrides ("-Key=value") replace those of the same key.
    ProcessResult run(const std::vector<std::string>& overrides = {})
    {
        const std::vector<std::string> args = arguments(overrides);
        // Without this, a test could read the protocol of an earlier run when the new one wrote
        // none. A file that does not exist is no error for remove.
        std::filesystem::remove(folder.native("P"));
        return TESTING::runProgram(ORVANE, args, folder.native());
    }

    // Besides building the list, this writes mapping.xml and format.xml, which the list names by
    // relative path. It therefore has to be called before the program starts, also by a test that
    // does not go through run().
    std::vector<std::string> arguments(const std::vector<std::string>& overrides)
    {
        std::vector<std::pair<std::string, std::string>> mapping;
        for (const std::string& column : COLUMNS)
            mapping.emplace_back(element(column), column);
        folder.write("mapping.xml", TESTING::mappingFileText(mapping));
        folder.write("format.xml", TESTING::textColumnsFormat(COLUMNS));
        std::vector<std::string> args = {"--importer=CSV",
                                         "-dataStorageFormatFile=format.xml",
                                         "-tokenDelimiter=|",
                                         "-sourceFile=records.csv",
                                         "--exporter=VORLE Data-preparation",
                                         "-exporterMappingFile=mapping.xml",
                                         "-DBType=PostgreSQL",
                                         "-DBConnectionString=" + db.connectionString(),
                                         "-DBUsername=" + db.user(),
                                         "-DBPassword=" + db.password(),
                                         "-Param_ViewAngleTSX_Param1=/product/heading/text()",
                                         "-Param_ViewAngleTSX_Param2=/product/lookDirection/text()",
                                         "-RootDataPath=" + folder.native("data"),
                                         "-MXD_CONVERTER=" + VORLE::converter(),
                                         "-ApolloDir=" + folder.native("apollo"),
                                         "-ApolloServer=127.0.0.1",
                                         "-ApolloServerPort=" + std::to_string(server.port()),
                                         "-ApolloServerURL=/apollo/addImages",
                                         "-DataAccessName=public",
                                         "-providerClassName=" + VORLE::PROVIDER_CLASS,
                                         "--programSettings",
                                         "-useExternalFileForProtocol=true",
                                         "-filenameOfExternalProtocol=P"};
        // Compares up to and including the '=', so a key never matches a longer one:
        // "-DBUsername=x" compares the 12 characters "-DBUsername=" and replaces just that
        // argument. Each override needs an '=', and one whose key is not in the list above has no
        // effect.
        for (const std::string& setting : overrides)
            for (std::string& arg : args)
                if (arg.compare(0, setting.find('=') + 1, setting, 0, setting.find('=') + 1) == 0)
                    arg = setting;
        return args;
    }

    // Two records whose second one converts the map document "z/h.mxd" with the given hold.
    void writeTwoRecords(const std::string& hold)
    {
        VORLE::writeImageSet(folder, "data/l1", "s1", {"RGB", "NIR"});
        VORLE::writeImageSet(folder, "data/l2", "s2", {"RGB", "NIR"}, "300", "RIGHT");
        VORLE::writeImageSet(folder, "data/r", "r", {"RGB", "NIR"});
        folder.write("data/z/a.mxd", VORLE::squareDocument(500100, 5699900, 2));
        folder.write("data/z/b.mxd", VORLE::squareDocument(500100, 5699900, 1));
        std::string held = VORLE::squareDocument(500200, 5699800, 3);
        // Adds the hold as a further member of the document by inserting it before the last
        // character, which must be the closing brace; a line end after the brace would put it in
        // the wrong place.
        held.insert(held.size() - 1, ",\"hold\":" + hold);
        folder.write("data/z/h.mxd", held);
        folder.write(FAC, VORLE::providersFac(""));
        std::string csv;
        for (std::size_t i = 0; i < COLUMNS.size(); ++i)
            csv += (i ? "|" : "") + COLUMNS[i];
        // Records 1 and 3 share the left set l1 and the documents a and b. Record 2, between them,
        // is the one that names h, so an interruption there has one record before it and one still
        // to come.
        csv += "\n" + record(1, "l1/s1_RGB.tif", "z/a.mxd", "z/b.mxd") + "\n" +
               record(2, "l2/s2_NIR.tif", "z/h.mxd", "z/b.mxd") + "\n" +
               record(3, "l1/s1_NIR.tif", "z/a.mxd", "z/b.mxd") + "\n";
        folder.write("records.csv", csv);
    }

    // What the records wrote, without the ids that sequences hand out.
    std::string content(ScratchDatabase& database)
    {
        // Names stand in for ids, so two databases filled in a different number of attempts can
        // give equal text. The file paths agree as well, as long as both runs used the same
        // scratch folder. Each query is ordered, because row order would otherwise be left to the
        // server.
        std::string text;
        for (const char* sql :
             {"SELECT e.name, c.name, lg.metadata_file_name, li.stretch_name, "
              "rg.metadata_file_name, "
              "ri.stretch_name, z.order_nr, f.filter_value, m.value FROM examples e JOIN "
              "comparisons c ON c.example_id = e.id JOIN image_groups lg ON lg.id = "
              "c.left_image_id JOIN images li ON li.id = c.default_image_left_id JOIN image_groups "
              "rg ON rg.id = c.right_image_id JOIN images ri ON ri.id = c.default_image_right_id "
              "JOIN zoom_areas z ON z.id = c.default_zoom_area_id JOIN filters f ON f.example_id = "
              "e.id JOIN metadata m ON m.example_id = e.id ORDER BY e.name",
              "SELECT g.metadata_file_name, i.stretch_name, i.apollo_catalogue_name, i.order_nr "
              "FROM images i JOIN image_groups g ON g.id = i.image_group_id ORDER BY 1, 2",
              "SELECT e.name, z.order_nr, z.ulx, z.lry FROM zoom_areas z JOIN comparisons c ON "
              "c.id = z.comparison_id JOIN examples e ON e.id = c.example_id ORDER BY 1, 2"})
            for (const Row& row : database.query(sql))
            {
                // A null is spelled out, so that it does not look like an empty field.
                for (const auto& field : row)
                    text += field.value_or("NULL") + "|";
                text += "\n";
            }
        // The inner joins above drop an example that lacks, for instance, its filter; the plain
        // row counts still show such remains.
        for (const char* table : {"tree", "examples", "comparisons", "zoom_areas", "annotations",
                                  "image_groups", "images", "filters", "metadata"})
            text += std::string(table) + "=" +
                    database.value(std::string("SELECT count(*) FROM ") + table).value_or("?") +
                    " ";
        return text;
    }

    // Relative to the scratch folder and below apollo, the folder that -ApolloDir names.
    const std::string FAC = "apollo/config/erdas-apollo/providers/coverage/providers.fac";

    // The text follows the order of this table list and ends with a blank, and an expected text
    // must do the same. A count that yields no value appears as "?".
    std::string counts()
    {
        std::string text;
        for (const char* table :
             {"tree", "tree_types", "data_access", "tree_data_access", "examples",
              "examples_data_access", "comparisons", "comparisons_data_access",
              "default_comparisons", "zoom_areas", "annotations", "image_groups", "xpaths",
              "images", "filter_types", "filters", "metadata"})
            text += std::string(table) + "=" +
                    db.value(std::string("SELECT count(*) FROM ") + table).value_or("?") + " ";
        return text;
    }

    // Declared before the environment entries, which take paths from it, and so destroyed after
    // them.
    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
    ScopedEnvironment noProxy;
    ScopedEnvironment converterLog;
    // Atomic because the handler may read it while the test's thread assigns it. Declared before
    // server, so that it is set before a request can arrive and outlives the server.
    std::atomic<int> status{200};
    LoopbackHttpServer server;
    // Constructed before SetUp runs, which is why SetUp has to check ready() before a test uses
    // it.
    ScratchDatabase db{true};
};

// Runs the program four times on one folder and one database: a first run, a repeat, an unknown
// data access name and a refusing service. Each step builds on the rows, provider file and request
// count left by the earlier ones, so their order matters.
TEST_F(VorleWorkflowRun, WritesTheCommittedRecordsRegistersTheirImagesAndIsRepeatable)
{
    VORLE::writeImageSet(folder, "data/l1", "s1", {"RGB", "NIR"});
    // The heading 300 with look direction RIGHT is expected back as a view angle of 30, which is
    // 300 + 90 - 360; the set s1 keeps the defaults and gives 315.
    VORLE::writeImageSet(folder, "data/l2", "s2", {"RGB", "NIR"}, "300", "RIGHT");
    // This is the set whose metadata file s3.xml the run must report as absent, so that record 3
    // fails while records 1 and 2 are kept.
    VORLE::writeImageSet(folder, "data/l3", "s3", {"RGB"}, "");
    VORLE::writeImageSet(folder, "data/r", "r", {"RGB", "NIR"});
    // The one arc and the one text in document a are expected to become three annotation rows, the
    // text being the row with "Dam".
    const std::string arc = VORLE::points({{500100, 5699900}, {500101, 5699901}});
    folder.write("data/z/a.mxd",
                 VORLE::squareDocument(500100, 5699900, 2,
                                       "[{\"arcs\":[" + arc +
                                           "],\"texts\":[{\"x\":500100,\"y\":5699900,\"label\":"
                                           "\"Dam\"}]}]"));
    folder.write("data/z/b.mxd", VORLE::squareDocument(500100, 5699900, 1));
    folder.write("data/z/c.mxd", VORLE::squareDocument(500200, 5699800, 3));
    folder.write("data/z/d.mxd", VORLE::squareDocument(500200, 5699800, 4));
    const std::string fac = "apollo/config/erdas-apollo/providers/coverage/providers.fac";
    folder.write(fac, VORLE::providersFac(""));
    std::string csv;
    for (std::size_t i = 0; i < COLUMNS.size(); ++i)
        csv += (i ? "|" : "") + COLUMNS[i];
    csv += "\n" + record(1, "l1/s1_RGB.tif", "z/a.mxd", "z/b.mxd") + "\n" +
           record(2, "l2/s2_NIR.tif", "z/c.mxd", "z/d.mxd") + "\n" +
           record(3, "l3/s3_RGB.tif", "z/a.mxd", "z/b.mxd") + "\n";
    folder.write("records.csv", csv);

    // The tests tell three results apart: 0 when each record was exported, 3 when the run went on
    // past a failed record, and 1 when the run itself failed.
    const ProcessResult first = run();
    const std::string protocol = folder.read("P");
    EXPECT_EQ(first.status, 3) << first.err << protocol;
    EXPECT_NE(protocol.find("Expected metadata file '" + folder.native("data/l3/s3.xml") +
                            "' does not exist!"),
              std::string::npos)
        << protocol;
    // The password is handed over on the command line and must not turn up in the protocol.
    EXPECT_EQ(protocol.find(db.password()), std::string::npos);

    // Three image groups, because both examples share the right set r, with two bands each make
    // six images. Two examples with three zoom areas each make six zoom areas. Nothing of record 3
    // is counted, so a failed record leaves no rows behind.
    EXPECT_EQ(counts(), "tree=6 tree_types=5 data_access=2 tree_data_access=5 examples=2 "
                        "examples_data_access=2 comparisons=2 comparisons_data_access=2 "
                        "default_comparisons=2 zoom_areas=6 annotations=3 image_groups=3 "
                        "xpaths=2 images=6 filter_types=2 filters=2 metadata=2 ");
    // Both examples hang on this single row; its order number is the ELEMENT_ID of the records.
    EXPECT_EQ(db.query("SELECT full_parent_path, order_nr FROM tree WHERE tree_type_id = 5"),
              (std::vector<Row>{{"Radar > Floods > Rivers > Rhine > Cologne", "50"}}));
    // The default images follow the columns LEFT_IMAGE_DEFAULT and RIGHT_IMAGE_DEFAULT, not the
    // file names: record 2 names s2_NIR.tif, yet its left default is RGB. Metadata paths are
    // stored in lower case.
    EXPECT_EQ(db.query("SELECT e.name, e.order_nr, c.name, c.order_nr, lg.metadata_file_name, "
                       "lg.sensor_view_angle, li.stretch_name, rg.metadata_file_name, "
                       "ri.stretch_name, z.order_nr, d.comparison_id = c.id, f.filter_value, "
                       "m.title, m.value FROM examples e JOIN comparisons c ON c.example_id = "
                       "e.id JOIN image_groups lg ON lg.id = c.left_image_id JOIN images li ON "
                       "li.id = c.default_image_left_id JOIN image_groups rg ON rg.id = "
                       "c.right_image_id JOIN images ri ON ri.id = c.default_image_right_id "
                       "JOIN zoom_areas z ON z.id = c.default_zoom_area_id JOIN "
                       "default_comparisons d ON d.example_id = e.id JOIN filters f ON "
                       "f.example_id = e.id JOIN metadata m ON m.example_id = e.id ORDER BY e.id"),
              (std::vector<Row>{{"Example 1", "1", "before/after", "0",
                                 VORLE::lowerCase(folder.native("data/l1/s1.xml")), "315", "RGB",
                                 VORLE::lowerCase(folder.native("data/r/r.xml")), "NIR", "0", "t",
                                 "spring", "Resolution", "1 m"},
                                {"Example 2", "2", "before/after", "0",
                                 VORLE::lowerCase(folder.native("data/l2/s2.xml")), "30", "RGB",
                                 VORLE::lowerCase(folder.native("data/r/r.xml")), "NIR", "0", "t",
                                 "spring", "Resolution", "2 m"}}))
        << db.error();
    // The expected order puts the smaller square first, not the first column: in example 1
    // document b with side 1 (5699900 - 1 = 5699899) precedes a with side 2 (5699898). Each
    // example also gets a third area without description that no column of the record names.
    EXPECT_EQ(db.query("SELECT e.name, z.order_nr, z.description, z.ulx, z.lry, "
                       "(SELECT count(*) FROM annotations a WHERE a.zoom_area_id = z.id) FROM "
                       "zoom_areas z JOIN comparisons c ON c.id = z.comparison_id JOIN examples "
                       "e ON e.id = c.example_id ORDER BY e.id, z.order_nr"),
              (std::vector<Row>{{"Example 1", "0", "second zoom", "500100", "5699899", "0"},
                                {"Example 1", "1", "first zoom", "500100", "5699898", "3"},
                                {"Example 1", "2", "", "500005", "5699205", "0"},
                                {"Example 2", "0", "first zoom", "500200", "5699797", "0"},
                                {"Example 2", "1", "second zoom", "500200", "5699796", "0"},
                                {"Example 2", "2", "", "500005", "5699205", "0"}}));
    // The annotation geometries carry SRID 4326 (WGS 84), although the document gives its points
    // in the same large coordinates as the zoom corners.
    EXPECT_EQ(db.query("SELECT style, coalesce(text, ''), ST_SRID(geom) FROM annotations ORDER "
                       "BY id"),
              (std::vector<Row>{{"-1", "", "4326"}, {"45", "", "4326"}, {"-4", "Dam", "4326"}}));

    // The log holds one line per start of the converter: its own path, the document and the target
    // path without extension. Documents a and b appear once, although record 3 names them again.
    std::string expectedArgv;
    for (const char* document : {"a", "b", "c", "d"})
        expectedArgv += "[\"" + VORLE::converter() + "\", \"" +
                        folder.native("data/z/" + std::string(document) + ".mxd") + "\", \"" +
                        folder.native("data/z/" + std::string(document)) + "\"]\n";
    EXPECT_EQ(folder.read("argv.log"), expectedArgv);
    // Also covers bands that no record names as a file, such as s1_NIR: the whole image set is
    // prepared, not just the named image.
    for (const char* image :
         {"l1/s1_RGB", "l1/s1_NIR", "l2/s2_RGB", "l2/s2_NIR", "r/r_RGB", "r/r_NIR"})
        EXPECT_TRUE(
            std::filesystem::exists(folder.native("data/" + std::string(image) + ".tif.ovr")))
            << image;
    EXPECT_FALSE(std::filesystem::exists(folder.native("data/l3/s3_RGB.tif.ovr")));

    const std::string written = folder.read(fac);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(written.c_str()));
    std::vector<std::string> ids;
    for (const pugi::xml_node create : document.child("FACTORY").children("CREATE"))
    {
        // A missing ID would give an empty string here and so fail the comparison of the list
        // below.
        ids.push_back(create.attribute("ID").value());
        EXPECT_EQ(std::distance(create.children("PARAM").begin(), create.children("PARAM").end()),
                  10);
    }
    // Compared in document order, so this also requires the entries to be sorted by name, not
    // written in record order.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"r_NIR", "r_RGB", "s1_NIR", "s1_RGB", "s2_NIR", "s2_RGB"}));
    // An ASSERT, because the next line reads element 0. Six new images lead to a single request.
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].target, "/apollo/addImages");

    const std::string before = counts();
    // The same input again: record 3 fails once more, hence status 3, but rows, provider file and
    // request count stay as they were, since no image is new.
    const ProcessResult second = run();
    EXPECT_EQ(second.status, 3) << second.err << folder.read("P");
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(folder.read(fac), written);
    EXPECT_EQ(server.requests().size(), 1U);

    // A data access package the database does not know stops the run before any record.
    const ProcessResult unknown = run({"-DataAccessName=nope"});
    EXPECT_EQ(unknown.status, 1) << unknown.err;
    EXPECT_NE(folder.read("P").find("Provided data access name 'nope' is not valid."),
              std::string::npos)
        << folder.read("P");
    EXPECT_EQ(counts(), before);

    // A new image and a refusing add-image service: the records stay, the run fails.
    VORLE::writeImageSet(folder, "data/r", "r", {"SWIR"});
    // The next run has the band SWIR to register, so it does call the service and gets the
    // refusal.
    status = 500;
    const ProcessResult refused = run();
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(folder.read("P").find("Error while adding images to apollo catalogue."),
              std::string::npos)
        << folder.read("P");
    // One request from the first run and one from this run; the repeat and the run with the
    // unknown name sent none.
    EXPECT_EQ(server.requests().size(), 2U);
    // The six images from before plus SWIR: the row stays although the registration was refused.
    EXPECT_EQ(db.value("SELECT count(*) FROM images"), "7");
}
TEST_F(VorleWorkflowRun, ARerunAfterAKillEndsWithTheDatabaseAndProvidersOfOneCleanRun)
{
    // The hold takes effect only while its marker file does not exist, so creating or removing the
    // file "killed" decides whether a run gets past the document h.
    writeTwoRecords("{\"marker\":\"" + folder.native("killed") + "\"}");
    // The clean run, into a database of its own, does not stop at the map document.
    ScratchDatabase clean{true};
    ASSERT_TRUE(clean.ready()) << clean.error();
    ASSERT_TRUE(clean.execute(VORLE::schema())) << clean.error();
    folder.write("killed", "");
    // All three connection settings are replaced together, so this run leaves db empty for the
    // killed run.
    const ProcessResult once =
        run({"-DBConnectionString=" + clean.connectionString(), "-DBUsername=" + clean.user(),
             "-DBPassword=" + clean.password()});
    ASSERT_EQ(once.status, 0) << once.err << folder.read("P");
    const std::string cleanFac = folder.read(FAC);
    // Makes sure that the clean run did register images; otherwise the comparison at the end could
    // succeed with two untouched provider files.
    ASSERT_NE(cleanFac.find("s2_NIR"), std::string::npos) << cleanFac;

    // Killed (kill -9) while the second record is being written, after the first committed.
    folder.write(FAC, VORLE::providersFac(""));
    std::filesystem::remove(folder.native("killed"));
    const ProcessResult killed = run();
    EXPECT_NE(killed.status, 0);
    EXPECT_TRUE(std::filesystem::exists(folder.native("killed")));
    // Just record 1 is there: what had been written for record 2 was not committed.
    EXPECT_EQ(db.value("SELECT count(*) FROM examples"), "1");
    // The provider file is still untouched although record 1 is committed, so a killed run leaves
    // no entries for a later one to trip over.
    EXPECT_EQ(folder.read(FAC), VORLE::providersFac(""));

    // The marker exists now, so this run passes the document h and has to complete records 2 and 3
    // on top of the committed record 1.
    const ProcessResult rerun = run();
    EXPECT_EQ(rerun.status, 0) << rerun.err << folder.read("P");
    EXPECT_EQ(content(db), content(clean));
    EXPECT_EQ(folder.read(FAC), cleanFac);
    // One request each from the clean run and the rerun; the killed run did not get that far.
    EXPECT_EQ(server.requests().size(), 2U);
}

TEST_F(VorleWorkflowRun, AConnectionEndedByTheServerIsMadeAgainForTheNextRecord)
{
    writeTwoRecords("{\"marker\":\"" + folder.native("held") + "\",\"release\":\"" +
                    folder.native("release") + "\"}");
    // Started in the background, since run() would return only after the program has ended, and
    // the test has to act in between.
    TESTING::RunningProgram orvane(ORVANE, arguments({}), folder.native(), folder.native("out"));
    ASSERT_TRUE(TESTING::waitFor([&] { return std::filesystem::exists(folder.native("held")); },
                                 std::chrono::minutes(10)));
    // The server ends the run's session while its second record is being written.
    EXPECT_EQ(db.value("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                       "datname = current_database() AND pid <> pg_backend_pid()"),
              "1")
        << db.error();
    // Must come after the session has been ended, so that the program meets the broken connection
    // while still busy with record 2.
    folder.write("release", "");
    // Status 3, not 1: the lost connection costs one record and does not end the run.
    EXPECT_EQ(orvane.waitForExit(std::chrono::minutes(10)), 3) << folder.read("out");
    const std::string protocol = folder.read("P");
    EXPECT_NE(protocol.find("Error while exporting dataset: 2"), std::string::npos) << protocol;
    // Record 3 is present, which takes a new connection; record 2 is not tried again within the
    // run.
    EXPECT_EQ(db.query("SELECT name FROM examples ORDER BY name"),
              (std::vector<Row>{{"Example 1"}, {"Example 3"}}))
        << protocol;
}
} // namespace
