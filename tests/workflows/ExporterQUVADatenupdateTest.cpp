// The QUVA data update in the test's process: the rectification text file, the checks on the
// image and the catalogue steps of the three modes against a database of the test's own and the
// catalogue stand-in.
#include "workflows/quva/ExporterQUVADatenupdate.h"

#include "TolbFixtures.h"
#include "WorkflowExportRun.h"
#include "exporters/ExporterPrototypes.h"
#include "support/CatalogueStandIn.h"
#include "support/QuvaTables.h"
#include "support/ScratchDatabase.h"
#include "support/TestDatabase.h"
#include "utilities/GeometryJson.h"
#include "utilities/Line2D.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using TESTING::WorkflowExportRun;

namespace
{
std::string narrow(const UTILITIES::String& text) { return UTILITIES::wideToNarrow(text); }

// Every run in these tests except the one for the rectification itself is made with this exporter
// key, so the checks on settings, files and catalogue concern the same exporter.
const std::string TYPE_KEY = "Veska Datenupdate";

// The footprint line as the rectification writes it: UL, UR, LR, LL.
std::string boxLine(int points = 4)
{
    // The points run clockwise from the upper left, and the order counts: the reader test takes
    // index 2 to be the lower right corner, (502000, 5699000).
    UTILITIES::Line2D line;
    // Four corners of a square 2000 wide and 2000 high, then a fifth point that exists just to
    // make the footprint invalid. The array holds five points, so a caller may ask for 0 to 5.
    const double corners[5][2] = {
        {500000, 5701000}, {502000, 5701000}, {502000, 5699000}, {500000, 5699000}, {1, 1}};
    for (int i = 0; i < points; ++i)
        line.addPoint(UTILITIES::Point2D(corners[i][0], corners[i][1]));
    // No line end is added here. Callers append "scale=" directly and so rely on the JSON text
    // ending its own line.
    return "boundingBox=" + narrow(UTILITIES::writeGeometryJson(line));
}

// The value of a metadata entry of an item as the catalogue's JSON form has it.
Json::Value meta(const Json::Value& item, const std::string& key)
{
    // The first entry with the key wins. An item without metadata, or a null item, gives an empty
    // loop and so the null value below.
    for (const auto& entry : item["metadata"])
        if (entry["key"].asString() == key)
            return entry["value"];
    // A null value stands for "no such entry". Its asInt() is 0, so a test for absence has to use
    // isNull() and not a comparison with 0.
    return Json::Value();
}

// Calls the reader directly, without an export, so neither database nor catalogue is needed. Each
// case is a whole text file. The reader has to deliver both values or return false, and a
// footprint that cannot be used is logged with a message of its own besides the general one.
TEST(QuvaDataUpdateTextFile, ReadsScaleAndAFourPointFootprintOnly)
{
    WorkflowExportRun run(TYPE_KEY, true);
    ASSERT_NE(run.exporter, nullptr);
    auto& exporter = dynamic_cast<ORVANE::ExporterQUVADatenupdate&>(*run.exporter);
    const struct
    {
        const char* name;
        std::string content;
        bool read;
        double scale;
        bool parseMessage;
    } cases[] = {
        {"box and scale", boxLine() + "scale=12000\n", true, 12000, false},
        {"byte-order mark and CR LF", "\xEF\xBB\xBF" + boxLine() + "scale=12000.5\r\n", true,
         12000.5, false},
        {"later lines win", "scale=1\n" + boxLine() + "scale=25000\n", true, 25000, false},
        {"blank before the equals sign", boxLine() + "scale =12000\n", false, 0, false},
        {"five points", boxLine(5) + "scale=12000\n", false, 12000, true},
        {"box that is no geometry", "boundingBox={oops\nscale=12000\n", false, 12000, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = run.folder.native(std::string(c.name) + ".txt");
        run.folder.write(std::string(c.name) + ".txt", c.content);
        // The protocol is emptied for each case; otherwise the message of an earlier case could be
        // mistaken for one of this case.
        run.protocol.lines.clear();
        UTILITIES::Line2D footprint;
        double scale = 0;
        EXPECT_EQ(exporter.readRectificationTextFile(
                      UTILITIES::FileName(UTILITIES::narrowToWide(path)), footprint, scale),
                  c.read)
            << run.log();
        if (c.read)
        {
            EXPECT_DOUBLE_EQ(scale, c.scale);
            ASSERT_EQ(footprint.getNumberOfPoints(), 4u);
            // The third point tells the corner order apart: a reader that swapped LR and LL would
            // give x = 500000 here.
            EXPECT_DOUBLE_EQ(footprint.getPoint(2).x(), 502000);
            EXPECT_DOUBLE_EQ(footprint.getPoint(2).y(), 5699000);
        }
        else
            EXPECT_TRUE(run.logged("Maßstab und/oder 'Bounding Box' konnten nicht aus Textdatei " +
                                       path + " gelesen werden.",
                                   1))
                << run.log();
        // Checked for readable cases too, where the message must be absent. The missing scale
        // shows that a file can fail without it.
        EXPECT_EQ(
            run.logged("Fehler beim Parsen der 'Bounding Box' aus Textdatei " + path + ".", 1),
            c.parseMessage)
            << run.log();
    }
}

// Checks what the two exporters declare without running them: selection mode, export elements,
// position, defaults and dependencies of the settings, and which values are refused. Renumbering
// or renaming a setting shows up here first.
TEST(QuvaDataUpdateDeclaration, BothExportersAreRegisteredWithTheirItems)
{
    WorkflowExportRun update(TYPE_KEY, true);
    ASSERT_NE(update.exporter, nullptr);
    EXPECT_EQ(update.exporter->getSourceSelectionMode(), 3);
    EXPECT_EQ(update.exporter->getExportElements(), (UTILITIES::StringList{L"IMAGE"}));
    std::map<int, std::string> order;
    const UTILITIES::Settings& settings = update.exporter->getSettings();
    // Turned round into a map from position to key, so that a single setting can be looked up by
    // its number.
    for (auto it = settings.beginOrder(); it != settings.endOrder(); ++it)
        order[it->first] = narrow(it->second);
    const std::map<int, std::string> expected = {
        {150, "mode"},       {160, "AggregateName"},     {170, "GeorefQuality"},
        {201, "HOSTNAME"},   {207, "APOLLOVERSION"},     {251, "DBType"},
        {254, "DBPassword"}, {301, "DeleteInputImages"}, {3000, "DB_XMLMapping"}};
    // A number that is not declared makes order[number] an empty string, so the comparison fails
    // with that number as its message and the loop goes on to the next setting.
    for (const auto& [number, key] : expected)
        EXPECT_EQ(order[number], key) << number;
    EXPECT_EQ(narrow(update.exporter->getSettings().getValue(L"mode")), "Update image data");
    // The settings that belong to a value of mode. AggregateName goes with adding alone, as an
    // update keeps the parent of the existing entry.
    const auto dependencies = settings.getDependencies(L"mode");
    EXPECT_EQ(dependencies.at(L"Add new image data"),
              (UTILITIES::StringList{L"AggregateName", L"GeorefQuality", L"DeleteInputImages"}));
    EXPECT_EQ(dependencies.at(L"Update image data"),
              (UTILITIES::StringList{L"GeorefQuality", L"DeleteInputImages"}));
    for (const char* key : {"AggregateName", "GeorefQuality", "DeleteInputImages"})
        EXPECT_TRUE(settings.find(UTILITIES::narrowToWide(key))->second.m_dependent) << key;
    // Both are choice settings: a value outside the declared choices is refused by set(), which
    // returns false.
    EXPECT_FALSE(update.set("mode", "Replace everything"));
    EXPECT_FALSE(update.set("GeorefQuality", "25"));

    WorkflowExportRun rectification("Veska Polynomentzerrung", true);
    ASSERT_NE(rectification.exporter, nullptr);
    EXPECT_EQ(rectification.exporter->getSourceSelectionMode(), 2);
    EXPECT_EQ(rectification.exporter->getExportElements(),
              (UTILITIES::StringList{L"Bilddatei", L"Maßstab"}));
    EXPECT_TRUE(rectification.exporter->getDynamicData().isDeclared(L"sourceFile"));
    UTILITIES::Settings& own = rectification.exporter->getSettings();
    for (const auto& [key, value] :
         std::vector<std::pair<const wchar_t*, const char*>>{{L"inputFileFormat", "jpg"},
                                                             {L"outputFileFormat", "jp2"},
                                                             {L"JP2CompressionFactor", "2"},
                                                             {L"DeleteInputImages", "false"},
                                                             {L"EPSGCode", "25832"}})
        EXPECT_EQ(narrow(own.getValue(key)), value) << narrow(key);
    EXPECT_TRUE(own.find(L"EPSGCode")->second.m_hidden);
    EXPECT_TRUE(own.find(L"Process_TimeOut")->second.m_hidden);
    // 201 is refused while the default of 2 stands above, so the factor has an upper bound below
    // 201.
    EXPECT_FALSE(rectification.set("JP2CompressionFactor", "201"));
}

// A child process that holds an fcntl write lock on a file until the object goes.
class LockHolder
{
public:
    // The lock needs a process of its own: fcntl locks belong to a process, and one held by the
    // test itself would not stand in the way of the exporter, which runs in the same process. The
    // constructor returns once the child has reported, so locked() is settled from then on. The
    // file must exist, as it is opened without O_CREAT.
    explicit LockHolder(const std::string& path)
    {
        // Two pipes: over ready the child reports whether it has the lock, over release it learns
        // that it may go. Each side closes the ends it does not use, since a read sees the end of
        // a pipe when no writer is left.
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::close(ready[0]);
            ::close(release[1]);
            // A write lock needs a descriptor that is open for writing, hence O_RDWR and not
            // O_RDONLY.
            const int fd = ::open(path.c_str(), O_RDWR);
            // The empty braces set start and length to zero. Together with SEEK_SET this covers
            // the file from its first byte to its end, however long it is.
            struct flock lock
            {
            };
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // F_SETLK does not wait: if the lock is taken already, the call fails at once and the
            // child reports 'n' instead of hanging.
            const char result = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &result, 1);
            // Blocks until the parent closes its end; no byte is ever sent, the end of the pipe is
            // the signal. _exit then ends the child without running the exit handlers and buffer
            // flushes it inherited from the test process.
            char ignored;
            (void)!::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char result = 'n';
        // If the fork failed or the child died before reporting, no writer is left on the pipe,
        // read returns 0 and the lock counts as not held.
        m_locked = ::read(ready[0], &result, 1) == 1 && result == 'y';
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        // Closing has to come before waiting: the child ends when this pipe end goes, so waitpid
        // first would block for good.
        if (m_release >= 0)
            ::close(m_release);
        // Skipped when there is no child. With -1, waitpid would wait for an arbitrary child of
        // the test process.
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    bool locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

// A run of the data update with a METADATA table and a catalogue of the test's own, the
// catalogue folder CAT/F123 and the input folder OUT/F123.
class QuvaDataUpdate : public ::testing::Test
{
protected:
    // Builds the surroundings in order: database and table, catalogue with its root, then the run
    // whose settings point at both. Without a database the test is skipped, and a failed ASSERT
    // here keeps the test body from running on a half-built fixture.
    void SetUp() override
    {
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        ASSERT_TRUE(db.ready()) << db.error();
        ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
        // The rows start with scale 40000 while the text files of input() say 12000, so a test can
        // tell from the number alone whether a value came from the table or from the text file.
        // 471 serves the name 00471A and 4711 the name 004711.
        for (int negative : {471, 4711, 4712})
            ASSERT_TRUE(db.execute("INSERT INTO METADATA (NEG_NR, MASSTAB, DATUM_ZEIT, C1, C2, C3, "
                                   "C4, HOEHE, FILM_NR, LIB_NR, LAGE, ARCHIV_NR, FLUG_NR, TYP) "
                                   "VALUES (" +
                                   std::to_string(negative) +
                                   ", 40000, '1965-05-24 13:45:01', 153.2, 0.01, -0.02, 6.03, "
                                   "1500, 'F1', 'L1', 'Süd', 'A1', 'Flug 7', 'RMK')"))
                << db.error();
        catalogue = TESTING::startCatalogueOnSettablePort();
        ASSERT_TRUE(catalogue);
        ASSERT_TRUE(TESTING::putCatalogueRoot(*catalogue));
        ORVANE::createExporterPrototypes();
        run = std::make_unique<WorkflowExportRun>(TYPE_KEY, true);
        ASSERT_NE(run->exporter, nullptr);
        std::filesystem::create_directories(run->folder.native("user"));
        appData =
            std::make_unique<TESTING::ScopedEnvironment>("APPDATA", run->folder.native("user"));
        run->folder.write("mapping-iso.xml",
                          TESTING::mappingFileText({{"IMAGE_NAME", "IMAGE_NAME"},
                                                    {"RECORDING_START_DATE", "DATE"},
                                                    {"RECORDING_START_TIME", "TIME"},
                                                    {"RECORDING_END_DATE", "DATE"},
                                                    {"RECORDING_END_TIME", "TIME"},
                                                    {"IMAGE_QUALITY", "IMAGE_QUALITY"}}));
        // EXPECT_TRUE keeps the loop going, so one run reports each setting that was refused, with
        // its key.
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"HOSTNAME", "127.0.0.1"},
                 {"PORT", std::to_string(catalogue->port())},
                 {"DBType", "PostgreSQL"},
                 {"DBConnectionString", db.connectionString()},
                 {"DBUsername", db.user()},
                 {"DBPassword", db.password()},
                 {"DB_XMLMapping", run->folder.native("mapping-iso.xml")}})
            EXPECT_TRUE(run->set(key, value)) << key;
    }

    // A rectified image with its text file in OUT/F123.
    std::string input(const std::string& name, const std::string& bytes = "new image")
    {
        // The default content differs from the "old image" of catalogued(), which is how the tests
        // see whether the file in the catalogue folder was exchanged.
        run->folder.write("OUT/F123/" + name + ".jp2", bytes);
        // The text file has the base name of the image and lies beside it. A test that needs
        // another scale writes this file again after calling input().
        run->folder.write("OUT/F123/" + name + ".txt", boxLine() + "scale=12000\n");
        return run->folder.native("OUT/F123/" + name + ".jp2");
    }

    // A catalogued image in CAT/F123 with its entry below aggregate F123.
    void catalogued(const std::string& name, bool georef)
    {
        run->folder.write("CAT/F123/" + name + ".jp2", "old image");
        // The three files that accompany an image. They must be exchanged or restored together
        // with it, which is why the tests check them as well.
        for (const char* side : {".j2i", ".aux", ".jp2.xml"})
            run->folder.write("CAT/F123/" + name + side, "old side file");
        Json::Value items(Json::arrayValue);
        // A second call in the same test must not send F123 again: two aggregates of one name are
        // the ambiguous case that another test builds on purpose.
        if (!hasAggregate)
        {
            Json::Value aggregate;
            aggregate["name"] = "F123";
            aggregate["type"] = "AggregateItem";
            aggregate["parent"] = "ROOT";
            items.append(aggregate);
            hasAggregate = true;
        }
        Json::Value granule;
        granule["name"] = name;
        granule["type"] = "GranuleItem";
        granule["parent"] = "F123";
        granule["co_file_uri"] = run->folder.native("CAT/F123/" + name + ".jp2");
        // The flag is set to 0 or 1 and not left out, so a restored entry can be checked for it.
        Json::Value flag;
        flag["key"] = "GEOREF_IMAGE_AVAILABLE";
        flag["value"] = georef ? 1 : 0;
        granule["metadata"].append(flag);
        items.append(granule);
        if (georef)
        {
            // The variant is a copy of the entry with "_georef" added to its name. Both point at
            // the same file and carry the flag, so exchanging the image concerns two entries.
            Json::Value variant = granule;
            variant["name"] = name + "_georef";
            items.append(variant);
        }
        ASSERT_TRUE(catalogue->putItems(items));
    }

    // The catalogue answers the next request to add an item with "Katalog voll".
    bool refuseNextAdd()
    {
        Json::Value mode;
        mode["mode"] = "error";
        // Once is essential for the roll-back: the first addItem is refused, but the second one,
        // which puts the old entry back, has to succeed.
        mode["once"] = true;
        mode["requestType"] = "addItem";
        mode["errorMessage"] = "Katalog voll";
        return catalogue->configure(mode);
    }

    // Exports one record with the single column IMAGE. True means that the run started and no
    // record failed; false does not say which of the two it was, so tests that expect a failure
    // also look at the protocol, the files or the requests.
    bool exportImage(const std::string& mode, const std::string& image)
    {
        EXPECT_TRUE(run->set("mode", mode));
        const bool started = run->run({"IMAGE"}, {{image}});
        return started && run->failedRecords().empty();
    }

    // The service requests of the given type, in order.
    std::vector<Json::Value> requests(const std::string& type)
    {
        std::vector<Json::Value> found;
        for (const auto& entry : catalogue->requests())
            if (entry["request"]["type"].asString() == type)
                found.push_back(entry["request"]);
        return found;
    }

    Json::Value item(const std::string& name)
    {
        // The whole name is compared, as "004711" is also the beginning of "004711_georef". A
        // missing item gives a null value.
        for (const auto& stored : catalogue->items())
            if (stored["name"].asString() == name)
                return stored;
        return Json::Value();
    }

    // Members are destroyed in reverse order: the run goes while the catalogue and the database it
    // was pointed at still exist. Keep db and catalogue declared before run.
    TESTSUPPORT::ScratchDatabase db;
    std::unique_ptr<TESTSUPPORT::CatalogueStandIn> catalogue;
    std::unique_ptr<WorkflowExportRun> run;
    std::unique_ptr<TESTING::ScopedEnvironment> appData;
    bool hasAggregate = false;
};

TEST_F(QuvaDataUpdate, NamesMustHaveSixCharactersAndAreReadAsNegativeNumbers)
{
    // The four characters are refused before the catalogue is asked anything, which the empty
    // request list below confirms. No image file exists under this path, nor is one needed for the
    // check.
    EXPECT_FALSE(exportImage("Update metadata only", run->folder.native("OUT/F123/4711.jp2")));
    EXPECT_TRUE(run->logged("Die Bilddatei 4711 muss 6stellig sein.", 1)) << run->log();
    EXPECT_TRUE(catalogue->requests().empty());

    // 00471A is negative 471: it passes the METADATA check and is then looked up by name.
    EXPECT_FALSE(exportImage("Update metadata only", run->folder.native("OUT/F123/00471A.jp2")));
    EXPECT_TRUE(run->logged("Metadaten für Datei.00471A gefunden.", 2)) << run->log();
    EXPECT_TRUE(run->logged("Die Bilddatei 00471A wurde nicht im ERDAS Apollo Katalog gefunden. "
                            "Für Workflow 'Update image data' und 'Update metadata only' ist dies "
                            "nicht erlaubt.",
                            1))
        << run->log();
}

// The complete good case. The variant is updated in place, whereas the plain entry is deleted and
// added anew with the same name, parent and file path. The files in the catalogue folder, the
// table row and the input folder have to follow.
TEST_F(QuvaDataUpdate, UpdateReplacesTheImageAndItsEntry)
{
    catalogued("004711", true);
    const std::string image = input("004711");
    // The new image brings an index but no .aux file. So the old .j2i has to be replaced and the
    // old .aux has to disappear, since it would describe the former image.
    run->folder.write("OUT/F123/004711.j2i", "new index");
    run->folder.write("OUT/F123/0047110.jp2", "another scan");
    EXPECT_TRUE(run->set("DeleteInputImages", "true"));
    ASSERT_TRUE(exportImage("Update image data", image)) << run->log();

    const auto updates = requests("updateItem");
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0]["items"].size(), 1u);
    // The variant takes quality 10 and the new plain entry 30, so mixing up the two entries would
    // be noticed.
    EXPECT_EQ(updates[0]["items"][0]["name"].asString(), "004711_georef");
    EXPECT_EQ(meta(updates[0]["items"][0], "IMAGE_QUALITY").asInt(), 10);
    const auto deletes = requests("deleteItem");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["items"][0]["name"].asString(), "004711");
    const auto adds = requests("addItem");
    ASSERT_EQ(adds.size(), 1u);
    const Json::Value& added = adds[0]["items"][0];
    const std::string place = run->folder.native("CAT/F123/004711.jp2");
    EXPECT_EQ(added["name"].asString(), "004711");
    EXPECT_EQ(added["parent"].asString(), "F123");
    // The entry must name the file in the catalogue folder and not the input image, which is
    // deleted at the end of this run.
    EXPECT_EQ(added["co_file_uri"].asString(), place);
    EXPECT_EQ(meta(added, "IMAGE_QUALITY").asInt(), 30);
    EXPECT_EQ(meta(added, "IMAGE_SCALE").asInt(), 12000);

    EXPECT_EQ(run->folder.read("CAT/F123/004711.jp2"), "new image");
    EXPECT_EQ(run->folder.read("CAT/F123/004711.j2i"), "new index");
    EXPECT_FALSE(std::filesystem::exists(run->folder.native("CAT/F123/004711.aux")));
    // The ISO record is no copy of an input file, as none was supplied: the export writes it
    // itself, and its root element shows that the old side file is gone.
    EXPECT_NE(run->folder.read("CAT/F123/004711.jp2.xml").find("MD_Metadata"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(run->folder.native("CAT/F123")))
        left.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    // The exact list also rules out leftovers of the exchange, such as names ending in .orvane-neu
    // or .orvane-alt.
    EXPECT_EQ(left, (std::vector<std::string>{"004711.j2i", "004711.jp2", "004711.jp2.xml"}));
    // Exactly the input of this image goes: 0047110 begins with the same name.
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_FALSE(std::filesystem::exists(run->folder.native("OUT/F123/004711.txt")));
    EXPECT_FALSE(std::filesystem::exists(run->folder.native("OUT/F123/004711.j2i")));
    EXPECT_TRUE(std::filesystem::exists(run->folder.native("OUT/F123/0047110.jp2")));
    EXPECT_EQ(db.value("SELECT MASSTAB FROM METADATA WHERE NEG_NR = 4711"), "12000");
    EXPECT_TRUE(run->logged(
        "Bilddatei " + image + " wurde erfolgreich im ERDAS Apollo Katalog aktualisiert.", 1))
        << run->log();
}

// The refusal comes when the files and the old entry have already been given up, so both must be
// brought back. The following checks cover the image, its side files and the entry in the
// catalogue.
TEST_F(QuvaDataUpdate, ARefusedAddBringsTheOldImageAndEntryBack)
{
    catalogued("004711", true);
    const Json::Value before = item("004711");
    const std::string image = input("004711");
    ASSERT_TRUE(refuseNextAdd());
    EXPECT_FALSE(exportImage("Update image data", image));

    EXPECT_TRUE(run->logged("Die Bilddatei " + image +
                                " konnte nicht in den ERDAS Apollo Katalog integriert werden. "
                                "Fehler: Katalog voll",
                            1))
        << run->log();
    EXPECT_EQ(run->folder.read("CAT/F123/004711.jp2"), "old image");
    for (const char* side :
         {"CAT/F123/004711.j2i", "CAT/F123/004711.aux", "CAT/F123/004711.jp2.xml"})
        EXPECT_EQ(run->folder.read(side), "old side file") << side;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(run->folder.native("CAT/F123")))
        ++files;
    // The image and its three side files, and nothing more: neither staged nor set-aside files may
    // remain after the roll-back.
    EXPECT_EQ(files, 4u);
    // The entry as it was read: same name, place, file and flags, none of the new values.
    const Json::Value after = item("004711");
    for (const char* member : {"name", "parent", "co_file_uri"})
        EXPECT_EQ(after[member], before[member]) << member;
    EXPECT_EQ(meta(after, "GEOREF_IMAGE_AVAILABLE").asInt(), 1);
    // catalogued() sets neither a quality nor a footprint, so a value in either place could come
    // from the refused new entry alone.
    EXPECT_TRUE(meta(after, "IMAGE_QUALITY").isNull());
    EXPECT_TRUE(after["footprint"].isNull());
    // The refused request and the one that puts the old entry back.
    EXPECT_EQ(requests("addItem").size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(image));
}

// The new image is staged beside the old one before the catalogue is changed. If that step fails,
// there is nothing to undo, and no updating, deleting or adding request may have been sent.
TEST_F(QuvaDataUpdate, AFailedCopyChangesNothing)
{
    catalogued("004711", true);
    const Json::Value before = catalogue->items();
    const std::string image = input("004711");
    // The copy cannot be staged: a folder holds the staging name.
    const std::string target = run->folder.native("CAT/F123/004711.jp2");
    // A file cannot be created where a folder has the same name, so the copy fails whatever rights
    // the test runs with.
    std::filesystem::create_directories(target + ".orvane-neu");
    EXPECT_FALSE(exportImage("Update image data", image));
    EXPECT_TRUE(
        run->logged("Fehler beim Kopieren der Bilddatei " + image + " nach " + target + ".", 1))
        << run->log();
    EXPECT_TRUE(requests("updateItem").empty());
    EXPECT_TRUE(requests("deleteItem").empty());
    EXPECT_TRUE(requests("addItem").empty());
    // Compares the complete contents, the aggregate and the variant included, and not just the
    // entry of this image.
    EXPECT_EQ(catalogue->items(), before);
    EXPECT_EQ(run->folder.read("CAT/F123/004711.jp2"), "old image");
    EXPECT_EQ(run->folder.read("CAT/F123/004711.j2i"), "old side file");
    EXPECT_TRUE(std::filesystem::exists(image));
}

// Why the replacement of an image fails before its new entry stands.
enum class Failure
{
    RefusedAdd,
    FailedCopy,
    // The exchange stops with some of the old files already moved away, so these have to be moved
    // back.
    HalfWaySwap
};

struct RollBackCase
{
    // Becomes the end of the test's name. GoogleTest accepts letters, digits and underscores
    // there, and the names must differ from each other.
    const char* name;
    Failure failure;
};

class QuvaDataUpdateRollBack : public QuvaDataUpdate,
                               public ::testing::WithParamInterface<RollBackCase>
{
};

// The catalogue keeps the old image, so the variants and the table go on describing it.
TEST_P(QuvaDataUpdateRollBack, LeavesTheVariantsAndTheTableAsTheyWere)
{
    catalogued("004711", true);
    // Odd values in some columns and NULL in the others: a roll-back that rounds, computes the
    // values again or writes 0 for NULL gives a different row.
    ASSERT_TRUE(db.execute("UPDATE METADATA SET MASSTAB_BERECHNET = 39999.75, ULX_M = 499000.5, "
                           "URY_M = -7 WHERE NEG_NR = 4711"))
        << db.error();
    // A row cast to text shows NULL as an empty field, so one string compares ten columns. In the
    // expected text, ULY_M and URX_M are the empty fields before -7, and the four lower corner
    // values are the empty ones after it.
    const std::string written =
        "SELECT ROW(MASSTAB, MASSTAB_BERECHNET, ULX_M, ULY_M, URX_M, URY_M, "
        "LRX_M, LRY_M, LLX_M, LLY_M)::text FROM METADATA WHERE NEG_NR = 4711";
    const std::optional<std::string> rowBefore = db.value(written);
    ASSERT_EQ(rowBefore, "(40000,39999.75,499000.5,,,-7,,,,)");
    const Json::Value variantBefore = item("004711_georef");
    ASSERT_FALSE(variantBefore.isNull());
    const std::string image = input("004711");
    // The obstacle has to be in place before the export starts; each case lets the replacement
    // fail at a different stage.
    switch (GetParam().failure)
    {
    case Failure::RefusedAdd:
        ASSERT_TRUE(refuseNextAdd());
        break;
    case Failure::FailedCopy:
        // A folder holds the staging name of the new image.
        std::filesystem::create_directories(run->folder.native("CAT/F123/004711.jp2.orvane-neu"));
        break;
    case Failure::HalfWaySwap:
        // The image and its index are set aside before the old auxiliary file finds its place
        // taken by a folder.
        std::filesystem::create_directories(run->folder.native("CAT/F123/004711.aux.orvane-alt"));
        break;
    }
    EXPECT_FALSE(exportImage("Update image data", image));

    EXPECT_EQ(run->folder.read("CAT/F123/004711.jp2"), "old image");
    // Compared as text, so that a failure prints both entries in full.
    EXPECT_EQ(item("004711_georef").toStyledString(), variantBefore.toStyledString());
    EXPECT_EQ(db.value(written), rowBefore);
    EXPECT_TRUE(std::filesystem::exists(image));
}

INSTANTIATE_TEST_SUITE_P(Causes, QuvaDataUpdateRollBack,
                         ::testing::Values(RollBackCase{"RefusedAdd", Failure::RefusedAdd},
                                           RollBackCase{"FailedCopy", Failure::FailedCopy},
                                           RollBackCase{"HalfWaySwap", Failure::HalfWaySwap}),
                         [](const ::testing::TestParamInfo<RollBackCase>& info)
                         { return std::string(info.param.name); });

// The path in OUT/F123 names the image but no file is there, and no text file either. The scale
// therefore comes from the table, 40000, and no footprint is available.
TEST_F(QuvaDataUpdate, MetadataOnlySendsOneUpdateAndLeavesTableAndFilesAlone)
{
    catalogued("004711", false);
    const std::string image = run->folder.native("OUT/F123/004711.jp2");
    ASSERT_TRUE(exportImage("Update metadata only", image)) << run->log();
    const auto updates = requests("updateItem");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["items"][0]["name"].asString(), "004711");
    EXPECT_EQ(meta(updates[0]["items"][0], "IMAGE_SCALE").asInt(), 40000);
    // C1 to C4 of the table row, joined in this order.
    EXPECT_EQ(meta(updates[0]["items"][0], "CAMERA_FOCAL_LENGTH").asString(),
              "153.2, 0.01, -0.02, 6.03 [inch]");
    // The lookup of the entry and the update. A delete or add request would raise the count.
    EXPECT_EQ(catalogue->requests().size(), 2u);
    EXPECT_EQ(db.value("SELECT MASSTAB FROM METADATA WHERE NEG_NR = 4711"), "40000");
    // nullopt stands for NULL here: the corner columns were not filled.
    EXPECT_EQ(db.value("SELECT ULX_M FROM METADATA WHERE NEG_NR = 4711"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_EQ(run->folder.read("CAT/F123/004711.jp2"), "old image");
    EXPECT_TRUE(run->logged("Die Metadaten der Bilddatei 004711 wurde erfolgreich im ERDAS Apollo "
                            "Katalog aktualisiert.",
                            1))
        << run->log();
}

TEST_F(QuvaDataUpdate, ALockedCatalogueImageIsNotTouched)
{
    catalogued("004711", false);
    // Created after catalogued(), because the file must exist to be locked. The object lives to
    // the end of the test, so the lock holds for both modes.
    LockHolder holder(run->folder.native("CAT/F123/004711.jp2"));
    ASSERT_TRUE(holder.locked());
    const std::string image = input("004711");
    for (const char* mode : {"Update image data", "Update metadata only"})
    {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(exportImage(mode, image));
        // The message names the input image, although the lock is on the file of the same name in
        // the catalogue folder.
        EXPECT_TRUE(run->logged("Die Bilddatei " + image +
                                    " ist noch durch ein externes Programm (z.B. Web-Klient) "
                                    "geöffnet und kann daher nicht ausgetauscht werden.",
                                1))
            << run->log();
    }
    EXPECT_TRUE(requests("deleteItem").empty());
    EXPECT_TRUE(requests("updateItem").empty());
    EXPECT_EQ(run->folder.read("CAT/F123/004711.jp2"), "old image");
}

TEST_F(QuvaDataUpdate, TheCatalogueMustHoldTheImageAsTheModeRequires)
{
    const std::string image = input("004711");
    // Two plain entries of the name: the stand-in answers them for the query.
    Json::Value answer;
    answer["mode"] = "answer";
    // The prepared answer is used up by one request, which is why it is configured again for the
    // second export.
    answer["once"] = true;
    for (const char* name : {"004711", "004711"})
    {
        Json::Value granule;
        granule["name"] = name;
        granule["type"] = "GranuleItem";
        granule["co_file_uri"] = image;
        answer["responseData"].append(granule);
    }
    ASSERT_TRUE(catalogue->configure(answer));
    EXPECT_FALSE(exportImage("Update image data", image));
    EXPECT_TRUE(run->logged("Die Bilddatei 004711 wurde mehrfach im ERDAS Apollo Katalog "
                            "gefunden. Für Workflow 'Update image data' und 'Update metadata "
                            "only' ist dies nicht erlaubt.",
                            1))
        << run->log();

    // An entry and its georeferenced variant are one entry: adding is refused.
    answer["responseData"][1]["name"] = "004711_georef";
    ASSERT_TRUE(catalogue->configure(answer));
    EXPECT_FALSE(exportImage("Add new image data", image));
    EXPECT_TRUE(run->logged("Die Bilddatei 004711 wurde im ERDAS Apollo Katalog gefunden. Für "
                            "Workflow 'Add new image data' ist dies nicht erlaubt.",
                            1))
        << run->log();
    // Nothing was written before the catalogue check.
    EXPECT_EQ(db.value("SELECT MASSTAB FROM METADATA WHERE NEG_NR = 4711"), "40000");
}

// The folder of the input image, F123, decides below which aggregate the image is placed. With two
// candidates under ROOT the export must stop instead of picking one.
TEST_F(QuvaDataUpdate, TwoSameNamedFoldersBelowTheParentAreAmbiguous)
{
    Json::Value items(Json::arrayValue);
    for (const char* name : {"F123", "F123"})
    {
        Json::Value aggregate;
        aggregate["name"] = name;
        aggregate["type"] = "AggregateItem";
        aggregate["parent"] = "ROOT";
        items.append(aggregate);
    }
    ASSERT_TRUE(catalogue->putItems(items));
    const std::string image = input("004711");
    // An ISO record from an earlier run beside the input. It may be replaced once the place in the
    // catalogue is known, and here it is not.
    run->folder.write("OUT/F123/004711.jp2.xml", "old record");
    EXPECT_FALSE(exportImage("Add new image data", image));
    EXPECT_TRUE(run->logged("Unter dem Aggregate ROOT gibt es mehrere Verzeichnisse mit dem Namen "
                            "F123*. Es ist nicht eindeutig unter welchem Verzeichnis die Bilder "
                            "katalogisiert werden sollen.",
                            1))
        << run->log();
    EXPECT_TRUE(requests("addItem").empty());
    // The old record stays while the image has no place.
    EXPECT_EQ(run->folder.read("OUT/F123/004711.jp2.xml"), "old record");
}

// MASSTAB takes whole numbers, MASSTAB_BERECHNET keeps the fraction. The half is rounded up:
// 12000.5 becomes 12001, where rounding to the even neighbour would give 12000.
TEST_F(QuvaDataUpdate, AHalfScaleIsRoundedForTheIntegerColumn)
{
    const std::string image = input("004711");
    // Replaces the text file that input() has just written with scale 12000, so the order of the
    // two calls matters.
    run->folder.write("OUT/F123/004711.txt", boxLine() + "scale=12000.5\n");
    // Nothing is catalogued in this test, so the image is new and ROOT is the one aggregate that
    // can take it.
    EXPECT_TRUE(run->set("AggregateName", "ROOT"));
    ASSERT_TRUE(exportImage("Add new image data", image)) << run->log();
    EXPECT_EQ(db.value("SELECT MASSTAB FROM METADATA WHERE NEG_NR = 4711"), "12001");
    EXPECT_EQ(db.value("SELECT MASSTAB_BERECHNET FROM METADATA WHERE NEG_NR = 4711"), "12000.5");
}
} // namespace
