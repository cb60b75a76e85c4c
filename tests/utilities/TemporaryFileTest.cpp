/*
 * Checks the way from a temporary file to its published name: createTemporaryFor opens a hidden
 * file in the target's folder, the caller writes and closes it, and publishTemporary gives it its
 * final name. Leftovers of processes that have ended are swept from the folder. The tests work on
 * real files in a scratch folder and look at modes, names and errno.
 */
#include "utilities/TemporaryFile.h"

#include "support/RunningProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using TESTING::ScratchFolder;

namespace
{
mode_t modeOf(const std::string& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // st_mode also holds the file type; the mask keeps just the permission bits and the set-ID and
    // sticky bits.
    return info.st_mode & 07777;
}

class UmaskScope
{
public:
    // umask sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so the destructor has to put it back; copying is deleted because a copy would
    // restore it a second time.
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;
    ~UmaskScope() { ::umask(m_previous); }

private:
    mode_t m_previous;
};
} // namespace

TEST(TemporaryFile, IsCreatedLikeAnyNewFileOfTheUserWithAShortHiddenName)
{
    ScratchFolder folder;
    struct Case
    {
        mode_t mask;
        mode_t mode;
    };
    // A new file asks for 0666 and loses the bits of the mask: 0666 without 027 gives 0640. A
    // temporary with a fixed mode of 0600 would pass only the last case.
    for (const Case c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}})
    {
        SCOPED_TRACE(c.mask);
        UmaskScope mask(c.mask);
        // A target whose name has the file system's maximum length.
        const std::string target = folder.native(std::string(251, 'n') + ".jp2");
        // The target's name has 251 + 4 = 255 bytes, so a temporary name made by adding to it
        // would be too long to create.
        std::string temporary;
        const int fd = UTILITIES::createTemporaryFor(target, temporary);
        ASSERT_GE(fd, 0) << UTILITIES::describeSystemError(errno);
        ::close(fd);
        EXPECT_EQ(modeOf(temporary), c.mode);
        const std::string name = temporary.substr(temporary.rfind('/') + 1);
        EXPECT_EQ(temporary.substr(0, temporary.rfind('/')), folder.native());
        EXPECT_EQ(name.front(), '.');
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_TRUE(UTILITIES::isTemporaryName(name)) << name;
        EXPECT_LT(name.size(), 100u);

        std::string published;
        ASSERT_TRUE(UTILITIES::publishTemporary(temporary, target, false, published));
        EXPECT_EQ(published, target);
        EXPECT_EQ(modeOf(target), c.mode);
        ::unlink(target.c_str());
    }
}

TEST(TemporaryFile, PublishingNeverReplacesAFile)
{
    ScratchFolder folder;
    folder.write("scene.v2.jp2", "first");
    folder.write("scene.v2_1.jp2", "second");
    const std::string target = folder.native("scene.v2.jp2");

    std::string temporary;
    ::close(UTILITIES::createTemporaryFor(target, temporary));
    std::ofstream(temporary) << "third";
    std::string published;
    // Cleared so that EEXIST below must come from this call.
    errno = 0;
    EXPECT_FALSE(UTILITIES::publishTemporary(temporary, target, false, published));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(folder.read("scene.v2.jp2"), "first");

    // The failed attempt left the temporary in place, so it can be published again, now with
    // numbering allowed. "scene.v2_1.jp2" is taken, which makes it _2, and the number goes before
    // the last extension, not after "scene".
    ASSERT_TRUE(UTILITIES::publishTemporary(temporary, target, true, published));
    EXPECT_EQ(published, folder.native("scene.v2_2.jp2"));
    EXPECT_EQ(folder.read("scene.v2.jp2"), "first");
    EXPECT_EQ(folder.read("scene.v2_1.jp2"), "second");
    EXPECT_EQ(folder.read("scene.v2_2.jp2"), "third");
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"scene.v2.jp2", "scene.v2_1.jp2", "scene.v2_2.jp2"}));
}

TEST(TemporaryFile, OnlyTemporariesOfEndedProcessesOfThisHostAreRemoved)
{
    ScratchFolder folder;
    const std::string dead =
        ".orvane-" + std::to_string(TESTING::endedProcess()) + "-abcdefgh-" + TESTING::hostName();
    // The parent of the test is a process of this host that is still running, so its file has to
    // stay.
    const std::string running =
        ".orvane-" + std::to_string(::getppid()) + "-abcdefgh-" + TESTING::hostName();
    // The process number has ended here, but a number says nothing about a process on another
    // host, so this file has to stay too.
    const std::string elsewhere =
        ".orvane-" + std::to_string(TESTING::endedProcess()) + "-abcdefgh-another-host.example";
    struct Case
    {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {dead + ".tmp", true},
        {running + ".tmp", false},
        {elsewhere + ".tmp", false},
        // Not of our making: a user's files that look alike.
        {dead + ".tmp.jp2", false},
        {dead, false},
        {"scene.jp2", false},
    };
    for (const Case& c : cases)
        folder.write(c.name, "x");
    UTILITIES::removeStaleTemporaries(folder.native() + "/");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(::access(folder.native(c.name).c_str(), F_OK) != 0, c.removed);
    }
}

TEST(TemporaryFile, FirstTemporaryInAFolderSweepsIt)
{
    ScratchFolder folder;
    const std::string dead = ".orvane-" + std::to_string(TESTING::endedProcess()) + "-abcdefgh-" +
                             TESTING::hostName() + ".tmp";
    // Lies in the folder of the coming target, so creating the first temporary there has to remove
    // it without a separate call to removeStaleTemporaries.
    folder.write("OUT/" + dead, "partial");
    std::string temporary;
    const int fd = UTILITIES::createTemporaryFor(folder.native("OUT/scene.jp2"), temporary);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_NE(::access(folder.native("OUT/" + dead).c_str(), F_OK), 0);
    ::unlink(temporary.c_str());
}

TEST(TemporaryFile, FailureKeepsTheReason)
{
    ScratchFolder folder;
    // A failed call must empty the name, so that no caller goes on with an old path, and must
    // leave errno as the failing system call set it.
    std::string temporary = "x";
    errno = 0;
    EXPECT_EQ(UTILITIES::createTemporaryFor(folder.native("missing/scene.jp2"), temporary), -1);
    EXPECT_EQ(UTILITIES::describeSystemError(errno), "No such file or directory");
    EXPECT_TRUE(temporary.empty());
    EXPECT_EQ(UTILITIES::describeSystemError(ENOSPC), "No space left on device");
}
