/*
 * Checks how component descriptions are written to XML and read back: the exact text, the
 * escaping, the error code for each kind of bad document, and the in-memory lists of frames and
 * parts. Most tests build a small tree of component, frame and part, marshal it to a file, string
 * or stream, and compare the text or the tree read from it. Asking for a frame or part by an index
 * that does not exist yet creates it, and the tests build their trees that way. The tests share no
 * state; those that need files make their own scratch folder.
 */
#include "dlgparts/ComponentXML.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using TESTING::ScratchFolder;

namespace
{
// Builds the smallest complete description: one frame with one part, whose value is the given
// text. The calls with index 0 create the frame and the part in the empty lists, and the
// references then fill them in place.
gms::c_component polynomialDescription(const std::wstring& order)
{
    gms::c_component component;
    component.set_name(L"gi_poly");
    gms::c_frameType& frame = component.get_frame(0);
    frame.set_name(L"warppropframe");
    gms::c_partType& part = frame.get_part(0);
    part.set_name(L"polyorder");
    part.set_value(order);
    return component;
}

std::string documentOf(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
}
} // namespace

// Compares the whole file, so the tabs, the order of the elements and the line break after the
// last tag are all part of what must not change.
TEST(ComponentXML, WritesTheElevenLinesOfAPolynomialDescription)
{
    ScratchFolder folder;
    const std::string path = folder.native("poly.xml");
    ASSERT_EQ(polynomialDescription(L"2").marshal(path.c_str()), lmx::ELMX_OK);
    EXPECT_EQ(folder.read("poly.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<component>\n"
                                       "\t<name>gi_poly</name>\n"
                                       "\t<frame>\n"
                                       "\t\t<name>warppropframe</name>\n"
                                       "\t\t<part>\n"
                                       "\t\t\t<name>polyorder</name>\n"
                                       "\t\t\t<value>2</value>\n"
                                       "\t\t</part>\n"
                                       "\t</frame>\n"
                                       "</component>\n");
}

TEST(ComponentXML, EscapesValuesWhereXmlNeedsIt)
{
    struct Case
    {
        const char* name;
        std::wstring value;
        std::string written;
    };
    // The character ">" is escaped only where it would complete "]]>"; at the start of a value it
    // stays as it is. The umlaut is one wide character and becomes the two bytes c3 bc.
    const Case cases[] = {
        {"less-than and ampersand", L"a<b&c", "<value>a&lt;b&amp;c</value>"},
        {"end of a CDATA section", L"]]>", "<value>]]&gt;</value>"},
        {"leading greater-than", L">x", "<value>>x</value>"},
        {"quotes", L"\"it's\"", "<value>&quot;it&apos;s&quot;</value>"},
        {"umlaut as UTF-8", L"M\u00fcller", "<value>M\xc3\xbcller</value>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text;
        ASSERT_EQ(polynomialDescription(c.value).marshal(text), lmx::ELMX_OK);
        // The tabs in front and the line break behind make the search match the full line of the
        // element, not just a piece of a longer value.
        EXPECT_NE(text.find("\t\t\t" + c.written + "\n"), std::string::npos) << text;
        // And the value reads back as it was.
        lmx::elmx_error error = lmx::ELMX_UNDEFINED_ERROR;
        // The error starts as undefined, so an OK afterwards can only have been set by the
        // constructor.
        const gms::c_component back(text, &error);
        ASSERT_EQ(error, lmx::ELMX_OK);
        EXPECT_EQ(back.get_frame(0).get_part(0).get_value(), c.value);
    }
}

TEST(ComponentXML, ReadingReportsTheFirstFault)
{
    struct Case
    {
        const char* name;
        std::string document;
        lmx::elmx_error expected;
    };
    // The cases also fix the order of the checks. The component with the foreign attribute has no
    // frame either, yet the attribute is what gets reported, so attributes are looked at before
    // children. With the frame ahead of the name, the reader misses the name at its place and
    // reports a missing element, not a wrong order. The last case shows that schema-instance
    // attributes are exempt from the attribute check.
    const Case cases[] = {
        {"component without frame", documentOf("<component><name>c</name></component>"),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"empty frame element", documentOf("<component><name>c</name><frame/></component>"),
         lmx::ELMX_UNEXPECTED_EMPTY_ELEMENT},
        {"frame as root", documentOf("<frame><name>f</name></frame>"), lmx::ELMX_ELEMENT_NOT_FOUND},
        {"foreign attribute", documentOf("<component id=\"1\"><name>c</name></component>"),
         lmx::ELMX_UNEXPECTED_ATTRIBUTE},
        {"frame without part",
         documentOf("<component><name>c</name><frame><name>f</name></frame></component>"),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"part without value",
         documentOf("<component><name>c</name><frame><name>f</name><part><name>p</name>"
                    "</part></frame></component>"),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"element after the value",
         documentOf("<component><name>c</name><frame><name>f</name><part><name>p</name>"
                    "<value>1</value><extra/></part></frame></component>"),
         lmx::ELMX_BAD_END_OF_ELEMENT},
        {"name not first",
         documentOf("<component><frame><name>f</name></frame><name>c</name></component>"),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"schema-instance attribute is accepted",
         documentOf("<component xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                    "xsi:noNamespaceSchemaLocation=\"c.xsd\"><name>c</name><frame><name>f</name>"
                    "<part><name>p</name><value>v</value></part></frame></component>"),
         lmx::ELMX_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gms::c_component component;
        EXPECT_EQ(component.unmarshal(c.document), c.expected);
    }
}

TEST(ComponentXML, ReadsFilesByNarrowAndWideNameAndFromMemory)
{
    ScratchFolder folder;
    gms::c_component written = polynomialDescription(L"3");
    // Index 1 is one past the end of both lists here, so these calls grow them to two entries.
    written.get_frame(0).get_part(1).set_name(L"other");
    written.get_frame(0).get_part(1).set_value(L"x y");
    written.get_frame(1).set_name(L"second");
    written.get_frame(1).get_part(0).set_name(L"p");
    // An empty value is set on purpose: it must come back as an empty text and not as a missing
    // element.
    written.get_frame(1).get_part(0).set_value(L"");
    const std::string path = folder.native("c.xml");
    // Each byte of the path is widened on its own, which gives the right name only while the path
    // is plain ASCII.
    ASSERT_EQ(written.marshal(std::wstring(path.begin(), path.end()).c_str()), lmx::ELMX_OK);

    lmx::elmx_error error = lmx::ELMX_UNDEFINED_ERROR;
    const gms::c_component narrow(path.c_str(), &error);
    ASSERT_EQ(error, lmx::ELMX_OK);
    const std::wstring widePath(path.begin(), path.end());
    const gms::c_component wide(widePath.c_str(), &error);
    ASSERT_EQ(error, lmx::ELMX_OK);
    const std::string text = folder.read("c.xml");
    const gms::c_component memory(text.data(), text.size(), &error);
    ASSERT_EQ(error, lmx::ELMX_OK);
    // The three ways of reading must give the same tree, so one set of checks runs over all of
    // them.
    for (const gms::c_component* read : {&narrow, &wide, &memory})
    {
        EXPECT_EQ(read->get_name(), L"gi_poly");
        ASSERT_EQ(read->size_frame(), 2u);
        ASSERT_EQ(read->get_frame(0).size_part(), 2u);
        EXPECT_EQ(read->get_frame(0).get_part(1).get_value(), L"x y");
        EXPECT_EQ(read->get_frame(1).get_name(), L"second");
        EXPECT_EQ(read->get_frame(1).get_part(0).get_value(), L"");
        EXPECT_TRUE(read->is_occurs_ok());
    }
    std::ostringstream stream;
    ASSERT_EQ(narrow.marshal(stream), lmx::ELMX_OK);
    // Writing the tree that was read gives the file's text again, byte for byte, although one went
    // to a file and the other to a stream.
    EXPECT_EQ(stream.str(), text);
}

TEST(ComponentXML, MissingFileGivesOneAndMissingFolderWritesNothing)
{
    ScratchFolder folder;
    gms::c_component component;
    const std::string missing = folder.native("nothing.xml");
    EXPECT_EQ(component.unmarshal(missing.c_str()), lmx::ELMX_NO_FILE);

    const std::string inMissingFolder = folder.native("no/such/folder/c.xml");
    EXPECT_EQ(polynomialDescription(L"1").marshal(inMissingFolder.c_str()), lmx::ELMX_NO_FILE);
    // Writing must not create the missing folders on the way to the file. The check after this one
    // makes sure that nothing else was left in the scratch folder either.
    EXPECT_FALSE(std::filesystem::exists(folder.native("no")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.native()));
}

// Writing is more lenient than reading: the missing frame is reported by is_occurs_ok but does not
// stop marshal, while unmarshal refuses the same text.
TEST(ComponentXML, ComponentWithoutFramesIsWrittenButDoesNotReadBack)
{
    gms::c_component component;
    component.set_name(L"bare");
    EXPECT_FALSE(component.is_occurs_ok());
    std::string text;
    ASSERT_EQ(component.marshal(text), lmx::ELMX_OK);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component>\n"
                    "\t<name>bare</name>\n</component>\n");
    gms::c_component back;
    EXPECT_EQ(back.unmarshal(text), lmx::ELMX_MANDATORY_ELEMENT_MISSING);
}

TEST(ComponentXML, MissingNameIsWrittenEmpty)
{
    gms::c_component component;
    // Creates a frame and a part without setting a name or value. The writer must still put out
    // both elements of the part, empty, because the reader treats them as mandatory.
    component.get_frame(0).get_part(0);
    std::string text;
    ASSERT_EQ(component.marshal(text), lmx::ELMX_OK);
    EXPECT_NE(text.find("\t\t\t<name></name>\n\t\t\t<value></value>\n"), std::string::npos);
}

TEST(ComponentXML, ListOperations)
{
    gms::c_frameType frame;
    // Asking for index 2 of an empty list creates the entries 0, 1 and 2.
    frame.get_part(2);
    EXPECT_EQ(frame.size_part(), 3u);
    EXPECT_FALSE(frame.get_part(0).is_occurs_ok());

    frame.get_part(0).set_name(L"a");
    frame.get_part(1).set_name(L"b");
    frame.get_part(2).set_name(L"c");
    // The list is now a, empty, b, c: the new entry takes index 1 and the later ones move up.
    frame.insert_part(1);
    ASSERT_EQ(frame.size_part(), 4u);
    EXPECT_EQ(frame.get_part(1).get_name(), L"");
    EXPECT_EQ(frame.get_part(2).get_name(), L"b");
    // An index beyond the end adds just one entry at the end and does not fill the gap, so four
    // entries become five and not eleven.
    frame.insert_part(10);
    EXPECT_EQ(frame.size_part(), 5u);
    // Removing index 1 leaves a, b, c and an empty entry, so index 3 in the next call is that
    // empty one. In the reverse order the calls would remove c.
    frame.delete_part(1);
    frame.delete_part(3);
    ASSERT_EQ(frame.size_part(), 3u);
    EXPECT_EQ(frame.get_part(1).get_name(), L"b");
    EXPECT_EQ(frame.back_part().get_name(), L"c");

    gms::c_partType replacement;
    replacement.set_name(L"z");
    replacement.set_value(L"9");
    // Unlike inserting, assigning beyond the end fills the gap: with three entries, index 4
    // creates 3 and 4 and sets the last one.
    frame.assign_part(4, replacement);
    ASSERT_EQ(frame.size_part(), 5u);
    EXPECT_EQ(frame.get_part(4).get_value(), L"9");
    frame.clear_part();
    EXPECT_EQ(frame.size_part(), 0u);

    gms::c_component component;
    // Creates two frames. The assignment replaces the first of them and the insertion adds one,
    // which gives three.
    component.get_frame(1);
    component.assign_frame(0, frame);
    component.insert_frame(0);
    EXPECT_EQ(component.size_frame(), 3u);
    component.delete_frame(0);
    component.clear_frame();
    EXPECT_EQ(component.size_frame(), 0u);
}

TEST(ComponentXML, CopiesAreDeepAndMarkEverythingPresent)
{
    gms::c_component original = polynomialDescription(L"2");
    gms::c_component copy(original);
    copy.get_frame(0).get_part(0).set_value(L"5");
    EXPECT_EQ(original.get_frame(0).get_part(0).get_value(), L"2");

    // A new part knows that its name and value were never set. A copy counts them as present, so
    // is_occurs_ok changes from false to true although the contents are the same.
    gms::c_partType unnamed;
    EXPECT_FALSE(unnamed.is_occurs_ok());
    const gms::c_partType copied(unnamed);
    EXPECT_TRUE(copied.is_occurs_ok());

    gms::c_component assigned;
    assigned = original;
    // The original is emptied after the assignment, so the later check on the assigned component
    // fails if the two share frames.
    original.reset();
    EXPECT_EQ(original.size_frame(), 0u);
    EXPECT_EQ(original.get_name(), L"");
    EXPECT_FALSE(original.is_occurs_ok());
    EXPECT_EQ(assigned.get_frame(0).get_part(0).get_name(), L"polyorder");

    gms::c_component other = polynomialDescription(L"7");
    other.set_name(L"gi_other");
    // Both sides are checked after the swap: the name on one and the part value on the other, so
    // that the nested frames are seen to move too.
    assigned.swap(other);
    EXPECT_EQ(assigned.get_name(), L"gi_other");
    EXPECT_EQ(other.get_frame(0).get_part(0).get_value(), L"2");
}

TEST(ComponentXML, DeclaresNoNamespace)
{
    ASSERT_NE(gms::c_component::ns_map(), nullptr);
    // The map is a list that ends with a null prefix. The end mark in first place means that it
    // has no entries.
    EXPECT_EQ(gms::c_component::ns_map()[0].prefix, nullptr);
}
