#include "workflows/quva/ExporterQUVAFixFootprint.h"

#include "WorkflowExportRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/WebApplicationStandIn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TESTING::WorkflowExportRun;
using TESTSUPPORT::WebApplicationStandIn;

namespace
{
// layer() fills its row by position, so the order here and there must match. The last test also
// compares this list with the exporter's elements index by index.
const std::vector<std::string> COLUMNS = {"CATALOG_NAME", "ULX", "ULY", "URX", "URY",
                                          "LRX",          "LRY", "LLX", "LLY"};

// The corners count from 1 to 8 in column order, so element i of the footprint sent must be i + 1;
// a swapped or dropped corner shows at once.
std::vector<std::string> layer(const std::string& name)
{
    return {name, "1", "2", "3", "4", "5", "6", "7", "8"};
}

class FixFootprint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(run.exporter, nullptr);
        ASSERT_NE(standIn.port(), 0);
        useServer("127.0.0.1", standIn.port());
        ASSERT_TRUE(run.set("VESKAWebURL", "/veska"));
        ASSERT_TRUE(run.set("ApolloUsername", "veska-user"));
        ASSERT_TRUE(run.set("ApolloPassword", "s3cr:et pass"));
    }

    // Tests call this again after SetUp to send the exporter elsewhere; the later values replace
    // the earlier ones.
    void useServer(const std::string& host, unsigned short port)
    {
        ASSERT_TRUE(run.set("ApolloServer", host));
        ASSERT_TRUE(run.set("ApolloServerPort", std::to_string(port)));
    }

    // Declared before the run and therefore destroyed after it: the server outlives the exporter
    // that talks to it.
    WebApplicationStandIn standIn;
    WorkflowExportRun run{"Veska Footprint korrigieren"};
};

TEST_F(FixFootprint, SendsThePatchRequestWithCornersLayerAndCredentials)
{
    ASSERT_TRUE(run.run(COLUMNS, {layer("L&#1 ä")})) << run.log();
    EXPECT_TRUE(run.failedRecords().empty()) << run.log();

    const auto requests = standIn.requests();
    ASSERT_EQ(requests.size(), 1U);
    const WebApplicationStandIn::Request& request = requests.front();
    EXPECT_EQ(request.path, "/veska/VeskaRequest");
    EXPECT_EQ(request.rawQuery.substr(0, 5), "json=");
    // A shorter query would make size() - 3 wrap around and substr throw. The three characters are
    // the encoded line feed that ends the JSON text.
    ASSERT_GE(request.rawQuery.size(), 3U);
    EXPECT_EQ(request.rawQuery.substr(request.rawQuery.size() - 3), "%0A");
    // Reserved characters of the layer name travel encoded, never as query syntax.
    EXPECT_EQ(request.rawQuery.find_first_of("&# {}\":,"), std::string::npos) << request.rawQuery;

    ASSERT_TRUE(request.json.isObject()) << request.jsonText;
    // JsonCpp returns member names sorted, so this proves which members exist but not their order
    // in the text; the comparison with the raw text below does that.
    EXPECT_EQ(request.json.getMemberNames(),
              (std::vector<std::string>{"epsgCode", "footprintArray", "layerName", "request"}));
    EXPECT_EQ(request.json["epsgCode"].asInt(), 25832);
    EXPECT_TRUE(request.json["epsgCode"].isInt());
    EXPECT_EQ(request.json["layerName"].asString(), "L&#1 ä");
    EXPECT_EQ(request.json["request"].asString(), "patchFootprint");
    const Json::Value& footprint = request.json["footprintArray"];
    ASSERT_EQ(footprint.size(), 8U);
    for (Json::ArrayIndex i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(footprint[i].asDouble(), i + 1.0);
    // The compact form: members in key order, nothing between tokens, a line feed at the end.
    EXPECT_EQ(request.jsonText.substr(0, 31), "{\"epsgCode\":25832,\"footprintArr");
    EXPECT_EQ(request.jsonText.back(), '\n');

    EXPECT_EQ(request.user, "veska-user");
    EXPECT_EQ(request.password, "s3cr:et pass");
    // The second argument is the protocol level: in these tests 2 carries the success line, 1 the
    // errors and 3 the debug output.
    EXPECT_TRUE(run.logged("Footprint für Bild-Datei 'L&#1 ä' erfolgreich korrigiert.", 2))
        << run.log();
    // Only the part before the space is searched for, so a line is also caught when the rest of
    // the password is cut off or encoded.
    for (const auto& line : run.protocol.lines)
        EXPECT_EQ(line.text.find("s3cr:et"), std::string::npos) << line.text;
}

TEST_F(FixFootprint, AnswersDecideTheRecordsOutcome)
{
    struct Case
    {
        const char* name;
        WebApplicationStandIn::Rule rule;
        bool succeeds;
        std::vector<std::string> expectedLines;
    };
    const Case cases[] = {
        {"success", {WebApplicationStandIn::Answer::SUCCESS, ""}, true, {}},
        {"failure with its reason",
         {WebApplicationStandIn::Answer::FAILURE, "x"},
         false,
         {"Fehler beim Korrigieren des Footprints für Bild 'L1'.", "Fehler: x"}},
        {"a body that is no JSON counts as success",
         {WebApplicationStandIn::Answer::NOT_JSON, ""},
         true,
         {}},
        {"an HTTP error status fails",
         {WebApplicationStandIn::Answer::SERVER_ERROR, ""},
         false,
         {"Fehler beim Korrigieren des Footprints für Bild 'L1'."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        standIn.answer(c.rule);
        ASSERT_TRUE(run.run(COLUMNS, {layer("L1")}));
        EXPECT_EQ(run.failedRecords().empty(), c.succeeds) << run.log();
        EXPECT_EQ(run.logged("Footprint für Bild-Datei 'L1' erfolgreich korrigiert.", 2),
                  c.succeeds)
            << run.log();
        for (const std::string& line : c.expectedLines)
            EXPECT_TRUE(run.logged(line, 1)) << line << "\n" << run.log();
    }
    // The body that is no JSON is kept for whoever reads the protocol at debug level.
    standIn.answer({WebApplicationStandIn::Answer::NOT_JSON, ""});
    ASSERT_TRUE(run.run(COLUMNS, {layer("L1")}));
    // One level 3 line that contains the text is enough; the wording around it is left open.
    bool bodyLogged = false;
    for (const auto& line : run.protocol.lines)
        bodyLogged |= line.level == 3 && line.text.find("Footprint patched") != std::string::npos;
    EXPECT_TRUE(bodyLogged) << run.log();
    // Four cases and the extra run make five: the failure and the HTTP error were each asked once,
    // without a second attempt.
    EXPECT_EQ(standIn.requests().size(), 5U);
}

TEST_F(FixFootprint, RefusedPortFailsWithTheHttpLayersText)
{
    useServer("127.0.0.1", TESTSUPPORT::LoopbackHttpServer::unusedPort());
    ASSERT_TRUE(run.run(COLUMNS, {layer("L&#1 ä")}));
    EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"1"});
    EXPECT_TRUE(run.logged("Fehler beim Korrigieren des Footprints für Bild 'L&#1 ä'.", 1))
        << run.log();
    const auto reasons = run.protocol.textsStartingWith("Fehler: ");
    ASSERT_EQ(reasons.size(), 1U) << run.log();
    EXPECT_NE(reasons.front().find("CANNOT_CONNECT"), std::string::npos) << reasons.front();
}

// The first two cases already fail while the connection is set up, so the reason line stays empty.
// The https address passes that step and fails later, which leaves only the general line to
// expect.
TEST_F(FixFootprint, ServerThatCannotBeAddressedFailsBeforeAnythingIsSent)
{
    struct Case
    {
        const char* name;
        std::string server;
        std::vector<std::string> expectedLines;
    };
    const Case cases[] = {
        {"no server name",
         "",
         {"Fehler beim initialisieren der Http-Verbindung zu: ",
          "Fehler beim Korrigieren des Footprints für Bild 'L1'.", "Fehler: "}},
        {"a path in the server name",
         "127.0.0.1/veska",
         {"Fehler beim initialisieren der Http-Verbindung zu: 127.0.0.1/veska",
          "Fehler beim Korrigieren des Footprints für Bild 'L1'.", "Fehler: "}},
        // https asks for TLS with certificate checks; the plain stand-in cannot answer it.
        {"https to a plain server",
         "https://127.0.0.1",
         {"Fehler beim Korrigieren des Footprints für Bild 'L1'."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        useServer(c.server, standIn.port());
        ASSERT_TRUE(run.run(COLUMNS, {layer("L1")}));
        EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"1"}) << run.log();
        for (const std::string& line : c.expectedLines)
            EXPECT_TRUE(run.logged(line, 1)) << line << "\n" << run.log();
    }
    EXPECT_TRUE(standIn.requests().empty());
}

TEST_F(FixFootprint, UnreadableCornerFailsTheRecordWithoutRequest)
{
    std::vector<std::string> bad = layer("L1");
    // Index 3 is URX. The decimal comma makes it unreadable, and the second record shows that the
    // run goes on after the failure.
    bad[3] = "3,5";
    ASSERT_TRUE(run.run(COLUMNS, {bad, layer("L2")}));
    EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"1"}) << run.log();
    const auto requests = standIn.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests.front().json["layerName"].asString(), "L2");
    EXPECT_FALSE(run.protocol.textsStartingWith("Error while validating data to export!").empty())
        << run.log();
}

TEST_F(FixFootprint, DeclaresItsElementsAndServerSettings)
{
    const UTILITIES::StringList& elements = run.exporter->getExportElements();
    ASSERT_EQ(elements.size(), COLUMNS.size());
    for (std::size_t i = 0; i < COLUMNS.size(); ++i)
        EXPECT_EQ(UTILITIES::wideToNarrow(elements[i]), COLUMNS[i]);
    const UTILITIES::Settings& settings = run.exporter->getSettings();
    // The fixture does not set the timeout, so 30 is the exporter's own default.
    const auto timeout = settings.find(UTXT("ApolloServerTimeout"));
    ASSERT_NE(timeout, settings.end());
    EXPECT_EQ(UTILITIES::wideToNarrow(timeout->second.m_value), "30");
    EXPECT_TRUE(timeout->second.m_hidden);
    const auto password = settings.find(UTXT("ApolloPassword"));
    ASSERT_NE(password, settings.end());
    EXPECT_TRUE(password->second.m_encrypted);
}
} // namespace
