#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace BENCH
{
// A private temporary folder (mkdtemp, mode 0700) for a benchmark's files, removed with
// everything in it at the end. path() is empty when the folder could not be made.
class BenchFolder
{
public:
    // Below $TMPDIR, else /tmp.
    BenchFolder() : BenchFolder(std::getenv("TMPDIR")) {}
    // Below base, else /tmp when base is null or empty.
    explicit BenchFolder(const char* base)
    {
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvane-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What one process took: wall-clock seconds from its start to its end, its peak resident memory
// and its exit status (-1 when it could not be started or did not exit normally).
struct Usage
{
    double seconds = 0.0;
    double peakMiB = 0.0;
    int status = -1;
    double baseMiB = 0.0; // of runChild: the benchmark's own memory when it forked
    double userSeconds = 0.0;
    double systemSeconds = 0.0;
};

inline double toSeconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The processor time this process has used so far, in user and in system mode.
inline void ownProcessorTime(double& userSeconds, double& systemSeconds)
{
    rusage resources{};
    ::getrusage(RUSAGE_SELF, &resources);
    userSeconds = toSeconds(resources.ru_utime);
    systemSeconds = toSeconds(resources.ru_stime);
}

// The peak resident memory of this process so far.
inline double ownPeakMiB()
{
    rusage resources{};
    ::getrusage(RUSAGE_SELF, &resources);
    return static_cast<double>(resources.ru_maxrss) / 1024.0;
}

namespace detail
{
inline Usage waitFor(pid_t pid, std::chrono::steady_clock::time_point start)
{
    Usage usage;
    int status = 0;
    rusage resources{};
    if (::wait4(pid, &status, 0, &resources) != pid)
        return usage;
    usage.seconds = secondsSince(start);
    usage.peakMiB = static_cast<double>(resources.ru_maxrss) / 1024.0;
    usage.userSeconds = toSeconds(resources.ru_utime);
    usage.systemSeconds = toSeconds(resources.ru_stime);
    usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage;
}
} // namespace detail

// What a program started by spawnProgram took: wall-clock seconds, processor seconds (user and
// system), its peak resident memory and its exit status (-1 when it could not be started or did
// not exit normally).
struct SpawnedRun
{
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

// Starts a program (arguments[0] is found along PATH) and waits for it. posix_spawn, not fork: a
// forked child would count the benchmark's pages in its peak. quiet sends the program's standard
// output and error to /dev/null.
inline SpawnedRun spawnProgram(const std::vector<std::string>& arguments, bool quiet)
{
    SpawnedRun run;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet)
    {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = secondsSince(start);
    run.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    run.peakKilobytes = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs a program (args[0] is found along PATH) with its standard output going to outputFile
// (created or emptied), and waits for it. The program runs below /usr/bin/time, which reports
// its peak memory: a process started straight from the benchmark would count the benchmark's
// own memory as its peak.
inline Usage runProgram(const std::vector<std::string>& args, const std::string& outputFile)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string peakName = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-bench-peak-XXXXXX";
    const int peakFd = ::mkstemp(peakName.data());
    if (peakFd < 0)
        return Usage{};
    ::close(peakFd);
    std::vector<std::string> copies = {"/usr/bin/time", "-f", "%M", "-o", peakName};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    Usage usage;
    if (spawned == 0)
        usage = detail::waitFor(pid, start);
    long peakKiB = 0;
    if (FILE* peak = std::fopen(peakName.c_str(), "r"))
    {
        if (std::fscanf(peak, "%ld", &peakKiB) != 1)
            peakKiB = 0;
        std::fclose(peak);
    }
    ::unlink(peakName.c_str());
    usage.peakMiB = static_cast<double>(peakKiB) / 1024.0;
    return usage;
}

// Runs work in a child process of its own, so that its peak memory is its own plus what the
// benchmark held when it forked (in baseMiB), and waits for it. work's result is the exit status.
inline Usage runChild(const std::function<int()>& work)
{
    std::fflush(nullptr);
    const double base = ownPeakMiB();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return Usage{};
    if (pid == 0)
    {
        const int status = work();
        std::fflush(nullptr);
        ::_exit(status);
    }
    Usage usage = detail::waitFor(pid, start);
    usage.baseMiB = base;
    return usage;
}
} // namespace BENCH
