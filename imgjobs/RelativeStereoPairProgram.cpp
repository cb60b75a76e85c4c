/*
 * Checks the three paths of a stereo-pair job and lets RelativeStereoPair write the file. The run
 * goes from reading and converting the paths, through the comparison of output and inputs, to
 * opening both images and creating the output. Each failure writes its reason before the general
 * closing line, except for a failed path conversion.
 */
#include "RelativeStereoPairProgram.h"

#include "ImagineHelper.h"
#include "RelativeStereoPair.h"

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "rspProgram";
const char* const KEY_RSP_FILE_NAME = "rspFileName";
const char* const KEY_IMAGE_LEFT = "image_left";
const char* const KEY_IMAGE_RIGHT = "image_right";
} // namespace

std::string RelativeStereoPairProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string RelativeStereoPairProgram::getUsageString() const
{
    return "      --rspProgram\n"
           "\n"
           "           Parameters: -rspFileName=<Name of relative stereo pair file to be created>\n"
           "                       -image_left=<file path of left image>\n"
           "                       -image_right=<file path of right image>\n";
}

bool RelativeStereoPairProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool RelativeStereoPairProgram::run(const ParameterMap& parameters)
{
    // A path that cannot be converted fails the reading without a line of its own.
    std::string paths[3];
    const char* const keys[3] = {KEY_RSP_FILE_NAME, KEY_IMAGE_LEFT, KEY_IMAGE_RIGHT};
    bool ok = true;
    // The loop goes on after a failure, so one run names every absent parameter. The order of keys
    // fixes the meaning of paths: 0 is the output, 1 the left image, 2 the right image.
    for (int i = 0; i < 3; ++i)
    {
        const auto found = parameters.find(keys[i]);
        if (found == parameters.end())
        {
            writeLine("Parameter '" + std::string(keys[i]) + "' not found.");
            ok = false;
            continue;
        }
        paths[i] = found->second;
        if (!ImagineHelper::convertToInternalFileName(paths[i]))
            ok = false;
    }
    if (!ok)
    {
        writeLine(std::string("Not all required parameters were found."));
        return false;
    }

    // This has to come before create, which replaces the file at paths[0]. An empty answer means
    // that the output names neither input.
    const std::string named = ImagineHelper::findInputNamedBy(paths[0], {paths[1], paths[2]});
    if (!named.empty())
    {
        writeLine("Relative stereo pair file must differ from the input images: " + paths[0]);
        writeLine(std::string("Failed to create rsp file."));
        return false;
    }
    setStatus("Writing relative stereo pair " + paths[0]);
    RelativeStereoPair pair;
    // Evaluation stops at the first failing step, so the output is not touched unless both images
    // opened, and the error text belongs to that step.
    if (!pair.setLeftImage(paths[1]) || !pair.setRightImage(paths[2]) || !pair.create(paths[0]))
    {
        writeLine(pair.getErrorMessage());
        writeLine(std::string("Failed to create rsp file."));
        return false;
    }
    return true;
}
} // namespace IMGJOBS
