#include "CondorCluster.h"

#include "utilities/BatchJob.h"
#include "utilities/FileSystem.h"
#include "utilities/ProcessMark.h"
#include "utilities/Protocol.h"
#include "utilities/StringHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using UTILITIES::FileName;
using UTILITIES::String;
using UTILITIES::StringList;

const String CondorCluster::WORKING_FOLDER_PREFIX = UTXT("Orvane_Condor_");
const String CondorCluster::SUBMIT_DESCRIPTION = UTXT("condorDef.txt");
const String CondorCluster::INFO_FILE = UTXT("condorInfo.txt");
const String CondorCluster::LOG_FILE = UTXT("log.txt");

namespace
{
using StringView = std::basic_string_view<UTILITIES::Char>;

const String INPUT_DATA_TEMPLATE = UTXT("inputData_.txt");
const String SETTINGS_TEMPLATE = UTXT("settings_.ini");
const String PROTOCOL_TEMPLATE = UTXT("protocol_.txt");
const String FAILED_LIST_TEMPLATE = UTXT("failedList_.txt");
const String CONSOLE_OUTPUT_TEMPLATE = UTXT("consoleOutput_.txt");
const String ERRORS_TEMPLATE = UTXT("errors_.txt");
const String BLOCK_PREFIX = UTXT("Block_");
const String PROCESS_MACRO = UTXT("$(Process)");
const String CLUSTER_MACRO = UTXT("$(Cluster)");

const String CONDOR_SUBMIT = UTXT("condor_submit");
const String CONDOR_RM = UTXT("condor_rm");
const String CONDOR_Q = UTXT("condor_q");
const String CONDOR_STATUS = UTXT("condor_status");
// condor_q may answer with thousands of jobs.
constexpr std::uint32_t QUERY_PIPE_BUFFER = 2000000;

// "protocol_.txt" with suffix "3" gives "protocol_3.txt".
String numberedName(const String& templateName, const String& suffix)
{
    const std::size_t dot = templateName.rfind(UTXT('.'));
    if (dot == String::npos)
        return templateName + suffix;
    return templateName.substr(0, dot) + suffix + templateName.substr(dot);
}

String withoutTrailingSeparator(String path)
{
    while (path.size() > 1 && (path.back() == UTXT('/') || path.back() == UTXT('\\')))
        path.pop_back();
    return path;
}

String nameOf(const String& path)
{
    const std::size_t separator = path.find_last_of(UTXT("/\\"));
    return separator == String::npos ? path : path.substr(separator + 1);
}

bool toNative(const String& path, std::string& native)
{
    return UTILITIES::tryWideToNarrow(path, native) && !native.empty() &&
           native.find('\0') == std::string::npos;
}

// Replaces the file with the UTF-8 text, readable by the owner only.
bool writePrivateFile(const String& path, const String& text)
{
    std::string native;
    std::string content;
    if (!toNative(path, native) || !UTILITIES::tryWideToNarrow(text, content))
        return false;
    if (!UTILITIES::replaceFile(path, content))
        return false;
    return ::chmod(native.c_str(), S_IRUSR | S_IWUSR) == 0;
}

// content keeps its storage from one call to the next (the monitor reads the file on every
// refresh).
bool readWholeBytes(const std::string& native, std::string& content)
{
    content.clear();
    std::ifstream in(native, std::ios::binary);
    if (!in)
        return false;
    // Read in one piece when the size is known: the text is not copied as it grows.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0)
    {
        content.resize(static_cast<std::size_t>(size));
        in.read(content.data(), size);
        content.resize(static_cast<std::size_t>(in.gcount()));
    }
    else
    {
        // No size to be had: read from the start as it comes.
        in.clear();
        in.seekg(0, std::ios::beg);
        in.clear();
    }
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
    return true;
}

bool readWholeFile(const String& path, String& text)
{
    std::string native;
    std::string content;
    if (!toNative(path, native) || !readWholeBytes(native, content))
        return false;
    UTILITIES::decodeUtf8(content.data(), content.size(), text);
    return true;
}

bool makePrivateFolder(const String& path, int& error)
{
    std::string native;
    if (!toNative(path, native))
    {
        error = EINVAL;
        return false;
    }
    if (::mkdir(native.c_str(), S_IRWXU) == 0)
        return true;
    error = errno;
    return false;
}

// A packing's folder names the process and host that pack it from its first moment: it is made
// as "Orvane_Packing_<pid>-<host>-XXXXXX", gets the mark file that names both and only then takes
// its working folder name; a working folder given up takes such a name again before it is
// deleted. Whenever a kill comes, what it leaves can be told from the folders of packings that
// still run, here or on another host that shares the per-user folder. The mark goes when the
// information file is written: the folder is then a submission.
constexpr char PACKING_PREFIX[] = "Orvane_Packing_";
constexpr char PACKING_MARK[] = ".orvane-packing";

bool writePackingMark(const std::string& folder)
{
    const std::string text = std::to_string(::getpid()) + "-" + UTILITIES::processHostName() + "\n";
    const int file =
        ::open((folder + "/" + PACKING_MARK).c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (file < 0)
        return false;
    const bool written = ::write(file, text.data(), text.size()) == ssize_t(text.size());
    return ::close(file) == 0 && written;
}

// The process and host that the packing mark in folder names; false when there is no complete
// mark of this user's own (a file, not a link).
bool readPackingMark(const std::string& folder, long& pid, std::string& host)
{
    const int file = ::open((folder + "/" + PACKING_MARK).c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat status
    {
    };
    char buffer[128];
    ssize_t length = -1;
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
        length = ::read(file, buffer, sizeof buffer);
    ::close(file);
    if (length <= 0 || buffer[length - 1] != '\n')
        return false;
    const std::string text(buffer, static_cast<std::size_t>(length - 1));
    std::size_t i = 0;
    long number = 0;
    while (i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9')
        number = number * 10 + (text[i++] - '0');
    if (i == 0 || number <= 0 || i + 1 >= text.size() || text[i] != '-')
        return false;
    pid = number;
    host = text.substr(i + 1);
    return true;
}

// Gives the folder the name target without replacing anything there: 0, EEXIST when the name is
// taken, else errno.
int takeFolderName(const std::string& folder, const std::string& target)
{
    int error = 0;
    if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
    {
        // File systems without the flag (NFS): a rename never replaces a folder that holds
        // something, and a packing's folder holds its mark before it takes its name.
        struct stat status
        {
        };
        error = ::lstat(target.c_str(), &status) == 0           ? EEXIST
                : ::rename(folder.c_str(), target.c_str()) == 0 ? 0
                                                                : errno;
    }
    return error == ENOTEMPTY || error == ENOTDIR ? EEXIST : error;
}

// Renames the folder to a new name of this process's packing folders beside it; the new path, or
// empty when it keeps its name.
std::string retireFolder(const std::string& folder)
{
    const std::string parent = folder.substr(0, folder.rfind('/') + 1);
    const std::string retired = UTILITIES::makeProcessFolder(parent, PACKING_PREFIX);
    if (retired.empty())
        return retired;
    // The new, empty folder is replaced in one step.
    if (::rename(folder.c_str(), retired.c_str()) == 0)
        return retired;
    ::rmdir(retired.c_str());
    return std::string();
}

String twoDigits(int value)
{
    const String text = UTILITIES::toString(value);
    return text.size() < 2 ? UTXT("0") + text : text;
}

// When the folder was made, as a stable key of the submission: its birth time, or where the file
// system records none (NFS), the time of its submit description, which is written once. The
// folder's own modification time moves with every file that arrives.
bool submissionTime(const String& folder, std::tm& local)
{
    std::string native;
    if (!toNative(folder, native))
        return false;
    struct statx info
    {
    };
    std::time_t seconds = 0;
    if (::statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) == 0 &&
        (info.stx_mask & STATX_BTIME))
        seconds = static_cast<std::time_t>(info.stx_btime.tv_sec);
    else if (::statx(AT_FDCWD, (native + "/condorDef.txt").c_str(), 0, STATX_MTIME, &info) == 0 ||
             ::statx(AT_FDCWD, native.c_str(), 0, STATX_MTIME, &info) == 0)
        seconds = static_cast<std::time_t>(info.stx_mtime.tv_sec);
    else
        return false;
    return ::localtime_r(&seconds, &local) != nullptr;
}

bool holdsLineBreak(const String& text) { return text.find_first_of(UTXT("\r\n")) != String::npos; }

// Removes everything below the open folder without following a link: links are removed as
// entries, never entered. The folder descriptor is consumed.
bool removeContents(int folder)
{
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr)
    {
        ::close(folder);
        return false;
    }
    bool removed = true;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    for (const std::string& name : names)
    {
        struct stat status
        {
        };
        if (::fstatat(::dirfd(listing), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
        {
            const int child = ::openat(::dirfd(listing), name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !removeContents(child) ||
                ::unlinkat(::dirfd(listing), name.c_str(), AT_REMOVEDIR) != 0)
                removed = false;
        }
        else if (::unlinkat(::dirfd(listing), name.c_str(), 0) != 0)
            removed = false;
    }
    ::closedir(listing);
    return removed;
}

// "NBLOCKS", "UNIQUE_ID", "CREATIONDATE" and "BLOCKDIRS" of an information file, or false when
// it is incomplete: a packing or submission that was killed leaves none or a partial one.
bool parseInfo(const String& text, std::map<String, StringView>& values)
{
    if (text.empty() || text.back() != UTXT('\n'))
        return false;
    // Read where the lines stand: the block list alone can be a megabyte long.
    const StringView all(text);
    for (std::size_t start = 0; start <= all.size();)
    {
        std::size_t end = all.find(UTXT('\n'), start);
        if (end == StringView::npos)
            end = all.size();
        StringView line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == UTXT('\r'))
            line.remove_suffix(1);
        // Exactly one "=": a line with more is no entry.
        const std::size_t equals = line.find(UTXT('='));
        if (equals == StringView::npos || line.find(UTXT('='), equals + 1) != StringView::npos)
            continue;
        values[String(line.substr(0, equals))] = line.substr(equals + 1);
    }
    for (const auto* key :
         {UTXT("NBLOCKS"), UTXT("UNIQUE_ID"), UTXT("CREATIONDATE"), UTXT("BLOCKDIRS")})
        if (values[key].empty())
            return false;
    return true;
}

// UTILITIES::split at one character, over a view and into a list that keeps its texts' storage.
void splitAt(StringView text, UTILITIES::Char separator, StringList& list)
{
    std::size_t count = 0;
    for (std::size_t start = 0; !text.empty();)
    {
        const std::size_t end = text.find(separator, start);
        const StringView piece =
            text.substr(start, end == StringView::npos ? StringView::npos : end - start);
        if (count < list.size())
            list[count].assign(piece);
        else
            list.emplace_back(piece);
        ++count;
        if (end == StringView::npos)
            break;
        start = end + 1;
    }
    list.resize(count);
}
} // namespace

CondorCluster::CondorCluster(const String& binDirectory) : m_binDirectory(binDirectory) {}

String CondorCluster::baseFolder()
{
    String userFolder;
    for (const auto* name : {UTXT("APPDATA"), UTXT("XDG_CONFIG_HOME")})
    {
        userFolder = UTILITIES::getEnvironmentVariable(name);
        if (!userFolder.empty())
            break;
    }
    if (userFolder.empty())
    {
        const String home = UTILITIES::getEnvironmentVariable(UTXT("HOME"));
        if (!home.empty())
            userFolder = withoutTrailingSeparator(home) + UTXT("/.config");
    }
    if (!userFolder.empty())
    {
        // A shared temporary folder is the last resort: strangers can place entries there.
        const String folder = withoutTrailingSeparator(userFolder) + UTXT("/Orvane");
        std::string native;
        if (!UTILITIES::directoryExists(folder) && UTILITIES::tryWideToNarrow(folder, native))
        {
            UTILITIES::createDirectory(withoutTrailingSeparator(userFolder), true);
            ::mkdir(native.c_str(), S_IRWXU);
        }
        if (UTILITIES::directoryExists(folder))
            return folder;
    }
    const String temporary = UTILITIES::getEnvironmentVariable(UTXT("TMPDIR"));
    if (!temporary.empty() && UTILITIES::directoryExists(temporary))
        return withoutTrailingSeparator(temporary);
    return UTXT("/tmp");
}

String CondorCluster::workingFolder()
{
    const String base = baseFolder();
    removeAbandonedPackings(base);
    const String root =
        base + UTXT("/") + WORKING_FOLDER_PREFIX + UTILITIES::toString(int(::getpid()));
    String candidate = root;
    std::string native;
    const std::string packing = toNative(base, native)
                                    ? UTILITIES::makeProcessFolder(native + "/", PACKING_PREFIX)
                                    : std::string();
    int error = 0;
    if (packing.empty())
        error = native.empty() ? EINVAL : errno;
    else if (!writePackingMark(packing))
        error = errno;
    else
        // A name that exists (also as a file or link) is skipped; anything else stops here.
        for (unsigned long k = 1;; ++k)
        {
            error = toNative(candidate, native) ? takeFolderName(packing, native) : EINVAL;
            if (error != EEXIST)
                break;
            candidate = root + UTXT("_") + UTILITIES::toString(k);
        }
    if (error != 0)
    {
        std::error_code ignored;
        if (!packing.empty())
            std::filesystem::remove_all(packing, ignored);
        setErrorMessage(UTXT("Das Condor-Arbeitsverzeichnis '") + candidate +
                        UTXT("' kann nicht erstellt werden: ") +
                        UTILITIES::narrowToWide(std::strerror(error)));
        return String();
    }
    setWorkingFolder(candidate);
    return candidate;
}

void CondorCluster::removeAbandonedPackings(const String& base)
{
    std::string native;
    if (!toNative(base, native))
        return;
    // Folders a killed packing was making or deleting.
    UTILITIES::removeEndedProcessFolders(native + "/", PACKING_PREFIX);
    std::vector<std::string> names;
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(native.c_str()), ::closedir);
        if (!listing)
            return;
        const std::string prefix = UTILITIES::wideToNarrow(WORKING_FOLDER_PREFIX);
        while (const dirent* entry = ::readdir(listing.get()))
            if (std::string_view(entry->d_name).substr(0, prefix.size()) == prefix)
                names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names)
    {
        // Only a folder whose mark names a packing of this host that has ended: a folder of a
        // packing still running, here or elsewhere, or one without a mark is nobody's to take.
        const String path = base + UTXT("/") + UTILITIES::narrowToWide(name);
        long pid = 0;
        std::string host;
        if (!isOwnWorkingFolder(path) || !readPackingMark(native + "/" + name, pid, host) ||
            !UTILITIES::isEndedProcessOfThisHost(pid, host))
            continue;
        // A complete information file: the submission went out, only the monitor removes it.
        CondorCluster abandoned{String()};
        abandoned.setWorkingFolder(path);
        if (!abandoned.readInfo())
            abandoned.removeWorkingFolder();
    }
}

void CondorCluster::setWorkingFolder(const String& path)
{
    const String folder = withoutTrailingSeparator(path);
    if (folder != m_workingFolderPath)
    {
        m_blockDirectories.clear();
        m_infoCurrent = false;
    }
    m_workingFolderPath = folder;
    m_submitDescriptionFile = FileName(folder + UTXT("/") + SUBMIT_DESCRIPTION);
    m_infoFile = FileName(folder + UTXT("/") + INFO_FILE);
}

void CondorCluster::createBlockDirectories(std::size_t count)
{
    if (m_workingFolderPath.empty())
        return;
    m_blockDirectories.clear();
    m_infoCurrent = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const String folder = m_workingFolderPath + UTXT("/") + blockDirectoryName(i);
        m_blockDirectories.push_back(folder);
        int ignored = 0;
        if (!UTILITIES::directoryExists(folder))
            makePrivateFolder(folder, ignored);
    }
}

bool CondorCluster::removeWorkingFolder()
{
    const String name = nameOf(m_workingFolderPath);
    if (name.size() <= WORKING_FOLDER_PREFIX.size() ||
        name.compare(0, WORKING_FOLDER_PREFIX.size(), WORKING_FOLDER_PREFIX) != 0)
    {
        setErrorMessage(UTXT("Das Verzeichnis '") + m_workingFolderPath +
                        UTXT("' ist kein Condor-Arbeitsverzeichnis und wird nicht gelöscht."));
        return false;
    }
    if (!checkOwnWorkingFolder())
        return false;
    std::string native;
    toNative(m_workingFolderPath, native);
    // A packing's folder is deleted under a name of this process's packing folders, so that a
    // kill meanwhile leaves what the next packing removes.
    long pid = 0;
    std::string host;
    if (readPackingMark(native, pid, host))
    {
        const std::string retired = retireFolder(native);
        if (!retired.empty())
            native = retired;
    }
    // The folder is opened without following a link and checked again through the open handle,
    // so that nothing swapped in after the check is deleted.
    const int folder = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status
    {
    };
    bool removed = folder >= 0 && ::fstat(folder, &status) == 0 && status.st_uid == ::geteuid();
    if (removed)
        removed = removeContents(folder) && ::rmdir(native.c_str()) == 0;
    else if (folder >= 0)
        ::close(folder);
    if (!removed)
    {
        setErrorMessage(UTXT("Das Condor-Arbeitsverzeichnis '") + m_workingFolderPath +
                        UTXT("' kann nicht gelöscht werden."));
        return false;
    }
    return true;
}

bool CondorCluster::isOwnWorkingFolder(const String& path)
{
    const String folder = withoutTrailingSeparator(path);
    const String name = nameOf(folder);
    std::string native;
    struct stat status
    {
    };
    return name.size() > WORKING_FOLDER_PREFIX.size() &&
           name.compare(0, WORKING_FOLDER_PREFIX.size(), WORKING_FOLDER_PREFIX) == 0 &&
           toNative(folder, native) && ::lstat(native.c_str(), &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 07777) == S_IRWXU;
}

bool CondorCluster::checkOwnWorkingFolder()
{
    if (isOwnWorkingFolder(m_workingFolderPath))
        return true;
    setErrorMessage(UTXT("Das Verzeichnis '") + m_workingFolderPath +
                    UTXT("' ist kein eigenes Condor-Arbeitsverzeichnis (ein Ordner des Benutzers "
                         "mit den Rechten 0700) und wird nicht verwendet."));
    return false;
}

String CondorCluster::blockDirectoryName(std::size_t n)
{
    return BLOCK_PREFIX + UTILITIES::toString(static_cast<unsigned long>(n));
}

FileName CondorCluster::blockFile(const String& templateName, std::size_t n) const
{
    if (n >= m_blockDirectories.size())
        return FileName(templateName);
    return FileName(m_blockDirectories[n] + UTXT("/") +
                    numberedName(templateName, UTILITIES::toString(static_cast<unsigned long>(n))));
}

FileName CondorCluster::getInputDataFile(std::size_t n) const
{
    return blockFile(INPUT_DATA_TEMPLATE, n);
}

FileName CondorCluster::getSettingsFile(std::size_t n) const
{
    return blockFile(SETTINGS_TEMPLATE, n);
}

FileName CondorCluster::getProtocolFile(std::size_t n) const
{
    return blockFile(PROTOCOL_TEMPLATE, n);
}

FileName CondorCluster::getFailedListFile(std::size_t n) const
{
    return blockFile(FAILED_LIST_TEMPLATE, n);
}

FileName CondorCluster::getConsoleOutputFile(std::size_t n) const
{
    return blockFile(CONSOLE_OUTPUT_TEMPLATE, n);
}

FileName CondorCluster::getErrorsFile(std::size_t n) const { return blockFile(ERRORS_TEMPLATE, n); }

FileName CondorCluster::getLogFile() const
{
    return FileName(m_workingFolderPath + UTXT("/") + LOG_FILE);
}

void CondorCluster::clearBlockOutputs(std::size_t n)
{
    if (n >= m_blockDirectories.size())
        return;
    for (const FileName& file :
         {getConsoleOutputFile(n), getErrorsFile(n), getProtocolFile(n), getFailedListFile(n)})
        UTILITIES::removeFile(file.getFullPath());
}

bool CondorCluster::hasProtocolFile(std::size_t n) const
{
    return n < m_blockDirectories.size() && UTILITIES::fileExists(getProtocolFile(n).getFullPath());
}

bool CondorCluster::hasFailedListFile(std::size_t n) const
{
    return n < m_blockDirectories.size() &&
           UTILITIES::fileExists(getFailedListFile(n).getFullPath());
}

bool CondorCluster::hasConsoleOutput(std::size_t n) const
{
    if (n >= m_blockDirectories.size())
        return false;
    const String path = getConsoleOutputFile(n).getFullPath();
    if (!UTILITIES::fileExists(path))
        return false;
    struct stat status
    {
    };
    return !UTILITIES::getFileStatus(path, status) || status.st_size != 0;
}

bool CondorCluster::writeSubmitDescription(const String& program, const String& importerKey,
                                           const String& exporterKey,
                                           const std::vector<FileName>& jobFiles,
                                           const RunArguments& exporterArguments)
{
    if (m_workingFolderPath.empty())
    {
        setErrorMessage(UTXT("Condor ist nicht initalisiert."));
        return false;
    }
    const String path = m_submitDescriptionFile.getFullPath();
    // Each entry stands on one line, and the input files are separated by commas.
    for (const String& text : {program, importerKey, exporterKey, m_workingFolderPath})
        if (holdsLineBreak(text) || text.find(UTXT('"')) != String::npos)
        {
            setErrorMessage(UTXT("Fehler beim Schreiben der Condor-Definition in Datei: '") + path +
                            UTXT("'. Ungültiger Eintrag: '") + text + UTXT("'."));
            return false;
        }
    // A name stands unquoted before "=", a value inside single quotes.
    for (const auto& [name, value] : exporterArguments)
    {
        const bool badName =
            name.empty() || name.find_first_of(UTXT("= \t'\"\r\n")) != String::npos;
        const bool badValue = holdsLineBreak(value) || value.find(UTXT('"')) != String::npos;
        if (badName || badValue)
        {
            setErrorMessage(UTXT("Fehler beim Schreiben der Condor-Definition in Datei: '") + path +
                            UTXT("'. Ungültiger Eintrag: '") + (badName ? name : value) +
                            UTXT("'."));
            return false;
        }
    }
    for (const FileName& file : jobFiles)
        if (holdsLineBreak(file.getFileName()) ||
            file.getFileName().find(UTXT(',')) != String::npos)
        {
            setErrorMessage(UTXT("Fehler beim Schreiben der Condor-Definition in Datei: '") + path +
                            UTXT("'. Ungültiger Dateiname: '") + file.getFileName() + UTXT("'."));
            return false;
        }

    const String block = BLOCK_PREFIX + PROCESS_MACRO + UTXT("/");
    const String inputData = numberedName(INPUT_DATA_TEMPLATE, PROCESS_MACRO);
    const String settings = numberedName(SETTINGS_TEMPLATE, PROCESS_MACRO);
    const String protocol = numberedName(PROTOCOL_TEMPLATE, PROCESS_MACRO);
    const String failedList = numberedName(FAILED_LIST_TEMPLATE, PROCESS_MACRO);
    const String consoleOutput = numberedName(CONSOLE_OUTPUT_TEMPLATE, PROCESS_MACRO);
    const String errors = numberedName(ERRORS_TEMPLATE, PROCESS_MACRO);

    String text;
    text += UTXT("Executable = ") + program + UTXT("\n");
    text += UTXT("Universe = vanilla\n");
    text += UTXT("should_transfer_files = YES\n");
    text += UTXT("WhenToTransferOutput = ON_EXIT\n");
    text += UTXT("Output = ") + block + consoleOutput + UTXT("\n");
    text += UTXT("Error  = ") + block + errors + UTXT("\n");
    text += UTXT("Log  = ") + LOG_FILE + UTXT("\n");
    text += UTXT("run_as_owner  = true\n");
    text += UTXT("Requirements = (Arch == \"X86_64\" && OpSys == \"LINUX\")\n");
    text += UTXT("+UniqueProcessID  = ") + CLUSTER_MACRO + UTXT("\n");
    text += UTXT("+UniqueJobID = ") + PROCESS_MACRO + UTXT("\n");
    text += UTXT("\n\n");
    text += UTXT("Initialdir = ") + m_workingFolderPath + UTXT("\n");
    text += UTXT("transfer_input_files = ") + block + inputData + UTXT(", ") + block + settings;
    // HTCondor transfers the executable itself.
    for (const FileName& file : jobFiles)
        if (file.getFileName() != nameOf(program))
            text += UTXT(", ") + file.getFileName();
    text += UTXT("\n");
    text += UTXT("transfer_output_remaps = \"") + protocol + UTXT("=") + block + protocol +
            UTXT("; ") + failedList + UTXT("=") + block + failedList + UTXT(" \"\n");
    text += UTXT("Arguments = \" --sourceFile=\"\"") + inputData + UTXT("\"\" --importer=\"\"") +
            importerKey + UTXT("\"\" --exporter=\"\"") + exporterKey + UTXT("\"\"");
    // Single quotes group a value with blanks; a quote inside is written twice.
    for (const auto& [name, value] : exporterArguments)
    {
        String quoted;
        for (const UTILITIES::Char c : value)
            quoted += c == UTXT('\'') ? String(UTXT("''")) : String(1, c);
        text += UTXT(" '-") + name + UTXT("=") + quoted + UTXT("'");
    }
    text += UTXT(" --settingsFile=\"\"") + settings +
            UTXT("\"\" --programSettings -useCondor=true -isCondorClient=true \"\n");
    text += UTXT("Queue ") +
            UTILITIES::toString(static_cast<unsigned long>(m_blockDirectories.size())) + UTXT("\n");
    text += UTXT("\n");

    if (!writePrivateFile(path, text))
    {
        setErrorMessage(UTXT("Fehler beim Schreiben der Condor-Definition in Datei: '") + path +
                        UTXT("'."));
        return false;
    }
    return true;
}

bool CondorCluster::writeInfo(unsigned long clusterNumber)
{
    const String path = m_infoFile.getFullPath();
    const String failure = UTXT("Fehler beim Schreiben der Condorinformationen in Datei: ") + path;
    if (m_blockDirectories.empty())
    {
        writePrivateFile(path, String());
        setErrorMessage(failure);
        return false;
    }
    const String creationDate = UTILITIES::getTimeStamp();
    String blocks;
    for (std::size_t i = 0; i < m_blockDirectories.size(); ++i)
        blocks += (i == 0 ? String() : UTXT(";")) + m_blockDirectories[i];
    const String text = UTXT("NBLOCKS=") +
                        UTILITIES::toString(static_cast<unsigned long>(m_blockDirectories.size())) +
                        UTXT("\nUNIQUE_ID=") + UTILITIES::toString(clusterNumber) +
                        UTXT("\nCREATIONDATE=") + creationDate + UTXT("\nBLOCKDIRS=") + blocks +
                        UTXT("\n");
    if (!writePrivateFile(path, text))
    {
        setErrorMessage(failure);
        return false;
    }
    m_uniqueId = UTILITIES::toString(clusterNumber);
    m_creationDate = creationDate;
    m_infoCurrent = false;
    // The folder is a submission now, no longer a packing.
    std::string native;
    if (toNative(m_workingFolderPath, native))
        ::unlink((native + "/" + PACKING_MARK).c_str());
    return true;
}

bool CondorCluster::readInfo()
{
    const String path = m_infoFile.getFullPath();
    const String failure = UTXT("Fehler beim Lesen der Condorinformationen aus Datei: ") + path;
    if (!checkOwnWorkingFolder())
        return false;
    std::map<String, StringView> values;
    std::string native;
    struct stat status
    {
    };
    // Only a file of the folder itself counts, never one a link points to.
    if (!toNative(path, native) || ::lstat(native.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode) || !readWholeBytes(native, m_readBytes))
    {
        setErrorMessage(failure);
        return false;
    }
    // The same bytes give what they gave the last time.
    if (m_infoCurrent && m_readBytes == m_infoBytes)
        return true;
    UTILITIES::decodeUtf8(m_readBytes.data(), m_readBytes.size(), m_infoText);
    StringList& blocks = m_readBlocks;
    const bool complete = parseInfo(m_infoText, values);
    if (complete)
        splitAt(values[UTXT("BLOCKDIRS")], UTXT(';'), blocks);
    if (!complete ||
        UTILITIES::toString(static_cast<unsigned long>(blocks.size())) != values[UTXT("NBLOCKS")])
    {
        setErrorMessage(failure + UTXT(" (unvollständig)"));
        return false;
    }
    // The block folders are those of this working folder, whatever the file names: a restart
    // deletes the outputs in them.
    const String prefix = m_workingFolderPath + UTXT("/") + BLOCK_PREFIX;
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        StringView block(blocks[i]);
        while (block.size() > 1 && (block.back() == UTXT('/') || block.back() == UTXT('\\')))
            block.remove_suffix(1);
        const String number = UTILITIES::toString(static_cast<unsigned long>(i));
        if (block.size() != prefix.size() + number.size() ||
            block.substr(0, prefix.size()) != prefix || block.substr(prefix.size()) != number)
        {
            setErrorMessage(failure + UTXT(" (Blockverzeichnis '") + blocks[i] +
                            UTXT("' liegt nicht im Arbeitsverzeichnis)"));
            return false;
        }
    }
    m_uniqueId = values[UTXT("UNIQUE_ID")];
    m_creationDate = values[UTXT("CREATIONDATE")];
    // The lists trade places: both keep their texts' storage for the next read.
    m_blockDirectories.swap(m_readBlocks);
    m_infoBytes.swap(m_readBytes);
    m_infoCurrent = true;
    return true;
}

bool CondorCluster::runTool(const String& tool, const String& arguments,
                            std::uint32_t pipeBufferSize, String& output, String& error,
                            std::string* bytes)
{
    UTILITIES::BatchJob job(-1);
    job.setQuoteProgram(true);
    job.setCaptureOutput(true);
    job.setKeepOutputBytes(bytes != nullptr);
    job.pipeBufferSize = pipeBufferSize;
    String program = tool;
    if (m_binDirectory.empty())
        job.initSearchPath(UTXT("PATH"));
    else
    {
        program = m_binDirectory;
        if (program.back() != UTXT('/') && program.back() != UTXT('\\'))
            program += UTXT("/");
        program += tool;
    }
    const bool result = job.run(program, arguments);
    output = std::move(job.output);
    if (bytes != nullptr)
        *bytes = std::move(job.outputBytes);
    error = job.getErrorMessage();
    return result;
}

bool CondorCluster::submit()
{
    // Submitting runs the folder's description under this user's name: only a folder the
    // listing would offer as this user's own.
    if (!checkOwnWorkingFolder())
        return false;
    for (std::size_t i = 0; i < m_blockDirectories.size(); ++i)
        clearBlockOutputs(i);
    String output;
    String error;
    const bool result =
        runTool(CONDOR_SUBMIT, UTXT("\"") + m_submitDescriptionFile.getFullPath() + UTXT("\""), 0,
                output, error);
    if (!output.empty())
    {
        m_lastOutput = output;
        writeInfo(parseClusterId(m_lastOutput));
    }
    if (!result)
    {
        m_lastOutput.clear();
        setErrorMessage(error);
    }
    return result;
}

unsigned long CondorCluster::parseClusterId(const String& text)
{
    const String marker = UTXT("cluster ");
    const std::size_t found = text.find(marker);
    if (found == String::npos)
        return 0;
    unsigned long number = 0;
    bool anyDigit = false;
    for (std::size_t i = found + marker.size(); i < text.size(); ++i)
    {
        const UTILITIES::Char c = text[i];
        if (c < UTXT('0') || c > UTXT('9'))
            break;
        anyDigit = true;
        number = number * 10 + static_cast<unsigned long>(c - UTXT('0'));
    }
    return anyDigit ? number : 0;
}

bool CondorCluster::resubmitJob(const String& jobNumber)
{
    if (!checkOwnWorkingFolder())
        return false;
    const String descriptionPath = m_submitDescriptionFile.getFullPath();
    // The number becomes part of a file name and of the description: digits only.
    if (jobNumber.empty() ||
        !std::all_of(jobNumber.begin(), jobNumber.end(),
                     [](UTILITIES::Char c) { return c >= UTXT('0') && c <= UTXT('9'); }))
    {
        setErrorMessage(UTXT("Ungültige Jobnummer: '") + jobNumber + UTXT("'."));
        return false;
    }
    String text;
    if (!readWholeFile(descriptionPath, text))
    {
        setErrorMessage(UTXT("Fehler beim Lesen der Condordefinition aus Datei: ") +
                        descriptionPath);
        return false;
    }
    if (m_uniqueId.empty())
        readInfo();
    UTILITIES::replaceAll(text, PROCESS_MACRO, jobNumber);
    UTILITIES::replaceAll(text, CLUSTER_MACRO, m_uniqueId);

    // The Queue statement is a line of its own; the word may also stand in file names.
    std::size_t queue = String::npos;
    std::size_t lineEnd = String::npos;
    for (std::size_t start = 0; start < text.size() && queue == String::npos; start = lineEnd + 1)
    {
        lineEnd = text.find(UTXT('\n'), start);
        if (lineEnd == String::npos)
            break;
        if (isQueueStatement(text.substr(start, lineEnd - start)))
            queue = start;
    }
    if (queue == String::npos)
    {
        clearErrorMessage();
        return false;
    }
    text.replace(queue, lineEnd - queue, UTXT("Queue"));

    FileName jobDescription(m_submitDescriptionFile);
    jobDescription.setBaseName(m_submitDescriptionFile.getBaseName() + UTXT("_Job") + jobNumber);
    const String jobPath = jobDescription.getFullPath();
    bool result = false;
    if (!writePrivateFile(jobPath, text))
        setErrorMessage(UTXT("Fehler beim Schreiben der Condordefinition in Datei: ") + jobPath);
    else
    {
        clearBlockOutputs(static_cast<std::size_t>(UTILITIES::toInt64(jobNumber)));
        String output;
        String error;
        result = runTool(CONDOR_SUBMIT, UTXT("\"") + jobPath + UTXT("\""), 0, output, error);
        if (result)
            m_lastOutput = output;
        else
            setErrorMessage(error);
    }
    UTILITIES::removeFile(jobPath);
    return result;
}

bool CondorCluster::isQueueStatement(const String& line)
{
    std::size_t first = line.find_first_not_of(UTXT(" \t"));
    if (first == String::npos || line.size() - first < 5)
        return false;
    String word = line.substr(first, 5);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](UTILITIES::Char c)
                   { return c >= UTXT('A') && c <= UTXT('Z') ? c - UTXT('A') + UTXT('a') : c; });
    if (word != UTXT("queue"))
        return false;
    const std::size_t after = first + 5;
    return after == line.size() || line[after] == UTXT(' ') || line[after] == UTXT('\t') ||
           line[after] == UTXT('\r');
}

bool CondorCluster::removeCluster()
{
    return removeJobs(false, UTXT("-constraint UniqueProcessID==") + m_uniqueId);
}

bool CondorCluster::removeJobs(bool force, const String& arguments)
{
    String output;
    String error;
    const bool result =
        runTool(CONDOR_RM, force ? UTXT("-forcex ") + arguments : arguments, 0, output, error);
    if (result)
        m_lastOutput = output;
    else
        setErrorMessage(error);
    return result;
}

bool CondorCluster::ask(const String& tool, const String& arguments, std::uint32_t pipeBufferSize,
                        String& answer, std::string* bytes)
{
    String error;
    if (!runTool(tool, arguments, pipeBufferSize, answer, error, bytes))
    {
        setErrorMessage(error.empty() ? tool : error);
        answer.clear();
        if (bytes != nullptr)
            bytes->clear();
        return false;
    }
    clearErrorMessage();
    return true;
}

StringList CondorCluster::query(const String& tool, const String& arguments,
                                std::uint32_t pipeBufferSize)
{
    StringList records;
    String output;
    if (ask(tool, arguments, pipeBufferSize, output))
        UTILITIES::split(output, records, UTXT(";"));
    return records;
}

StringList CondorCluster::queryJobs(const String& arguments)
{
    return query(CONDOR_Q, arguments, QUERY_PIPE_BUFFER);
}

bool CondorCluster::queryJobs(const String& arguments, std::string& answer)
{
    String unused;
    return ask(CONDOR_Q, arguments, QUERY_PIPE_BUFFER, unused, &answer);
}

bool CondorCluster::listBlockFolders(std::vector<bool>& present) const
{
    present.assign(m_blockDirectories.size(), false);
    // The block files are named through FileName, which turns a backslash into a separator: a
    // listing of the folder itself would then speak of other paths.
    std::string native;
    if (m_workingFolderPath.find(UTXT('\\')) != String::npos ||
        !toNative(m_workingFolderPath, native))
        return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(native.c_str()), ::closedir);
    if (!listing)
        return false;
    const std::string prefix = UTILITIES::wideToNarrow(BLOCK_PREFIX);
    while (const dirent* entry = ::readdir(listing.get()))
    {
        const std::string_view name(entry->d_name);
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
            continue;
        // Only the name blockDirectoryName gives: decimal digits without a leading zero.
        const std::string_view digits = name.substr(prefix.size());
        if (digits.size() > 1 && digits.front() == '0')
            continue;
        std::size_t n = 0;
        bool number = digits.size() <= 18;
        for (const char c : digits)
        {
            number = number && c >= '0' && c <= '9';
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        if (number && n < present.size())
            present[n] = true;
    }
    // A block folder named with a trailing separator is looked at where it is named.
    const std::size_t prefixLength = m_workingFolderPath.size() + 1 + BLOCK_PREFIX.size();
    std::size_t digits = 1;
    for (std::size_t n = 0, tenfold = 10; n < present.size(); ++n)
    {
        if (n == tenfold)
        {
            ++digits;
            tenfold *= 10;
        }
        if (!present[n] && m_blockDirectories[n].size() != prefixLength + digits)
            present[n] = true;
    }
    return true;
}

StringList CondorCluster::queryStatus(const String& arguments)
{
    return query(CONDOR_STATUS, arguments, 0);
}

void CondorCluster::listSubmissions(std::vector<Submission>& list)
{
    list.clear();
    StringList entries;
    UTILITIES::listDirectory(entries, baseFolder(), WORKING_FOLDER_PREFIX + UTXT("*"));
    using Entry = std::tuple<int, int, int, int, int, int, String, String>;
    std::vector<Entry> found;
    for (const String& entry : entries)
    {
        const String name = nameOf(entry);
        // Only the user's own, completely submitted working folders: a shared base folder may
        // hold strangers' folders and links, and a killed packing leaves a folder without
        // information.
        CondorCluster submission{String()};
        submission.setWorkingFolder(entry);
        if (!isOwnWorkingFolder(entry) || !submission.readInfo())
            continue;
        std::tm time{};
        submissionTime(entry, time);
        const String label = name.substr(WORKING_FOLDER_PREFIX.size()) + UTXT(" (") +
                             twoDigits(time.tm_mday) + UTXT(".") + twoDigits(time.tm_mon + 1) +
                             UTXT(".") + UTILITIES::toString(time.tm_year + 1900) + UTXT(" ") +
                             twoDigits(time.tm_hour) + UTXT(":") + twoDigits(time.tm_min) +
                             UTXT(")");
        found.emplace_back(time.tm_year, time.tm_mon, time.tm_mday, time.tm_hour, time.tm_min,
                           time.tm_sec, entry, label);
    }
    std::sort(found.begin(), found.end());
    for (const Entry& entry : found)
        list.emplace_back(std::get<7>(entry), std::get<6>(entry));
}
