/*
 * Turns the dialog settings of a geometric model and its control points into a solved model with a
 * ".gms" file. create lets the derived class fill the component description, writes that as XML
 * and hands it to createGMSFile, which builds the model, passes the XML through the dialog parts
 * plug-in, solves, writes the model file and measures the control points. Component files and
 * generated model files share one private folder for each object. The transform, residuals and
 * point errors belong to the latest run and are cleared when the next one starts.
 */
#include "imgjobs/GMSCreator.h"

#include "eml/eml.h"
#include "imgjobs/DlgPartsPlugin.h"
#include "imgjobs/Image.h"
#include "imgjobs/ImagineHelper.h"
#include "imgjobs/PrivateFolder.h"
#include "imgjobs/Projection.h"
#include "platform/imagine/ErrorScope.h"
#include "platform/imagine/ProjectionRecord.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"

#include <ogr_spatialref.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace IMGJOBS
{
namespace
{
constexpr const char* FILE_BASE = "resampleGMS";
constexpr const char* STAMP = "_%d%m%y%H%M%S";
constexpr const char* COMPONENT_EXTENSION = "xml";
constexpr const char* MODEL_EXTENSION = "gms";
constexpr const char* NOT_SOLVED = "GMS model could not be solved.";
constexpr int MAX_NAME_ATTEMPTS = 1000;

// Creates a new, empty file of this call (mode 0600) in the folder: the stamped name, or, when a
// file of that name exists, the name with "_2", "_3", ... before the extension. Empty when none
// can be created.
std::string reserveTemporaryFile(const std::string& folder, const std::string& baseName,
                                 const std::string& extension)
{
    // Without this test an empty folder would yield a path directly below the root directory.
    if (folder.empty())
        return std::string();
    for (int attempt = 1; attempt <= MAX_NAME_ATTEMPTS; ++attempt)
    {
        // With the base name "a" the attempts are "a", "a_2", "a_3" and so on up to "a_1000".
        const std::string base = attempt == 1 ? baseName : baseName + "_" + std::to_string(attempt);
        const std::string path = folder + "/" + base + "." + extension;
        // O_EXCL joins the test for an existing file and the creation into one step, so two
        // callers cannot get the same file. O_CLOEXEC keeps the descriptor out of programs started
        // meanwhile.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ::close(fd);
            // The conversion works on a copy, so that the path as created can still be returned
            // when it fails. The empty file stays on disk and holds the name until the real
            // content is written.
            std::string internal = path;
            return ImagineHelper::convertToInternalFileName(internal) ? internal : path;
        }
        // Only a name that is taken is worth another attempt; a missing folder or missing rights
        // would stop the next name as well.
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

// The stamp is only as fine as one second, so two calls can get the same base;
// reserveTemporaryFile then tells them apart by number. A prefix "p_" gives "p_resampleGMS"
// followed by the stamp.
std::string stampedBase(const std::string& prefix)
{
    return prefix + FILE_BASE + UTILITIES::formatCurrentTime(STAMP);
}

// Collects what the dialog layer prints or logs while the plug-in sets the parts, passes it on
// to the protocol and keeps the first text as the reason of a failure.
class DialogMessages
{
public:
    explicit DialogMessages(UTILITIES::Protocol& protocol) : m_protocol(protocol)
    {
        // The sink that was active before is saved in the members and put back by the destructor,
        // so objects of this class may be nested as long as they end in reverse order.
        esmg_SetMessageSink(&DialogMessages::receive, this, &m_previous, &m_previousData);
    }
    // The sink holds a pointer to this very object, and a copy would put the previous sink back a
    // second time.
    DialogMessages(const DialogMessages&) = delete;
    DialogMessages& operator=(const DialogMessages&) = delete;
    ~DialogMessages() { esmg_SetMessageSink(m_previous, m_previousData, nullptr, nullptr); }

    const std::string& first() const { return m_first; }

private:
    static void receive(void* userData, const Esmg_Message* message)
    {
        auto* self = static_cast<DialogMessages*>(userData);
        const std::string text = message->text ? message->text : "";
        // An empty text does not count as the first message: m_first stays empty and the next text
        // takes its place.
        if (self->m_first.empty())
            self->m_first = text;
        self->m_protocol.writeLine(text, 1);
    }

    UTILITIES::Protocol& m_protocol;
    std::string m_first;
    Esmg_MessageSink m_previous = nullptr;
    void* m_previousData = nullptr;
};

// Prefers the WKT stored in the record and builds one from the projection parameters only when
// none is stored. The result is empty without a record or when the conversion fails.
std::string projectionWkt(const Projection& projection)
{
    const IMAGINE::ProParameters* record = projection.getParameterRecord();
    if (record == nullptr)
        return std::string();
    if (!record->wkt.empty())
        return record->wkt;
    OGRSpatialReference reference;
    if (!IMAGINE::spatialReferenceFromProParameters(*record, reference))
        return std::string();
    char* wkt = nullptr;
    std::string text;
    if (reference.exportToWkt(&wkt) == OGRERR_NONE && wkt)
        text = wkt;
    // exportToWkt allocates the buffer and leaves it to the caller; CPLFree accepts null, so the
    // call is right after a failed export too.
    CPLFree(wkt);
    return text;
}
} // namespace

GMSCreator::GMSCreator(const std::string& name, GMSModelFactory factory)
{
    // The derived part of the object is not built yet at this point, so a virtual call through
    // this pointer would not reach the derived class.
    registerGMSModel(name, this, factory);
}

GMSCreator::~GMSCreator() { unregisterGMSModel(this); }

std::string GMSCreator::privateFolder()
{
    // Created once and then kept, even if the creation failed: later calls return the same path,
    // empty or not.
    if (!m_privateFolder)
        m_privateFolder = std::make_unique<PrivateFolder>("orvane-gms-");
    return m_privateFolder->path();
}

bool GMSCreator::create(const Image& inputImage, const Projection& outputProjection,
                        const std::string& mapUnit)
{
    // Must come first: it fills the component description that writeComponentFile writes and sets
    // the prefix used for the model file name.
    const std::string modelName = buildComponentDescription(inputImage, outputProjection, mapUnit);
    const UTILITIES::FileName componentFile = writeComponentFile();
    return createGMSFile(modelName, inputImage, componentFile, outputProjection, mapUnit);
}

void GMSCreator::writeUsage(std::ostream&) const {}

// The base has no parameters of its own, so it ignores the map and reports success.
bool GMSCreator::setParameters(const ParameterMap&) { return true; }

ExfrXForm GMSCreator::computeTransform(const IMAGINE::GeometricModel& model, const Image&)
{
    // The model's transform already ends in the input image's map coordinates: the imaging
    // layer composes sensor models with the image's file-to-map transform.
    return model.getTransform();
}

void GMSCreator::setControlPoints(
    const std::vector<UTILITIES::Point2D>& inputPoints,
    const std::vector<std::shared_ptr<UTILITIES::PointBase>>& referencePoints)
{
    // Lists of different length are refused as a whole because createGMSFile reads both with one
    // index. The reference points are shared, not copied, so a later change to a point is seen by
    // the next run.
    if (inputPoints.size() == referencePoints.size() && !inputPoints.empty())
    {
        m_inputPoints = inputPoints;
        m_referencePoints = referencePoints;
        m_hasControlPoints = true;
    }
    else
    {
        m_inputPoints.clear();
        m_referencePoints.clear();
        m_hasControlPoints = false;
    }
}

void GMSCreator::setComponentName(const std::string& name)
{
    m_component.set_name(UTILITIES::decodeUtf8(name));
}

std::size_t GMSCreator::addFrame(const std::string& name)
{
    m_component.append_frame();
    m_component.back_frame().set_name(UTILITIES::decodeUtf8(name));
    return m_component.size_frame() - 1;
}

void GMSCreator::addPart(std::size_t frameIndex, const std::string& name, const std::string& value)
{
    if (frameIndex >= m_component.size_frame())
        return;
    gms::c_frameType& frame = m_component.get_frame(frameIndex);
    frame.append_part();
    frame.back_part().set_name(UTILITIES::decodeUtf8(name));
    frame.back_part().set_value(UTILITIES::decodeUtf8(value));
}

void GMSCreator::setFilePrefix(const std::string& prefix)
{
    m_filePrefix = prefix;
    m_generateFileName = true;
}

UTILITIES::Protocol& GMSCreator::protocol() const
{
    // One object stands in for a protocol that was not set, so callers can write without testing
    // for null.
    static UTILITIES::Protocol discard;
    return m_protocol ? *m_protocol : discard;
}

UTILITIES::FileName GMSCreator::writeComponentFile()
{
    const std::string path =
        reserveTemporaryFile(privateFolder(), stampedBase(""), COMPONENT_EXTENSION);
    if (path.empty())
        return UTILITIES::FileName();
    // A failed write is noticed when the plug-in cannot read the file.
    (void)m_component.marshal(path.c_str());
    return UTILITIES::FileName(path);
}

bool GMSCreator::createGMSFile(const std::string& modelName, const Image& inputImage,
                               const UTILITIES::FileName& componentFile,
                               const Projection& outputProjection, const std::string& mapUnit)
{
    const std::string componentPath = componentFile.getFullPath();
    // Clears the results of an earlier run first, so a failure cannot leave old values that look
    // like new ones.
    m_xform.reset();
    m_residuals.clear();
    m_pointErrors.clear();
    clearErrorMessage();

    bool result = false;
    std::string modelPath;
    std::string error;
    // GDAL's messages of the work end up here, never on the console.
    IMAGINE::ErrorScope scope("GMSCreator", "GMSCreator::createGMSFile");
    try
    {
        // The loop runs once; it exists so that a break at a failed step, with the reason in
        // error, leads to the common cleanup below.
        do
        {
            if (m_generateFileName)
            {
                modelPath = reserveTemporaryFile(privateFolder(), stampedBase(m_filePrefix),
                                                 MODEL_EXTENSION);
                if (modelPath.empty())
                {
                    error =
                        "No model file can be created in " + UTILITIES::makeTempFileName("", "");
                    break;
                }
                // The name stays in m_modelFile after a failed run although the file is removed,
                // so callers must go by the return value.
                m_modelFile = UTILITIES::FileName(modelPath);
            }
            else
                modelPath = m_modelFile.getFullPath();

            IMAGINE::WarpInfo info;
            info.imageFile = inputImage.getImageFileName();
            info.rows = inputImage.getNRows();
            info.columns = inputImage.getNCols();
            IMAGINE::XForm::Affine affine{};
            // The file-to-map transform is passed on only when it can be given in affine form;
            // otherwise info.fileToMap keeps its initial state.
            if (inputImage.getMapping().getFileToMap().getAffine(affine))
                info.fileToMap = affine;
            info.projectionName = outputProjection.getProjectionName();
            info.spheroidName = outputProjection.getSpheroidName();
            info.datumName = outputProjection.getDatumName();
            info.projectionWkt = projectionWkt(outputProjection);
            info.mapUnits = mapUnit;
            if (m_hasControlPoints)
                for (std::size_t i = 0; i < m_referencePoints.size(); ++i)
                {
                    info.inputX.push_back(m_inputPoints[i][0]);
                    info.inputY.push_back(m_inputPoints[i][1]);
                    // Dereferenced without a test, so the list must hold no null pointers. Only
                    // the first two coordinates of a reference point are passed on.
                    info.referenceX.push_back((*m_referencePoints[i])[0]);
                    info.referenceY.push_back((*m_referencePoints[i])[1]);
                }
            // The protocol is looked up for each message, not when the model is created.
            info.report = [this](int level, const std::string& text)
            { protocol().writeLine(text, static_cast<unsigned>(level)); };

            auto model = IMAGINE::GeometricModel::create(info, modelName, error);
            if (!model)
                break;
            // The settings reach the model through the dialog layer, not as an argument of solve.
            // The order is therefore fixed: load the plug-in, set the parts from the XML, then
            // solve.
            if (!DlgPartsPlugin::load(error))
                break;
            {
                // The block limits the redirection to the setting of the parts; the previous sink
                // is back before the model is solved. The text must be copied into error before
                // the break destroys this object.
                DialogMessages messages(protocol());
                if (DlgPartsPlugin::setFromXML(componentPath) != 0)
                {
                    // The model would otherwise be solved with the dialog's defaults.
                    error = messages.first().empty()
                                ? "The dialog parts could not be set from " + componentPath
                                : messages.first();
                    break;
                }
            }
            if (!model->solve(error))
            {
                if (error.empty())
                    error = NOT_SOLVED;
                break;
            }
            m_xform = computeTransform(*model, inputImage);
            if (!m_xform)
            {
                error = NOT_SOLVED;
                break;
            }
            result = createGMSFile(modelPath, *model);
            if (!result)
            {
                // The overload has already set the error text, but the cleanup sets it again from
                // error, so it is fetched here to keep the reason.
                error = getErrorMessage();
                break;
            }
            if (m_hasControlPoints && !m_referencePoints.empty())
            {
                // Copies, because transform overwrites its arguments: the reference positions go
                // in and the computed input positions come out.
                std::vector<double> x = info.referenceX;
                std::vector<double> y = info.referenceY;
                std::string transformError;
                // A failure here leaves result true, since the model file is already written. The
                // run then succeeds with empty residuals and point errors, which callers must
                // expect.
                if (!m_xform->transform(x, y, transformError))
                {
                    protocol().writeLine(
                        "Control point errors cannot be computed: " + transformError, 1);
                    break;
                }
                m_residuals.resize(x.size());
                m_pointErrors.resize(x.size());
                for (std::size_t j = 0; j < x.size(); ++j)
                {
                    // Computed minus given position, in the input image's map coordinates. A
                    // computed (103, 204) against a given (100, 200) yields the residual (3, 4)
                    // and the error 5.
                    m_residuals[j] =
                        UTILITIES::Point2D(x[j] - info.inputX[j], y[j] - info.inputY[j]);
                    m_pointErrors[j] = std::hypot(m_residuals[j][0], m_residuals[j][1]);
                }
            }
        } while (false);
    }
    catch (const std::exception& exception)
    {
        // An exception can also come after the model file was written, so an earlier success is
        // taken back and the cleanup removes the file.
        result = false;
        error = std::string("GMSCreator::createGMSFile: ") + exception.what();
    }
    // Adds the text collected by the scope in brackets behind the reason, or uses it alone when no
    // step gave one. After a success it is not reported.
    if (!result && scope.hasError())
        error = error.empty() ? scope.getWhat() : error + " (" + scope.getWhat() + ")";

    if (!componentPath.empty())
        UTILITIES::removeFile(componentPath);
    if (!result)
    {
        // The transform may already be set when writing the model file fails; without the reset
        // getXForm would offer it after a failed run.
        m_xform.reset();
        // No model file stays behind that looks like a solved model.
        if (m_generateFileName && !modelPath.empty())
            UTILITIES::removeFile(modelPath);
        setErrorMessage(error.empty() ? NOT_SOLVED : error);
    }
    return result;
}

bool GMSCreator::createGMSFile(const std::string& modelFilePath,
                               const IMAGINE::GeometricModel& model)
{
    std::string error;
    if (!IMAGINE::writeModelFile(modelFilePath, model.getDescription(), error))
    {
        setErrorMessage(error);
        return false;
    }
    return true;
}
} // namespace IMGJOBS
