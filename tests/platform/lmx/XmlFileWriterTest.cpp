/*
 * Writes small documents into a scratch folder and checks that the target changes only through a
 * successful commit. A test constructs a c_xml_file_writer for a path, fills the document through
 * writer() and then calls commit, whose result also reports what went wrong earlier. Folder
 * listings show whether a temporary file is left behind after success, failure or abandonment.
 * Further tests cover permissions, wide paths and very long names.
 */
#include "lmx/c_xml_file_writer.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lmx;
using TESTING::ScratchFolder;

namespace
{
const std::string OLD_CONTENT = "<old/>\n";

// Writes a complete document with a single value. The calls give no result here, so a text that
// cannot be written shows up only when the caller commits.
void writeDocument(c_xml_writer& writer, const std::wstring& text)
{
    writer.start_element("r");
    writer.element("v", text);
    writer.end_element();
}

mode_t permissionsOf(const std::string& path)
{
    struct stat status = {};
    // The 0 for a failed stat equals none of the modes the tests expect, so a missing file fails
    // their comparison.
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    // Drops the file type, which st_mode holds as well: a regular file with 0640 has 0100640
    // there.
    return status.st_mode & 07777;
}
} // namespace

TEST(XmlFileWriter, ReplacesTheFileOnCommit)
{
    ScratchFolder folder;
    const std::string path = folder.native("out.xml");
    folder.write("out.xml", OLD_CONTENT);
    {
        // The inner block ends the writer's life before the content is checked again, so its
        // destructor must not undo the commit.
        c_xml_file_writer file(path);
        ASSERT_EQ(file.get_error(), ELMX_OK);
        writeDocument(file.writer(), L"M\u00fcller");
        // Until the commit, the old file is all there is at the target.
        EXPECT_EQ(folder.read("out.xml"), OLD_CONTENT);
        EXPECT_EQ(file.commit(), ELMX_OK);
    }
    EXPECT_EQ(folder.read("out.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n"
                                      "\t<v>M\xC3\xBCller</v>\n</r>\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.xml"});
}

TEST(XmlFileWriter, CannotCreateAFileInAMissingFolder)
{
    ScratchFolder folder;
    c_xml_file_writer file(folder.native("missing/out.xml"));
    EXPECT_EQ(file.get_error(), ELMX_NO_FILE);
    // Writing after the failed creation has to be harmless, and commit still gives the first
    // error.
    writeDocument(file.writer(), L"x");
    EXPECT_EQ(file.commit(), ELMX_NO_FILE);
    EXPECT_TRUE(folder.entries().empty());
}

TEST(XmlFileWriter, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    ScratchFolder folder;
    const std::string path = folder.native("out.xml");
    folder.write("out.xml", OLD_CONTENT);
    {
        c_xml_file_writer file(path);
        // 0xDC00 is half of a surrogate pair and has no UTF-8 form by itself, so the writer cannot
        // encode this text.
        writeDocument(file.writer(), std::wstring(1, static_cast<wchar_t>(0xDC00)));
        EXPECT_EQ(file.commit(), ELMX_BAD_VALUE_FORMAT);
        // Checked while the writer still exists: the failed commit itself has to clean up, not
        // just the destructor.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.xml"});
    }
    EXPECT_EQ(folder.read("out.xml"), OLD_CONTENT);
}

TEST(XmlFileWriter, UnfinishedDocumentIsNotCommitted)
{
    ScratchFolder folder;
    const std::string path = folder.native("out.xml");
    folder.write("out.xml", OLD_CONTENT);
    c_xml_file_writer file(path);
    file.writer().start_element("r");
    // The element r is still open, so the document is incomplete and must not replace the old
    // file.
    EXPECT_EQ(file.commit(), ELMX_UNDEFINED_ERROR);
    EXPECT_EQ(folder.read("out.xml"), OLD_CONTENT);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.xml"});
}

TEST(XmlFileWriter, AbandonedWriteRemovesItsTemporaryFile)
{
    ScratchFolder folder;
    const std::string path = folder.native("out.xml");
    {
        c_xml_file_writer file(path);
        writeDocument(file.writer(), L"x");
        // The single entry is the temporary file, which lies in the folder of the target. Without
        // a commit, the end of the block has to remove it.
        EXPECT_EQ(folder.entries().size(), 1u);
    }
    EXPECT_TRUE(folder.entries().empty());
}

TEST(XmlFileWriter, TargetThatIsAFolderIsNotReplaced)
{
    ScratchFolder folder;
    const std::string path = folder.native("sub");
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    c_xml_file_writer file(path);
    writeDocument(file.writer(), L"x");
    EXPECT_EQ(file.commit(), ELMX_NO_FILE);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"sub"});
}

TEST(XmlFileWriter, KeepsPermissionsOfTheReplacedFileOrMakesItPrivate)
{
    ScratchFolder folder;
    const std::string shared = folder.native("shared.xml");
    folder.write("shared.xml", OLD_CONTENT);
    // Unlike the mode given when a file is created, chmod is not reduced by the umask, so the file
    // starts with exactly 0640.
    ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
    c_xml_file_writer sharedFile(shared);
    writeDocument(sharedFile.writer(), L"x");
    ASSERT_EQ(sharedFile.commit(), ELMX_OK);
    EXPECT_EQ(permissionsOf(shared), 0640u);

    const std::string secret = folder.native("secret.ini");
    folder.write("secret.ini", OLD_CONTENT);
    ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
    // OWNER_ONLY outranks the permissions of the old file: 0644 becomes 0600 and is not kept.
    c_xml_file_writer secretFile(secret, c_xml_file_writer::OWNER_ONLY);
    writeDocument(secretFile.writer(), L"x");
    ASSERT_EQ(secretFile.commit(), ELMX_OK);
    EXPECT_EQ(permissionsOf(secret), 0600u);
}

TEST(XmlFileWriter, WritesToAWidePath)
{
    ScratchFolder folder;
    // The folder's own name is ASCII.
    const std::string base = folder.native();
    const std::wstring path = std::wstring(base.begin(), base.end()) + L"/Zuordnung \u00e4.xml";
    c_xml_file_writer file(path);
    writeDocument(file.writer(), L"x");
    ASSERT_EQ(file.commit(), ELMX_OK);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Zuordnung \xC3\xA4.xml"});

    // A lone surrogate cannot be turned into a file name, and the error is there right after
    // construction.
    c_xml_file_writer unconvertible(std::wstring(1, static_cast<wchar_t>(0xD800)));
    EXPECT_EQ(unconvertible.get_error(), ELMX_NO_FILE);
}

TEST(XmlFileWriter, NewFileWithTheLongestNameIsReadableByOthers)
{
    ScratchFolder folder;
    // 251 characters and the four of the ending make 255, the longest name that common Linux file
    // systems take. A temporary name formed by adding to the target's name would not fit.
    const std::string name = std::string(251, 'b') + ".blk";
    // The umask applies to the whole process, so it is set for this test and put back. With 022, a
    // new file asked for with 0666 gets 0644.
    const mode_t previous = ::umask(022);
    c_xml_file_writer file(folder.native(name));
    writeDocument(file.writer(), L"x");
    // Kept in a variable so that the umask is restored before ASSERT_EQ can leave the test.
    const elmx_error result = file.commit();
    ::umask(previous);
    ASSERT_EQ(result, ELMX_OK);
    EXPECT_EQ(permissionsOf(folder.native(name)), 0644u);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{name});
}
