/*
 * Turns the command-line parameters of runImagineBatch into one ImagineBatchJob and reports a
 * failure. runProgram hands the parameters to run through runGuarded; run reads them into locals
 * first and starts nothing unless the reader's finish succeeds. The arguments come either as one
 * text or as a counted list, and that choice together with createParameterFile decides which call
 * of the job does the work.
 */
#include "ImagineBatchProgram.h"

#include "ImagineBatchJob.h"
#include "ProgramParameters.h"

#include <string>
#include <vector>

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "runImagineBatch";
const char* const KEY_PROGRAM = "program";
const char* const KEY_PARAMETERS = "parameters";
const char* const KEY_CREATE_PARAMETER_FILE = "createParameterFile";
const char* const KEY_EXECUTE_AS_BATCH = "executeAsBatch";
const char* const KEY_N_ARGUMENTS = "nArguments";
const char* const KEY_ARGUMENT = "argument_";
// More arguments than any command line holds: a count beyond is no count.
constexpr unsigned long MAX_ARGUMENTS = 100000;
} // namespace

std::string ImagineBatchProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string ImagineBatchProgram::getUsageString() const
{
    return "      --runImagineBatch\n"
           "\n"
           "           Parameters: -program=<Imagine program to be called>\n"
           "                       -parameters=<parameters of Imagine program>\n"
           "                       or -nArguments=<n> -argument_1=<first> ... "
           "-argument_<n>=<last>\n"
           "                       -createParameterFile=<true|false> (default:true)\n"
           "                       -executeAsBatch=<true|false> (default:false)\n";
}

bool ImagineBatchProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool ImagineBatchProgram::run(const ParameterMap& parameters)
{
    ProgramParameters reader(parameters, protocol());
    std::string program;
    std::string arguments;
    bool createParameterFile = true;
    bool executeAsBatch = false;
    reader.required(KEY_PROGRAM, program);
    // The arguments one by one, as the program is to receive them (paths with blanks or quotes
    // stay whole), or as one text that is cut into arguments.
    std::vector<std::string> argumentList;
    // The mere presence of nArguments selects the list; parameters is then not read, and without
    // nArguments it is required.
    const bool oneByOne = reader.has(KEY_N_ARGUMENTS);
    if (oneByOne)
    {
        std::string countText;
        reader.optional(KEY_N_ARGUMENTS, countText);
        // Only one to six decimal digits reach std::stoul, which would otherwise accept a leading
        // minus sign and throw on other text. "100000" passes, "100001" is rejected by its value
        // and "1000000" through MAX_ARGUMENTS + 1; "0" gives an empty list.
        const bool digits = !countText.empty() && countText.size() <= 6 &&
                            countText.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long count = digits ? std::stoul(countText) : MAX_ARGUMENTS + 1;
        if (count > MAX_ARGUMENTS)
            reader.reject("Invalid number of arguments: '" + countText + "'");
        else
            for (unsigned long i = 1; i <= count; ++i)
            {
                // The slot is added first because the reader fills it in place; keys count from 1,
                // so a count of 2 reads argument_1 and argument_2.
                argumentList.emplace_back();
                reader.required(KEY_ARGUMENT + std::to_string(i), argumentList.back());
            }
    }
    else
        reader.required(KEY_PARAMETERS, arguments);
    reader.flag(KEY_CREATE_PARAMETER_FILE, createParameterFile);
    reader.flag(KEY_EXECUTE_AS_BATCH, executeAsBatch);
    if (!reader.finish())
        return false;

    setStatus("Running " + program);
    ImagineBatchJob job;
    job.setCreateParameterFile(createParameterFile);
    job.setQuoteProgram(executeAsBatch);
    bool done = false;
    // The vector form of run goes through a parameter file, so the list takes it only when
    // createParameterFile is true.
    if (!oneByOne)
        done = job.run(program, arguments);
    else if (createParameterFile)
        done = job.run(program, argumentList);
    else
        done = job.runWithArguments(program, argumentList);
    if (!done)
    {
        writeLine(job.getErrorMessage(), UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    return true;
}
} // namespace IMGJOBS
