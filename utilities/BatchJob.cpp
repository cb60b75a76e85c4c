#include "BatchJob.h"

#include "FileSystem.h"
#include "StringHelpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace UTILITIES
{
namespace
{
const Char* const EXTENSIONS[] = {UTXT("exe"), UTXT("bat"), UTXT("com")};
const String SEARCH_PATH_SEPARATOR = UTXT(":");
const String PATH_VARIABLE = UTXT("PATH");
const Char* const STOPPED =
    UTXT("Der Lauf wurde abgebrochen; es wird kein Programm mehr gestartet.");
constexpr std::size_t READ_CHUNK = 65536;
// How often the end of the program is checked where the kernel offers no process descriptor.
constexpr int POLL_SLICE_MS = 20;
// How much of a program's standard error a failure message quotes: the last lines, from at most
// the last bytes written (a program's reason comes last).
constexpr std::size_t ERROR_TAIL_LINES = 5;
constexpr std::size_t ERROR_TAIL_BYTES = 4096;

using Clock = std::chrono::steady_clock;

class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

struct Pipe
{
    FileDescriptor readEnd;
    FileDescriptor writeEnd;

    // Both ends close on exec, so that programs started by other threads do not inherit them;
    // the child gets its end through dup2. Only the parent's reading end is non-blocking.
    bool create(std::uint32_t bufferSize)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
        if (bufferSize > 0 && bufferSize <= static_cast<std::uint32_t>(INT_MAX))
            ::fcntl(fds[0], F_SETPIPE_SZ, static_cast<int>(bufferSize)); // a request only
        const int flags = ::fcntl(fds[0], F_GETFL);
        return flags >= 0 && ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) == 0;
    }
};

// The process groups of the programs running now, so that a signal handler can end them. Only
// lock-free atomics: the handler may interrupt any thread anywhere.
constexpr std::size_t MAX_RUNNING = 256;
std::atomic<pid_t> g_running[MAX_RUNNING];
std::atomic<bool> g_stopping{false};

void addRunning(pid_t pid)
{
    for (std::atomic<pid_t>& slot : g_running)
    {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid))
            return;
    }
    // More programs at once than slots: the parent-death signal still ends this one with the
    // process, only a stop of the run does not reach it early.
}

void removeRunning(pid_t pid)
{
    for (std::atomic<pid_t>& slot : g_running)
    {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

// A started program. Until it has been waited for, leaving the scope ends its process group
// and reaps it, so that no path leaves a program behind. It is listed as running until it has
// ended; its process id stays reserved (not reaped) until it is off the list, so that a stop of
// the run never signals a stranger who got the number again.
class ChildProcess
{
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid)
    {
        addRunning(pid);
        // A stop that came while the program was being started did not see it.
        if (g_stopping.load())
            killGroup();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (!m_reaped)
        {
            killGroup();
            int status = 0;
            waitFor(status, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    void killGroup() const
    {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }
    // Waits (options 0) or looks (WNOHANG) for the end: 1 ended (status filled), 0 still
    // running, -1 failed.
    int waitFor(int& status, int options)
    {
        while (true)
        {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT | options) != 0)
            {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (info.si_pid == 0)
                return 0;
            removeRunning(m_pid);
            while (::waitpid(m_pid, &status, 0) < 0)
                if (errno != EINTR)
                    return -1;
            m_reaped = true;
            return 1;
        }
    }

private:
    pid_t m_pid;
    bool m_reaped = false;
};

// Everything the started program needs, prepared before vfork: between vfork and exec the child
// may only make async-signal-safe calls and must not return from the function that started it.
struct StartPlan
{
    const char* path = nullptr;
    char** argv = nullptr;
    int standardOutput = -1; // -1: inherited
    int standardError = -1;
    int report = -1; // the writing end of the exec-failure pipe
    pid_t parent = 0;
};

[[noreturn]] void failInChild(int reportFd)
{
    const int error = errno;
    if (reportFd >= 0)
    {
        ssize_t ignored = ::write(reportFd, &error, sizeof error);
        (void)ignored;
    }
    ::_exit(127);
}

// The child's side: a process group of its own, ended when the thread that started it ends
// (with the process, as run() waits for it), standard input at end of file, every signal at its
// default and none blocked.
[[noreturn]] void startInChild(const StartPlan& plan)
{
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        failInChild(plan.report);
    // The parent may have ended before the death signal was armed.
    if (::getppid() != plan.parent)
        ::_exit(127);
    const int nullFd = ::open("/dev/null", O_RDONLY);
    if (nullFd < 0 || ::dup2(nullFd, STDIN_FILENO) < 0)
        failInChild(plan.report);
    if (nullFd != STDIN_FILENO)
        ::close(nullFd);
    if ((plan.standardOutput >= 0 && ::dup2(plan.standardOutput, STDOUT_FILENO) < 0) ||
        (plan.standardError >= 0 && ::dup2(plan.standardError, STDERR_FILENO) < 0))
        failInChild(plan.report);
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &defaultAction, nullptr);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    ::execve(plan.path, plan.argv, environ);
    failInChild(plan.report);
}

// Starts the program; -1 when it could not be started (errno kept from the child).
pid_t startProgram(StartPlan plan)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;
    plan.report = report[1];
    plan.parent = ::getpid();
    // No handler of the parent may run in the child before its signals are reset.
    sigset_t allSignals;
    sigset_t previous;
    sigfillset(&allSignals);
    ::pthread_sigmask(SIG_SETMASK, &allSignals, &previous);
    // vfork: the child runs on this thread's stack and memory until exec, so it only makes
    // system calls and never returns here; copying the page tables of a large process (an
    // interpreter, the imaging libraries) for each start costs more than the program often needs
    // to run. Its signal handlers are its own (no CLONE_SIGHAND).
    const pid_t pid = ::vfork();
    if (pid == 0)
        startInChild(plan);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0)
    {
        ::close(report[0]);
        return -1;
    }
    // The child set its group before exec; setting it here as well keeps a stop of the run
    // finding it should that ever change.
    ::setpgid(pid, pid);
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        errno = error;
        return -1;
    }
    return pid;
}

// Cuts a command-line text into arguments as the Microsoft C run-time does: blanks and tabs
// separate; double quotes group and are removed; inside quotes "" is a literal quote; 2n
// backslashes before a quote give n backslashes and the quote groups, 2n+1 give n backslashes
// and a literal quote; other backslashes are literal.
StringList splitCommandLine(const String& text)
{
    StringList arguments;
    const std::size_t size = text.size();
    std::size_t i = 0;
    const auto isBlank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    while (true)
    {
        while (i < size && isBlank(text[i]))
            ++i;
        if (i >= size)
            break;
        String argument;
        bool inQuotes = false;
        while (i < size && (inQuotes || !isBlank(text[i])))
        {
            const Char c = text[i];
            if (c == Char('\\'))
            {
                std::size_t count = 0;
                while (i < size && text[i] == Char('\\'))
                {
                    ++count;
                    ++i;
                }
                if (i < size && text[i] == Char('"'))
                {
                    argument.append(count / 2, Char('\\'));
                    if (count % 2 == 1)
                    {
                        argument += Char('"');
                        ++i;
                    }
                }
                else
                    argument.append(count, Char('\\'));
            }
            else if (c == Char('"'))
            {
                if (inQuotes && i + 1 < size && text[i + 1] == Char('"'))
                {
                    argument += Char('"');
                    i += 2;
                }
                else
                {
                    inQuotes = !inQuotes;
                    ++i;
                }
            }
            else
            {
                argument += c;
                ++i;
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

bool isExecutableFile(const String& path)
{
    std::string native;
    struct stat info
    {
    };
    return tryWideToNarrow(path, native) && native.find('\0') == std::string::npos &&
           ::stat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(native.c_str(), X_OK) == 0;
}

// The names to try for a program name without folder: the name itself (Linux programs carry no
// Windows extension, and a dot in "python3.11" is no extension), then the name with each of the
// Windows extensions in place of its own.
StringList candidateNames(const String& name)
{
    const auto dot = name.rfind(Char('.'));
    const bool hasExtension = dot != String::npos && dot > 0 && dot + 1 < name.size();
    const String stem = hasExtension ? name.substr(0, dot) : name;
    StringList names{name};
    for (const Char* extension : EXTENSIONS)
        names.push_back(stem + UTXT(".") + extension);
    return names;
}

bool findProgram(const String& program, const StringList& searchPath, String& found)
{
    const auto slash = program.rfind(Char('/'));
    if (slash != String::npos)
    {
        const String folder = program.substr(0, slash + 1);
        const String name = program.substr(slash + 1);
        const auto dot = name.rfind(Char('.'));
        const bool hasExtension = dot != String::npos && dot > 0 && dot + 1 < name.size();
        StringList candidates{program};
        if (!hasExtension)
            for (const Char* extension : EXTENSIONS)
                candidates.push_back(program + UTXT(".") + extension);
        for (const String& candidate : candidates)
        {
            if (isExecutableFile(candidate))
            {
                found = candidate;
                return true;
            }
        }
        return false;
    }
    const StringList names = candidateNames(program);
    for (const String& entry : searchPath)
    {
        // An empty entry stands for the working folder, as in a POSIX search path.
        String folder = entry.empty() ? String(UTXT(".")) : entry;
        if (folder.back() != Char('/'))
            folder += Char('/');
        for (const String& name : names)
        {
            if (isExecutableFile(folder + name))
            {
                found = folder + name;
                return true;
            }
        }
    }
    return false;
}

// Reads what is available; false at end of file or on an error, when the descriptor is done.
bool readAvailable(FileDescriptor& fd, std::string& collected)
{
    char buffer[READ_CHUNK];
    while (true)
    {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0)
        {
            collected.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        fd.reset();
        return false;
    }
}

String signalMessage(const String& program, int signal, bool english)
{
    return english ? UTXT("Process '") + program + UTXT("' ended by signal ") + toString(signal) +
                         UTXT(".")
                   : UTXT("Prozess '") + program + UTXT("' durch Signal ") + toString(signal) +
                         UTXT(" beendet.");
}

// Passes what the program wrote to standard error on to ours, as if it had written there
// itself, and keeps the end of it for the failure message.
void forwardErrorOutput(std::string& tail, std::size_t from)
{
    std::size_t written = from;
    while (written < tail.size())
    {
        const ssize_t n = ::write(STDERR_FILENO, tail.data() + written, tail.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // no standard error of our own: the text is only kept
        written += static_cast<std::size_t>(n);
    }
    if (tail.size() > ERROR_TAIL_BYTES)
        tail.erase(0, tail.size() - ERROR_TAIL_BYTES);
}
} // namespace

String BatchJob::lastErrorLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t end = text.size();
    while (end > 0 && lines.size() < ERROR_TAIL_LINES)
    {
        const std::size_t start = text.find_last_of('\n', end - 1);
        const std::size_t first = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(first, end - first);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        if (start == std::string::npos)
            break;
        end = start;
    }
    String result;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        result += UTXT("\n") + narrowToWide(*line);
    return result;
}

BatchJob::BatchJob(int timeoutSeconds)
    : timeout(timeoutSeconds < 0 ? -1
                                 : static_cast<std::int32_t>(
                                       std::min<long long>(timeoutSeconds * 1000LL, INT32_MAX)))
{
    initSearchPath(PATH_VARIABLE);
}

String BatchJob::exitStatusMessage(const String& program, int exitStatus) const
{
    return englishMessages ? UTXT("Process '") + program + UTXT("' ended with status ") +
                                 toString(exitStatus) + UTXT(".")
                           : UTXT("Prozess '") + program + UTXT("' mit Status ") +
                                 toString(exitStatus) + UTXT(" beendet.");
}

void BatchJob::stopAllPrograms()
{
    g_stopping.store(true);
    for (std::atomic<pid_t>& slot : g_running)
    {
        const pid_t pid = slot.load();
        if (pid > 0)
        {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
    }
}

void BatchJob::initSearchPath(const String& variableName)
{
    StringList folders;
    if (split(getEnvironmentVariable(variableName), folders, SEARCH_PATH_SEPARATOR))
        searchPath.insert(searchPath.end(), folders.begin(), folders.end());
}

bool BatchJob::run(const String& program, const String& arguments)
{
    output.clear();
    outputBytes.clear();
    if (program.empty())
    {
        setErrorMessage(UTXT("Leeres Executable."));
        return false;
    }
    String path;
    if (!findProgram(program, searchPath, path))
    {
        setErrorMessage(UTXT("Executable '") + program + UTXT("' nicht im 'SearchPath' gefunden."));
        return false;
    }
    const String notCreated = UTXT("Prozess '") +
                              (quoteProgram ? UTXT("\"") + path + UTXT("\"") : path) +
                              UTXT("' konnte nicht erstellt werden.");

    // The program's own path first, as every program expects, then the split argument text.
    std::vector<std::string> nativeArguments(1);
    if (!tryWideToNarrow(path, nativeArguments.front()))
    {
        setErrorMessage(notCreated);
        return false;
    }
    for (const String& argument : splitCommandLine(arguments))
    {
        std::string native;
        if (!tryWideToNarrow(argument, native) || native.find('\0') != std::string::npos)
        {
            setErrorMessage(notCreated);
            return false;
        }
        nativeArguments.push_back(std::move(native));
    }
    std::vector<char*> argv;
    for (std::string& argument : nativeArguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    if (g_stopping.load())
    {
        setErrorMessage(STOPPED);
        return false;
    }
    Pipe outPipe;
    Pipe errPipe;
    StartPlan plan;
    plan.path = nativeArguments.front().c_str();
    plan.argv = argv.data();
    if (captureOutput)
    {
        if (!outPipe.create(pipeBufferSize) || !errPipe.create(pipeBufferSize))
        {
            setErrorMessage(notCreated);
            return false;
        }
        plan.standardOutput = outPipe.writeEnd.get();
        plan.standardError = errPipe.writeEnd.get();
    }
    else
    {
        // Standard error passes through us, so that a failure can name the program's reason.
        if (!errPipe.create(pipeBufferSize))
        {
            setErrorMessage(notCreated);
            return false;
        }
        plan.standardError = errPipe.writeEnd.get();
    }
    const pid_t pid = startProgram(plan);
    if (pid < 0)
    {
        setErrorMessage(notCreated);
        return false;
    }
    const auto start = Clock::now();
    ChildProcess child(pid);
    outPipe.writeEnd.reset();
    errPipe.writeEnd.reset();

    // A process descriptor lets poll() wake when the program ends, even while programs it
    // started keep the pipes open.
    FileDescriptor processFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    std::string standardOutput;
    std::string standardError;
    const auto readErrorOutput = [&]
    {
        const std::size_t from = standardError.size();
        readAvailable(errPipe.readEnd, standardError);
        if (!captureOutput)
            forwardErrorOutput(standardError, from);
    };
    int status = 0;
    while (true)
    {
        const int state = child.waitFor(status, WNOHANG);
        if (state < 0)
        {
            setErrorMessage(UTXT("Prozess '") + program + UTXT("' fehlgeschlagen."));
            return false;
        }
        if (state > 0)
        {
            // Everything the program wrote before it ended is in the pipes now.
            if (outPipe.readEnd.valid())
                readAvailable(outPipe.readEnd, standardOutput);
            if (errPipe.readEnd.valid())
                readErrorOutput();
            break;
        }

        int waitMs = -1;
        if (timeout >= 0)
        {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (elapsed >= timeout)
            {
                child.killGroup();
                child.waitFor(status, 0);
                setErrorMessage(UTXT("Zeitueberschreitung, Prozess '") + program +
                                UTXT("' abgebrochen."));
                return false;
            }
            waitMs = static_cast<int>(timeout - elapsed);
        }
        if (!processFd.valid())
            waitMs = waitMs < 0 ? POLL_SLICE_MS : std::min(waitMs, POLL_SLICE_MS);

        pollfd fds[3];
        nfds_t count = 0;
        if (processFd.valid())
            fds[count++] = {processFd.get(), POLLIN, 0};
        const nfds_t outIndex = count;
        if (outPipe.readEnd.valid())
            fds[count++] = {outPipe.readEnd.get(), POLLIN, 0};
        const nfds_t errIndex = count;
        if (errPipe.readEnd.valid())
            fds[count++] = {errPipe.readEnd.get(), POLLIN, 0};
        const int ready = ::poll(fds, count, waitMs);
        if (ready < 0 && errno != EINTR)
        {
            setErrorMessage(UTXT("Prozess '") + program + UTXT("' fehlgeschlagen."));
            return false;
        }
        if (ready <= 0)
            continue;
        if (outPipe.readEnd.valid() && fds[outIndex].revents != 0)
            readAvailable(outPipe.readEnd, standardOutput);
        if (errPipe.readEnd.valid() && fds[errIndex].revents != 0)
            readErrorOutput();
    }

    if (captureOutput)
    {
        if (keepOutputBytes)
            outputBytes = std::move(standardOutput);
        else
            output = narrowToWide(standardOutput);
        setErrorMessage(narrowToWide(standardError));
        if (!standardError.empty())
            return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        if (WIFSIGNALED(status) && g_stopping.load())
            setErrorMessage(STOPPED);
        else
            setErrorMessage((WIFSIGNALED(status)
                                 ? signalMessage(program, WTERMSIG(status), englishMessages)
                                 : exitStatusMessage(program, WEXITSTATUS(status))) +
                            lastErrorLines(standardError));
        return false;
    }
    return true;
}
} // namespace UTILITIES
