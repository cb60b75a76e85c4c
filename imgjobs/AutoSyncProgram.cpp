#include "AutoSyncProgram.h"

#include "BatchProgramFactory.h"
#include "Image.h"
#include "ImagineHelper.h"
#include "Mapping.h"
#include "Projection.h"
#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/ProgressHandler.h"
#include "utilities/StringHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "autosyncImage";
const char* const APPLICATION_NAME = "KESTOVA auto-sync program";
const char* const VARIABLE_BATCH_RUN = "IMAGINE_BATCH_RUN";
const char* const PYRAMID_ALGORITHM_3X3 = "ErdasBino3";

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// While EML runs, the batch flag is absent around the point measurement and "1" on every way
// out of a run.
class BatchRunFlag
{
public:
    BatchRunFlag()
    {
        if (BatchProgramFactory::EML_IS_INITIALISED && std::getenv(VARIABLE_BATCH_RUN) != nullptr)
            ::unsetenv(VARIABLE_BATCH_RUN);
    }
    ~BatchRunFlag() { set(); }
    BatchRunFlag(const BatchRunFlag&) = delete;
    BatchRunFlag& operator=(const BatchRunFlag&) = delete;

    static void set()
    {
        if (BatchProgramFactory::EML_IS_INITIALISED)
            ::setenv(VARIABLE_BATCH_RUN, "1", 1);
    }
};

// The values of one run.
struct RunValues
{
    UTILITIES::FileName input;
    UTILITIES::FileName reference;
    UTILITIES::FileName output;
    bool calibrateOnly = false;
    int apmPoints = -1;
    double maximumPointError = -1.0;
    std::string interpolationMethod = "Nearest Neighbor";
    std::string projectionSource = "Input";
    Projection projection;
    std::string mapUnit;
    int waitTime = -1;
};
} // namespace

bool computeAPMGridSize(int points, std::uint32_t width, std::uint32_t height, int& gridWidth,
                        int& gridHeight)
{
    if (points <= 0 || width == 0 || height == 0)
        return false;
    const double nx = std::sqrt(static_cast<double>(points) * width / height);
    const double ny = points / nx;
    gridWidth = static_cast<int>(width / nx);
    gridHeight = static_cast<int>(height / ny);
    return true;
}

std::vector<std::size_t> keptAPMPoints(const std::vector<double>& errors, double maximumError)
{
    std::vector<std::size_t> kept;
    for (std::size_t index = 0; index < errors.size(); ++index)
        if (maximumError <= 0.0 || !(errors[index] > maximumError))
            kept.push_back(index);
    return kept;
}

AutoSyncProgram::AutoSyncProgram() { BatchProgramFactory::initialiseEML(APPLICATION_NAME); }

std::string AutoSyncProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string AutoSyncProgram::getUsageString() const
{
    std::ostringstream usage;
    usage << blanks(6) << "--" << PROGRAM_NAME << "\n\n";
    usage << blanks(11) << "Parameters: -inputImage=<Image to autosync>\n";
    usage << blanks(23) << "-referenceImage=<Image to autosync with>\n";
    usage << blanks(23) << "-outputImage=<Name of rectified image, not needed>\n";
    usage << blanks(37) << "if calibrating>\n";
    usage << blanks(23) << "-projectionSource=<Select source of projection information,";
    usage << blanks(34) << "possible values: 'Input','Reference','Custom'\n";
    usage << blanks(34) << "default: 'Input', In case 'Custom' has been\n";
    usage << blanks(34) << "selected, projection information and a map\n";
    usage << blanks(34) << "unit is required>\n";
    Projection::buildUsageString(usage);
    usage << blanks(23) << "-mapUnits=<one of:\n";
    for (const std::string& unit : Mapping::getSupportedMapUnits())
        usage << blanks(44) << "'" << unit << "'\n";
    usage << blanks(23) << "-nAPMPoints=<approximate number of APM points to be used.";
    usage << blanks(35) << "The grid will be computed based on this number.\n";
    usage << blanks(35) << "by default ERDAS Imagine settings are used>\n";
    usage << blanks(23) << "-maxPointError=<Only points below this value will be used for";
    usage << blanks(38) << "computation of the transformation.\n";
    usage << blanks(38) << "by default, all points are used>\n";
    usage << blanks(23) << "-interpolationMethod= <one of: \n";
    for (const std::string& method : ImagineHelper::getSupportedInterpolationMethods())
        usage << blanks(43) << "'" << method << "'\n";
    usage << blanks(40) << "If not provided,'Nearest Neighbor' will be used.>\n";
    usage << blanks(23) << "-calibrateOnly=<true or false> If true, the original\n";
    usage << blanks(39) << "Image is calibrated, otherwise (or when\n";
    usage << blanks(39) << "not provided) a new image is created.\n";
    usage << blanks(23) << "-waitTime=<the time to wait for the programm in seconds> \n";
    usage << blanks(39) << "if not provided, the program will wait\n";
    usage << blanks(39) << "infinit long (it will not interrup the \n";
    usage << blanks(39) << "executed task).\n";
    return usage.str();
}

bool AutoSyncProgram::runProgram(ParameterMap parameters)
{
    const BatchRunFlag batchRunFlag;
    return runGuarded([&] { return run(parameters); });
}

bool AutoSyncProgram::isCanceled() const
{
    const UTILITIES::ProgressHandler* handler = getProgressHandler();
    return handler != nullptr && handler->isCanceled();
}

bool AutoSyncProgram::validatePyramids(const UTILITIES::FileName& name)
{
    const std::string path = name.getFullPath();
    Image image;
    if (!image.open(name))
    {
        writeLine("Error validating pyramids of image " + path + ", opening failed.", 1);
        return false;
    }
    if (image.getRRDAlgorithm() != PYRAMID_ALGORITHM_3X3)
    {
        writeLine("Image " + path +
                      " has no valid pyramids with 3x3 kernel. Existing pyramids will be delete "
                      "and recomputed.",
                  2);
        for (const std::string& pyramidFile : image.getRRDFiles())
        {
            // Read and write access to the image itself says that no other program holds it.
            if (UTILITIES::hasAccess(path, 6))
                UTILITIES::removeFile(pyramidFile);
            else
                writeLine("Error removing pyramid file " + path +
                              ", the file is used by another program.",
                          1);
        }
    }
    else
        writeLine("Image " + path + " has valid pyramids with 3x3 kernel.", 2);
    return true;
}

bool AutoSyncProgram::run(const ParameterMap& parameters)
{
    RunValues values;
    const auto find = [&](const char* key) -> const std::string*
    {
        const auto found = parameters.find(key);
        return found == parameters.end() ? nullptr : &found->second;
    };
    // Only the first failing parameter is reported.
    const auto readPath = [&](const char* key, UTILITIES::FileName& name)
    {
        const std::string* value = find(key);
        if (value == nullptr)
        {
            writeLine(std::string("Parameter '") + key + "' not found.");
            return false;
        }
        name = *value;
        return ImagineHelper::convertToInternalFileName(name);
    };

    if (!readPath("inputImage", values.input))
        return false;
    if (const std::string* value = find("calibrateOnly"))
        values.calibrateOnly = UTILITIES::toBool(*value);
    if (!values.calibrateOnly && !readPath("outputImage", values.output))
        return false;
    if (!readPath("referenceImage", values.reference))
        return false;
    if (const std::string* value = find("nAPMPoints"))
        values.apmPoints = UTILITIES::toInt(*value);
    if (const std::string* value = find("maxPointError"))
        values.maximumPointError = UTILITIES::toDouble(*value);
    if (!values.calibrateOnly)
        if (const std::string* value = find("interpolationMethod"))
        {
            if (!ImagineHelper::isInterpolationMethodSupported(*value))
            {
                writeLine("Unknown or unsupported interpolation method name: " + *value);
                return false;
            }
            values.interpolationMethod = *value;
        }
    if (const std::string* value = find("projectionSource"))
    {
        if (*value != "Input" && *value != "Reference" && *value != "Custom")
        {
            writeLine("Unknown or unsupported projetion source: " + *value);
            return false;
        }
        values.projectionSource = *value;
    }
    if (values.projectionSource == "Custom")
    {
        if (!values.projection.createFromParameters(parameters))
        {
            writeLine("Projection couldn't be initialized.");
            writeLine("Error: " + values.projection.getErrorMessage());
            return false;
        }
        const std::string* unit = find("mapUnits");
        if (unit == nullptr)
        {
            writeLine("Parameter 'mapUnits' not found.");
            return false;
        }
        const std::vector<std::string>& units = Mapping::getSupportedMapUnits();
        if (std::find(units.begin(), units.end(), *unit) == units.end())
        {
            writeLine("Unknown or unsupported map unit name: " + *unit);
            return false;
        }
        values.mapUnit = *unit;
    }
    // Accepted for the callers' sake: the work runs in this process, so there is nothing to
    // wait for.
    if (const std::string* value = find("waitTime"))
        values.waitTime = UTILITIES::toInt(*value);

    if (isCanceled())
        return false;
    if (!validatePyramids(values.reference) || !validatePyramids(values.input))
        return false;

    writeLine("Auto-sync, input image: " + values.input.getFullPath(), 2);
    writeLine("Auto-sync, reference image: " + values.reference.getFullPath(), 2);
    writeLine("Auto-sync, output image: " +
                  (values.calibrateOnly ? std::string() : values.output.getFullPath()),
              2);
    writeLine("Auto-sync, approximate number of APM: " + std::to_string(values.apmPoints), 2);
    writeLine("Auto-sync, max RMS value for APM: " + UTILITIES::toString(values.maximumPointError),
              2);
    writeLine("Auto-sync, interpolation method: " + values.interpolationMethod, 2);
    writeLine(
        std::string("Auto-sync, calibrate image: ") + (values.calibrateOnly ? "true" : "false"), 2);

    if (isCanceled())
        return false;
    Image input;
    if (!input.open(values.input))
    {
        writeLine(input.getErrorMessage(), 1);
        return false;
    }
    int gridWidth = 0;
    int gridHeight = 0;
    if (computeAPMGridSize(values.apmPoints, input.getNCols(), input.getNRows(), gridWidth,
                           gridHeight))
        writeLine("Auto-sync, grid size for APM: " + std::to_string(gridWidth) + " x " +
                      std::to_string(gridHeight),
                  3);

    setStatus("Performing APM ...");
    // The automatic point measurement is not built on this platform yet: the run ends here
    // without touching any image.
    writeLine("Auto-sync, automatic point measurement is not available on this platform.", 1);
    writeLine("AutoSync APM failed.");
    return false;
}
} // namespace IMGJOBS
