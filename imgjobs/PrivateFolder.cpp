#include "PrivateFolder.h"

#include "utilities/ProcessMark.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace IMGJOBS
{
namespace
{
constexpr char RANDOM_PART[] = "XXXXXX";
constexpr std::size_t RANDOM_LENGTH = sizeof RANDOM_PART - 1;

std::string temporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// The process id and host that name (without folder) holds after prefix; false for any other name.
bool parseFolderName(const std::string& name, const std::string& prefix, long& pid,
                     std::string& host)
{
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
    if (name.size() < i + 2 + RANDOM_LENGTH || name[name.size() - RANDOM_LENGTH - 1] != '-')
        return false;
    host = name.substr(i, name.size() - RANDOM_LENGTH - 1 - i);
    pid = number;
    return true;
}
} // namespace

PrivateFolder::PrivateFolder(const std::string& prefix, const std::string& parent)
    : m_path(create(prefix, parent))
{
}

std::string PrivateFolder::create(const std::string& prefix, const std::string& parent)
{
    std::string folder = parent.empty() ? temporaryFolder() : parent;
    if (folder.back() != '/')
        folder += '/';
    removeStaleFolders(folder, prefix);
    std::string pattern = folder + prefix + std::to_string(::getpid()) + "-" +
                          UTILITIES::processHostName() + "-" + RANDOM_PART;
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

PrivateFolder::~PrivateFolder()
{
    if (m_path.empty())
        return;
    // Symbolic links inside are removed, never followed.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string PrivateFolder::file(const std::string& name) const
{
    return m_path.empty() ? std::string() : m_path + "/" + name;
}

void PrivateFolder::removeStaleFolders(const std::string& folder, const std::string& prefix)
{
    if (prefix.empty())
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory)
        return;
    const int fd = ::dirfd(directory.get());
    const uid_t user = ::geteuid();
    const long self = ::getpid();
    while (const dirent* entry = ::readdir(directory.get()))
    {
        long pid = 0;
        std::string host;
        if (!parseFolderName(entry->d_name, prefix, pid, host) ||
            host != UTILITIES::processHostName() || pid == self || !UTILITIES::processHasEnded(pid))
            continue;
        struct stat info
        {
        };
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != user)
            continue;
        // No other account can swap an entry of ours in a sticky (or our own) temporary folder, so
        // the folder checked is the folder removed; links inside it are removed, never followed.
        std::error_code ignored;
        std::filesystem::remove_all(folder + entry->d_name, ignored);
    }
}
} // namespace IMGJOBS
