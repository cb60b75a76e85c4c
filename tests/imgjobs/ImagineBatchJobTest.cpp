#include "imgjobs/ImagineBatchJob.h"

#include "imgjobs/ImgjobsTestSupport.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using IMGJOBS::ImagineBatchJob;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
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

bool processEnded(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string content;
    if (!std::getline(stat, content))
        return true;
    const auto close = content.rfind(')');
    return close != std::string::npos && content.size() > close + 2 && content[close + 2] == 'Z';
}

bool processEndsSoon(const std::string& pid)
{
    for (int i = 0; i < 500 && !processEnded(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return processEnded(pid);
}

// A folder with a bin folder on ERDAS_BIN_PATH and a private TMPDIR.
struct JobFixture
{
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
    EXPECT_EQ(lines(f.record("file")),
              (std::vector<std::string>{"4", "modeler", "a", "", "\"b c\""}));
    EXPECT_EQ(f.record("mode"), "600\n");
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
    TESTING::writeScript(f.folder, "bin/sleeper",
                         "#!/bin/sh\necho $$ > '" + f.folder.native("own.pid") +
                             "'\nsleep 30 &\necho $! > '" + f.folder.native("child.pid") +
                             "'\nwait\n");
    ImagineBatchJob job(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(job.run(std::string("sleeper"), std::string("x")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(job.getErrorMessage(), "Zeitueberschreitung, Prozess 'sleeper' abgebrochen.");
    for (const char* file : {"own.pid", "child.pid"})
    {
        std::string pid = f.folder.read(file);
        pid = pid.substr(0, pid.find('\n'));
        ASSERT_FALSE(pid.empty()) << file;
        EXPECT_TRUE(processEndsSoon(pid)) << file;
    }
}
