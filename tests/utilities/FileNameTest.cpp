/*
 * Checks how a path text is split into drive, directory, base name, extension and separator, and
 * how these parts are joined again. Two tables feed many spellings to the parser: in the first the
 * text alone decides whether the last part is a file or a folder, in the second the caller states
 * it through parseAs. The other tests start from objects that already hold a name, so assignment,
 * setters and copies are checked against the state that earlier steps left.
 */
#include "utilities/FileName.h"

#include <gtest/gtest.h>

using namespace UTILITIES;

namespace
{
// One row holds an input path and what the getters must return for it. The full path is listed
// apart from the input because the two can differ: C:\data\out comes back as C:\data\out\.
struct ParseCase
{
    const char* name;
    String path;
    String drive;
    String directory;
    String baseName;
    String extension;
    String separator;
    bool unc;
    String fullPath;
};

// With a directory in front, the last dot splits the name, so C:\x\file.tar.gz gives file.tar and
// gz; without one the first dot does, so file.tar.gz gives file and tar.gz. A last part without a
// dot counts as a folder when a directory precedes it, but a lone readme stays a base name. In
// C:\dir/sub\f.txt the backslash comes first and the slash is rewritten to match it.
const ParseCase PARSE_CASES[] = {
    {"windows file", UTXT("C:\\dir\\file.tif"), UTXT("C:"), UTXT("C:\\dir\\"), UTXT("file"),
     UTXT("tif"), UTXT("\\"), false, UTXT("C:\\dir\\file.tif")},
    {"drive with slashes", UTXT("C:/dir/file.tif"), UTXT("C:"), UTXT("C:/dir/"), UTXT("file"),
     UTXT("tif"), UTXT("/"), false, UTXT("C:/dir/file.tif")},
    {"mixed after backslash", UTXT("C:\\dir/sub\\f.txt"), UTXT("C:"), UTXT("C:\\dir\\sub\\"),
     UTXT("f"), UTXT("txt"), UTXT("\\"), false, UTXT("C:\\dir\\sub\\f.txt")},
    {"unc", UTXT("\\\\server\\share\\f.ecw"), UTXT("\\\\server"), UTXT("\\\\server\\share\\"),
     UTXT("f"), UTXT("ecw"), UTXT("\\"), true, UTXT("\\\\server\\share\\f.ecw")},
    {"rooted without drive", UTXT("\\dir\\f.txt"), UTXT(""), UTXT("\\dir\\"), UTXT("f"),
     UTXT("txt"), UTXT("\\"), false, UTXT("\\dir\\f.txt")},
    {"no directory, two dots", UTXT("file.tar.gz"), UTXT(""), UTXT(""), UTXT("file"),
     UTXT("tar.gz"), UTXT(""), false, UTXT("file.tar.gz")},
    {"directory, two dots", UTXT("C:\\x\\file.tar.gz"), UTXT("C:"), UTXT("C:\\x\\"),
     UTXT("file.tar"), UTXT("gz"), UTXT("\\"), false, UTXT("C:\\x\\file.tar.gz")},
    {"last part without dot is a folder", UTXT("C:\\data\\out"), UTXT("C:"),
     UTXT("C:\\data\\out\\"), UTXT(""), UTXT(""), UTXT("\\"), false, UTXT("C:\\data\\out\\")},
    {"trailing separator", UTXT("C:\\data\\"), UTXT("C:"), UTXT("C:\\data\\"), UTXT(""),
     UTXT(""), UTXT("\\"), false, UTXT("C:\\data\\")},
    {"bare name", UTXT("readme"), UTXT(""), UTXT(""), UTXT("readme"), UTXT(""), UTXT(""), false,
     UTXT("readme")},
    {"bare name, trailing dot", UTXT("name."), UTXT(""), UTXT(""), UTXT("name."), UTXT(""),
     UTXT(""), false, UTXT("name.")},
    {"relative with backslash stays whole", UTXT("sub\\f.txt"), UTXT(""), UTXT(""),
     UTXT("sub\\f"), UTXT("txt"), UTXT(""), false, UTXT("sub\\f.txt")},
    {"name ending in dot", UTXT("C:\\a\\b."), UTXT("C:"), UTXT("C:\\a\\"), UTXT("b"), UTXT(""),
     UTXT("\\"), false, UTXT("C:\\a\\b")},
    {"name beginning with dot", UTXT("C:\\a\\.profile"), UTXT("C:"), UTXT("C:\\a\\"), UTXT(""),
     UTXT("profile"), UTXT("\\"), false, UTXT("C:\\a\\.profile")},
    {"posix absolute", UTXT("/home/u/a.tif"), UTXT(""), UTXT("/home/u/"), UTXT("a"), UTXT("tif"),
     UTXT("/"), false, UTXT("/home/u/a.tif")},
    {"posix relative", UTXT("data/a.tif"), UTXT(""), UTXT("data/"), UTXT("a"), UTXT("tif"),
     UTXT("/"), false, UTXT("data/a.tif")},
    {"posix name without extension is a folder", UTXT("/usr/bin/tool"), UTXT(""),
     UTXT("/usr/bin/tool/"), UTXT(""), UTXT(""), UTXT("/"), false, UTXT("/usr/bin/tool/")},
    {"posix folder", UTXT("/data/out/"), UTXT(""), UTXT("/data/out/"), UTXT(""), UTXT(""),
     UTXT("/"), false, UTXT("/data/out/")},
    {"posix umlaut", UTXT("/data/M\u00fcller.tif"), UTXT(""), UTXT("/data/"),
     UTXT("M\u00fcller"), UTXT("tif"), UTXT("/"), false, UTXT("/data/M\u00fcller.tif")},
    {"posix relative dot folder", UTXT("./x/v1.2/a.b.tif"), UTXT(""), UTXT("./x/v1.2/"),
     UTXT("a.b"), UTXT("tif"), UTXT("/"), false, UTXT("./x/v1.2/a.b.tif")},
    {"empty", UTXT(""), UTXT(""), UTXT(""), UTXT(""), UTXT(""), UTXT(""), false, UTXT("")},
};
} // namespace

TEST(FileName, ParsesWindowsAndPosixPaths)
{
    for (const ParseCase& c : PARSE_CASES)
    {
        SCOPED_TRACE(c.name);
        const FileName name(c.path);
        EXPECT_EQ(name.getDrive(), c.drive);
        EXPECT_EQ(name.getDirectory(), c.directory);
        EXPECT_EQ(name.getBaseName(), c.baseName);
        EXPECT_EQ(name.getExtension(), c.extension);
        EXPECT_EQ(name.getSeparator(), c.separator);
        EXPECT_EQ(name.isUNC(), c.unc);
        // Joining drops a dot with nothing behind it: C:\a\b. comes back as C:\a\b. A bare name.
        // keeps its dot, because there the dot is part of the base name.
        EXPECT_EQ(name.getFullPath(), c.fullPath);
    }
}

// When the caller knows the kind, a dot no longer decides: /opt/conv/mxd2shape is a file and
// /data/Tools 1.2 a folder. A trailing separator still wins over isFolder being false and leaves
// the file name empty.
TEST(FileName, KnownKindDecidesInsteadOfTheDot)
{
    struct Case
    {
        const char* name;
        String path;
        bool isFolder;
        String directory;
        String fileName;
    };
    const Case cases[] = {
        {"program without extension", UTXT("/opt/conv/mxd2shape"), false, UTXT("/opt/conv/"),
         UTXT("mxd2shape")},
        {"program in a folder with a dot", UTXT("/opt/v1.2/contrast"), false, UTXT("/opt/v1.2/"),
         UTXT("contrast")},
        {"program in the root folder", UTXT("/contrast"), false, UTXT("/"), UTXT("contrast")},
        {"file with extension unchanged", UTXT("/data/a.b.tif"), false, UTXT("/data/"),
         UTXT("a.b.tif")},
        {"file named as a Windows path", UTXT("C:\\tools\\conv"), false, UTXT("C:\\tools\\"),
         UTXT("conv")},
        {"trailing separator names no file", UTXT("/data/out/"), false, UTXT("/data/out/"),
         UTXT("")},
        {"bare file name", UTXT("contrast"), false, UTXT(""), UTXT("contrast")},
        {"folder with a dot", UTXT("/data/Tools 1.2"), true, UTXT("/data/Tools 1.2/"), UTXT("")},
        {"folder without a dot unchanged", UTXT("/data/out"), true, UTXT("/data/out/"), UTXT("")},
        {"folder with trailing separator unchanged", UTXT("/data/v1.2/"), true, UTXT("/data/v1.2/"),
         UTXT("")},
        {"bare folder name", UTXT("out.d"), true, UTXT("out.d/"), UTXT("")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FileName name;
        name.parseAs(c.path, c.isFolder);
        EXPECT_EQ(name.getDirectory(), c.directory);
        EXPECT_EQ(name.getFileName(), c.fileName);
        // Plain joining is enough because a non-empty directory ends in its separator. Even out.d,
        // which has none of its own, becomes out.d/ as a folder.
        EXPECT_EQ(name.getFullPath(), c.directory + c.fileName);
    }
}

// Assignment parses with the separator the object already has, a backslash by default. So
// sub\f.txt is split here, while the constructor leaves the same text whole. A text with slashes
// still switches the separator.
TEST(FileName, AssignmentStartsFromCurrentSeparator)
{
    FileName name;
    EXPECT_EQ(name.getSeparator(), UTXT("\\"));
    name = String(UTXT("sub\\f.txt"));
    EXPECT_EQ(name.getDirectory(), UTXT("sub\\"));
    EXPECT_EQ(name.getFileName(), UTXT("f.txt"));

    FileName posix;
    posix = String(UTXT("data/sub/f.txt"));
    EXPECT_EQ(posix.getDirectory(), UTXT("data/sub/"));
    EXPECT_EQ(posix.getSeparator(), UTXT("/"));
}

// The steps share one object, so their order matters: a refused value must leave what the previous
// call stored.
TEST(FileName, Setters)
{
    FileName name(UTXT("C:\\dir\\f.txt"));
    // The leading dot is dropped before storing, so both .tif and tif would read back as tif.
    name.setExtension(UTXT(".tif"));
    EXPECT_EQ(name.getExtension(), UTXT("tif"));
    name.setExtension(UTXT("ecw"));
    EXPECT_EQ(name.getExtension(), UTXT("ecw"));
    // Empty text does not remove the extension.
    name.setExtension(UTXT(""));
    EXPECT_EQ(name.getExtension(), UTXT("ecw"));
    // A lone dot is stored as it is, not reduced to empty text.
    name.setExtension(UTXT("."));
    EXPECT_EQ(name.getExtension(), UTXT("."));

    name = String(UTXT("C:\\dir\\f.txt"));
    // A dot, colon or separator inside a base name would be taken for a border between parts when
    // the path is parsed again, so such names are refused, as is an empty one.
    for (const Char* bad : {UTXT(""), UTXT("a.b"), UTXT("a:b"), UTXT("a\\b"), UTXT("a/b")})
    {
        name.setBaseName(bad);
        EXPECT_EQ(name.getBaseName(), UTXT("f"));
    }
    name.setBaseName(UTXT("g"));
    EXPECT_EQ(name.getFullPath(), UTXT("C:\\dir\\g.txt"));

    // The separators already inside the directory are rewritten too, not just the one before the
    // file name.
    name.setSeparator(UTXT("/"));
    EXPECT_EQ(name.getFullPath(), UTXT("C:/dir/g.txt"));

    FileName input(UTXT("C:\\in\\f.txt"));
    // The drive follows the new directory, while the file name is kept.
    input.setDirectory(UTXT("D:\\out\\"));
    EXPECT_EQ(input.getFullPath(), UTXT("D:\\out\\f.txt"));
    EXPECT_EQ(input.getDrive(), UTXT("D:"));
    // A text without a directory part changes nothing.
    input.setDirectory(UTXT("f.txt"));
    EXPECT_EQ(input.getFullPath(), UTXT("D:\\out\\f.txt"));

    FileName image(UTXT("/data/in/a.tif"));
    // The last part has no dot, so out is taken as a folder and gets its separator.
    image.setDirectory(UTXT("/data/out"));
    image.setExtension(UTXT("xml"));
    EXPECT_EQ(image.getFullPath(), UTXT("/data/out/a.xml"));
}

TEST(FileName, DirectoryComponents)
{
    struct Case
    {
        const char* name;
        String path;
        bool result;
        StringList components;
    };
    const Case cases[] = {
        {"drive", UTXT("C:\\data\\in\\"), true, {UTXT("data"), UTXT("in")}},
        {"unc", UTXT("\\\\srv\\share\\a\\"), true, {UTXT("share"), UTXT("a")}},
        {"posix", UTXT("/home/u/a.tif"), true, {UTXT("home"), UTXT("u")}},
        {"no directory", UTXT("a.tif"), false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The old entry shows that the list is replaced, even when the call returns false.
        StringList components{UTXT("stale")};
        EXPECT_EQ(FileName(c.path).getDirectoryComponents(components), c.result);
        EXPECT_EQ(components, c.components);
    }
}

// The error text belongs to the object, not to the name: a copy starts without one, and an
// assignment takes over the path but keeps the target's own text.
TEST(FileName, CopyDoesNotCarryErrorText)
{
    FileName original(UTXT("/a/b.c"));
    original.setErrorMessage(UTXT("boom"));
    FileName copy(original);
    EXPECT_TRUE(copy.getErrorMessage().empty());
    EXPECT_EQ(copy.getFullPath(), UTXT("/a/b.c"));

    FileName target;
    target.setErrorMessage(UTXT("kept"));
    target = original;
    EXPECT_EQ(target.getErrorMessage(), UTXT("kept"));
    EXPECT_EQ(target.getFullPath(), UTXT("/a/b.c"));
}
