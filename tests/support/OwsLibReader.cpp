/*
 * Runs a Python script on a document and turns the key=value lines it prints into a map that tests
 * can query. The read method hands interpreter, script and path to runProgram, which spawns the
 * child and drains one pipe carrying both of its output streams. A failed exit turns that text
 * into the error message; otherwise each line is split and unescaped into a field. Lookups work on
 * the fields of the latest read, so read has to come first.
 */
#include "OwsLibReader.h"

#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TESTSUPPORT
{
namespace
{
// Closes both ends of a pipe that are still open.
class Pipe
{
public:
    Pipe() : m_ok(::pipe(m_fds) == 0) {}
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    bool ok() const { return m_ok; }
    int readEnd() const { return m_fds[0]; }
    int writeEnd() const { return m_fds[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

private:
    void closeEnd(int i)
    {
        if (m_ok && m_fds[i] >= 0)
        {
            ::close(m_fds[i]);
            // Marks the end as closed, so the destructor cannot close a descriptor number that has
            // since been reused.
            m_fds[i] = -1;
        }
    }
    int m_fds[2] = {-1, -1};
    bool m_ok;
};

class FileActions
{
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Runs the program without a shell and collects its standard output and error together.
bool runProgram(const std::vector<std::string>& arguments, std::string& output, int& exitStatus)
{
    Pipe pipe;
    if (!pipe.ok())
        return false;
    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), pipe.writeEnd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), pipe.writeEnd(), STDERR_FILENO);
    posix_spawn_file_actions_addclose(actions.get(), pipe.readEnd());
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The array must end with a null pointer. Its entries point into the caller's strings, which
    // outlive the spawn call.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0)
        return false;
    // The parent has to drop its own write end before reading; while it stays open, read never
    // reports end of file and the loop would hang.
    pipe.closeWrite();
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = ::read(pipe.readEnd(), buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A child ended by a signal yields -1, which read treats as a failure like any other non-zero
    // status.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size())
        {
            // Consuming the escaped character here keeps an escaped backslash followed by n as
            // those two characters instead of a line break. A lone backslash at the end of the
            // text is copied unchanged.
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        else
            out += text[i];
    }
    return out;
}
} // namespace

bool OwsLibReader::read(const std::string& path)
{
    m_fields.clear();
    m_error.clear();
    const std::string python = ORVANE_OWSLIB_PYTHON;
    if (python.empty())
    {
        m_error = "no Python interpreter with OWSLib was found when the build was configured "
                  "(Debian package python3-owslib)";
        return false;
    }
    std::string output;
    int status = 0;
    if (!runProgram(
            {python, std::string(ORVANE_TEST_SUPPORT_DIR) + "/read_iso19139_owslib.py", path},
            output, status))
    {
        m_error = "cannot start " + python;
        return false;
    }
    if (status != 0)
    {
        m_error = "OWSLib failed (exit status " + std::to_string(status) + "):\n" + output;
        return false;
    }
    std::size_t start = 0;
    while (start < output.size())
    {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        // The first equals sign separates the key, so "title=a=b" gives the key "title" and the
        // value "a=b". Lines without one are skipped.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        m_fields[line.substr(0, equals)] = unescape(line.substr(equals + 1));
    }
    return true;
}

std::string OwsLibReader::get(const std::string& key) const
{
    const auto found = m_fields.find(key);
    return found != m_fields.end() ? found->second : "<absent>";
}
} // namespace TESTSUPPORT
