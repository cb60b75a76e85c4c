/*
 * Checks the life of a private temporary folder: its name, its access rights, its removal together
 * with its content, and the sweep of left-over folders that making a new one sets off. Both tests
 * point TMPDIR at a scratch folder before they make a folder, so it is created there. The helpers
 * supply the host name and the id of an ended process, from which the tests build names that look
 * like those of other runs.
 */
#include "imgjobs/PrivateFolder.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
std::string host()
{
    // The last byte is never offered to gethostname, so the text stays terminated even if a long
    // name is cut off.
    char buffer[256] = {};
    ::gethostname(buffer, sizeof buffer - 1);
    return buffer;
}

// The id of a process that has ended (and been reaped).
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    // Until it is waited for, an ended child keeps its id as a zombie and would still look like an
    // existing process.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

bool exists(const std::string& path)
{
    struct stat info
    {
    };
    // lstat looks at a link itself, so a link counts as existing even when its target is gone.
    return ::lstat(path.c_str(), &info) == 0;
}
} // namespace

TEST(PrivateFolder, IsPrivateNamedAfterItsProcessAndGoesWithItsContent)
{
    ScratchFolder scratch;
    const ScopedEnvironment tmpdir("TMPDIR", scratch.native());
    std::string path;
    {
        const IMGJOBS::PrivateFolder folder("Orvane_pansharp_");
        path = folder.path();
        ASSERT_FALSE(path.empty());
        const std::string name = std::filesystem::path(path).filename().string();
        const std::string stem =
            "Orvane_pansharp_" + std::to_string(::getpid()) + "-" + host() + "-";
        // With process 4321 on host "box" the stem is "Orvane_pansharp_4321-box-", 25 characters,
        // and six more make 31.
        EXPECT_EQ(name.substr(0, stem.size()), stem);
        EXPECT_EQ(name.size(), stem.size() + 6);
        EXPECT_EQ(std::filesystem::path(path).parent_path(),
                  std::filesystem::path(scratch.native()));
        struct stat info
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        // With a file inside, a plain rmdir would fail, so the check after the block shows that
        // the content is removed too.
        scratch.write(std::filesystem::path(path).filename().string() + "/part.img", "x");
        EXPECT_EQ(folder.file("part.img"), path + "/part.img");
    }
    EXPECT_FALSE(exists(path));
}

TEST(PrivateFolder, MakingOneRemovesOnlyTheFoldersOfEndedProcessesOfThisUserHostAndPrefix)
{
    ScratchFolder scratch;
    const ScopedEnvironment tmpdir("TMPDIR", scratch.native());
    const std::string dead = std::to_string(endedProcess());
    const std::string running = std::to_string(::getppid());
    // Outside the swept folders: must survive links to it.
    scratch.write("keep/precious.txt", "data");
    struct Case
    {
        std::string name;
        bool folder;
        bool removed;
    };
    // Only the first entry meets every condition. The others fail by a living process, another
    // host, another prefix, a missing process mark or by being a plain file.
    const Case cases[] = {
        {"Orvane_pansharp_" + dead + "-" + host() + "-a1B2c3", true, true},
        {"Orvane_pansharp_" + running + "-" + host() + "-a1B2c3", true, false},
        {"Orvane_pansharp_" + dead + "-another-host.example-a1B2c3", true, false},
        {"orvane-gms-" + dead + "-" + host() + "-a1B2c3", true, false},
        // Folders of earlier versions without process mark, and a user's look-alike file.
        {"Orvane_pansharp_Q7xk2p", true, false},
        {"Orvane_pansharp_" + dead + "-" + host() + "-z9y8x7", false, false},
    };
    for (const Case& c : cases)
    {
        if (c.folder)
        {
            scratch.write(c.name + "/pan.img", "pixels");
            std::filesystem::create_directory_symlink(scratch.native("keep"),
                                                      scratch.native(c.name + "/link"));
        }
        else
            scratch.write(c.name, "text");
    }
    // A link named like a dead run's folder is not followed.
    const std::string link = "Orvane_pansharp_" + dead + "-" + host() + "-L1nk00";
    std::filesystem::create_directory_symlink(scratch.native("keep"), scratch.native(link));

    const IMGJOBS::PrivateFolder folder("Orvane_pansharp_");
    ASSERT_FALSE(folder.path().empty());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!exists(scratch.native(c.name)), c.removed);
    }
    EXPECT_TRUE(exists(scratch.native(link)));
    EXPECT_EQ(TESTING::readFile(scratch.native("keep/precious.txt")), "data");
}
