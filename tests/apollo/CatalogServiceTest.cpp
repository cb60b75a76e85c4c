#include "apollo/CatalogService.h"

#include "apollo/AggregateItem.h"
#include "apollo/GranuleItem.h"
#include "apollo/GranuleQuery.h"
#include "support/CatalogueStandIn.h"
#include "support/LoopbackHttpServer.h"
#include "utilities/JsonHelpers.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace APOLLO_LIB;
using TESTSUPPORT::CatalogueStandIn;
using UTILITIES::String;

namespace
{
// The path is repeated here on purpose and not taken from the library, so that a change of the
// address there makes the tests fail.
const char* const SERVICE_PATH = "/erdas-apollo/kestova/catalogService";

class CatalogServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps requests to the loopback address from going through a proxy named in the
        // environment. Both spellings are set because programs differ in which one they read, and
        // the last argument replaces values already present.
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        setenv("no_proxy", "127.0.0.1,localhost", 1);
    }

    // A service connected to the stand-in as user u1.
    void connect(CatalogService& service, CatalogueStandIn& standIn,
                 const String& password = L"secret")
    {
        // A failed ASSERT in a helper returns from the helper only; the calling test is marked as
        // failed but continues.
        ASSERT_TRUE(standIn.isRunning()) << standIn.getError();
        ServerConnectionInfo server;
        server.m_host = L"127.0.0.1";
        server.m_port = standIn.port();
        server.m_user = L"u1";
        server.m_password = password;
        ASSERT_TRUE(service.connect(server)) << UTILITIES::wideToNarrow(service.getErrorMessage());
    }

    // root (catalogue item) <- flight (aggregate).
    void addTree(CatalogService& service)
    {
        // The root has no parent, which a plain catalogue item may lack when it is added. Both
        // items go in one call, the parent ahead of its child.
        auto root = std::make_shared<CatalogItem>();
        root->m_name.setValue(L"root");
        auto flight = std::make_shared<AggregateItem>();
        flight->m_name.setValue(L"flight");
        flight->m_parent.setValue(L"root");
        std::map<String, String> added;
        ASSERT_TRUE(service.addItems({root, flight}, added))
            << UTILITIES::wideToNarrow(service.getErrorMessage());
    }

    static std::shared_ptr<GranuleItem> granule(const String& name, const String& parent)
    {
        // Sets just what adding a granule requires. The file is derived from the name: a1 gives
        // /data/a1.tif.
        auto item = std::make_shared<GranuleItem>();
        item->m_name.setValue(name);
        item->m_parent.setValue(parent);
        item->m_granuleFile.setValue(UTILITIES::FileName(L"/data/" + name + L".tif"));
        return item;
    }
};

Json::Value lastRequest(CatalogueStandIn& standIn)
{
    // Without any request the result is a null value, whose members are null as well, so
    // comparisons in the test fail normally. The size is tested first because size() - 1 would
    // wrap round for an empty array.
    const Json::Value requests = standIn.requests();
    return requests.isArray() && requests.size() > 0 ? requests[requests.size() - 1]
                                                     : Json::Value();
}
} // namespace

TEST_F(CatalogServiceTest, DeletePostsThePercentEncodedRequestAndTheUser)
{
    CatalogueStandIn standIn;
    Json::Value items;
    ASSERT_TRUE(UTILITIES::parseJson(R"([{"name":"a1","type":"GranuleItem"}])", items));
    // The item is put there directly, so the delete below is the only request that matters and has
    // something to remove.
    ASSERT_TRUE(standIn.putItems(items));
    CatalogService service;
    connect(service, standIn);
    ASSERT_TRUE(service.deleteItem(L"a1", L"GranuleItem"))
        << UTILITIES::wideToNarrow(service.getErrorMessage());

    const Json::Value request = lastRequest(standIn);
    EXPECT_EQ(request["method"].asString(), "POST");
    EXPECT_EQ(request["path"].asString(), SERVICE_PATH);
    EXPECT_EQ(request["contentType"].asString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(request["basicUser"].asString(), "u1");
    // The whole body is compared because the encoding itself is under test: every quote, brace and
    // colon of the JSON is escaped, and the %0A before &user is the line end that writeJson
    // appends. The decoded form below must give the same JSON again.
    EXPECT_EQ(request["body"].asString(),
              "requestData=%7B%22items%22%3A%5B%7B%22name%22%3A%22a1%22%2C%22type%22%3A%22"
              "GranuleItem%22%7D%5D%2C%22options%22%3A%7B%22version%22%3A%22Apollo2011%22%7D%2C%22"
              "type%22%3A%22deleteItem%22%7D%0A&user=u1");
    EXPECT_EQ(request["form"]["requestData"].asString(),
              "{\"items\":[{\"name\":\"a1\",\"type\":\"GranuleItem\"}],\"options\":{\"version\":"
              "\"Apollo2011\"},\"type\":\"deleteItem\"}\n");
    EXPECT_EQ(standIn.items().size(), 0u);
}

TEST_F(CatalogServiceTest, ErrorAnswerFailsWithTheServersMessage)
{
    CatalogueStandIn standIn;
    Json::Value mode;
    mode["mode"] = "error";
    mode["errorMessage"] = "Element gesperrt: a1";
    ASSERT_TRUE(standIn.configure(mode));
    CatalogService service;
    connect(service, standIn);
    EXPECT_FALSE(service.deleteItem(L"a1", L"GranuleItem"));
    EXPECT_EQ(service.getErrorMessage(), L"Element gesperrt: a1");
    EXPECT_TRUE(service.hasRequestFailed());
}

TEST_F(CatalogServiceTest, AnswerThatIsNotJsonFailsWithAnEmptyErrorText)
{
    CatalogueStandIn standIn;
    Json::Value mode;
    mode["mode"] = "garbage";
    ASSERT_TRUE(standIn.configure(mode));
    CatalogService service;
    connect(service, standIn);
    EXPECT_FALSE(service.updateItems({granule(L"a1", L"flight")}));
    // The text stays empty although the call failed, so an empty message does not mean success;
    // callers have to go by the return value or hasRequestFailed.
    EXPECT_TRUE(service.getErrorMessage().empty());
    EXPECT_TRUE(service.hasRequestFailed());
}

TEST_F(CatalogServiceTest, HttpFailureNamesTheServiceAddress)
{
    CatalogueStandIn standIn;
    Json::Value mode;
    mode["mode"] = "status";
    mode["status"] = 500;
    ASSERT_TRUE(standIn.configure(mode));
    CatalogService service;
    connect(service, standIn);
    EXPECT_FALSE(service.deleteItem(L"a1", L"GranuleItem"));
    const String expected = L"Error while sending request to 127.0.0.1:" +
                            UTILITIES::toString(static_cast<unsigned int>(standIn.port())) +
                            L"/erdas-apollo/kestova/catalogService. Error: Error in "
                            L"WinHttpRequest::sendRequest, Error: ";
    // rfind with position 0 tests for a prefix. Only the part up to the last "Error: " is fixed;
    // what follows depends on the transport and is left open.
    EXPECT_EQ(service.getErrorMessage().rfind(expected, 0), 0u)
        << UTILITIES::wideToNarrow(service.getErrorMessage());
}

TEST_F(CatalogServiceTest, QuerySkipsElementsOfUnknownType)
{
    CatalogueStandIn standIn;
    Json::Value items;
    UTILITIES::parseJson(
        R"([{"name":"x","type":"FooItem"},{"name":"g1","type":"GranuleItem","parent":"p",)"
        R"("co_file_uri":"/data/g1.tif"},{"name":"c1","type":"CatalogItem"}])",
        items);
    ASSERT_TRUE(standIn.putItems(items));
    CatalogService service;
    connect(service, standIn);
    const CatalogItemList found = service.queryItems(CatalogQuery(L"CatalogItem"));
    // FooItem is left out without failing the query, and the others keep their order, so g1 moves
    // up to index 0.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->getTypeName(), L"GranuleItem");
    EXPECT_EQ(found[0]->m_name.m_value, L"g1");
    // The list holds base class pointers. The cast succeeds only if the service made an object of
    // the class that the answer's type names, and the file path exists in that class alone.
    auto* g1 = dynamic_cast<GranuleItem*>(found[0].get());
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g1->m_granuleFile.m_value.getFullPath(), L"/data/g1.tif");
    EXPECT_EQ(found[1]->getTypeName(), L"CatalogItem");

    const Json::Value request = lastRequest(standIn)["request"];
    EXPECT_EQ(request["type"].asString(), "queryItem");
    EXPECT_EQ(request["options"]["classType"].asString(), "CatalogItem");
    EXPECT_EQ(request["options"]["profile"].asString(), "default");
    EXPECT_EQ(request["options"]["version"].asString(), "Apollo2011");
}

TEST_F(CatalogServiceTest, AddReturnsTheNamesTheServerAssigned)
{
    CatalogueStandIn standIn;
    CatalogService service;
    connect(service, standIn);
    addTree(service);

    String first;
    ASSERT_TRUE(service.addItem(granule(L"a1", L"flight"), first));
    EXPECT_EQ(first, L"a1");
    String second;
    ASSERT_TRUE(service.addItem(granule(L"a1", L"flight"), second));
    EXPECT_EQ(second, L"a1_1");

    const Json::Value sent = lastRequest(standIn)["request"];
    EXPECT_EQ(sent["type"].asString(), "addItem");
    EXPECT_EQ(sent["items"][0]["userRights"].size(), 3u);
}

TEST_F(CatalogServiceTest, AddOfAnItemTheAnswerDoesNotNameGivesAnEmptyName)
{
    CatalogueStandIn standIn;
    Json::Value mode;
    mode["mode"] = "answer";
    mode["responseData"] = Json::Value(Json::arrayValue);
    ASSERT_TRUE(standIn.configure(mode));
    CatalogService service;
    connect(service, standIn);
    // Starts with a text so that the check can tell a cleared result from an untouched one. The
    // add itself still counts as successful.
    String added = L"stale";
    EXPECT_TRUE(service.addItem(granule(L"a1", L"flight"), added));
    EXPECT_TRUE(added.empty());
}

TEST_F(CatalogServiceTest, ItemThatCannotBeWrittenSendsNothing)
{
    CatalogueStandIn standIn;
    CatalogService service;
    connect(service, standIn);
    auto item = std::make_shared<GranuleItem>();
    item->m_parent.setValue(L"flight");
    String added;
    EXPECT_FALSE(service.addItem(item, added));
    EXPECT_EQ(service.getErrorMessage(),
              L"Granule element has no 'granuleURI', needed for adding.");
    EXPECT_EQ(standIn.requests().size(), 0u);
}

TEST_F(CatalogServiceTest, GranuleRoundTripThroughParentAndNameRestrictions)
{
    CatalogueStandIn standIn;
    CatalogService service;
    connect(service, standIn);
    addTree(service);

    auto item = granule(L"a1", L"flight");
    UTILITIES::DateTime acquired;
    acquired.m_date.setValue(UTILITIES::Date(3, 2, 2012));
    acquired.m_time.setValue(UTILITIES::Time(10, 5, 7.8));
    item->m_acquisitionDate.setValue(acquired);
    item->setMetadata(L"sensor", L"DMC");
    item->setMetadata(L"gsd", 0.2);
    item->addTag(L"Luftbild");
    UTILITIES::Line2D footprint;
    footprint.addPoint(UTILITIES::Point2D(7.0, 50.0));
    footprint.addPoint(UTILITIES::Point2D(7.1, 50.1));
    item->m_footprint.setValue(footprint);
    String added;
    // Three granules, so that each restriction has one to reject: b2 fails the name pattern a%, a9
    // has the wrong parent, and only a1 meets both. If the restrictions were joined by "or", or
    // one were lost, more than one item would be found.
    ASSERT_TRUE(service.addItem(item, added));
    ASSERT_TRUE(service.addItem(granule(L"b2", L"flight"), added));
    ASSERT_TRUE(service.addItem(granule(L"a9", L"root"), added));

    GranuleQuery query;
    query.setProfile(CatalogQuery::PROFILE_FULL);
    query.addRestriction(CatalogQuery::createParentRestriction(L"flight"));
    query.addRestriction(
        CatalogQuery::createNameRestriction(L"a%", SimpleRestriction::OPERATION_LIKE));
    const CatalogItemList found = service.queryItems(query);
    ASSERT_EQ(found.size(), 1u) << UTILITIES::wideToNarrow(service.getErrorMessage());
    auto* read = dynamic_cast<GranuleItem*>(found[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_name.m_value, L"a1");
    EXPECT_EQ(read->m_parent.m_value, L"flight");
    EXPECT_EQ(read->m_acquisitionDate.m_value.m_date.m_value, UTILITIES::Date(3, 2, 2012));
    // The time was 10:05:07.8; seconds are written whole, so 7.0 comes back.
    EXPECT_EQ(read->m_acquisitionDate.m_value.m_time.m_value, UTILITIES::Time(10, 5, 7.0));
    EXPECT_EQ(read->m_textMetadata.m_value.at(L"sensor"), L"DMC");
    EXPECT_DOUBLE_EQ(read->m_realMetadata.m_value.at(L"gsd"), 0.2);
    EXPECT_EQ(read->m_tags.m_value, (UTILITIES::StringList{L"Luftbild"}));
    EXPECT_EQ(read->m_footprint.m_value.getNumberOfPoints(), 2u);

    // The query can be used again: setting a profile replaces the former one and keeps the
    // restrictions, so the same granule is found, now without its metadata.
    query.setProfile(CatalogQuery::PROFILE_MIN);
    const CatalogItemList minimal = service.queryItems(query);
    ASSERT_EQ(minimal.size(), 1u);
    EXPECT_FALSE(minimal[0]->m_textMetadata.m_isSet);
}

TEST_F(CatalogServiceTest, ParentNameWithQuotesStillSelectsItsChildren)
{
    CatalogueStandIn standIn;
    CatalogService service;
    connect(service, standIn);
    addTree(service);
    auto maps = std::make_shared<AggregateItem>();
    maps->m_name.setValue(L"O'Brien's maps");
    maps->m_parent.setValue(L"root");
    String added;
    ASSERT_TRUE(service.addItem(maps, added));
    ASSERT_TRUE(service.addItem(granule(L"m1", L"O'Brien's maps"), added));
    // A granule below another parent, so that a restriction which matched everything would be
    // noticed.
    ASSERT_TRUE(service.addItem(granule(L"f1", L"flight"), added));

    GranuleQuery query;
    // Here the doubled quotes are put to use: the SQL has to be valid and has to match the name
    // with its single quotes, which the text comparison in the query tests cannot show.
    query.addRestriction(CatalogQuery::createParentRestriction(L"O'Brien's maps"));
    const CatalogItemList found = service.queryItems(query);
    ASSERT_EQ(found.size(), 1u) << UTILITIES::wideToNarrow(service.getErrorMessage());
    EXPECT_EQ(found[0]->m_name.m_value, L"m1");
}

TEST_F(CatalogServiceTest, FormSeparatorsInsideValuesCannotChangeTheUserField)
{
    CatalogueStandIn standIn;
    CatalogService service;
    connect(service, standIn);
    // Each character would change the form if sent bare: & would start a second user field, %26
    // would decode to & and + to a space. The delete fails since no such item exists, but the
    // request still arrives and can be examined. Exactly two fields must be left, requestData and
    // user.
    EXPECT_FALSE(service.deleteItem(L"a1&user=admin%26+x", L"GranuleItem"));
    const Json::Value request = lastRequest(standIn);
    EXPECT_EQ(request["form"]["user"].asString(), "u1");
    EXPECT_EQ(request["request"]["items"][0]["name"].asString(), "a1&user=admin%26+x");
    EXPECT_EQ(request["form"].size(), 2u);
}

TEST_F(CatalogServiceTest, CredentialsAreCheckedByTheServer)
{
    CatalogueStandIn standIn({"--user", "u1:secret"});
    CatalogService wrong;
    connect(wrong, standIn, L"guess");
    EXPECT_FALSE(wrong.deleteItem(L"a1", L"GranuleItem"));
    EXPECT_NE(
        wrong.getErrorMessage().find(L". Error: Error in WinHttpRequest::sendRequest, Error: "),
        String::npos)
        << UTILITIES::wideToNarrow(wrong.getErrorMessage());
    // Counted before the second service sends anything. Connecting alone sends no request, so all
    // four recorded ones stem from the single refused delete.
    EXPECT_EQ(standIn.requests().size(), 4u);

    CatalogService right;
    connect(right, standIn);
    EXPECT_FALSE(right.deleteItem(L"a1", L"GranuleItem"));
    // Accepted by the server, refused by the service: the item does not exist.
    EXPECT_EQ(right.getErrorMessage(), L"GranuleItem 'a1' does not exist.");
}

TEST_F(CatalogServiceTest, UnconnectedServiceFailsWithoutAMessage)
{
    CatalogService service;
    EXPECT_FALSE(service.deleteItem(L"a1", L"GranuleItem"));
    // An empty list is also what a query without hits returns, and no message is set either, so
    // the result does not reveal that connect was never called.
    EXPECT_TRUE(service.queryItems(GranuleQuery()).empty());
    EXPECT_TRUE(service.getErrorMessage().empty());
}

TEST_F(CatalogServiceTest, RefusedConnectionIsReportedPerOperation)
{
    ServerConnectionInfo server;
    server.m_host = L"127.0.0.1";
    server.m_port = TESTSUPPORT::LoopbackHttpServer::unusedPort();
    CatalogService service;
    // Connecting succeeds although nothing listens on that port: the server is first contacted by
    // an operation, and the error appears there.
    ASSERT_TRUE(service.connect(server));
    EXPECT_FALSE(service.deleteItem(L"a1", L"GranuleItem"));
    EXPECT_NE(service.getErrorMessage().find(
                  L"Error in WinHttpRequest::sendRequest, Error code: WINHTTP_CANNOT_CONNECT"),
              String::npos)
        << UTILITIES::wideToNarrow(service.getErrorMessage());
}

TEST_F(CatalogServiceTest, HttpsServerWithUntrustedCertificateIsRefused)
{
    CatalogueStandIn standIn({"--tls"});
    ASSERT_TRUE(standIn.isRunning()) << standIn.getError();
    ServerConnectionInfo server;
    // The scheme in the host selects TLS. The connect helper is not used as it always gives the
    // bare address.
    server.m_host = L"https://127.0.0.1";
    server.m_port = standIn.port();
    CatalogService service;
    ASSERT_TRUE(service.connect(server));
    EXPECT_FALSE(service.deleteItem(L"a1", L"GranuleItem"));
    EXPECT_NE(service.getErrorMessage().find(L"Error: WINHTTP_SECURE_INVALID_CA"), String::npos)
        << UTILITIES::wideToNarrow(service.getErrorMessage());
    EXPECT_EQ(standIn.requests().size(), 0u);
}
