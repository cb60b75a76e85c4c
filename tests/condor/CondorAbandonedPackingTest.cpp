// Packings for HTCondor that end before their submission, killed or held, each in a process of
// its own: what the next packing removes and what it leaves alone.
#include "CondorProjectFixture.h"
#include "main/ProcessResult.h"
#include "support/RunningProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace TESTING;

namespace
{
const std::string PACKER = ORVANE_CONDOR_PACKER;
const std::string STRACE = "/usr/bin/strace";
const std::string MARK = ".orvane-packing";

// A call of the traced packing that touches the working folders: its name and which call of
// that name it is.
struct TracedCall
{
    std::string call;
    int number = 0;
    std::string line;
};

// The calls of a single traced process (strace without -f) whose line names a path below folder.
std::vector<TracedCall> callsTouching(const std::string& trace, const std::string& folder)
{
    std::vector<TracedCall> found;
    std::map<std::string, int> counts;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos || paren == 0 || line.compare(0, 3, "+++") == 0 ||
            line.compare(0, 3, "---") == 0)
            continue;
        const std::string call = line.substr(0, paren);
        const int number = ++counts[call];
        if (line.find(folder) != std::string::npos)
            found.push_back({call, number, line});
    }
    return found;
}

class AbandonedPacking : public CondorProject
{
protected:
    AbandonedPacking() { records = writeRecords(3, "images", false); }

    // A packing in a process of its own; wrapper (strace and its options) runs it.
    ProcessResult pack(const std::vector<std::string>& wrapper = {})
    {
        std::vector<std::string> args = wrapper;
        for (const std::string& a : {PACKER, records, standIn()})
            args.push_back(a);
        const std::string program = args.front();
        args.erase(args.begin());
        return runProgram(program, args, folder.native());
    }

    // The names in the base folder that packings make.
    std::set<std::string> packingEntries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(baseFolder()))
        {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Orvane_Condor_", 0) == 0 || name.rfind("Orvane_Packing_", 0) == 0)
                names.insert(name);
        }
        return names;
    }

    // A working folder with a complete information file: a submission.
    static bool submitted(const std::string& path)
    {
        CondorCluster reader{L""};
        reader.setWorkingFolder(wide(path));
        return reader.readInfo();
    }

    // Whether a later packing can tell whose the entry is: a packing folder's name, a submission
    // or a folder holding a packing's mark.
    bool attributable(const std::string& name) const
    {
        const std::string path = baseFolder() + "/" + name;
        return name.rfind("Orvane_Packing_", 0) == 0 || submitted(path) ||
               std::filesystem::is_regular_file(path + "/" + MARK);
    }

    // A folder below the base folder as a packing leaves it half-way: one block, no
    // information file; with mark, the packing's mark of that text.
    std::string halfPacked(const std::string& name, const std::string& mark) const
    {
        const std::string path = baseFolder() + "/" + name;
        std::filesystem::create_directories(path + "/Block_0");
        std::ofstream(path + "/Block_0/inputData_0.txt") << "record\n";
        if (!mark.empty())
            std::ofstream(path + "/" + MARK) << mark;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // Waits until no scheduler runs and no job is left but those on hold: the jobs of a
    // submission whose packing was killed before it recorded the submission lose their files to
    // the next packing and go on hold, as on a real pool. False after the time-out.
    bool waitForIdlePool() const
    {
        return waitFor(
            [&]
            {
                const std::string jobs = folder.native("spool/jobs");
                if (!schedulers().empty())
                    return false;
                if (std::filesystem::exists(jobs))
                    for (const auto& entry : std::filesystem::directory_iterator(jobs))
                        if (entry.path().extension() == ".json" &&
                            readText(entry.path().string()).find("\"JobStatus\": 5") ==
                                std::string::npos)
                            return false;
                return true;
            },
            std::chrono::minutes(3));
    }

    std::string records;
};

// The working folder a packing printed.
std::string printedFolder(const ProcessResult& result)
{
    const std::vector<std::string> printed = lines(result.out);
    return printed.empty() ? std::string() : printed.back();
}

std::string markOf(pid_t pid, const std::string& host)
{
    return std::to_string(pid) + "-" + host + "\n";
}
} // namespace

TEST_F(AbandonedPacking, APackingKilledAtAnyMomentIsRemovedByTheNextOne)
{
    if (!std::filesystem::exists(STRACE))
        GTEST_SKIP() << "no strace";
    // Each packing starts beside the folder of a packing killed earlier, which it removes.
    const pid_t ended = endedProcess();
    const auto restart = [&]
    {
        for (const std::string& name : packingEntries())
            std::filesystem::remove_all(baseFolder() + "/" + name);
        const std::string earlier = halfPacked("Orvane_Condor_1", markOf(ended, hostName()));
        std::filesystem::create_directories(earlier + "/Block_1");
        std::ofstream(earlier + "/Block_1/inputData_1.txt") << "record\n";
    };
    // The calls that make, fill, rename and delete files and folders, with the folders of the
    // calls given by descriptor; traced without -f, so that only the packing's own thread counts
    // (the pool's tools run untraced).
    const std::string calls = "mkdir,mkdirat,openat,rename,renameat,renameat2,unlink,unlinkat,"
                              "rmdir,chmod,fchmodat";
    restart();
    ProcessResult result =
        pack({STRACE, "-qq", "-y", "-e", "trace=" + calls, "-o", folder.native("trace")});
    if (result.status != 0 && result.err.find("ptrace") != std::string::npos)
        GTEST_SKIP() << "tracing not permitted: " << result.err;
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_FALSE(std::filesystem::exists(baseFolder() + "/Orvane_Condor_1"));
    const std::vector<TracedCall> traced =
        callsTouching(folder.read("trace"), baseFolder() + "/Orvane_");
    ASSERT_GE(traced.size(), 30u) << folder.read("trace");
    // Every call while the earlier folder is removed and the new one made, then a spread over
    // the blocks and copies, and the last ones, when the submission is recorded.
    std::vector<TracedCall> points;
    for (std::size_t i = 0; i < traced.size(); ++i)
        if (i < 20 || i + 6 >= traced.size() || i % (traced.size() / 8 + 1) == 0)
            points.push_back(traced[i]);
    ASSERT_TRUE(waitForIdlePool());

    for (const TracedCall& point : points)
    {
        SCOPED_TRACE(point.line);
        restart();
        result =
            pack({STRACE, "-qq", "-o", "/dev/null", "-e", "trace=" + point.call, "-e",
                  "inject=" + point.call + ":signal=KILL:when=" + std::to_string(point.number)});
        EXPECT_NE(result.status, 0) << "not killed";
        // Whatever the moment, nothing is left that a later packing could not tell apart.
        const std::set<std::string> left = packingEntries();
        std::set<std::string> submissions;
        for (const std::string& name : left)
        {
            EXPECT_TRUE(attributable(name)) << name;
            if (submitted(baseFolder() + "/" + name))
                submissions.insert(name);
        }

        result = pack();
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string own = printedFolder(result);
        EXPECT_TRUE(submitted(own)) << own;
        EXPECT_FALSE(std::filesystem::exists(own + "/" + MARK));
        std::set<std::string> expected = submissions;
        expected.insert(std::filesystem::path(own).filename().string());
        EXPECT_EQ(packingEntries(), expected)
            << "left by the kill: " << ::testing::PrintToString(left);
        ASSERT_TRUE(waitForIdlePool());
    }
}

TEST_F(AbandonedPacking, APackingHeldHalfWayKeepsItsFolderWhileAnotherPacksAndThenFinishes)
{
    const std::string fifo = folder.native("hold");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RunningProgram held(PACKER, {records, standIn(), fifo}, folder.native(),
                        folder.native("held.txt"));
    // The held packing has written its first block once it opens the FIFO.
    int writer = -1;
    ASSERT_TRUE(waitFor(
        [&]
        {
            writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0 || processEnded(held.pid());
        },
        std::chrono::minutes(3)));
    ASSERT_GE(writer, 0) << folder.read("held.txt");
    const std::string heldFolder = baseFolder() + "/Orvane_Condor_" + std::to_string(held.pid());
    ASSERT_TRUE(std::filesystem::exists(heldFolder + "/Block_0/inputData_0.txt"));
    ASSERT_FALSE(std::filesystem::exists(heldFolder + "/condorDef.txt"));

    const ProcessResult other = pack();
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_TRUE(submitted(printedFolder(other)));
    EXPECT_TRUE(std::filesystem::exists(heldFolder + "/Block_0/inputData_0.txt"));

    ASSERT_EQ(::write(writer, "x", 1), 1);
    ::close(writer);
    ASSERT_EQ(held.waitForExit(std::chrono::minutes(3)), 0) << folder.read("held.txt");
    EXPECT_NE(folder.read("held.txt").find(heldFolder + "\n"), std::string::npos)
        << folder.read("held.txt");
    EXPECT_TRUE(submitted(heldFolder));
    EXPECT_FALSE(std::filesystem::exists(heldFolder + "/" + MARK));
    EXPECT_EQ(callsOf("condor_submit").size(), 2u);
    EXPECT_TRUE(waitForEmptyQueue());
}

TEST_F(AbandonedPacking, OnlyFoldersOfPackingsThatEndedOnThisHostWithoutSubmissionAreRemoved)
{
    const pid_t ended = endedProcess();
    const std::string host = hostName();
    const std::string elsewhere = "elsewhere.example";
    struct Case
    {
        const char* what;
        std::string path;
        bool removed;
    };
    std::vector<Case> cases = {
        {"an ended packing of this host", halfPacked("Orvane_Condor_1", markOf(ended, host)), true},
        {"an ended packing of this host, while it was made",
         halfPacked("Orvane_Packing_" + std::to_string(ended) + "-" + host + "-a1b2c3",
                    markOf(ended, host).substr(0, 3)),
         true},
        {"a packing of another host", halfPacked("Orvane_Condor_2", markOf(ended, elsewhere)),
         false},
        {"a packing of another host, while it was made",
         halfPacked("Orvane_Packing_" + std::to_string(ended) + "-" + elsewhere + "-a1b2c3", ""),
         false},
        {"a packing still running here", halfPacked("Orvane_Condor_3", markOf(::getpid(), host)),
         false},
        {"a folder without a mark", halfPacked("Orvane_Condor_4", ""), false},
        {"a mark without its line end", halfPacked("Orvane_Condor_5", std::to_string(ended)),
         false},
    };
    // A submission whose mark was left when its packing was killed right after it.
    {
        CondorCluster submission{L""};
        const std::string path = halfPacked("Orvane_Condor_6", "");
        submission.setWorkingFolder(wide(path));
        submission.createBlockDirectories(1);
        ASSERT_TRUE(submission.writeInfo(812));
        std::ofstream(path + "/" + MARK) << markOf(ended, host);
        cases.push_back({"a submission", path, false});
    }
    const std::string open = halfPacked("Orvane_Condor_7", markOf(ended, host));
    std::filesystem::permissions(
        open, std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
        std::filesystem::perm_options::add);
    cases.push_back({"a folder others may read", open, false});
    // A link to a folder elsewhere that an ended packing of this host marked.
    std::filesystem::create_directories(folder.native("elsewhere"));
    std::filesystem::copy(halfPacked("Orvane_Condor_8", markOf(ended, host)),
                          folder.native("elsewhere/target"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(baseFolder() + "/Orvane_Condor_8");
    std::filesystem::create_directory_symlink(folder.native("elsewhere/target"),
                                              baseFolder() + "/Orvane_Condor_8");
    cases.push_back({"a link", baseFolder() + "/Orvane_Condor_8", false});
    cases.push_back({"the folder a link names", folder.native("elsewhere/target"), false});
    // A mark that is a link to a mark.
    const std::string linked = halfPacked("Orvane_Condor_9", "");
    std::filesystem::create_symlink(folder.native("elsewhere/target/") + MARK, linked + "/" + MARK);
    cases.push_back({"a folder whose mark is a link", linked, false});
    if (::geteuid() == 0)
    {
        const std::string foreign = halfPacked("Orvane_Condor_10", markOf(ended, host));
        ASSERT_EQ(::chown((foreign + "/" + MARK).c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({"another user's folder", foreign, false});
    }

    const ProcessResult result = pack();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(submitted(printedFolder(result)));
    for (const Case& c : cases)
        EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(c.path)), c.removed)
            << c.what << ": " << c.path;
    EXPECT_TRUE(waitForEmptyQueue());
}
