/*
 * Checks gms_SetFromXML, which reads a description file and puts its values into the parts of a
 * registered component. The fixture registers a component with one frame and redirects messages
 * into a vector; a test then adds parts, writes a description, makes the call and compares the
 * status, the part values and the messages. The statuses tell the failing step apart: 38 for the
 * component, 49 for the frame, 58 for a missing part and 70 for a refused value. The message sink
 * is global to the process, so the fixture must put the former one back after each test.
 */
#include "dlgparts/dlgparts.h"
#include "eml/eml.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

using TESTING::ScratchFolder;

namespace
{
// A message with its texts copied into strings, so that it can still be read after the callback
// has returned.
struct Received
{
    int kind;
    long code;
    std::string function;
    std::string text;
};

// The user data must be the vector that SetUp hands over with this callback; the cast does not
// check it.
void collect(void* userData, const Esmg_Message* message)
{
    static_cast<std::vector<Received>*>(userData)->push_back(
        {message->kind, message->code, message->function, message->text});
}

// Installs a collecting sink for the test and registers a component of its own; both are gone
// afterwards.
class SetFromXML : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink goes in first, so that messages from creating the component are collected too.
        // The former sink and its data are kept for TearDown.
        esmg_SetMessageSink(collect, &m_messages, &m_previousSink, &m_previousData);
        Eerr_ErrorReport* err = nullptr;
        m_component = eeml_ComponentCreate(eeml_GetTheRoot(1), "gi_test", &err);
        ASSERT_EQ(err, nullptr);
        m_frame = eeml_FrameCreate(m_component, "warppropframe", &err);
        ASSERT_EQ(err, nullptr);
    }
    void TearDown() override
    {
        eeml_ComponentDestroy(m_component);
        // The collecting sink points to a member of this fixture, so it has to be replaced before
        // the fixture is destroyed.
        esmg_SetMessageSink(m_previousSink, m_previousData, nullptr, nullptr);
    }

    Eeml_Part* addPart(const char* name, int type)
    {
        Eerr_ErrorReport* err = nullptr;
        Eeml_Part* part = eeml_PartCreate(m_frame, name, type, &err);
        // EXPECT is used because the ASSERT macros need a function that returns void.
        EXPECT_EQ(err, nullptr);
        return part;
    }

    // Writes a description of gi_test/warppropframe with these parts.
    std::string describe(const std::vector<std::pair<std::wstring, std::wstring>>& parts,
                         const std::wstring& component = L"gi_test",
                         const std::wstring& frameName = L"warppropframe")
    {
        gms::c_component description;
        description.set_name(component);
        gms::c_frameType& frame = description.get_frame(0);
        frame.set_name(frameName);
        for (std::size_t i = 0; i < parts.size(); ++i)
        {
            frame.get_part(i).set_name(parts[i].first);
            frame.get_part(i).set_value(parts[i].second);
        }
        // The file name is fixed, so a second call within a test overwrites the first description.
        const std::string path = m_folder.native("description.xml");
        EXPECT_EQ(description.marshal(path.c_str()), lmx::ELMX_OK);
        return path;
    }

    ScratchFolder m_folder;
    std::vector<Received> m_messages;
    Esmg_MessageSink m_previousSink = nullptr;
    void* m_previousData = nullptr;
    Eeml_Component* m_component = nullptr;
    Eeml_Frame* m_frame = nullptr;
};
} // namespace

TEST_F(SetFromXML, SetsEachPartByItsType)
{
    struct Case
    {
        const char* name;
        int type;
        std::wstring value;
        double number;
        std::string shown;
    };
    // Numbers are taken from the start of the text: "12.5 m" gives 12.5, and "true" has no leading
    // number and gives 0. A whole-number part drops the fraction, so 2.7 becomes 2 and not 3. The
    // shown text of a real part has six decimals, while a text part keeps its text and counts as
    // 0.
    const Case cases[] = {
        {"whole number cuts the fraction", EEML_PART_INTEGER, L"2.7", 2.0, "2"},
        {"whole number from a word", EEML_PART_INTEGER, L"true", 0.0, "0"},
        {"real number", EEML_PART_REAL, L"350.000000", 350.0, "350.000000"},
        {"real number with trailing text", EEML_PART_REAL, L"12.5 m", 12.5, "12.500000"},
        {"text", EEML_PART_TEXT, L"Orthorectify SAR Image", 0.0, "Orthorectify SAR Image"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one frame, so each gets a part name of its own: p0, p1 and so on.
        const std::string partName = "p" + std::to_string(index++);
        Eeml_Part* part = addPart(partName.c_str(), c.type);
        const std::string path =
            describe({{std::wstring(partName.begin(), partName.end()), c.value}});
        EXPECT_EQ(gms_SetFromXML(path.c_str()), 0);
        EXPECT_EQ(eeml_NumberPartValueGet(part), c.number);
        EXPECT_EQ(std::string(eeml_StringPartValueGet(part)), c.shown);
    }
    // Even the values that could not be read completely as numbers must not lead to a message.
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(SetFromXML, ReadsAndShowsNumbersInTheClassicFormUnderAGermanLocale)
{
    // The window's start sets the numeric locale from the user's language.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 locale not generated on this machine";
    Eeml_Part* real = addPart("elevconst", EEML_PART_REAL);
    Eeml_Part* whole = addPart("polyorder", EEML_PART_INTEGER);
    const std::string path = describe({{L"elevconst", L"350.5"}, {L"polyorder", L"2.7"}});
    // The call and the reading of the values all happen while the German locale is set, because
    // both parsing and formatting could pick up its decimal comma. "350.5" read that way would end
    // at the point and give 350.
    const int status = gms_SetFromXML(path.c_str());
    const double number = eeml_NumberPartValueGet(real);
    const std::string shown = eeml_StringPartValueGet(real);
    const double wholeNumber = eeml_NumberPartValueGet(whole);
    // The locale belongs to the whole process, so it goes back to "C" before the checks, and later
    // tests run with it whether or not these checks pass.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(number, 350.5);
    EXPECT_EQ(shown, "350.500000");
    EXPECT_EQ(wholeNumber, 2.0);
}

TEST_F(SetFromXML, StopsAtTheFirstMissingPart)
{
    Eeml_Part* first = addPart("polyorder", EEML_PART_INTEGER);
    Eeml_Part* third = addPart("refinepart", EEML_PART_TEXT);
    // Gives the third part a value that differs from the one in the file, so that the test can
    // tell whether it was touched.
    eeml_StringPartValueSet(third, "false", nullptr);
    // The part porderpart is described but was never added to the frame. It stands between two
    // known parts to show what happens before and after the failure.
    const std::string path =
        describe({{L"polyorder", L"3"}, {L"porderpart", L"2"}, {L"refinepart", L"true"}});

    EXPECT_EQ(gms_SetFromXML(path.c_str()), 58);
    // The value set before the failure stays: nothing is rolled back, and the parts after the
    // failing one are not reached.
    EXPECT_EQ(eeml_NumberPartValueGet(first), 3.0);
    EXPECT_STREQ(eeml_StringPartValueGet(third), "false");
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages[0].kind, ESMG_ERROR_REPORT);
    EXPECT_EQ(m_messages[0].code, 58);
    EXPECT_EQ(m_messages[0].function, "gms_SetFromXML");
    EXPECT_EQ(m_messages[0].text, "Error getting the part porderpart");
}

TEST_F(SetFromXML, ReportsTheFailingStep)
{
    struct Case
    {
        const char* name;
        std::wstring component;
        std::wstring frame;
        int expected;
        std::string text;
    };
    const Case cases[] = {
        {"unknown component", L"gi_none", L"warppropframe", 38,
         "Error getting the component gi_none"},
        {"unknown frame", L"gi_test", L"otherframe", 49, "Error getting the frame otherframe"},
    };
    // The part exists in the frame, so that only the wrong component or frame name can make a case
    // fail.
    addPart("polyorder", EEML_PART_INTEGER);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The messages of the former case would otherwise still be at index 0.
        m_messages.clear();
        const std::string path = describe({{L"polyorder", L"2"}}, c.component, c.frame);
        EXPECT_EQ(gms_SetFromXML(path.c_str()), c.expected);
        ASSERT_FALSE(m_messages.empty());
        EXPECT_EQ(m_messages[0].code, c.expected);
        EXPECT_EQ(m_messages[0].text, c.text);
    }
}

TEST_F(SetFromXML, RefusedValueGivesSeventy)
{
    Eeml_Part* part = addPart("elevsource", EEML_PART_TEXT);
    // A part that is not sensitive refuses the new value, and the check at the end shows that its
    // text is still empty.
    eeml_PartSetSensitive(part, 0);
    const std::string path = describe({{L"elevsource", L"1"}});
    EXPECT_EQ(gms_SetFromXML(path.c_str()), 70);
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages[0].text, "Error setting the part elevsource");
    EXPECT_STREQ(eeml_StringPartValueGet(part), "");
}

TEST_F(SetFromXML, UnreadableFileIsLogged)
{
    const std::string missing = m_folder.native("missing.xml");
    EXPECT_EQ(gms_SetFromXML(missing.c_str()), 1);
    // Problems with the file give one log entry and not an error report as the later steps do.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].kind, ESMG_LOG);
    EXPECT_EQ(m_messages[0].text, "Problem with the file " + missing + " Unable to open file");

    m_messages.clear();
    // The document is well formed and names the registered component and frame, but the frame has
    // no part. Reading fails on that before a value is set.
    m_folder.write("noframe.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<component><name>gi_test</name><frame><name>warppropframe"
                                  "</name></frame></component>\n");
    const std::string noPart = m_folder.native("noframe.xml");
    EXPECT_EQ(gms_SetFromXML(noPart.c_str()), 21);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, "Problem with the file " + noPart + " Mandatory element missing");
}
