/*
 * Parses small documents and walks the children of the root with a c_xml_children, checking what
 * is handed out and which error the reader keeps. Two helpers stand for content models: a fixed
 * sequence read with expect, optional and repeated, and an unordered group read with read_all.
 * Both finish with expect_end, so content left over is an error too. Tables pair a document with
 * the code and the item name it has to give. The remaining tests take children one by one and
 * check that empty-element tags are still recognised after escaped text.
 */
#include "lmx/c_xml_children.h"
#include "platform/lmx/ParsedDocument.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lmx;
using Document = LMX_TEST::ParsedDocument;

namespace
{
// A sequence of one mandatory "name", an optional "title" and one to three "item" children.
elmx_error readSequence(const c_xml_element& parent, std::vector<std::string>& seen)
{
    // The calls below share this position among the children, so their order is the order of the
    // sequence.
    c_xml_children children(parent);
    c_xml_element child;
    if (const elmx_error code = children.expect("name", child))
        return code;
    seen.push_back(child.get_name());
    // A missing title is no error and uses nothing up: when an item follows the name directly,
    // that item is still there for the call below.
    if (children.optional("title", child))
        seen.push_back(child.get_name());
    // One to three items are allowed. With none, the error names item as missing; with a fourth,
    // the result is ELMX_BAD_END_OF_ELEMENT for the parent s.
    const elmx_error code = children.repeated("item", 1, 3,
                                              [&seen](const c_xml_element& item)
                                              {
                                                  std::string text;
                                                  // The returned code carries a failed read out of the
                                                  // callback: an item that holds a child b ends the
                                                  // sequence with ELMX_UNABLE_TO_READ_ELEMENT_VALUE.
                                                  const elmx_error result = item.get_text(text);
                                                  seen.push_back(text);
                                                  return result;
                                              });
    if (code != ELMX_OK)
        return code;
    return children.expect_end();
}

struct SequenceCase
{
    const char* name;
    const char* text;
    elmx_error code;
    // Name the reader has to report with the error: the missing child when one is mandatory, the
    // parent when content is left over, and empty on success.
    const char* item;
};

// White space and comments between children do not count as content, but other text does: before
// name it makes the mandatory child missing, after the last item it spoils the end. A child in a
// namespace does not match a plain name, even if its local name is the same.
const SequenceCase SEQUENCE_CASES[] = {
    {"all present", "<s><name/><title/><item>1</item><item>2</item></s>", ELMX_OK, ""},
    {"optional left out", "<s>\n\t<name/>\n\t<item>1</item>\n</s>", ELMX_OK, ""},
    {"comments between", "<s><!--c--><name/><!--c--><item>1</item><!--c--></s>", ELMX_OK, ""},
    {"mandatory missing", "<s><title/><item>1</item></s>", ELMX_MANDATORY_ELEMENT_MISSING, "name"},
    {"too few repeated", "<s><name/><title/></s>", ELMX_MANDATORY_ELEMENT_MISSING, "item"},
    {"too many repeated", "<s><name/><item>1</item><item>2</item><item>3</item><item>4</item></s>",
     ELMX_BAD_END_OF_ELEMENT, "s"},
    {"out of order", "<s><name/><item>1</item><title/></s>", ELMX_BAD_END_OF_ELEMENT, "s"},
    {"unknown child at the end", "<s><name/><item>1</item><extra/></s>", ELMX_BAD_END_OF_ELEMENT,
     "s"},
    {"text where an element belongs", "<s>text<name/><item>1</item></s>",
     ELMX_MANDATORY_ELEMENT_MISSING, "name"},
    {"text before the end", "<s><name/><item>1</item>text</s>", ELMX_BAD_END_OF_ELEMENT, "s"},
    {"child in a namespace", "<s><x:name xmlns:x=\"urn:x\"/><item>1</item></s>",
     ELMX_MANDATORY_ELEMENT_MISSING, "name"},
    {"error of a repeated child", "<s><name/><item>1<b/></item></s>",
     ELMX_UNABLE_TO_READ_ELEMENT_VALUE, "item"},
};

// The callback gets the position in this list of names, not the position in the document: Key is
// 0, Value 1 and Note 2, so Note, Value, Key in the document records 2, 1, 0. The flag beside a
// name tells whether the child must be present.
elmx_error readAll(const c_xml_element& parent, std::vector<std::size_t>& order)
{
    c_xml_children children(parent);
    const elmx_error code = children.read_all({{"Key", true}, {"Value", true}, {"Note", false}},
                                              [&order](std::size_t index, const c_xml_element&)
                                              {
                                                  order.push_back(index);
                                                  return ELMX_OK;
                                              });
    if (code != ELMX_OK)
        return code;
    return children.expect_end();
}
} // namespace

TEST(XmlChildren, ReadsSequencesStrictly)
{
    for (const SequenceCase& c : SEQUENCE_CASES)
    {
        SCOPED_TRACE(c.name);
        Document document(c.text);
        std::vector<std::string> seen;
        EXPECT_EQ(readSequence(document.root, seen), c.code);
        // The reader has to keep the same code that was returned, on success as well.
        EXPECT_EQ(document.reader.get_error(), c.code);
        EXPECT_EQ(document.reader.get_error_item(), c.item);
    }
}

TEST(XmlChildren, ReadsRepeatedChildrenInDocumentOrder)
{
    Document document("<s><name/><item>b</item><item>a</item><item>b</item></s>");
    std::vector<std::string> seen;
    ASSERT_EQ(readSequence(document.root, seen), ELMX_OK);
    // Nothing is sorted or merged: the second b is kept, and the first entry is the name of the
    // child name, not a text.
    EXPECT_EQ(seen, (std::vector<std::string>{"name", "b", "a", "b"}));
}

TEST(XmlChildren, ReadsAllGroupsInAnyOrder)
{
    const struct
    {
        const char* name;
        const char* text;
        elmx_error code;
        const char* item;
        // Indexes recorded before the reading stopped. A second Key is refused before the callback
        // sees it, so 0 appears just once.
        std::vector<std::size_t> order;
    } cases[] = {
        {"in order", "<p><Key/><Value/></p>", ELMX_OK, "", {0, 1}},
        {"reversed, with optional", "<p><Note/><Value/><Key/></p>", ELMX_OK, "", {2, 1, 0}},
        {"twice", "<p><Key/><Key/><Value/></p>", ELMX_ALL_CARDINALITY_VIOLATED, "Key", {0}},
        {"unknown member", "<p><Key/><Other/></p>", ELMX_UNKNOWN_ELEMENT_IN_ALL, "Other", {0}},
        {"required missing", "<p><Key/></p>", ELMX_MANDATORY_ELEMENT_MISSING, "Value", {0}},
        {"text after", "<p><Key/><Value/>x</p>", ELMX_BAD_END_OF_ELEMENT, "p", {0, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Document document(c.text);
        std::vector<std::size_t> order;
        EXPECT_EQ(readAll(document.root, order), c.code);
        EXPECT_EQ(document.reader.get_error_item(), c.item);
        EXPECT_EQ(order, c.order);
    }
}

TEST(XmlChildren, TakesChoicesAndNamesWhatFollows)
{
    Document document("<d>\n  <integer><min>1</min></integer>\n  <string/>\n</d>");
    c_xml_children children(document.root);
    // Looking ahead does not use the child up: next_name and next_is both answer integer, and take
    // still returns it.
    EXPECT_EQ(children.next_name(), "integer");
    EXPECT_TRUE(children.next_is("integer"));
    c_xml_element chosen;
    ASSERT_TRUE(children.take(chosen));
    EXPECT_EQ(chosen.get_name(), "integer");
    EXPECT_FALSE(chosen.is_empty_tag());
    // The min inside integer was never read, yet the next child is string: taking moves between
    // siblings and does not depend on what was read inside the last one.
    ASSERT_TRUE(children.take(chosen));
    EXPECT_TRUE(chosen.is_empty_tag());
    EXPECT_TRUE(children.at_end());
    // Running out of children is no error. The name is empty, take answers false, and expect_end
    // still succeeds.
    EXPECT_EQ(children.next_name(), "");
    EXPECT_FALSE(children.take(chosen));
    EXPECT_EQ(children.expect_end(), ELMX_OK);
}

TEST(XmlChildren, FindsEmptyTagsOfNestedElementsAfterEscapedText)
{
    // The tag ends are looked up in the text as written, so text that the parser shortened
    // (references, line ends) must not shift them.
    Document document("<?xml version=\"1.0\"?>\r\n<a>\r\n\t<b>&amp;&lt;&#13;</b>\r\n\t<c/>\r\n"
                      "\t<d x=\"&quot;/>\"></d>\r\n\t<e x='&apos;'/>\r\n</a>");
    c_xml_children children(document.root);
    std::vector<bool> emptyTags;
    c_xml_element child;
    while (children.take(child))
        emptyTags.push_back(child.is_empty_tag());
    // The notation decides, not the content: d has no content but is written with an end tag, and
    // the slash and bracket inside its attribute value must not be taken for the end of an
    // empty-element tag.
    EXPECT_EQ(emptyTags, (std::vector<bool>{false, true, false, true}));
}
