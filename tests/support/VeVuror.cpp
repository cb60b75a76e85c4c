// The shell host of the image-processing programs: "VE_VUROR <program> -key=value ...". Built for
// the tests and for trying the programs by hand; it is not installed beside the program.
//
//   VE_VUROR [--help]            the library's usage text
//   VE_VUROR <program> --help    the program's usage text
//   VE_VUROR <program> args...   runs the program; each argument is -key=value or key=value
//                                (a bare -key gives an empty value)
//
// Results go to standard output as key=value lines in key order, table rows as
// resultTable_<n>=v#v...; protocol lines and status texts go to standard error. Exit status 0
// when the program returned true, 1 when it returned false or is not available, 2 for a bad
// command line (unknown program, repeated key, argument that is no key).
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/ProgressHandler.h"
#include "utilities/Protocol.h"
#include "utilities/ProtocolProxy.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int EXIT_TRUE = 0;
constexpr int EXIT_FALSE = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;

// Protocol lines on standard error. The host's own build of the utilities may be either width.
class ErrorStreamProtocol : public UTILITIES::Protocol
{
public:
    using Protocol::writeLine;
    void writeLine(const std::string& text) override
    {
        if (m_level != NO_OUTPUT)
            print(text);
    }
    void writeLine(const std::wstring& text) override
    {
        if (m_level != NO_OUTPUT)
            print(narrow(text));
    }
    void writeLine(const std::string& text, unsigned int level) override
    {
        if (level <= m_level)
            print(text);
    }
    void writeLine(const std::wstring& text, unsigned int level) override
    {
        if (level <= m_level)
            print(narrow(text));
    }

private:
    static std::string narrow(const std::wstring& text)
    {
        std::string out;
        for (wchar_t c : text)
            out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    static void print(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
};

class StatusOnErrorStream : public UTILITIES::ProgressHandler
{
public:
    void setStatus(std::string status) override
    {
        std::fprintf(stderr, "status: %s\n", status.c_str());
    }
    void setStatus(std::wstring /*status*/) override {}
};

void printResult(const std::string& key, const std::string& value)
{
    // Written in pieces: a result may be a hundred megabytes of geometry texts.
    std::fwrite(key.data(), 1, key.size(), stdout);
    std::fputc('=', stdout);
    std::fwrite(value.data(), 1, value.size(), stdout);
    if (value.empty() || value.back() != '\n')
        std::fputc('\n', stdout);
}

std::string formatNumber(double value)
{
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

bool isKnownProgram(const std::string& name)
{
    for (const std::string& known : IMGJOBS::BatchProgramFactory::getListOfBatchPrograms())
        if (known == name)
            return true;
    return false;
}

struct ProgramDeleter
{
    void operator()(IMGJOBS::BatchProgram* program) const
    {
        IMGJOBS::BatchProgramFactory::deleteBatchProgram(&program);
    }
};
using ProgramHandle = std::unique_ptr<IMGJOBS::BatchProgram, ProgramDeleter>;
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments.front() == "--help")
    {
        std::fputs(IMGJOBS::BatchProgramFactory::buildUsageString().c_str(), stdout);
        return EXIT_TRUE;
    }
    const std::string& name = arguments.front();
    if (!isKnownProgram(name))
    {
        std::fprintf(stderr, "Unknown program '%s'.\n", name.c_str());
        return EXIT_BAD_COMMAND_LINE;
    }

    IMGJOBS::BatchProgram::ParameterMap parameters;
    bool helpRequested = false;
    for (std::size_t i = 1; i < arguments.size(); ++i)
    {
        std::string argument = arguments[i];
        if (argument == "--help")
        {
            helpRequested = true;
            continue;
        }
        const bool dashed = !argument.empty() && argument.front() == '-';
        if (dashed)
            argument.erase(0, 1);
        const std::size_t equals = argument.find('=');
        if (argument.empty() || equals == 0 || (!dashed && equals == std::string::npos))
        {
            std::fprintf(stderr, "Argument '%s' is no -key=value or key=value.\n",
                         arguments[i].c_str());
            return EXIT_BAD_COMMAND_LINE;
        }
        const std::string key = argument.substr(0, equals);
        const std::string value =
            equals == std::string::npos ? std::string() : argument.substr(equals + 1);
        if (!parameters.emplace(key, value).second)
        {
            std::fprintf(stderr, "Parameter '%s' is given more than once.\n", key.c_str());
            return EXIT_BAD_COMMAND_LINE;
        }
    }

    const bool available = IMGJOBS::BatchProgramFactory::checkLoadableDLLs();
    for (const std::string& message : IMGJOBS::BatchProgramFactory::getEnvironmentMessages())
        std::printf("%s\n", message.c_str());
    std::fflush(stdout);

    ProgramHandle program(IMGJOBS::BatchProgramFactory::createBatchProgram(name));
    if (!program)
    {
        if (available)
            std::fprintf(stderr, "Program '%s' is not available on this platform.\n", name.c_str());
        return EXIT_FALSE;
    }
    if (helpRequested)
    {
        std::fputs(IMGJOBS::BatchProgramFactory::buildUsageString(program.get()).c_str(), stdout);
        return EXIT_TRUE;
    }

    ErrorStreamProtocol protocol;
    StatusOnErrorStream progress;
    program->setProtocol(new UTILITIES::ProtocolProxy(&protocol));
    program->setProgressHandler(&progress);
    const bool done = program->runProgram(parameters);
    program->resetProgressHandler();

    for (const auto& [key, value] : program->getResult())
        printResult(key, value);
    const IMGJOBS::BatchProgram::ResultTable table = program->getResultTable();
    for (std::size_t row = 0; row < table.size(); ++row)
    {
        std::string text;
        for (std::size_t column = 0; column < table[row].size(); ++column)
            text += (column > 0 ? "#" : "") + formatNumber(table[row][column]);
        printResult("resultTable_" + std::to_string(row + 1), text);
    }
    std::fflush(stdout);
    return done ? EXIT_TRUE : EXIT_FALSE;
}
