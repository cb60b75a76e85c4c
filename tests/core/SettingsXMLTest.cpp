/*
 * Checks reading and writing of settings documents, which consist of exactly three groups with a
 * name and optional settings made of key and value parameters. The reading tests assemble XML text
 * from small helpers and compare the error code, or the values, that the constructor delivers from
 * memory or from a file. The writing tests fill a document through its getters and setters and
 * look at the text produced, its escaping, its indentation and the permissions of the file.
 * Documents that are read and written again must also keep the child order within a parameter.
 */
#include "core/SettingsXML.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{
using Parameter = c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter;

const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Neither name nor content is escaped, so callers can pass markup as content, and plain text must
// already be valid XML.
std::string group(const std::string& name, const std::string& content = std::string())
{
    return "<SettingGroup><name>" + name + "</name>" + content + "</SettingGroup>";
}

// A document whose global group holds the given content and whose other groups are empty.
std::string documentWith(const std::string& globalContent)
{
    // Wraps the content in an otherwise valid document with the required three groups, so a code
    // other than ELMX_OK comes from the content.
    return DECLARATION + "<SettingsXML>" + group("globalSettings", globalContent) +
           group("importSettings") + group("exportSettings") + "</SettingsXML>";
}

std::string settingsWith(const std::string& parameters)
{
    return "<Settings><name>globalSettings</name>" + parameters + "</Settings>";
}

// Drops the document and keeps the code. The starting value is one that no case expects, so a
// constructor that did not set it would be noticed.
lmx::elmx_error readText(const std::string& text)
{
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_SettingsXML document(text.data(), text.size(), code);
    return code;
}

// Marshals into memory and leaves out the XML declaration, so the result starts with the document
// element. EXPECT is used because a function returning a value cannot contain ASSERT.
std::string writeText(const c_SettingsXML& document)
{
    std::string text;
    lmx::c_xml_writer writer(text, lmx::c_xml_writer::WITHOUT_DECLARATION);
    EXPECT_EQ(document.marshal(writer, c_SettingsXML::ELEMENT_NAME), lmx::ELMX_OK);
    return text;
}
} // namespace

TEST(SettingsXML, ReaderReportsTheFirstViolationByCode)
{
    struct Case
    {
        const char* name;
        std::string text;
        lmx::elmx_error code;
    };
    const std::string three = group("a") + group("b") + group("c");
    // The number of groups is fixed: two give a missing element, four a bad end. The children of a
    // parameter may come in either order, but both must be there once, so a second Key is a
    // cardinality error and a lone Key a missing element. Where a fixed order applies, another
    // element in the place of the expected one counts as the expected one missing, as with
    // settings that start with a Parameter instead of a name.
    const Case cases[] = {
        {"three empty groups", documentWith(""), lmx::ELMX_OK},
        {"value before key",
         documentWith(settingsWith("<Parameter><Value>1</Value><Key>k</Key>"
                                   "</Parameter>")),
         lmx::ELMX_OK},
        {"fourth group", DECLARATION + "<SettingsXML>" + three + group("d") + "</SettingsXML>",
         lmx::ELMX_BAD_END_OF_ELEMENT},
        {"two groups", DECLARATION + "<SettingsXML>" + group("a") + group("b") + "</SettingsXML>",
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"first child no group",
         DECLARATION + "<SettingsXML><name>x</name>" + three + "</SettingsXML>",
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"duplicate key",
         documentWith(settingsWith("<Parameter><Key>a</Key><Key>b</Key><Value>1</Value>"
                                   "</Parameter>")),
         lmx::ELMX_ALL_CARDINALITY_VIOLATED},
        {"duplicate value",
         documentWith(settingsWith("<Parameter><Key>a</Key><Value>1</Value><Value>2</Value>"
                                   "</Parameter>")),
         lmx::ELMX_ALL_CARDINALITY_VIOLATED},
        {"missing value", documentWith(settingsWith("<Parameter><Key>a</Key></Parameter>")),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"unknown element in parameter",
         documentWith(settingsWith("<Parameter><Key>a</Key><Value>1</Value><Note/></Parameter>")),
         lmx::ELMX_UNKNOWN_ELEMENT_IN_ALL},
        {"wrong root", DECLARATION + "<Settings>" + three + "</Settings>",
         lmx::ELMX_ELEMENT_NOT_FOUND},
        {"attribute on document element",
         DECLARATION + "<SettingsXML version=\"2\">" + three + "</SettingsXML>",
         lmx::ELMX_UNEXPECTED_ATTRIBUTE},
        {"attribute on group",
         DECLARATION + "<SettingsXML><SettingGroup id=\"1\"><name>a</name></SettingGroup>" +
             group("b") + group("c") + "</SettingsXML>",
         lmx::ELMX_UNEXPECTED_ATTRIBUTE},
        {"attribute on settings",
         documentWith("<Settings id=\"1\"><name>globalSettings</name></Settings>"),
         lmx::ELMX_UNEXPECTED_ATTRIBUTE},
        {"attribute on parameter",
         documentWith(settingsWith("<Parameter id=\"1\"><Key>a</Key><Value>1</Value>"
                                   "</Parameter>")),
         lmx::ELMX_UNEXPECTED_ATTRIBUTE},
        {"empty parameter tag", documentWith(settingsWith("<Parameter/>")),
         lmx::ELMX_UNEXPECTED_EMPTY_ELEMENT},
        {"empty document element", DECLARATION + "<SettingsXML/>",
         lmx::ELMX_UNEXPECTED_EMPTY_ELEMENT},
        {"settings without name",
         documentWith("<Settings><Parameter><Key>a</Key><Value>1"
                      "</Value></Parameter></Settings>"),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"element after the settings of a group", documentWith(settingsWith("") + "<Other/>"),
         lmx::ELMX_BAD_END_OF_ELEMENT},
        {"not well formed", DECLARATION + "<SettingsXML><SettingGroup>",
         lmx::ELMX_UNEXPECTED_END_OF_MESSAGE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readText(c.text), c.code);
    }
}

TEST(SettingsXML, CannotOpenMissingFile)
{
    TESTING::ScratchFolder folder;
    // Starts as ELMX_OK, so the test passes just when the constructor itself reports the failure.
    lmx::elmx_error code = lmx::ELMX_OK;
    c_SettingsXML document(folder.path("absent.ini"), code);
    EXPECT_EQ(code, lmx::ELMX_NO_FILE);
}

TEST(SettingsXML, SpecialCharactersAndEmptyValuesRoundTrip)
{
    TESTING::ScratchFolder folder;
    c_SettingsXML document;
    // Both getters create what is missing, and the reference is needed so that the changes below
    // reach the document and not a copy.
    auto& settings = document.get_SettingGroup(0).get_Settings(0);
    settings.set_name(L"globalSettings");
    Parameter special;
    special.set_Key(L"special");
    // Covers each escaping rule in one value: XML requires < and & to be escaped, while > is a
    // problem in character data just after ]]. The a>b therefore stays as it is and ]]> becomes
    // ]]&gt;.
    special.set_Value(L"<&'' a>b ]]> \u00e4");
    settings.append_Parameter(special);
    Parameter empty;
    empty.set_Key(L"empty");
    empty.set_Value(L"");
    settings.append_Parameter(empty);
    // Raises the number of groups from one to three, the number the reader insists on when the
    // file is read back.
    document.get_SettingGroup(2);
    ASSERT_EQ(document.writeSettingsFile(folder.path("s.ini")), lmx::ELMX_OK);

    const std::string text = folder.read("s.ini");
    EXPECT_NE(text.find("<Value>&lt;&amp;&apos;&apos; a>b ]]&gt; \xC3\xA4</Value>"),
              std::string::npos)
        << text;
    // An empty value is written as a start and an end tag, not as a single empty tag, and is not
    // left out.
    EXPECT_NE(text.find("<Value></Value>"), std::string::npos) << text;

    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_SettingsXML read(folder.path("s.ini"), code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    const auto& readSettings = read.get_SettingGroup(0).get_Settings(0);
    // Has to hold before the parameters at 0 and 1 are looked at, hence ASSERT.
    ASSERT_EQ(readSettings.size_Parameter(), 2u);
    EXPECT_EQ(readSettings.get_Parameter(0).get_Value(), L"<&'' a>b ]]> \u00e4");
    EXPECT_EQ(readSettings.get_Parameter(1).get_Key(), L"empty");
    EXPECT_EQ(readSettings.get_Parameter(1).get_Value(), L"");
}

TEST(SettingsXML, KeepsTheChildOrderOfAParameter)
{
    // The two parameters have opposite child orders, so a writer with one fixed order would get
    // one of them wrong.
    const std::string text =
        documentWith(settingsWith("<Parameter><Value>1</Value><Key>k</Key></Parameter>"
                                  "<Parameter><Key>m</Key><Value>2</Value></Parameter>"));
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_SettingsXML document(text.data(), text.size(), code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    const auto& settings = document.get_SettingGroup(0).get_Settings(0);
    EXPECT_EQ(settings.get_Parameter(0).get_Key(), L"k");
    EXPECT_EQ(settings.get_Parameter(0).get_Value(), L"1");

    const std::string written = writeText(document);
    // The tabs follow the depth below SettingsXML: SettingGroup has one, Settings two, Parameter
    // three, and Key and Value four. The search text includes them, so a change of the indentation
    // fails here too.
    EXPECT_NE(written.find("\t\t\t<Parameter>\n\t\t\t\t<Value>1</Value>\n\t\t\t\t<Key>k</Key>\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("\t\t\t<Parameter>\n\t\t\t\t<Key>m</Key>\n\t\t\t\t<Value>2</Value>\n"),
              std::string::npos)
        << written;
}

TEST(SettingsXML, WritesThreeEmptyGroupsAsNamesOnly)
{
    TESTING::ScratchFolder folder;
    c_SettingsXML document;
    // Asking for the third group of an empty document makes all three.
    document.get_SettingGroup(2);
    ASSERT_EQ(document.size_SettingGroup(), 3u);
    document.get_SettingGroup(0).set_name(L"globalSettings");
    document.get_SettingGroup(1).set_name(L"importSettings");
    document.get_SettingGroup(2).set_name(L"exportSettings");
    ASSERT_EQ(document.writeSettingsFile(folder.path("s.ini")), lmx::ELMX_OK);
    // Compares the whole file, so an empty Settings element, a missing final line break or a
    // different indentation would be noticed.
    EXPECT_EQ(folder.read("s.ini"),
              DECLARATION + "<SettingsXML>\n"
                            "\t<SettingGroup>\n\t\t<name>globalSettings</name>\n\t</SettingGroup>\n"
                            "\t<SettingGroup>\n\t\t<name>importSettings</name>\n\t</SettingGroup>\n"
                            "\t<SettingGroup>\n\t\t<name>exportSettings</name>\n\t</SettingGroup>\n"
                            "</SettingsXML>\n");
    // The word struct is needed because the function stat has the same name and hides the type.
    struct stat status = {};
    ASSERT_EQ(::stat(folder.native("s.ini").c_str(), &status), 0);
    // st_mode also holds the file type, which the mask 0777 removes. What is left must be 0600:
    // the owner may read and write, group and others have no access.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}
