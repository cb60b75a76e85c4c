/*
 * Cuts an image down to a box by running a modeler job. The parameters are turned into internal
 * file names and a box, taken either from the boundingBox text or from an AOI file. Only when they
 * are valid is the image opened, because its layer count and types are part of the job's
 * arguments. An OutputFileGuard spans the job: it is told the result and, on success, replaces the
 * output before the file is reported as written.
 */
#include "CreateSubsetProgram.h"

#include "AOI.h"
#include "Image.h"
#include "ImagineBatchJob.h"
#include "ImagineHelper.h"
#include "OutputFileGuard.h"
#include "platform/imagine/programs/SubsetModel.h"
#include "utilities/FileName.h"
#include "utilities/StringHelpers.h"

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "createSubset";
const char* const KEY_IMAGE = "image";
const char* const KEY_OUTPUT = "output";
const char* const KEY_AOI_FILE = "aoiFile";
const char* const KEY_BOUNDING_BOX = "boundingBox";
const char* const KEY_BOUNDING_BOX_TYPE = "boundingBoxType";
const char* const MODELER = "modeler";
// Stands in the argument list where the AOI path would be when the box comes from the parameters.
const char* const NO_AOI = "None";

// UTILITIES::quote changes its string in place, so the by-value parameter serves as the working
// copy and the caller's text stays as it was.
std::string quoted(std::string text)
{
    UTILITIES::quote(text);
    return text;
}
} // namespace

std::string CreateSubsetProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string CreateSubsetProgram::getUsageString() const
{
    return "      --createSubset\n\n"
           "           Parameters: -image=<Source image>\n"
           "                       -output=<Subset to be created>\n"
           "                       -aoiFile=<AOI to be used for subset>\n"
           "                                If no AOI file is povided the \n"
           "                                following parameters need to be \n"
           "                                present. They are ignored when \n"
           "                                AOI file is provided.\n"
           "                       -boundingBox=<ULX#ULY#LRX#LRY>\n"
           "                       -boundingBoxType=<one of: File\n"
           "                                                 Map>\n";
}

bool CreateSubsetProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool CreateSubsetProgram::run(const ParameterMap& parameters)
{
    writeLine("Start of batch program 'CreateSubsetProgram'");
    setStatus("Creating Subset ...");
    bool succeeded = true;
    UTILITIES::FileName input;
    UTILITIES::FileName output;
    std::string aoiPath;
    std::string ulx, uly, lrx, lry;
    std::string boxType = "Map";
    bool useAoi = false;

    const auto find = [&](const char* key) -> const std::string*
    {
        const auto found = parameters.find(key);
        return found == parameters.end() ? nullptr : &found->second;
    };
    // A failure only clears succeeded, so a single run can report both the image and the output as
    // absent.
    const auto readPath = [&](const char* key, UTILITIES::FileName& name)
    {
        if (const std::string* value = find(key))
        {
            name = *value;
            if (!ImagineHelper::convertToInternalFileName(name))
                succeeded = false;
        }
        else
        {
            writeLine(std::string("Parameter '") + key + "' not found.");
            succeeded = false;
        }
    };
    readPath(KEY_IMAGE, input);
    readPath(KEY_OUTPUT, output);
    // Kept before the guard is constructed with output, so that the closing message names the file
    // the caller asked for, whatever output holds by then.
    const std::string requestedOutput = output.getFullPath();
    if (const std::string* value = find(KEY_AOI_FILE))
    {
        aoiPath = *value;
        // A name that cannot be converted leaves useAoi false, so the box parameters are checked
        // as well. succeeded is already false by then, and the run ends before the image is
        // opened.
        useAoi = ImagineHelper::convertToInternalFileName(aoiPath);
        if (!useAoi)
            succeeded = false;
    }
    if (!useAoi)
    {
        aoiPath = NO_AOI;
        if (const std::string* value = find(KEY_BOUNDING_BOX))
        {
            UTILITIES::StringList fields;
            // The fields stay text and are not converted here: "10#50#20#40" gives ulx 10, uly 50,
            // lrx 20 and lry 40. Another number of fields fails the run.
            if (UTILITIES::split(*value, fields, "#") && fields.size() == 4)
            {
                ulx = fields[0];
                uly = fields[1];
                lrx = fields[2];
                lry = fields[3];
            }
            else
                succeeded = false;
        }
        else
        {
            writeLine("Parameter 'boundingBox' not found, needed when no AOI provided.");
            succeeded = false;
        }
        if (const std::string* value = find(KEY_BOUNDING_BOX_TYPE))
        {
            if (*value == "Map" || *value == "File")
                boxType = *value;
            else
            {
                writeLine("Parameter 'boundingBoxType' must be 'File' or 'Map'.");
                succeeded = false;
            }
        }
        else
        {
            writeLine("Parameter 'boundingBoxType' not found, needed when no AOI provided.");
            succeeded = false;
        }
    }
    else
    {
        // With an AOI the box parameters are not looked up, so a boundingBoxType given beside it
        // has no effect.
        boxType = "Map";
        if (succeeded)
        {
            AOI aoi;
            std::vector<double> x;
            std::vector<double> y;
            // Element 0 of each vector becomes the upper left corner and element 1 the lower
            // right, so both sizes are checked before the indexing.
            if (aoi.read(UTILITIES::FileName(aoiPath)) && aoi.getBoundingBox(x, y) &&
                x.size() == 2 && y.size() == 2)
            {
                ulx = UTILITIES::toString(x[0]);
                uly = UTILITIES::toString(y[0]);
                lrx = UTILITIES::toString(x[1]);
                lry = UTILITIES::toString(y[1]);
            }
            else
            {
                // A box of another size can end up here without an error text, and an empty
                // protocol line is then avoided.
                if (!aoi.getErrorMessage().empty())
                    writeLine(aoi.getErrorMessage());
                succeeded = false;
            }
        }
    }
    if (!succeeded)
    {
        writeLine("Not all required parameters were found.");
        writeLine("Batch Program interrupted.");
        return false;
    }

    Image image;
    if (!image.open(input))
    {
        writeLine(image.getErrorMessage());
        writeLine("Batch Program interrupted.");
        return false;
    }
    {
        // The guard lives only inside this block, so it is destroyed before the final line is
        // written. It is created after the image has been opened, so an input that cannot be
        // opened ends the run without one.
        OutputFileGuard guard(output, input);
        const std::string layers = std::to_string(image.getNLayers());
        const std::string layerType = image.getLayerType();
        // The arguments go by position, so their order must be kept. The box is passed as left,
        // lower, right, upper, unlike in the parameter: "10#50#20#40" becomes 10, 40, 20, 50. An
        // image with three layers gives "1:3" and "(3)".
        const std::vector<std::string> arguments = {"-nq",
                                                    "subset.pmdl",
                                                    "-meter",
                                                    "-state",
                                                    quoted(input.getFullPath()),
                                                    image.getDataCategory(),
                                                    "1:" + layers,
                                                    quoted(output.getFullPath()),
                                                    image.getDataType(),
                                                    image.getDataCategory(),
                                                    ulx,
                                                    lry,
                                                    lrx,
                                                    uly,
                                                    boxType,
                                                    "useall",
                                                    layerType,
                                                    quoted(layerType),
                                                    quoted(layerType),
                                                    quoted(aoiPath),
                                                    "",
                                                    "",
                                                    "(" + layers + ")"};
        ImagineBatchJob job;
        job.setEnglishMessages(true);
        // Our own modeler's model runs in this process; another toolkit's gets its command.
        succeeded = job.startsOwnProgram(MODELER)
                        ? job.runHere(MODELER, arguments, &IMAGINE::runSubsetModel)
                        : job.run(MODELER, arguments);
        if (!succeeded)
            writeLine(job.getErrorMessage(), 1);
        // The guard learns the job's result before replaceOutput is called. A failed replacement
        // makes the whole run fail even though the job itself succeeded.
        guard.setSucceeded(succeeded);
        // The input is replaced before the result is reported.
        if (succeeded && !guard.replaceOutput())
        {
            writeLine(guard.getErrorMessage());
            succeeded = false;
        }
        if (succeeded)
            writeLine("Subset file '" + requestedOutput + "' written.");
    }
    writeLine(succeeded ? "Batch Program 'CreateSubProgram' finished."
                        : "Batch Program interrupted.");
    return succeeded;
}
} // namespace IMGJOBS
