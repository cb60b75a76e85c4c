/*
 * Checks how ShoeBox XML documents are turned into records of eight columns, and how selected
 * records are written back as a ShoeBox list. Small builder functions nest inside one another to
 * make the document text, which goes into the scratch folder and from there through the importer
 * that the fixture created. Results are read from the shared storage, by column or as whole
 * records, and messages from the recording protocol. The image files named in a document have to
 * exist before the import, so the set-up writes them first. The later tests feed the written list
 * to a second import or compare it byte for byte.
 */
#include "importers/ImporterShoeBox.h"

#include "ImporterFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;

namespace
{
// Datum and Spheroid are fixed, which is why the expected records below end in "D" and "S"; just
// the name varies.
std::string projection(const std::string& name)
{
    return "<Projection><Name>" + name +
           "</Name><Datum>D</Datum><Spheroid>S</Spheroid></Projection>";
}

// Both arguments go into the XML as they are. A caller has to escape special characters itself, as
// in "one &amp; &lt;two&gt;", and the path of the scratch folder must not contain & or <.
std::string fileEntry(const std::string& path, const std::string& description)
{
    return "<File><Path>" + path + "</Path><Description>" + description + "</Description>" +
           projection("UTM") + "</File>";
}

// The argument expanded is a run of whole elements, not a value: an empty string leaves the
// Expanded element out, and further elements such as AddOutputs can follow in the same string. The
// description is derived from the title, so group "one" gives "about one". In content, nested
// groups have to stand before files, because the importer refuses the opposite order.
std::string group(const std::string& title, const std::string& expanded, const std::string& content)
{
    return "<FileGroup><Title>" + title + "</Title><Description>about " + title + "</Description>" +
           expanded + content + "</FileGroup>";
}

// Cases that need another root element, or none of this wrapping, write their text without this
// function.
std::string shoeBox(const std::string& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ShoeBox>" + content + "</ShoeBox>\n";
}

// The fixture is instantiated with the base class Importer, so the tests reach the importer
// through its general interface alone; ImporterShoeBox contributes just the key for the registry.
class ImporterShoeBoxTest : public TESTING::ImporterFixture<Importer>
{
protected:
    ImporterShoeBoxTest() : ImporterFixture(ImporterShoeBox::TYPE_KEY) {}

    void SetUp() override
    {
        ImporterFixture::SetUp();
        // A failed ASSERT in the base set-up returns from that function only, so the failure has
        // to be asked for here before going on.
        if (HasFatalFailure())
            return;
        // One byte of content is enough, as the import does not need a readable picture. A name
        // outside this list, such as img/missing.tif, stands for a file that does not exist.
        for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"})
            scratch.write(std::string("img/") + name, "x");
    }

    std::string image(const std::string& name) const { return scratch.native("img/" + name); }

    // Column `column` of every record.
    std::vector<std::string> column(std::size_t column) const
    {
        // The index follows the column order checked in the first test: 0 to 2 are the group's
        // title, description and expanded flag, 3 is the file path, 4 its description, and 5 to 7
        // are the projection's name, datum and spheroid.
        std::vector<std::string> values;
        for (std::size_t i = 0; i < storage.getRecordCount(); ++i)
            values.push_back(UTILITIES::wideToNarrow(storage.getRecord(i)->at(column)));
        return values;
    }
};
} // namespace

TEST_F(ImporterShoeBoxTest, IsRegisteredWithItsFiltersAndColumns)
{
    UTILITIES::Settings& settings = importer->getSettings();
    EXPECT_EQ(settings.getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA),
              UTXT("Shoebox Files (*.ixp)|*.ixp| All files (*.*)|*.*"));
    EXPECT_EQ(settings.getValue(UTILITIES::Settings::FILE_FILTER_SETTINGS),
              UTXT("XML Files (*.xml)|*.xml| All files (*.*)|*.*"));
    EXPECT_EQ(settings.getValue(Importer::LAST_SELECTED_EXPORTER), UTXT("TOLB"));
    EXPECT_TRUE(importer->canWriteFailedDataSets());
    // The columns are in place before a source has been opened. Their order is also the order of
    // the values in a record, so moving a column breaks the indexes and the whole-record
    // comparisons in the tests below.
    ASSERT_TRUE(importer->initDataStorage(storage));
    EXPECT_EQ(storage.getColumnNames(),
              (UTILITIES::StringList{UTXT("FileGroupName"), UTXT("FileGroupDescriptor"),
                                     UTXT("FileGroupExpanded"), UTXT("FileName"),
                                     UTXT("FileDescriptor"), UTXT("ProjectionName"),
                                     UTXT("ProjectionDatum"), UTXT("ProjectionSpheroid")}));
}

// A file directly below ShoeBox has no group to take values from, so the importer fills in the
// title "root", an empty description and the flag "true".
TEST_F(ImporterShoeBoxTest, FileBelowRootBelongsToGroupRoot)
{
    const String source = scratch.write("box.ixp", shoeBox(fileEntry(image("a.tif"), "first")));
    ASSERT_TRUE(import(source));
    ASSERT_EQ(storage.getRecordCount(), 1u);
    const Record& record = *storage.getRecord(0);
    EXPECT_EQ(record,
              (Record{UTXT("root"), UTXT(""), UTXT("true"), UTILITIES::narrowToWide(image("a.tif")),
                      UTXT("first"), UTXT("UTM"), UTXT("D"), UTXT("S")}));
}

// Three spellings of the flag are covered. Without the element the flag is "false", unlike the
// "true" of the root group; " 1 " is trimmed and becomes "true"; "false" stays as it is, and the
// AddOutputs element after it changes nothing.
TEST_F(ImporterShoeBoxTest, GroupsGiveTheirTitleDescriptionAndExpandedFlag)
{
    const String source = scratch.write(
        "box.ixp", shoeBox(group("absent", "", fileEntry(image("a.tif"), "")) +
                           group("one", "<Expanded> 1 </Expanded>", fileEntry(image("b.tif"), "")) +
                           group("false", "<Expanded>false</Expanded><AddOutputs>true</AddOutputs>",
                                 fileEntry(image("c.tif"), ""))));
    ASSERT_TRUE(import(source));
    EXPECT_EQ(column(0), (std::vector<std::string>{"absent", "one", "false"}));
    EXPECT_EQ(column(1), (std::vector<std::string>{"about absent", "about one", "about false"}));
    EXPECT_EQ(column(2), (std::vector<std::string>{"false", "true", "false"}));
}

TEST_F(ImporterShoeBoxTest, RejectedFileIsReportedAndTheRestIsRead)
{
    // The rejected file must not cost the files after it, the nested groups or the next group.
    const std::string missing = scratch.native("img/missing.tif");
    const String source = scratch.write(
        "box.ixp",
        shoeBox(group("G1", "",
                      group("nested", "", fileEntry(image("d.tif"), "")) +
                          fileEntry(image("a.tif"), "") + fileEntry(missing, "") +
                          fileEntry(image("b.tif"), "")) +
                group("G2", "", fileEntry(image("c.tif"), "")) + fileEntry(image("e.tif"), "")));
    // A rejected file does not make the import fail as a whole; it shows up in the protocol only.
    EXPECT_TRUE(import(source));
    // The records do not follow the document, where the nested group comes first and e.tif last.
    // Files of a level come before its groups: e.tif of the root, then a.tif and b.tif of G1, then
    // d.tif of the group nested in G1, and at the end c.tif of G2.
    EXPECT_EQ(column(3), (std::vector<std::string>{image("e.tif"), image("a.tif"), image("b.tif"),
                                                   image("d.tif"), image("c.tif")}));
    EXPECT_EQ(column(0), (std::vector<std::string>{"root", "G1", "G1", "nested", "G2"}));
    const auto reported = protocol.textsStartingWith("Fehler beim Lesen von FileGroup'");
    ASSERT_EQ(reported.size(), 1u);
    // Calling rfind with position 0 tests for a prefix: the result is 0 exactly when the message
    // starts with this text. The wording after the path is left open.
    EXPECT_EQ(reported[0].rfind("Fehler beim Lesen von FileGroup'G1': Datei '" + missing + "'", 0),
              0u)
        << reported[0];
    EXPECT_TRUE(storage.isImportComplete());
}

// The empty title is noticed per file and not once per group, so two files give two messages,
// while the group after it is read normally.
TEST_F(ImporterShoeBoxTest, EmptyGroupTitleRejectsEachOfItsFiles)
{
    const String source = scratch.write(
        "box.ixp",
        shoeBox(group("", "", fileEntry(image("a.tif"), "") + fileEntry(image("b.tif"), "")) +
                group("ok", "", fileEntry(image("c.tif"), ""))));
    EXPECT_TRUE(import(source));
    EXPECT_EQ(column(3), std::vector<std::string>{image("c.tif")});
    EXPECT_EQ(protocol.textsStartingWith("Fehler beim Lesen von FileGroup'': ").size(), 2u);
}

// These documents are accepted and merely hold nothing to import. A FileGroup or File as the root
// element is valid, but its files are not taken over, whereas an unknown root is an error in the
// next test.
TEST_F(ImporterShoeBoxTest, DocumentsWithoutShoeBoxFilesGiveNoRecord)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty ShoeBox", shoeBox("")},
        {"empty-element ShoeBox", "<ShoeBox/>"},
        {"root FileGroup", group("G", "", fileEntry(image("a.tif"), ""))},
        {"root File", fileEntry(image("a.tif"), "")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one protocol, so messages of an earlier case would otherwise be counted
        // for this one.
        protocol.lines.clear();
        EXPECT_TRUE(import(scratch.write("box.ixp", c.text)));
        EXPECT_EQ(storage.getRecordCount(), 0u);
        EXPECT_TRUE(protocol.textsStartingWith("Fehler").empty());
    }
}

// A document is either accepted whole or gives no record at all. In the last case a complete,
// valid File stands before the broken part, and still nothing of it may reach the storage.
TEST_F(ImporterShoeBoxTest, MalformedFileFailsWithoutRecords)
{
    const std::string good = fileEntry(image("a.tif"), "");
    struct Case
    {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"File before FileGroup", shoeBox(good + group("G", "", ""))},
        {"missing Description",
         shoeBox("<File><Path>" + image("a.tif") + "</Path>" + projection("UTM") + "</File>")},
        {"Projection without Spheroid",
         shoeBox(
             "<File><Path>p</Path><Description/><Projection><Name/><Datum/></Projection></File>")},
        {"Expanded not a boolean", shoeBox(group("G", "<Expanded>yes</Expanded>", good))},
        {"attribute",
         shoeBox("<File kind=\"x\"><Path>p</Path><Description/>" + projection("") + "</File>")},
        {"unknown root", "<Box>" + good + "</Box>"},
        {"not well formed", shoeBox(good + "<File>")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        protocol.lines.clear();
        const String source = scratch.write("bad.ixp", c.text);
        EXPECT_FALSE(import(source));
        EXPECT_EQ(storage.getRecordCount(), 0u);
        EXPECT_TRUE(protocol.contains("Fehler beim parsen der Datei '" +
                                      UTILITIES::wideToNarrow(source) + "'."));
    }
}

TEST_F(ImporterShoeBoxTest, MissingSourceCannotBeOpened)
{
    // This builds the path without creating a file, so the import fails at opening and reports
    // that, not a parse error.
    const String source = scratch.path("none.ixp");
    EXPECT_FALSE(import(source));
    EXPECT_TRUE(
        protocol.contains("Data source " + UTILITIES::wideToNarrow(source) + " cannot be opened."));
}

TEST_F(ImporterShoeBoxTest, FailedListImportsAgainUnderFailedDataSets)
{
    const String source =
        scratch.write("box.ixp", shoeBox(group("G", "<Expanded>false</Expanded>",
                                               fileEntry(image("a.tif"), "one &amp; &lt;two&gt;") +
                                                   fileEntry(image("b.tif"), "skipped") +
                                                   fileEntry(image("c.tif"), "three"))));
    ASSERT_TRUE(import(source));
    ASSERT_EQ(storage.getRecordCount(), 3u);

    const String list = scratch.path("failed.ixp");
    // The indexes are written in the order given, so c.tif becomes the first record and a.tif the
    // second, while b.tif at index 1 is left out.
    ASSERT_TRUE(importer->writeFailedDataSets(UTILITIES::FileName(list), storage, {2, 0}));

    DataStorage again;
    // The fixture's import() would fill the storage that already holds the first three records, so
    // the importer is called directly with a new one.
    ASSERT_TRUE(importer->importData({{Importer::SOURCE_FILE, list}}, again));
    ASSERT_EQ(again.getRecordCount(), 2u);
    // From here on this variable hides the builder function of the same name. The original group
    // "G" with its flag "false" is not kept: the list puts its files into one group of its own,
    // which is expanded.
    const String group = UTXT("failedDataSets");
    const String description = UTXT("The List of failed DataSets, processed with Orvane");
    EXPECT_EQ(*again.getRecord(0),
              (Record{group, description, UTXT("true"), UTILITIES::narrowToWide(image("c.tif")),
                      UTXT("three"), UTXT("UTM"), UTXT("D"), UTXT("S")}));
    EXPECT_EQ(*again.getRecord(1),
              (Record{group, description, UTXT("true"), UTILITIES::narrowToWide(image("a.tif")),
                      UTXT("one & <two>"), UTXT("UTM"), UTXT("D"), UTXT("S")}));
}

// The layout is compared byte for byte, including tabs and line ends. The quotes go in unescaped
// and have to come out as &quot; and &apos;.
TEST_F(ImporterShoeBoxTest, FailedListIsWrittenInTheShoeBoxLayout)
{
    ASSERT_TRUE(
        import(scratch.write("box.ixp", shoeBox(fileEntry(image("a.tif"), "a \"b\" 'c'")))));
    ASSERT_TRUE(importer->writeFailedDataSets(UTILITIES::FileName(scratch.path("failed.ixp")),
                                              storage, {0}));
    EXPECT_EQ(scratch.read("failed.ixp"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ShoeBox>\n"
              "\t<FileGroup>\n"
              "\t\t<Title>failedDataSets</Title>\n"
              "\t\t<Description>The List of failed DataSets, processed with Orvane</Description>\n"
              "\t\t<Expanded>true</Expanded>\n"
              "\t\t<File>\n"
              "\t\t\t<Path>" +
                  image("a.tif") +
                  "</Path>\n"
                  "\t\t\t<Description>a &quot;b&quot; &apos;c&apos;</Description>\n"
                  "\t\t\t<Projection>\n"
                  "\t\t\t\t<Name>UTM</Name>\n"
                  "\t\t\t\t<Datum>D</Datum>\n"
                  "\t\t\t\t<Spheroid>S</Spheroid>\n"
                  "\t\t\t</Projection>\n"
                  "\t\t</File>\n"
                  "\t</FileGroup>\n"
                  "</ShoeBox>\n");
}

// Both calls count as success although no file appears. The foreign storage has a single column
// and no records, so index 0 refers to nothing there, and the call still has to return true.
TEST_F(ImporterShoeBoxTest, NothingIsWrittenForEmptyListOrForeignStorage)
{
    ASSERT_TRUE(import(scratch.write("box.ixp", shoeBox(fileEntry(image("a.tif"), "")))));
    EXPECT_TRUE(
        importer->writeFailedDataSets(UTILITIES::FileName(scratch.path("empty.ixp")), storage, {}));
    DataStorage foreign;
    foreign.setColumns({UTXT("image")}, {});
    EXPECT_TRUE(importer->writeFailedDataSets(UTILITIES::FileName(scratch.path("foreign.ixp")),
                                              foreign, {0}));
    EXPECT_FALSE(std::filesystem::exists(scratch.native("empty.ixp")));
    EXPECT_FALSE(std::filesystem::exists(scratch.native("foreign.ixp")));
}

TEST_F(ImporterShoeBoxTest, UnwritableFailedListIsReportedAndLeavesNoFile)
{
    ASSERT_TRUE(import(scratch.write("box.ixp", shoeBox(fileEntry(image("a.tif"), "")))));
    // A folder in place of the list: the list cannot replace it.
    std::filesystem::create_directory(scratch.native("taken.ixp"));
    const String path = scratch.path("taken.ixp");
    EXPECT_FALSE(importer->writeFailedDataSets(UTILITIES::FileName(path), storage, {0}));
    EXPECT_TRUE(protocol.contains("Datei '" + UTILITIES::wideToNarrow(path) +
                                  "' kann nicht erzeugt werden."));
    EXPECT_TRUE(std::filesystem::is_directory(scratch.native("taken.ixp")));
    // Nothing but the source, the images and the folder is left behind.
    std::size_t entries = 0;
    // The iterator does not descend, so img counts once whatever it holds. With box.ixp and
    // taken.ixp that makes 3, and a leftover temporary file beside them would make it 4.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.native()))
        ++entries;
    EXPECT_EQ(entries, 3u);
}
