/*
 * Runs the file helpers on a real file system and compares both their results and what is on disk
 * afterwards. Tests that need files build them in a ScratchFolder, whose path() names go to the
 * helpers and whose native() names go to direct system calls that prepare or inspect the state.
 * Failure cases also check that sources and old targets survive and that nothing new is left
 * behind. Environment, working folder and umask belong to the whole process, so tests that change
 * them must not run beside others in the same process. A file-size limit and a foreign lock are
 * set up in forked children.
 */
#include "utilities/FileSystem.h"

#include "support/ScratchFolder.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace UTILITIES;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// Keeps the given order, so comparing the result with a listing checks the order of the entries as
// well.
StringList paths(const ScratchFolder& folder, std::initializer_list<const char*> relatives)
{
    StringList list;
    for (const char* relative : relatives)
        list.push_back(folder.path(relative));
    return list;
}

// stat follows links, so a link to a folder counts as a folder here.
bool isDirectory(const std::string& path)
{
    // The empty braces set the members to zero. The word struct is required because stat is also
    // the name of a function.
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat looks at the entry itself, so even a link whose target is gone counts as existing. That
// makes it the stricter check for leftovers.
bool exists(const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0;
}

// Restores the working folder that a test changes.
class WorkingFolderGuard
{
public:
    // The guard has to be built before the folder is changed. Its destructor then also runs when a
    // failed ASSERT returns from the test early.
    WorkingFolderGuard() : m_saved(getCurrentDirectory(4096)) {}
    WorkingFolderGuard(const WorkingFolderGuard&) = delete;
    WorkingFolderGuard& operator=(const WorkingFolderGuard&) = delete;
    ~WorkingFolderGuard() { changeDirectory(m_saved); }

private:
    String m_saved;
};
} // namespace

// A %NAME% reference becomes the variable's value, or nothing when it is unset. Inserted values
// are not scanned again, so the reference held in ORVANE_TEST_PERCENT comes out literally. Two
// percent signs in a row end the scan, so in %%%ORVANE_TEST_VALUE% even the reference behind them
// stays.
TEST(FileSystem, ExpandsEnvironmentReferences)
{
    ScopedEnvironment value("ORVANE_TEST_VALUE", std::string("/tmp/val"));
    ScopedEnvironment percent("ORVANE_TEST_PERCENT", std::string("%ORVANE_TEST_VALUE%"));
    ScopedEnvironment unset("ORVANE_TEST_UNSET", std::nullopt);
    struct Case
    {
        const char* name;
        String text;
        String expected;
    };
    const Case cases[] = {
        {"reference then text", UTXT("%ORVANE_TEST_VALUE%/x"), UTXT("/tmp/val/x")},
        {"every occurrence", UTXT("%ORVANE_TEST_VALUE%:%ORVANE_TEST_VALUE%"),
         UTXT("/tmp/val:/tmp/val")},
        {"unset variable is empty", UTXT("%ORVANE_TEST_UNSET%a"), UTXT("a")},
        {"unmatched sign stays", UTXT("a%b"), UTXT("a%b")},
        {"scan stops at double sign", UTXT("%%%ORVANE_TEST_VALUE%"), UTXT("%%%ORVANE_TEST_VALUE%")},
        {"values are not expanded again", UTXT("%ORVANE_TEST_PERCENT%"),
         UTXT("%ORVANE_TEST_VALUE%")},
        {"no reference", UTXT("plain"), UTXT("plain")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expandEnvironmentVariables(c.text), c.expected);
    }
}

// An unset variable reads as empty text, and a value of 3000 characters must come back uncut. An
// equals sign ends the name in an environment entry, so it cannot be part of one.
TEST(FileSystem, EnvironmentVariablesRoundTripWithLongValues)
{
    ScopedEnvironment restore("ORVANE_TEST_LONG", std::nullopt);
    EXPECT_EQ(getEnvironmentVariable(UTXT("ORVANE_TEST_LONG")), String());
    const String longValue(3000, Char('v'));
    ASSERT_TRUE(setEnvironmentVariable(UTXT("ORVANE_TEST_LONG"), longValue));
    EXPECT_EQ(getEnvironmentVariable(UTXT("ORVANE_TEST_LONG")), longValue);
    EXPECT_FALSE(setEnvironmentVariable(UTXT("BAD=NAME"), UTXT("x")));
    EXPECT_FALSE(setEnvironmentVariable(UTXT(""), UTXT("x")));
}

TEST(FileSystem, FileAndDirectoryExistenceTellKindsApart)
{
    ScratchFolder folder;
    const String file = folder.write("a.txt", "x");
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(folder.path()));
    EXPECT_FALSE(fileExists(folder.path("missing.txt")));
    EXPECT_FALSE(fileExists(String()));
    EXPECT_TRUE(directoryExists(folder.path()));
    EXPECT_FALSE(directoryExists(file));
    EXPECT_FALSE(directoryExists(String()));
}

// Opening a pipe that has no writer blocks, and reading /dev/zero never reaches an end, so the
// kind must be known before anything is opened or read. A link is judged by its target, which here
// is a regular file.
TEST(FileSystem, NamedPipesAndDevicesAreRefusedAtOnceButLinksToFilesAccepted)
{
    ScratchFolder folder;
    const String file = folder.write("a.txt", "x");
    ASSERT_EQ(::mkfifo(folder.native("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder.native("a.txt"), folder.native("link"));
    // A blocking open of the pipe would hold the test: the alarm ends it instead.
    ::alarm(10);
    EXPECT_FALSE(fileExists(folder.path("pipe")));
    EXPECT_FALSE(fileExists(UTXT("/dev/zero")));
    EXPECT_TRUE(fileExists(folder.path("link")));
    EXPECT_FALSE(copyFile(folder.path("pipe"), folder.path("copy")));
    // The refused copy must not leave an empty target either.
    EXPECT_FALSE(exists(folder.native("copy")));
    EXPECT_TRUE(copyFile(folder.path("link"), folder.path("copy")));
    ::alarm(0);
    EXPECT_EQ(folder.read("copy"), "x");
}

// The disk decides what the last part is, whatever its dots suggest. When nothing exists under the
// name, it is taken as a file unless the text ends in a separator: new is a file name, new.d/ a
// directory.
TEST(FileSystem, PathsAreSplitByWhatTheyNameOnDisk)
{
    ScratchFolder folder;
    folder.write("opt/conv/mxd2shape", "#!/bin/sh\n");
    folder.write("Tools 1.2/a.txt", "x");
    ASSERT_EQ(::mkfifo(folder.native("x.tif").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder.native("opt/conv/mxd2shape"), folder.native("conv"));
    struct Case
    {
        const char* name;
        std::string relative;
        PathKind kind;
        // A pipe has the kind FILE too, so this flag is what tells it from a regular file.
        bool special;
        std::string directory; // relative to the folder
        std::string fileName;
    };
    const Case cases[] = {
        {"program without extension", "opt/conv/mxd2shape", PathKind::FILE, false, "opt/conv/",
         "mxd2shape"},
        {"link to a program", "conv", PathKind::FILE, false, "", "conv"},
        {"folder with a dot", "Tools 1.2", PathKind::FOLDER, false, "Tools 1.2/", ""},
        {"named pipe", "x.tif", PathKind::FILE, true, "", "x.tif"},
        {"missing name without extension", "new", PathKind::MISSING, false, "", "new"},
        {"missing folder with trailing separator", "new.d/", PathKind::MISSING, false, "new.d/",
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const String path = folder.path(c.relative);
        EXPECT_EQ(getPathKind(path), c.kind);
        EXPECT_EQ(isSpecialFile(path), c.special);
        const FileName name = fileNameOnDisk(path);
        // Links are not resolved: conv stays in the scratch folder under its own name, although
        // its target lies in opt/conv/.
        EXPECT_EQ(name.getDirectory(), folder.path() + UTXT("/") + narrowToWide(c.directory));
        EXPECT_EQ(name.getFileName(), narrowToWide(c.fileName));
    }
    EXPECT_TRUE(isSpecialFile(UTXT("/dev/null")));
    EXPECT_FALSE(isSpecialFile(String()));
    EXPECT_EQ(getPathKind(String()), PathKind::MISSING);
}

// The mode is a sum of access bits: 6 is 4 for reading plus 2 for writing, and 0 asks just for
// existence. Bit 1, for execution, is expected to fail on this text file.
TEST(FileSystem, HasAccessChecksExistingFilesOnly)
{
    ScratchFolder folder;
    const String file = folder.write("a.txt", "x");
    EXPECT_TRUE(hasAccess(file, 0));
    EXPECT_TRUE(hasAccess(file, 6));
    EXPECT_FALSE(hasAccess(folder.path("missing.txt"), 0));
    EXPECT_FALSE(hasAccess(file, 1));
}

// Opening the target for writing would empty the source if both are one file, so equal names are
// refused and the content is read back. A missing source must not create a target.
TEST(FileSystem, CopyFileRefusesEqualNamesAndMissingSources)
{
    ScratchFolder folder;
    const String file = folder.write("a.txt", "content");
    EXPECT_FALSE(copyFile(file, file));
    EXPECT_EQ(folder.read("a.txt"), "content");
    EXPECT_FALSE(copyFile(folder.path("missing.txt"), folder.path("b.txt")));
    EXPECT_FALSE(exists(folder.native("b.txt")));
}

// Quotes, blanks and ampersands would be misread if the names went through a shell command
// unquoted, and the umlauts check the conversion between wide text and UTF-8 file names.
TEST(FileSystem, CopyFileReplacesTargetAndKeepsPermissions)
{
    ScratchFolder folder;
    struct Case
    {
        const char* name;
        const char* source;
        const char* target;
    };
    // The last name is split into two literals because a hex escape takes in all hex digits that
    // follow: without the break, the e would become part of \x9F.
    const Case cases[] = {
        {"plain names", "src.txt", "dst.txt"},
        {"quotes, ampersand and blanks", "a \"b\" & c.txt", "d 'e' & f.txt"},
        {"umlauts", "M\xC3\xBCller.txt",
         "Gr\xC3\xB6\xC3\x9F"
         "e.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const String source = folder.write(c.source, "new content");
        ::chmod(folder.native(c.source).c_str(), 0750);
        // The old text is longer than the new one, so bytes left over from it would show in the
        // comparison.
        folder.write(c.target, "old content that is longer");
        ASSERT_TRUE(copyFile(source, folder.path(c.target)));
        EXPECT_EQ(folder.read(c.target), "new content");
        EXPECT_EQ(folder.read(c.source), "new content");
        struct stat info
        {
        };
        ASSERT_EQ(::stat(folder.native(c.target).c_str(), &info), 0);
        // The mask drops the file type and keeps the permission bits. 0750 was set on the source,
        // so the target takes the source's permissions instead of keeping its own.
        EXPECT_EQ(info.st_mode & 07777, 0750u);
    }
}

// Parent folders are not created on the way, so the missing folder must still be missing after the
// failure.
TEST(FileSystem, CopyFileIntoMissingFolderFailsWithoutLeftovers)
{
    ScratchFolder folder;
    const String source = folder.write("a.txt", "x");
    EXPECT_FALSE(copyFile(source, folder.path("missing/b.txt")));
    EXPECT_FALSE(exists(folder.native("missing")));
}

// A new file gets the usual mode under the umask: with a umask of 022, 0666 & ~022 is 0644. A
// replaced file keeps the mode it had, here 0640, even if the new content is first written
// elsewhere.
TEST(FileSystem, ReplaceFileWritesNewFilesAndKeepsPermissionsOfReplacedOnes)
{
    ScratchFolder folder;
    ASSERT_TRUE(replaceFile(folder.path("new.txt"), "first\n"));
    EXPECT_EQ(folder.read("new.txt"), "first\n");
    struct stat info
    {
    };
    // The umask can be read just by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(folder.native("new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);

    ::chmod(folder.native("new.txt").c_str(), 0640);
    // The length is passed because the text holds a zero byte and would otherwise end after x.
    ASSERT_TRUE(replaceFile(folder.path("new.txt"), std::string("x\0y", 3)));
    EXPECT_EQ(folder.read("new.txt"), std::string("x\0y", 3));
    ASSERT_EQ(::stat(folder.native("new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    StringList entries;
    // The star after .txt also catches names that extend new.txt, so a leftover of that form would
    // raise the count above 1.
    listFiles(entries, folder.path(), {UTXT("*.txt*")});
    EXPECT_EQ(entries.size(), 1u);
}

TEST(FileSystem, ReplaceFileThatFailsLeavesThePreviousFileAndNoLeftovers)
{
    ScratchFolder folder;
    folder.write("old.txt", "previous");
    // A file-size limit makes the write fail whoever runs the test, root included.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit applies to the process that sets it, so it is set in the child and the parent's
    // own writes stay unaffected.
    if (child == 0)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        // The new text is longer than 4 bytes and runs into the limit. Because SIGXFSZ is ignored,
        // the write returns an error instead of killing the child, and replaceFile gets to handle
        // it.
        const struct rlimit limit = {4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(replaceFile(folder.path("old.txt"), "much longer than four bytes") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 0 means that replaceFile returned false in the child. The child leaves through
    // _exit, so it runs none of the destructors for objects copied from the parent, such as the
    // scratch folder.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(folder.read("old.txt"), "previous");
    StringList entries;
    listFiles(entries, folder.path(), {UTXT("*.txt*")});
    EXPECT_EQ(entries, StringList{folder.path("old.txt")});

    EXPECT_FALSE(replaceFile(folder.path("missing/new.txt"), "x"));
    EXPECT_FALSE(exists(folder.native("missing")));
}

// Without the flag an existing target blocks the rename and both files keep their content. A free
// name such as c.txt is accepted without it.
TEST(FileSystem, RenameFileOverwritesOnlyWhenAsked)
{
    ScratchFolder folder;
    const String source = folder.write("a.txt", "source");
    const String target = folder.write("b.txt", "target");

    EXPECT_FALSE(renameFile(source, target, false));
    EXPECT_EQ(folder.read("a.txt"), "source");
    EXPECT_EQ(folder.read("b.txt"), "target");

    EXPECT_TRUE(renameFile(source, target, true));
    EXPECT_FALSE(exists(folder.native("a.txt")));
    EXPECT_EQ(folder.read("b.txt"), "source");

    EXPECT_TRUE(renameFile(target, folder.path("c.txt"), false));
    EXPECT_EQ(folder.read("c.txt"), "source");
}

// Clearing the way by deleting the target before looking for the source would lose the target for
// nothing.
TEST(FileSystem, RenameFileKeepsTargetWhenSourceIsMissing)
{
    ScratchFolder folder;
    const String target = folder.write("b.txt", "target");
    EXPECT_FALSE(renameFile(folder.path("missing.txt"), target, true));
    EXPECT_EQ(folder.read("b.txt"), "target");
}

// Both texts lead to the same file, so removing the target to make room would remove the source as
// well. The call has to report success and leave the file alone.
TEST(FileSystem, RenameFileLeavesOneFileUnderTwoSpellingsAlone)
{
    ScratchFolder folder;
    folder.write("sub/a.txt", "keep me");
    const String spelledTwice = folder.path("sub/../sub/./a.txt");
    EXPECT_TRUE(renameFile(folder.path("sub/a.txt"), spelledTwice, true));
    EXPECT_EQ(folder.read("sub/a.txt"), "keep me");
}

// Identity is a matter of the file on disk, not of the text: hard.tif and in/a.tif are two
// directory entries for one file, and link/a.tif reaches it through another folder.
TEST(FileSystem, SameFileIsTheFileItselfUnderAnySpellingOrLink)
{
    ScratchFolder folder;
    folder.write("in/a.tif", "image");
    folder.write("in/b.tif", "other image");
    std::filesystem::create_directory_symlink(folder.native("in"), folder.native("link"));
    std::filesystem::create_hard_link(folder.native("in/a.tif"), folder.native("hard.tif"));
    struct Case
    {
        const char* name;
        const char* other;
        bool same;
    };
    const Case cases[] = {
        {"the path itself", "in/a.tif", true},      {"a dot folder", "in/./a.tif", true},
        {"a doubled separator", "in//a.tif", true}, {"a link to the folder", "link/a.tif", true},
        {"a hard link", "hard.tif", true},          {"another file", "in/b.tif", false},
        {"a missing file", "in/c.tif", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSameFile(folder.path("in/a.tif"), folder.path(c.other)), c.same);
    }
    // Equal texts are not enough: with no file on disk the answer is false.
    EXPECT_FALSE(isSameFile(folder.path("in/c.tif"), folder.path("in/c.tif")));
}

// The system's rename cannot cross file systems, so the content has to be copied and the source
// removed. The target exists beforehand, which puts the overwrite flag to the test on this route
// too.
TEST(FileSystem, RenameFileMovesAcrossFileSystems)
{
    ScratchFolder folder;
    // /dev/shm is a memory file system on Linux; elsewhere there may be no second one.
    struct stat scratchInfo
    {
    };
    struct stat shmInfo
    {
    };
    // Equal device numbers mean that the scratch folder already lies on the memory file system. A
    // plain rename would then do, and the copying would go untested.
    if (::stat("/dev/shm", &shmInfo) != 0 || ::access("/dev/shm", W_OK) != 0 ||
        ::stat(folder.native().c_str(), &scratchInfo) != 0 || shmInfo.st_dev == scratchInfo.st_dev)
        GTEST_SKIP() << "no second writable file system";
    // mkdtemp writes the unique name over the six X characters in place, so it needs a changeable
    // text, and other holds the real folder name afterwards.
    std::string other = "/dev/shm/orvane-test-XXXXXX";
    ASSERT_NE(::mkdtemp(other.data()), nullptr);
    const std::string target = other + "/moved.txt";
    ::close(::open(target.c_str(), O_CREAT | O_WRONLY, 0600));

    const String source = folder.write("a.txt", "travelling");
    EXPECT_FALSE(renameFile(source, narrowToWide(target), false));
    EXPECT_TRUE(renameFile(source, narrowToWide(target), true));
    EXPECT_FALSE(exists(folder.native("a.txt")));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "travelling");
    ::unlink(target.c_str());
    ::rmdir(other.c_str());
}

// The size of 3221225477 bytes exceeds 2147483647, the largest signed 32-bit value, so a narrower
// size on the way would show. Missing names and folders are refused.
TEST(FileSystem, FileStatusHoldsSizesBeyondTwoGibibytes)
{
    ScratchFolder folder;
    folder.write("big.img", "");
    // The LL suffix makes the product 64 bits wide; computed as int it would overflow.
    const off_t size = 3LL * 1024 * 1024 * 1024 + 5; // sparse: takes no disk space
    ASSERT_EQ(::truncate(folder.native("big.img").c_str(), size), 0);
    struct stat status
    {
    };
    ASSERT_TRUE(getFileStatus(folder.path("big.img"), status));
    EXPECT_EQ(status.st_size, size);
    EXPECT_FALSE(getFileStatus(folder.path("missing.img"), status));
    EXPECT_FALSE(getFileStatus(folder.path(), status));
}

// The file's own modification time serves as the reference rather than the clock, so a midnight
// between writing and checking does no harm.
TEST(FileSystem, CreationTimeIsTheLocalDateOfAFreshFile)
{
    ScratchFolder folder;
    const String file = folder.write("a.txt", "x");
    SystemTime time;
    ASSERT_TRUE(getFileCreationTime(file, time));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(folder.native("a.txt").c_str(), &info), 0);
    std::tm local{};
    ::localtime_r(&info.st_mtime, &local);
    // A tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
    EXPECT_EQ(time.year, local.tm_year + 1900);
    EXPECT_EQ(time.month, local.tm_mon + 1);
    EXPECT_EQ(time.day, local.tm_mday);
    EXPECT_FALSE(getFileCreationTime(folder.path("missing.txt"), time));
}

// A process never conflicts with its own fcntl locks, so another process has to hold this one. Two
// pipes set the order: the child locks and reports on ready, the parent checks and then writes to
// release, and the child's exit drops the lock.
TEST(FileSystem, FileIsLockedWhileAnotherProcessHoldsAWriteLock)
{
    ScratchFolder folder;
    const String file = folder.write("a.txt", "x");
    EXPECT_FALSE(isFileLocked(file));
    // A missing file counts as locked, so a true result does not prove that the file exists.
    EXPECT_TRUE(isFileLocked(folder.path("missing.txt")));

    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Both sides close the pipe ends they do not use. If the child kept its own write end of
    // release open, its read could not see the end of the pipe when the parent goes away.
    if (pid == 0)
    {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(folder.native("a.txt").c_str(), O_RDWR);
        struct flock lock
        {
        };
        lock.l_type = F_WRLCK;
        // Start and length are zero, which covers the whole file however long it grows.
        lock.l_whence = SEEK_SET;
        // The child reports whether the lock was taken, so a failed setup shows as such and not as
        // a wrong answer from isFileLocked.
        const char result = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &result, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1); // returns at the parent's byte or its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // The read below waits until the child has tried the lock, so the check cannot come too early.
    // Should the child die first, the read returns 0 bytes instead of waiting on.
    char result = 'n';
    EXPECT_EQ(::read(ready[0], &result, 1), 1);
    EXPECT_EQ(result, 'y');
    EXPECT_TRUE(isFileLocked(file));
    const char go = 'g';
    (void)!::write(release[1], &go, 1);
    ::close(release[1]);
    ::close(ready[0]);
    // The lock is gone for certain once the child has ended, so the wait has to come before the
    // last check.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_FALSE(isFileLocked(file));
}

// Missing parents are made on the way, and a folder that already exists counts as success. The dot
// in v1.2 must not make it pass for a file name, which would leave the last level out.
TEST(FileSystem, CreateDirectoryRecursiveMakesTheWholePath)
{
    ScratchFolder folder;
    EXPECT_TRUE(createDirectory(folder.path("out/v1.2"), true));
    EXPECT_TRUE(isDirectory(folder.native("out/v1.2")));
    EXPECT_TRUE(createDirectory(folder.path("out/v1.2/a/b/"), true));
    EXPECT_TRUE(isDirectory(folder.native("out/v1.2/a/b")));
    EXPECT_TRUE(createDirectory(folder.path("out/v1.2"), true));

    folder.write("file", "x");
    // A regular file in the middle of the path cannot hold a folder, so the call fails.
    EXPECT_FALSE(createDirectory(folder.path("file/sub"), true));
}

// Here an existing folder is a failure, unlike in the recursive form, and a missing parent is not
// made.
TEST(FileSystem, CreateDirectoryWithoutRecursionMakesOneLevel)
{
    ScratchFolder folder;
    EXPECT_TRUE(createDirectory(folder.path("one"), false));
    EXPECT_FALSE(createDirectory(folder.path("one"), false));
    EXPECT_FALSE(createDirectory(folder.path("two/three"), false));
}

// The same list serves for all calls and is replaced, not extended. The result is false when
// nothing matches as well as when the folder is missing.
TEST(FileSystem, ListDirectoryMatchesWildcardsWithoutCase)
{
    ScratchFolder folder;
    folder.write("b.tif", "");
    folder.write("A.TIF", "");
    folder.write("c.ecw", "");
    folder.write("noextension", "");
    StringList list;
    EXPECT_TRUE(listDirectory(list, folder.path(), UTXT("*.tif")));
    EXPECT_EQ(list, paths(folder, {"A.TIF", "b.tif"}));
    EXPECT_TRUE(listDirectory(list, folder.path(), UTXT("?.ecw")));
    EXPECT_EQ(list, paths(folder, {"c.ecw"}));
    // The pattern *.* also matches names without a dot, and the entries . and .. are listed with
    // it, so a caller that walks the result has to skip those two. The slash at the end of the
    // folder is not doubled in the results.
    EXPECT_TRUE(listDirectory(list, folder.path() + UTXT("/"), UTXT("*.*")));
    EXPECT_EQ(list, paths(folder, {".", "..", "A.TIF", "b.tif", "c.ecw", "noextension"}));
    EXPECT_FALSE(listDirectory(list, folder.path(), UTXT("*.jp2")));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(listDirectory(list, folder.path("missing"), UTXT("*")));
}

TEST(FileSystem, ListDirectoryOfEmptyFolderTextListsWorkingFolder)
{
    ScratchFolder folder;
    folder.write("a.txt", "");
    // Declared after the scratch folder and so destroyed before it: the process leaves the folder
    // before that object goes away.
    WorkingFolderGuard guard;
    ASSERT_EQ(changeDirectory(folder.path()), 0);
    // The working folder is returned with a slash at its end, unlike the path that was set.
    EXPECT_EQ(getCurrentDirectory(4096), folder.path() + UTXT("/"));
    StringList list;
    EXPECT_TRUE(listDirectory(list, String(), UTXT("*.txt")));
    // Empty folder text gives names that start with ./ rather than full paths.
    EXPECT_EQ(list, StringList{UTXT("./a.txt")});
}

// A path that does not fit gives empty text, not a shortened path that could name another folder.
TEST(FileSystem, CurrentDirectoryIsEmptyWhenBufferIsTooSmall)
{
    EXPECT_EQ(getCurrentDirectory(2), String());
}

// The start folder's own files come first in pattern order, t1.tif before e1.ecw. Files from
// sub-folders follow, grouped by pattern: a/t2.tif, a/deep/t3.tif and b/t4.tif, then a/e2.ecw and
// b/e3.ecw. Within a pattern a folder's own files precede those of its sub-folders.
TEST(FileSystem, ListFilesRecursiveListsPatternByPatternThenSubFolders)
{
    ScratchFolder folder;
    for (const char* file : {"t1.tif", "e1.ecw", "x.txt", "a/t2.tif", "a/e2.ecw", "a/deep/t3.tif",
                             "b/e3.ecw", "b/t4.tif"})
        folder.write(file, "");
    StringList list;
    ASSERT_TRUE(listFilesRecursive(list, folder.path(), StringList{UTXT("*.tif"), UTXT("*.ecw")}));
    EXPECT_EQ(list, paths(folder, {"t1.tif", "e1.ecw", "a/t2.tif", "a/deep/t3.tif", "b/t4.tif",
                                   "a/e2.ecw", "b/e3.ecw"}));

    // Swapping the patterns swaps the result, and nothing from a or b appears because listFiles
    // stays in the one folder.
    ASSERT_TRUE(listFiles(list, folder.path(), StringList{UTXT("*.ecw"), UTXT("*.tif")}));
    EXPECT_EQ(list, paths(folder, {"e1.ecw", "t1.tif"}));

    EXPECT_FALSE(listFilesRecursive(list, folder.path("missing"), UTXT("*")));
    // The list still held two entries from the call before, so a failure has to clear it.
    EXPECT_TRUE(list.empty());
}

#ifndef UTILITIES_NARROW_STRING
// Names beyond ASCII are matched without case like the others; a name that is no UTF-8 cannot be
// given back as text and is left out; a file that several patterns match is listed once per
// pattern. (Byte strings keep every name and compare only ASCII letters without case.)
TEST(FileSystem, ListFilesRecursiveMatchesNamesBeyondAsciiAndLeavesOutInvalidOnes)
{
    const std::string flight = "Überflug.tif";
    const std::string city = "München/";
    const std::string era = city + "ÄRA.TIF";
    ScratchFolder folder;
    for (const std::string& file :
         {flight, std::string("b.ecw"), std::string("bad\xff.tif"), std::string("notes"), era,
          city + "x.ecw", city + "tief/z.tif", city + "tief/\xfe.ecw"})
        folder.write(file, "");
    StringList list;
    const String over = narrowToWide("üBER*");
    ASSERT_TRUE(
        listFilesRecursive(list, folder.path(), StringList{UTXT("*.tif"), UTXT("?.ecw"), over}));
    // The start folder gives Überflug.tif for *.tif, b.ecw for ?.ecw, and Überflug.tif again for
    // üBER*. The files below München follow, those for *.tif before x.ecw. The name notes matches
    // no pattern.
    StringList expected;
    for (const std::string& file :
         {flight, std::string("b.ecw"), flight, era, city + "tief/z.tif", city + "x.ecw"})
        expected.push_back(folder.path(file));
    EXPECT_EQ(list, expected);
}
#endif

// Following the link would list secret.tif, which lies outside the tree, and a link to a parent
// folder could make the walk go round in circles.
TEST(FileSystem, ListFilesRecursiveDoesNotFollowLinksOutOfTheTree)
{
    ScratchFolder outside;
    outside.write("secret.tif", "");
    ScratchFolder folder;
    folder.write("inside.tif", "");
    ASSERT_EQ(::symlink(outside.native().c_str(), folder.native("link").c_str()), 0);
    StringList list;
    ASSERT_TRUE(listFilesRecursive(list, folder.path(), UTXT("*.tif")));
    EXPECT_EQ(list, paths(folder, {"inside.tif"}));
}

// A link is removed as an entry of its own. Treating tree/sub/link as a folder would empty the
// other scratch folder and delete keep.txt. The tree also holds an empty folder, which no file
// pattern would reach.
TEST(FileSystem, DeleteDirectoryRemovesWholeTreeButNotWhatLinksPointTo)
{
    ScratchFolder outside;
    outside.write("keep.txt", "keep");
    ScratchFolder folder;
    for (const char* file : {"tree/a.txt", "tree/sub/b.txt", "tree/sub/deeper/c.txt"})
        folder.write(file, "");
    ASSERT_TRUE(createDirectory(folder.path("tree/empty"), false));
    ASSERT_EQ(::symlink(outside.native().c_str(), folder.native("tree/sub/link").c_str()), 0);

    EXPECT_TRUE(deleteDirectory(folder.path("tree"), UTXT("*")));
    EXPECT_FALSE(exists(folder.native("tree")));
    EXPECT_EQ(outside.read("keep.txt"), "keep");
}

// A failure does not bring deleted files back: both tmp files are gone although the call returns
// false. keep.txt holds tree/sub in place, and with it tree.
TEST(FileSystem, DeleteDirectoryWithPatternStopsAtFolderHoldingOtherFiles)
{
    ScratchFolder folder;
    for (const char* file : {"tree/a.tmp", "tree/sub/b.tmp", "tree/sub/keep.txt"})
        folder.write(file, "");
    EXPECT_FALSE(deleteDirectory(folder.path("tree"), UTXT("*.tmp")));
    EXPECT_FALSE(exists(folder.native("tree/a.tmp")));
    EXPECT_FALSE(exists(folder.native("tree/sub/b.tmp")));
    EXPECT_TRUE(exists(folder.native("tree/sub/keep.txt")));
    EXPECT_FALSE(deleteDirectory(folder.path("missing"), UTXT("*")));
}

// Even an empty folder is refused by removeFile and needs removeDirectory. Removing the same file
// twice fails the second time.
TEST(FileSystem, RemoveFileLeavesFolders)
{
    ScratchFolder folder;
    const String file = folder.write("a.txt", "");
    ASSERT_TRUE(createDirectory(folder.path("empty"), false));
    EXPECT_TRUE(removeFile(file));
    EXPECT_FALSE(removeFile(file));
    EXPECT_FALSE(removeFile(folder.path("empty")));
    EXPECT_TRUE(isDirectory(folder.native("empty")));
    EXPECT_TRUE(removeDirectory(folder.path("empty")));
}

TEST(FileSystem, CurrentTimeIsFormattedInTheLocalTimeZone)
{
    // Fourteen hours east of UTC, a zone no test machine runs in by accident.
    ScopedEnvironment zone("TZ", std::string("XYZ-14"));
    // The hour may change while the test runs, so the clock is read before and after the call and
    // either hour is accepted.
    const std::time_t before = std::time(nullptr);
    const String hour = formatCurrentTime(UTXT("%H"));
    const std::time_t after = std::time(nullptr);
    std::vector<String> expected;
    for (std::time_t t : {before, after})
    {
        std::tm utc{};
        ::gmtime_r(&t, &utc);
        // The offset in a TZ text is what must be added to local time to reach UTC, so -14 puts
        // the zone 14 hours ahead: at 20 hours UTC, (20 + 14) % 24 gives 10.
        const int local = (utc.tm_hour + 14) % 24;
        // %H writes two digits, so 7 has to be compared as 07.
        expected.push_back((local < 10 ? UTXT("0") : UTXT("")) + toString(local));
    }
    EXPECT_TRUE(hour == expected[0] || hour == expected[1]) << wideToNarrow(hour);
}

// Both patterns have two characters and so leave room for six. A full date and time from %c does
// not fit and gives empty text, while the four digits of %Y do.
TEST(FileSystem, CurrentTimeIsEmptyWhenItDoesNotFitThreeTimesThePattern)
{
    EXPECT_EQ(formatCurrentTime(UTXT("%c")), String());
    EXPECT_EQ(formatCurrentTime(UTXT("%Y")).size(), 4u);
}

// TMPDIR names the folder, and /tmp takes its place when the variable is unset. The test never
// creates /var/tmp/x, since it checks just the composed name.
TEST(FileSystem, TempFileNameLiesInTheTemporaryFolder)
{
    {
        // The block ends this setting before the next object for the same variable is built, so
        // the two never overlap.
        ScopedEnvironment tmp("TMPDIR", std::string("/var/tmp/x"));
        EXPECT_EQ(makeTempFileName(UTXT("job"), UTXT("txt")), UTXT("/var/tmp/x/job.txt"));
    }
    ScopedEnvironment tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(makeTempFileName(UTXT("job"), UTXT("txt")), UTXT("/tmp/job.txt"));
}

// Deferral nests and belongs to one thread: it lasts until the outermost scope ends, and other
// threads do not see it.
TEST(FileSystem, DeferredSyncHoldsForItsThreadAndScopeAndTheFilesStillComeComplete)
{
    ScratchFolder folder;
    EXPECT_FALSE(DeferredFileSync::isActive());
    {
        DeferredFileSync outer;
        EXPECT_TRUE(DeferredFileSync::isActive());
        {
            DeferredFileSync inner;
            EXPECT_TRUE(DeferredFileSync::isActive());
        }
        // The inner scope's end does not end the outer one.
        EXPECT_TRUE(DeferredFileSync::isActive());
        // Starts as true, so the check passes only if the thread really stored false. The join
        // ensures that the value is written before it is read.
        bool otherThread = true;
        std::thread([&otherThread] { otherThread = DeferredFileSync::isActive(); }).join();
        EXPECT_FALSE(otherThread) << "another thread keeps its own flushes";

        // What is put off is the flush to disk, not the replacement: both calls must succeed, and
        // the second text must be readable while the scope is still open.
        ASSERT_TRUE(replaceFile(folder.path("block.txt"), "first\n"));
        ASSERT_TRUE(replaceFile(folder.path("block.txt"), "second\n"));
        EXPECT_EQ(folder.read("block.txt"), "second\n");
    }
    EXPECT_FALSE(DeferredFileSync::isActive());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.native("")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"block.txt"}) << "no temporary file is left";

    // Either a folder or a file can name the file system to flush; a path that is missing or empty
    // gives false.
    EXPECT_TRUE(syncFileSystem(folder.path("")));
    EXPECT_TRUE(syncFileSystem(folder.path("block.txt")));
    EXPECT_FALSE(syncFileSystem(folder.path("missing")));
    EXPECT_FALSE(syncFileSystem(String()));
}
