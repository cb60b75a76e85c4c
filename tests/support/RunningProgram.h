#pragma once

// A program started in the background for tests that signal or kill it while it works, and the
// checks on processes that such tests need. Waits are on conditions with deadlines.
#include "support/ArgumentVector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TESTING
{
// Polls the condition every 10 ms until it holds or the deadline has passed.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The fields of /proc/<pid>/stat after the command name: state, parent, process group.
struct ProcessState
{
    bool exists = false;
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
};

inline ProcessState processState(pid_t pid)
{
    ProcessState result;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content))
        return result;
    const auto close = content.rfind(')');
    if (close == std::string::npos)
        return result;
    int parent = 0;
    int group = 0;
    if (std::sscanf(content.c_str() + close + 1, " %c %d %d", &result.state, &parent, &group) != 3)
        return result;
    result.exists = true;
    result.parent = parent;
    result.group = group;
    return result;
}

// The id of a process that has ended (and been reaped): no process runs under it now.
inline pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// This machine's name, as the names of a process's temporaries carry it.
inline std::string hostName()
{
    char buffer[256] = {};
    ::gethostname(buffer, sizeof buffer - 1);
    return buffer;
}

// Gone, or only waiting to be reaped.
inline bool processEnded(pid_t pid)
{
    const ProcessState state = processState(pid);
    return !state.exists || state.state == 'Z' || state.state == 'X';
}

// Every live process for which the predicate holds.
inline std::vector<pid_t> processesWhere(const std::function<bool(const ProcessState&)>& wanted)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = ::readdir(proc))
    {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        const ProcessState state = processState(pid);
        if (state.exists && state.state != 'Z' && state.state != 'X' && wanted(state))
            found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

inline std::vector<pid_t> childrenOf(pid_t parent)
{
    return processesWhere([parent](const ProcessState& s) { return s.parent == parent; });
}

// A program running in the background in a process group of its own (as a shell starts a
// foreground job), standard input at end of file, output streams into files of the test.
class RunningProgram
{
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder, const std::string& outputFile)
    {
        TESTING::ArgumentVector argv(program, args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (::posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), environ) !=
            0)
        {
            ADD_FAILURE() << "cannot start " << program;
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram()
    {
        if (m_pid > 0 && !m_reaped)
        {
            ::kill(-m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    pid_t pid() const { return m_pid; }
    // The program's exit status, -1 when a signal ended it, -2 when it still ran at the deadline.
    int waitForExit(std::chrono::milliseconds deadline)
    {
        int status = 0;
        const bool ended = waitFor(
            [&]
            {
                if (m_reaped)
                    return true;
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                {
                    m_reaped = true;
                    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                }
                return m_reaped;
            },
            deadline);
        return ended ? m_status : -2;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = -2;
};
} // namespace TESTING
