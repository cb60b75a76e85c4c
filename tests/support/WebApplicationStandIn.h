#pragma once

#include "support/LoopbackHttpServer.h"

#include <json/value.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace TESTSUPPORT
{
// The customer web applications as the workflows see them: GET <prefix><service>?json=<JSON>
// on 127.0.0.1, with Basic credentials. Every request is recorded; the answer follows the rule a
// test sets (success unless told otherwise).
class WebApplicationStandIn
{
public:
    struct Request
    {
        // The path without the query.
        std::string path;
        // The query as sent, still percent-encoded.
        std::string rawQuery;
        // The decoded text of the query's "json" value and that text parsed (null when it is
        // no JSON).
        std::string jsonText;
        Json::Value json;
        // From a Basic authorization header; empty without one.
        std::string user;
        std::string password;
    };

    enum class Answer
    {
        // {"response":"success"}
        SUCCESS,
        // {"response":"failure","errorMessage":<errorMessage>}
        FAILURE,
        // A plain-text body that is no JSON, status 200.
        NOT_JSON,
        // Status 500 with a short text.
        SERVER_ERROR,
        // Arrays nested DEEP_NESTING levels deep ("[[[...]]]"), status 200: valid JSON that no
        // reader with a depth limit takes.
        DEEPLY_NESTED,
    };

    struct Rule
    {
        Answer answer = Answer::SUCCESS;
        std::string errorMessage;
    };

    using Rules = std::function<Rule(const Request&)>;

    static constexpr std::size_t DEEP_NESTING = 100000;

    WebApplicationStandIn();
    WebApplicationStandIn(const WebApplicationStandIn&) = delete;
    WebApplicationStandIn& operator=(const WebApplicationStandIn&) = delete;

    // 0 when the server could not start.
    unsigned short port() const { return m_server.port(); }
    // The same answer to every request.
    void answer(const Rule& rule);
    // An answer chosen per request (called on the server's thread).
    void answer(Rules rules);
    std::vector<Request> requests() const;

    // RFC 3986 percent-decoding (a "+" stays a "+").
    static std::string percentDecode(const std::string& text);

private:
    LoopbackHttpServer::Response handle(const LoopbackHttpServer::Request& request);

    mutable std::mutex m_mutex;
    Rules m_rules;
    std::vector<Request> m_requests;
    // Last, so that it stops before the members its handler uses go.
    LoopbackHttpServer m_server;
};
} // namespace TESTSUPPORT
