/*
 * Exercises the C interface of eml in two halves. The registry tests build components, frames and
 * parts below a root, look them up by name and set their values, reading failures from an error
 * report variable. The message tests send reports and log lines to an installed sink, or to none.
 * Registry and sink both outlive a single test, so scope objects or explicit calls undo what each
 * test registered or installed.
 */
#include "eml/eml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Holds its own copies of the strings, so messages can still be checked after the reports they
// came from have been deleted.
struct Received
{
    int kind;
    std::string function;
    long code;
    std::string text;
};

// The user data must be the address of a vector of Received, which is what SinkScope registers
// together with this function.
void collect(void* userData, const Esmg_Message* message)
{
    static_cast<std::vector<Received>*>(userData)->push_back(
        {message->kind, message->function, message->code, message->text});
}

// Puts the former sink back when it ends, so scopes must end in the reverse order of their start.
// The sink holds the address of the messages member, so the object has to stay where it is while
// installed.
class SinkScope
{
public:
    SinkScope() { esmg_SetMessageSink(collect, &messages, &m_previous, &m_previousData); }
    ~SinkScope() { esmg_SetMessageSink(m_previous, m_previousData, nullptr, nullptr); }
    std::vector<Received> messages;

private:
    Esmg_MessageSink m_previous = nullptr;
    void* m_previousData = nullptr;
};

// Removes its component at the end of the test; a name left registered would make a later creation
// under it fail. The creation gets no report variable, so a failure shows only as a null
// component.
struct ComponentScope
{
    explicit ComponentScope(const char* name)
    {
        component = eeml_ComponentCreate(eeml_GetTheRoot(1), name, nullptr);
    }
    ~ComponentScope() { eeml_ComponentDestroy(component); }
    Eeml_Component* component;
};
} // namespace

TEST(EmlRegistry, FindsWhatWasRegistered)
{
    ComponentScope scope("gi_find");
    ASSERT_NE(scope.component, nullptr);
    Eerr_ErrorReport* err = nullptr;
    Eeml_Frame* frame = eeml_FrameCreate(scope.component, "warppropframe", &err);
    Eeml_Part* order = eeml_PartCreate(frame, "polyorder", EEML_PART_INTEGER, &err);
    Eeml_Part* unit = eeml_PartCreate(frame, "elevunits", EEML_PART_TEXT, &err);
    // One check covers all three creations, because the variable keeps the first failure.
    ASSERT_EQ(err, nullptr);

    EXPECT_EQ(eeml_FindComponentInRoot("gi_find", &err), scope.component);
    EXPECT_EQ(eeml_FindFrameInComponent(scope.component, "warppropframe", &err), frame);
    EXPECT_EQ(eeml_FrameFindPart(frame, "polyorder", &err), order);
    EXPECT_EQ(eeml_FrameFindPart(frame, "elevunits", &err), unit);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(order->type, EEML_PART_INTEGER);
    EXPECT_EQ(unit->type, EEML_PART_TEXT);
    // An integer part starts at zero without being set, and its value can be read as text too.
    EXPECT_STREQ(eeml_StringPartValueGet(order), "0");
}

TEST(EmlRegistry, LookupsThatFailLeaveAReport)
{
    ComponentScope scope("gi_lookup");
    Eeml_Frame* frame = eeml_FrameCreate(scope.component, "f", nullptr);
    Eerr_ErrorReport* err = nullptr;
    const bool noComponent = eeml_FindComponentInRoot("gi_nothing", &err) == nullptr;
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(noComponent);
    EXPECT_STREQ(err->message, "No component gi_nothing in the dialog root");
    // Deleting also sets the variable to null. Without that, the next failing lookup would leave
    // this old report in place and its own message would be lost.
    eerr_DeleteErrorReportEx(&err);
    EXPECT_EQ(err, nullptr);

    EXPECT_EQ(eeml_FindFrameInComponent(scope.component, "g", &err), nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "No frame g in component gi_lookup");
    // The first failure stays in the variable.
    EXPECT_EQ(eeml_FrameFindPart(frame, "p", &err), nullptr);
    EXPECT_STREQ(err->message, "No frame g in component gi_lookup");
    eerr_DeleteErrorReportEx(&err);

    // The same lookup as before now leaves its own report, since the variable was cleared first.
    EXPECT_EQ(eeml_FrameFindPart(frame, "p", &err), nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "No part p in frame f");
    eerr_DeleteErrorReportEx(&err);
}

TEST(EmlRegistry, NamesAreUniqueAndDestroyedComponentsAreGone)
{
    Eerr_ErrorReport* err = nullptr;
    {
        // The inner block ends the component's life before the last lookup, which must then fail
        // although the name was registered a moment ago.
        ComponentScope scope("gi_once");
        EXPECT_EQ(eeml_ComponentCreate(eeml_GetTheRoot(1), "gi_once", &err), nullptr);
        ASSERT_NE(err, nullptr);
        eerr_DeleteErrorReportEx(&err);
        Eeml_Frame* frame = eeml_FrameCreate(scope.component, "f", &err);
        EXPECT_EQ(eeml_FrameCreate(scope.component, "f", &err), nullptr);
        eerr_DeleteErrorReportEx(&err);
        eeml_PartCreate(frame, "p", EEML_PART_REAL, &err);
        // A different kind does not help: within a frame the name alone decides whether a part is
        // a duplicate.
        EXPECT_EQ(eeml_PartCreate(frame, "p", EEML_PART_TEXT, &err), nullptr);
        eerr_DeleteErrorReportEx(&err);
    }
    EXPECT_EQ(eeml_FindComponentInRoot("gi_once", &err), nullptr);
    EXPECT_NE(err, nullptr);
    eerr_DeleteErrorReportEx(&err);
}

TEST(EmlRegistry, PartsTakeValuesOfTheirKind)
{
    ComponentScope scope("gi_values");
    Eeml_Frame* frame = eeml_FrameCreate(scope.component, "f", nullptr);
    Eeml_Part* integer = eeml_PartCreate(frame, "i", EEML_PART_INTEGER, nullptr);
    Eeml_Part* real = eeml_PartCreate(frame, "r", EEML_PART_REAL, nullptr);
    // The kind is given as a plain number here; the part must still take and return text.
    Eeml_Part* text = eeml_PartCreate(frame, "t", 3, nullptr);

    Eerr_ErrorReport* err = nullptr;
    // The fraction is cut off, not rounded: 2.9 becomes 2, and its text is "2". The real part
    // keeps 36.576, while its text has six decimals, "36.576000".
    eeml_NumberPartValueSet(integer, 2.9, &err);
    eeml_NumberPartValueSet(real, 36.576, &err);
    eeml_StringPartValueSet(text, "feet", &err);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(eeml_NumberPartValueGet(integer), 2.0);
    EXPECT_STREQ(eeml_StringPartValueGet(integer), "2");
    EXPECT_EQ(eeml_NumberPartValueGet(real), 36.576);
    EXPECT_STREQ(eeml_StringPartValueGet(real), "36.576000");
    EXPECT_STREQ(eeml_StringPartValueGet(text), "feet");

    // The setter has to match the kind, so even "3", which reads as a number, is refused by an
    // integer part. The report is deleted after each refusal so that the next check sees a fresh
    // one.
    eeml_StringPartValueSet(integer, "3", &err);
    ASSERT_NE(err, nullptr);
    eerr_DeleteErrorReportEx(&err);
    eeml_NumberPartValueSet(text, 3.0, &err);
    ASSERT_NE(err, nullptr);
    eerr_DeleteErrorReportEx(&err);
    // A part made insensitive refuses values of its own kind as well, and keeps 36.576.
    eeml_PartSetSensitive(real, 0);
    eeml_NumberPartValueSet(real, 1.0, &err);
    ASSERT_NE(err, nullptr);
    eerr_DeleteErrorReportEx(&err);
    EXPECT_EQ(eeml_NumberPartValueGet(real), 36.576);
    EXPECT_STREQ(eeml_StringPartValueGet(text), "feet");
}

TEST(EmlMessages, ReportsAndLogsGoToTheSinkOnly)
{
    SinkScope sink;
    // The inner report is handed to the outer one as its cause, and only the outer one is deleted
    // below.
    Eerr_ErrorReport* cause = eerr_CreateErrorReport("inner", 5, 2, nullptr, "cause %d", 1);
    Eerr_ErrorReport* report =
        eerr_CreateErrorReport("outer", 58, 2, cause, "Error getting the part %s", "x");
    eerr_PrintErrorReport(report, 0, 0);
    eerr_DeleteErrorReportEx(&report);
    esmg_LogMessage(0, nullptr, "Problem with the file %s %s", "/a b.xml", "Unable to open file");

    // Printing one report sends a message for it and then one for its cause, so the outer text
    // comes first. The log line makes the third.
    ASSERT_EQ(sink.messages.size(), 3u);
    EXPECT_EQ(sink.messages[0].kind, ESMG_ERROR_REPORT);
    EXPECT_EQ(sink.messages[0].function, "outer");
    EXPECT_EQ(sink.messages[0].code, 58);
    EXPECT_EQ(sink.messages[0].text, "Error getting the part x");
    EXPECT_EQ(sink.messages[1].function, "inner");
    EXPECT_EQ(sink.messages[1].text, "cause 1");
    EXPECT_EQ(sink.messages[2].kind, ESMG_LOG);
    EXPECT_EQ(sink.messages[2].text, "Problem with the file /a b.xml Unable to open file");
}

TEST(EmlMessages, WithoutASinkNothingIsWrittenToTheConsole)
{
    // The former sink is kept by hand because SinkScope would install a collecting one, and this
    // test needs none.
    Esmg_MessageSink previous = nullptr;
    void* previousData = nullptr;
    esmg_SetMessageSink(nullptr, nullptr, &previous, &previousData);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    esmg_LogMessage(0, nullptr, "dropped");
    Eerr_ErrorReport* report = eerr_CreateErrorReport("f", 1, 2, nullptr, "dropped too");
    eerr_PrintErrorReport(report, 0, 0);
    eerr_DeleteErrorReportEx(&report);
    // These checks do not stop the test when they fail, so the former sink is put back in either
    // case.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    esmg_SetMessageSink(previous, previousData, nullptr, nullptr);
}
