/*
 * Rectifies or calibrates an image by joining two objects built from the same parameters: a model
 * chosen by name and a GMSResampler. The resampler supplies the control points, input image,
 * projection and map units from which the model is created; the model then supplies the transform
 * and model file for the resampling. Parameter conflicts are refused before that work starts.
 * Pixel size, outlines and point errors are stored as results only on request and only after
 * success.
 */
#include "ResampleProgram.h"

#include "BatchProgramFactory.h"
#include "GMSCreator.h"
#include "GMSModelRegistry.h"
#include "GMSResampler.h"
#include "ImagineHelper.h"
#include "OutputFileGuard.h"
#include "utilities/GeometryJson.h"
#include "utilities/StringHelpers.h"

#include <memory>
#include <sstream>

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "resampleProgram";
const char* const PYRAMID_DEFINITION = "filepref";
const char* const PYRAMID_ELEMENT = "compute_subsampled_images";
// Parameters that name files a model reads besides the input image.
const char* const MODEL_INPUT_FILES[] = {"elevationFile"};

// An absent key counts as false, so each switch is off unless the caller gives it.
bool flag(const BatchProgram::ParameterMap& parameters, const std::string& key)
{
    const auto found = parameters.find(key);
    return found != parameters.end() && UTILITIES::toBool(found->second);
}

// The JSON writer ends its text with a line feed, which a result value does not keep.
std::string oneLine(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// One usage line, indented by the given number of blanks, which must not be negative because the
// cast would turn it into a huge length.
std::string line(int blanks, const std::string& text)
{
    return std::string(static_cast<std::size_t>(blanks), ' ') + text + "\n";
}

// Sets the pyramid preference for the run and puts the earlier value back on every path.
class PyramidPreference
{
public:
    // With neither switch the preference is left alone. Otherwise force alone decides the value:
    // skip writes false, force writes true. Both together would act like force, which is why run
    // refuses that pair beforehand.
    PyramidPreference(bool skip, bool force) : m_changed(skip || force)
    {
        if (!m_changed)
            return;
        // The old value has to be read before the next call overwrites it, since the destructor
        // restores from this copy.
        m_previous =
            ImagineHelper::getImagineBooleanPreference(PYRAMID_DEFINITION, PYRAMID_ELEMENT);
        ImagineHelper::setImagineBooleanPreference(PYRAMID_DEFINITION, PYRAMID_ELEMENT, force);
    }
    // A copy would restore the preference a second time, possibly while the original is still in
    // use.
    PyramidPreference(const PyramidPreference&) = delete;
    PyramidPreference& operator=(const PyramidPreference&) = delete;
    ~PyramidPreference()
    {
        if (m_changed)
            ImagineHelper::setImagineBooleanPreference(PYRAMID_DEFINITION, PYRAMID_ELEMENT,
                                                       m_previous);
    }

private:
    bool m_changed;
    bool m_previous = true;
};
} // namespace

// Both calls come before any use of the object: run gives up while EML_IS_INITIALISED is false,
// and the usage text and run look models up by name.
ResampleProgram::ResampleProgram()
{
    BatchProgramFactory::initialiseEML("KESTOVA resample program");
    registerGMSModels();
}

std::string ResampleProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string ResampleProgram::getUsageString() const
{
    std::ostringstream usage;
    usage << "      --" << PROGRAM_NAME << "\n\n";
    usage << line(23, "-model= <one of: ");
    const auto names = getGMSModelNames();
    for (const auto& name : names)
        usage << line(34, "'" + name + "'");
    usage << std::string(11, ' ') << "Model dependant parameters:\n\n";
    // Each model writes its own parameters into the same stream, in the order of the name list
    // above.
    for (const auto& name : names)
    {
        usage << std::string(13, ' ') << name << ":";
        getGMSModelUsage(name, usage);
    }
    usage << std::string(23, ' ') << "-skipPyramidCreation=<true|false,>" << std::string(6, '\t')
          << std::string(20, ' ') << "default: false>\n";
    usage << std::string(23, ' ') << "-forcePyramidCreation=<true|false,>" << std::string(6, '\t')
          << std::string(20, ' ') << "default: false>\n";
    usage << "\n";
    usage << std::string(11, ' ') << "General parameters:\n\n";
    usage << line(23, "-returnResults=<true|false, default: false>");
    GMSResampler::writeUsage(usage);
    usage << line(11, "");
    usage << line(11, "Results:      pixelSize <used/computed pixel size>")
          << line(25, "boundingBox <used/computed bounding box") << line(38, "as JSON string")
          << line(38, "point order: UL,UR,LR,LL>") << line(25, "activeFootprint <active footprint")
          << line(38, "as JSON string,") << line(38, "point order: UL,UR,LR,LL>")
          << line(25, "rms_<n>=<RMS of nth point (point error),")
          << line(32, "in file or map coordiantes,")
          << line(32, "depending on 'inCoordinateType'>");
    return usage.str();
}

bool ResampleProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool ResampleProgram::run(const ParameterMap& parameters)
{
    // Ends without a line of its own when the start-up in the constructor did not succeed.
    if (!BatchProgramFactory::EML_IS_INITIALISED)
        return false;
    const auto modelEntry = parameters.find("model");
    if (modelEntry == parameters.end())
    {
        writeLine("Parameter 'model' not found.");
        return false;
    }
    const std::string modelName = modelEntry->second;
    // The factory hands over a raw pointer; owning it here frees the model on every return below.
    // Null means that the name gave no model.
    std::unique_ptr<GMSCreator> model(createGMSModel(modelName));
    if (!model)
    {
        writeLine("Unknown or unsupported model name: " + modelName);
        return false;
    }
    // Set before the parameters are read, so that the model already has the protocol during
    // setParameters.
    model->setProtocol(&protocol());
    if (!model->setParameters(parameters))
    {
        writeLine(model->getErrorMessage());
        return false;
    }
    // The output replaces only the image it is made from (in place); never a file the model
    // reads.
    const auto output = parameters.find("outputImage");
    // The comparison is left out with calibrateOnly or computeOnly. An empty elevation path is not
    // compared either.
    if (output != parameters.end() && !flag(parameters, "calibrateOnly") &&
        !flag(parameters, "computeOnly"))
        for (const char* key : MODEL_INPUT_FILES)
        {
            const auto input = parameters.find(key);
            if (input != parameters.end() && !input->second.empty() &&
                OutputFileGuard::isSameFile(output->second, input->second))
            {
                writeLine("Output image must differ from the input images: " + output->second);
                return false;
            }
        }
    const bool skipPyramids = flag(parameters, "skipPyramidCreation");
    const bool forcePyramids = flag(parameters, "forcePyramidCreation");
    if (skipPyramids && forcePyramids)
    {
        writeLine(
            "parameters 'forcePyramidCreation' and 'skipPyramidCreation' cannot be set at the "
            "same time.");
        return false;
    }
    const bool returnResults = flag(parameters, "returnResults");
    GMSResampler resampler;
    if (!resampler.setParameters(parameters))
    {
        writeLine(resampler.getErrorMessage());
        return false;
    }
    // Last look at a cancel request before the model is created; it ends the run without a
    // message.
    if (getProgressHandler() && getProgressHandler()->isCanceled())
        return false;
    // The points come from the resampler, so its setParameters must have succeeded first, and the
    // model needs them before create.
    model->setControlPoints(resampler.getInputPoints(), resampler.getReferencePoints());
    if (!model->create(resampler.getInputImage(), resampler.getProjection(),
                       resampler.getMapUnits()))
    {
        writeLine(model->getErrorMessage());
        return false;
    }
    writeLine("Sensor model used for rectification: " + modelName, 2);
    bool result = false;
    {
        // The block limits the changed preference to the resampling: the destructor puts the old
        // value back before the result is examined, and also when resample throws.
        PyramidPreference pyramids(skipPyramids, forcePyramids);
        result = resampler.resample(model->getXForm(), model->getModelFile());
    }
    if (!result)
    {
        writeLine(resampler.getErrorMessage());
        return false;
    }
    if (returnResults)
    {
        m_result["pixelSize"] = UTILITIES::toString(resampler.getPixelSize());
        // The outline comes back as a raw pointer that this code owns; the unique_ptr frees it
        // once its text is written. The same holds for the footprint.
        std::unique_ptr<UTILITIES::Line2D> box(resampler.getBoundingBox());
        m_result["boundingBox"] = oneLine(UTILITIES::writeGeometryJson(*box));
        std::unique_ptr<UTILITIES::Line2D> footprint(resampler.getActiveFootprint());
        m_result["activeFootprint"] = oneLine(UTILITIES::writeGeometryJson(*footprint));
        const auto& errors = model->getPointErrors();
        // Result names count from 1 while the vector counts from 0, so errors[0] becomes rms_1.
        for (std::size_t i = 0; i < errors.size(); ++i)
            m_result["rms_" + std::to_string(i + 1)] = UTILITIES::toString(errors[i]);
    }
    return true;
}
} // namespace IMGJOBS
