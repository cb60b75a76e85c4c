/*
 * Starts a Python server script as a child process, learns its port from the first line it prints,
 * and then talks to it over HTTP or HTTPS with libcurl. The constructor sets the port last, so a
 * port of 0 marks a failed start, and requests are refused in that state. The public request
 * methods build on one blocking function that reports success only for status 200. The destructor
 * ends the child and waits for it.
 */
#include "CatalogueStandIn.h"

#include <curl/curl.h>
#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TESTSUPPORT
{
namespace
{
size_t collect(char* data, size_t size, size_t count, void* user)
{
    // libcurl may deliver a body in several pieces, so each is appended. Returning any other count
    // than the one received would make it abort the transfer.
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct CurlDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

bool parse(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}
} // namespace

CatalogueStandIn::CatalogueStandIn(const std::vector<std::string>& extraArguments)
{
    int output[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that adddup2 makes
    // as its standard output.
    if (::pipe2(output, O_CLOEXEC) != 0)
    {
        m_error = "pipe failed";
        return;
    }
    std::vector<std::string> arguments = {
        ORVANE_STANDIN_PYTHON, std::string(ORVANE_TEST_SUPPORT_DIR) + "/catalogue_standin.py",
        "--port", "0"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    for (const std::string& argument : extraArguments)
        m_tls = m_tls || argument == "--tls";
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0)
    {
        // posix_spawn leaves the pid unspecified on failure; -1 makes the destructor skip kill and
        // waitpid.
        m_pid = -1;
        m_error = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        ::close(output[0]);
        return;
    }

    // The first line is "PORT <n>"; a stand-in that does not print it within 20 s is broken.
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos)
    {
        // Reading single bytes stops right after the line feed. With the parent's write end
        // closed, a child that exits early makes read return 0, which ends the loop with a partial
        // line.
        pollfd ready = {output[0], POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0 || ::read(output[0], &c, 1) != 1)
            break;
        line += c;
    }
    ::close(output[0]);
    if (line.rfind("PORT ", 0) != 0)
    {
        m_error = "the stand-in did not report its port: " + line;
        return;
    }
    // For "PORT 40123\n" substr(5) is "40123\n", and stoi stops at the line feed.
    m_port = static_cast<unsigned short>(std::stoi(line.substr(5)));
}

CatalogueStandIn::~CatalogueStandIn()
{
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // Waiting reaps the child so that no zombie stays behind; a signal that interrupts the
        // wait only restarts it.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
}

bool CatalogueStandIn::call(const std::string& method, const std::string& path,
                            const std::string& body, std::string& answer)
{
    std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
    if (!easy || m_port == 0)
        return false;
    const std::string url =
        std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 20L);
    // The stand-in's certificate is its own; only the program under test must refuse it.
    curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    if (method == "POST")
    {
        // libcurl keeps only the pointer, so body must outlive the transfer; the explicit size
        // lets it hold null bytes. Setting the fields also turns the request into a POST, and any
        // other method goes out as GET.
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
    long status = 0;
    if (curl_easy_perform(easy.get()) != CURLE_OK)
        return false;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // An answer with another status counts as failure, though its body is already in answer.
    return status == 200;
}

Json::Value CatalogueStandIn::requests()
{
    std::string answer;
    Json::Value value;
    if (!call("GET", "/_standin/requests", "", answer) || !parse(answer, value))
        return Json::Value();
    return value;
}

Json::Value CatalogueStandIn::items()
{
    std::string answer;
    Json::Value value;
    if (!call("GET", "/_standin/items", "", answer) || !parse(answer, value))
        return Json::Value();
    return value;
}

bool CatalogueStandIn::putItems(const Json::Value& items)
{
    std::string answer;
    return call("POST", "/_standin/items", Json::FastWriter().write(items), answer);
}

bool CatalogueStandIn::configure(const Json::Value& mode)
{
    std::string answer;
    return call("POST", "/_standin/configure", Json::FastWriter().write(mode), answer);
}

bool CatalogueStandIn::reset()
{
    std::string answer;
    return call("POST", "/_standin/reset", "{}", answer);
}
} // namespace TESTSUPPORT
