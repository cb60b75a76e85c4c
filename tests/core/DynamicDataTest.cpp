/*
 * Exercises DynamicData, which holds named elements that are declared first and then filled from
 * run parameters. A declaration fixes number, label, whether several values are allowed, and a
 * validator. initialise then looks for values for each declared name and stops with a message when
 * one is missing, surplus or invalid. Copies must work on their own, without the object they were
 * made from.
 */
#include "core/DynamicData.h"

#include <gtest/gtest.h>

using namespace ORVANE;
using UTILITIES::String;
using UTILITIES::StringList;

TEST(DynamicData, DeclareRefusesNumberOfAnotherNameAndKeepsFirstNumber)
{
    DynamicData data;
    EXPECT_TRUE(data.declare(L"b", 2, L"B", L"", false, L"", nullptr));
    EXPECT_TRUE(data.declare(L"a", 1, L"A", L"", false, L"", nullptr));
    // Number 2 already belongs to b, so c is refused and leaves no trace.
    EXPECT_FALSE(data.declare(L"c", 2, L"C", L"", false, L"", nullptr));
    EXPECT_FALSE(data.isDeclared(L"c"));

    // Declaring a known name again succeeds and replaces label, flags and validator, but the new
    // number 5 is ignored and b keeps 2.
    EXPECT_TRUE(data.declare(L"b", 5, L"B2", L"desc", true, L"def",
                             UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, true,
                                                        {})));
    EXPECT_EQ(data.getNames(), (StringList{L"a", L"b"}));
    EXPECT_EQ(data.getElement(L"b").m_label, L"B2");
    EXPECT_TRUE(data.getElement(L"b").m_severalValues);
    EXPECT_EQ(data.getElement(L"b").m_validator->getType(), UTILITIES::Validator::INTEGER_TYPE);
    // Number 5 was not taken by the redeclaration.
    EXPECT_TRUE(data.declare(L"e", 5, L"E", L"", false, L"", nullptr));
    // Without a validator a declaration gets a non-optional string validator.
    ASSERT_NE(data.getElement(L"a").m_validator, nullptr);
    EXPECT_FALSE(data.getElement(L"a").m_validator->isOptional());
    // An unknown name gives an element without a validator, so the pointer must be checked before
    // use.
    EXPECT_EQ(data.getElement(L"unknown").m_validator, nullptr);
}

TEST(DynamicData, InitialiseNeedsOneValidValuePerDeclaration)
{
    struct Case
    {
        const char* name;
        RunParameters parameters;
        bool result;
        String error;
        StringList sourceValues;
    };
    // In the first case sourceFile allows several values and keeps both in the order given, a then
    // b. In the second, count is fine but sourceFile has no value. Names without a declaration are
    // ignored and cause no error.
    const Case cases[] = {
        {"all given", {{L"sourceFile", L"a"}, {L"sourceFile", L"b"}, {L"count", L"3"}}, true, L"",
         {L"a", L"b"}},
        {"missing parameter", {{L"count", L"3"}}, false, L"Dynamic data sourceFile not found.", {}},
        {"second value not allowed",
         {{L"sourceFile", L"a"}, {L"count", L"3"}, {L"count", L"4"}},
         false,
         L"For dynamic data element count only one value is allowed.",
         {}}, // names are taken in name order: "count" fails before "sourceFile" is read
        {"undeclared names ignored",
         {{L"sourceFile", L"a"}, {L"count", L"1"}, {L"other", L"x"}},
         true,
         L"",
         {L"a"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DynamicData data;
        // The numbers 100 and 101 put sourceFile first, yet initialise goes by name and takes
        // count first.
        data.declare(L"sourceFile", 100, L"", L"", true, L"", nullptr);
        data.declare(L"count", 101, L"", L"", false, L"",
                     UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false, {}));
        EXPECT_EQ(data.initialise(c.parameters), c.result);
        if (!c.result)
        {
            EXPECT_EQ(data.getErrorMessage(), c.error);
        }
        // This is checked for failed cases too: sourceFile must then hold no values.
        EXPECT_EQ(data.getValues(L"sourceFile"), c.sourceValues);
    }
}

TEST(DynamicData, InvalidValueReportsNameAndValidatorMessage)
{
    DynamicData data;
    data.declare(L"count", 1, L"", L"", false, L"",
                 UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false, {}));
    auto reference = UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false, {});
    // The result is not needed; the call makes the twin validator produce the message that is
    // compared below.
    reference->validate(L"x");
    EXPECT_FALSE(data.initialise({{L"count", L"x"}}));
    EXPECT_EQ(data.getErrorMessage(),
              L"The value for the dynamic data element count is not valid.\n" +
                  reference->getErrorMessage());
}

TEST(DynamicData, CopiesOwnTheirValidators)
{
    // Held by pointer so that the original can be destroyed while the copy lives on.
    auto original = std::make_unique<DynamicData>();
    original->declare(L"count", 1, L"", L"", false, L"",
                      UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false, {}));
    DynamicData copy(*original);
    original.reset();
    // This runs the validator after the original is gone. A copy that merely shared the pointer
    // would use freed memory here.
    EXPECT_TRUE(copy.initialise({{L"count", L"7"}}));
    EXPECT_EQ(copy.getFirstValue(L"count"), L"7");
}
