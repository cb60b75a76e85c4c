/*
 * Checks how a job turns arguments into a parameter file or a command line, finds and starts a
 * program through ERDAS_BIN_PATH, and reports failures and time-outs. JobFixture points the
 * environment into a scratch folder; a test puts a recording program into bin, runs the job and
 * then reads from the record folder what the program saw. A job's search list is filled before it
 * runs, so the environment has to be set before the job is created. The runHere test passes
 * recordingWork instead of starting a program and exchanges arguments, status and cache size with
 * it through globals.
 */
#include "imgjobs/ImagineBatchJob.h"

#include "imgjobs/ImgjobsTestSupport.h"
#include "support/ScratchFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using IMGJOBS::ImagineBatchJob;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// An empty line inside the text is kept, but a final line feed adds none: "4\n\nb\n" gives "4",
// "", "b". Text after the last line feed still counts as a line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

// The state letter in /proc/<pid>/stat follows the program name in parentheses. The name may
// itself contain ')' or blanks, hence the search from the end: in "42 (sh) Z 1" the ')' is at 6
// and the state at 8. A missing entry counts as ended, and so does 'Z', a process that is dead but
// not yet collected by its parent.
bool processEnded(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string content;
    if (!std::getline(stat, content))
        return true;
    const auto close = content.rfind(')');
    return close != std::string::npos && content.size() > close + 2 && content[close + 2] == 'Z';
}

// Waits at most about 5 seconds, 500 rounds of 10 ms, because a killed process can remain visible
// for a moment.
bool processEndsSoon(const std::string& pid)
{
    for (int i = 0; i < 500 && !processEnded(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return processEnded(pid);
}

// A folder with a bin folder on ERDAS_BIN_PATH and a private TMPDIR.
struct JobFixture
{
    // Must stay the first member: the two environment settings below use it while they are built,
    // and they are undone before the folder goes, as members are destroyed in reverse order.
    ScratchFolder folder;
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", folder.native("bin")};
    ScopedEnvironment tmp{"TMPDIR", folder.native("tmp")};
    JobFixture() { folder.write("tmp/.keep", ""); }
    std::string record(const std::string& name) const { return folder.read("record/" + name); }
};
} // namespace

TEST(ImagineBatchJob, SplitsArgumentTextAtBlanksKeepingQuotedGroups)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // Quotes only keep blanks from splitting; they stay in the resulting argument. Every blank
    // outside quotes is a separator of its own, so two in a row or one at the end yield an empty
    // argument.
    const std::vector<Case> cases = {
        {"plain words", "a b", {"a", "b"}},
        {"quoted path with a blank", "-x \"/data/a b\" -y f", {"-x", "\"/data/a b\"", "-y", "f"}},
        {"adjacent blanks give an empty argument", "a  b", {"a", "", "b"}},
        {"empty text gives nothing", "", {}},
        {"quotes spanning three pieces", "\"a b c\" d", {"\"a b c\"", "d"}},
        {"trailing blank gives an empty last argument", "a ", {"a", ""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImagineBatchJob::splitArguments(c.text), c.expected);
    }
}

TEST(ImagineBatchJob, PassesArgumentsThroughPrivateParameterFileRemovedAfterTheRun)
{
    JobFixture f;
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);
    ImagineBatchJob job;
    ASSERT_TRUE(job.run(std::string("modeler"), std::string("a  \"b c\"")))
        << job.getErrorMessage();

    EXPECT_EQ(f.record("argc"), "1\n");
    const std::string path = f.record("path");
    EXPECT_EQ(f.record("args"), "@" + path + "\n");
    // The first line counts the program name too: modeler, a, the empty argument from the double
    // blank, and the quoted group make 4.
    EXPECT_EQ(lines(f.record("file")),
              (std::vector<std::string>{"4", "modeler", "a", "", "\"b c\""}));
    EXPECT_EQ(f.record("mode"), "600\n");
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // "begins with". The file name check below works the same way.
    EXPECT_EQ(path.rfind(f.folder.native("tmp") + "/", 0), 0u) << path;
    const std::string fileName = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(fileName.rfind("Orvane_modeler_" + std::to_string(::getpid()) + "_", 0), 0u);
    // The file and its private folder are gone.
    EXPECT_EQ(f.folder.entries(), (std::vector<std::string>{"bin", "record", "tmp"}));
    std::vector<std::string> tmpEntries;
    for (const auto& entry : std::filesystem::directory_iterator(f.folder.native("tmp")))
        tmpEntries.push_back(entry.path().filename().string());
    EXPECT_EQ(tmpEntries, (std::vector<std::string>{".keep"}));
}

TEST(ImagineBatchJob, EmptyArgumentTextGivesCountAndProgramName)
{
    JobFixture f;
    const std::string program =
        TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);
    ImagineBatchJob job;
    // A program given with its folder keeps that text in the file.
    ASSERT_TRUE(job.run(program, std::string())) << job.getErrorMessage();
    EXPECT_EQ(lines(f.record("file")), (std::vector<std::string>{"1", program}));
}

TEST(ImagineBatchJob, WithoutParameterFilePassesTextOnCommandLine)
{
    JobFixture f;
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);
    ImagineBatchJob job;
    job.setCreateParameterFile(false);
    job.setQuoteProgram(true);
    ASSERT_TRUE(job.run(std::string("modeler"), std::string("-x \"/data/a b\" -y f")));
    // On the command line the quotes are consumed and "/data/a b" arrives as one argument, whereas
    // the parameter file keeps them.
    EXPECT_EQ(f.record("args"), "-x\n/data/a b\n-y\nf\n");
    EXPECT_EQ(f.record("path"), "");
}

TEST(ImagineBatchJob, WideOverloadConvertsToUtf8)
{
    JobFixture f;
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);
    ImagineBatchJob job;
    ASSERT_TRUE(job.run(std::wstring(L"modeler"), std::wstring(L"M\u00fcller")));
    EXPECT_EQ(lines(f.record("file")), (std::vector<std::string>{"2", "modeler", "M\xc3\xbcller"}));
}

TEST(ImagineBatchJob, UnwritableTemporaryFolderStartsNothing)
{
    JobFixture f;
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);
    f.folder.write("not-a-folder", "x");
    // TMPDIR now names a plain file, in which nothing can be created. The missing record folder
    // afterwards shows that the program did not run.
    ScopedEnvironment tmp("TMPDIR", f.folder.native("not-a-folder"));
    ImagineBatchJob job;
    EXPECT_FALSE(job.run(std::string("modeler"), std::string("a")));
    EXPECT_EQ(job.getErrorMessage(),
              "Fehler beim Erstellen der Parameterdatei f\xc3\xbcr IMAGINE Prozess.");
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("record")));
}

TEST(ImagineBatchJob, ArgumentWithLineFeedIsRefused)
{
    JobFixture f;
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);
    ImagineBatchJob job;
    // The parameter file holds one argument per line, so "a\nb" would fill two lines while being
    // counted as one. The vector overload passes it on without splitting at blanks.
    EXPECT_FALSE(job.run(std::string("modeler"), std::vector<std::string>{"a\nb"}));
    EXPECT_FALSE(std::filesystem::exists(f.folder.native("record")));
}

TEST(ImagineBatchJob, FailuresKeepTheRunnerTexts)
{
    JobFixture f;
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 3);
    {
        ImagineBatchJob job;
        EXPECT_FALSE(job.run(std::string("modeler"), std::string("a")));
        EXPECT_EQ(job.getErrorMessage(), "Prozess 'modeler' mit Status 3 beendet.");
    }
    {
        // With the variable unset the search fails although bin/modeler exists; leaving the block
        // brings the old value back, which the copy check below relies on.
        ScopedEnvironment noBinPath("ERDAS_BIN_PATH", std::nullopt);
        ImagineBatchJob job;
        EXPECT_FALSE(job.run(std::string("modeler"), std::string("a")));
        EXPECT_EQ(job.getErrorMessage(), "Executable 'modeler' nicht im 'SearchPath' gefunden.");
    }
    // A copy takes the search list along.
    ImagineBatchJob withPath;
    ImagineBatchJob copy(withPath);
    EXPECT_EQ(copy.searchPath, std::vector<std::string>{f.folder.native("bin")});
}

TEST(ImagineBatchJob, TimeOutEndsTheProgramAndItsChild)
{
    JobFixture f;
    // The script leaves its own process number and that of a background child, then waits. Ending
    // only the shell would let the child sleep on, which the loop below would notice.
    TESTING::writeScript(f.folder, "bin/sleeper",
                         "#!/bin/sh\necho $$ > '" + f.folder.native("own.pid") +
                             "'\nsleep 30 &\necho $! > '" + f.folder.native("child.pid") +
                             "'\nwait\n");
    ImagineBatchJob job(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(job.run(std::string("sleeper"), std::string("x")));
    // The bound lies well under the 30 seconds of the sleep, so the run cannot have ended simply
    // because the script was done.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(job.getErrorMessage(), "Zeitueberschreitung, Prozess 'sleeper' abgebrochen.");
    for (const char* file : {"own.pid", "child.pid"})
    {
        std::string pid = f.folder.read(file);
        pid = pid.substr(0, pid.find('\n'));
        // An empty number would turn the path into /proc//stat, a system-wide file instead of that
        // of a process.
        ASSERT_FALSE(pid.empty()) << file;
        EXPECT_TRUE(processEndsSoon(pid)) << file;
    }
}

namespace
{
// The arguments the work of runHere received, and what it gave back.
std::vector<std::string> g_received;
int g_status = 0;
long long g_cacheDuringWork = 0;

int recordingWork(const std::vector<std::string>& arguments)
{
    g_received = arguments;
    g_cacheDuringWork = GDALGetCacheMax64();
    // Changes the cache limit to 3 MiB before returning or throwing, so the caller can check that
    // runHere restores it on both ways out.
    GDALSetCacheMax64(3 << 20);
    if (g_status < 0)
        throw std::runtime_error("the work broke off");
    return g_status;
}
} // namespace

TEST(ImagineBatchJob, OnlyTheInstallationsOwnProgramCountsAsOwn)
{
    JobFixture f;
    const std::string own = std::string(ORVANE_TEST_IMAGINE_BIN) + "/modeler";
    std::filesystem::create_directories(f.folder.native("bin"));
    std::filesystem::create_directories(f.folder.native("link"));
    std::filesystem::create_directories(f.folder.native("copy"));
    std::filesystem::create_symlink(own, f.folder.native("link/modeler"));
    std::filesystem::copy_file(own, f.folder.native("copy/modeler"));
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);
    struct Case
    {
        const char* name;
        std::string path;
        bool own;
        std::string found;
    };
    // What counts is which file the name finally leads to: a link to the build's program is its
    // own, a copy with the same bytes is not. The first folder holding the name wins, so a
    // different modeler listed earlier hides the own one. findProgram returns the path as found,
    // without resolving the link.
    const std::vector<Case> cases = {
        {"the build's folder", ORVANE_TEST_IMAGINE_BIN, true, own},
        {"a link to it", f.folder.native("link"), true, f.folder.native("link/modeler")},
        {"a copy of it", f.folder.native("copy"), false, f.folder.native("copy/modeler")},
        {"a stand-in first", f.folder.native("bin") + ":" + ORVANE_TEST_IMAGINE_BIN, false,
         f.folder.native("bin/modeler")},
        {"after a folder without it", f.folder.native("tmp") + ":" + ORVANE_TEST_IMAGINE_BIN, true,
         own},
        {"nowhere", f.folder.native("tmp"), false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedEnvironment path("ERDAS_BIN_PATH", c.path);
        const ImagineBatchJob job;
        EXPECT_EQ(job.findProgram("modeler"), c.found);
        EXPECT_EQ(job.startsOwnProgram("modeler"), c.own);
    }
}

TEST(ImagineBatchJob, WorkDoneHereGetsTheProgramsArgumentsAndFailsAsTheProgramWould)
{
    JobFixture f;
    ImagineBatchJob job;
    const long long cache = GDALGetCacheMax64();
    g_status = 0;
    ASSERT_TRUE(job.runHere("modeler", {"-nq", "\"a b\"", "", "\"\"", "c\"d\""}, &recordingWork))
        << job.getErrorMessage();
    // One pair of surrounding quotes goes, as the program's start removes it; inner ones stay.
    EXPECT_EQ(g_received,
              (std::vector<std::string>{"modeler", "-nq", "a b", "", "", "c\"d\""}));
    EXPECT_EQ(GDALGetCacheMax64(), cache);
    // The work started with the caller's limit; the check above shows that its own change did not
    // outlast the call.
    EXPECT_EQ(g_cacheDuringWork, cache);

    g_status = 3;
    EXPECT_FALSE(job.runHere("modeler", {"x"}, &recordingWork));
    EXPECT_EQ(job.getErrorMessage(), "Prozess 'modeler' mit Status 3 beendet.");
    // A negative status makes recordingWork throw, which has to come back as status 1 with the
    // exception's text instead of leaving runHere.
    g_status = -1;
    EXPECT_FALSE(job.runHere("modeler", {"x"}, &recordingWork));
    // The program's message follows, as it follows a failure of the program run as a process.
    EXPECT_EQ(job.getErrorMessage(),
              "Prozess 'modeler' mit Status 1 beendet.\nmodeler: the work broke off");

    // What a parameter file cannot hold fails as the run through the program fails.
    g_received.clear();
    EXPECT_FALSE(job.runHere("modeler", {"a\nb"}, &recordingWork));
    // The list was cleared after the previous call had filled it, so finding it empty proves that
    // the work was not called.
    EXPECT_TRUE(g_received.empty());
    ImagineBatchJob other;
    // With a program in place, the refusal that follows comes from the argument and not from a
    // failed search, so the two messages can be compared.
    TESTING::writeRecordingStandIn(f.folder, "bin/modeler", f.folder.native("record"), 0);
    EXPECT_FALSE(other.run(std::string("modeler"), std::vector<std::string>{"a\nb"}));
    EXPECT_EQ(job.getErrorMessage(), other.getErrorMessage());
    EXPECT_EQ(GDALGetCacheMax64(), cache);
}
