#include "lmx/c_xml_file_writer.h"
#include "platform/lmx/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lmx;
using LMX_TEST::TemporaryFolder;

namespace
{
const std::string OLD_CONTENT = "<old/>\n";

void writeDocument(c_xml_writer& writer, const std::wstring& text)
{
    writer.start_element("r");
    writer.element("v", text);
    writer.end_element();
}

mode_t permissionsOf(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}
} // namespace

TEST(XmlFileWriter, ReplacesTheFileOnCommit)
{
    TemporaryFolder folder;
    const std::string path = folder.file("out.xml");
    LMX_TEST::writeBytes(path, OLD_CONTENT);
    {
        c_xml_file_writer file(path);
        ASSERT_EQ(file.get_error(), ELMX_OK);
        writeDocument(file.writer(), L"M\u00fcller");
        // Until the commit, the old file is all there is at the target.
        EXPECT_EQ(LMX_TEST::readBytes(path), OLD_CONTENT);
        EXPECT_EQ(file.commit(), ELMX_OK);
    }
    EXPECT_EQ(LMX_TEST::readBytes(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n"
                                         "\t<v>M\xC3\xBCller</v>\n</r>\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.xml"});
}

TEST(XmlFileWriter, CannotCreateAFileInAMissingFolder)
{
    TemporaryFolder folder;
    c_xml_file_writer file(folder.file("missing/out.xml"));
    EXPECT_EQ(file.get_error(), ELMX_NO_FILE);
    writeDocument(file.writer(), L"x");
    EXPECT_EQ(file.commit(), ELMX_NO_FILE);
    EXPECT_TRUE(folder.entries().empty());
}

TEST(XmlFileWriter, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    TemporaryFolder folder;
    const std::string path = folder.file("out.xml");
    LMX_TEST::writeBytes(path, OLD_CONTENT);
    {
        c_xml_file_writer file(path);
        writeDocument(file.writer(), std::wstring(1, static_cast<wchar_t>(0xDC00)));
        EXPECT_EQ(file.commit(), ELMX_BAD_VALUE_FORMAT);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.xml"});
    }
    EXPECT_EQ(LMX_TEST::readBytes(path), OLD_CONTENT);
}

TEST(XmlFileWriter, UnfinishedDocumentIsNotCommitted)
{
    TemporaryFolder folder;
    const std::string path = folder.file("out.xml");
    LMX_TEST::writeBytes(path, OLD_CONTENT);
    c_xml_file_writer file(path);
    file.writer().start_element("r");
    EXPECT_EQ(file.commit(), ELMX_UNDEFINED_ERROR);
    EXPECT_EQ(LMX_TEST::readBytes(path), OLD_CONTENT);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.xml"});
}

TEST(XmlFileWriter, AbandonedWriteRemovesItsTemporaryFile)
{
    TemporaryFolder folder;
    const std::string path = folder.file("out.xml");
    {
        c_xml_file_writer file(path);
        writeDocument(file.writer(), L"x");
        EXPECT_EQ(folder.entries().size(), 1u);
    }
    EXPECT_TRUE(folder.entries().empty());
}

TEST(XmlFileWriter, TargetThatIsAFolderIsNotReplaced)
{
    TemporaryFolder folder;
    const std::string path = folder.file("sub");
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    c_xml_file_writer file(path);
    writeDocument(file.writer(), L"x");
    EXPECT_EQ(file.commit(), ELMX_NO_FILE);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"sub"});
}

TEST(XmlFileWriter, KeepsPermissionsOfTheReplacedFileOrMakesItPrivate)
{
    TemporaryFolder folder;
    const std::string shared = folder.file("shared.xml");
    LMX_TEST::writeBytes(shared, OLD_CONTENT);
    ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
    c_xml_file_writer sharedFile(shared);
    writeDocument(sharedFile.writer(), L"x");
    ASSERT_EQ(sharedFile.commit(), ELMX_OK);
    EXPECT_EQ(permissionsOf(shared), 0640u);

    const std::string secret = folder.file("secret.ini");
    LMX_TEST::writeBytes(secret, OLD_CONTENT);
    ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
    c_xml_file_writer secretFile(secret, c_xml_file_writer::OWNER_ONLY);
    writeDocument(secretFile.writer(), L"x");
    ASSERT_EQ(secretFile.commit(), ELMX_OK);
    EXPECT_EQ(permissionsOf(secret), 0600u);
}

TEST(XmlFileWriter, WritesToAWidePath)
{
    TemporaryFolder folder;
    const std::wstring path =
        std::wstring(folder.path().begin(), folder.path().end()) + L"/Zuordnung \u00e4.xml";
    c_xml_file_writer file(path);
    writeDocument(file.writer(), L"x");
    ASSERT_EQ(file.commit(), ELMX_OK);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Zuordnung \xC3\xA4.xml"});

    c_xml_file_writer unconvertible(std::wstring(1, static_cast<wchar_t>(0xD800)));
    EXPECT_EQ(unconvertible.get_error(), ELMX_NO_FILE);
}
