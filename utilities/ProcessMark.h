#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace UTILITIES
{
// What the names of a process's temporary files and folders carry so that a later run can tell
// the leftovers of a process that ended without cleaning up (killed) from those still in use:
// the process id and the host. Header only: the imaging layer, which links no utilities, names
// its temporary images the same way.

// This host's name as one field of a file name: "/" becomes "_", at most 64 bytes, "localhost"
// when the system gives none.
inline const std::string& processHostName()
{
    static const std::string name = []
    {
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
            return std::string("localhost");
        std::string text(buffer);
        for (char& c : text)
            if (c == '/')
                c = '_';
        return text.substr(0, 64);
    }();
    return name;
}

// True only when pid names no process of this host any more. A process of another account
// (EPERM) runs; ids below 1 (process groups, every process) never count as ended.
inline bool processHasEnded(long pid)
{
    if (pid <= 0 || static_cast<long>(static_cast<pid_t>(pid)) != pid)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// True when pid and host name a process of this host, not this one, that no longer runs: what it
// left nobody will finish.
inline bool isEndedProcessOfThisHost(long pid, const std::string& host)
{
    return host == processHostName() && pid != static_cast<long>(::getpid()) &&
           processHasEnded(pid);
}

// Calls remove(folder's descriptor, name) for each entry of folder that is of the file type
// (S_IFREG, S_IFDIR; links never count), belongs to this user and whose name parse(name, pid,
// host) attributes to an ended process of this host. No other account can swap an entry of ours
// in a sticky (or our own) folder, so the entry checked is the entry removed.
template <typename Parse, typename Remove>
void removeEndedProcessEntries(const std::string& folder, mode_t type, Parse parse, Remove remove)
{
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.empty() ? "." : folder.c_str()),
                                                  ::closedir);
    if (!directory)
        return;
    const int fd = ::dirfd(directory.get());
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(directory.get()))
    {
        long pid = 0;
        std::string host;
        if (!parse(entry->d_name, pid, host) || !isEndedProcessOfThisHost(pid, host))
            continue;
        struct stat info
        {
        };
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            (info.st_mode & S_IFMT) != type || info.st_uid != user)
            continue;
        remove(fd, entry->d_name);
    }
}

// Folders named "<prefix><pid>-<host>-XXXXXX" (the last part random): a process's private folders
// that the next process making one of that prefix removes when their process has ended.
constexpr char PROCESS_FOLDER_RANDOM_PART[] = "XXXXXX";

// The process id and host that name (without folder) holds after prefix; false for any other name.
inline bool parseProcessFolderName(const std::string& name, const std::string& prefix, long& pid,
                                   std::string& host)
{
    constexpr std::size_t randomLength = sizeof PROCESS_FOLDER_RANDOM_PART - 1;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t i = prefix.size();
    const std::size_t digitsStart = i;
    long number = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digitsStart < 9)
        number = number * 10 + (name[i++] - '0');
    if (i == digitsStart || number <= 0 || i >= name.size() || name[i] != '-')
        return false;
    ++i;
    // "<host>-" and the random part.
    if (name.size() < i + 2 + randomLength || name[name.size() - randomLength - 1] != '-')
        return false;
    host = name.substr(i, name.size() - randomLength - 1 - i);
    pid = number;
    return true;
}

// Makes a new folder "<folder><prefix><pid>-<host>-XXXXXX" of this process (mode 0700; folder
// ends in "/"). Its path, or empty with errno set.
inline std::string makeProcessFolder(const std::string& folder, const std::string& prefix)
{
    std::string pattern = folder + prefix + std::to_string(::getpid()) + "-" + processHostName() +
                          "-" + PROCESS_FOLDER_RANDOM_PART;
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Removes from folder (ending in "/") this user's folders named by prefix for processes of this
// host that no longer run. Symbolic links and other users' folders are left alone.
inline void removeEndedProcessFolders(const std::string& folder, const std::string& prefix)
{
    if (prefix.empty())
        return;
    removeEndedProcessEntries(
        folder, S_IFDIR,
        [&](const std::string& name, long& pid, std::string& host)
        { return parseProcessFolderName(name, prefix, pid, host); },
        [&](int, const char* name)
        {
            // Links inside are removed, never followed.
            std::error_code ignored;
            std::filesystem::remove_all(folder + name, ignored);
        });
}
} // namespace UTILITIES
