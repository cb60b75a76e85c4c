/*
 * Checks that c_filelist reads a list of image entries with optional additional parameters and
 * writes it back. The entries are plain texts, while the parameters are carried through as raw
 * markup, so the tests compare them character by character. Loading happens in the constructor,
 * which reports its result through the second argument.
 */
#include "importers/FileListXML.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

using TESTING::ScratchFolder;

TEST(FileListXML, KeepsAdditionalParametersAsWritten)
{
    ScratchFolder scratch;
    // Holds an attribute, an escaped ampersand and an empty element: decoding &amp; or writing the
    // tag q in another form would show up as a difference.
    const std::string parameters = "<p a=\"1\">x &amp; y<q/></p>";
    scratch.write("list.xml", "<filelist><inputImages><uncElement> a b </uncElement>"
                              "<uncElement/></inputImages><additionalParameters>" +
                                  parameters + "</additionalParameters></filelist>");
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    const c_filelist list(scratch.path("list.xml"), code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    ASSERT_EQ(list.get_inputImages().size_uncElement(), 2u);
    EXPECT_EQ(list.get_inputImages().get_uncElement(0), L" a b ");
    // An empty entry is kept as an entry with empty text and is written with separate start and
    // end tags.
    EXPECT_EQ(list.get_inputImages().get_uncElement(1), L"");
    ASSERT_TRUE(list.isset_additionalParameters());
    EXPECT_EQ(list.get_additionalParameters(), parameters);

    ASSERT_EQ(list.marshal(scratch.path("copy.xml")), lmx::ELMX_OK);
    EXPECT_EQ(scratch.read("copy.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<filelist>\n"
                                        "\t<inputImages>\n"
                                        "\t\t<uncElement> a b </uncElement>\n"
                                        "\t\t<uncElement></uncElement>\n"
                                        "\t</inputImages>\n"
                                        "\t<additionalParameters>" +
                                            parameters +
                                            "</additionalParameters>\n"
                                            "</filelist>\n");
}

// The short form of the tag is accepted but leaves the member unset, as if the element were
// absent.
TEST(FileListXML, EmptyElementTagMeansNoAdditionalParameters)
{
    ScratchFolder scratch;
    scratch.write("list.xml", "<filelist><inputImages><uncElement>a</uncElement></inputImages>"
                              "<additionalParameters/></filelist>");
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    const c_filelist list(scratch.path("list.xml"), code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    EXPECT_FALSE(list.isset_additionalParameters());
}

TEST(FileListXML, ReportsTheReaderCodes)
{
    struct Case
    {
        const char* name;
        std::string text;
        lmx::elmx_error code;
    };
    const std::vector<Case> cases = {
        {"wrong root", "<list/>", lmx::ELMX_ELEMENT_NOT_FOUND},
        {"no entry", "<filelist><inputImages/></filelist>", lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"attribute", "<filelist x=\"1\"><inputImages><uncElement/></inputImages></filelist>",
         lmx::ELMX_UNEXPECTED_ATTRIBUTE},
    };
    ScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts as success, so the constructor has to overwrite it for the case to pass.
        lmx::elmx_error code = lmx::ELMX_OK;
        const c_filelist list(scratch.write("list.xml", c.text), code);
        EXPECT_EQ(code, c.code);
        // After a failed read the list must be empty, even in the attribute case, where the file
        // does contain an entry.
        EXPECT_EQ(list.get_inputImages().size_uncElement(), 0u);
    }
}
