/*
 * Lets a file be written under a unique temporary name beside its target and take the final name
 * only afterwards, without replacing an existing file. createTemporaryFor hands out the open
 * descriptor, the caller writes through it, and publishTemporary then gives the file the target's
 * name or a numbered one. The process id and host in the temporary's name let leftovers of ended
 * processes be recognised and swept when a folder is first used.
 */
#include "TemporaryFile.h"

#include "ProcessMark.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace UTILITIES
{
namespace
{
constexpr char PREFIX[] = ".orvane-";
constexpr char SUFFIX[] = ".tmp";
constexpr std::size_t RANDOM_LETTERS = 8;
constexpr int MAXIMUM_NUMBER = 10000;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string randomLetters()
{
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    // Both bounds are inclusive: 37 bytes with the closing null, less 2, give 35, the index of the
    // last of the 36 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    std::string text;
    for (std::size_t i = 0; i < RANDOM_LETTERS; ++i)
        text += LETTERS[pick(random)];
    return text;
}

// The process id and host a temporary's name holds; false for any other name.
bool parseTemporaryName(const std::string& name, pid_t& pid, std::string& host)
{
    const std::size_t prefix = sizeof PREFIX - 1;
    const std::size_t suffix = sizeof SUFFIX - 1;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, PREFIX) != 0 ||
        name.compare(name.size() - suffix, suffix, SUFFIX) != 0)
        return false;
    // ".orvane-4711-ab12cd34-pc-7.tmp" gives 4711 and "pc-7": the host is everything between the
    // dash after the letters and the suffix, so it may hold dashes itself.
    std::size_t i = prefix;
    long long number = 0;
    const std::size_t digitsStart = i;
    // At most ten digits are taken, which keeps the sum far within long long; an eleventh digit
    // then fails the test for the dash.
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digitsStart < 10)
        number = number * 10 + (name[i++] - '0');
    if (i == digitsStart || number <= 0 || i >= name.size() || name[i] != '-')
        return false;
    ++i;
    // Room for the letters, the dash and the suffix is secured here, so the reads by index below
    // stay inside the name.
    if (name.size() < i + RANDOM_LETTERS + 1 + suffix)
        return false;
    for (std::size_t k = 0; k < RANDOM_LETTERS; ++k, ++i)
        if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9')))
            return false;
    if (name[i] != '-')
        return false;
    ++i;
    host = name.substr(i, name.size() - suffix - i);
    pid = static_cast<pid_t>(number);
    return !host.empty();
}

// Each folder is swept once per process: a result folder may hold many thousands of files.
bool firstVisit(const std::string& folder)
{
    struct stat info
    {
    };
    // Device and inode identify the folder, so different spellings of one path count as one visit.
    // A folder that cannot be examined is not recorded and can be tried again.
    if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0)
        return false;
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> visited;
    std::lock_guard<std::mutex> lock(mutex);
    return visited.emplace(info.st_dev, info.st_ino).second;
}

// A name beside the temporary is taken without replacing anything; 0 or errno.
int takeName(const std::string& temporary, const std::string& name)
{
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    // These codes mean that the flag or the call is not supported; any other, such as EEXIST for a
    // taken name, is the final answer.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    // File systems without the flag (NFS, some FUSE mounts): a hard link fails on a taken name
    // just as well.
    if (::link(temporary.c_str(), name.c_str()) == 0)
    {
        ::unlink(temporary.c_str());
        return 0;
    }
    error = errno;
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)
        return error;
    // Neither (FAT): the existence test has to do.
    struct stat info
    {
    };
    // lstat does not follow links, so a symbolic link whose target is missing still counts as a
    // taken name.
    if (::lstat(name.c_str(), &info) == 0)
        return EEXIST;
    return ::rename(temporary.c_str(), name.c_str()) == 0 ? 0 : errno;
}
} // namespace

bool isTemporaryName(const std::string& name)
{
    pid_t pid = 0;
    std::string host;
    return parseTemporaryName(name, pid, host);
}

void removeStaleTemporaries(const std::string& folder)
{
    removeEndedProcessEntries(
        folder, S_IFREG,
        [](const std::string& name, long& pid, std::string& host)
        {
            pid_t id = 0;
            if (!parseTemporaryName(name, id, host))
                return false;
            pid = id;
            return true;
        },
        [](int fd, const char* name) { ::unlinkat(fd, name, 0); });
}

int createTemporaryFor(const std::string& target, std::string& temporary)
{
    const std::string folder = folderOf(target);
    if (firstVisit(folder))
        removeStaleTemporaries(folder);
    const std::string stem = folder + PREFIX + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporary = stem + randomLetters() + "-" + processHostName() + SUFFIX;
        // O_EXCL makes a name that already exists fail with EEXIST instead of being opened, so the
        // descriptor belongs to a new file.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    // Kept across the clean-up, so that the caller gets the reason of the last open: EEXIST after
    // 100 collisions.
    const int error = errno;
    temporary.clear();
    errno = error;
    return -1;
}

bool publishTemporary(const std::string& temporary, const std::string& target, bool numbered,
                      std::string& published)
{
    published.clear();
    int error = takeName(temporary, target);
    if (error == 0)
    {
        published = target;
        return true;
    }
    if (error != EEXIST || !numbered)
    {
        errno = error;
        return false;
    }
    const std::string folder = folderOf(target);
    const std::string base = target.substr(folder.size());
    // "out/scan.jpg" is split into "out/scan_" and ".jpg", which makes "out/scan_1.jpg" the first
    // candidate. The dot is sought in the base name alone, as a folder such as "v1.2/" may hold
    // one too.
    const std::size_t dot = base.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : base.substr(dot);
    const std::string stem = folder + base.substr(0, base.size() - extension.size()) + "_";
    for (int n = 1; n <= MAXIMUM_NUMBER; ++n)
    {
        const std::string candidate = stem + std::to_string(n) + extension;
        error = takeName(temporary, candidate);
        if (error == 0)
        {
            published = candidate;
            return true;
        }
        if (error != EEXIST)
            break;
    }
    // Still EEXIST when the numbers have run out, otherwise the error that ended the loop early.
    errno = error;
    return false;
}

std::string describeSystemError(int error)
{
    // Created once and kept, so the text does not depend on the global locale. Without it the
    // number is given instead, as in "error 28".
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char* text =
        classic != static_cast<locale_t>(nullptr) ? ::strerror_l(error, classic) : nullptr;
    return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}
} // namespace UTILITIES
