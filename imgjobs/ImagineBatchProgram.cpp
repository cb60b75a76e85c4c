#include "ImagineBatchProgram.h"

#include "ImagineBatchJob.h"
#include "ProgramParameters.h"

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "runImagineBatch";
const char* const KEY_PROGRAM = "program";
const char* const KEY_PARAMETERS = "parameters";
const char* const KEY_CREATE_PARAMETER_FILE = "createParameterFile";
const char* const KEY_EXECUTE_AS_BATCH = "executeAsBatch";
} // namespace

std::string ImagineBatchProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string ImagineBatchProgram::getUsageString() const
{
    return "      --runImagineBatch\n"
           "\n"
           "           Parameters: -program=<Imagine program to be called>\n"
           "                       -parameters=<parameters of Imagine program>\n"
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
    reader.required(KEY_PARAMETERS, arguments);
    reader.flag(KEY_CREATE_PARAMETER_FILE, createParameterFile);
    reader.flag(KEY_EXECUTE_AS_BATCH, executeAsBatch);
    if (!reader.finish())
        return false;

    setStatus("Running " + program);
    ImagineBatchJob job;
    job.setCreateParameterFile(createParameterFile);
    job.setQuoteProgram(executeAsBatch);
    if (!job.run(program, arguments))
    {
        writeLine(job.getErrorMessage(), UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    return true;
}
} // namespace IMGJOBS
