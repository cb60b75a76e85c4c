/*
 * Checks how c_CSVInputXML turns column definitions into objects and back. The reading tests write
 * an XML text into a ScratchFolder, load it and compare the lmx code that comes back; the writing
 * tests marshal an object and compare the text of the resulting file. Both directions report
 * failure through that code, with ELMX_OK for success, and the constructor that takes a file hands
 * it out through its second argument. The remaining tests need no input file: they build objects
 * in memory to pin down how the choice of a data type, copying and the growing column list behave.
 */
#include "importers/CSVInputXML.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using TESTING::ScratchFolder;
using UTILITIES::String;
using c_datentyp = c_CSVInputXML::c_spalte::c_datentyp;

namespace
{
std::string document(const std::string& body)
{
    // The declaration has to be the first thing in the file, so bodies are passed without it.
    // Expected output is built with the same prefix, which also checks the declaration that
    // marshal writes.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
}

// A column with its three members complete, for cases whose fault lies outside the column: the
// reader has to get past it without complaint.
const std::string GOOD_COLUMN =
    "<spalte><name>A</name><optional>true</optional><datentyp><pfad/></datentyp></spalte>";
} // namespace

// The input puts datentyp before name and maxWert before minWert. Writing in a fixed order would
// still give a readable file, but the comparison at the end would fail.
TEST(CSVInputXML, RewritingKeepsTheMemberOrderOfTheFile)
{
    ScratchFolder scratch;
    const String file = scratch.write(
        "in.xml", document("<CSVInputXML>\n"
                           "<spalte>\n"
                           "  <datentyp><integer><maxWert> 7 </maxWert><minWert>-3</minWert>"
                           "</integer></datentyp>\n"
                           "  <name> Spalte 1 </name>\n"
                           "  <optional> 1 </optional>\n"
                           "</spalte>\n"
                           "</CSVInputXML>\n"));
    // Starts as an error, so that ELMX_OK can only have been set by the constructor.
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_CSVInputXML definition(file, code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    ASSERT_EQ(definition.size_spalte(), 1u);
    // Blanks around a text value belong to the value, whereas booleans and numbers are read
    // without them: " 1 " becomes true, and " 7 " comes out as 7 below.
    EXPECT_EQ(definition.get_spalte(0).get_name(), L" Spalte 1 ");
    EXPECT_TRUE(definition.get_spalte(0).get_optional());

    ASSERT_EQ(definition.marshal(scratch.path("out.xml")), lmx::ELMX_OK);
    // The whole file is compared, so indentation with one tab per level and the final line break
    // are part of what is fixed here. The boolean read as 1 is written as true.
    EXPECT_EQ(scratch.read("out.xml"), document("<CSVInputXML>\n"
                                                "\t<spalte>\n"
                                                "\t\t<datentyp>\n"
                                                "\t\t\t<integer>\n"
                                                "\t\t\t\t<maxWert>7</maxWert>\n"
                                                "\t\t\t\t<minWert>-3</minWert>\n"
                                                "\t\t\t</integer>\n"
                                                "\t\t</datentyp>\n"
                                                "\t\t<name> Spalte 1 </name>\n"
                                                "\t\t<optional>true</optional>\n"
                                                "\t</spalte>\n"
                                                "</CSVInputXML>\n"));
}

// Each body should stop the reader with one particular code. Where a body breaks more than one
// rule, the expected code belongs to the violation met first: the column with laenge also lacks
// optional and datentyp, yet the unknown element is what gets reported.
TEST(CSVInputXML, ReadingReportsTheFirstViolationOfTheFormat)
{
    struct Case
    {
        const char* name;
        std::string body;
        lmx::elmx_error code;
    };
    // Left open on purpose: the cases append a datentyp of their own and the closing tag.
    const std::string column = "<spalte><name>A</name><optional>true</optional>";
    // Neighbouring cases mark the borders between codes. A root with separate start and end tags
    // but no column lacks a mandatory element, while the short form with a slash is an unexpected
    // empty element. An unknown kind as first child of datentyp is an unknown element, but a
    // second kind after pfad is a bad end, because after one kind only the closing tag may follow.
    const Case cases[] = {
        {"member twice",
         "<CSVInputXML><spalte><name>A</name><name>B</name><optional>true</optional>"
         "<datentyp><pfad/></datentyp></spalte></CSVInputXML>",
         lmx::ELMX_ALL_CARDINALITY_VIOLATED},
        {"other element after the columns", "<CSVInputXML>" + GOOD_COLUMN + "<x/></CSVInputXML>",
         lmx::ELMX_BAD_END_OF_ELEMENT},
        {"two kinds",
         "<CSVInputXML>" + column + "<datentyp><pfad/><zeit/></datentyp></spalte></CSVInputXML>",
         lmx::ELMX_BAD_END_OF_ELEMENT},
        {"other element in string",
         "<CSVInputXML>" + column +
             "<datentyp><string><gueltigerWert>a</gueltigerWert><x/></string></datentyp>"
             "</spalte></CSVInputXML>",
         lmx::ELMX_BAD_END_OF_ELEMENT},
        {"fixed-column root", "<FixedColumnXML>" + GOOD_COLUMN + "</FixedColumnXML>",
         lmx::ELMX_ELEMENT_NOT_FOUND},
        {"no optional",
         "<CSVInputXML><spalte><name>A</name><datentyp><pfad/></datentyp></spalte></CSVInputXML>",
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"no column", "<CSVInputXML></CSVInputXML>", lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"element in allowed value",
         "<CSVInputXML>" + column +
             "<datentyp><string><gueltigerWert><b/></gueltigerWert></string></datentyp>"
             "</spalte></CSVInputXML>",
         lmx::ELMX_UNABLE_TO_READ_ELEMENT_VALUE},
        {"unknown member of spalte",
         "<CSVInputXML><spalte><name>A</name><laenge>3</laenge></spalte></CSVInputXML>",
         lmx::ELMX_UNKNOWN_ELEMENT_IN_ALL},
        {"unknown member of double",
         "<CSVInputXML>" + column +
             "<datentyp><double><step>1</step></double></datentyp></spalte></CSVInputXML>",
         lmx::ELMX_UNKNOWN_ELEMENT_IN_ALL},
        {"unknown kind",
         "<CSVInputXML>" + column + "<datentyp><boolean/></datentyp></spalte></CSVInputXML>",
         lmx::ELMX_UNKNOWN_ELEMENT_IN_COMPLEX_CONTENT},
        {"empty root", "<CSVInputXML/>", lmx::ELMX_UNEXPECTED_EMPTY_ELEMENT},
        {"empty column", "<CSVInputXML><spalte/></CSVInputXML>",
         lmx::ELMX_UNEXPECTED_EMPTY_ELEMENT},
        {"empty data type", "<CSVInputXML>" + column + "<datentyp/></spalte></CSVInputXML>",
         lmx::ELMX_UNEXPECTED_EMPTY_ELEMENT},
        {"optional no boolean",
         "<CSVInputXML><spalte><name>A</name><optional>yes</optional>"
         "<datentyp><pfad/></datentyp></spalte></CSVInputXML>",
         lmx::ELMX_BAD_VALUE_FORMAT},
        {"integer bound with fraction",
         "<CSVInputXML>" + column +
             "<datentyp><integer><minWert>1.5</minWert></integer></datentyp></spalte>"
             "</CSVInputXML>",
         lmx::ELMX_BAD_VALUE_FORMAT},
        {"double bound no number",
         "<CSVInputXML>" + column +
             "<datentyp><double><maxWert>1,5</maxWert></double></datentyp></spalte></CSVInputXML>",
         lmx::ELMX_BAD_VALUE_FORMAT},
        {"attribute",
         "<CSVInputXML>" + column +
             "<datentyp><pfad x=\"1\"/></datentyp></spalte>"
             "</CSVInputXML>",
         lmx::ELMX_UNEXPECTED_ATTRIBUTE},
    };
    ScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new object for each case keeps the result of one read out of the next; the file in.xml
        // is simply overwritten.
        c_CSVInputXML definition;
        EXPECT_EQ(definition.unmarshal(scratch.write("in.xml", document(c.body))), c.code);
    }
    c_CSVInputXML definition;
    EXPECT_EQ(definition.unmarshal(scratch.path("missing.xml")), lmx::ELMX_NO_FILE);
}

// The digits counted are significant ones, not decimals. 0.1 + 0.2 is stored as roughly
// 0.30000000000000004 and rounds to 0.3, and the largest double keeps one digit before and
// thirteen after the point. Whole numbers get ".0", and zero keeps its sign.
TEST(CSVInputXML, WritesDoublesInSchemaFormWithFourteenDigits)
{
    struct Case
    {
        const char* name;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {"infinity", std::numeric_limits<double>::infinity(), "INF"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), "-INF"},
        {"zero", 0.0, "0.0"},
        {"minus zero", -0.0, "-0.0"},
        {"whole number", 1e10, "10000000000.0"},
        {"third", 1.0 / 3.0, "0.33333333333333"},
        {"sum that is not exact", 0.1 + 0.2, "0.3"},
        {"huge", 1.7976931348623157e308, "1.7976931348623e+308"},
    };
    ScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c_datentyp::c_double bounds;
        bounds.set_maxWert(c.value);
        c_datentyp type;
        type.set_double(bounds);
        c_CSVInputXML definition;
        // Asking for column 0 of an empty definition creates it. Name and optional stay unset, and
        // marshal is still expected to succeed, so mandatory members are enforced on reading but
        // not here.
        definition.get_spalte(0).set_datentyp(type);
        ASSERT_EQ(definition.marshal(scratch.path("out.xml")), lmx::ELMX_OK);
        const std::string text = scratch.read("out.xml");
        EXPECT_NE(text.find(std::string("<maxWert>") + c.text + "</maxWert>"), std::string::npos)
            << text;
    }
}

// A data type holds one kind at a time. After the switch to datum the string list must read as
// empty, or the old allowed value "a" would linger behind the new choice.
TEST(CSVInputXML, ChoosingAnotherKindDropsThePreviousValue)
{
    c_datentyp::c_string allowed;
    allowed.append_gueltigerWert(L"a");
    c_datentyp type;
    type.set_string(allowed);
    // An empty text still counts as choosing datum.
    type.set_datum(L"");
    EXPECT_EQ(type.get_choice(), c_datentyp::CHOICE_DATUM);
    EXPECT_EQ(type.get_string().size_gueltigerWert(), 0u);
}

TEST(CSVInputXML, CopiesAreDeepAndColumnListGrowsOnAccess)
{
    c_CSVInputXML original;
    // Access to index 2 fills the list up to there, so columns 0 and 1 now exist without a name.
    original.get_spalte(2).set_name(L"C");
    EXPECT_EQ(original.size_spalte(), 3u);
    c_CSVInputXML copy(original);
    copy.get_spalte(2).set_name(L"changed");
    EXPECT_EQ(original.get_spalte(2).get_name(), L"C");

    c_CSVInputXML::c_spalte inserted;
    inserted.set_name(L"first");
    original.insert_spalte(0, inserted);
    // After the insertion the list is first, unnamed, unnamed, C. Index 3 is therefore C, and
    // deleting it leaves three columns.
    original.delete_spalte(3);
    ASSERT_EQ(original.size_spalte(), 3u);
    EXPECT_EQ(original.get_spalte(0).get_name(), L"first");
    EXPECT_FALSE(original.get_spalte(1).isset_name());
}

// marshal does not create folders. The failure carries the same code as reading a file that does
// not exist.
TEST(CSVInputXML, WritingIntoAMissingFolderFails)
{
    ScratchFolder scratch;
    c_CSVInputXML definition;
    definition.get_spalte(0).set_name(L"A");
    EXPECT_EQ(definition.marshal(scratch.path("missing/out.xml")), lmx::ELMX_NO_FILE);
}
