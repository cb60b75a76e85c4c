/*
 * Builds documents with c_xml_writer into a string and compares the exact result: declaration,
 * indentation, escaping and raw markup. Elements are started and ended in pairs, and attributes
 * belong between a start and the first child. The writing calls are not checked one by one; misuse
 * and text without a valid encoding show in get_error afterwards. One test reads the output back
 * with c_xml_reader_memory to prove that escaping loses nothing.
 */
#include "lmx/c_xml_children.h"
#include "lmx/c_xml_reader_memory.h"
#include "lmx/c_xml_writer.h"

#include <gtest/gtest.h>

using namespace lmx;

namespace
{
struct EscapeCase
{
    const char* name;
    std::string text;
    std::string written;
};

// A greater-than sign is escaped after a closing bracket, where it could end a CDATA section, but
// not when only that one bracket stands before it in the text. A carriage return is written as a
// reference because a parser would drop a literal one before a line feed.
const EscapeCase ESCAPE_CASES[] = {
    {"markup characters", "a<b & \"c\" 'd'", "a&lt;b &amp; &quot;c&quot; &apos;d&apos;"},
    {"greater-than alone", "a > b", "a > b"},
    {"end of a CDATA section", "]]>", "]]&gt;"},
    {"greater-than after a bracket", "x]>", "x]&gt;"},
    {"greater-than first", ">x", ">x"},
    {"bracket and greater-than first", "]>", "]>"},
    {"umlauts stay UTF-8", "M\xC3\xBCller", "M\xC3\xBCller"},
    {"line feed and tab stay", "a\n\tb", "a\n\tb"},
    {"carriage return as reference", "a\r\nb", "a&#13;\nb"},
    {"empty", "", ""},
};
} // namespace

TEST(XmlWriter, WritesOneElementPerLineWithTabIndentation)
{
    std::string out;
    c_xml_writer writer(out);
    writer.start_element("component");
    writer.element("name", std::string("gi_poly"));
    writer.start_element("frame");
    writer.attribute("id", std::wstring(L"f\u00fcnf"));
    writer.element("name", std::wstring(L"warppropframe"));
    // Started and ended with nothing between, part takes two lines, while element with an empty
    // text keeps both of its tags on one line.
    writer.start_element("part");
    writer.end_element();
    writer.element("value", std::string());
    writer.end_element();
    writer.end_element();
    EXPECT_EQ(writer.get_error(), ELMX_OK);
    EXPECT_TRUE(writer.is_complete());
    EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<component>\n"
                   "\t<name>gi_poly</name>\n"
                   "\t<frame id=\"f\xC3\xBCnf\">\n"
                   "\t\t<name>warppropframe</name>\n"
                   "\t\t<part>\n"
                   "\t\t</part>\n"
                   "\t\t<value></value>\n"
                   "\t</frame>\n"
                   "</component>\n");
}

TEST(XmlWriter, LeavesOutTheDeclarationWhenAsked)
{
    // The writer appends to the string it is given and leaves what is already there.
    std::string out = "kept ";
    c_xml_writer writer(out, c_xml_writer::WITHOUT_DECLARATION);
    writer.start_element("SettingsXML");
    writer.end_element();
    EXPECT_EQ(out, "kept <SettingsXML>\n</SettingsXML>\n");
}

TEST(XmlWriter, EscapesCharacterData)
{
    for (const EscapeCase& c : ESCAPE_CASES)
    {
        SCOPED_TRACE(c.name);
        std::string out;
        c_xml_writer writer(out, c_xml_writer::WITHOUT_DECLARATION);
        writer.element("v", c.text);
        EXPECT_EQ(out, "<v>" + c.written + "</v>\n");
    }
}

TEST(XmlWriter, EscapedTextReadsBackUnchanged)
{
    // Chosen for what reading could change: blanks at the ends, a carriage return before a line
    // feed, and characters that need two, three or four bytes in UTF-8.
    const std::wstring values[] = {L"a<b & \"c\" 'd'", L"]]>", L"x\r\n\ty  ",
                                   L"\u00e4\u00f6\u00fc\u00df\u20ac\U0001F600", L"   "};
    for (const std::wstring& value : values)
    {
        std::string out;
        c_xml_writer writer(out);
        writer.start_element("r");
        // The same value goes into an attribute and into text because XML parsers treat them
        // differently: a literal tab or line feed in an attribute is read as a blank, in text it
        // stays.
        writer.attribute("a", value);
        writer.element("v", value);
        writer.end_element();

        c_xml_reader_memory reader(out);
        c_xml_element root;
        ASSERT_EQ(reader.expect_root("r", root), ELMX_OK);
        std::wstring attribute;
        ASSERT_EQ(root.get_attribute("a", attribute), ELMX_OK);
        EXPECT_EQ(attribute, value);
        c_xml_children children(root);
        c_xml_element element;
        ASSERT_EQ(children.expect("v", element), ELMX_OK);
        std::wstring text;
        ASSERT_EQ(element.get_text(text), ELMX_OK);
        EXPECT_EQ(text, value);
    }
}

TEST(XmlWriter, WritesRawContentUnescaped)
{
    std::string out;
    c_xml_writer writer(out, c_xml_writer::WITHOUT_DECLARATION);
    // The content is copied as it is, so the reference in it is not escaped a second time.
    // Well-formed markup is up to the caller.
    writer.element_raw("additionalParameters", "<p a=\"1\">x &amp; y</p>");
    EXPECT_EQ(out, "<additionalParameters><p a=\"1\">x &amp; y</p></additionalParameters>\n");
}

TEST(XmlWriter, WritesRawElementAtItsIndentation)
{
    std::string out;
    c_xml_writer writer(out, c_xml_writer::WITHOUT_DECLARATION);
    writer.start_element("outer");
    // Only the first line gets the indentation of its place. The later lines keep their own, so v
    // has one tab and the end tag of inner none; a line feed is added after it.
    writer.raw_element("<inner>\n\t<v>1</v>\n</inner>");
    writer.element("after", std::string("x"));
    writer.end_element();
    EXPECT_EQ(out, "<outer>\n\t<inner>\n\t<v>1</v>\n</inner>\n\t<after>x</after>\n</outer>\n");
}

TEST(XmlWriter, FailsOnTextThatIsNoUnicode)
{
    std::string out;
    c_xml_writer writer(out);
    writer.start_element("r");
    // 0xD800 is half of a surrogate pair and cannot be encoded by itself.
    writer.element("v", std::wstring(1, static_cast<wchar_t>(0xD800)));
    writer.element("w", std::string("after"));
    writer.end_element();
    EXPECT_EQ(writer.get_error(), ELMX_BAD_VALUE_FORMAT);
    // The first error stops the output: w is a valid element, but nothing of it is written.
    EXPECT_EQ(out.find("after"), std::string::npos);
}

TEST(XmlWriter, FailsOnMisplacedAttributesAndEnds)
{
    std::string out;
    c_xml_writer attributeAfterChild(out);
    attributeAfterChild.start_element("r");
    attributeAfterChild.element("v", std::string("x"));
    // Writing the child v has already closed the start tag of r, so there is no place left for an
    // attribute.
    attributeAfterChild.attribute("a", std::string("1"));
    EXPECT_EQ(attributeAfterChild.get_error(), ELMX_UNDEFINED_ERROR);

    std::string other;
    c_xml_writer endWithoutStart(other);
    // No element is open here, so there is no name to close.
    endWithoutStart.end_element();
    EXPECT_EQ(endWithoutStart.get_error(), ELMX_UNDEFINED_ERROR);
}
