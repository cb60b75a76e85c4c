/*
 * Turns a parameter map and a model file into a resampled image, a calibration written into the
 * input image, or just a computed output box and pixel size. setParameters comes first: it opens
 * the input and fills the members that resample reads. resample inverts the model, derives pixel
 * size, box and row direction in output map coordinates, and then stops, calibrates or starts the
 * external program. File coordinates name pixel centres, so the outer image edges lie at -0.5 and
 * at size - 0.5. The outline getters hand out the corners that the last of these calls left in the
 * members.
 */
#include "GMSResampler.h"

#include "ImagineBatchJob.h"
#include "ImagineHelper.h"
#include "Mapping.h"
#include "OutputFileGuard.h"
#include "platform/imagine/Environment.h"
#include "platform/imagine/ErrorScope.h"
#include "platform/imagine/GeometricModel.h"
#include "platform/imagine/ImageFiles.h"
#include "platform/imagine/ProjectionRecord.h"
#include "platform/imagine/Warp.h"
#include "utilities/NumberText.h"
#include "utilities/Point3D.h"
#include "utilities/StringHelpers.h"

#include <gdal.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace IMGJOBS
{
namespace
{
const char* const SOURCE = "GMSResampler";
const char* const BATCH_RUN = "IMAGINE_BATCH_RUN";
const char* const PROGRAM = "resampleprocess";

// Leaves value as it was when the key is missing. readParameters reuses one string for many keys,
// so the result has to be tested before value is read.
bool lookUp(const GMSResampler::ParameterMap& parameters, const std::string& key,
            std::string& value)
{
    const auto found = parameters.find(key);
    if (found == parameters.end())
        return false;
    value = found->second;
    return true;
}

// blanks must not be negative, as the cast would turn it into a huge length.
std::string line(int blanks, const std::string& text)
{
    return std::string(static_cast<std::size_t>(blanks), ' ') + text + "\n";
}

double distance(const UTILITIES::Point2D& a, const UTILITIES::Point2D& b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// Splits the points into x and y arrays, which the transform changes in place. The points are
// overwritten only after the whole transform has succeeded, so a failure leaves them unchanged.
bool transformPoints(const IMAGINE::ModelTransform& transform,
                     std::vector<UTILITIES::Point2D>& points, std::string& error)
{
    std::vector<double> x;
    std::vector<double> y;
    for (const auto& point : points)
    {
        x.push_back(point[0]);
        y.push_back(point[1]);
    }
    if (!transform.transform(x, y, error))
        return false;
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = UTILITIES::Point2D(x[i], y[i]);
    return true;
}

// Restores the batch-run marker of the imaging programs on every path.
class BatchRunMarker
{
public:
    // Only the exact value "1" counts as set and is removed for the lifetime of the object;
    // another value stays untouched.
    BatchRunMarker() : m_wasSet(IMAGINE::getEnvironment(BATCH_RUN) == "1")
    {
        if (m_wasSet)
            IMAGINE::unsetEnvironment(BATCH_RUN);
    }
    BatchRunMarker(const BatchRunMarker&) = delete;
    BatchRunMarker& operator=(const BatchRunMarker&) = delete;
    ~BatchRunMarker()
    {
        // Two cases: a marker that was there at the start is put back, and one that was set in the
        // meantime is taken away again.
        if (m_wasSet)
            IMAGINE::setEnvironment(BATCH_RUN, "1");
        else if (IMAGINE::getEnvironment(BATCH_RUN) == "1")
            IMAGINE::unsetEnvironment(BATCH_RUN);
    }

private:
    bool m_wasSet;
};
} // namespace

// Keeps the outcome in m_parametersValid, which resample checks before it does anything else.
// After a failure the members may be half filled.
bool GMSResampler::setParameters(const ParameterMap& parameters)
{
    m_parametersValid = readParameters(parameters);
    return m_parametersValid;
}

// Reads the parameters in an order that matters: the input image must be open before the default
// box and the conversion of file points can be worked out, and the two mode switches must be known
// before the output, calibration and interpolation checks. Stops at the first parameter that
// fails.
bool GMSResampler::readParameters(const ParameterMap& parameters)
{
    // Defaults are set anew on each call, so that values of an earlier parameter set do not leak
    // into this one.
    m_computeBoundingBox = true;
    m_boxInFileCoordinates = true;
    m_pixelSizeGiven = false;
    m_computeOnly = false;
    m_calibrateOnly = false;
    m_interpolationMethod = "Nearest Neighbor";
    m_waitTime = -1;

    std::string value;
    if (!lookUp(parameters, "inputImage", value))
    {
        setErrorMessage("Parameter 'inputImage' not found.");
        return false;
    }
    if (!ImagineHelper::convertToInternalFileName(value))
        return false;
    if (!m_inputImage.open(value))
    {
        setErrorMessage(m_inputImage.getErrorMessage());
        return false;
    }
    if (lookUp(parameters, "calibrateOnly", value))
        m_calibrateOnly = UTILITIES::toBool(value);
    if (lookUp(parameters, "computeOnly", value))
        m_computeOnly = UTILITIES::toBool(value);
    // Only a run that really resamples needs an output name; the other two modes leave
    // m_outputFile as it is.
    if (!m_calibrateOnly && !m_computeOnly)
    {
        if (!lookUp(parameters, "outputImage", value))
        {
            setErrorMessage("Parameter 'outputImage' not found.");
            return false;
        }
        if (!ImagineHelper::convertToInternalFileName(value))
            return false;
        m_outputFile = UTILITIES::FileName(value);
    }
    if (!m_projection.createFromParameters(parameters))
    {
        setErrorMessage("Projection couldn't be initialized.Error: " +
                        m_projection.getErrorMessage());
        return false;
    }
    // A calibration stores the projection in the image, so it needs a parameter record. With
    // computeOnly also set nothing is written, because resample returns before the calibration,
    // and the check is skipped.
    if (m_calibrateOnly && !m_computeOnly && m_projection.getParameterRecord() == nullptr)
    {
        setErrorMessage("Calibration needs a projection other than 'Unknown'.");
        return false;
    }
    if (!lookUp(parameters, "mapUnits", m_mapUnits))
    {
        setErrorMessage("Parameter 'mapUnits' not found.");
        return false;
    }
    // The units are required in every mode, although only the external program receives them.
    const auto& units = Mapping::getSupportedMapUnits();
    if (std::find(units.begin(), units.end(), m_mapUnits) == units.end())
    {
        setErrorMessage("Unknown or unsupported map unit name: " + m_mapUnits);
        return false;
    }
    // In the modes without resampling the parameter is not even looked at, so a wrong method name
    // does not stop them.
    if (!m_calibrateOnly && !m_computeOnly && lookUp(parameters, "interpolationMethod", value))
    {
        m_interpolationMethod = value;
        if (!ImagineHelper::isInterpolationMethodSupported(value))
        {
            setErrorMessage("Unknown or unsupported interpolation method name: " + value);
            return false;
        }
    }
    if (lookUp(parameters, "boundingBox", value))
    {
        UTILITIES::StringList fields;
        if (!UTILITIES::split(value, fields, "#"))
            return false;
        std::vector<double> v;
        for (const auto& field : fields)
            v.push_back(UTILITIES::toDouble(field));
        if (v.size() == 4)
        {
            // Four values give two opposite corners in output map coordinates, from which the
            // other two follow: 100#200#300#50 gives UL (100, 200), UR (300, 200), LR (300, 50)
            // and LL (100, 50).
            m_computeBoundingBox = false;
            m_boxInFileCoordinates = false;
            m_boxUL = UTILITIES::Point2D(v[0], v[1]);
            m_boxUR = UTILITIES::Point2D(v[2], v[1]);
            m_boxLR = UTILITIES::Point2D(v[2], v[3]);
            m_boxLL = UTILITIES::Point2D(v[0], v[3]);
        }
        else if (v.size() == 8)
        {
            // Eight values give each corner by itself, in the order UL, UR, LR, LL and in file
            // coordinates. resample has to move them through the model before they can serve as an
            // output box.
            m_computeBoundingBox = false;
            m_boxInFileCoordinates = true;
            m_boxUL = UTILITIES::Point2D(v[0], v[1]);
            m_boxUR = UTILITIES::Point2D(v[2], v[3]);
            m_boxLR = UTILITIES::Point2D(v[4], v[5]);
            m_boxLL = UTILITIES::Point2D(v[6], v[7]);
        }
        else
        {
            setErrorMessage(
                "Parameter 'boundingBox' has wrong format: " + value +
                ". Expected format ULX#ULY#LRX#LRY or ULX#ULY#URX#URY#LRX#LRY#LLX#LLY.");
            return false;
        }
    }
    else
    {
        // The full image by its pixel centres: 100 columns run from 0 to 99. m_computeBoundingBox
        // stays true, so resample uses these corners for the footprint and then replaces the box
        // by one taken from the outer pixel edges.
        const double right = static_cast<double>(m_inputImage.getNCols()) - 1.0;
        const double bottom = static_cast<double>(m_inputImage.getNRows()) - 1.0;
        m_boxUL = UTILITIES::Point2D(0.0, 0.0);
        m_boxUR = UTILITIES::Point2D(right, 0.0);
        m_boxLR = UTILITIES::Point2D(right, bottom);
        m_boxLL = UTILITIES::Point2D(0.0, bottom);
    }
    if (lookUp(parameters, "pixelSize", value))
    {
        // The sign is dropped, so -30 and 30 mean the same size. The flag keeps resample from
        // deriving a size of its own.
        m_pixelSize = std::fabs(UTILITIES::toDouble(value));
        m_pixelSizeGiven = true;
    }
    if (lookUp(parameters, "waitTime", value))
        m_waitTime = UTILITIES::toInt(value);

    int count = 0;
    // A missing count means no control points, and the checks below then do not insist on the
    // other point parameters.
    if (lookUp(parameters, "nGCPs", value))
        count = UTILITIES::toInt(value);
    if (count < 0)
    {
        setErrorMessage("Parameter 'nGCPs' must not be negative.");
        return false;
    }
    std::string coordinateType;
    // The lookup stands first in the condition so that the type is read even when there are no
    // points; its absence matters only when there are some.
    if (!lookUp(parameters, "inCoordinateType", coordinateType) && count != 0)
    {
        setErrorMessage("Parameter 'inCoordinateType' not found.");
        return false;
    }
    int dimension = 2;
    if (lookUp(parameters, "refDimension", value))
    {
        // A dimension that is given must be 2 or 3, even when no points follow.
        dimension = UTILITIES::toInt(value);
        if (dimension != 2 && dimension != 3)
        {
            setErrorMessage("Only dimension 2 or 3 are allowd for the reference points.");
            return false;
        }
    }
    else if (count != 0)
    {
        setErrorMessage("Parameter 'refDimension' not found.");
        return false;
    }
    // The points are taken as they come: the count alone reserves nothing.
    m_inputPoints.clear();
    // Both lists are emptied together and filled in pairs below, so that the same index names the
    // input point and its reference point.
    m_referencePoints.clear();
    // Keys count from 1 without gaps: nGCPs=3 needs point_1, point_2 and point_3. Points beyond
    // the count are ignored.
    for (int i = 1; i <= count; ++i)
    {
        const std::string key = "point_" + std::to_string(i);
        if (!lookUp(parameters, key, value))
        {
            setErrorMessage("Point '" + key + "' not found.");
            return false;
        }
        std::vector<double> v;
        std::string error;
        if (!readPointCoordinates(key, value, v, error))
        {
            setErrorMessage(error);
            return false;
        }
        // The number of values must fit the dimension exactly. With dimension 2, 10#20#500#600
        // becomes input (10, 20) and reference (500, 600); with dimension 3 the same text is
        // refused because a fifth value is required.
        if (v.size() == 4 && dimension == 2)
        {
            m_inputPoints.emplace_back(v[0], v[1]);
            m_referencePoints.push_back(std::make_shared<UTILITIES::Point2D>(v[2], v[3]));
        }
        else if (v.size() == 5 && dimension == 3)
        {
            m_inputPoints.emplace_back(v[0], v[1]);
            m_referencePoints.push_back(std::make_shared<UTILITIES::Point3D>(v[2], v[3], v[4]));
        }
        else
        {
            setErrorMessage("Not enough coordinates for point '" + key + "' found.");
            return false;
        }
    }
    // From here on the input points are map coordinates. Any type other than "file" is taken to
    // mean that they already were.
    if (coordinateType == "file" && !m_inputPoints.empty())
    {
        std::vector<UTILITIES::Point2D> mapPoints;
        if (!fileToMap(m_inputImage, m_inputPoints, mapPoints))
        {
            setErrorMessage("Transformation of input points failed. " +
                            m_inputImage.getErrorMessage());
            return false;
        }
        m_inputPoints = mapPoints;
    }
    return true;
}

// Works in stages that build on each other: inverse model, pixel size, box, row direction, then
// the chosen mode. The stages overwrite the box members with output coordinates while
// m_boxInFileCoordinates keeps its value, so setParameters has to be called again before a further
// run.
bool GMSResampler::resample(const ExfrXForm& transform, const UTILITIES::FileName& modelFile)
{
    // Declared outside the scope, so that the environment is restored after the scope has ended,
    // whichever way that happens.
    BatchRunMarker marker;
    IMAGINE::ensureGdal();
    IMAGINE::ErrorScope scope(SOURCE, "GMSResampler::resample");
    bool result = true;
    // The lambda returns true whenever it has come to an end by itself, even after an error;
    // success or failure travels in result. A false scopeDone therefore means something other than
    // the errors handled inside.
    const bool scopeDone = IMAGINE::runInScope(
        scope,
        [&]
        {
            // transform is only tested for presence here; the coordinates below are computed from
            // the model file.
            if (!m_parametersValid || !transform)
            {
                setErrorMessage("No valid parameters or model for the resampling.");
                result = false;
                return true;
            }
            // The inverse of the model: input map to output map coordinates.
            IMAGINE::ModelDescription model;
            std::string error;
            if (!IMAGINE::readModelFile(modelFile.getFullPath(), model, error))
            {
                setErrorMessage(error);
                result = false;
                return true;
            }
            const IMAGINE::ModelTransformPtr inverse = IMAGINE::buildReverseTransform(model);
            if (!inverse)
            {
                // The message is set in advance and cleared again if the run can do without the
                // inverse. That holds only when pixel size and box are both given in output terms
                // and no calibration is wanted; no later step then dereferences the null pointer.
                setErrorMessage("The model '" + model.title +
                                "' cannot be inverted; give 'pixelSize' and 'boundingBox' in "
                                "output map coordinates.");
                if (!m_pixelSizeGiven || m_boxInFileCoordinates || m_calibrateOnly)
                {
                    result = false;
                    return true;
                }
                setErrorMessage("");
            }
            const double columns = m_inputImage.getNCols();
            const double rows = m_inputImage.getNRows();

            // File positions of pixel centres to output map coordinates.
            auto fileToOutput = [&](std::vector<UTILITIES::Point2D>& points) -> bool
            {
                // The inverse starts from input map coordinates, so file positions take the step
                // through fileToMap first. After a failed second step points already holds map
                // coordinates, so callers must not go on with it.
                std::vector<UTILITIES::Point2D> mapPoints;
                if (!fileToMap(m_inputImage, points, mapPoints))
                    return false;
                points = mapPoints;
                std::string reason;
                return transformPoints(*inverse, points, reason);
            };

            if (!m_pixelSizeGiven)
            {
                std::vector<UTILITIES::Point2D> p = {UTILITIES::Point2D(0.0, 0.0),
                                                     UTILITIES::Point2D(columns, 0.0),
                                                     UTILITIES::Point2D(0.0, rows)};
                // A copy, because fileToOutput overwrites its argument and the file positions are
                // still needed for the distances.
                std::vector<UTILITIES::Point2D> q = p;
                if (!fileToOutput(q))
                {
                    setErrorMessage("The pixel size cannot be computed: the model does not "
                                    "transform the image corners.");
                    result = false;
                    return true;
                }
                // The mean of the output length per pixel along the first row and along the first
                // column. If 1000 columns span 30000 map units and 500 rows span 14000, the two
                // scales are 30 and 28 and the pixel size becomes 29.
                m_pixelSize = ((distance(q[0], q[1]) / distance(p[0], p[1])) +
                               (distance(q[0], q[2]) / distance(p[0], p[2]))) *
                              0.5;
            }
            if (m_boxInFileCoordinates)
            {
                // The order here is UL, LR, UR, LL, not the clockwise order used elsewhere; the
                // indices 0 to 3 below depend on it.
                std::vector<UTILITIES::Point2D> corners = {m_boxUL, m_boxLR, m_boxUR, m_boxLL};
                std::vector<UTILITIES::Point2D> mapCorners;
                if (!fileToMap(m_inputImage, corners, mapCorners))
                {
                    setErrorMessage("Transformation of bounding box (inFile -> inMap) failed.");
                    result = false;
                    return true;
                }
                if (!transformPoints(*inverse, mapCorners, error))
                {
                    setErrorMessage("Transformation of bounding box (inMap -> outMap) failed.");
                    result = false;
                    return true;
                }
                // The footprint keeps the corners as the model moves them, so it may be turned or
                // skewed, while the extremes taken next describe the upright rectangle around
                // them.
                m_footprintUL = mapCorners[0];
                m_footprintLR = mapCorners[1];
                m_footprintUR = mapCorners[2];
                m_footprintLL = mapCorners[3];
                // Infinite start values let the first corner set all four limits.
                double minX = std::numeric_limits<double>::infinity();
                double minY = minX;
                double maxX = -minX;
                double maxY = -minX;
                for (const auto& corner : mapCorners)
                {
                    minX = std::min(minX, corner[0]);
                    maxX = std::max(maxX, corner[0]);
                    minY = std::min(minY, corner[1]);
                    maxY = std::max(maxY, corner[1]);
                }
                // Larger y counts as the top for now; the row direction found further down may
                // exchange the two.
                m_boxUL = UTILITIES::Point2D(minX, maxY);
                m_boxLR = UTILITIES::Point2D(maxX, minY);
                m_boxUR = mapCorners[2];
                m_boxLL = mapCorners[3];
            }
            else
            {
                // A box of four values is already in output map coordinates, so it serves as the
                // footprint unchanged.
                m_footprintUL = m_boxUL;
                m_footprintLR = m_boxLR;
                m_footprintUR = m_boxUR;
                m_footprintLL = m_boxLL;
            }
            if (m_computeBoundingBox)
            {
                // The outer pixel edges, sampled every skip pixels, in output coordinates. File
                // positions name pixel centres, so the edges lie half a pixel outside them.
                const auto skipX =
                    static_cast<std::size_t>(std::max(1.0, std::floor(columns * 0.05)));
                // A twentieth of the size, but at least 1, since a step of 0 would keep the loops
                // below from ending: 2000 rows are sampled every 100, 10 rows at every row.
                const auto skipY = static_cast<std::size_t>(std::max(1.0, std::floor(rows * 0.05)));
                std::vector<UTILITIES::Point2D> edges;
                const auto cols = static_cast<std::size_t>(columns);
                const auto rws = static_cast<std::size_t>(rows);
                // Walks along the top and bottom edges. Corners alone would not do, because a
                // curved model can have its extreme between them. The minimum cuts the last step
                // short so that the far edge is met exactly: 1030 columns with a step of 51 end
                // with 1020 and 1030.
                for (std::size_t c = 0;; c = std::min(c + skipX, cols))
                {
                    edges.emplace_back(static_cast<double>(c) - 0.5, -0.5);
                    edges.emplace_back(static_cast<double>(c) - 0.5, rows - 0.5);
                    if (c == cols)
                        break;
                }
                // The same walk along the left and right edges.
                for (std::size_t r = 0;; r = std::min(r + skipY, rws))
                {
                    edges.emplace_back(-0.5, static_cast<double>(r) - 0.5);
                    edges.emplace_back(columns - 0.5, static_cast<double>(r) - 0.5);
                    if (r == rws)
                        break;
                }
                if (!fileToOutput(edges))
                {
                    setErrorMessage("Transformation of bounding box (inMap -> outMap) failed.");
                    result = false;
                    return true;
                }
                // c0 and c1 collect the smallest x and y, c2 and c3 the largest.
                double c0 = std::numeric_limits<double>::infinity();
                double c1 = c0;
                double c2 = -c0;
                double c3 = -c0;
                for (const auto& edge : edges)
                {
                    c0 = std::min(c0, edge[0]);
                    c1 = std::min(c1, edge[1]);
                    c2 = std::max(c2, edge[0]);
                    c3 = std::max(c3, edge[1]);
                }
                // The extremes belong to outer pixel edges, but the box names the centres of the
                // corner pixels, so each side moves in by half an output pixel. Edges from 0 to
                // 100 with a pixel size of 10 give centres from 5 to 95. This needs m_pixelSize,
                // which is why the size is settled first.
                m_boxUL = UTILITIES::Point2D(c0 + m_pixelSize * 0.5, c3 - m_pixelSize * 0.5);
                m_boxLR = UTILITIES::Point2D(c2 - m_pixelSize * 0.5, c1 + m_pixelSize * 0.5);
            }
            {
                // The output grid follows the sign of the model's axes: an image without map
                // information, whose file coordinates serve as map coordinates, keeps its rows
                // running down, so that the image resampled onto itself is the image.
                bool down = false;
                // Without an inverse the direction cannot be measured, and the larger y stays at
                // the top.
                if (inverse)
                {
                    // The image centre, one column further and one row further, in the order that
                    // rowsRunDown expects. The short steps measure the direction where the model
                    // is in the middle of its range.
                    std::vector<UTILITIES::Point2D> axes = {
                        UTILITIES::Point2D(columns * 0.5, rows * 0.5),
                        UTILITIES::Point2D(columns * 0.5 + 1.0, rows * 0.5),
                        UTILITIES::Point2D(columns * 0.5, rows * 0.5 + 1.0)};
                    down = fileToOutput(axes) && rowsRunDown(axes);
                }
                // For y values 0 and 99 the top is 0 when the rows run down and 99 otherwise. This
                // also orders a box whose corners were given the other way round.
                const double top =
                    down ? std::min(m_boxUL[1], m_boxLR[1]) : std::max(m_boxUL[1], m_boxLR[1]);
                const double bottom =
                    down ? std::max(m_boxUL[1], m_boxLR[1]) : std::min(m_boxUL[1], m_boxLR[1]);
                m_boxUL = UTILITIES::Point2D(m_boxUL[0], top);
                m_boxLR = UTILITIES::Point2D(m_boxLR[0], bottom);
            }
            // Pixel size and box are complete at this point, so a run that only computes ends here
            // with nothing written; it takes precedence over calibrateOnly.
            if (m_computeOnly)
                return true;
            if (m_calibrateOnly)
            {
                // inverse is set here, because a calibration without one has ended above. Only a
                // polynomial model whose reverse order is 1 is passed on as affine, since six
                // coefficients describe it completely.
                std::string reason;
                result =
                    writeCalibration(m_inputImage, m_projection, *inverse,
                                     model.kind == IMAGINE::ModelDescription::Kind::Polynomial &&
                                         model.reverse.order == 1,
                                     reason);
                if (!result)
                    setErrorMessage(reason);
                return true;
            }
            // An output that names the input is written to a temporary image first, which
            // replaces the input only after a successful run.
            UTILITIES::FileName output = m_outputFile;
            // The guard is built before the run is described, and run.outputFile is read from
            // output rather than m_outputFile, so that a temporary name reaches the program.
            OutputFileGuard guard(output, UTILITIES::FileName(m_inputImage.getImageFileName()));
            ResampleRun run;
            run.inputFile = m_inputImage.getImageFileName();
            run.outputFile = output.getFullPath();
            run.modelFile = modelFile.getFullPath();
            run.interpolationMethod = m_interpolationMethod;
            run.mapUnits = m_mapUnits;
            run.projectionName = m_projection.getProjectionName();
            run.upperLeft = m_boxUL;
            run.lowerRight = m_boxLR;
            run.pixelSize = m_pixelSize;
            run.waitTime = m_waitTime;
            std::string reason;
            result = runResampleProcess(run, reason);
            if (!result)
                setErrorMessage(reason);
            // The guard has to know the outcome before it is asked to replace the input. A failed
            // replacement turns a successful run into a failed one.
            guard.setSucceeded(result);
            if (result && !guard.replaceOutput())
            {
                setErrorMessage(guard.getErrorMessage());
                result = false;
            }
            return true;
        });
    if (!scopeDone)
    {
        // A message set inside the scope is more specific and is kept; the text of the scope only
        // fills the gap.
        if (getErrorMessage().empty())
            setErrorMessage(scope.getWhat());
        result = false;
    }
    return result;
}

// Splits at '#' and accepts a field only if all of it is a finite number, so "12x" or an infinity
// fails. The count is left to the caller, which knows the dimension. After an error values holds
// the fields before the bad one.
bool GMSResampler::readPointCoordinates(const std::string& key, const std::string& text,
                                        std::vector<double>& values, std::string& error)
{
    values.clear();
    UTILITIES::StringList fields;
    UTILITIES::split(text, fields, "#");
    for (const auto& field : fields)
    {
        double number = 0.0;
        if (!UTILITIES::readWholeNumber(field, number) || !std::isfinite(number))
        {
            error = "Coordinate '" + field + "' of point '" + key + "' is not a number.";
            return false;
        }
        values.push_back(number);
    }
    return true;
}

// Expects three transformed points: a start, the point one column further and the point one row
// further. Fewer would be read out of range.
bool GMSResampler::rowsRunDown(const std::vector<UTILITIES::Point2D>& corners)
{
    // The orientation of the column and row directions: file coordinates (rows growing in y)
    // and every turn of them keep it, a north-up map reverses it.
    const double ax = corners[1][0] - corners[0][0];
    const double ay = corners[1][1] - corners[0][1];
    const double bx = corners[2][0] - corners[0][0];
    const double by = corners[2][1] - corners[0][1];
    // The sign of the cross product tells the two cases apart. Plain file coordinates have a = (1,
    // 0) and b = (0, 1), which gives 1 and true; a north-up map with 30 unit pixels has (30, 0)
    // and (0, -30), which gives -900 and false. Points on one line give 0 and count as not running
    // down.
    return ax * by - ay * bx > 0.0;
}

bool GMSResampler::fileToMap(Image& image, const std::vector<UTILITIES::Point2D>& in,
                             std::vector<UTILITIES::Point2D>& out)
{
    // Only an affine file-to-map transform is carried by the model and the warp; an image
    // located by control points alone keeps its file coordinates as map coordinates, as the
    // sensor models and the warper see it.
    IMAGINE::XForm::Affine affine{};
    // The coefficients are not used here; the call only answers whether an affine transform
    // exists.
    if (!image.getMapping().getFileToMap().getAffine(affine))
    {
        out = in;
        return true;
    }
    return image.transformFile2Map(in, out);
}

// The way back from fileToMap. Both methods must apply the same test: if only one of them fell
// back to file coordinates, a point sent there and back would not return to its place.
bool GMSResampler::mapToFile(Image& image, const std::vector<UTILITIES::Point2D>& in,
                             std::vector<UTILITIES::Point2D>& out)
{
    // Only an affine file-to-map transform is carried by the model and the warp; an image
    // located by control points alone keeps its file coordinates as map coordinates, as the
    // sensor models and the warper see it.
    IMAGINE::XForm::Affine affine{};
    if (!image.getMapping().getFileToMap().getAffine(affine))
    {
        out = in;
        return true;
    }
    return image.transformMap2File(in, out);
}

// Prefers the text stored in the record and builds one from the parameters only when there is
// none. An empty result means that there is no record or that the conversion failed, and callers
// have to cope with that.
std::string GMSResampler::projectionWkt(const Projection& projection)
{
    const IMAGINE::ProParameters* record = projection.getParameterRecord();
    if (record == nullptr)
        return std::string();
    if (!record->wkt.empty())
        return record->wkt;
    OGRSpatialReference reference;
    std::string wkt;
    char* text = nullptr;
    // exportToWkt allocates text, so it is copied into wkt and then released with CPLFree, which
    // also accepts the null pointer left when the export was not reached.
    if (IMAGINE::spatialReferenceFromProParameters(*record, reference) &&
        reference.exportToWkt(&text) == OGRERR_NONE && text)
        wkt = text;
    CPLFree(text);
    return wkt;
}

// Writes the georeference into the input image itself; the pixels are not resampled. The
// coordinates are computed before the file is opened for update, so a model that fails leaves the
// image untouched. An affine model is stored as a geotransform, any other as a grid of control
// points.
bool GMSResampler::writeCalibration(Image& image, const Projection& projection,
                                    const IMAGINE::ModelTransform& toOutput, bool affine,
                                    std::string& error)
{
    const std::string path = image.getImageFileName();
    const double columns = image.getNCols();
    const double rows = image.getNRows();
    // GDAL's pixel positions (outer edges) to output map coordinates.
    auto transform = [&](std::vector<UTILITIES::Point2D> gdalPoints,
                         std::vector<UTILITIES::Point2D>& out) -> bool
    {
        // GDAL counts from the outer edge of the first pixel, the file coordinates from its
        // centre: GDAL position 0.5 is file position 0. Without the shift the calibration would be
        // off by half a pixel.
        for (auto& point : gdalPoints)
            point = UTILITIES::Point2D(point[0] - 0.5, point[1] - 0.5);
        if (!fileToMap(image, gdalPoints, out))
            return false;
        std::string reason;
        return transformPoints(toOutput, out, reason);
    };
    const std::string wkt = projectionWkt(projection);
    std::vector<UTILITIES::Point2D> points;
    std::vector<UTILITIES::Point2D> targets;
    // The origin and one step along each axis are enough to read off an affine transform.
    if (affine)
        points = {UTILITIES::Point2D(0.0, 0.0), UTILITIES::Point2D(1.0, 0.0),
                  UTILITIES::Point2D(0.0, 1.0)};
    else
    {
        // Ten steps give 11 positions per axis with both outer edges included, so 121 points. For
        // 1000 columns they lie at 0, 100 and so on up to 1000.
        const int steps = 10;
        for (int j = 0; j <= steps; ++j)
            for (int i = 0; i <= steps; ++i)
                points.emplace_back(columns * i / steps, rows * j / steps);
    }
    if (!transform(points, targets))
    {
        error = "The calibration of '" + path + "' cannot be computed.";
        return false;
    }
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    if (!dataset)
    {
        error = "The image '" + path + "' cannot be opened for its calibration.";
        return false;
    }
    CPLErr written = CE_None;
    if (affine)
    {
        // The differences to the origin are the changes per column and per row. Targets (500,
        // 900), (530, 900) and (500, 870) give 500, 30, 0, 900, 0, -30, the order GDAL expects.
        double gt[6] = {
            targets[0][0], targets[1][0] - targets[0][0], targets[2][0] - targets[0][0],
            targets[0][1], targets[1][1] - targets[0][1], targets[2][1] - targets[0][1]};
        written = GDALSetGeoTransform(dataset, gt);
        // With an empty text the projection already in the image is left alone.
        if (written == CE_None && !wkt.empty())
            written = GDALSetProjection(dataset, wkt.c_str());
    }
    else
    {
        std::vector<GDAL_GCP> gcps(points.size());
        // GDAL_GCP holds only pointers, so the id strings must live until GDALSetGCPs has
        // returned. The vector gets its full size at once; growing it later could move the strings
        // and leave dangling pointers.
        std::vector<std::string> ids(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            ids[i] = std::to_string(i + 1);
            gcps[i].pszId = ids[i].data();
            gcps[i].pszInfo = const_cast<char*>("");
            gcps[i].dfGCPPixel = points[i][0];
            gcps[i].dfGCPLine = points[i][1];
            gcps[i].dfGCPX = targets[i][0];
            gcps[i].dfGCPY = targets[i][1];
            gcps[i].dfGCPZ = 0.0;
        }
        written = GDALSetGCPs(dataset, static_cast<int>(gcps.size()), gcps.data(), wkt.c_str());
    }
    // Drivers may write only on closing, and an error there shows up only in GDAL's last error.
    // The reset keeps an older error from being mistaken for one of the close. The handle is
    // closed after a failed write as well.
    CPLErrorReset();
    GDALClose(dataset);
    if (CPLGetLastErrorType() >= CE_Failure)
        written = CE_Failure;
    if (written != CE_None)
    {
        error = "The calibration could not be written into '" + path + "'.";
        return false;
    }
    return true;
}

// Starts the external program with the finished run description and waits for it. It relies on the
// caller to have ordered the corners and to have redirected an output that names the input.
bool GMSResampler::runResampleProcess(const ResampleRun& run, std::string& error)
{
    // Options and their values are separate entries in a fixed sequence. After "-map" come x and y
    // of the upper left corner, x and y of the lower right corner, and the one pixel size twice.
    std::vector<std::string> arguments = {run.inputFile,
                                          run.outputFile,
                                          "-model",
                                          run.modelFile,
                                          "-deleteflag",
                                          "-interpolationtype",
                                          run.interpolationMethod,
                                          "-units",
                                          run.mapUnits,
                                          "-proj",
                                          run.projectionName,
                                          "-map",
                                          UTILITIES::toString(run.upperLeft[0]),
                                          UTILITIES::toString(run.upperLeft[1]),
                                          UTILITIES::toString(run.lowerRight[0]),
                                          UTILITIES::toString(run.lowerRight[1]),
                                          UTILITIES::toString(run.pixelSize),
                                          UTILITIES::toString(run.pixelSize),
                                          "-boundaryvalue",
                                          "0",
                                          "-zero",
                                          "0"};
    // Must be created before the variable is set. When called from resample it finds the variable
    // already cleared, so it removes the "1" on return, and the marker in resample then restores
    // the original state.
    BatchRunMarker marker;
    IMAGINE::setEnvironment(BATCH_RUN, "1");
    // Any negative time becomes -1 and, through the cast, the largest unsigned long. This is the
    // case when waitTime was not given.
    ImagineBatchJob job(static_cast<unsigned long>(run.waitTime < 0 ? -1 : run.waitTime));
    job.setEnglishMessages(true);
    const bool done = job.run(PROGRAM, arguments);
    if (!done)
    {
        // The message is fetched first, before the cleanup of what the program left behind.
        error = job.getErrorMessage();
        // A program ended before completion (time-out, a signal) leaves its partial image.
        IMAGINE::removeDeadPartialImages(run.outputFile);
    }
    return done;
}

// Returns a new closed outline that the caller has to delete. The corners are joined in the order
// of the arguments, so they must go round the area; a crossed order would give a bow tie.
UTILITIES::Line2D* GMSResampler::makeLine(const UTILITIES::Point2D& ul,
                                          const UTILITIES::Point2D& ur,
                                          const UTILITIES::Point2D& lr,
                                          const UTILITIES::Point2D& ll) const
{
    auto* line = new UTILITIES::Line2D();
    line->addPoint(ul);
    line->addPoint(ur);
    line->addPoint(lr);
    line->addPoint(ll);
    line->setClosed(true);
    const auto& code = m_projection.getEPSGCode();
    // Without a positive EPSG code the line keeps the code it was created with.
    if (code.m_isSet && code.m_value > 0)
        line->setEPSGCode(code.m_value);
    return line;
}

// What the corners mean depends on the progress: after setParameters alone, a default box or one
// of eight values is still in file coordinates, and only resample moves it into the output system.
UTILITIES::Line2D* GMSResampler::getBoundingBox() const
{
    return makeLine(m_boxUL, m_boxUR, m_boxLR, m_boxLL);
}

// The footprint members are filled by resample alone, so this is meaningful only after a run that
// got as far as the box.
UTILITIES::Line2D* GMSResampler::getActiveFootprint() const
{
    return makeLine(m_footprintUL, m_footprintUR, m_footprintLR, m_footprintLL);
}

// The first argument of each line call is the indentation, which keeps continuation lines under
// the text they belong to.
void GMSResampler::writeUsage(std::ostream& usage)
{
    usage << line(23, "-inputImage=<Image to be processed.>")
          << line(23, "-outputImage=<Name of rectified image,")
          << line(37, "can be skipped when no only") << line(37, "calibrating or computeOnly=true>")
          << line(23, "-computeOnly=<true|false, default: false")
          << line(36, "computes only the solution, does") << line(36, "not rectify or calibrate>")
          << line(23, "-nGCPs=<Number of control points, can be 0>")
          << line(31, "0 if not provided")
          << line(23, "-inCoordinateType=<coordinate type of input points")
          << line(42, "(file or map), can be skipped ") << line(42, "when no GCPs are used>")
          << line(23, "-refDimension=<dimension of reference points, 2 or 3>")
          << line(37, "can be skipped when no GCPs are used")
          << line(23, "-point_<n>=<nth point inputX#inputY#refX#refY or")
          << line(35, "inputX#inputY#refX#refY#refZ>")
          << line(35, "order for file based: Column/Row")
          << line(35, "order for geographic: Lat/Long")
          << line(35, "order for UTM       : north/east")
          << line(35, "reference coordinates are in system defined") << line(35, "by projection")
          << line(23, "-boundingBox=<ULX#ULY#LRX#LRY> (when four values are")
          << line(55, "provided: in system defined") << line(55, "by projection)")
          << line(36, "<ULX#ULY#URX#URY#LRX#LRY#LLX#LLY>") << line(54, "(when eight values are")
          << line(55, "provided: in file coordinates)")
          << line(37, "If not provided, the full image will") << line(37, "be used.")
          << line(23, "-pixelSize=<Size of one pixel in map units>")
          << line(35, "If not provided, the original scale will") << line(35, "be used.")
          << line(23, "-mapUnits=<one of:");
    // The units come from the same list that readParameters checks against, so a new unit appears
    // in the help without a change here.
    for (const auto& unit : Mapping::getSupportedMapUnits())
        usage << line(44, "'" + unit + "'");
    // The projection adds its own parameters, which it also reads itself in createFromParameters.
    Projection::buildUsageString(usage);
    usage << line(23, "-interpolationMethod= <one of: ");
    for (const auto& method : ImagineHelper::getSupportedInterpolationMethods())
        usage << line(43, "'" + method + "'");
    usage << line(40, "If not provided,'Nearest Neighbor' will be used.>")
          << line(23, "-calibrateOnly=<true or false> If true, the original")
          << line(39, "Image is calibrated, otherwise (or when")
          << line(39, "not provided) a new rectified image") << line(39, "is created.")
          << line(23, "-waitTime=<the time to wait for the programm in seconds> ")
          << line(39, "if not provided, the program will wait")
          << line(39, "infinit long (it will not interrup the ") << line(39, "executed task).");
}
} // namespace IMGJOBS
