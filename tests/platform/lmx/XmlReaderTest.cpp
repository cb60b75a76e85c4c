/*
 * Gives whole documents to readers over memory and over files and checks the error they keep and
 * the root they hand out. The outcome of parsing is known right after construction: get_error
 * tells it, and asking for the root then returns the same code. Tables cover malformed text,
 * declarations, encodings and the name of the root. The file tests add narrow and wide paths, line
 * ends and what cannot be opened.
 */
#include "lmx/c_xml_reader.h"
#include "lmx/c_xml_reader_file.h"
#include "lmx/c_xml_reader_memory.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace lmx;
using TESTING::ScratchFolder;

namespace
{
struct DocumentCase
{
    const char* name;
    // A std::string, because the UTF-16 row contains zero bytes, at which a plain C string would
    // end. Its length of 10 is two bytes of byte-order mark and four characters of two bytes.
    std::string text;
    elmx_error code;
};

// A text that merely stops too early, even an empty one, has a different code from one whose tags
// are crossed. The declaration must be the very first thing: a single blank before it is already
// an error.
const DocumentCase MALFORMED_CASES[] = {
    {"empty text", "", ELMX_UNEXPECTED_END_OF_MESSAGE},
    {"white space only", " \n", ELMX_UNEXPECTED_END_OF_MESSAGE},
    {"cut off", "<a><b>x</b>", ELMX_UNEXPECTED_END_OF_MESSAGE},
    {"crossed tags", "<a><b></a></b>", ELMX_NOT_WELL_FORMED},
    {"two document elements", "<a/><b/>", ELMX_NOT_WELL_FORMED},
    {"attribute without quotes", "<a b=1/>", ELMX_BADLY_FORMED},
    {"broken comment", "<a><!- x --></a>", ELMX_BAD_COMMENT},
    {"broken start tag", "<a b='1'", ELMX_BAD_START_TAG_END},
    {"broken end tag", "<a></a b>", ELMX_BAD_END_TAG},
    {"unknown entity", "<a>&nbsp;</a>", ELMX_ENTITY_NOT_FOUND},
    {"bare ampersand", "<a>fish & chips</a>", ELMX_BADLY_FORMED},
    {"reference to a non-character", "<a>&#0;</a>", ELMX_BADLY_FORMED},
    {"declaration not first", " <?xml version=\"1.0\"?><a/>", ELMX_BAD_XML_DECL},
    {"declaration without version", "<?xml encoding=\"UTF-8\"?><a/>", ELMX_BAD_XML_DECL},
    {"version 1.1", "<?xml version=\"1.1\"?><a/>", ELMX_UNSUPPORTED_XML_VERSION},
    {"unknown encoding", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>",
     ELMX_ENCODING_NOT_SUPPORTED},
    {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10), ELMX_ENCODING_NOT_SUPPORTED},
};

// ASSERT macros cannot be used in a function that returns a value, so a failure becomes a text
// that no test expects.
std::string rootText(c_xml_reader& reader)
{
    c_xml_element root;
    std::string text;
    // The order matters: if no root is obtained, get_text is not called on it.
    if (reader.get_root(root) != ELMX_OK || root.get_text(text) != ELMX_OK)
        return "<failed>";
    return text;
}
} // namespace

TEST(XmlReader, ReportsMalformedDocumentsWithTheirCodes)
{
    for (const DocumentCase& c : MALFORMED_CASES)
    {
        SCOPED_TRACE(c.name);
        c_xml_reader_memory reader(c.text);
        EXPECT_EQ(reader.get_error(), c.code);
        c_xml_element root;
        // Asking for the root must pass on the parse error and not replace it with one of its own.
        EXPECT_EQ(reader.get_root(root), c.code);
    }
}

TEST(XmlReader, AcceptsDeclarationsOfSupportedEncodings)
{
    // A byte-order mark may stand before the declaration, unlike white space, and the name of the
    // encoding may be in lower case.
    const DocumentCase cases[] = {
        {"no declaration", "<a/>", ELMX_OK},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", ELMX_OK},
        {"lower case, standalone",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a/>", ELMX_OK},
        {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", ELMX_OK},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", ELMX_OK},
    };
    for (const DocumentCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c_xml_reader_memory reader(c.text);
        EXPECT_EQ(reader.get_error(), c.code);
    }
}

TEST(XmlReader, DecodesDeclaredLatin1Text)
{
    // The byte FC is the u umlaut in ISO-8859-1. It comes back as C3 BC, so the text is UTF-8 even
    // though the document is not.
    c_xml_reader_memory reader("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>M\xFCller</a>");
    EXPECT_EQ(rootText(reader), "M\xC3\xBCller");
}

TEST(XmlReader, ExpectsTheNamedRootInNoNamespace)
{
    // Case, prefix and namespace all have to fit. A default namespace counts although the tag
    // shows no prefix, while an empty xmlns means no namespace, so that row passes.
    const DocumentCase cases[] = {
        {"named root", "<root/>", ELMX_OK},
        {"other name", "<Mapping/>", ELMX_ELEMENT_NOT_FOUND},
        {"different case", "<Root/>", ELMX_ELEMENT_NOT_FOUND},
        {"prefixed", "<x:root xmlns:x=\"urn:x\"/>", ELMX_ELEMENT_NOT_FOUND},
        {"default namespace", "<root xmlns=\"urn:x\"/>", ELMX_ELEMENT_NOT_FOUND},
        {"namespace undeclared", "<root xmlns=\"\"/>", ELMX_OK},
    };
    for (const DocumentCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c_xml_reader_memory reader(c.text);
        c_xml_element root;
        EXPECT_EQ(reader.expect_root("root", root), c.code);
        if (c.code == ELMX_ELEMENT_NOT_FOUND)
        {
            // The item is the name that was asked for, not the one found: a document with Mapping
            // as its root still reports root.
            EXPECT_EQ(reader.get_error_item(), "root");
        }
    }
}

TEST(XmlReader, KeepsTheFirstErrorOnly)
{
    c_xml_reader_memory reader("<a/>");
    EXPECT_EQ(reader.capture_error(ELMX_MANDATORY_ELEMENT_MISSING, "b"),
              ELMX_MANDATORY_ELEMENT_MISSING);
    // The call returns the code it was given, so a caller can return its result directly, although
    // the reader goes on keeping the first code and item.
    EXPECT_EQ(reader.capture_error(ELMX_BAD_END_OF_ELEMENT, "a"), ELMX_BAD_END_OF_ELEMENT);
    EXPECT_EQ(reader.get_error(), ELMX_MANDATORY_ELEMENT_MISSING);
    EXPECT_EQ(reader.get_error_item(), "b");
}

TEST(XmlReader, ReadsAFileByUtf8OrWidePathWithLineEndsNormalised)
{
    ScratchFolder folder;
    const std::string path = folder.native("Datei \xC3\xA4.xml");
    folder.write("Datei \xC3\xA4.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a>x\r\ny</a>\r\n");
    c_xml_reader_file narrow(path);
    // The carriage return and line feed between x and y are read as one line feed.
    EXPECT_EQ(rootText(narrow), "x\ny");

    // The folder's own name is ASCII.
    const std::string base = folder.native();
    c_xml_reader_file wide(std::wstring(base.begin(), base.end()) + L"/Datei \u00e4.xml");
    EXPECT_EQ(rootText(wide), "x\ny");
}

TEST(XmlReader, CannotOpenMissingFilesOrFolders)
{
    ScratchFolder folder;
    c_xml_reader_file missing(folder.native("missing.xml"));
    EXPECT_EQ(missing.get_error(), ELMX_NO_FILE);
    // On Linux a folder can be opened for reading like a file and fails only when it is read, so
    // it is tested apart from a missing file.
    c_xml_reader_file directory(folder.native());
    EXPECT_EQ(directory.get_error(), ELMX_NO_FILE);
    c_xml_element root;
    // The failure to open wins over a complaint about the missing root element.
    EXPECT_EQ(directory.expect_root("a", root), ELMX_NO_FILE);
}
