/*
 * Reads the description of a survey block from the parameter map, checks it and has a BlockFile
 * write it. Projection, file name, sensor model and image count are each checked even when an
 * earlier one failed, with one flag gathering the outcome, so a single run can report several
 * problems. The images are read only if that flag is still true. Writing follows after two more
 * tests, for at least two images and for an output name that is not one of the inputs.
 */
#include "BlockFileProgram.h"

#include "BlockFile.h"
#include "ImagineHelper.h"
#include "Mapping.h"
#include "Projection.h"
#include "utilities/StringHelpers.h"

#include <sstream>

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "blockFileProgram";
const char* const KEY_BLOCK_FILE_NAME = "blockFileName";
const char* const KEY_SENSOR_MODEL_NAME = "sensorModelName";
const char* const KEY_N_IMAGES = "nImages";
const char* const KEY_IMAGE = "image_";
const char* const KEY_IMAGE_PARAMETERS = "imageParameters_";

// Leaves value untouched when the key is absent. A key with an empty text counts as found, so only
// the later checks can reject it.
bool lookUp(const BatchProgram::ParameterMap& parameters, const std::string& key,
            std::string& value)
{
    const auto found = parameters.find(key);
    if (found == parameters.end())
        return false;
    value = found->second;
    return true;
}

std::string notFound(const std::string& key) { return "Parameter '" + key + "' not found."; }
} // namespace

std::string BlockFileProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string BlockFileProgram::getUsageString() const
{
    std::ostringstream usage;
    usage << "      --" << PROGRAM_NAME << "\n\n";
    usage << "           Parameters: -blockFileName=<Name of block file to be created>\n";
    usage << std::string(40, ' ')
          << "(Orvane's own XML block format; IMAGINE's photogrammetry software cannot open it)\n";
    usage << "                       -sensorModelName=<Name of sensor model, one of:\n";
    // Models and parameter forms are asked from BlockFile, so the usage text follows whatever that
    // class supports.
    for (const std::string& model : BlockFile::getSupportedSensorModels())
        usage << std::string(40, ' ') << "'" << model << "'\n";
    usage << "                       -nImages=<Number of Images>\n";
    usage << "                       -image_<n>=<nth image>\n";
    usage << "                       -imageParameters_<n>=<nth image parameters, Format:\n";
    for (const std::string& form : BlockFile::getSupportedSensorModelParameters())
        usage << std::string(43, ' ') << "'" << form << "'\n";
    Projection::buildUsageString(usage);
    return usage.str();
}

bool BlockFileProgram::runProgram(ParameterMap parameters)
{
    // Capturing the map by reference is enough, because runGuarded calls the work before it
    // returns. The default for readsImages stays in force, as the images are opened while the
    // block is built.
    return runGuarded([&] { return run(parameters); });
}

bool BlockFileProgram::run(const ParameterMap& parameters)
{
    bool ok = true;
    Projection projection;
    if (!projection.createFromParameters(parameters))
    {
        writeLine(std::string("Projection couldn't be initialized."));
        writeLine(projection.getErrorMessage());
        ok = false;
    }

    std::string blockFileName;
    if (lookUp(parameters, KEY_BLOCK_FILE_NAME, blockFileName))
    {
        // The conversion may change the name in place. The converted form is used from here on,
        // for the comparison with the images as well as for writing.
        if (!ImagineHelper::convertToInternalFileName(blockFileName))
            ok = false;
    }
    else
    {
        writeLine(notFound(KEY_BLOCK_FILE_NAME));
        ok = false;
    }

    std::string sensorModelName;
    if (lookUp(parameters, KEY_SENSOR_MODEL_NAME, sensorModelName))
    {
        if (!BlockFile::isSensorModelSupported(sensorModelName))
        {
            writeLine("Unknown or unsupported sensor model name: " + sensorModelName);
            ok = false;
        }
    }
    else
    {
        writeLine(notFound(KEY_SENSOR_MODEL_NAME));
        ok = false;
    }

    // The count only bounds the reading: the lists grow with the images actually given, so a
    // huge or negative count can never size them.
    long long count = 0;
    std::string text;
    if (lookUp(parameters, KEY_N_IMAGES, text))
        count = UTILITIES::toInt(text);
    else
    {
        writeLine(notFound(KEY_N_IMAGES));
        ok = false;
    }

    std::vector<std::string> images;
    std::vector<std::string> imageParameters;
    // Numbering starts at 1: nImages=2 reads image_1, imageParameters_1, image_2 and
    // imageParameters_2. The flag in the condition skips the loop after an earlier problem and
    // ends it after the first faulty image, so a huge count with few images given stops at the
    // first gap. Both keys of an image are still looked up before the loop ends.
    for (long long i = 1; ok && i <= count; ++i)
    {
        const std::string number = std::to_string(i);
        const std::string imageKey = KEY_IMAGE + number;
        std::string image;
        if (lookUp(parameters, imageKey, image))
        {
            // Kept because the conversion may change the text, while the message should show what
            // the user wrote.
            const std::string given = image;
            if (!ImagineHelper::convertToInternalFileName(image))
            {
                writeLine("Parameter '" + imageKey + "' must represent an existing image, found '" +
                          given + "'.");
                ok = false;
            }
            // Also reached after a failed conversion, but the flag is false by then and the list
            // is not used any more.
            images.push_back(image);
        }
        else
        {
            writeLine(notFound(imageKey) + std::to_string(count) + " images expected.");
            ok = false;
        }
        const std::string parametersKey = KEY_IMAGE_PARAMETERS + number;
        std::string values;
        if (lookUp(parameters, parametersKey, values))
            imageParameters.push_back(values);
        else
        {
            writeLine(notFound(parametersKey) + std::to_string(count) +
                      " image parameters expected.");
            ok = false;
        }
    }
    // Past this point both lists hold exactly count entries, in the same order, or are empty for a
    // count of zero or less.
    if (!ok)
    {
        writeLine(std::string("Not all required parameters were found."));
        return false;
    }
    // Counts of 1, 0 or below arrive here without a complaint, since the loop ran once or not at
    // all for them.
    if (count < 2)
    {
        writeLine(std::string("At least two images are required."));
        return false;
    }

    // Writing the block over one of its own images would destroy that image, so the names are
    // compared before anything is written.
    if (!ImagineHelper::findInputNamedBy(blockFileName, images).empty())
    {
        writeLine("Block file must differ from the input images: " + blockFileName);
        return false;
    }
    setStatus("Writing block file " + blockFileName);
    BlockFile block;
    // create asks for a mapping but does not use it, so a default one is enough.
    Mapping mapping;
    // The protocol is only lent for the call; it still belongs to this program.
    if (!block.create(blockFileName, mapping, projection, sensorModelName, images, imageParameters,
                      &protocol()))
    {
        writeLine(block.getErrorMessage());
        return false;
    }
    return true;
}
} // namespace IMGJOBS
