/*
 * Rotates, shifts and scales an image by handing four point pairs to another batch program. The
 * parameters give the angle, offset, scale and, if wanted, a box; the image gives its georeference
 * and the centre of the rotation. Each corner of the box is paired with its transformed position,
 * and the pairs go with the georeference into a new parameter map. The program
 * "executeGMPolynomial" runs with that map, and its result is returned.
 */
#include "GMAffineProgram.h"

#include "BatchProgramFactory.h"
#include "GMSResampler.h"
#include "Image.h"
#include "ImagineHelper.h"
#include "Mapping.h"
#include "Projection.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/StringHelpers.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "executeGMAffine";

// Leaves value untouched when the key is absent, so a shared value may be used only after a true
// result.
bool lookUp(const BatchProgram::ParameterMap& parameters, const std::string& key,
            std::string& value)
{
    const auto found = parameters.find(key);
    if (found == parameters.end())
        return false;
    value = found->second;
    return true;
}

std::string line(int blanks, const std::string& text)
{
    return std::string(static_cast<std::size_t>(blanks), ' ') + text + "\n";
}

// The shortest text that reads back as the same double: six significant digits would move a
// seven-digit northing by metres.
std::string exact(double value)
{
    // The shortest form of a double fits well within 64 characters. to_chars writes no terminating
    // zero, so the string is built from both ends. 5432109.25 stays "5432109.25", where six digits
    // would give 5432110.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// "x#y" with exactly two fields (an empty field reads as 0).
bool readPair(const std::string& text, UTILITIES::Point2D& pair)
{
    // "1.5#2" gives (1.5, 2), while "3" and "1#2#3" fail and leave pair as it was.
    UTILITIES::StringList fields;
    if (!UTILITIES::split(text, fields, "#") || fields.size() != 2)
        return false;
    pair = UTILITIES::Point2D(UTILITIES::toDouble(fields[0]), UTILITIES::toDouble(fields[1]));
    return true;
}
} // namespace

std::string GMAffineProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string GMAffineProgram::getUsageString() const
{
    std::ostringstream usage;
    usage << "      --" << PROGRAM_NAME << "\n\n"
          << line(11, "Parameters: -image=<Image to rotate>")
          << line(23, "-output=<Name of rotated image>")
          << line(23, "-angle=<Rotation angle(clockwise in degrees)>, default=0.0")
          << line(23, "-offset=<offsetX#offsetY>, default=0.0#0.0")
          << line(23, "-scale=<scaleXX#scaleY>, default=1.0#1.0")
          << line(23, "-boundingBox=<ULX#ULY#LRX#LRY> (in map coordinate system)")
          << line(37, "If not provided, the full image will") << line(37, "be used.")
          << line(23, "-interpolationMethod= <one of: ");
    for (const auto& method : ImagineHelper::getSupportedInterpolationMethods())
        usage << line(43, "'" + method + "'");
    return usage.str();
}

bool GMAffineProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool GMAffineProgram::run(const ParameterMap& parameters)
{
    std::string inputPath;
    std::string outputPath;
    std::string interpolation;
    std::string value;
    double angle = 0.0;
    UTILITIES::Point2D offset(0.0, 0.0);
    UTILITIES::Point2D scale(1.0, 1.0);
    bool valid = true;
    if (!lookUp(parameters, "image", inputPath))
    {
        writeLine("Parameter 'image' not found.");
        valid = false;
    }
    else if (!ImagineHelper::convertToInternalFileName(inputPath))
        valid = false;
    // After a failure the steps guarded by valid are skipped, so their problems are not reported
    // in the same run. The bounding box is parsed regardless.
    if (valid)
    {
        if (!lookUp(parameters, "output", outputPath))
        {
            writeLine("Parameter 'output' not found.");
            valid = false;
        }
        else if (!ImagineHelper::convertToInternalFileName(outputPath))
            valid = false;
    }
    if (valid && lookUp(parameters, "angle", value))
        angle = UTILITIES::toDouble(value);
    // Only the presence of the method is checked here; its text goes on to the inner program
    // unchanged.
    if (valid && !lookUp(parameters, "interpolationMethod", interpolation))
    {
        writeLine("Parameter 'interpolationMethod' not found.");
        valid = false;
    }
    // An absent offset or scale keeps its default, while one that is present but not a pair fails
    // the run.
    if (valid && lookUp(parameters, "offset", value) && !readPair(value, offset))
        valid = false;
    if (valid && lookUp(parameters, "scale", value) && !readPair(value, scale))
        valid = false;
    bool boxGiven = false;
    UTILITIES::Point2D ul, ur, lr, ll;
    if (lookUp(parameters, "boundingBox", value))
    {
        UTILITIES::StringList fields;
        if (UTILITIES::split(value, fields, "#") && fields.size() == 4)
        {
            boxGiven = true;
            // Two opposite corners give all four: "0#10#20#0" becomes ul (0, 10), ur (20, 10), lr
            // (20, 0) and ll (0, 0).
            const double v[4] = {UTILITIES::toDouble(fields[0]), UTILITIES::toDouble(fields[1]),
                                 UTILITIES::toDouble(fields[2]), UTILITIES::toDouble(fields[3])};
            ul = UTILITIES::Point2D(v[0], v[1]);
            lr = UTILITIES::Point2D(v[2], v[3]);
            ur = UTILITIES::Point2D(v[2], v[1]);
            ll = UTILITIES::Point2D(v[0], v[3]);
        }
        else
            valid = false;
    }
    if (!valid)
    {
        writeLine("Not all required parameters were found.");
        return false;
    }

    Image image;
    if (!image.open(inputPath))
    {
        writeLine("Image: " + inputPath + " could not be opened.", 1);
        return false;
    }
    std::string projectionName = image.getProjection().getProjectionName();
    std::string projectionParameters = image.getProjection().getProjectionParameters();
    std::string spheroidName = image.getProjection().getSpheroidName();
    std::string datumName = image.getProjection().getDatumName();
    std::string mapUnit = image.getMapping().getMapUnit();
    if (projectionName.empty())
        projectionName = "Unknown";
    // An image whose projection name is empty or "Unknown" passes on no projection parameters,
    // spheroid or datum, so leftover values cannot accompany an unknown projection.
    if (projectionName == "Unknown")
    {
        mapUnit = "other";
        projectionParameters.clear();
        spheroidName.clear();
        datumName.clear();
    }

    const double columns = image.getNCols();
    const double rows = image.getNRows();
    std::vector<UTILITIES::Point2D> centre;
    // The centre is that of the full image even when a box is given. Halves are taken in floating
    // point, so 101 columns give 50.5.
    if (!GMSResampler::fileToMap(image, {UTILITIES::Point2D(columns / 2.0, rows / 2.0)}, centre))
    {
        writeLine("Transformation of rotation centre failed.");
        return false;
    }
    if (!boxGiven)
    {
        std::vector<UTILITIES::Point2D> mapCorners;
        // The corners are requested in the order ul, ur, lr, ll, which the assignments below rely
        // on.
        if (!GMSResampler::fileToMap(
                image,
                {UTILITIES::Point2D(0.0, 0.0), UTILITIES::Point2D(columns, 0.0),
                 UTILITIES::Point2D(columns, rows), UTILITIES::Point2D(0.0, rows)},
                mapCorners))
        {
            writeLine("Transformation of bounding box failed.");
            return false;
        }
        ul = mapCorners[0];
        ur = mapCorners[1];
        lr = mapCorners[2];
        ll = mapCorners[3];
    }

    // The angle turns the image clockwise as it is seen: in coordinates whose y grows
    // downwards (file coordinates of an image without map information) that is the other sense
    // of turn than on a north-up map.
    std::vector<UTILITIES::Point2D> axes;
    // Maps the file origin and one step along each file axis to see which way the rows run. If
    // this transformation fails, the angle keeps its sign.
    if (GMSResampler::fileToMap(image,
                                {UTILITIES::Point2D(0.0, 0.0), UTILITIES::Point2D(1.0, 0.0),
                                 UTILITIES::Point2D(0.0, 1.0)},
                                axes) &&
        GMSResampler::rowsRunDown(axes))
        angle = -angle;
    const double a = angle * 3.141592653589793 / 180.0;
    const double s = std::sin(a);
    const double c = std::cos(a);
    const double cx = centre[0][0];
    const double cy = centre[0][1];
    ParameterMap inner;
    inner["image"] = image.getImageFileName();
    inner["output"] = outputPath;
    inner["projectionName"] = projectionName;
    if (!projectionParameters.empty())
        inner["projectionParameters"] = projectionParameters;
    inner["spheroidName"] = spheroidName;
    inner["datumName"] = datumName;
    inner["mapUnits"] = mapUnit;
    // The count must match the point_1 to point_4 entries written below. A first-order polynomial
    // has three coefficients per coordinate, so four corners are more than enough to fix it.
    inner["nGCPs"] = "4";
    inner["polynomialOrder"] = "1";
    const UTILITIES::Point2D corners[4] = {ul, ur, lr, ll};
    for (int i = 0; i < 4; ++i)
    {
        const double x = corners[i][0];
        const double y = corners[i][1];
        // Turns the corner about the centre, then adds the offset. With angle 90, scale 1#1 and no
        // offset, s is 1 and c is 0, so a corner at (cx + 10, cy) moves to (cx, cy - 10): from
        // east to south, clockwise on a north-up map. With the negated angle it moves to (cx, cy +
        // 10), which is also clockwise where y grows downwards.
        const double xn = (x - cx) * c * scale[0] + (y - cy) * s + cx + offset[0];
        const double yn = -(x - cx) * s + (y - cy) * c * scale[1] + cy + offset[1];
        // One entry holds the source pair followed by the target pair, all in map coordinates,
        // which is why inCoordinateType is set to "map".
        inner["point_" + std::to_string(i + 1)] =
            exact(x) + "#" + exact(y) + "#" + exact(xn) + "#" + exact(yn);
    }
    inner["interpolationMethod"] = interpolation;
    inner["inCoordinateType"] = "map";
    inner["calibrateOnly"] = "false";

    BatchProgram* program = BatchProgramFactory::createBatchProgram("executeGMPolynomial");
    if (program == nullptr)
        return false;
    // The proxy wraps this program's own protocol, so that what the inner program reports can
    // reach the same place.
    program->setProtocol(new UTILITIES::ProtocolProxy(&protocol()));
    const bool result = program->runProgram(inner);
    // The result is kept in a variable first, because program must not be used once the factory
    // has deleted it.
    BatchProgramFactory::deleteBatchProgram(&program);
    return result;
}
} // namespace IMGJOBS
