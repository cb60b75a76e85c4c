/*
 * Serves HTTP on a loopback port from one background thread, so that tests can script the answers
 * and look at the requests. The constructor listens before it starts the thread; the thread
 * accepts one connection at a time, reads one request, records it, asks the handler for a
 * response, sends it and closes. The recorded list is shared with the calling thread under a
 * mutex. A pipe carries the stop signal: the destructor writes to it, joins the thread and only
 * then closes the descriptors.
 */
#include "LoopbackHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TESTSUPPORT
{
namespace
{
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool sendAll(int socket, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size())
    {
        // send may take only part of the data, so the loop goes on from sent. MSG_NOSIGNAL turns a
        // connection closed by the client into an error return instead of a SIGPIPE that would end
        // the test program.
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

std::string LoopbackHttpServer::Request::header(const std::string& lowerCaseName) const
{
    auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler))
{
    if (::pipe(m_stopPipe) != 0)
        return;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (m_stopPipe[1] >= 0)
    {
        const char stop = 's';
        [[maybe_unused]] ssize_t written = ::write(m_stopPipe[1], &stop, 1);
    }
    // The thread is not joinable when the constructor returned early. Joining comes before closing
    // because the thread still polls these descriptors.
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listener, m_stopPipe[0], m_stopPipe[1]})
    {
        if (fd >= 0)
            ::close(fd);
    }
}

unsigned short LoopbackHttpServer::unusedPort()
{
    // The socket is bound but never listens, and closing it frees the port again, so a connection
    // there is refused unless someone takes the port in between.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::run()
{
    for (;;)
    {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            return;
        // Checked before the listener, so a stop wins over a connection that is waiting as well.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN)
        {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
            {
                serve(connection);
                ::close(connection);
            }
        }
    }
}

void LoopbackHttpServer::serve(int connection)
{
    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos)
    {
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return;
        data.append(buffer, static_cast<std::size_t>(n));
        // A TLS handshake (record type 22) never ends in a blank line: answer in plain HTTP, as
        // a plain server would, so that the client fails at once instead of waiting.
        if (data[0] == '\x16')
        {
            sendAll(connection, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
            return;
        }
    }

    Request request;
    std::size_t lineStart = 0;
    std::size_t lineEnd = data.find("\r\n");
    const std::string requestLine = data.substr(0, lineEnd);
    const auto firstBlank = requestLine.find(' ');
    const auto secondBlank = requestLine.find(' ', firstBlank + 1);
    request.method = requestLine.substr(0, firstBlank);
    // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is 6 - 3 - 1 = 2 characters
    // from position 4.
    request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    lineStart = lineEnd + 2;
    // headerEnd is the position of the last header's own line end, so that header is still read;
    // lineStart then lands at headerEnd + 2, which ends the loop.
    while (lineStart < headerEnd)
    {
        lineEnd = data.find("\r\n", lineStart);
        const std::string line = data.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        if (colon != std::string::npos)
            request.headers[lowerCase(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
        lineStart = lineEnd + 2;
    }
    const std::size_t length =
        static_cast<std::size_t>(std::atoll(request.header("content-length").c_str()));
    // The bytes after the blank line may already hold part or all of the body; only the rest is
    // received.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length)
    {
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }

    {
        // Recorded before the answer is sent, so a client that has its answer finds its request in
        // the list. The lock ends before the handler runs, so the handler may call requests()
        // itself.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }
    const Response response = m_handler(request);
    if (response.silent)
    {
        // Holds the connection open without an answer until the destructor writes its stop byte.
        // Nobody reads that byte, so run() sees it as well and returns.
        pollfd stop = {m_stopPipe[0], POLLIN, 0};
        ::poll(&stop, 1, -1);
        return;
    }

    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason +
                       "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
    {
        std::size_t total = 0;
        for (const std::string& part : response.bodyParts)
            total += part.size();
        head += "Content-Length: " + std::to_string(total) + "\r\n";
    }
    head += "\r\n";
    if (!sendAll(connection, head))
        return;
    for (const std::string& part : response.bodyParts)
    {
        // A chunk of size 0 would end the body, so empty parts are skipped. The size line is
        // hexadecimal: 26 bytes give "1a".
        if (response.chunked && !part.empty())
        {
            char size[32];
            std::snprintf(size, sizeof(size), "%zx\r\n", part.size());
            if (!sendAll(connection, size + part + "\r\n"))
                return;
        }
        else if (!response.chunked && !sendAll(connection, part))
            return;
    }
    if (response.chunked)
        sendAll(connection, "0\r\n\r\n");
    ::shutdown(connection, SHUT_WR);
}
} // namespace TESTSUPPORT
