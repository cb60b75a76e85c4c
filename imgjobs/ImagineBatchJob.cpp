/*
 * Starts IMAGINE programs and hands them their arguments in a temporary parameter file. A command
 * line given as text is split into single arguments first, unless createParameterFile is off; then
 * it goes to the base class unchanged. The list form writes the file, starts the program with "@"
 * and the path as its one argument, and deletes file and folder when the call ends. runHere takes
 * the same input but passes a function to the toolkit instead of writing a file and starting the
 * program.
 */
#include "ImagineBatchJob.h"

#include "PrivateFolder.h"
#include "platform/imagine/Environment.h"
#include "platform/imagine/ImageFiles.h"
#include "platform/imagine/programs/ToolkitProgram.h"
#include "utilities/StringHelpers.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace IMGJOBS
{
namespace
{
const char* const BIN_PATH_VARIABLE = "ERDAS_BIN_PATH";
const char* const PARAMETER_FILE_FAILED =
    "Fehler beim Erstellen der Parameterdatei f\xc3\xbcr IMAGINE Prozess.";

// The largest unsigned long, which is what -1 turns into, is passed on as -1 and has to be caught
// before the cap; other values beyond int are cut, so 3000000000 becomes 2147483647.
int toBatchJobTimeout(unsigned long seconds)
{
    if (seconds == static_cast<unsigned long>(-1))
        return -1;
    return seconds > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(seconds);
}

// The folder of this installation's own toolkit programs, below the library's folder.
const char* const OWN_PROGRAM_FOLDER = "/imagine/bin/";

bool isExecutableFile(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The parameter file has one entry per line, so a line break inside an entry would look like a
// further argument.
bool isParameterFileText(const std::string& text) { return text.find('\n') == std::string::npos; }

std::string fileNameOf(const std::string& program)
{
    const std::size_t slash = program.find_last_of('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size())
    {
        // write may take only part of the text or be interrupted before taking any, so the loop
        // goes on from the first unwritten byte.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Removes the parameter file and its private folder when the run is over.
class ParameterFileRemover
{
public:
    explicit ParameterFileRemover(std::string path) : m_path(std::move(path)) {}
    ParameterFileRemover(const ParameterFileRemover&) = delete;
    ParameterFileRemover& operator=(const ParameterFileRemover&) = delete;
    ~ParameterFileRemover()
    {
        if (m_path.empty())
            return;
        ::unlink(m_path.c_str());
        const std::size_t slash = m_path.find_last_of('/');
        if (slash != std::string::npos)
            ::rmdir(m_path.substr(0, slash).c_str());
    }

private:
    std::string m_path;
};
} // namespace

ImagineBatchJob::ImagineBatchJob(unsigned long timeoutSeconds)
    : BatchJob(toBatchJobTimeout(timeoutSeconds))
{
    clearSearchPath();
    initSearchPath(BIN_PATH_VARIABLE);
}

ImagineBatchJob::~ImagineBatchJob() = default;

bool ImagineBatchJob::run(const std::string& program, const std::string& arguments)
{
    if (!createParameterFile)
        return BatchJob::run(program, arguments);
    return run(program, splitArguments(arguments));
}

bool ImagineBatchJob::run(const std::wstring& program, const std::wstring& arguments)
{
    std::string narrowProgram;
    std::string narrowArguments;
    if (!UTILITIES::encodeUtf8(program, narrowProgram) ||
        !UTILITIES::encodeUtf8(arguments, narrowArguments))
    {
        setErrorMessage(
            "Programmname oder Parameter des IMAGINE Prozesses sind kein g\xc3\xbcltiger "
            "Text.");
        return false;
    }
    return run(narrowProgram, narrowArguments);
}

bool ImagineBatchJob::run(const std::string& program, const std::vector<std::string>& arguments)
{
    output.clear();
    std::string path;
    if (!buildParameterFile(program, arguments, path))
        return false;
    // Lives until BatchJob::run has returned, so the file is there for the whole call and is
    // deleted whatever the outcome.
    ParameterFileRemover remover(path);
    // Quoted, so that a folder with blanks stays one argument.
    return BatchJob::run(program, "\"@" + path + "\"");
}

std::string ImagineBatchJob::findProgram(const std::string& program) const
{
    if (program.empty() || program.find('/') != std::string::npos)
        return std::string();
    const std::size_t dot = program.rfind('.');
    // A dot counts only with text on both sides: "tool.exe" has the stem "tool", while ".exe" and
    // "tool." are kept whole.
    const bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < program.size();
    const std::string stem = hasExtension ? program.substr(0, dot) : program;
    const std::vector<std::string> names = {program, stem + ".exe", stem + ".bat", stem + ".com"};
    // All four names are tried in one folder before the next, so the order of folders outweighs
    // the extension.
    for (const std::string& entry : searchPath)
    {
        std::string folder = entry.empty() ? std::string(".") : entry;
        if (folder.back() != '/')
            folder += '/';
        for (const std::string& name : names)
            if (isExecutableFile(folder + name))
                return folder + name;
    }
    return std::string();
}

// False also when a different file of that name is found earlier in the search path than the
// library's own.
bool ImagineBatchJob::startsOwnProgram(const std::string& program) const
{
    const std::string found = findProgram(program);
    const std::string library = IMAGINE::getModuleFolder();
    return !found.empty() && !library.empty() &&
           IMAGINE::isSameFile(found, library + OWN_PROGRAM_FOLDER + program);
}

bool ImagineBatchJob::runHere(const std::string& program, const std::vector<std::string>& arguments,
                              int (*work)(const std::vector<std::string>& arguments))
{
    output.clear();
    // Refuses line breaks although no file is written, so that both ways of running accept the
    // same arguments.
    bool valid = isParameterFileText(program);
    for (const std::string& argument : arguments)
        valid = valid && isParameterFileText(argument);
    if (!valid)
    {
        setErrorMessage(PARAMETER_FILE_FAILED);
        return false;
    }
    std::vector<std::string> all = {fileNameOf(program)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string messages;
    const int status =
        IMAGINE::runToolkitWorkHere(std::move(all), fileNameOf(program), work, &messages);
    if (status == 0)
        return true;
    setErrorMessage(exitStatusMessage(program, status) + lastErrorLines(messages));
    return false;
}

// Cuts at every blank and joins the pieces again while a quote is open; the quotes stay in the
// text. -a="x y" -b gives -a="x y" and -b. Two blanks in a row outside quotes give an empty
// argument, and a quote that is never closed takes in all the rest.
std::vector<std::string> ImagineBatchJob::splitArguments(const std::string& text)
{
    std::vector<std::string> arguments;
    if (text.empty())
        return arguments;
    bool insideQuotes = false;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t blank = text.find(' ', start);
        const std::string piece =
            text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        if (insideQuotes && !arguments.empty())
            arguments.back() += " " + piece;
        else
            arguments.push_back(piece);
        for (char c : piece)
            if (c == '"')
                insideQuotes = !insideQuotes;
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    return arguments;
}

bool ImagineBatchJob::buildParameterFile(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         std::string& path)
{
    path.clear();
    bool valid = isParameterFileText(program);
    for (const std::string& argument : arguments)
        valid = valid && isParameterFileText(argument);
    // Named after this process, so that the folder of a killed run goes with the next one.
    const std::string folder = valid ? PrivateFolder::create("orvane-imagine-") : std::string();
    if (folder.empty())
    {
        setErrorMessage(PARAMETER_FILE_FAILED);
        return false;
    }
    const std::string file = folder + "/Orvane_" + fileNameOf(program) + "_" +
                             std::to_string(::getpid()) + "_" +
                             std::to_string(static_cast<long>(::syscall(SYS_gettid))) + ".txt";
    // The first line counts the program as well: two arguments give 3, then the program and the
    // arguments, one per line.
    std::string content = std::to_string(arguments.size() + 1) + "\n" + program + "\n";
    for (const std::string& argument : arguments)
        content += argument + "\n";

    // O_EXCL refuses a file that already exists, 0600 grants access to the owner alone, and
    // O_CLOEXEC keeps the descriptor from started programs.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && writeAll(fd, content);
    if (fd >= 0)
        ::close(fd);
    // A quote in the path would end the quoted argument built in run too early, so such a file is
    // given up like one that could not be written.
    if (!written || file.find('"') != std::string::npos)
    {
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
        setErrorMessage(PARAMETER_FILE_FAILED);
        return false;
    }
    path = file;
    return true;
}
} // namespace IMGJOBS
