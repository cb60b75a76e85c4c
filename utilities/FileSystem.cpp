#include "FileSystem.h"

#include "StringHelpers.h"
#include "TemporaryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

static_assert(sizeof(off_t) == 8, "file sizes must be 64 bits");

namespace UTILITIES
{
namespace
{
const String SEPARATOR = UTXT("/");

// The UTF-8 form of a path for the system. False for a text that cannot be encoded or holds a
// NUL, which the system would read as the end of the path.
bool toNative(const String& path, std::string& native)
{
    if (path.find(Char(0)) != String::npos)
        return false;
    return tryWideToNarrow(path, native);
}

// Closes a file descriptor when it goes out of scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct Entry
{
    std::string name;
    String text;           // the name as program text
    bool isFolder = false; // a real folder, not a symbolic link to one
};

bool isAscii(const char* name)
{
    for (; *name != '\0'; ++name)
        if (static_cast<unsigned char>(*name) > 0x7F)
            return false;
    return true;
}

// Every entry of a folder in name order. Names that are not valid UTF-8 cannot be named again
// through program text and are left out. False when the folder cannot be read.
bool readFolder(const std::string& folder, std::vector<Entry>& entries)
{
    entries.clear();
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    const int dirFd = ::dirfd(dir.get());
    errno = 0;
    while (const dirent* item = ::readdir(dir.get()))
    {
        Entry entry;
        entry.name = item->d_name;
        if (isAscii(item->d_name))
            entry.text.assign(entry.name.begin(), entry.name.end());
        else
        {
            // Valid UTF-8 comes back unchanged from its program text.
            entry.text = narrowToWide(entry.name);
            std::string check;
            if (!tryWideToNarrow(entry.text, check) || check != entry.name)
                continue;
        }
        if (item->d_type == DT_DIR)
            entry.isFolder = true;
        else if (item->d_type == DT_UNKNOWN)
        {
            struct stat info
            {
            };
            entry.isFolder = ::fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISDIR(info.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

String normaliseFolder(const String& folder)
{
    if (folder.empty())
        return UTXT(".") + SEPARATOR;
    if (folder.back() != SEPARATOR.front())
        return folder + SEPARATOR;
    return folder;
}

bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

// Wildcard match of "*" (any run) and "?" (one character) of a name and a pattern both in lower
// case.
bool matchesLowered(const String& name, const String& pattern)
{
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starP = String::npos;
    std::size_t starN = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == Char('?') || pattern[p] == name[n]))
        {
            ++n;
            ++p;
        }
        else if (p < pattern.size() && pattern[p] == Char('*'))
        {
            starP = p++;
            starN = n;
        }
        else if (starP != String::npos)
        {
            p = starP + 1;
            n = ++starN;
        }
        else
            return false;
    }
    while (p < pattern.size() && pattern[p] == Char('*'))
        ++p;
    return p == pattern.size();
}

// Wildcard match of "*" (any run) and "?" (one character), letters compared without case.
bool matchesPattern(String name, String pattern)
{
    if (pattern == UTXT("*.*"))
        return true;
    toLower(name);
    toLower(pattern);
    return matchesLowered(name, pattern);
}

// The sub-folders of a normalised folder, each as folder + name + "/".
bool collectSubFolders(const String& folder, StringList& subFolders)
{
    subFolders.clear();
    std::string native;
    std::vector<Entry> entries;
    if (!toNative(folder, native) || !readFolder(native, entries))
        return false;
    for (const Entry& entry : entries)
        if (entry.isFolder && !isDotEntry(entry.name))
            subFolders.push_back(folder + entry.text + SEPARATOR);
    return true;
}

bool localTime(std::time_t seconds, std::tm& result)
{
    ::tzset(); // pick up a changed TZ: localtime_r alone reads it only once
    return ::localtime_r(&seconds, &result) != nullptr;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Removes a temporary after a failure; errno keeps the failure's reason for the caller.
void removeKeepingError(const std::string& temporary)
{
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
}

// Copies the regular file source to target through a temporary file beside the target, which
// is renamed over the target only when the whole content, the permissions and the time stamps
// are in place.
bool copyThroughTemporary(const std::string& source, const std::string& target)
{
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info
    {
    };
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;

    // A temporary that names its process, so that a later run can remove it when this one is
    // killed before the rename.
    std::string temporary;
    FileDescriptor out(createTemporaryFor(target, temporary));
    if (!out.valid())
        return false;

    bool ok = true;
    std::vector<char> buffer(1 << 18);
    while (ok)
    {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            ok = got == 0;
            break;
        }
        ok = writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    if (ok)
    {
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ok = ::fchmod(out.get(), info.st_mode & 07777) == 0 && ::futimens(out.get(), times) == 0;
    }
    ok = out.close() && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        removeKeepingError(temporary);
    return ok;
}
} // namespace

bool removeFile(const String& path)
{
    std::string native;
    return toNative(path, native) && ::unlink(native.c_str()) == 0;
}

String getEnvironmentVariable(const String& name)
{
    std::string native;
    if (name.empty() || !toNative(name, native))
        return String();
    const char* value = std::getenv(native.c_str());
    return value ? narrowToWide(value) : String();
}

bool setEnvironmentVariable(const String& name, const String& value)
{
    std::string nativeName;
    std::string nativeValue;
    if (name.empty() || name.find(Char('=')) != String::npos || !toNative(name, nativeName) ||
        !toNative(value, nativeValue))
        return false;
    return ::setenv(nativeName.c_str(), nativeValue.c_str(), 1) == 0;
}

String expandEnvironmentVariables(const String& text)
{
    String result = text;
    String::size_type scan = 0;
    while (true)
    {
        const auto open = text.find(Char('%'), scan);
        if (open == String::npos)
            break;
        const auto close = text.find(Char('%'), open + 1);
        if (close == String::npos || close == open + 1)
            break;
        const String reference = text.substr(open, close - open + 1);
        replaceAll(result, reference,
                   getEnvironmentVariable(text.substr(open + 1, close - open - 1)));
        scan = close + 1;
    }
    return result;
}

int changeDirectory(const String& path)
{
    std::string native;
    if (!toNative(path, native) || ::chdir(native.c_str()) != 0)
        return -1;
    return 0;
}

int changeDirectoryExpanded(String& path)
{
    path = expandEnvironmentVariables(path);
    return changeDirectory(path);
}

String getCurrentDirectory(unsigned int bufferSize)
{
    if (bufferSize == 0)
        return String();
    std::vector<char> buffer(bufferSize);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr)
        return String();
    String folder = narrowToWide(buffer.data());
    if (!folder.empty() && folder.back() != SEPARATOR.front())
        folder += SEPARATOR;
    return folder;
}

bool fileExists(const String& path)
{
    std::string native;
    struct stat info
    {
    };
    // Regular files only (links followed): the open that follows the check would block on a
    // named pipe without a writer, or read a device without end.
    if (path.empty() || !toNative(path, native) || ::stat(native.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return false;
    // Non-blocking, so that a file swapped for a pipe after the check does not hold the caller.
    FileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.valid();
}

bool isSameFile(const String& first, const String& second)
{
    std::string a;
    std::string b;
    struct stat infoA
    {
    };
    struct stat infoB
    {
    };
    return toNative(first, a) && toNative(second, b) && ::stat(a.c_str(), &infoA) == 0 &&
           ::stat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
           infoA.st_ino == infoB.st_ino;
}

bool directoryExists(const String& path)
{
    std::string native;
    struct stat info
    {
    };
    return !path.empty() && toNative(path, native) && ::stat(native.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) && ::access(native.c_str(), X_OK) == 0;
}

PathKind getPathKind(const String& path)
{
    std::string native;
    struct stat info
    {
    };
    if (path.empty() || !toNative(path, native) || ::stat(native.c_str(), &info) != 0)
        return PathKind::MISSING;
    return S_ISDIR(info.st_mode) ? PathKind::FOLDER : PathKind::FILE;
}

bool isSpecialFile(const String& path)
{
    std::string native;
    struct stat info
    {
    };
    return !path.empty() && toNative(path, native) && ::stat(native.c_str(), &info) == 0 &&
           !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

FileName fileNameOnDisk(const String& path)
{
    // A missing path ending in a separator stays a folder: parseAs finds no file name in it.
    FileName name;
    name.parseAs(path, getPathKind(path) == PathKind::FOLDER);
    return name;
}

bool hasAccess(const String& path, int mode)
{
    int flags = 0;
    switch (mode)
    {
    case 0:
        flags = F_OK;
        break;
    case 2:
        flags = W_OK;
        break;
    case 4:
        flags = R_OK;
        break;
    case 6:
        flags = R_OK | W_OK;
        break;
    default:
        return false;
    }
    std::string native;
    return toNative(path, native) && ::access(native.c_str(), flags) == 0;
}

bool isFileLocked(const String& path)
{
    std::string native;
    if (!toNative(path, native))
        return true;
    FileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return true;
    struct flock lock
    {
    };
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

bool getFileStatus(const String& path, struct stat& status)
{
    std::string native;
    if (!toNative(path, native))
        return false;
    FileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info
    {
    };
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    status = info;
    return true;
}

bool getFileCreationTime(const String& path, SystemTime& time)
{
    std::string native;
    struct statx info
    {
    };
    if (!toNative(path, native) ||
        ::statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return false;
    const struct statx_timestamp stamp =
        (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    std::tm local{};
    if (!localTime(static_cast<std::time_t>(stamp.tv_sec), local))
        return false;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.dayOfWeek = local.tm_wday;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.milliseconds = static_cast<int>(stamp.tv_nsec / 1000000);
    return true;
}

bool removeDirectory(const String& path)
{
    std::string native;
    return toNative(path, native) && ::rmdir(native.c_str()) == 0;
}

bool renameFile(const String& source, const String& target, bool overwrite)
{
    std::string from;
    std::string to;
    struct stat sourceInfo
    {
    };
    if (!toNative(source, from) || !toNative(target, to) || ::lstat(from.c_str(), &sourceInfo) != 0)
        return false;

    struct stat targetInfo
    {
    };
    const bool targetExists = ::lstat(to.c_str(), &targetInfo) == 0;
    if (targetExists && targetInfo.st_dev == sourceInfo.st_dev &&
        targetInfo.st_ino == sourceInfo.st_ino)
        return true;
    if (targetExists && !overwrite)
        return false;

    int result = 0;
    if (overwrite)
        result = ::rename(from.c_str(), to.c_str());
    else
    {
        result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        // File systems without the flag: the existence test above has to do.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS))
            result = ::rename(from.c_str(), to.c_str());
    }
    if (result == 0)
        return true;
    if (errno != EXDEV || !S_ISREG(sourceInfo.st_mode))
        return false;

    if (!copyThroughTemporary(from, to))
        return false;
    if (::unlink(from.c_str()) != 0)
    {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool copyFile(const String& source, const String& target)
{
    if (source == target || !fileExists(source))
        return false;
    std::string from;
    std::string to;
    return toNative(source, from) && toNative(target, to) && copyThroughTemporary(from, to);
}

bool replaceFile(const String& path, const std::string& content)
{
    std::string target;
    if (path.empty() || !toNative(path, target))
        return false;
    std::string temporary;
    FileDescriptor out(createTemporaryFor(target, temporary));
    if (!out.valid())
        return false;
    bool ok = true;
    struct stat previous
    {
    };
    if (::stat(target.c_str(), &previous) == 0 && S_ISREG(previous.st_mode))
        ok = ::fchmod(out.get(), previous.st_mode & 07777) == 0;
    // The data must be on disk before the rename makes it the target, or a crash could leave an
    // empty file in place of the old one; a deferring caller syncs all its files at once later.
    ok = ok && writeAll(out.get(), content.data(), content.size()) &&
         (DeferredFileSync::isActive() || ::fsync(out.get()) == 0);
    ok = out.close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        removeKeepingError(temporary);
    return ok;
}

namespace
{
thread_local bool deferredSync = false;
} // namespace

DeferredFileSync::DeferredFileSync() : m_wasActive(deferredSync) { deferredSync = true; }

DeferredFileSync::~DeferredFileSync() { deferredSync = m_wasActive; }

bool DeferredFileSync::isActive() { return deferredSync; }

bool syncFileSystem(const String& path)
{
    std::string native;
    if (!toNative(path, native))
        return false;
    FileDescriptor folder(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
    return folder.valid() && ::syncfs(folder.get()) == 0;
}

String formatCurrentTime(const String& pattern)
{
    std::string nativePattern;
    std::tm local{};
    if (!toNative(pattern, nativePattern) || nativePattern.empty() ||
        !localTime(std::time(nullptr), local))
        return String();
    std::vector<char> buffer(nativePattern.size() * 3 + 1);
    const std::size_t length =
        std::strftime(buffer.data(), buffer.size(), nativePattern.c_str(), &local);
    return narrowToWide(std::string(buffer.data(), length));
}

String makeTempFileName(const String& baseName, const String& extension)
{
    String folder = getEnvironmentVariable(UTXT("TMPDIR"));
    if (folder.empty())
        folder = UTXT("/tmp");
    if (folder.back() != SEPARATOR.front())
        folder += SEPARATOR;
    String name = folder + baseName;
    if (!extension.empty())
        name += UTXT(".") + extension;
    return name;
}

bool listDirectory(StringList& list, const String& folder, const String& pattern)
{
    list.clear();
    const String directory = normaliseFolder(folder);
    std::string native;
    std::vector<Entry> entries;
    if (!toNative(directory, native) || !readFolder(native, entries))
        return false;
    for (const Entry& entry : entries)
        if (matchesPattern(entry.text, pattern))
            list.push_back(directory + entry.text);
    return !list.empty();
}

bool listFiles(StringList& list, const String& folder, const StringList& patterns)
{
    list.clear();
    StringList found;
    for (const String& pattern : patterns)
    {
        listDirectory(found, folder, pattern);
        list.insert(list.end(), found.begin(), found.end());
    }
    return true;
}

bool listFilesRecursive(StringList& list, const String& folder, const String& pattern)
{
    return listFilesRecursive(list, folder, StringList{pattern});
}

namespace
{
// The patterns of a walk in lower case, and the matches found so far: those of the top folder
// and those of the folders below it, pattern by pattern.
struct Walk
{
    explicit Walk(const StringList& patterns)
        : lowered(patterns), matchesAll(patterns.size()), top(patterns.size()),
          below(patterns.size())
    {
        for (std::size_t i = 0; i < patterns.size(); ++i)
        {
            matchesAll[i] = patterns[i] == UTXT("*.*");
            toLower(lowered[i]);
        }
    }

    StringList lowered;
    std::vector<bool> matchesAll;
    std::vector<StringList> top;
    std::vector<StringList> below;
};

// Reads the folder once, matches each name against every pattern as it is read, then goes on
// into its subfolders (depth first, in listing order). directory is the folder as program text,
// native the same path for the system, both ending in a separator. False when the folder
// cannot be read: it and everything below it are left out.
bool walkFolder(const String& directory, const std::string& native, Walk& walk, bool isTop)
{
    std::vector<Entry> entries;
    if (!readFolder(native, entries))
        return false;
    std::vector<StringList>& matches = isTop ? walk.top : walk.below;
    std::vector<const Entry*> subFolders;
    String lowered;
    for (const Entry& entry : entries)
    {
        lowered = entry.text;
        toLower(lowered);
        for (std::size_t i = 0; i < walk.lowered.size(); ++i)
            if (walk.matchesAll[i] || matchesLowered(lowered, walk.lowered[i]))
            {
                // Sized exactly: "directory + name" would hold room for twice the folder's path.
                String path;
                path.reserve(directory.size() + entry.text.size());
                path.append(directory).append(entry.text);
                matches[i].push_back(std::move(path));
            }
        if (entry.isFolder && !isDotEntry(entry.name))
            subFolders.push_back(&entry);
    }
    for (const Entry* subFolder : subFolders)
        walkFolder(directory + subFolder->text + SEPARATOR, native + subFolder->name + '/', walk,
                   false);
    return true;
}
} // namespace

bool listFilesRecursive(StringList& list, const String& folder, const StringList& patterns)
{
    list.clear();
    const String directory = normaliseFolder(folder);
    std::string native;
    Walk walk(patterns);
    if (!toNative(directory, native) || !walkFolder(directory, native, walk, true))
        return false;
    // The order of a walk per pattern: the top folder's matches pattern by pattern, then for
    // each pattern the matches of every folder below, depth first.
    std::size_t count = 0;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        count += walk.top[i].size() + walk.below[i].size();
    list.reserve(count);
    for (std::vector<StringList>* matches : {&walk.top, &walk.below})
        for (StringList& pattern : *matches)
            list.insert(list.end(), std::make_move_iterator(pattern.begin()),
                        std::make_move_iterator(pattern.end()));
    return true;
}

bool deleteDirectory(const String& folder, const String& pattern)
{
    const String directory = normaliseFolder(folder);
    StringList subFolders;
    if (!collectSubFolders(directory, subFolders))
        return false;
    StringList matches;
    listDirectory(matches, directory, pattern);
    for (const String& match : matches)
        removeFile(match);
    for (const String& subFolder : subFolders)
        if (!deleteDirectory(subFolder, pattern))
            return false;
    return removeDirectory(directory);
}

bool createDirectory(const String& path, bool recursive)
{
    std::string native;
    if (path.empty() || !toNative(path, native))
        return false;
    if (!recursive)
        return ::mkdir(native.c_str(), 0777) == 0;

    // Every prefix that ends before a "/" is a folder of the path, and so is the whole path.
    std::vector<std::string> prefixes;
    for (std::size_t pos = native.find('/', 1); pos != std::string::npos;
         pos = native.find('/', pos + 1))
        prefixes.push_back(native.substr(0, pos));
    prefixes.push_back(native);
    for (const std::string& prefix : prefixes)
    {
        if (prefix.empty() || prefix.back() == '/')
            continue;
        struct stat info
        {
        };
        if (::stat(prefix.c_str(), &info) == 0)
        {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info
    {
    };
    return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace UTILITIES
