/*
 * Checks what a single element gives back: its attributes, its text as narrow or wide characters,
 * as a number or as a boolean, the notation of its tag, and its markup as written. Most tests
 * parse a short document whose root is the element under test and compare the returned code, the
 * value and the item name kept by the reader. Table tests parse a new Document for each row, so an
 * error kept from one row cannot reach the next.
 */
#include "lmx/c_xml_children.h"
#include "lmx/c_xml_element.h"
#include "platform/lmx/ParsedDocument.h"

#include <gtest/gtest.h>

using namespace lmx;
using Document = LMX_TEST::ParsedDocument;

namespace
{
struct AttributeCase
{
    const char* name;
    const char* text;
    elmx_error code;
    // Attribute the reader has to name, written with its prefix as in x:id, or empty when the
    // attributes are accepted.
    const char* item;
};

// Attributes of the XML Schema instance namespace pass because of the namespace their prefix is
// bound to, not because of the prefix: i:nil passes once i is bound to it, while xsi:type without
// a declaration is refused. A second id has a code of its own, although id is a known name.
const AttributeCase ATTRIBUTE_CASES[] = {
    {"none", "<a/>", ELMX_OK, ""},
    {"known", "<a id=\"1\"/>", ELMX_OK, ""},
    {"unknown", "<a id=\"1\" colour=\"red\"/>", ELMX_UNEXPECTED_ATTRIBUTE, "colour"},
    {"repeated", "<a id=\"1\" id=\"2\"/>", ELMX_ATTRIBUTE_ALREADY_READ, "id"},
    {"schema instance",
     "<a xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
     "xsi:noNamespaceSchemaLocation=\"a.xsd\"/>",
     ELMX_OK, ""},
    {"schema instance under another prefix",
     "<a xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:nil=\"false\"/>", ELMX_OK, ""},
    {"prefix of another namespace", "<a xmlns:x=\"urn:x\" x:id=\"1\"/>", ELMX_UNEXPECTED_ATTRIBUTE,
     "x:id"},
    {"undeclared prefix", "<a xsi:type=\"t\"/>", ELMX_UNEXPECTED_ATTRIBUTE, "xsi:type"},
};

struct TextCase
{
    const char* name;
    const char* text;
    const char* content;
};

// Results are UTF-8 bytes: the reference to U+00FC gives C3 BC, the one to U+1F600 gives F0 9F 98
// 80. A literal carriage return before a line feed is dropped by XML line-end handling, so the one
// expected in the carriage return row comes from the reference.
const TextCase TEXT_CASES[] = {
    {"white space kept", "<a>  two  words \n</a>", "  two  words \n"},
    {"blank only", "<a>   </a>", "   "},
    {"empty element tag", "<a/>", ""},
    {"predefined entities", "<a>&lt;&gt;&amp;&apos;&quot;</a>", "<>&'\""},
    {"character references", "<a>&#228;&#xFC;&#x1F600;</a>", "\xC3\xA4\xC3\xBC\xF0\x9F\x98\x80"},
    {"reference to a carriage return", "<a>x&#13;\r\ny</a>", "x\r\ny"},
    {"CDATA kept as written", "<a><![CDATA[<b>&amp;]]></a>", "<b>&amp;"},
    {"comment skipped", "<a>one<!-- two -->three</a>", "onethree"},
};
} // namespace

TEST(XmlElement, AcceptsOnlyKnownAndSchemaInstanceAttributes)
{
    for (const AttributeCase& c : ATTRIBUTE_CASES)
    {
        SCOPED_TRACE(c.name);
        Document document(c.text);
        // The list names what is allowed, not what is required, so an element without attributes
        // passes.
        EXPECT_EQ(document.root.check_attributes({"id"}), c.code);
        EXPECT_EQ(document.reader.get_error_item(), c.item);
    }
}

TEST(XmlElement, ReadsAttributeValuesAndMissesRequiredOnes)
{
    // The literal tab in name is read as a blank, as XML normalises attribute values, while the
    // line feed in line is written as a reference and therefore stays.
    Document document("<a name=\"M&#252;ller &amp; S&#xF6;hne\tco\" line=\"x&#10;y\"/>");
    std::wstring name;
    ASSERT_EQ(document.root.get_attribute("name", name), ELMX_OK);
    EXPECT_EQ(name, L"M\u00fcller & S\u00f6hne co");
    std::string line;
    ASSERT_EQ(document.root.get_attribute("line", line), ELMX_OK);
    EXPECT_EQ(line, "x\ny");
    // An optional attribute can be asked for with has_attribute; get_attribute treats the same
    // missing name as an error and leaves it in the reader.
    EXPECT_FALSE(document.root.has_attribute("id"));
    EXPECT_EQ(document.root.get_attribute("id", line), ELMX_REQUIRED_ATTRIBUTES_MISSING);
    EXPECT_EQ(document.reader.get_error_item(), "id");
}

TEST(XmlElement, TellsEmptyElementTagsFromEmptyContent)
{
    const struct
    {
        const char* name;
        const char* text;
        // True for the short notation alone. A start tag followed at once by its end tag has no
        // content either, but counts as false.
        bool emptyTag;
    } cases[] = {
        {"empty element tag", "<a/>", true},
        {"with attributes", "<a b=\"/>\" c='x'/>", true},
        {"start and end tag", "<a></a>", false},
        {"slash in an attribute value", "<a b=\"/\"></a>", false},
        {"with content", "<a>x</a>", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Document document(c.text);
        EXPECT_EQ(document.root.is_empty_tag(), c.emptyTag);
        // The notation decides here too: an element with separate start and end tags passes even
        // when nothing stands between them.
        EXPECT_EQ(document.root.expect_content(),
                  c.emptyTag ? ELMX_UNEXPECTED_EMPTY_ELEMENT : ELMX_OK);
    }
}

TEST(XmlElement, ReadsCharacterDataExactly)
{
    for (const TextCase& c : TEXT_CASES)
    {
        SCOPED_TRACE(c.name);
        Document document(c.text);
        // Starting with a text shows that an empty element really clears the string and does not
        // just leave it untouched.
        std::string text = "unchanged";
        ASSERT_EQ(document.root.get_text(text), ELMX_OK);
        EXPECT_EQ(text, c.content);
    }
}

TEST(XmlElement, DecodesTextToWideCharacters)
{
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
    // follows, and the e after 9F would become part of it.
    Document document("<a>Stra\xC3\x9F"
                      "e \xE2\x82\xAC \x80</a>");
    std::wstring text;
    ASSERT_EQ(document.root.get_text(text), ELMX_OK);
    // The lone byte 0x80 is no UTF-8 and reads as the Windows-1252 euro sign.
    EXPECT_EQ(text, L"Stra\u00dfe \u20ac \u20ac");
}

TEST(XmlElement, RefusesTextOfAnElementWithChildren)
{
    Document document("<a>x<b/>y</a>");
    std::string text;
    // Text around a child element is not joined to xy, unlike text around a comment. The error
    // names a, the element being read, and not the child b.
    EXPECT_EQ(document.root.get_text(text), ELMX_UNABLE_TO_READ_ELEMENT_VALUE);
    EXPECT_EQ(document.reader.get_error_item(), "a");
}

TEST(XmlElement, ReadsTypedContentWithinBounds)
{
    const struct
    {
        const char* name;
        const char* text;
        elmx_error code;
    } cases[] = {
        {"inside", "<n> 5 </n>", ELMX_OK},
        {"at the minimum", "<n>1</n>", ELMX_OK},
        {"below the minimum", "<n>0</n>", ELMX_VALUE_BELOW_MINIMUM},
        {"above the maximum", "<n>11</n>", ELMX_VALUE_ABOVE_MAXIMUM},
        {"no number", "<n>five</n>", ELMX_BAD_VALUE_FORMAT},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Document document(c.text);
        long long value = 0;
        // With bounds 1 and 10, the value 1 is still accepted, 0 is below and 11 above. Blanks
        // around the 5 do no harm, and a word instead of digits is a format error, not a bounds
        // error.
        EXPECT_EQ(document.root.get_integer(value, 1, 10), c.code);
        if (c.code != ELMX_OK)
        {
            EXPECT_EQ(document.reader.get_error_item(), "n");
        }
    }

    Document flag("<f>1</f>");
    bool value = false;
    ASSERT_EQ(flag.root.get_boolean(value), ELMX_OK);
    EXPECT_TRUE(value);
    Document number("<d>-2.5E1</d>");
    double real = 0.0;
    ASSERT_EQ(number.root.get_double(real), ELMX_OK);
    // The value -25 has an exact binary form, so comparing for equality is reliable here.
    EXPECT_EQ(real, -25.0);
    // A decimal comma is refused as a whole; the number is not cut off after the 1.
    Document bad("<d>1,5</d>");
    EXPECT_EQ(bad.root.get_double(real), ELMX_BAD_VALUE_FORMAT);
}

TEST(XmlElement, GivesInnerXmlAsWritten)
{
    Document document("<p><q a=\"1 &amp; 2\">x &lt; y</q><r/>tail</p>");
    std::string xml;
    ASSERT_EQ(document.root.get_inner_xml(xml), ELMX_OK);
    // The markup is copied, not decoded, so the references in the attribute and in the text stay
    // as they were written. The tags of p itself are left out.
    EXPECT_EQ(xml, "<q a=\"1 &amp; 2\">x &lt; y</q><r/>tail");
}

TEST(XmlElement, GivesOuterXmlWithStartTagAndAttributes)
{
    Document document("<p><q a=\"1 &amp; 2\">\n\t<r>x &lt; y</r>\n</q></p>");
    lmx::c_xml_children children(document.root);
    lmx::c_xml_element child;
    ASSERT_TRUE(children.take(child));
    std::string xml;
    ASSERT_EQ(child.get_outer_xml(xml), ELMX_OK);
    // Unlike the inner markup, this includes the tags of the element itself, with its attribute.
    // Line feeds and tabs inside stay as well.
    EXPECT_EQ(xml, "<q a=\"1 &amp; 2\">\n\t<r>x &lt; y</r>\n</q>");
}
