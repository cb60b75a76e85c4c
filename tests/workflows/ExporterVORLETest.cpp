/*
 * Drives the VORLE exporter end to end against a scratch PostgreSQL database, a temporary data
 * folder with small images and map documents, and a loopback HTTP server standing in for the
 * Apollo service. A test builds records as ordered column/value lists, changes a few columns, runs
 * them through the fixture and then checks four outputs: database rows, the provider configuration
 * file, the requests the server received and the log. The fixture must have loaded the schema,
 * written the files and stored the settings before a record can be exported. Exports within one
 * test share the database and folder, so later steps often build on rows left by earlier ones. A
 * run's return value and its list of failed records are separate results: a record may fail while
 * the run still succeeds, and the reverse.
 */
#include "workflows/vorle/ExporterVORLE.h"

#include "VorleFixture.h"
#include "WorkflowExportRun.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScratchDatabase.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using TESTING::WorkflowExportRun;
using TESTSUPPORT::LoopbackHttpServer;
using TESTSUPPORT::ScratchDatabase;
namespace VORLE = TESTING::VORLE;

namespace
{
using Values = std::vector<std::pair<std::string, std::string>>;
using Row = std::vector<std::optional<std::string>>;

// Read by counts(). A table left out here could gain or lose rows without the before/after
// comparisons noticing.
const char* const TABLES[] = {"tree",
                              "tree_types",
                              "data_access",
                              "tree_data_access",
                              "examples",
                              "examples_data_access",
                              "comparisons",
                              "comparisons_data_access",
                              "default_comparisons",
                              "zoom_areas",
                              "annotations",
                              "image_groups",
                              "xpaths",
                              "images",
                              "filter_types",
                              "filters",
                              "metadata"};

// A record of example 7 below C > T > S > To > E comparing the tsx scene of data/left with the
// optical scene of data/right, with one map document.
Values record(const Values& changes = {})
{
    // The order of the pairs matters, because exportRecords() turns them into columns and cells by
    // position.
    Values values = {{"CAT_ID", "10"},
                     {"CAT_NAME", "C"},
                     {"TYPE_ID", "20"},
                     {"TYPE_NAME", "T"},
                     {"SUB_ID", "30"},
                     {"SUB_NAME", "S"},
                     {"TOPIC_ID", "40"},
                     {"TOPIC_NAME", "To"},
                     {"ELEMENT_ID", "50"},
                     {"ELEMENT_NAME", "E"},
                     {"EXAMPLE_ID", "7"},
                     {"EXAMPLE_NAME", "Flood 2024"},
                     {"COMPARISON_NAME", "before/after"},
                     {"MXD1", "zoom/a.mxd"},
                     {"DESC1", "Dam"},
                     {"LEFT_IMAGE_NAME", "left/scene_RGB.tif"},
                     {"LEFT_IMAGE_TYPE", "tsx"},
                     {"LEFT_IMAGE_DEFAULT", "RGB"},
                     {"RIGHT_IMAGE_NAME", "right/after_RGB.tif"},
                     {"RIGHT_IMAGE_TYPE", "optical"},
                     {"RIGHT_IMAGE_DEFAULT", "NIR"},
                     {"DEFAULT_COMPARISON", "before/after"},
                     {"DEFAULT_ZOOM_AREA", "0"},
                     {"Season", "spring"},
                     {"Resolution", "10 m"},
                     {"ACTION", "INSERT"}};
    // An existing column keeps its place and only gets the new value, while an unknown one is
    // appended. So record({{"X", "1"}}) has X as its last column, and records that change the same
    // additional columns in the same order still line up.
    for (const auto& [column, value] : changes)
    {
        auto found = std::find_if(values.begin(), values.end(),
                                  [&](const auto& entry) { return entry.first == column; });
        if (found == values.end())
            values.emplace_back(column, value);
        else
            found->second = value;
    }
    return values;
}

// Works on its own copy, so the caller's list stays as it was. A column that is not present leaves
// the list unchanged.
Values without(Values values, const std::string& column)
{
    values.erase(std::remove_if(values.begin(), values.end(),
                                [&](const auto& entry) { return entry.first == column; }),
                 values.end());
    return values;
}

// Each test gets a new instance, hence its own database, folder, server and run. Rows and files
// never carry over from one test to the next.
class Vorle : public ::testing::Test
{
protected:
    // NO_PROXY is set before the server starts, so that a proxy configured on the machine does not
    // take the requests meant for 127.0.0.1.
    Vorle()
        : noProxy("NO_PROXY", "127.0.0.1"),
          server(
              [this](const LoopbackHttpServer::Request&)
              {
                  LoopbackHttpServer::Response response;
                  // Read again on each request, so a test can turn the service from accepting to
                  // refusing between two exports by assigning status.
                  response.status = status;
                  response.reason = status == 200 ? "OK" : "Internal Server Error";
                  response.bodyParts = {"images added"};
                  return response;
              })
    {
    }

    void SetUp() override
    {
        // Skipping or failing an assertion in SetUp() keeps the test body from running, so the
        // bodies can use run without checking it for null.
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        ASSERT_TRUE(db.ready()) << db.error();
        ASSERT_TRUE(db.execute(VORLE::schema())) << db.error();
        ASSERT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
        ASSERT_NE(server.port(), 0);
        run = std::make_unique<WorkflowExportRun>("VORLE Data-preparation", true);
        ASSERT_NE(run->exporter, nullptr);
        // Assigns flat columns to the element they belong to. For filters and metadata the column
        // name itself is data: Season becomes the filter type and Resolution the metadata title. X
        // counts as a filter although the database has no such type, which the failure tests rely
        // on.
        for (const char* column : {"MXD1", "MXD2", "MXD3", "MXD4", "MXD5"})
            run->elementOfColumn[column] = "ZOOM_AREA_MXDs";
        for (const char* column : {"DESC1", "DESC2", "DESC3", "DESC4", "DESC5"})
            run->elementOfColumn[column] = "ZOOM_AREA_DESCRIPTIONs";
        for (const char* column : {"Season", "Sensor", "X"})
            run->elementOfColumn[column] = "FILTERS";
        for (const char* column : {"Resolution", "Source"})
            run->elementOfColumn[column] = "METADATA";

        // These names must match the image and document columns of record(): left/scene_RGB.tif is
        // looked up below data, and the set consists of the files sharing the scene prefix.
        VORLE::writeImageSet(run->folder, "data/left", "scene", {"RGB", "NIR"});
        VORLE::writeImageSet(run->folder, "data/right", "after", {"RGB", "NIR"});
        run->folder.write("data/zoom/a.mxd", VORLE::squareDocument(500010, 5699990, 20));
        // Starts without provider entries, so the first export of the standard record finds its
        // images new and calls the service.
        run->folder.write(FAC, VORLE::providersFac(""));

        // The two ViewAngle parameters are XPath expressions evaluated on a scene's metadata file.
        // RootDataPath is the folder that image and document names are relative to, and the port
        // is known only now because the server picks it at run time.
        const std::pair<const char*, std::string> settings[] = {
            {"DBType", "PostgreSQL"},
            {"DBConnectionString", db.connectionString()},
            {"DBUsername", db.user()},
            {"DBPassword", db.password()},
            {"Param_ViewAngleTSX_Param1", "/product/heading/text()"},
            {"Param_ViewAngleTSX_Param2", "/product/lookDirection/text()"},
            {"RootDataPath", run->folder.native("data")},
            {"MXD_CONVERTER", VORLE::converter()},
            {"ApolloDir", run->folder.native("apollo")},
            {"ApolloServer", "127.0.0.1"},
            {"ApolloServerPort", std::to_string(server.port())},
            {"ApolloServerURL", "/apollo/addImages"},
            {"DataAccessName", "public"},
            {"providerClassName", VORLE::PROVIDER_CLASS}};
        for (const auto& [key, value] : settings)
            ASSERT_TRUE(run->set(key, value)) << key;
    }

    // Runs the export driver over the records (all with the columns of the first).
    bool exportRecords(const std::vector<Values>& records)
    {
        // Column names come from the first record alone and the other records contribute only
        // values. A record with an additional column, or with another order, would put its values
        // under the wrong names, so tests give every record of a run the same columns. The list
        // must not be empty because of front().
        std::vector<std::string> columns;
        for (const auto& [column, value] : records.front())
            columns.push_back(column);
        std::vector<std::vector<std::string>> rows;
        for (const Values& values : records)
        {
            rows.emplace_back();
            for (const auto& [column, value] : values)
                rows.back().push_back(value);
        }
        // The result speaks for the run as a whole. A record that was rolled back shows up in
        // failedRecords() instead, so tests check both.
        return run->run(columns, rows);
    }

    std::string count(const std::string& table)
    {
        // A query that yields no value gives "?", which matches no expected number and so fails
        // the comparison instead of throwing.
        return db.value("SELECT count(*) FROM " + table).value_or("?");
    }

    // Every table with its row count.
    std::string counts()
    {
        // Builds one string such as "tree=6 tree_types=5 ", so a failed comparison prints which
        // table changed.
        std::string text;
        for (const char* table : TABLES)
            text += std::string(table) + "=" + count(table) + " ";
        return text;
    }

    // Fixes the second argument to 1. A message recorded under another value has to be looked up
    // through run->logged() directly, as is done with 3 for the server response.
    bool logged(const std::string& text) const { return run->logged(text, 1); }
    std::string log() const { return run->log(); }

    // Relative to the test folder. The leading "apollo/" is the part that ApolloDir covers, which
    // is why one test cuts off the first 7 characters to get the path below that directory.
    static constexpr const char* FAC =
        "apollo/config/erdas-apollo/providers/coverage/providers.fac";

    // The declaration order counts. The server's handler reads status, so status must be
    // constructed before the server and destroyed after it; run comes last so that the exporter is
    // gone before the database it writes to.
    TESTING::ScopedEnvironment noProxy;
    // Atomic so that a handler running on a server thread can read it while the test thread
    // assigns it.
    std::atomic<int> status{200};
    LoopbackHttpServer server;
    ScratchDatabase db{true};
    std::unique_ptr<WorkflowExportRun> run;
};

// One record creates a chain of five tree elements below the root, with the example at its end.
// The second export changes only a filter and a metadata value, so equal row counts together with
// the new values show that rows are updated in place.
TEST_F(Vorle, InsertWritesTheTreeTheExampleAndEachLinkOnceAndARerunAddsNoRow)
{
    ASSERT_TRUE(exportRecords({record()}));
    ASSERT_TRUE(run->failedRecords().empty()) << log();
    EXPECT_TRUE(logged("Connection to database: '" + db.connectionString() + "' sccessful."))
        << log();
    // The inner join on the parent drops the root row, which has none. The ID columns of the
    // record supply both brandel_id and order_nr, and the path joins the names with " > " without
    // the root.
    EXPECT_EQ(db.query("SELECT c.name, tt.type_name, c.brandel_id, c.order_nr, "
                       "c.full_parent_path, p.name FROM tree c JOIN tree_types tt ON "
                       "tt.id = c.tree_type_id JOIN tree p ON p.id = c.parent_id ORDER BY tt.id"),
              (std::vector<Row>{{"C", "CAT", "10", "10", "C", "rootElement"},
                                {"T", "TYPE", "20", "20", "C > T", "C"},
                                {"S", "SUB", "30", "30", "C > T > S", "T"},
                                {"To", "TOPIC", "40", "40", "C > T > S > To", "S"},
                                {"E", "ELEMENT", "50", "50", "C > T > S > To > E", "To"}}))
        << db.error();
    EXPECT_EQ(db.query("SELECT e.name, e.brandel_id, e.order_nr, t.name FROM examples e JOIN "
                       "tree t ON t.id = e.tree_id"),
              (std::vector<Row>{{"Flood 2024", "7", "7", "E"}}));
    EXPECT_EQ(db.query("SELECT ft.name, f.filter_value FROM filters f JOIN filter_types ft ON "
                       "ft.id = f.filter_type_id"),
              (std::vector<Row>{{"Season", "spring"}}));
    EXPECT_EQ(db.query("SELECT title, value FROM metadata"),
              (std::vector<Row>{{"Resolution", "10 m"}}));
    // The query returns distinct links over all links. The tree gives "1/5", one link to the same
    // data access for each of the five elements, while the single example and the single
    // comparison give "1/1". A second link from one element would raise the number after the
    // slash.
    for (const char* link : {"tree_data_access", "examples_data_access", "comparisons_data_access"})
        EXPECT_EQ(db.value(std::string("SELECT count(DISTINCT data_access_id) || '/' || count(*) "
                                       "FROM ") +
                           link + " WHERE data_access_id = 1"),
                  std::string(link) == "tree_data_access" ? "1/5" : "1/1")
            << link;

    // Taken before the rerun, so that it holds the state the second export has to reproduce.
    const std::string before = counts();
    ASSERT_TRUE(exportRecords({record({{"Season", "summer"}, {"Resolution", "5 m"}})}));
    ASSERT_TRUE(run->failedRecords().empty()) << log();
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(db.value("SELECT filter_value FROM filters"), "summer");
    EXPECT_EQ(db.value("SELECT value FROM metadata"), "5 m");
}

// The first pass creates the comparisons and the second writes them again. A, B and C must keep
// the numbers 0, 1 and 2, so rewriting A in the second pass may neither move it to the end nor add
// a row.
TEST_F(Vorle, ComparisonsOfAnExampleAreNumberedInTheOrderTheyWereFirstWritten)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        for (const char* name : {"A", "B", "C"})
        {
            // The default names a comparison written only by the record after the first: until
            // then the record's own comparison is the default.
            ASSERT_TRUE(
                exportRecords({record({{"COMPARISON_NAME", name}, {"DEFAULT_COMPARISON", "B"}})}));
            ASSERT_TRUE(run->failedRecords().empty()) << log();
        }
        EXPECT_EQ(db.query("SELECT name, order_nr FROM comparisons ORDER BY id"),
                  (std::vector<Row>{{"A", "0"}, {"B", "1"}, {"C", "2"}}));
        // The default moved from A to B when B was written. The count of 1 below shows that the
        // earlier default was replaced, not kept beside the new one.
        EXPECT_EQ(db.value("SELECT c.name FROM default_comparisons d JOIN comparisons c ON "
                           "c.id = d.comparison_id"),
                  "B");
        EXPECT_EQ(count("comparisons_data_access"), "3");
        EXPECT_EQ(count("default_comparisons"), "1");
    }
}

// A successful export comes first, so each failing record meets existing rows that it could
// damage. Rows, the example's name, the provider file and the number of requests are compared with
// that state after every case.
TEST_F(Vorle, RecordsThatCannotBeWrittenLeaveNothingAndQueueNoImage)
{
    ASSERT_TRUE(exportRecords({record()}));
    ASSERT_TRUE(run->failedRecords().empty()) << log();
    const std::string before = counts();
    const std::string fac = run->folder.read(FAC);
    // The successful export made this one request. The number has to stay at 1 through all failing
    // cases.
    ASSERT_EQ(server.requests().size(), 1U);

    struct Case
    {
        const char* name;
        Values record;
        std::vector<std::string> messages;
    };
    // New images on the left that each failing record would otherwise queue.
    VORLE::writeImageSet(run->folder, "data/left", "scene", {"SWIR"});
    // Each case differs from the standard record only in the columns named here. The "renamed"
    // example name gives the first two a visible change to undo, because a rename would not alter
    // any row count.
    const Case cases[] = {
        {"an UPDATE naming a missing element",
         record({{"ACTION", "UPDATE"}, {"ELEMENT_ID", "51"}, {"EXAMPLE_NAME", "renamed"}}),
         {"Data error.", "Error: Catalogue element with id:51 (type:5) does not exist, use "
                         "INSERT action instead!"}},
        {"a filter type missing from the database",
         record({{"X", "1"}, {"EXAMPLE_NAME", "renamed"}}),
         {"Filter type: X does not exist in database."}},
        {"a left image set without its metadata file",
         record({{"LEFT_IMAGE_NAME", "right/../left2/scene_RGB.tif"}}),
         {"Expected metadata file '" + run->folder.native("data/left2/scene.xml") +
          "' does not exist!"}},
        {"an image outside the root data folder",
         record({{"LEFT_IMAGE_NAME", "../outside/scene_RGB.tif"}}),
         {"Data error.", "Error: The path '" + run->folder.native("data") +
                             "/../outside/scene_RGB.tif' does not lie below the root data "
                             "directory '" +
                             run->folder.native("data") + "/'."}},
    };
    // The empty last argument leaves the set without scene.xml. The case reaches this folder by
    // way of right/.., which stays inside the root, so it is the absent metadata that stops the
    // record and not the path check.
    VORLE::writeImageSet(run->folder, "data/left2", "scene", {"RGB"}, "");
    VORLE::writeImageSet(run->folder, "outside", "scene", {"RGB"});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(exportRecords({c.record}));
        // Failed records are reported by their position in the run, starting at 1. The run itself
        // returns true.
        EXPECT_EQ(run->failedRecords(), std::vector<std::string>{"1"}) << log();
        for (const std::string& message : c.messages)
            EXPECT_TRUE(logged(message)) << message << "\n" << log();
        EXPECT_EQ(counts(), before);
        EXPECT_EQ(db.value("SELECT name FROM examples"), "Flood 2024");
        // The SWIR image written above is new to the catalogue. An unchanged file shows that
        // images of a record that was rolled back are not queued for the end of the run.
        EXPECT_EQ(run->folder.read(FAC), fac);
        EXPECT_EQ(server.requests().size(), 1U);
    }
    // An UPDATE whose elements all exist renames them.
    ASSERT_TRUE(exportRecords({record({{"ACTION", "UPDATE"}, {"ELEMENT_NAME", "E2"}})}));
    EXPECT_TRUE(run->failedRecords().empty()) << log();
    // Renaming an element also rebuilds its stored path, so E becomes E2 at the end of the chain
    // as well.
    EXPECT_EQ(db.value("SELECT full_parent_path FROM tree WHERE brandel_id = 50"),
              "C > T > S > To > E2");
}

// Anything the exporter remembers about elements already written must be dropped with a rollback.
// If the ids from record 1 were kept, record 2 would point to rows that no longer exist; if the
// rename by record 3 counted as done, record 4 would skip it and the element would still be called
// E.
TEST_F(Vorle, RecordsOfOneRunThatFailLeaveNoTraceForTheRecordsAfterThem)
{
    // A failed record inserts, renames and links tree elements before it is rolled back; the
    // records after it in the same run must neither rely on them nor skip them.
    VORLE::writeImageSet(run->folder, "data/left2", "scene", {"RGB"}, "");
    // The columns of a run come from its first record, so X has to be present in all four. With an
    // empty value it writes no filter, and the record passes although the type X is not in the
    // database.
    const Values noFilter = {{"X", ""}};
    ASSERT_TRUE(exportRecords({record({{"X", ""}, {"LEFT_IMAGE_NAME", "left2/scene_RGB.tif"}}),
                               record(noFilter), record({{"X", "1"}, {"ELEMENT_NAME", "E2"}}),
                               record({{"X", ""}, {"ELEMENT_NAME", "E2"}})}));
    // Record 1 fails on the absent metadata file and record 3 on the filter type X. Records 2 and
    // 4 are the ones whose effects remain below.
    EXPECT_EQ(run->failedRecords(), (std::vector<std::string>{"1", "3"})) << log();
    EXPECT_EQ(db.query("SELECT name, full_parent_path FROM tree WHERE parent_id IS NOT NULL "
                       "ORDER BY tree_type_id"),
              (std::vector<Row>{{"C", "C"},
                                {"T", "C > T"},
                                {"S", "C > T > S"},
                                {"To", "C > T > S > To"},
                                {"E2", "C > T > S > To > E2"}}))
        << db.error();
    EXPECT_EQ(count("tree_data_access"), "5");
    EXPECT_EQ(count("examples"), "1");
}

// Wrong settings are noticed before any record is processed. In contrast to a failing record, the
// run itself returns false and the service is not called.
TEST_F(Vorle, RunThatCannotStartWritesNoRecord)
{
    struct Case
    {
        const char* name;
        std::string key;
        std::string value;
        std::string message;
    };
    // Each case spoils one setting. For the last one ApolloDir points to the existing data folder,
    // so the directory is there but the configuration file below it is not.
    const Case cases[] = {
        {"unknown data access", "DataAccessName", "nope",
         "Provided data access name 'nope' is not valid."},
        {"unsupported database", "DBType", "ORACLE", "Not supported database (ORACLE)."},
        {"no provider class", "providerClassName", "",
         "The class name of the catalogue server's coverage providers is not set (setting "
         "providerClassName)."},
        {"missing converter", "MXD_CONVERTER", "/nonexistent/mxd2shape",
         "MXD converter not provided (file: /nonexistent/mxd2shape)."},
        {"missing root", "RootDataPath", "/nonexistent/root",
         "Root data path doesn't exist (path: /nonexistent/root/)."},
        {"no provider configuration", "ApolloDir", run->folder.native("data"),
         "Could not read providers.fac file " + run->folder.native("data") + "/" +
             std::string(FAC).substr(7)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UTILITIES::Settings& settings = run->exporter->getSettings();
        const UTILITIES::String key = UTILITIES::narrowToWide(c.key);
        // Kept so that it can be put back at the end of the loop. Otherwise the next case would
        // still carry this wrong value and might stop with the wrong message.
        const UTILITIES::String previous = settings.getValue(key);
        ASSERT_TRUE(settings.setValue(key, UTILITIES::narrowToWide(c.value), false));
        EXPECT_FALSE(exportRecords({record()}));
        EXPECT_TRUE(logged(c.message)) << log();
        EXPECT_EQ(count("examples"), "0");
        // The one row is the root element that comes with the schema.
        EXPECT_EQ(count("tree"), "1");
        ASSERT_TRUE(settings.setValue(key, previous, false));
    }
    EXPECT_TRUE(server.requests().empty());
}

// Covers how the files of a set become image rows: their names, their order, the defaults and what
// happens to a row when its file disappears.
TEST_F(Vorle, ImageSetIsOrderedByStretchAndFollowsTheFilesOnDisk)
{
    // The stretch name is what follows the last underscore, so scene_a_b.tif has the stretch b,
    // while its catalogue name keeps the whole scene_a_b.
    VORLE::writeImageSet(run->folder, "data/left", "scene", {"a_b"});
    ASSERT_TRUE(exportRecords({record()}));
    ASSERT_TRUE(run->failedRecords().empty()) << log();
    const std::string images = "SELECT i.id, i.stretch_name, i.order_nr, i.apollo_catalogue_name "
                               "FROM images i JOIN comparisons c ON c.left_image_id = "
                               "i.image_group_id ORDER BY i.order_nr";
    const auto first = db.query(images);
    // The order is NIR, RGB, b: capitals sort before small letters. A comparison that ignored case
    // would put b first.
    ASSERT_EQ(first.size(), 3U) << db.error();
    EXPECT_EQ(first[0][1], "NIR");
    EXPECT_EQ(first[0][3], "scene_NIR");
    EXPECT_EQ(first[1][1], "RGB");
    EXPECT_EQ(first[2][1], "b");
    EXPECT_EQ(first[2][3], "scene_a_b");
    // LEFT_IMAGE_DEFAULT is RGB, which is the second row here, so the default follows the name and
    // not the position.
    EXPECT_EQ(db.value("SELECT default_image_left_id FROM comparisons"), first[1][0]);
    // The right set's default stretch is NIR, its first.
    EXPECT_EQ(db.value("SELECT i.stretch_name FROM comparisons c JOIN images i ON i.id = "
                       "c.default_image_right_id"),
              "NIR");
    // The path is stored in lower case, so the expected value has to be converted too.
    EXPECT_EQ(db.value("SELECT metadata_file_name FROM image_groups g JOIN comparisons c ON "
                       "c.left_image_id = g.id"),
              VORLE::lowerCase(run->folder.native("data/left/scene.xml")));
    // An exported image gets its pyramids in a file beside it, named after the image with .ovr
    // added.
    for (const char* image : {"data/left/scene_RGB.tif", "data/left/scene_NIR.tif",
                              "data/left/scene_a_b.tif", "data/right/after_NIR.tif"})
        EXPECT_TRUE(std::filesystem::exists(run->folder.native(image) + ".ovr")) << image;

    std::filesystem::remove(run->folder.native("data/left/scene_NIR.tif"));
    ASSERT_TRUE(exportRecords({record()}));
    ASSERT_TRUE(run->failedRecords().empty()) << log();
    // Only the row of the deleted file goes. The two others keep their ids, taken from the first
    // query, and close the gap: RGB moves from 1 to 0 and b from 2 to 1.
    EXPECT_EQ(db.query(images), (std::vector<Row>{{first[1][0], "RGB", "0", "scene_RGB"},
                                                  {first[2][0], "b", "1", "scene_a_b"}}));
    EXPECT_EQ(count("image_groups"), "2");
}

// The view angle is the heading turned by 90 degrees, to the left or to the right, and brought
// into range. 45 LEFT gives -45 and so 315, 300 RIGHT gives 390 and so 30, and 270 RIGHT gives
// exactly 360, which is stored as 360 and not as 0.
TEST_F(Vorle, ViewAngleOfTsxScenesFollowsHeadingAndLookDirection)
{
    struct Case
    {
        const char* heading;
        const char* look;
        const char* angle;
    };
    const Case cases[] = {{"45", "LEFT", "315"}, {"300", "RIGHT", "30"}, {"270", "RIGHT", "360"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.heading) + " " + c.look);
        run->folder.write("data/left/scene.xml", VORLE::sceneXml(c.heading, c.look));
        ASSERT_TRUE(exportRecords({record()}));
        ASSERT_TRUE(run->failedRecords().empty()) << log();
        // The left group was written first and has the lower id. The optical scene on the right
        // has no view angle, hence the null. Two rows after each round also show that the groups
        // are reused.
        EXPECT_EQ(db.query("SELECT g.sensor_view_angle, x.sensor_id FROM image_groups g JOIN "
                           "xpaths x ON x.id = g.xpath_id ORDER BY g.id"),
                  (std::vector<Row>{{c.angle, "tsx"}, {std::nullopt, "optical"}}));
    }
    // An empty heading cannot be computed with, so the record fails instead of being stored
    // without an angle.
    run->folder.write("data/left/scene.xml", VORLE::sceneXml("", "LEFT"));
    ASSERT_TRUE(exportRecords({record()}));
    EXPECT_TRUE(logged("Not all parameters needed for computation of sensor view angle are "
                       "valid. Param1: '', Param2: 'LEFT'"))
        << log();
    EXPECT_EQ(run->failedRecords(), std::vector<std::string>{"1"});
}

// Goes through three runs on the same configuration file: one with new images, one with nothing
// new and one where the service answers with an error.
TEST_F(Vorle, NewImagesBecomeProvidersAndTheServiceIsCalledOnce)
{
    // An entry counts as present only if both its ID and its class match. scene_RGB has the
    // configured class and is left alone, even with another path; scene_NIR belongs to a different
    // class, so a second entry with that ID will be added.
    run->folder.write(
        FAC, VORLE::providersFac("\t<CREATE ID=\"scene_RGB\" JCLASS=\"" + VORLE::PROVIDER_CLASS +
                                 "\">\n\t\t<PARAM NAME=\"PATH\" VALUE=\"old\" />\n\t</CREATE>\n"
                                 "\t<CREATE ID=\"scene_NIR\" JCLASS=\"other.Provider\" />\n"));
    // Two records share the right set: its images are queued once.
    ASSERT_TRUE(exportRecords({record(), record({{"COMPARISON_NAME", "second"}})}));
    ASSERT_TRUE(run->failedRecords().empty()) << log();

    const std::string text = run->folder.read(FAC);
    // A new entry starts on its own line, indented by one tab like the existing ones.
    EXPECT_NE(text.find("\n\t<CREATE ID=\"after_NIR\""), std::string::npos) << text;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    std::vector<std::string> ids;
    for (const pugi::xml_node create : document.child("FACTORY").children("CREATE"))
        ids.push_back(create.attribute("ID").value());
    // The two old entries stay in front. The new ones follow sorted by ID, not in the order left
    // then right.
    EXPECT_EQ(ids, (std::vector<std::string>{"scene_RGB", "scene_NIR", "after_NIR", "after_RGB",
                                             "scene_NIR"}));
    const pugi::xml_node added =
        document.child("FACTORY").find_child_by_attribute("CREATE", "ID", "after_NIR");
    EXPECT_EQ(std::string(added.attribute("JCLASS").value()), VORLE::PROVIDER_CLASS);
    std::vector<std::pair<std::string, std::string>> params;
    for (const pugi::xml_node param : added.children("PARAM"))
        params.emplace_back(param.attribute("NAME").value(), param.attribute("VALUE").value());
    // Compared as an ordered list, so a moved parameter fails too. The SRS is that of the image,
    // GDALPATH is derived from ApolloDir, and PATH is the absolute path and not the relative name
    // from the record.
    EXPECT_EQ(params, (std::vector<std::pair<std::string, std::string>>{
                          {"BACKGROUNDVALUE", "255"},
                          {"SRS", "EPSG:32632"},
                          {"KEYWORDS", "after_NIR, Image"},
                          {"METADATALISTURL", "./metadata.txt"},
                          {"TITLE", "after_NIR, Single"},
                          {"ABSTRACT", "after_NIR, Single setup using ERDAS APOLLO"},
                          {"DECODERLISTURL", "./decoder.txt"},
                          {"METAURL", "inherit"},
                          {"GDALPATH", run->folder.native("apollo") + "/tools/native/gdal"},
                          {"PATH", run->folder.native("data/right/after_NIR.tif")}}));
    auto requests = server.requests();
    // Two records and three new providers lead to a single call, made after the records and not
    // for each one.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/apollo/addImages");
    EXPECT_TRUE(run->logged("Server response:images added", 3)) << log();

    // Nothing new: the file stays byte for byte and nobody is called.
    ASSERT_TRUE(exportRecords({record()}));
    EXPECT_EQ(run->folder.read(FAC), text);
    EXPECT_EQ(server.requests().size(), 1U);

    // A refusing service fails the run; the provider stays in the file.
    VORLE::writeImageSet(run->folder, "data/left", "scene", {"SWIR"});
    status = 500;
    // The records were written before the service was asked, so none of them is listed as failed
    // although the run returns false.
    EXPECT_FALSE(exportRecords({record()}));
    EXPECT_TRUE(run->failedRecords().empty()) << log();
    EXPECT_TRUE(logged("Error while adding images to apollo catalogue.")) << log();
    EXPECT_EQ(server.requests().size(), 2U);
    EXPECT_NE(run->folder.read(FAC).find("ID=\"scene_SWIR\""), std::string::npos);
}

// Separates storing a record from serving its images. An unusable image is still listed in the
// database and the record succeeds, but no provider is created for it.
TEST_F(Vorle, ImagesThatCannotBeServedStayOutOfTheCatalogueAndTheRecordStands)
{
    // No image at all, and an image without a coordinate system.
    run->folder.write("data/left/scene_BAD.tif", "no image");
    TESTING::RasterFixture plain;
    plain.driver = "GTiff";
    std::string error;
    ASSERT_TRUE(plain.write(run->folder.native("data/left/scene_RAW.tif"), error)) << error;
    ASSERT_TRUE(exportRecords({record()}));
    EXPECT_TRUE(run->failedRecords().empty()) << log();
    EXPECT_TRUE(logged("Creation of image pyramids for image '" +
                       run->folder.native("data/left/scene_BAD.tif") + "' failed."))
        << log();
    // All four files are listed, in the order of their stretch names, including the two that get
    // no provider.
    EXPECT_EQ(db.value("SELECT string_agg(i.stretch_name, ',' ORDER BY i.order_nr) FROM images i "
                       "JOIN comparisons c ON c.left_image_id = i.image_group_id"),
              "BAD,NIR,RAW,RGB")
        << db.error();
    const std::string fac = run->folder.read(FAC);
    EXPECT_EQ(fac.find("scene_BAD"), std::string::npos) << fac;
    EXPECT_EQ(fac.find("scene_RAW"), std::string::npos) << fac;
    EXPECT_NE(fac.find("scene_RGB"), std::string::npos) << fac;
}

// Calls the exporter's steps one by one instead of using exportRecords(), because the folder has
// to disappear after the record is written and before the run is finished.
TEST_F(Vorle, ProviderConfigurationThatCannotBeSavedFailsTheRunAndSendsNothing)
{
    std::vector<std::string> columns;
    std::vector<std::string> row;
    for (const auto& [column, value] : record())
    {
        columns.push_back(column);
        row.push_back(value);
    }
    ASSERT_TRUE(run->prepare(columns, {row}));
    // Has to come before the folder is removed: a run whose configuration file cannot be read does
    // not start.
    ASSERT_TRUE(run->exporter->initExport({})) << log();
    ASSERT_TRUE(run->exporter->exportDataSet(run->storage.getColumnNames(), run->record(0)))
        << log();
    // The folder of the configuration turns into a file: nothing can be written beside it.
    const std::string coverage =
        run->folder.native("apollo/config/erdas-apollo/providers/coverage");
    // Removing the folder alone would not be enough if it could be created again. A plain file
    // under the same name rules that out.
    std::filesystem::remove_all(coverage);
    run->folder.write("apollo/config/erdas-apollo/providers/coverage", "a file");
    EXPECT_FALSE(run->exporter->finishExport());
    EXPECT_TRUE(logged("Could not write providers.fac file " + coverage + "/providers.fac"))
        << log();
    // Saving comes before the call to the service, so a failed save sends no request. The example
    // written by the record remains.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(count("examples"), "1");
}

// The position of a UTM 32N point in longitude and latitude.
std::pair<double, double> geographic(double x, double y)
{
    OGRSpatialReference utm;
    OGRSpatialReference wgs84;
    utm.importFromEPSG(32632);
    wgs84.importFromEPSG(4326);
    // GDAL 3 would otherwise follow the axis order of EPSG:4326, latitude first. With this setting
    // x is the longitude, which fits ST_X and ST_Y in the test below.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform(
        OGRCreateCoordinateTransformation(&utm, &wgs84));
    EXPECT_TRUE(transform && transform->Transform(1, &x, &y));
    return {x, y};
}

// Exports five areas, then three, then one for the same comparison. This covers numbering by size,
// removal of areas no longer named, and the conversion of drawn shapes into annotations.
TEST_F(Vorle, ZoomAreasAreNumberedBySizeAndCarryTheirAnnotations)
{
    const double x = 500100, y = 5699900;
    // Input for the converter with two passes. The first has three arcs, one polygon and two
    // texts, the second has one text; the index of the pass becomes the frame of its annotations.
    const std::string passes =
        "[{\"arcs\":[" + VORLE::points({{x, y}, {x + 1, y + 1}}) + "," +
        VORLE::points({{x + 1, y + 1}, {x, y}}) + "," +
        VORLE::points({{x + 5, y}, {x + 5, y - 10}}) + "],\"polygons\":[" +
        VORLE::points({{x, y}, {x + 2, y}, {x + 2, y - 2}}) +
        "],\"texts\":[{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
        ",\"label\":\"center\"},{\"x\":" + std::to_string(x + 3) + ",\"y\":" + std::to_string(y) +
        ",\"label\":\"Dam\"}]},{\"texts\":[{\"x\":" + std::to_string(x) +
        ",\"y\":" + std::to_string(y) + ",\"label\":\"North\"}]}]";
    // Deliberately not sorted, so that numbering by size differs from the order of the columns: z1
    // with side 1 comes before z0 with side 2.
    const double sides[] = {2, 1, 3, 4, 5};
    for (int i = 0; i < 5; ++i)
        run->folder.write("data/zoom/z" + std::to_string(i) + ".mxd",
                          VORLE::squareDocument(x, y, sides[i], i == 0 ? passes : "[]"));
    // Placed in the folder the converter writes to for z0.mxd. It must be gone after the export,
    // so that old results do not mix with new ones.
    run->folder.write("data/zoom/z0/stale.txt", "left by an earlier conversion");
    // This local variable hides the fixture's log(), hence this->log() in the rest of the test.
    const TESTING::ScopedEnvironment log("VORLE_CONVERTER_LOG", run->folder.native("argv.log"));

    Values five = record();
    // The standard pair is removed first because the loop appends MXD1 and DESC1 itself. Leaving
    // it in would give the run two columns of the same name.
    five = without(without(five, "MXD1"), "DESC1");
    for (int i = 0; i < 5; ++i)
    {
        five.emplace_back("MXD" + std::to_string(i + 1), "zoom/z" + std::to_string(i) + ".mxd");
        five.emplace_back("DESC" + std::to_string(i + 1), "area " + std::to_string(i));
    }
    ASSERT_TRUE(exportRecords({five}));
    ASSERT_TRUE(run->failedRecords().empty()) << this->log();
    // Five documents plus one area for the whole image.
    EXPECT_EQ(count("zoom_areas"), "6");

    // Naming fewer documents than before must delete the others, so four of the six areas remain,
    // counting that of the image.
    Values three = record({{"MXD1", "zoom/z0.mxd"},
                           {"DESC1", "area 0"},
                           {"MXD2", "zoom/z1.mxd"},
                           {"DESC2", "area 1"},
                           {"MXD3", "zoom/z2.mxd"},
                           {"DESC3", "area 2"}});
    ASSERT_TRUE(exportRecords({three}));
    ASSERT_TRUE(run->failedRecords().empty()) << this->log();
    // The corners follow from the start point and the side: area 0 has side 2 and reaches from
    // 500100, 5699900 to 500102, 5699898. The area of the whole image has no description and comes
    // last as the largest.
    EXPECT_EQ(db.query("SELECT description, order_nr, ulx, uly, lrx, lry, epsg_code FROM "
                       "zoom_areas ORDER BY order_nr"),
              (std::vector<Row>{{"area 1", "0", "500100", "5699900", "500101", "5699899", "32632"},
                                {"area 0", "1", "500100", "5699900", "500102", "5699898", "32632"},
                                {"area 2", "2", "500100", "5699900", "500103", "5699897", "32632"},
                                // The image's corners are those of its corner pixels' centres.
                                {"", "3", "500005", "5699995", "500995", "5699205", "32632"}}))
        << db.error();
    // DEFAULT_ZOOM_AREA 0 refers to the numbering by size. It selects area 1, although MXD1 names
    // the document of area 0.
    EXPECT_EQ(db.value("SELECT z.order_nr FROM comparisons c JOIN zoom_areas z ON z.id = "
                       "c.default_zoom_area_id"),
              "0");
    EXPECT_FALSE(std::filesystem::exists(run->folder.native("data/zoom/z0/stale.txt")));
    const std::string argv = run->folder.read("argv.log");
    // The converter gets the document and a folder of the same name without the extension as its
    // two arguments.
    EXPECT_NE(argv.find("[\"" + VORLE::converter() + "\", \"" +
                        run->folder.native("data/zoom/z0.mxd") + "\", \"" +
                        run->folder.native("data/zoom/z0") + "\"]\n"),
              std::string::npos)
        << argv;

    // Number 1 is z0, the only document with shapes. Each arc gives a line and then a point whose
    // style is the arc's direction in degrees, counted from east against the clock: 45 up to the
    // right, 225 back again, 270 straight down. The polygon is stored as a line string too, and
    // the text "center" leaves no row.
    EXPECT_EQ(db.query("SELECT a.style, a.frame, a.text, ST_SRID(a.geom), GeometryType(a.geom) "
                       "FROM annotations a JOIN zoom_areas z ON z.id = a.zoom_area_id WHERE "
                       "z.order_nr = 1 ORDER BY a.id"),
              (std::vector<Row>{{"-1", "0", "", "4326", "LINESTRING"},
                                {"45", "0", "", "4326", "POINT"},
                                {"-1", "0", "", "4326", "LINESTRING"},
                                {"225", "0", "", "4326", "POINT"},
                                {"-1", "0", "", "4326", "LINESTRING"},
                                {"270", "0", "", "4326", "POINT"},
                                {"-3", "0", "", "4326", "LINESTRING"},
                                {"-4", "0", "Dam", "4326", "POINT"},
                                {"-4", "1", "North", "4326", "POINT"}}))
        << db.error();
    // Three arcs with two rows each, one polygon and two texts make nine. The z0 rows of the first
    // export are therefore gone and not kept beside the new ones.
    EXPECT_EQ(count("annotations"), "9");
    const auto arrow = db.query("SELECT ST_X(geom), ST_Y(geom) FROM annotations WHERE style = 45");
    ASSERT_EQ(arrow.size(), 1U);
    // The direction point sits at the end of the arc, which for the first one is x + 1, y + 1.
    const auto [lon, lat] = geographic(x + 1, y + 1);
    EXPECT_NEAR(std::stod(arrow[0][0].value_or("0")), lon, 1e-9);
    EXPECT_NEAR(std::stod(arrow[0][1].value_or("0")), lat, 1e-9);

    // A default beyond the written areas stores none.
    ASSERT_TRUE(exportRecords(
        {record({{"MXD1", "zoom/z0.mxd"}, {"DESC1", "area 0"}, {"DEFAULT_ZOOM_AREA", "7"}})}));
    ASSERT_TRUE(run->failedRecords().empty()) << this->log();
    // The cast and coalesce turn a database null into the text NULL, which distinguishes it from a
    // query without a row. Only numbers 0 and 1 exist here, so 7 has no match.
    EXPECT_EQ(db.value("SELECT coalesce(default_zoom_area_id::text, 'NULL') FROM comparisons"),
              "NULL");
    EXPECT_EQ(count("zoom_areas"), "2");
}

// Nothing is exported beforehand, so both example and zoom area counts must be 0 after each case:
// an area that cannot be built takes the whole record with it.
TEST_F(Vorle, MapDocumentsThatCannotGiveAZoomAreaFailTheRecord)
{
    run->folder.write("data/zoom/p.mxd", "{\"footprint\":{\"point\":[500100,5699900]}}");
    run->folder.write("data/zoom/broken.mxd", "{\"fail\":true}");
    run->folder.write("x.mxd", VORLE::squareDocument(500010, 5699990, 20));
    // Converting x.mxd would use the folder x and clear its old contents. This file lies there to
    // show that the path is rejected before that happens.
    run->folder.write("x/keep.txt", "outside the root");
    struct Case
    {
        const char* name;
        Values record;
        std::vector<std::string> messages;
    };
    // Where several messages are listed, the first may come from the step that failed and the
    // later ones from the record that was given up because of it. In the first case MXD2 is set
    // without DESC2, which gives 2 documents against 1 description.
    const Case cases[] = {
        {"more documents than descriptions",
         record({{"MXD2", "zoom/a.mxd"}}),
         {"Data error.",
          "Error: Number of provided MDX-files (2) and descriptions (1) is different."}},
        {"a point footprint",
         record({{"MXD1", "zoom/p.mxd"}}),
         {"Only 'Line' shape files are supported for bounding box extraction.", "Data error.",
          "Error: Bounding Box couldn't be extracted from shape file " +
              run->folder.native("data/zoom/p/footprint_0.shp") + "."}},
        {"a failing converter",
         record({{"MXD1", "zoom/broken.mxd"}}),
         {"Process '" + VORLE::converter() + "' ended with status 1.\nconversion refused",
          "Data error.",
          "Error: Converting of MXD-file '" + run->folder.native("data/zoom/broken.mxd") +
              "' failed."}},
        {"no document on disk",
         record({{"MXD1", "zoom/none.mxd"}}),
         {"Data error.", "Error: No MXD-files could be found."}},
        {"a document outside the root",
         record({{"MXD1", "../x.mxd"}}),
         {"Data error.", "Error: The path '" + run->folder.native("data") +
                             "/../x.mxd' does not lie below the root data directory '" +
                             run->folder.native("data") + "/'."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(exportRecords({c.record}));
        EXPECT_EQ(run->failedRecords(), std::vector<std::string>{"1"}) << log();
        for (const std::string& message : c.messages)
            EXPECT_TRUE(logged(message)) << message << "\n" << log();
        EXPECT_EQ(count("examples"), "0");
        EXPECT_EQ(count("zoom_areas"), "0");
    }
    EXPECT_EQ(run->folder.read("x/keep.txt"), "outside the root");
    EXPECT_TRUE(server.requests().empty());
}
} // namespace
