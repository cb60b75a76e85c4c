/*
 * Sends requests through the WinHTTP calls to a server on the loopback address and checks both
 * what the caller gets and what the server received. The fixture keeps the session and connection,
 * while the tests own their request handles. A request goes through send, writing of the remaining
 * body, receive, then queries and reads; calls made too early fail. Error codes are read right
 * after the failing call, because a later call can replace them.
 */
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <http/WinHttp.h>
#include <memory>

using namespace HTTP;
using TESTSUPPORT::LoopbackHttpServer;

namespace
{
// unique_ptr skips its deleter for a null pointer, so a handle that failed to open never reaches
// WinHttpCloseHandle, which would fail with ERROR_INVALID_HANDLE.
struct HandleCloser
{
    void operator()(InternetHandle* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<InternetHandle, HandleCloser>;

LoopbackHttpServer::Response okAnswer(const std::string& body)
{
    LoopbackHttpServer::Response response;
    response.bodyParts = {body};
    return response;
}

class WinHttpApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Exempts the loopback address from proxies set in the environment of the test run, in
        // both spellings. Running before each test, this also restores what the proxy test unsets.
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        setenv("no_proxy", "127.0.0.1,localhost", 1);
    }

    // Runs even after a failed assertion, so the dead proxy of one test does not reach the next.
    void TearDown() override { unsetenv("http_proxy"); }

    // Opening a second request in one test replaces, and so closes, the session and connection of
    // the first.
    Handle openRequest(const LoopbackHttpServer& server, const std::string& verb,
                       DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY)
    {
        m_session.reset(WinHttpOpen("", access, 0));
        m_connection.reset(WinHttpConnect(m_session.get(), "127.0.0.1", server.port()));
        return Handle(WinHttpOpenRequest(m_connection.get(), verb, "/path", 0));
    }

    // Stops both at the end of the body (0 bytes available) and on a failed call, so a broken
    // transfer shows only as a text shorter than expected.
    static std::string readAll(InternetHandle* request)
    {
        std::string answer;
        DWORD available = 0;
        while (WinHttpQueryDataAvailable(request, available) && available > 0)
        {
            std::string block(available, '\0');
            DWORD read = 0;
            if (!WinHttpReadData(request, block.data(), available, read))
                break;
            // Only the first read bytes are data; a read may fill less than the block.
            answer.append(block, 0, read);
        }
        return answer;
    }

    Handle m_session;
    Handle m_connection;
};
} // namespace

TEST_F(WinHttpApiTest, PostSendsTheWrittenBodyAndReadsTheAnswerInBlocks)
{
    const std::string big(20000, 'x');
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return okAnswer(big); });
    Handle request = openRequest(server, "POST");
    ASSERT_TRUE(request);
    ASSERT_TRUE(
        WinHttpAddRequestHeaders(request.get(), "X-One: 1\r\nX-Two: 2", WINHTTP_ADDREQ_FLAG_ADD));
    // Names match without regard to case, and this second add replaces the value 1 instead of
    // joining to it.
    ASSERT_TRUE(
        WinHttpAddRequestHeaders(request.get(), "x-one: replaced", WINHTTP_ADDREQ_FLAG_ADD));
    // The total of 5 announces more than the 2 bytes given here; the 3 bytes of WinHttpWriteData
    // complete the body to "abcde".
    ASSERT_TRUE(WinHttpSendRequest(request.get(), "ab", 2, 5));
    DWORD written = 0;
    ASSERT_TRUE(WinHttpWriteData(request.get(), "cde", 3, &written));
    EXPECT_EQ(written, 3u);
    ASSERT_TRUE(WinHttpReceiveResponse(request.get()));
    DWORD status = 0;
    ASSERT_TRUE(WinHttpQueryHeaders(request.get(),
                                    WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, status));
    EXPECT_EQ(status, 200u);
    DWORD available = 0;
    // Asking for the size consumes nothing, since readAll still gets all 20000 bytes afterwards.
    ASSERT_TRUE(WinHttpQueryDataAvailable(request.get(), available));
    EXPECT_GT(available, 0u);
    EXPECT_LT(available, big.size());
    EXPECT_EQ(readAll(request.get()), big);

    ASSERT_EQ(server.requests().size(), 1u);
    // A named copy keeps the reference below valid.
    const auto requests = server.requests();
    const auto& sent = requests[0];
    EXPECT_EQ(sent.target, "/path");
    EXPECT_EQ(sent.body, "abcde");
    EXPECT_EQ(sent.header("x-one"), "replaced");
    EXPECT_EQ(sent.header("x-two"), "2");
    EXPECT_EQ(sent.header("expect"), "");
}

TEST_F(WinHttpApiTest, CallsOutOfOrderFailWithTheirCodes)
{
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return okAnswer("x"); });
    Handle request = openRequest(server, "GET");
    ASSERT_TRUE(request);
    DWORD written = 0;
    EXPECT_FALSE(WinHttpWriteData(request.get(), "a", 1, &written));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    EXPECT_FALSE(WinHttpReceiveResponse(request.get()));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    DWORD available = 0;
    EXPECT_FALSE(WinHttpQueryDataAvailable(request.get(), available));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    // A session stands where a connection is needed.
    EXPECT_FALSE(WinHttpOpenRequest(m_session.get(), "GET", "/", 0));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    EXPECT_FALSE(WinHttpCloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    ASSERT_TRUE(WinHttpSendRequest(request.get(), nullptr, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request.get()));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD supported = 0, first = 0, target = 0;
    // The plain answer has no WWW-Authenticate header to report.
    EXPECT_FALSE(WinHttpQueryAuthSchemes(request.get(), supported, first, target));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_HEADER_NOT_FOUND);
}

TEST_F(WinHttpApiTest, AuthSchemesOfAChallengeAreReportedWithTheFirstOffered)
{
    LoopbackHttpServer server(
        [&](const LoopbackHttpServer::Request&)
        {
            LoopbackHttpServer::Response response;
            response.status = 401;
            response.reason = "Unauthorized";
            response.headers = {{"WWW-Authenticate", "Negotiate"},
                                {"WWW-Authenticate", "Basic realm=\"x\""}};
            return response;
        });
    Handle request = openRequest(server, "GET");
    ASSERT_TRUE(WinHttpSendRequest(request.get(), nullptr, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request.get()));
    // WINHTTP_AUTH_TARGET_SERVER is 0, so target starts at 99 to show that the call really sets
    // it.
    DWORD supported = 0, first = 0, target = 99;
    ASSERT_TRUE(WinHttpQueryAuthSchemes(request.get(), supported, first, target));
    EXPECT_EQ(supported, WINHTTP_AUTH_SCHEME_NEGOTIATE | WINHTTP_AUTH_SCHEME_BASIC);
    EXPECT_EQ(first, WINHTTP_AUTH_SCHEME_NEGOTIATE);
    EXPECT_EQ(target, WINHTTP_AUTH_TARGET_SERVER);
}

TEST_F(WinHttpApiTest, DefaultProxyComesFromTheEnvironmentAndNoProxyIgnoresIt)
{
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return okAnswer("x"); });
    // A proxy that refuses every connection, and no exception for the loopback address.
    const std::string deadProxy = "http://127.0.0.1:1";
    setenv("http_proxy", deadProxy.c_str(), 1);
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");

    Handle viaProxy = openRequest(server, "GET");
    ASSERT_TRUE(WinHttpSendRequest(viaProxy.get(), nullptr, 0, 0));
    // Sending has already succeeded; the failed connection comes out only here.
    EXPECT_FALSE(WinHttpReceiveResponse(viaProxy.get()));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_CANNOT_CONNECT);

    Handle direct = openRequest(server, "GET", WINHTTP_ACCESS_TYPE_NO_PROXY);
    ASSERT_TRUE(WinHttpSendRequest(direct.get(), nullptr, 0, 0));
    EXPECT_TRUE(WinHttpReceiveResponse(direct.get()));
    // Only the direct request arrived.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WinHttpApiTest, OptionsNeedADwordBuffer)
{
    Handle session(WinHttpOpen("", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, 0));
    const DWORD value = 1000;
    EXPECT_TRUE(
        WinHttpSetOption(session.get(), WINHTTP_OPTION_CONNECT_TIMEOUT, &value, sizeof(value)));
    // 2 bytes are fewer than the 4 of a DWORD.
    EXPECT_FALSE(WinHttpSetOption(session.get(), WINHTTP_OPTION_CONNECT_TIMEOUT, &value, 2));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(WinHttpSetOption(session.get(), 9999, &value, sizeof(value)));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INVALID_OPTION);
}
