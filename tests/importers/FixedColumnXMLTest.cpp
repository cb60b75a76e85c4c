/*
 * Checks c_FixedColumnXML, the column definition in which each column also has a start position
 * and a width. Definitions are read from and written to files in a ScratchFolder, and results are
 * judged by lmx code, by the getters and by the written text. The positions are handled as texts
 * but have to be whole numbers from 1 up, which the reader enforces; the setters are tested
 * separately for the number format.
 */
#include "importers/FixedColumnXML.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

using TESTING::ScratchFolder;
using UTILITIES::String;

namespace
{
// Wraps the members in a document with exactly one column, so a case lists only what differs.
std::string column(const std::string& members)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FixedColumnXML><spalte>" + members +
           "</spalte></FixedColumnXML>\n";
}

// The members other than the positions, all valid, so that a rejection can only come from
// spaltenBeginn or spaltenLaenge.
const std::string NAME_OPTIONAL_TYPE =
    "<name>A</name><optional>true</optional><datentyp><string/></datentyp>";
} // namespace

// The width comes first and the start position nearly last in the input, and the output has to
// repeat that order.
TEST(FixedColumnXML, ReadsPositionsAndWritesMembersInTheOrderRead)
{
    ScratchFolder scratch;
    const String file = scratch.write(
        "in.xml", column("<spaltenLaenge> 10 </spaltenLaenge><datentyp><datum/></datentyp>"
                         "<name>Datum</name><spaltenBeginn>1</spaltenBeginn>"
                         "<optional>0</optional>"));
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_FixedColumnXML definition(file, code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    ASSERT_EQ(definition.size_spalte(), 1u);
    const c_FixedColumnXML::c_spalte& spalte = definition.get_spalte(0);
    EXPECT_EQ(spalte.get_spaltenBeginn(), L"1");
    // The text is returned without the blanks of the file: " 10 " is read as 10.
    EXPECT_EQ(spalte.get_spaltenLaenge(), L"10");
    EXPECT_EQ(spalte.get_datentyp().get_choice(),
              c_FixedColumnXML::c_spalte::c_datentyp::CHOICE_DATUM);

    ASSERT_EQ(definition.marshal(scratch.path("out.xml")), lmx::ELMX_OK);
    EXPECT_EQ(scratch.read("out.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<FixedColumnXML>\n"
                                       "\t<spalte>\n"
                                       "\t\t<spaltenLaenge>10</spaltenLaenge>\n"
                                       "\t\t<datentyp>\n"
                                       "\t\t\t<datum></datum>\n"
                                       "\t\t</datentyp>\n"
                                       "\t\t<name>Datum</name>\n"
                                       "\t\t<spaltenBeginn>1</spaltenBeginn>\n"
                                       "\t\t<optional>false</optional>\n"
                                       "\t</spalte>\n"
                                       "</FixedColumnXML>\n");
}

TEST(FixedColumnXML, RejectsPositionsThatCannotBeUsed)
{
    struct Case
    {
        const char* name;
        std::string document;
        lmx::elmx_error code;
    };
    // Both positions have 1 as their minimum, so 0 is the nearest value that fails. The width
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold, and
    // must be refused instead of wrapping round to 0. The last case has valid members under the
    // root of the other format, so the root name alone decides.
    const Case cases[] = {
        {"start zero",
         column(NAME_OPTIONAL_TYPE +
                "<spaltenBeginn>0</spaltenBeginn><spaltenLaenge>1</spaltenLaenge>"),
         lmx::ELMX_VALUE_BELOW_MINIMUM},
        {"width zero",
         column(NAME_OPTIONAL_TYPE +
                "<spaltenBeginn>1</spaltenBeginn><spaltenLaenge>0</spaltenLaenge>"),
         lmx::ELMX_VALUE_BELOW_MINIMUM},
        {"start no number",
         column(NAME_OPTIONAL_TYPE +
                "<spaltenBeginn>a</spaltenBeginn><spaltenLaenge>1</spaltenLaenge>"),
         lmx::ELMX_BAD_VALUE_FORMAT},
        {"width beyond 32 bits",
         column(NAME_OPTIONAL_TYPE +
                "<spaltenBeginn>1</spaltenBeginn><spaltenLaenge>4294967296</spaltenLaenge>"),
         lmx::ELMX_VALUE_ABOVE_MAXIMUM},
        {"no width", column(NAME_OPTIONAL_TYPE + "<spaltenBeginn>1</spaltenBeginn>"),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"CSV definition", "<CSVInputXML><spalte>" + NAME_OPTIONAL_TYPE + "</spalte></CSVInputXML>",
         lmx::ELMX_ELEMENT_NOT_FOUND},
    };
    ScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c_FixedColumnXML definition;
        EXPECT_EQ(definition.unmarshal(scratch.write("in.xml", c.document)), c.code);
    }
}

// The setters return a code, which callers have to check: a refused text leaves the member unset.
TEST(FixedColumnXML, PositionSettersRefuseTextsThatAreNoWholeNumbers)
{
    c_FixedColumnXML::c_spalte spalte;
    EXPECT_EQ(spalte.set_spaltenBeginn(L"1.5"), lmx::ELMX_BAD_VALUE_FORMAT);
    EXPECT_FALSE(spalte.isset_spaltenBeginn());
    // An accepted text is stored in normal form, so the plus sign is gone when it is read back.
    EXPECT_EQ(spalte.set_spaltenLaenge(L"+7"), lmx::ELMX_OK);
    EXPECT_EQ(spalte.get_spaltenLaenge(), L"7");
}
