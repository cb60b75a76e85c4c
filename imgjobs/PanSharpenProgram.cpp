/*
 * Runs a pan-sharpening job from a map of named parameters. The three image paths are looked up
 * and converted first, then the engine reads its own settings from the same map, and only then
 * does the merge start. Failures come back as false, with the reasons written as protocol lines.
 */
#include "PanSharpenProgram.h"

#include "ImagineHelper.h"
#include "PanSharpen.h"
#include "utilities/FileName.h"
#include "utilities/ProtocolProxy.h"

#include <sstream>

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "panSharpening";
} // namespace

std::string PanSharpenProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string PanSharpenProgram::getUsageString() const
{
    std::ostringstream out;
    // The 11 blanks plus the 12 characters of "Parameters: " put the first option in column 23,
    // level with those below.
    out << std::string(6, ' ') << "--" << PROGRAM_NAME << "\n\n"
        << std::string(11, ' ') << "Parameters: -panImage=<panchromatic input image>\n"
        << std::string(23, ' ') << "-mulImage=<multispectral input image>\n"
        << std::string(23, ' ') << "-output=<panSharpened image>\n";
    PanSharpen::appendUsageLines(out);
    return out.str();
}

bool PanSharpenProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool PanSharpenProgram::run(const ParameterMap& parameters)
{
    PanSharpen engine;
    // The engine takes ownership of its protocol, so it gets a new proxy instead of m_protocol
    // itself.
    engine.setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    engine.setProgressHandler(getProgressHandler());

    bool failed = false;
    UTILITIES::FileName paths[3];
    const char* const keys[3] = {"panImage", "mulImage", "output"};
    for (int index = 0; index < 3; ++index)
    {
        const auto found = parameters.find(keys[index]);
        // The loop goes on after a missing key, so one call reports each absent path.
        if (found == parameters.end())
        {
            failed = true;
            writeLine(std::string("Parameter '") + keys[index] + "' not found.");
            continue;
        }
        paths[index] = UTILITIES::FileName(found->second);
        ImagineHelper::convertToInternalFileName(paths[index]);
    }
    if (!failed && !engine.setParameters(parameters))
    {
        failed = true;
        writeLine(engine.getErrorMessage());
    }
    if (failed)
    {
        writeLine("Not all required parameters were found.");
        return false;
    }
    const bool result = engine.run(paths[0], paths[1], paths[2]);
    // A cancelled run also returns false, but without an error line.
    if (!result && !getProgressHandler()->isCanceled())
        writeLine(engine.getErrorMessage());
    return result;
}
} // namespace IMGJOBS
