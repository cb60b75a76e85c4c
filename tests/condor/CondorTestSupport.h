/*
 * Gives a test its own small HTCondor pool and the means to observe it. CondorPool points APPDATA
 * and CONDOR_CONFIG into a scratch folder and writes the pool's configuration there; the tools
 * then leave their state as files in the spool and their calls in a log. The query methods read
 * those files anew at each call, so they show the present state and can be polled. On destruction,
 * processes that still run are killed before the scratch folder goes away.
 */
#pragma once

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace TESTING
{
// Returns an empty string for a file that cannot be opened, so a caller that must tell a missing
// file from an empty one checks for existence as well. Binary mode leaves line ends as they are.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A final line end adds no empty line: "a\nb\n" gives "a" and "b".
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Masks out the file type and keeps the permission bits with setuid, setgid and sticky: 0100644
// becomes 0644. For a missing file the zeroed structure gives 0.
inline unsigned int modeOf(const std::string& path)
{
    struct stat status
    {
    };
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// The local stand-in pool of tests/support/condor: a private spool and a calls log in the test's
// scratch folder, and a per-user folder with its "Orvane" folder, where working folders go.
// Schedulers and jobs still running when the test ends are killed by their process ids.
class CondorPool : public ::testing::Test
{
protected:
    explicit CondorPool(const std::string& userFolder = "user")
        : user(folder.native(userFolder)), appData("APPDATA", user),
          config("CONDOR_CONFIG", folder.native("pool.cfg"))
    {
        std::filesystem::create_directories(user + "/Orvane");
        writeConfig("");
    }

    // Runs while the members still exist, as the process ids are read from the spool inside
    // folder.
    ~CondorPool() override { endLeftovers(); }

    // Replaces the pool's configuration; extra holds further "KEY = value" lines.
    void writeConfig(const std::string& extra)
    {
        // The whole file is written anew, so lines from an earlier extra are lost. Cluster numbers
        // start at 812, which the tests rely on.
        folder.write("pool.cfg", "SPOOL = " + folder.native("spool") +
                                     "\nSLOTS = 4\nHOST = node1.pool\n" +
                                     "CALLS_LOG = " + folder.native("calls.log") +
                                     "\nFIRST_CLUSTER = 812\n" + extra);
    }

    static std::string standIn() { return ORVANE_CONDOR_STANDIN_DIR; }
    std::string baseFolder() const { return user + "/Orvane"; }

    // The working folders below the base folder.
    std::vector<std::string> workingFolders() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(baseFolder()))
            if (entry.path().filename().string().rfind("Orvane_Condor_", 0) == 0)
                names.push_back(entry.path().string());
        return names;
    }

    // Each recorded call: tool name and argv.
    std::vector<std::pair<std::string, std::vector<std::string>>> calls() const
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> result;
        // Matches a quoted JSON string, stepping over escaped characters so that an escaped quote
        // does not end it.
        const std::regex item(R"re("((?:[^"\\]|\\.)*)")re");
        for (const std::string& line : lines(readText(folder.native("calls.log"))))
        {
            // For {"tool": "condor_rm", "argv": ["812"]} the texts are tool, condor_rm, argv and
            // 812: the name is at index 1 and the arguments start at 3. An empty argv leaves three
            // texts and gives an empty list.
            std::vector<std::string> texts;
            for (auto it = std::sregex_iterator(line.begin(), line.end(), item);
                 it != std::sregex_iterator(); ++it)
                texts.push_back(unescape((*it)[1]));
            // {"tool": name, "argv": [...]}
            if (texts.size() >= 3)
                result.emplace_back(texts[1],
                                    std::vector<std::string>(texts.begin() + 3, texts.end()));
        }
        return result;
    }

    // Keeps the order of the log, so back() is the latest call of the tool.
    std::vector<std::vector<std::string>> callsOf(const std::string& tool) const
    {
        std::vector<std::vector<std::string>> result;
        for (const auto& [name, argv] : calls())
            if (name == tool)
                result.push_back(argv);
        return result;
    }

    // Counts the job files in the spool. Before the first submission the folder may not exist,
    // which counts as an empty queue.
    std::size_t queuedJobs() const
    {
        std::size_t count = 0;
        const std::string jobs = folder.native("spool/jobs");
        if (std::filesystem::exists(jobs))
            for (const auto& entry : std::filesystem::directory_iterator(jobs))
                count += entry.path().extension() == ".json";
        return count;
    }

    // Waits until the queue is empty and no scheduler runs; false after the time-out.
    bool waitForEmptyQueue(int seconds = 180) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            // Both conditions are needed: a scheduler may still be at work when the last job file
            // has gone.
            if (queuedJobs() == 0 && schedulers().empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The file names in this folder are the process ids; a name that is no number gives 0.
    std::vector<int> schedulers() const
    {
        std::vector<int> pids;
        const std::string folderPath = folder.native("spool/schedd");
        if (std::filesystem::exists(folderPath))
            for (const auto& entry : std::filesystem::directory_iterator(folderPath))
                pids.push_back(std::atoi(entry.path().filename().c_str()));
        return pids;
    }

    void endLeftovers() const
    {
        const std::string jobs = folder.native("spool/jobs");
        if (std::filesystem::exists(jobs))
            for (const auto& entry : std::filesystem::directory_iterator(jobs))
            {
                std::smatch match;
                const std::string text = readText(entry.path().string());
                // A job without a numeric pid has no process to end. The negative id addresses the
                // process group, so the job's child processes are killed too.
                if (std::regex_search(text, match, std::regex(R"("pid": (\d+))")))
                    ::kill(-std::stoi(match[1]), SIGKILL);
            }
        // An id of 0 would send the signal to the test's own process group, so it is left out.
        for (const int pid : schedulers())
            if (pid > 0)
                ::kill(pid, SIGKILL);
    }

    // Declared first because the members below are initialised from it; being destroyed last, it
    // also outlasts them.
    ScratchFolder folder;
    std::string user;
    ScopedEnvironment appData;
    ScopedEnvironment config;

private:
    static std::string unescape(const std::string& text)
    {
        std::string result;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '\\' && i + 1 < text.size())
            {
                ++i;
                if (text[i] == 'u' && i + 4 < text.size())
                {
                    // The four hex digits follow the u. Moving on by 4 stops at the last digit,
                    // and the loop's own step goes past it.
                    const unsigned long code = std::stoul(text.substr(i + 1, 4), nullptr, 16);
                    i += 4;
                    // Enough for the texts of the tests: Latin-1 and the tab.
                    if (code < 0x80)
                        result += static_cast<char>(code);
                    else
                    {
                        result += static_cast<char>(0xC0 | (code >> 6));
                        result += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    continue;
                }
                // Other escaped characters, such as a quote or a backslash, stand for themselves.
                result += text[i] == 't' ? '\t' : text[i] == 'n' ? '\n' : text[i];
                continue;
            }
            result += text[i];
        }
        return result;
    }
};
} // namespace TESTING
