/*
 * Checks how source paths and settings decide which files and folders an importer records in its
 * single column. The fixture writes one small tree of files before each test; configure sets
 * format, folder mode, recursion and filter; import runs the importer; and paths returns the
 * stored values relative to the scratch folder. Settings have to be in place before the import, as
 * they choose between recording the sources themselves and listing what is in them. Other tests
 * cover missing sources, symbolic links and the texts and modes that follow from the format.
 */
#include "importers/ImporterFileDir.h"

#include "ImporterFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;

namespace
{
// A folder with files of several kinds, names without a dot or starting with one, a folder
// whose name has a dot, and a tree of sub-folders.
class ImporterFileDirTest : public TESTING::ImporterFixture<Importer>
{
protected:
    ImporterFileDirTest() : ImporterFixture(ImporterFileDir::TYPE_KEY) {}

    // The content "x" has no meaning, as the tests look at names and places. The sub-folders come
    // from the paths themselves.
    void SetUp() override
    {
        for (const char* file : {"a.tif", "B.TIF", "b.ecw", "c.txt", "README", ".profile",
                                 "sub/d.tif", "sub/g.txt", "sub/deeper/e.ecw", "my.data/f.tif"})
            scratch.write(std::string("tree/") + file, "x");
        ImporterFixture::SetUp();
    }

    // Sets the four values with their check switched on, so a value the settings refuse ends this
    // helper with a failure. A test that needs an invalid format has to set it directly.
    void configure(const String& format, const String& dirOnly, const String& recursive,
                   const String& filter)
    {
        UTILITIES::Settings& settings = importer->getSettings();
        ASSERT_TRUE(settings.setValue(ImporterFileDir::FORMAT, format, true));
        ASSERT_TRUE(settings.setValue(ImporterFileDir::DIR_ONLY, dirOnly, true));
        ASSERT_TRUE(settings.setValue(ImporterFileDir::RECURSIVE, recursive, true));
        ASSERT_TRUE(settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA, filter, true));
    }

    // The records relative to the scratch folder ("tree/a.tif").
    std::vector<std::string> paths() const
    {
        // The slash belongs to the prefix, so what remains starts with "tree/" and not with
        // "/tree/".
        const std::string prefix = scratch.native() + "/";
        std::vector<std::string> result;
        for (std::size_t i = 0; i < storage.getRecordCount(); ++i)
        {
            std::string value = UTILITIES::wideToNarrow(storage.getRecord(i)->front());
            // A value outside the scratch folder is left whole, so a wrong path shows in full when
            // a comparison fails.
            if (value.compare(0, prefix.size(), prefix) == 0)
                value.erase(0, prefix.size());
            result.push_back(value);
        }
        return result;
    }
};
} // namespace

TEST_F(ImporterFileDirTest, IsRegisteredWithOneColumn)
{
    EXPECT_EQ(getImporterDisplayName(UTXT("File/Dir")), UTXT("File/Dir"));
    ASSERT_TRUE(importer->initDataStorage(storage));
    EXPECT_EQ(storage.getColumnNames(), UTILITIES::StringList{UTXT("FILE_DIR")});
    EXPECT_FALSE(importer->canWriteFailedDataSets());
}

// The expected lists fix the order too. Names follow their character codes, which puts "B.TIF"
// before "a.tif". In the recursive case with two patterns the start folder gives B.TIF, a.tif and
// b.ecw, then "*.tif" gives my.data/f.tif and sub/d.tif from the sub-folders, and last "*.ecw"
// gives sub/deeper/e.ecw. In the first case the folder mode wins over recursion and filter, so the
// folder itself is the one record.
TEST_F(ImporterFileDirTest, ListingModesGiveExpectedRecords)
{
    struct Case
    {
        const char* name;
        String dirOnly;
        String recursive;
        String filter;
        std::vector<std::string> expected;
    };
    // Patterns ignore case as on Windows ("*.tif" takes "B.TIF"), and "*.*" takes every name;
    // names without a dot or starting with one are no files here, a folder with a dot is.
    const std::vector<Case> cases = {
        {"folder itself", UTXT("true"), UTXT("true"), UTXT("*.tif"), {"tree"}},
        {"every entry with a dot",
         UTXT("false"),
         UTXT("false"),
         UTXT("*.*"),
         {"tree/B.TIF", "tree/a.tif", "tree/b.ecw", "tree/c.txt", "tree/my.data"}},
        {"empty filter means every entry",
         UTXT("false"),
         UTXT("false"),
         UTXT(""),
         {"tree/B.TIF", "tree/a.tif", "tree/b.ecw", "tree/c.txt", "tree/my.data"}},
        {"two patterns with blanks, pattern after pattern",
         UTXT("false"),
         UTXT("false"),
         UTXT("*.tif ;; *.ecw"),
         {"tree/B.TIF", "tree/a.tif", "tree/b.ecw"}},
        {"recursive, start folder first, then each pattern over the sub-folder trees",
         UTXT("false"),
         UTXT("true"),
         UTXT("*.tif ;; *.ecw"),
         {"tree/B.TIF", "tree/a.tif", "tree/b.ecw", "tree/my.data/f.tif", "tree/sub/d.tif",
          "tree/sub/deeper/e.ecw"}},
        {"entry matched by two patterns once",
         UTXT("false"),
         UTXT("false"),
         UTXT("*.*;;*.tif"),
         {"tree/B.TIF", "tree/a.tif", "tree/b.ecw", "tree/c.txt", "tree/my.data"}},
        {"patterns differing in case only",
         UTXT("false"),
         UTXT("true"),
         UTXT("*.tif;;*.TIF"),
         {"tree/B.TIF", "tree/a.tif", "tree/my.data/f.tif", "tree/sub/d.tif"}},
        {"nothing matches", UTXT("false"), UTXT("true"), UTXT("*.jp2"), {}},
    };
    // The cases share one importer and one storage, yet each expects its own records alone. An
    // import must therefore not add to what the one before it left.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        configure(ImporterFileDir::DIRECTORY, c.dirOnly, c.recursive, c.filter);
        // An empty listing is a success as well, as the last case shows.
        EXPECT_TRUE(import({scratch.path("tree")}));
        EXPECT_EQ(paths(), c.expected);
    }
}

// For "x." the part before the last dot is "x" and for "..." it is "..", so both are listed. For
// "..x" it is ".", and "noext" has no dot, so these two are left out. In "a\b.tif" the name starts
// after the backslash, which leaves "b" before the dot.
TEST_F(ImporterFileDirTest, DotsAndBackslashesInNamesDecideAsForAnyPath)
{
    // A name is a file when the part before its last dot is neither empty nor "."; a backslash
    // in a name counts as a separator, as in every path the program reads.
    for (const char* file : {"x.", "..x", ".a.b", "c..tif", "a\\b.tif", "noext", "..."})
        scratch.write(std::string("odd/") + file, "x");
    configure(ImporterFileDir::DIRECTORY, UTXT("false"), UTXT("false"), UTXT("*.*"));
    EXPECT_TRUE(import({scratch.path("odd")}));
    EXPECT_EQ(paths(), (std::vector<std::string>{"odd/...", "odd/.a.b", "odd/a\\b.tif",
                                                 "odd/c..tif", "odd/x."}));
}

// The sources are given as c.txt before a.tif and must stay so, where a folder listing would sort
// them. The folder mode and the recursion are both switched on and have no effect on this format.
TEST_F(ImporterFileDirTest, FileSourcesAreRecordedAsGivenInSourceOrder)
{
    configure(ImporterFileDir::MULTIPLE_FILES, UTXT("true"), UTXT("true"), UTXT("*.*"));
    EXPECT_TRUE(import({scratch.path("tree/c.txt"), scratch.path("tree/a.tif")}));
    EXPECT_EQ(paths(), (std::vector<std::string>{"tree/c.txt", "tree/a.tif"}));
}

// A source must exist and be of the right kind: an existing folder given as a single file is
// reported like a missing file. The folder case fails although the folder mode would record just
// the path without listing anything.
TEST_F(ImporterFileDirTest, MissingSourceFailsTheImport)
{
    struct Case
    {
        const char* name;
        String format;
        std::string source;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"file", ImporterFileDir::SINGLE_FILE, "tree/missing.tif", "File '{}'does not exist."},
        {"folder given as file", ImporterFileDir::SINGLE_FILE, "tree/sub",
         "File '{}'does not exist."},
        {"folder", ImporterFileDir::DIRECTORY, "nowhere", "Directory '{}'does not exist."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the lines of the case before, so that the protocol check can match only the
        // current message.
        protocol.lines.clear();
        configure(c.format, UTXT("true"), UTXT("true"), UTXT("*.*"));
        std::string message = c.message;
        // The scratch folder is known only at run time, so its path takes the place of the two
        // characters "{}".
        message.replace(message.find("{}"), 2, scratch.native(c.source));
        EXPECT_FALSE(import({scratch.path(c.source)}));
        EXPECT_EQ(UTILITIES::wideToNarrow(importer->getErrorMessage()), message);
        // The protocol joins its own sentence and the importer's message without a separator.
        EXPECT_TRUE(protocol.contains("Error while reading data!" + message));
        EXPECT_EQ(storage.getRecordCount(), 0u);
        EXPECT_FALSE(storage.isImportComplete());
    }
}

// A listing that followed the link would also return tree/sub/link/x.tif. Not following links also
// keeps a link that points back into its own tree from causing an endless walk.
TEST_F(ImporterFileDirTest, RecursiveListingDoesNotFollowLinksOutOfTheTree)
{
    scratch.write("outside/x.tif", "x");
    std::filesystem::create_directory_symlink(scratch.native("outside"),
                                              scratch.native("tree/sub/link"));
    configure(ImporterFileDir::DIRECTORY, UTXT("false"), UTXT("true"), UTXT("*.tif"));
    EXPECT_TRUE(import({scratch.path("tree")}));
    EXPECT_EQ(paths(), (std::vector<std::string>{"tree/B.TIF", "tree/a.tif", "tree/my.data/f.tif",
                                                 "tree/sub/d.tif"}));
}

// The format is stored with the check switched off, as the settings refuse an unknown one
// otherwise. The importer then treats it as nothing to record, not as an error.
TEST_F(ImporterFileDirTest, UnknownFormatGivesNoRecordAndSucceeds)
{
    ASSERT_TRUE(
        importer->getSettings().setValue(ImporterFileDir::FORMAT, UTXT("EVERYTHING"), false));
    EXPECT_TRUE(import({scratch.path("tree")}));
    EXPECT_EQ(storage.getRecordCount(), 0u);
}

// Mode and caption are worked out from the current setting at each call, so one importer can go
// through the formats in turn. An unknown format falls back to choosing one file under a general
// caption.
TEST_F(ImporterFileDirTest, FormatChoosesSourceDialogAndCaption)
{
    struct Case
    {
        String format;
        int mode;
        String caption;
    };
    const std::vector<Case> cases = {
        {UTXT("SINGLE FILE"), SOURCE_ONE_FILE, UTXT("Select File")},
        {UTXT("MULTIPLE FILES"), SOURCE_SEVERAL_FILES, UTXT("Select Files")},
        {UTXT("DIRECTORY"), SOURCE_FOLDERS, UTXT("Select Directories")},
        {UTXT("OTHER"), SOURCE_ONE_FILE, UTXT("Select Files/Directories")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(UTILITIES::wideToNarrow(c.format));
        ASSERT_TRUE(importer->getSettings().setValue(ImporterFileDir::FORMAT, c.format, false));
        EXPECT_EQ(importer->getSourceSelectionMode(), c.mode);
        EXPECT_EQ(importer->getActionCaption(), c.caption);
    }
}

// The filter and the recursion matter only when the content of a folder is listed, so both depend
// on the value "false" of the folder mode. The order in the dependency list is checked too: the
// filter comes before the recursion.
TEST_F(ImporterFileDirTest, FilterSettingIsShownUnderDirOnlyFalse)
{
    UTILITIES::Settings& settings = importer->getSettings();
    const auto filter = settings.find(UTILITIES::Settings::FILE_FILTER_LOAD_DATA);
    ASSERT_NE(filter, settings.end());
    EXPECT_FALSE(filter->second.m_hidden);
    EXPECT_TRUE(filter->second.m_dependent);
    EXPECT_EQ(settings.getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA), UTXT("*.*"));
    EXPECT_EQ(settings.getDependencies(ImporterFileDir::DIR_ONLY)[UTXT("false")],
              (UTILITIES::StringList{UTILITIES::Settings::FILE_FILTER_LOAD_DATA,
                                     ImporterFileDir::RECURSIVE}));
    EXPECT_FALSE(settings.setValue(ImporterFileDir::FORMAT, UTXT("EVERYTHING"), true));
}
