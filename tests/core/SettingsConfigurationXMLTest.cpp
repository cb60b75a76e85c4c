/*
 * Checks reading and writing of configuration documents, in which a configuration has a name, a
 * flag and one embedded element, in that order. The reading test builds XML text with the helpers
 * below, writes it to a scratch folder and compares the code that the constructor reports. The
 * other tests fill a document through its setters, write it, and compare the bytes, the values
 * read back or the error code. The embedded element is handled as raw text throughout, so its own
 * line breaks and tabs must survive.
 */
#include "core/SettingsConfigurationXML.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The line breaks and tabs matter: they differ from the indentation the writer uses around the
// element, so any reformatting would show in the comparisons.
const std::string SETTINGS = "<SettingsXML>\n\t<SettingGroup>\n\t\t<name>g</name>\n"
                             "\t</SettingGroup>\n</SettingsXML>";

std::string configurationsWith(const std::string& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SettingsConfigurationXML>" + content +
           "</SettingsConfigurationXML>\n";
}

// The third child is passed as raw text, so a caller can leave it out with an empty string,
// replace it with another element or pass two elements to get a fourth child.
std::string configuration(const std::string& include, const std::string& third = SETTINGS)
{
    return "<Configuration><name>c</name><includeGlobalSettings>" + include +
           "</includeGlobalSettings>" + third + "</Configuration>";
}
} // namespace

TEST(SettingsConfigurationXML, ReaderReportsTheFirstViolationByCode)
{
    struct Case
    {
        const char* name;
        std::string text;
        lmx::elmx_error code;
    };
    // The children are expected in a fixed order, so a missing name is noticed when the flag
    // stands in its place. The flag takes true, false, 1 and 0, also with blanks around it as in "
    // 0 ", but not yes. The third child may have any name and attributes, while an attribute on
    // Configuration itself is refused.
    const Case cases[] = {
        {"no configuration", configurationsWith(""), lmx::ELMX_OK},
        {"true", configurationsWith(configuration("true")), lmx::ELMX_OK},
        {"one", configurationsWith(configuration("1")), lmx::ELMX_OK},
        {"zero", configurationsWith(configuration(" 0 ")), lmx::ELMX_OK},
        {"any third element", configurationsWith(configuration("false", "<Other a=\"1\"/>")),
         lmx::ELMX_OK},
        {"no boolean", configurationsWith(configuration("yes")), lmx::ELMX_BAD_VALUE_FORMAT},
        {"third child missing", configurationsWith(configuration("true", "")),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"flag missing",
         configurationsWith("<Configuration><name>c</name>" + SETTINGS + "</Configuration>"),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"name missing",
         configurationsWith("<Configuration><includeGlobalSettings>true</includeGlobalSettings>" +
                            SETTINGS + "</Configuration>"),
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"fourth child", configurationsWith(configuration("true", SETTINGS + SETTINGS)),
         lmx::ELMX_BAD_END_OF_ELEMENT},
        {"wrong root", "<SettingsXML></SettingsXML>", lmx::ELMX_ELEMENT_NOT_FOUND},
        {"attribute on configuration",
         configurationsWith("<Configuration id=\"1\"><name>c</name><includeGlobalSettings>true"
                            "</includeGlobalSettings>" +
                            SETTINGS + "</Configuration>"),
         lmx::ELMX_UNEXPECTED_ATTRIBUTE},
        {"empty configuration", configurationsWith("<Configuration/>"),
         lmx::ELMX_UNEXPECTED_EMPTY_ELEMENT},
        {"other element", configurationsWith("<Other/>"), lmx::ELMX_BAD_END_OF_ELEMENT},
    };
    TESTING::ScratchFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts with a value that no case expects, so a constructor that left the code alone
        // would fail every case.
        lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
        c_SettingsConfigurationXML document(folder.write("c.ini", c.text), code);
        EXPECT_EQ(code, c.code);
    }
}

TEST(SettingsConfigurationXML, KeepsTheEmbeddedElementAsWrittenThroughWriteAndRead)
{
    TESTING::ScratchFolder folder;
    c_SettingsConfigurationXML document;
    // Asking for index 0 of an empty document creates the configuration, so the setters have
    // something to fill.
    document.get_Configuration(0).set_name(L"b & c");
    document.get_Configuration(0).set_includeGlobalSettings(true);
    document.get_Configuration(0).set_SettingsXML(SETTINGS);
    ASSERT_EQ(document.writeSettingsConfigurationFile(folder.path("c.ini")), lmx::ELMX_OK);
    // The writer puts two tabs before the embedded element and a line break after it, but leaves
    // the inside alone: SettingGroup keeps its one tab, where indenting by depth would give three.
    // The name is escaped, the embedded markup is not.
    EXPECT_EQ(folder.read("c.ini"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<SettingsConfigurationXML>\n"
                                    "\t<Configuration>\n"
                                    "\t\t<name>b &amp; c</name>\n"
                                    "\t\t<includeGlobalSettings>true</includeGlobalSettings>\n"
                                    "\t\t<SettingsXML>\n\t<SettingGroup>\n\t\t<name>g</name>\n"
                                    "\t</SettingGroup>\n</SettingsXML>\n"
                                    "\t</Configuration>\n"
                                    "</SettingsConfigurationXML>\n");

    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_SettingsConfigurationXML read(folder.path("c.ini"), code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    // The count comes first because read is not const, and asking for a missing configuration
    // would create an empty one.
    ASSERT_EQ(read.size_Configuration(), 1u);
    EXPECT_EQ(read.get_Configuration(0).get_name(), L"b & c");
    EXPECT_TRUE(read.get_Configuration(0).get_includeGlobalSettings());
    EXPECT_EQ(read.get_Configuration(0).get_SettingsXML(), SETTINGS);
}

TEST(SettingsConfigurationXML, RefusesToWriteAConfigurationWithoutSettings)
{
    TESTING::ScratchFolder folder;
    c_SettingsConfigurationXML document;
    document.get_Configuration(0).set_name(L"c");
    EXPECT_EQ(document.writeSettingsConfigurationFile(folder.path("c.ini")),
              lmx::ELMX_OCCURRENCES_ON_MARSHAL);
    // Two things are wrong here, the missing embedded element and the missing folder. The content
    // is reported first; once the element is set, the same path gives ELMX_NO_FILE.
    EXPECT_EQ(document.writeSettingsConfigurationFile(folder.path("missing/c.ini")),
              lmx::ELMX_OCCURRENCES_ON_MARSHAL);
    document.get_Configuration(0).set_SettingsXML(SETTINGS);
    EXPECT_EQ(document.writeSettingsConfigurationFile(folder.path("missing/c.ini")),
              lmx::ELMX_NO_FILE);
}
