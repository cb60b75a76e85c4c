#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TESTSUPPORT
{
// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of HTTP clients. A handler
// decides every answer; each connection carries one request and is closed after the answer.
// Requests are recorded. The server stops when the object is destroyed.
class LoopbackHttpServer
{
public:
    struct Request
    {
        std::string method;
        std::string target;
        // Header names in lower case.
        std::map<std::string, std::string> headers;
        std::string body;

        std::string header(const std::string& lowerCaseName) const;
    };

    struct Response
    {
        int status = 200;
        std::string reason = "OK";
        std::vector<std::pair<std::string, std::string>> headers;
        // Sent one after the other; with chunked, each as a chunk of its own.
        std::vector<std::string> bodyParts;
        bool chunked = false;
        // Never answer: the connection stays open until the server stops.
        bool silent = false;
    };

    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler);
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
    ~LoopbackHttpServer();

    // 0 when the server could not start.
    unsigned short port() const { return m_port; }
    std::vector<Request> requests() const;

    // A port of 127.0.0.1 on which nobody listens: bound once, then released.
    static unsigned short unusedPort();

private:
    void run();
    void serve(int connection);

    Handler m_handler;
    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    unsigned short m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};
} // namespace TESTSUPPORT
