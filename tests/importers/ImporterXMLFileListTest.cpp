/*
 * Checks how an XML list of image paths is turned into records of one column, and how selected
 * records are written back as such a list. The lists are built as text, saved in the scratch
 * folder and imported through the fixture; the tests then compare the paths in the storage and the
 * messages in the recording protocol. Most tests run the import in one call, while the one for
 * cancelling goes through opening, preparing the storage and loading itself, in that order.
 * Written lists are compared byte for byte or imported again into a second storage.
 */
#include "importers/ImporterXMLFileList.h"

#include "ImporterFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;

namespace
{
// Paths go in unescaped, so a caller has to escape special characters. The tail is placed after
// inputImages, the position where the importer accepts additionalParameters. Tabs and line ends
// match what the importer writes, because a test below compares a written list with this result;
// changing the whitespace here breaks it.
std::string fileList(const std::vector<std::string>& paths, const std::string& tail = "")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<filelist>\n\t<inputImages>\n";
    for (const std::string& path : paths)
        text += "\t\t<uncElement>" + path + "</uncElement>\n";
    return text + "\t</inputImages>\n" + tail + "</filelist>\n";
}

// Asks for the cancel as soon as the first record is reported.
class CancelAtFirstRecord : public UTILITIES::ProgressHandler
{
public:
    using ProgressHandler::setStatus;
    void updateProgress(std::uint32_t percent) override
    {
        // A report of 0 percent must not cancel, or the load could stop before a record has been
        // read.
        if (percent > 0)
            setCanceled(true);
    }
};

// The tests use the importer through the general Importer interface; ImporterXMLFileList supplies
// just the key under which the registry creates it.
class ImporterXMLFileListTest : public TESTING::ImporterFixture<Importer>
{
protected:
    ImporterXMLFileListTest() : ImporterFixture(ImporterXMLFileList::TYPE_KEY) {}

    void SetUp() override
    {
        ImporterFixture::SetUp();
        // The ASSERT in the base set-up leaves only that function, so its failure has to be
        // checked before the images are written.
        if (HasFatalFailure())
            return;
        for (const char* name : {"a.tif", "b.tif", "c.tif"})
            scratch.write(std::string("img/") + name, "x");
    }

    std::string image(const std::string& name) const { return scratch.native("img/" + name); }

    // The image path of every record.
    std::vector<std::string> images() const
    {
        // A record has one column here, so its first value is the image path.
        std::vector<std::string> values;
        for (std::size_t i = 0; i < storage.getRecordCount(); ++i)
            values.push_back(UTILITIES::wideToNarrow(storage.getRecord(i)->front()));
        return values;
    }
};
} // namespace

TEST_F(ImporterXMLFileListTest, IsRegisteredWithItsFiltersAndColumn)
{
    UTILITIES::Settings& settings = importer->getSettings();
    const String filter = UTXT("XML Files (*.xml)|*.xml| All files (*.*)|*.*");
    EXPECT_EQ(settings.getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA), filter);
    EXPECT_EQ(settings.getValue(UTILITIES::Settings::FILE_FILTER_SETTINGS), filter);
    EXPECT_EQ(settings.getValue(Importer::LAST_SELECTED_EXPORTER), UTXT("TOLB"));
    EXPECT_EQ(getImporterDisplayName(UTXT("XML FileList")), UTXT("XML FileList"));
    EXPECT_TRUE(importer->canWriteFailedDataSets());
}

// One missing image costs its own record and one message. The import still succeeds, and the
// remaining paths keep the order of the list.
TEST_F(ImporterXMLFileListTest, MissingImageIsReportedAndTheOthersAreRead)
{
    const std::string missing = scratch.native("img/missing.tif");
    ASSERT_TRUE(
        import(scratch.write("list.xml", fileList({image("a.tif"), missing, image("c.tif")}))));
    EXPECT_EQ(images(), (std::vector<std::string>{image("a.tif"), image("c.tif")}));
    const auto reported = protocol.textsStartingWith("Fehler bei lesen einer Datei: ");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].rfind("Fehler bei lesen einer Datei: Datei '" + missing + "'", 0), 0u)
        << reported[0];
}

// An empty entry and one of blanks are skipped without a message, unlike a path whose file is
// missing. The content of additionalParameters is not checked: attributes, text and nested
// elements may stand there.
TEST_F(ImporterXMLFileListTest, BlankEntriesAndAdditionalParametersAreIgnored)
{
    const String source = scratch.write(
        "list.xml",
        fileList({"", "   ", image("b.tif")},
                 "\t<additionalParameters><p a=\"1\">x<q/></p></additionalParameters>\n"));
    ASSERT_TRUE(import(source));
    EXPECT_EQ(images(), std::vector<std::string>{image("b.tif")});
    EXPECT_TRUE(protocol.textsStartingWith("Fehler").empty());
}

// Cancelling is not an error: loadData returns true and the record read before the cancel stays in
// the storage, so of three entries just a.tif arrives.
TEST_F(ImporterXMLFileListTest, CancelStopsBeforeTheNextEntryWithSuccess)
{
    CancelAtFirstRecord progress;
    importer->setProgressHandler(&progress);
    const String source =
        scratch.write("list.xml", fileList({image("a.tif"), image("b.tif"), image("c.tif")}));
    EXPECT_TRUE(importer->openDataSource(source));
    // The columns have to be set up between opening the source and loading, since loadData is
    // called directly here.
    ASSERT_TRUE(importer->initDataStorage(storage));
    EXPECT_TRUE(importer->loadData(storage));
    EXPECT_EQ(images(), std::vector<std::string>{image("a.tif")});
}

// The list is checked as a whole before records are kept: in several cases a valid entry stands
// before the mistake, and the storage still has to be empty. An inputImages element with no entry
// at all is an error, although entries that are blank are accepted.
TEST_F(ImporterXMLFileListTest, MalformedListFailsWithoutRecords)
{
    const std::string good = "<uncElement>" + image("a.tif") + "</uncElement>";
    struct Case
    {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"wrong root", "<files><inputImages>" + good + "</inputImages></files>"},
        {"inputImages without entries", "<filelist><inputImages></inputImages></filelist>"},
        {"inputImages missing", "<filelist></filelist>"},
        {"elements out of order",
         "<filelist><additionalParameters/><inputImages>" + good + "</inputImages></filelist>"},
        {"unknown element", "<filelist><inputImages>" + good + "<other/></inputImages></filelist>"},
        {"not well formed", "<filelist><inputImages>" + good + "</filelist>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, the message of an earlier case could satisfy the check, as the file name
        // is the same in all cases.
        protocol.lines.clear();
        const String source = scratch.write("bad.xml", c.text);
        EXPECT_FALSE(import(source));
        EXPECT_EQ(storage.getRecordCount(), 0u);
        EXPECT_TRUE(protocol.contains("Fehler beim parsen der Datei '" +
                                      UTILITIES::wideToNarrow(source) + "'."));
    }
}

TEST_F(ImporterXMLFileListTest, FailedListRoundTrips)
{
    // This is the name on disk, with & and < in it. Inside the XML these two have to be written as
    // &amp; and &lt;, while > may stay as it is, which is also how the written list is expected to
    // spell it.
    const std::string odd = scratch.native("img/R&D <1>.tif");
    scratch.write("img/R&D <1>.tif", "x");
    ASSERT_TRUE(
        import(scratch.write("list.xml", fileList({image("a.tif"), image("b.tif"),
                                                   scratch.native("img/R&amp;D &lt;1>.tif")}))));
    ASSERT_EQ(storage.getRecordCount(), 3u);

    const String list = scratch.path("failed.xml");
    // The order of the indexes decides the order in the file: the odd name at index 2 comes first,
    // then a.tif, and b.tif is left out.
    ASSERT_TRUE(importer->writeFailedDataSets(UTILITIES::FileName(list), storage, {2, 0}));
    EXPECT_EQ(scratch.read("failed.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<filelist>\n"
                                          "\t<inputImages>\n"
                                          "\t\t<uncElement>" +
                                              scratch.native("img/R&amp;D &lt;1>.tif") +
                                              "</uncElement>\n"
                                              "\t\t<uncElement>" +
                                              image("a.tif") +
                                              "</uncElement>\n"
                                              "\t</inputImages>\n"
                                              "</filelist>\n");

    DataStorage again;
    ASSERT_TRUE(importer->importData({{Importer::SOURCE_FILE, list}}, again));
    ASSERT_EQ(again.getRecordCount(), 2u);
    // The path has passed through reading, writing and reading again, and has to equal the plain
    // name, with no escape left in it.
    EXPECT_EQ(UTILITIES::wideToNarrow(again.getRecord(0)->front()), odd);
    EXPECT_EQ(UTILITIES::wideToNarrow(again.getRecord(1)->front()), image("a.tif"));
}

TEST_F(ImporterXMLFileListTest, FailedListReplacesAnExistingFileWhole)
{
    ASSERT_TRUE(import(scratch.write("list.xml", fileList({image("a.tif")}))));
    scratch.write("failed.xml", "previous");
    ASSERT_TRUE(importer->writeFailedDataSets(UTILITIES::FileName(scratch.path("failed.xml")),
                                              storage, {0}));
    // Nothing of the old content may remain, neither in front of the new list nor behind it.
    EXPECT_EQ(scratch.read("failed.xml"), fileList({image("a.tif")}));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.native()))
        ++entries;
    EXPECT_EQ(entries, 3u); // img, list.xml, failed.xml: no temporary file left
}

// An empty selection and a storage with two columns instead of one both return true without
// creating a file. The foreign storage holds no records either, so index 0 has nothing to refer
// to.
TEST_F(ImporterXMLFileListTest, NothingIsWrittenForEmptyListOrForeignStorage)
{
    ASSERT_TRUE(import(scratch.write("list.xml", fileList({image("a.tif")}))));
    EXPECT_TRUE(
        importer->writeFailedDataSets(UTILITIES::FileName(scratch.path("empty.xml")), storage, {}));
    DataStorage foreign;
    foreign.setColumns({UTXT("A"), UTXT("B")}, {});
    EXPECT_TRUE(importer->writeFailedDataSets(UTILITIES::FileName(scratch.path("foreign.xml")),
                                              foreign, {0}));
    EXPECT_FALSE(std::filesystem::exists(scratch.native("empty.xml")));
    EXPECT_FALSE(std::filesystem::exists(scratch.native("foreign.xml")));
}

TEST_F(ImporterXMLFileListTest, UnwritableFailedListIsReported)
{
    ASSERT_TRUE(import(scratch.write("list.xml", fileList({image("a.tif")}))));
    // The folders in this path do not exist, and the importer is expected not to create them; if
    // it did, the write would succeed and the test would fail.
    const String path = scratch.path("no/such/folder/failed.xml");
    EXPECT_FALSE(importer->writeFailedDataSets(UTILITIES::FileName(path), storage, {0}));
    EXPECT_TRUE(protocol.contains("Datei '" + UTILITIES::wideToNarrow(path) +
                                  "' kann nicht erzeugt werden."));
}
