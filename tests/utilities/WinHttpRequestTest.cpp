/*
 * Runs the HTTP client classes against a small server inside the test process, so whole requests
 * are checked without an outside network. The fixture opens a synchronous session; a typical test
 * then starts a server whose lambda makes the answers, points the connection at its port and sends
 * a request initialised on that connection. Results are read from both ends: return value,
 * response and error text on the client, recorded requests on the server. POST data and options
 * are set after the request is initialised and before it is sent. The last tests check failed
 * initialisation and error code names without a server.
 */
#include "support/LoopbackHttpServer.h"
#include "utilities/StringHelpers.h"
#include "utilities/WinHttpConnection.h"
#include "utilities/WinHttpSession.h"
#include "utilities/WinHttpSimpleRequest.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace UTILITIES;
using TESTSUPPORT::LoopbackHttpServer;

namespace
{
// Prefix of the text for a wrong status, a time-out and a failed TLS handshake. A refused
// connection reports "Error code: " instead of "Error: ", so this constant does not match there.
const String SEND_FAILED = UTXT("Error in WinHttpRequest::sendRequest, Error: ");

// Counts how often the whole answer is handed over.
class CountingRequest : public WinHttpSimpleRequest
{
public:
    int m_appendCalls = 0;
    int m_finishedCalls = 0;

protected:
    // Counts the call, then returns what the base version returns, so counting does not change how
    // the request behaves.
    bool appendResponse(const String& text) override
    {
        ++m_appendCalls;
        return WinHttpSimpleRequest::appendResponse(text);
    }
    void onRequestFinished(bool success) override
    {
        ++m_finishedCalls;
        WinHttpSimpleRequest::onRequestFinished(success);
    }
};

// The session is declared before the connection, so it is destroyed after it and outlives the
// connection opened on it. GoogleTest builds a new fixture for each test, so no connection state
// carries over.
class WinHttpRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the session is opened, and in both spellings because programs differ in which
        // one they read. The last argument, 1, replaces existing values, so a proxy configured on
        // the machine does not get between the request and the loopback server.
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on an
        // open session.
        ASSERT_TRUE(m_session.Initialize(false)) << wideToNarrow(m_session.getErrorMessage());
    }

    // May be called more than once in a test: the status loop uses it to aim the same connection
    // at the port of each new server.
    bool connect(unsigned int port)
    {
        return m_connection.Initialize(UTXT("127.0.0.1"), port, m_session);
    }

    // Puts the body into a single part and leaves fields it does not name, such as chunked and
    // silent, at their defaults. Callers add headers to the returned value where they need them.
    static LoopbackHttpServer::Response answer(int status, const std::string& reason,
                                               const std::string& body)
    {
        LoopbackHttpServer::Response response;
        response.status = status;
        response.reason = reason;
        response.bodyParts = {body};
        return response;
    }

    WinHttpSession m_session;
    WinHttpConnection m_connection;
};
} // namespace

TEST_F(WinHttpRequestTest, AnswerSentInSeveralChunksArrivesWholeInOneCall)
{
    // Large enough for several read blocks, with two-byte characters split between chunks.
    const std::string text = std::string(6000, 'a') + "Grüße aus Köln " + std::string(9000, 'z');
    LoopbackHttpServer server(
        [&](const LoopbackHttpServer::Request&)
        {
            LoopbackHttpServer::Response response;
            response.chunked = true;
            // The first cut falls inside a character: G and r are bytes 6000 and 6001, and ü takes
            // 6002 and 6003, so the first part ends with half of it. Converting each chunk to wide
            // text on its own would damage it; the bytes have to be joined first.
            response.bodyParts = {text.substr(0, 6003), text.substr(6003, 10), text.substr(6013)};
            return response;
        });
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(connect(server.port()));
    CountingRequest request;
    ASSERT_TRUE(request.InitializeGET(UTXT("/data?x=1"), m_connection));
    ASSERT_TRUE(request.sendRequest()) << wideToNarrow(request.getErrorMessage());
    EXPECT_EQ(request.getResponse(), narrowToWide(text));
    EXPECT_EQ(request.m_appendCalls, 1);
    EXPECT_EQ(request.m_finishedCalls, 1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/data?x=1");
}

// Only 200 counts as success for sendRequest. 201 and 204 are in the table because HTTP itself
// treats them as successes, yet they must fail here like 404 and 500.
TEST_F(WinHttpRequestTest, AnyStatusButOkFailsWithTheSendErrorText)
{
    const struct
    {
        const char* name;
        int status;
        const char* reason;
    } cases[] = {
        {"not found", 404, "Not Found"},
        {"created", 201, "Created"},
        {"no content", 204, "No Content"},
        {"server error", 500, "Internal Server Error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Server and request live for one pass of the loop. A 204 answer carries no body in HTTP,
        // hence the empty string for that case.
        LoopbackHttpServer server(
            [&](const LoopbackHttpServer::Request&)
            { return answer(c.status, c.reason, c.status == 204 ? "" : "body"); });
        ASSERT_TRUE(connect(server.port()));
        CountingRequest request;
        ASSERT_TRUE(request.InitializeGET(UTXT("/"), m_connection));
        EXPECT_FALSE(request.sendRequest());
        // With start position 0, rfind can match only at the beginning, so a result of 0 means
        // "starts with". What follows the prefix is left open.
        EXPECT_EQ(request.getErrorMessage().rfind(SEND_FAILED, 0), 0u)
            << wideToNarrow(request.getErrorMessage());
        // The body of a failed answer is not handed over, but the finishing hook still runs once,
        // so clean-up placed there also happens on failure.
        EXPECT_EQ(request.m_appendCalls, 0);
        EXPECT_EQ(request.m_finishedCalls, 1);
        EXPECT_TRUE(request.getResponse().empty());
    }
}

TEST_F(WinHttpRequestTest, UnauthorizedIsRetriedWithBasicCredentials)
{
    LoopbackHttpServer server(
        [&](const LoopbackHttpServer::Request& request)
        {
            if (request.header("authorization") != "Basic dTE6c2VjcmV0")
            {
                auto challenge = answer(401, "Unauthorized", "who are you?");
                challenge.headers = {{"WWW-Authenticate", "Basic realm=\"catalogue\""}};
                return challenge;
            }
            return answer(200, "OK", "welcome");
        });
    ASSERT_TRUE(connect(server.port()));
    WinHttpSimpleRequest request;
    // No scheme yet: the server's challenge chooses it.
    request.setCredentials(UTXT("u1"), UTXT("secret"), 0);
    ASSERT_TRUE(request.InitializePOST(UTXT("/form"), m_connection));
    // Has to follow InitializePOST: data set before it does not reach the server.
    request.setPOSTData("a=1&b=2");
    ASSERT_TRUE(request.sendRequest()) << wideToNarrow(request.getErrorMessage());
    EXPECT_EQ(request.getResponse(), UTXT("welcome"));

    // The first attempt goes out without credentials, and the missing header reads as an empty
    // string. The second must repeat the method, body and content type, so the POST data has to
    // outlast the rejected attempt.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("authorization"), "");
    EXPECT_EQ(requests[1].header("authorization"), "Basic dTE6c2VjcmV0");
    for (const auto& sent : requests)
    {
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.body, "a=1&b=2");
        EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
    }
}

TEST_F(WinHttpRequestTest, RepeatedUnauthorizedFailsAfterTheThirdRetry)
{
    LoopbackHttpServer server(
        [&](const LoopbackHttpServer::Request&)
        {
            auto challenge = answer(401, "Unauthorized", "no");
            challenge.headers = {{"WWW-Authenticate", "Basic realm=\"catalogue\""}};
            return challenge;
        });
    ASSERT_TRUE(connect(server.port()));
    WinHttpSimpleRequest request;
    request.setCredentials(UTXT("u1"), UTXT("wrong"), HTTP::WINHTTP_AUTH_SCHEME_BASIC);
    ASSERT_TRUE(request.InitializeGET(UTXT("/"), m_connection));
    EXPECT_FALSE(request.sendRequest());
    EXPECT_EQ(request.getErrorMessage().rfind(SEND_FAILED, 0), 0u);
    // One first attempt and three retries make four requests; without that limit a server that
    // keeps answering 401 would hold the client in a loop.
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(WinHttpRequestTest, RefusedConnectionIsNamedCannotConnect)
{
    // Initialize succeeds although nothing listens on the port, so the refusal only shows when the
    // request is sent.
    ASSERT_TRUE(connect(LoopbackHttpServer::unusedPort()));
    WinHttpSimpleRequest request;
    ASSERT_TRUE(request.InitializeGET(UTXT("/"), m_connection));
    EXPECT_FALSE(request.sendRequest());
    EXPECT_EQ(request.getErrorMessage(),
              UTXT("Error in WinHttpRequest::sendRequest, Error code: WINHTTP_CANNOT_CONNECT"));
}

TEST_F(WinHttpRequestTest, ServerThatNeverAnswersRunsIntoTheReceiveTimeout)
{
    LoopbackHttpServer server(
        [&](const LoopbackHttpServer::Request&)
        {
            LoopbackHttpServer::Response response;
            response.silent = true;
            return response;
        });
    ASSERT_TRUE(connect(server.port()));
    WinHttpSimpleRequest request;
    ASSERT_TRUE(request.InitializeGET(UTXT("/"), m_connection));
    // WinHTTP takes time-outs in milliseconds. The value needs a variable of its own because
    // SetOption receives an address and a size.
    const HTTP::DWORD oneSecond = 1000;
    ASSERT_TRUE(
        request.SetOption(HTTP::WINHTTP_OPTION_RECEIVE_TIMEOUT, &oneSecond, sizeof(oneSecond)));
    EXPECT_FALSE(request.sendRequest());
    EXPECT_EQ(request.getErrorMessage(), SEND_FAILED + UTXT("WINHTTP_TIMEOUT"));
}

TEST_F(WinHttpRequestTest, PostDataSetBeforeInitializePostIsNotSent)
{
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&)
                              { return answer(200, "OK", "done"); });
    ASSERT_TRUE(connect(server.port()));
    WinHttpSimpleRequest request;
    // The early data causes no error: the request still succeeds as a POST, only with an empty
    // body.
    request.setPOSTData("too=early");
    ASSERT_TRUE(request.InitializePOST(UTXT("/"), m_connection));
    ASSERT_TRUE(request.sendRequest());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].body, "");
}

TEST_F(WinHttpRequestTest, ZeroBytesInsideTheAnswerAreKept)
{
    // The explicit length, 6 + 1 + 5 = 12, is needed because building the string from the literal
    // alone would stop at the zero byte. The expected wide text needs it for the same reason.
    const std::string body("before\0after", 12);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&)
                              { return answer(200, "OK", body); });
    ASSERT_TRUE(connect(server.port()));
    WinHttpSimpleRequest request;
    ASSERT_TRUE(request.InitializeGET(UTXT("/"), m_connection));
    ASSERT_TRUE(request.sendRequest());
    EXPECT_EQ(request.getResponse(), String(UTXT("before\0after"), 12));
}

TEST_F(WinHttpRequestTest, SetConnectTimeoutKeepsThePreviousErrorText)
{
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&)
                              { return answer(404, "Not Found", ""); });
    ASSERT_TRUE(connect(server.port()));
    WinHttpSimpleRequest request;
    ASSERT_TRUE(request.InitializeGET(UTXT("/"), m_connection));
    ASSERT_FALSE(request.sendRequest());
    const String failure = request.getErrorMessage();
    // A successful call does not clear the text of an earlier failure, so callers must go by the
    // return value and not by whether a message is present.
    EXPECT_TRUE(request.setConnectTimeout(5000));
    EXPECT_EQ(request.getErrorMessage(), failure);
}

TEST_F(WinHttpRequestTest, HttpsPrefixAsksForTlsAndAPlainServerFailsTheHandshake)
{
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&)
                              { return answer(200, "OK", "plain"); });
    // The scheme in the server name selects TLS. Initialize does not contact the server, so the
    // handshake with the plain HTTP server fails only in sendRequest.
    WinHttpConnection secure;
    ASSERT_TRUE(secure.Initialize(UTXT("https://127.0.0.1"), server.port(), m_session));
    WinHttpSimpleRequest request;
    ASSERT_TRUE(request.InitializeGET(UTXT("/"), secure));
    EXPECT_FALSE(request.sendRequest());
    EXPECT_EQ(request.getErrorMessage(), SEND_FAILED + UTXT("WINHTTP_SECURE_CHANNEL_ERROR"));
    EXPECT_TRUE(request.getResponse().empty());
}

TEST(WinHttpSession, AsynchronousSessionsAreNotOffered)
{
    WinHttpSession session;
    EXPECT_FALSE(session.Initialize(true));
    EXPECT_EQ(session.getErrorMessage(),
              UTXT("Error in WinHttpSession::Initialize, Error code: NOT_SUPPORTED"));
}

TEST(WinHttpConnection, EmptyServerNameFailsWithInvalidUrl)
{
    WinHttpSession session;
    ASSERT_TRUE(session.Initialize(false));
    WinHttpConnection connection;
    // The session is valid and the port is ordinary, which leaves the empty name as the cause of
    // the failure.
    EXPECT_FALSE(connection.Initialize(UTXT(""), 80, session));
    EXPECT_EQ(connection.getErrorMessage(),
              UTXT("Error in WinHttpConnection::Initialize, Error code: WINHTTP_INVALID_URL"));
}

// Codes without an entry, including 0 for success and the system code 5, get the general text and
// not an empty string. The highest code listed checks that a lookup reaches the end of the table.
TEST(WinHttpHandle, ErrorCodeNames)
{
    const struct
    {
        const char* name;
        HTTP::DWORD code;
        String expected;
    } cases[] = {
        {"time-out", 12002, UTXT("WINHTTP_TIMEOUT")},
        {"refused", 12029, UTXT("WINHTTP_CANNOT_CONNECT")},
        {"invalid handle", 6, UTXT("INVALID_HANDLE")},
        {"revocation", 12057, UTXT("WINHTTP_CERT_REV_FAILED")},
        {"last of the table", 12186, UTXT("WINHTTP_CLIENT_CERT_NO_ACCESS_PRIVATE_KEY")},
        {"access denied", 5, UTXT("Unknown WinHTTP error code.")},
        {"success", 0, UTXT("Unknown WinHTTP error code.")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WinHttpHandle::getErrorCodeName(c.code), c.expected);
    }
}
