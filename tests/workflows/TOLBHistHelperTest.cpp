#include "workflows/TOLBHistHelper.h"

#include "support/RecordingProtocol.h"
#include "utilities/ProgressHandler.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;
using UTILITIES::Validator;

namespace
{
std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

struct FieldCase
{
    const char* name;
    const String& type;
    bool optional;
};

TEST(TOLBHistHelper, HoldsTheTenFieldsInAscendingNameOrderWithTheirValidators)
{
    // In the order of iteration.
    const std::vector<FieldCase> expected = {
        {"Archnr", Validator::INTEGER_TYPE, true},
        {"Bearbeitungsstand", Validator::DATE_TYPE, true},
        {"Datenformat", Validator::STRING_TYPE, false},
        {"Datenherkunft", Validator::STRING_TYPE, true},
        {"Erstellungsdatum", Validator::DATE_TYPE, true},
        {"Gebiet", Validator::STRING_TYPE, true},
        {"Hist_Kart", Validator::STRING_TYPE, true},
        {"Kartenmassstab", Validator::DOUBLE_TYPE, true},
        {"Stand_FE", Validator::DATE_TYPE, true},
        {"TKNummer", Validator::STRING_TYPE, true},
    };
    const TOLBHistHelper helper;
    const auto& fields = helper.fieldValidators();
    ASSERT_EQ(fields.size(), expected.size());
    auto field = fields.begin();
    for (const FieldCase& c : expected)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrow(field->first), c.name);
        ASSERT_NE(field->second, nullptr);
        EXPECT_EQ(field->second->getType(), c.type);
        EXPECT_EQ(field->second->isOptional(), c.optional);
        ++field;
    }
}

TEST(TOLBHistHelper, ValidatorsCheckTheFormOnlyWithoutRanges)
{
    TOLBHistHelper helper;
    struct Case
    {
        const char* field;
        const wchar_t* text;
        bool accepted;
    };
    const Case cases[] = {
        {"Datenformat", L"", false},
        {"Datenformat", L"TIFF", true},
        {"Archnr", L"", true},
        {"Archnr", L"12a", false},
        {"Archnr", L"-99999999", true},
        {"Kartenmassstab", L"25000.5", true},
        {"Kartenmassstab", L"1:25000", false},
        {"Bearbeitungsstand", L"1.2.1936", true},
        {"Bearbeitungsstand", L"1936", false},
        {"Hist_Kart", L"beliebig", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.field) + " '" + narrow(c.text) + "'");
        const auto& validator = helper.fieldValidators().at(UTILITIES::narrowToWide(c.field));
        EXPECT_EQ(validator->validate(c.text), c.accepted);
    }
}

TEST(TOLBHistHelper, DropsMessagesUntilAProtocolIsGivenAndAfterItIsTakenBack)
{
    TOLBHistHelper helper;
    EXPECT_TRUE(helper.isUsingOwnProtocol());
    ASSERT_NE(helper.getProtocol(), nullptr);

    TESTING::RecordingProtocol protocol;
    helper.setProtocol(&protocol);
    EXPECT_EQ(helper.getProtocol(), &protocol);
    EXPECT_FALSE(helper.isUsingOwnProtocol());

    helper.setProtocol(nullptr);
    EXPECT_TRUE(helper.isUsingOwnProtocol());
    // The own protocol discards what is written to it.
    helper.getProtocol()->writeLine(std::wstring(L"verworfen"), 1);
    EXPECT_TRUE(protocol.lines.empty());
}

TEST(TOLBHistHelper, ReportsToTheOwnersProgressHandlerUntilItGoesAway)
{
    TOLBHistHelper helper;
    EXPECT_TRUE(helper.isUsingOwnProgressHandler());
    {
        UTILITIES::ProgressHandler handler;
        helper.setProgressHandler(&handler);
        EXPECT_EQ(helper.getProgressHandler(), &handler);
    }
    EXPECT_TRUE(helper.isUsingOwnProgressHandler());
}
} // namespace
