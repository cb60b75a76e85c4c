#include "ToolkitProgram.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

namespace IMAGINE
{
bool readParameterFile(const std::string& path, std::vector<std::string>& arguments,
                       std::string& reason)
{
    arguments.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        reason = "cannot read parameter file '" + path + "'";
        return false;
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    std::size_t count = 0;
    try
    {
        std::size_t used = 0;
        count = lines.empty() ? 0 : std::stoul(lines.front(), &used);
        if (lines.empty() || used != lines.front().size())
            count = 0;
    }
    catch (const std::exception&)
    {
        count = 0;
    }
    if (count == 0 || lines.size() != count + 1)
    {
        reason = "parameter file '" + path + "' does not hold the number of lines it announces";
        return false;
    }
    arguments.assign(lines.begin() + 1, lines.end());
    return true;
}

std::string unquoteArgument(const std::string& argument)
{
    if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
        return argument.substr(1, argument.size() - 2);
    return argument;
}

namespace
{
// What the work run inside the calling process on this thread writes to standard error, when
// its caller asked for it.
thread_local std::string* t_messages = nullptr;

void keepMessage(const std::string& line)
{
    if (t_messages != nullptr)
        *t_messages += line;
}

// GDAL's messages as its default handler writes them, and kept.
void CPL_STDCALL keepingErrorHandler(CPLErr level, CPLErrorNum number, const char* text)
{
    CPLDefaultErrorHandler(level, number, text);
    if (level == CE_Failure || level == CE_Fatal)
        keepMessage("ERROR " + std::to_string(number) + ": " + (text ? text : "") + "\n");
    else if (level == CE_Warning)
        keepMessage("Warning " + std::to_string(number) + ": " + (text ? text : "") + "\n");
}

class KeptMessages
{
public:
    explicit KeptMessages(std::string* messages) : m_previous(t_messages) { t_messages = messages; }
    KeptMessages(const KeptMessages&) = delete;
    KeptMessages& operator=(const KeptMessages&) = delete;
    ~KeptMessages() { t_messages = m_previous; }

private:
    std::string* m_previous;
};
} // namespace

void reportError(const std::string& program, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
    std::fflush(stderr);
    keepMessage(program + ": " + text + "\n");
}

namespace
{
int runWork(std::vector<std::string>& arguments, const std::string& name, ToolkitMain work)
{
    for (std::string& argument : arguments)
        argument = unquoteArgument(argument);
    try
    {
        return work(arguments);
    }
    catch (const std::exception& exception)
    {
        reportError(name, exception.what());
    }
    catch (...)
    {
        reportError(name, "unexpected failure");
    }
    return TOOLKIT_FAILED;
}

// GDAL's block-cache limit of the calling process, given back when the work is done.
class CacheLimitKeeper
{
public:
    CacheLimitKeeper() : m_limit(GDALGetCacheMax64()) {}
    CacheLimitKeeper(const CacheLimitKeeper&) = delete;
    CacheLimitKeeper& operator=(const CacheLimitKeeper&) = delete;
    ~CacheLimitKeeper() { GDALSetCacheMax64(m_limit); }

private:
    GIntBig m_limit;
};
} // namespace

int runToolkitProgram(int argc, char** argv, const std::string& name, ToolkitMain work)
{
    // GDAL's block cache would otherwise grow with the images up to a share of the machine's
    // memory; the programs work strip by strip and need little of it.
    if (std::getenv("GDAL_CACHEMAX") == nullptr)
        CPLSetConfigOption("GDAL_CACHEMAX", "64");
    std::vector<std::string> arguments;
    if (argc == 2 && argv[1][0] == '@')
    {
        std::string reason;
        if (!readParameterFile(argv[1] + 1, arguments, reason))
        {
            reportError(name, reason);
            return TOOLKIT_BAD_ARGUMENTS;
        }
    }
    else
    {
        arguments.push_back(name);
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i]);
    }
    return runWork(arguments, name, work);
}

int runToolkitWorkHere(std::vector<std::string> arguments, const std::string& name,
                       ToolkitMain work, std::string* messages)
{
    // As in a process of its own: GDAL's messages on standard error, no error state of the
    // caller's, and the caller's cache limit back afterwards.
    CacheLimitKeeper cacheLimit;
    CPLErrorStateBackuper callerState;
    const KeptMessages kept(messages);
    CPLErrorHandlerPusher ownMessages(keepingErrorHandler);
    CPLErrorReset();
    return runWork(arguments, name, work);
}
} // namespace IMAGINE
