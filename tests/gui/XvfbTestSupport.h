#pragma once

// Programs on an X server of their own: Xvfb is started with -displayfd and ended by its process
// id; xdotool types and drags as a user would.
#include "main/ProcessResult.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TESTING
{
// extraEnvironment ("NAME=value") replaces or adds to the test's own environment for this
// program only.
inline pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions,
                   const std::vector<std::string>& extraEnvironment = {})
{
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> extra = extraEnvironment;
    const auto replaced = [&](const char* entry)
    {
        for (const std::string& e : extra)
            if (std::string(entry).compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0)
                return true;
        return false;
    };
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry)
        if (!replaced(*entry))
            envp.push_back(*entry);
    for (std::string& entry : extra)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// One visible widget of a probed program (tests/support/WidgetProbe.cpp).
struct ProbedWidget
{
    std::string name;
    std::string className;
    int x = 0, y = 0, width = 0, height = 0;
    // What it shows; tab-separated fields for text views and file dialogs.
    std::string shown;
};

inline bool waitUntil(const std::function<bool()>& condition, int seconds = 120)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// An X server of its own, ended by its process id. Xvfb's own search for a free display
// (-displayfd without a number) races when several start at once: a server that loses display 0
// can take the winner's socket with it. So each test claims a number under a lock of ours, held
// until its server has ended, and starts Xvfb on that number; -displayfd only says it is ready.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        // A round that found no number free is tried again: servers of other tests end meanwhile.
        for (int round = 0; round < 3 && m_display.empty(); ++round)
            for (int number = FIRST_DISPLAY; number < FIRST_DISPLAY + DISPLAYS && m_pid <= 0;
                 ++number)
            {
                if (!claim(number))
                    continue;
                if (start(number))
                    m_display = ":" + std::to_string(number);
                else
                {
                    note(number, "did not start: " + m_startFailure);
                    release();
                }
            }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay()
    {
        stop();
        release();
    }
    const std::string& name() const { return m_display; }
    // Why displays could not be had, for the message of a test that got none.
    std::string failures() const
    {
        return m_failures.empty() ? "every display number was taken\n" : m_failures;
    }

    // Whether the server still runs, and what it wrote: for the message of a failed test.
    std::string state()
    {
        std::ifstream log(m_log);
        const std::string written((std::istreambuf_iterator<char>(log)),
                                  std::istreambuf_iterator<char>());
        return "Xvfb " + m_display + (running() ? " running" : " " + m_ended) + "\n" + written;
    }

private:
    static constexpr int FIRST_DISPLAY = 50;
    static constexpr int DISPLAYS = 200;

    // True when no other test holds the number and no X server of anybody else uses it.
    bool claim(int number)
    {
        const std::string lock = "/tmp/orvane-test-display-" + std::to_string(number) + ".lock";
        m_claim = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_claim < 0)
        {
            note(number, lock + ": " + std::strerror(errno));
            return false;
        }
        if (::flock(m_claim, LOCK_EX | LOCK_NB) != 0 ||
            std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
            std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        {
            release();
            return false;
        }
        return true;
    }

    // Keeps the first few reasons; numbers merely taken by others are no failure.
    void note(int number, const std::string& why)
    {
        if (m_notes++ < 5)
            m_failures += ":" + std::to_string(number) + " " + why + "\n";
    }

    void release()
    {
        if (m_claim >= 0)
            ::close(m_claim);
        m_claim = -1;
    }

    // Starts Xvfb on the display and waits until it reports itself ready and a client gets
    // through; false when it ended or took no client (another server took the number meanwhile).
    bool start(int number)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        m_log = "/tmp/orvane-test-display-" + std::to_string(number) + ".log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const std::string display = ":" + std::to_string(number);
        m_pid = spawn({ORVANE_XVFB, display, "-displayfd", "3", "-screen", "0", "1024x768x24",
                       "-nolisten", "tcp"},
                      &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string reported;
        pollfd poller{fds[0], POLLIN, 0};
        while (m_pid > 0 && ::poll(&poller, 1, 60000) > 0)
        {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            reported += c;
        }
        ::close(fds[0]);
        if (reported == std::to_string(number) &&
            waitUntil(
                [&]
                {
                    return !running() ||
                           runProgram(ORVANE_XWININFO, {"-root", "-display", display}, "/")
                                   .status == 0;
                },
                60) &&
            running())
            return true;
        m_startFailure = (m_pid > 0 ? "it reported '" + reported + "'; " : "no process; ") + state();
        stop();
        return false;
    }

    bool running()
    {
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_ended = WIFSIGNALED(status)
                          ? "ended by signal " + std::to_string(WTERMSIG(status))
                          : "ended with status " + std::to_string(WEXITSTATUS(status));
            m_pid = -1;
        }
        return m_pid > 0;
    }

    void stop()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        if (!m_log.empty())
            std::filesystem::remove(m_log);
    }

    pid_t m_pid = -1;
    int m_claim = -1;
    std::string m_display;
    std::string m_log;
    std::string m_ended;
    std::string m_startFailure;
    std::string m_failures;
    int m_notes = 0;
};

class OrvaneWindow : public ::testing::Test
{
protected:
    OrvaneWindow()
        : appData("APPDATA", folder.native("user")), platform("QT_QPA_PLATFORM", std::nullopt),
          wayland("WAYLAND_DISPLAY", std::nullopt), display("DISPLAY", xserver.name())
    {
        std::filesystem::create_directories(folder.native("user"));
    }

    ~OrvaneWindow() override
    {
        if (program > 0)
        {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        if (HasFailure())
            std::cerr << xserver.state();
    }

    std::string tool(const std::vector<std::string>& args)
    {
        std::vector<std::string> rest(args.begin() + 1, args.end());
        return TESTING::runProgram(args[0], rest, folder.native()).out;
    }

    std::string windowNamed(const std::string& pattern)
    {
        const std::string out =
            tool({ORVANE_XDOTOOL, "search", "--onlyvisible", "--name", pattern});
        return out.substr(0, out.find('\n'));
    }

    // Starts the program with the widget probe loaded: probed() then tells what its windows show.
    void startProbed(const std::vector<std::string>& args,
                     std::vector<std::string> extraEnvironment = {})
    {
        extraEnvironment.push_back(std::string("LD_PRELOAD=") + ORVANE_WIDGET_PROBE);
        extraEnvironment.push_back("ORVANE_TEST_WIDGET_PROBE=" + folder.native("probe.txt"));
        std::filesystem::remove(folder.native("probe.txt"));
        start(args, extraEnvironment);
    }

    // The visible widgets of the probed program, as last written; empty before its first report.
    std::vector<ProbedWidget> probed()
    {
        std::vector<ProbedWidget> widgets;
        std::istringstream lines(folder.read("probe.txt"));
        for (std::string line; std::getline(lines, line);)
        {
            std::vector<std::string> fields;
            std::size_t begin = 0;
            for (int i = 0; i < 3; ++i)
            {
                const std::size_t tab = line.find('\t', begin);
                if (tab == std::string::npos)
                    break;
                fields.push_back(line.substr(begin, tab - begin));
                begin = tab + 1;
            }
            if (fields.size() != 3)
                continue;
            ProbedWidget widget{fields[0], fields[1], 0, 0, 0, 0, line.substr(begin)};
            if (std::sscanf(fields[2].c_str(), "%d,%d,%d,%d", &widget.x, &widget.y, &widget.width,
                            &widget.height) == 4)
                widgets.push_back(widget);
        }
        return widgets;
    }

    // What the first visible widget of that object name shows; nullopt when there is none.
    std::optional<std::string> shownBy(const std::string& name)
    {
        for (const ProbedWidget& widget : probed())
            if (widget.name == name)
                return widget.shown;
        return std::nullopt;
    }

    // A click into the middle of the first visible widget of that object name; false when the
    // probe did not report it within a minute.
    bool clickOn(const std::string& name)
    {
        std::optional<ProbedWidget> target;
        waitUntil(
            [&]
            {
                for (const ProbedWidget& widget : probed())
                    if (widget.name == name && widget.width > 0)
                        target = widget;
                return target.has_value();
            },
            60);
        if (!target)
            return false;
        tool({ORVANE_XDOTOOL, "mousemove", "--sync", std::to_string(target->x + target->width / 2),
              std::to_string(target->y + target->height / 2)});
        tool({ORVANE_XDOTOOL, "click", "1"});
        return true;
    }

    // Starts the program with its output in out.txt and err.txt of the scratch folder.
    void start(const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnvironment = {})
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, folder.native("out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, folder.native("err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        program = spawn(args, &actions, extraEnvironment);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The window's field of xwininfo ("Width", "Absolute upper-left X"), or -1.
    int windowField(const std::string& id, const std::string& field)
    {
        const std::string info = tool({ORVANE_XWININFO, "-id", id});
        std::smatch m;
        if (!std::regex_search(info, m, std::regex(field + ":\\s+(-?\\d+)")))
            return -1;
        return std::stoi(m[1].str());
    }

    // The program's visible windows; menus and open lists are windows of their own.
    int windowCount()
    {
        const std::string out =
            tool({ORVANE_XDOTOOL, "search", "--onlyvisible", "--pid", std::to_string(program), ""});
        return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    }

    // Opens the main window's File menu by keyboard; false when no menu came up.
    bool openFileMenu(const std::string& mainWindow)
    {
        tool({ORVANE_XDOTOOL, "windowfocus", "--sync", mainWindow});
        tool({ORVANE_XDOTOOL, "key", "--clearmodifiers", "alt+f"});
        return waitUntil([&] { return windowCount() > 1; }, 60);
    }

    // Ends the program as a user does: File -> Close, confirmed. False when it did not end.
    bool closeThroughFileMenu(const std::string& mainWindow)
    {
        if (!openFileMenu(mainWindow))
            return false;
        tool({ORVANE_XDOTOOL, "key", "c"});
        std::string box;
        if (!waitUntil([&] { return !(box = windowNamed("^Orvane$")).empty(); }, 60))
            return false;
        tool({ORVANE_XDOTOOL, "windowfocus", "--sync", box});
        tool({ORVANE_XDOTOOL, "key", "Return"});
        return waitUntil([&] { return !running(); }, 120);
    }

    bool running()
    {
        int status = 0;
        const pid_t done = ::waitpid(program, &status, WNOHANG);
        if (done == program)
        {
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            program = -1;
        }
        return program > 0;
    }

    ScratchFolder folder;
    VirtualDisplay xserver;
    ScopedEnvironment appData;
    ScopedEnvironment platform;
    ScopedEnvironment wayland;
    ScopedEnvironment display;
    pid_t program = -1;
    int exitStatus = -1;
};
} // namespace TESTING
