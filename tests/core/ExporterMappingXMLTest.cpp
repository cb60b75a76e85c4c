/*
 * Exercises c_ExporterMappingXML, the in-memory form of a mapping file, in both directions.
 * Reading goes through the constructor with a path or through readExporterMappingFile, and writing
 * through marshal or writeExporterMappingFile; each reports its outcome as an lmx error code. A
 * document is a list of map entries, each pairing an exporter element with a user column. The
 * tests fix the accepted file structure, the exact text written, and what remains after a failure.
 * Files live in a scratch folder that each test creates for itself.
 */
#include "core/ExporterMappingXML.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

using TESTING::ScratchFolder;

namespace
{
const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// One faulty file and what reading it must report.
struct ReadErrorCase
{
    const char* name;
    std::string content;
    lmx::elmx_error code;
    const char* description;
    // Entries left in the document after the error. Reading does not clear what it had begun, so
    // this can be 1 although the read failed.
    std::size_t entriesRead;
};

// An entry counts as soon as its map element is reached, so a fault inside the first map leaves 1,
// while a fault on the root leaves 0. Malformed or cut-off text gives 0 even though a map was
// opened. An element written as <x/> has its own error code: an empty root of that form differs
// from a root holding just a line break, which lacks its mandatory map.
const ReadErrorCase READ_ERROR_CASES[] = {
    {"empty element root", DECLARATION + "<ExporterMappingXML/>",
     lmx::ELMX_UNEXPECTED_EMPTY_ELEMENT, "Unexpected empty element", 0},
    {"no map", DECLARATION + "<ExporterMappingXML>\n</ExporterMappingXML>\n",
     lmx::ELMX_MANDATORY_ELEMENT_MISSING, "Mandatory element missing", 0},
    {"other child instead of map", "<ExporterMappingXML><mapping/></ExporterMappingXML>",
     lmx::ELMX_MANDATORY_ELEMENT_MISSING, "Mandatory element missing", 0},
    {"swapped children",
     "<ExporterMappingXML><map><accordingUserMapping>c</accordingUserMapping>"
     "<exporterElement>e</exporterElement></map></ExporterMappingXML>",
     lmx::ELMX_MANDATORY_ELEMENT_MISSING, "Mandatory element missing", 1},
    {"column missing",
     "<ExporterMappingXML><map><exporterElement>e</exporterElement></map></ExporterMappingXML>",
     lmx::ELMX_MANDATORY_ELEMENT_MISSING, "Mandatory element missing", 1},
    {"third child",
     "<ExporterMappingXML><map><exporterElement>e</exporterElement>"
     "<accordingUserMapping>c</accordingUserMapping><note/></map></ExporterMappingXML>",
     lmx::ELMX_BAD_END_OF_ELEMENT, "Bad end of element", 1},
    {"other element after the maps",
     "<ExporterMappingXML><map><exporterElement>e</exporterElement>"
     "<accordingUserMapping>c</accordingUserMapping></map><note/></ExporterMappingXML>",
     lmx::ELMX_BAD_END_OF_ELEMENT, "Bad end of element", 1},
    {"empty element map", "<ExporterMappingXML><map/></ExporterMappingXML>",
     lmx::ELMX_UNEXPECTED_EMPTY_ELEMENT, "Unexpected empty element", 1},
    {"wrong root", DECLARATION + "<Mapping><map/></Mapping>", lmx::ELMX_ELEMENT_NOT_FOUND,
     "Element not found", 0},
    {"attribute on the root", "<ExporterMappingXML version=\"2\"><map/></ExporterMappingXML>",
     lmx::ELMX_UNEXPECTED_ATTRIBUTE, "Unexpected attribute", 0},
    {"attribute on a map",
     "<ExporterMappingXML><map id=\"1\"><exporterElement>e</exporterElement>"
     "<accordingUserMapping>c</accordingUserMapping></map></ExporterMappingXML>",
     lmx::ELMX_UNEXPECTED_ATTRIBUTE, "Unexpected attribute", 1},
    {"malformed", "<ExporterMappingXML><map></ExporterMappingXML>", lmx::ELMX_NOT_WELL_FORMED,
     "Not well formed", 0},
    {"cut off", "<ExporterMappingXML><map>", lmx::ELMX_UNEXPECTED_END_OF_MESSAGE,
     "Unexpected end of message", 0},
};

// Contains & and <, which must be escaped in XML text, along with letters outside ASCII.
std::wstring UMLAUT_ELEMENT = L"Gr\u00f6\u00dfe & <Ma\u00dfstab>";
// Adds both kinds of quotes and the sequence ]]>, which XML does not allow literally in text.
std::wstring UMLAUT_COLUMN = L"Spalte \"\u00c4\" ']]>'";
} // namespace

TEST(ExporterMappingXML, ReportsMissingFileWithCodeOne)
{
    ScratchFolder folder;
    // Starts as success so that the constructor has to overwrite it; the tests of good files start
    // from an error for the same reason.
    lmx::elmx_error code = lmx::ELMX_OK;
    c_ExporterMappingXML document(folder.path("missing.xml"), code);
    EXPECT_EQ(code, lmx::ELMX_NO_FILE);
    EXPECT_EQ(lmx::get_error_description(code), "Unable to open file");
    // After a failed open the document is still usable and simply has no entries.
    EXPECT_EQ(document.size_map(), 0u);
}

TEST(ExporterMappingXML, RejectsMalformedMappingFiles)
{
    ScratchFolder folder;
    for (const ReadErrorCase& c : READ_ERROR_CASES)
    {
        SCOPED_TRACE(c.name);
        // The same file is overwritten for every case, while the document is built anew, so the
        // entry count starts from zero each time.
        folder.write("mapping.xml", c.content);
        lmx::elmx_error code = lmx::ELMX_OK;
        c_ExporterMappingXML document(folder.path("mapping.xml"), code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(lmx::get_error_description(code), c.description);
        EXPECT_EQ(document.size_map(), c.entriesRead);
    }
}

TEST(ExporterMappingXML, AcceptsSchemaInstanceAttributesOnTheRoot)
{
    ScratchFolder folder;
    // The root may carry the schema instance attributes, although the table above shows that an
    // attribute such as version is refused. The file also has Windows line ends and tabs between
    // the elements, which must not count as content.
    folder.write("mapping.xml",
                 DECLARATION +
                     "<ExporterMappingXML xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xsi:noNamespaceSchemaLocation=\"ExporterMappingXML.xsd\">\r\n"
                     "\t<map>\r\n\t\t<exporterElement>IMAGE</exporterElement>\r\n"
                     "\t\t<accordingUserMapping>FileName</accordingUserMapping>\r\n\t</map>\r\n"
                     "</ExporterMappingXML>\r\n");
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_ExporterMappingXML document(folder.path("mapping.xml"), code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    // The size is asserted before any access because get_map adds missing entries. Without this
    // check an absent entry would read as empty text and the failure would be harder to
    // understand.
    ASSERT_EQ(document.size_map(), 1u);
    EXPECT_EQ(document.get_map(0).get_exporterElement(), L"IMAGE");
    EXPECT_EQ(document.get_map(0).get_accordingUserMapping(), L"FileName");
}

TEST(ExporterMappingXML, ReadsEntriesOfOneElementInFileOrder)
{
    ScratchFolder folder;
    // The element B occurs twice with A in between. Entries must be neither sorted nor merged, so
    // both stay, in the order second, only, first.
    folder.write("mapping.xml",
                 "<ExporterMappingXML>"
                 "<map><exporterElement>B</exporterElement><accordingUserMapping>second"
                 "</accordingUserMapping></map>"
                 "<map><exporterElement>A</exporterElement><accordingUserMapping>only"
                 "</accordingUserMapping></map>"
                 "<map><exporterElement>B</exporterElement><accordingUserMapping>first"
                 "</accordingUserMapping></map>"
                 "</ExporterMappingXML>");
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_ExporterMappingXML document(folder.path("mapping.xml"), code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    ASSERT_EQ(document.size_map(), 3u);
    EXPECT_EQ(document.get_map(0).get_accordingUserMapping(), L"second");
    EXPECT_EQ(document.get_map(1).get_exporterElement(), L"A");
    EXPECT_EQ(document.get_map(2).get_exporterElement(), L"B");
    EXPECT_EQ(document.get_map(2).get_accordingUserMapping(), L"first");
}

TEST(ExporterMappingXML, WritesTheFileLineByLineWithTabs)
{
    ScratchFolder folder;
    c_ExporterMappingXML document;
    c_ExporterMappingXML::c_map entry;
    entry.set_exporterElement(L"IMAGE");
    entry.set_accordingUserMapping(L"FileName");
    document.append_map();
    // append_map adds an empty entry at the end and assign_map fills it. The size is 1 at this
    // point, so the index is 0.
    document.assign_map(document.size_map() - 1, entry);
    // This entry stays empty on purpose: it must still be written with both children, each as an
    // opening and a closing tag, since the reader demands both children in this order.
    document.append_map();
    EXPECT_EQ(document.marshal(folder.path("mapping.xml")), lmx::ELMX_OK);
    // The comparison covers the whole text, so the declaration, the tabs and the line break at the
    // end are all fixed.
    EXPECT_EQ(folder.read("mapping.xml"),
              DECLARATION + "<ExporterMappingXML>\n"
                            "\t<map>\n"
                            "\t\t<exporterElement>IMAGE</exporterElement>\n"
                            "\t\t<accordingUserMapping>FileName</accordingUserMapping>\n"
                            "\t</map>\n"
                            "\t<map>\n"
                            "\t\t<exporterElement></exporterElement>\n"
                            "\t\t<accordingUserMapping></accordingUserMapping>\n"
                            "\t</map>\n"
                            "</ExporterMappingXML>\n");
}

TEST(ExporterMappingXML, TextsWithMarkupAndUmlautsSurviveWriteAndRead)
{
    ScratchFolder folder;
    // The bytes C3 BC are the UTF-8 form of ü, so the file name itself also goes beyond ASCII.
    const std::wstring path = folder.path("Zuordnung \xC3\xBC.xml");
    c_ExporterMappingXML written;
    // The document is empty, so asking for index 1 creates entries 0 and 1. The second can
    // therefore be filled before the first.
    written.get_map(1).set_exporterElement(UMLAUT_ELEMENT);
    written.get_map(1).set_accordingUserMapping(UMLAUT_COLUMN);
    // Blanks at both ends belong to the value and must not be trimmed on the way out or back in.
    written.get_map(0).set_exporterElement(L"  blanks kept  ");
    written.get_map(0).set_accordingUserMapping(L"x");
    ASSERT_EQ(writeExporterMappingFile(written, path), lmx::ELMX_OK);

    // Reading into a separate document makes sure the values come from the file and not from
    // memory.
    c_ExporterMappingXML read;
    ASSERT_EQ(readExporterMappingFile(read, path), lmx::ELMX_OK);
    // Asserted first because get_map below would otherwise create the missing entries itself.
    ASSERT_EQ(read.size_map(), 2u);
    EXPECT_EQ(read.get_map(0).get_exporterElement(), L"  blanks kept  ");
    EXPECT_EQ(read.get_map(1).get_exporterElement(), UMLAUT_ELEMENT);
    EXPECT_EQ(read.get_map(1).get_accordingUserMapping(), UMLAUT_COLUMN);
}

TEST(ExporterMappingXML, WritingIntoAMissingFolderCreatesNothing)
{
    ScratchFolder folder;
    c_ExporterMappingXML document;
    document.get_map(0).set_exporterElement(L"IMAGE");
    // The folder in the path does not exist. Writing reports the same code as a file that cannot
    // be opened for reading, and it does not create the folder.
    EXPECT_EQ(document.marshal(folder.path("missing/mapping.xml")), lmx::ELMX_NO_FILE);
    EXPECT_EQ(folder.entries().size(), 0u);
}

TEST(ExporterMappingXML, FailedWriteKeepsTheOldFile)
{
    ScratchFolder folder;
    const std::string old = DECLARATION + "<ExporterMappingXML>\n\t<map>\n"
                                          "\t\t<exporterElement>A</exporterElement>\n"
                                          "\t\t<accordingUserMapping>B</accordingUserMapping>\n"
                                          "\t</map>\n</ExporterMappingXML>\n";
    // A complete, readable file is put in place first, so any loss or partial overwrite would
    // show.
    folder.write("mapping.xml", old);
    c_ExporterMappingXML document;
    // The first entry can be written; the fault sits in the second, so the failure comes after
    // valid content.
    document.get_map(0).set_exporterElement(L"IMAGE");
    // A lone surrogate cannot be written as UTF-8.
    document.get_map(1).set_accordingUserMapping(std::wstring(1, static_cast<wchar_t>(0xD800)));
    // The test asks for some error and does not fix which one.
    EXPECT_NE(writeExporterMappingFile(document, folder.path("mapping.xml")), lmx::ELMX_OK);
    EXPECT_EQ(folder.read("mapping.xml"), old);
    // One entry means that no temporary or partial file stays behind next to the old one.
    EXPECT_EQ(folder.entries().size(), 1u);
}

TEST(ExporterMappingXML, GetMapGrowsTheListAndAssignCopies)
{
    c_ExporterMappingXML document;
    // Index 2 on an empty document creates the entries 0, 1 and 2. The reference points into the
    // document, so writing through it changes the stored entry.
    c_ExporterMappingXML::c_map& third = document.get_map(2);
    EXPECT_EQ(document.size_map(), 3u);
    third.set_exporterElement(L"E");
    c_ExporterMappingXML::c_map entry;
    entry.set_accordingUserMapping(L"C");
    EXPECT_EQ(document.assign_map(0, entry), lmx::ELMX_OK);
    // Changing the source afterwards must not reach the document, because assign_map stored a
    // copy: entry 0 still reads C.
    entry.set_accordingUserMapping(L"changed later");
    EXPECT_EQ(document.get_map(0).get_accordingUserMapping(), L"C");
    EXPECT_EQ(document.get_map(2).get_exporterElement(), L"E");
    // Entry 1 was created just to fill the gap and was never set, so it reads as empty text.
    EXPECT_EQ(document.get_map(1).get_exporterElement(), L"");
}
