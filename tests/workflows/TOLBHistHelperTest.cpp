#include "workflows/TOLBHistHelper.h"

#include "apollo/CatalogService.h"
#include "support/CatalogueStandIn.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"
#include "utilities/ProgressHandler.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;
using UTILITIES::Validator;

namespace
{
std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

// One expected row of the validator table. The type is held by reference, so what it binds to must
// outlive the row.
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
    // The loop below advances the map iterator once per expected row, so a shorter map would be
    // read past its end. The fatal check stops the test first.
    ASSERT_EQ(fields.size(), expected.size());
    auto field = fields.begin();
    for (const FieldCase& c : expected)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrow(field->first), c.name);
        ASSERT_NE(field->second, nullptr);
        EXPECT_EQ(field->second->getType(), c.type);
        EXPECT_EQ(field->second->isOptional(), c.optional);
        // Moving in step with the table makes this a test of the order too: one misplaced name
        // fails at its position.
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
    // Empty text follows the optional flag: the required Datenformat rejects it, the optional
    // Archnr takes it. A date needs day, month and year but no leading zeros, and a scale is the
    // plain number, so "1:25000" fails.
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
        // at() throws for an unknown name, so a misspelt field cannot pass unnoticed.
        const auto& validator = helper.fieldValidators().at(UTILITIES::narrowToWide(c.field));
        EXPECT_EQ(validator->validate(c.text), c.accepted);
    }
}

TEST(TOLBHistHelper, DropsMessagesUntilAProtocolIsGivenAndAfterItIsTakenBack)
{
    TOLBHistHelper helper;
    EXPECT_TRUE(helper.isUsingOwnProtocol());
    ASSERT_NE(helper.getProtocol(), nullptr);

    // Declared after the helper, the recorder is destroyed before it. Handing back nullptr below
    // ends the helper's use of it in time.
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
        // The inner block destroys the handler while the helper lives on. No call takes it back,
        // so the helper has to fall back to its own one through the destruction itself.
        UTILITIES::ProgressHandler handler;
        helper.setProgressHandler(&handler);
        EXPECT_EQ(helper.getProgressHandler(), &handler);
    }
    EXPECT_TRUE(helper.isUsingOwnProgressHandler());
}

// The helper of a stage talking to the catalogue stand-in, which holds the root aggregate.
class HelperCatalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps an HTTP client that honours this variable from sending the loopback requests to a
        // configured proxy.
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ASSERT_TRUE(standIn.isRunning()) << standIn.getError();
        Json::Value root;
        root["name"] = "ROOT";
        root["type"] = "CatalogItem";
        items.append(root);
        ASSERT_TRUE(standIn.putItems(items));
        APOLLO_LIB::ServerConnectionInfo server;
        server.m_host = L"127.0.0.1";
        server.m_port = standIn.port();
        ASSERT_TRUE(service.connect(server));
        helper.setProtocol(&protocol);
    }

    void store(const std::string& name, const std::string& parent)
    {
        Json::Value item;
        item["name"] = name;
        item["type"] = "AggregateItem";
        item["parent"] = parent;
        items.append(item);
        ASSERT_TRUE(standIn.putItems(items));
    }

    int addRequests()
    {
        // Counts over the whole request log, not since the last call, and skips searches and other
        // request types.
        int count = 0;
        for (const auto& request : standIn.requests())
            if (request["request"]["type"].asString() == "addItem")
                ++count;
        return count;
    }

    TESTSUPPORT::CatalogueStandIn standIn;
    Json::Value items{Json::arrayValue};
    APOLLO_LIB::CatalogService service;
    TESTING::RecordingProtocol protocol;
    TOLBHistHelper helper;
};

TEST_F(HelperCatalogue, AddsBothAggregatesOnceAndFindsThemAfterwards)
{
    String name;
    ASSERT_TRUE(
        helper.createCatalogueStructure(L"ROOT", L"1936", L"25001_49999", L"work_", name, service))
        << protocol.texts().size();
    // Prefix and year give the upper name "work_1936"; an underscore and the sheet range are
    // appended for the lower one.
    EXPECT_EQ(narrow(name), "work_1936_25001_49999");
    EXPECT_EQ(addRequests(), 2);
    String again;
    ASSERT_TRUE(helper.createCatalogueStructure(L"ROOT", L"1936", L"25001_49999", L"work_", again,
                                                service));
    EXPECT_EQ(again, name);
    // The total is still 2, so the second call found both aggregates and added nothing.
    EXPECT_EQ(addRequests(), 2);
    const Json::Value stored = standIn.items();
    // Starts as false so that a missing lower aggregate fails as well as a misplaced one.
    bool lowerUnderUpper = false;
    for (const auto& item : stored)
        if (item["name"].asString() == "work_1936_25001_49999")
            lowerUnderUpper = item["parent"].asString() == "work_1936";
    EXPECT_TRUE(lowerUnderUpper);
    EXPECT_TRUE(protocol.lines.empty());
}

TEST_F(HelperCatalogue, TwoUpperAggregatesOfOneNameFailWithBothMessages)
{
    store("erg_1936", "ROOT");
    // The stand-in keeps what it is given: a second item of the same name.
    store("erg_1936", "ROOT");
    // A preset value shows that a failed call leaves the output name alone.
    String name = L"unverändert";
    EXPECT_FALSE(
        helper.createCatalogueStructure(L"ROOT", L"1936", L"SONST", L"erg_", name, service));
    EXPECT_EQ(protocol.texts(),
              (std::vector<std::string>{"Fehler beim Erstellen der ERDAS APOLLO Katalogstruktur.",
                                        "Mehr als ein Aggregate mit dem Namen erg_1936 gefunden"}));
    EXPECT_EQ(narrow(name), "unverändert");
    // The ambiguity is noticed before anything is added, so no lower aggregate is left behind.
    EXPECT_EQ(addRequests(), 0);
}

TEST_F(HelperCatalogue, TheLowerAggregateGoesBelowTheUpperOneUnderItsCatalogueName)
{
    // The catalogue already knows an item called work_1936 elsewhere, so the new upper
    // aggregate is stored as work_1936_1; the lower one keeps the name searched for.
    Json::Value other;
    other["name"] = "ROOT_OTHER";
    other["type"] = "CatalogItem";
    items.append(other);
    store("work_1936", "ROOT_OTHER");
    String name;
    ASSERT_TRUE(
        helper.createCatalogueStructure(L"ROOT", L"1936", L"25001_49999", L"work_", name, service));
    EXPECT_EQ(narrow(name), "work_1936_25001_49999");
    std::string parent;
    for (const auto& item : standIn.items())
        if (item["name"].asString() == "work_1936_25001_49999")
            parent = item["parent"].asString();
    // The parent must be the name the catalogue assigned. Using the composed "work_1936" would
    // point to the item under ROOT_OTHER.
    EXPECT_EQ(parent, "work_1936_1");
}

TEST_F(HelperCatalogue, AFailedRequestNamesTheServiceError)
{
    Json::Value mode;
    // Switched on after SetUp has connected, so the error meets the requests of
    // createCatalogueStructure and not the connection.
    mode["mode"] = "error";
    mode["errorMessage"] = "Katalog nicht erreichbar";
    ASSERT_TRUE(standIn.configure(mode));
    String name;
    EXPECT_FALSE(
        helper.createCatalogueStructure(L"ROOT", L"1936", L"SONST", L"work_", name, service));
    ASSERT_EQ(protocol.lines.size(), 1u);
    // rfind with position 0 is a prefix test; the service's own text follows the fixed part.
    EXPECT_EQ(protocol.lines[0].text.rfind("Fehler beim Erstellen der ERDAS APOLLO "
                                           "Katalogstruktur. Fehler: ",
                                           0),
              0u);
    EXPECT_NE(protocol.lines[0].text.find("Katalog nicht erreichbar"), std::string::npos);
}

TEST(TOLBHistHelperFolders, CreatesMissingLevelsKeepsExistingOnesAndNamesAFailingLevel)
{
    TESTING::ScratchFolder folder;
    TOLBHistHelper helper;
    TESTING::RecordingProtocol protocol;
    helper.setProtocol(&protocol);
    const String root = folder.path() + L"/";
    String path;
    ASSERT_TRUE(helper.createDirectoryStructure(root, L"1936", L"SONST", path));
    EXPECT_EQ(path, root + L"1936/SONST");
    EXPECT_TRUE(std::filesystem::is_directory(folder.native("1936/SONST")));
    // The marker file would be lost if the second call replaced the folder instead of keeping it.
    folder.write("1936/SONST/keep.txt", "x");
    String again;
    ASSERT_TRUE(helper.createDirectoryStructure(root, L"1936", L"SONST", again));
    EXPECT_EQ(again, path);
    EXPECT_EQ(folder.read("1936/SONST/keep.txt"), "x");
    EXPECT_TRUE(protocol.lines.empty());

    // The root itself is not created when missing. The year level below it fails first, so the
    // message names "fehlt/1936" and not the sheet folder.
    const String missingRoot = folder.path() + L"/fehlt/";
    String untouched = L"alt";
    EXPECT_FALSE(helper.createDirectoryStructure(missingRoot, L"1936", L"SONST", untouched));
    EXPECT_EQ(untouched, L"alt");
    EXPECT_EQ(protocol.texts(),
              (std::vector<std::string>{"Die Verzeichnisstruktur " + folder.native("fehlt/1936") +
                                        " konnte nicht erstellt werden."}));
}
} // namespace
