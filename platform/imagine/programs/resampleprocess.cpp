// The toolkit's rectification program:
//   resampleprocess <input> <output> -model <model file> [-deleteflag]
//     [-interpolationtype <method>] [-units <map units>] [-proj <projection name>]
//     -map <ulx> <uly> <lrx> <lry> <pixel size x> <pixel size y> [-boundaryvalue <v>] [-zero <v>]
// The grid of "-map" names pixel centres. The model file is deleted with "-deleteflag", also
// when the rectification fails. Pyramid layers are built when the preference
// "compute_subsampled_images" of "filepref" is true (unset counts as true). A ".jp2" output is
// encoded with the compression ratio of the preference "greyscale_compression_ratio" of "ej2k".
#include "ToolkitProgram.h"
#include "platform/imagine/ImageFiles.h"
#include "platform/imagine/PreferenceStore.h"
#include "platform/imagine/Warp.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

namespace
{
const char* const PROGRAM_NAME = "resampleprocess";

bool readNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

bool pyramidsWanted()
{
    IMAGINE::PreferenceStore store;
    IMAGINE::PreferenceStore::Value value;
    bool found = false;
    if (!store.get("filepref", "compute_subsampled_images", IMAGINE::PreferenceStore::Kind::Boolean,
                   value, found))
        return true;
    return found ? value.flag : true;
}

// The JPEG 2000 encoding of the preference "greyscale_compression_ratio" of "ej2k": a ratio r of
// at least 2 asks for about 100 / r percent of the data, anything below (or none) is lossless.
std::vector<std::string> jpeg2000Options()
{
    IMAGINE::PreferenceStore store;
    IMAGINE::PreferenceStore::Value value;
    bool found = false;
    double ratio = 1.0;
    if (store.get("ej2k", "greyscale_compression_ratio", IMAGINE::PreferenceStore::Kind::Number,
                  value, found) &&
        found && std::isfinite(value.number))
        ratio = value.number;
    std::vector<std::string> options = {"CODEC=JP2"};
    if (ratio >= 2.0)
    {
        char quality[64];
        std::snprintf(quality, sizeof quality, "QUALITY=%.6g", 100.0 / ratio);
        options.emplace_back(quality);
    }
    else
    {
        options.emplace_back("REVERSIBLE=YES");
        options.emplace_back("QUALITY=100");
    }
    return options;
}

int resample(const std::vector<std::string>& arguments)
{
    IMAGINE::WarpRequest request;
    std::string modelFile;
    bool deleteModel = false;
    bool haveMap = false;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        auto value = [&](std::string& target) -> bool
        {
            if (i + 1 >= arguments.size())
                return false;
            target = arguments[++i];
            return true;
        };
        std::string ignored;
        if (argument == "-model")
        {
            if (!value(modelFile))
                return IMAGINE::reportError(PROGRAM_NAME, "-model needs a file"),
                       IMAGINE::TOOLKIT_BAD_ARGUMENTS;
        }
        else if (argument == "-deleteflag")
            deleteModel = true;
        else if (argument == "-interpolationtype")
        {
            if (!value(request.interpolation))
                return IMAGINE::reportError(PROGRAM_NAME, "-interpolationtype needs a method"),
                       IMAGINE::TOOLKIT_BAD_ARGUMENTS;
        }
        else if (argument == "-units" || argument == "-proj" || argument == "-zero")
        {
            // The model file holds the output projection and its units.
            if (!value(ignored))
                return IMAGINE::reportError(PROGRAM_NAME, argument + " needs a value"),
                       IMAGINE::TOOLKIT_BAD_ARGUMENTS;
        }
        else if (argument == "-boundaryvalue")
        {
            if (!value(ignored) || !readNumber(ignored, request.background))
                return IMAGINE::reportError(PROGRAM_NAME, "-boundaryvalue needs a number"),
                       IMAGINE::TOOLKIT_BAD_ARGUMENTS;
        }
        else if (argument == "-map")
        {
            double values[6] = {};
            for (double& number : values)
            {
                std::string text;
                if (!value(text) || !readNumber(text, number))
                    return IMAGINE::reportError(PROGRAM_NAME, "-map needs six numbers"),
                           IMAGINE::TOOLKIT_BAD_ARGUMENTS;
            }
            request.grid = {
                values[0],           values[1], values[2], values[3], std::fabs(values[4]),
                std::fabs(values[5])};
            haveMap = true;
        }
        else if (!argument.empty() && argument[0] == '-')
            return IMAGINE::reportError(PROGRAM_NAME, "unknown option '" + argument + "'"),
                   IMAGINE::TOOLKIT_BAD_ARGUMENTS;
        else
            positional.push_back(argument);
    }
    if (positional.size() != 2 || modelFile.empty() || !haveMap)
    {
        IMAGINE::reportError(PROGRAM_NAME, "usage: resampleprocess <input> <output> -model <file> "
                                           "-map <ulx> <uly> <lrx> <lry> <px> <py> [options]");
        return IMAGINE::TOOLKIT_BAD_ARGUMENTS;
    }
    request.inputFile = positional[0];
    request.outputFile = positional[1];
    // The output may be a temporary name that stands for the image (ImageFiles.h).
    if (IMAGINE::imageExtension(request.outputFile) == "jp2")
        request.copyOptions = jpeg2000Options();

    std::string error;
    int status = IMAGINE::TOOLKIT_OK;
    if (!IMAGINE::readModelFile(modelFile, request.model, error))
        status = IMAGINE::TOOLKIT_FAILED;
    else
    {
        int columns = 0;
        int rows = 0;
        if (!IMAGINE::gridSize(request.grid, columns, rows))
        {
            error = "the grid of -map holds no pixel";
            status = IMAGINE::TOOLKIT_BAD_ARGUMENTS;
        }
        else
        {
            request.buildPyramids = pyramidsWanted();
            if (!IMAGINE::warpImage(request, error))
                status = IMAGINE::TOOLKIT_FAILED;
        }
    }
    if (deleteModel)
        ::unlink(modelFile.c_str());
    if (status != IMAGINE::TOOLKIT_OK)
        IMAGINE::reportError(PROGRAM_NAME, error);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    // The warper writes every output block once and reads the input rows of a row of output
    // windows while they are cached: a block cache of fixed size serves it (32 MiB hold some
    // 700 rows of an 8000 pixel wide image of three 16-bit bands), and the chunk buffers go back
    // to the system after each chunk, so that the memory stays about the same for any image size.
    if (std::getenv("GDAL_CACHEMAX") == nullptr)
        ::setenv("GDAL_CACHEMAX", "32", 1);
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    return IMAGINE::runToolkitProgram(argc, argv, PROGRAM_NAME, &resample);
}
