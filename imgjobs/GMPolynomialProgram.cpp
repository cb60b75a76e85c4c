/*
 * Rectifies an image, or calibrates it in place, from control points given as text parameters. The
 * run checks its parameters before it opens the image, brings the input points into the image's
 * map coordinates and fits one polynomial in each direction from the same pairs. The polynomial
 * towards the reference system then places the output grid. Calibration ends there with
 * writeCalibration; rectification goes on to write a model file into a private folder, start the
 * resampling process and let the output guard put the finished image in place. A step that fails
 * ends the run with false.
 */
#include "GMPolynomialProgram.h"

#include "GMSResampler.h"
#include "Image.h"
#include "ImagineHelper.h"
#include "Mapping.h"
#include "OutputFileGuard.h"
#include "PrivateFolder.h"
#include "Projection.h"
#include "platform/imagine/GeometricModel.h"
#include "platform/imagine/ImageFiles.h"
#include "platform/imagine/Polynomial.h"
#include "utilities/FileName.h"
#include "utilities/StringHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "executeGMPolynomial";

// Leaves value untouched when the key is missing, so a caller that shares one string between
// several lookups must test the result before it reads the string. A key with an empty text counts
// as found.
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
    // The count is cast to an unsigned size, so blanks must not be negative.
    return std::string(static_cast<std::size_t>(blanks), ' ') + text + "\n";
}

// A polynomial as a model transform.
class PolynomialTransform : public IMAGINE::ModelTransform
{
public:
    explicit PolynomialTransform(IMAGINE::Polynomial polynomial)
        : m_polynomial(std::move(polynomial))
    {
    }
    bool transform(std::vector<double>& x, std::vector<double>& y,
                   std::string& /*error*/) const override
    {
        // The results overwrite the arguments: x and y are input and output at once, and y must be
        // at least as long as x.
        for (std::size_t i = 0; i < x.size(); ++i)
            m_polynomial.evaluate(x[i], y[i], x[i], y[i]);
        // Evaluating a polynomial has no failure case here, which is why run ignores this result
        // and the error text.
        return true;
    }

private:
    IMAGINE::Polynomial m_polynomial;
};

// A dot counts as the start of an extension only behind the last slash: "/data/out.img" becomes
// "/data/out.gms", while "/data.d/out" keeps its folder name whole and becomes "/data.d/out.gms".
std::string modelFileName(const std::string& output)
{
    const std::size_t slash = output.find_last_of('/');
    const std::size_t dot = output.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return output + ".gms";
    return output.substr(0, dot) + ".gms";
}
} // namespace

std::string GMPolynomialProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string GMPolynomialProgram::getUsageString() const
{
    std::ostringstream usage;
    usage << "      --" << PROGRAM_NAME << "\n\n"
          << line(11, "Parameters: -image=<Image to rectify>")
          << line(23, "-output=<Name of rectified image>")
          << line(23, "-polynomialOrder=<Order of polynomial to be used")
          << line(41, "for rectification>") << line(23, "-nGCPs=<Number of points>")
          << line(23, "-inCoordinateType=<coordinate type of input points")
          << line(42, "(file or map)>") << line(23, "-point_<n>=<nth point inputX#inputY#refX#refY")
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
    // The names come from the same lists that run checks against, so the help text and the
    // accepted values stay in step when a list changes.
    for (const auto& unit : Mapping::getSupportedMapUnits())
        usage << line(44, "'" + unit + "'");
    Projection::buildUsageString(usage);
    usage << line(23, "-interpolationMethod= <one of: ");
    for (const auto& method : ImagineHelper::getSupportedInterpolationMethods())
        usage << line(43, "'" + method + "'");
    usage << line(23, "-calibrateOnly=<true or false> If true, the original")
          << line(39, "Image is calibrated, otherwise (or when")
          << line(39, "not provided) a new rectified image") << line(39, "is created.")
          << line(23, "-waitTime=<the time to wait for the programm in seconds> ")
          << line(39, "if not provided, the program will wait")
          << line(39, "infinit long (it will not interrup the ") << line(39, "executed task).");
    return usage.str();
}

bool GMPolynomialProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool GMPolynomialProgram::writeModelFile(const IMAGINE::ModelDescription& model,
                                         const std::string& path, std::string& error)
{
    // The namespace is needed: inside the class the bare name finds this member, not the function
    // of the imaging layer, which takes the path first.
    return IMAGINE::writeModelFile(path, model, error);
}

bool GMPolynomialProgram::run(const ParameterMap& parameters)
{
    std::string value;
    // Read before the other parameters because it decides which of them are required: 'output' and
    // 'interpolationMethod' are asked for only when a new image is written. A missing parameter
    // means false.
    const bool calibrateOnly =
        lookUp(parameters, "calibrateOnly", value) && UTILITIES::toBool(value);
    std::string inputPath;
    if (!lookUp(parameters, "image", inputPath))
    {
        writeLine("Parameter 'image' not found.");
        return false;
    }
    // The path is rewritten in place, so all later steps work with the internal form.
    if (!ImagineHelper::convertToInternalFileName(inputPath))
        return false;
    std::string outputPath;
    if (!calibrateOnly)
    {
        if (!lookUp(parameters, "output", outputPath))
        {
            writeLine("Parameter 'output' not found.");
            return false;
        }
        if (!ImagineHelper::convertToInternalFileName(outputPath))
            return false;
    }
    Projection projection;
    if (!projection.createFromParameters(parameters))
    {
        writeLine("Projection couldn't be initialized.");
        writeLine(projection.getErrorMessage());
        return false;
    }
    // A projection without a parameter record gives the calibration nothing to store.
    // Rectification accepts such a projection and goes on.
    if (calibrateOnly && projection.getParameterRecord() == nullptr)
    {
        writeLine("Calibration needs a projection other than 'Unknown'.");
        return false;
    }
    std::string mapUnits;
    if (!lookUp(parameters, "mapUnits", mapUnits))
    {
        writeLine("Parameter 'mapUnits' not found.");
        return false;
    }
    const auto& units = Mapping::getSupportedMapUnits();
    // The name must match a list entry exactly, including upper and lower case.
    if (std::find(units.begin(), units.end(), mapUnits) == units.end())
    {
        writeLine("Unknown or unsupported map unit name: " + mapUnits);
        return false;
    }
    if (!lookUp(parameters, "polynomialOrder", value))
    {
        writeLine("Parameter 'polynomialOrder' not found.");
        return false;
    }
    const int order = UTILITIES::toInt(value);
    if (order < 1)
    {
        writeLine("Polynomial order must be one or higher.");
        return false;
    }
    if (!lookUp(parameters, "nGCPs", value))
    {
        writeLine("Parameter 'nGCPs' not found.");
        return false;
    }
    const int count = UTILITIES::toInt(value);
    // A polynomial in x and y has this many coefficients for each target coordinate, and each
    // point supplies one equation for each: order 1 needs 3 points, order 2 needs 6 and order 3
    // needs 10. As the order is at least 1, there are at least 3 points from here on.
    const int needed = (order + 1) * (order + 2) / 2;
    if (count < needed)
    {
        writeLine("Not enough Points provided. '" + std::to_string(needed) +
                  "' points are needed. ");
        return false;
    }
    std::string interpolation;
    if (!calibrateOnly)
    {
        if (!lookUp(parameters, "interpolationMethod", interpolation))
        {
            writeLine("Parameter 'interpolationMethod' not found.");
            return false;
        }
        if (!ImagineHelper::isInterpolationMethodSupported(interpolation))
        {
            writeLine("Unknown or unsupported interpolation method name: " + interpolation);
            return false;
        }
    }
    // The points are taken as they come: the count alone reserves nothing.
    std::vector<UTILITIES::Point2D> input;
    std::vector<UTILITIES::Point2D> reference;
    // Keys count from 1, so three points are "point_1" to "point_3". A gap ends the run; points
    // numbered above nGCPs are not read.
    for (int i = 1; i <= count; ++i)
    {
        const std::string key = "point_" + std::to_string(i);
        if (!lookUp(parameters, key, value))
        {
            writeLine("Point '" + key + "' not found.");
            return false;
        }
        std::vector<double> v;
        std::string error;
        if (!GMSResampler::readPointCoordinates(key, value, v, error))
        {
            writeLine(error);
            return false;
        }
        if (v.size() != 4)
        {
            writeLine("Not enough coordinates for point '" + key + "' found.");
            return false;
        }
        // The first two values are the input position, the last two the reference position. Both
        // lists grow together, and the fits and the pixel size estimate rely on index i naming the
        // same control point in both.
        input.emplace_back(v[0], v[1]);
        reference.emplace_back(v[2], v[3]);
    }
    bool boxGiven = false;
    // True by default because a missing box is replaced further down by the image's own corners,
    // which are file coordinates too. Only the form with four values, already in the reference
    // system, turns it off.
    bool boxInFile = true;
    UTILITIES::Point2D ul, ur, lr, ll;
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
            boxGiven = true;
            boxInFile = false;
            // Two corners are enough here: the step that needs all four is skipped for a box in
            // the reference system.
            ul = UTILITIES::Point2D(v[0], v[1]);
            lr = UTILITIES::Point2D(v[2], v[3]);
        }
        else if (v.size() == 8)
        {
            boxGiven = true;
            // The eight values go round the box: upper left, upper right, lower right, lower left.
            ul = UTILITIES::Point2D(v[0], v[1]);
            ur = UTILITIES::Point2D(v[2], v[3]);
            lr = UTILITIES::Point2D(v[4], v[5]);
            ll = UTILITIES::Point2D(v[6], v[7]);
        }
        else
            return false;
    }
    std::string coordinateType;
    if (!lookUp(parameters, "inCoordinateType", coordinateType))
    {
        writeLine("Parameter 'inCoordinateType' not found.");
        return false;
    }
    double pixelSize = 0.0;
    const bool pixelSizeGiven = lookUp(parameters, "pixelSize", value);
    // Only the size counts, so -30 is taken as 30. The direction of the rows is found from the
    // image and the model below, not from this sign.
    if (pixelSizeGiven)
        pixelSize = std::fabs(UTILITIES::toDouble(value));
    // Without 'waitTime' the value -1 is handed on; the usage text describes that case as waiting
    // without a limit.
    int waitTime = -1;
    if (lookUp(parameters, "waitTime", value))
        waitTime = UTILITIES::toInt(value);

    Image image;
    if (!image.open(inputPath))
        return false;

    // Input points in the image's map coordinates (file coordinates without map information).
    std::vector<UTILITIES::Point2D> inputMap = input;
    // Only file positions need converting; otherwise inputMap stays the plain copy of the input.
    // The model therefore works in the image's map coordinates, not in its pixels.
    if (coordinateType == "file" && !GMSResampler::fileToMap(image, input, inputMap))
    {
        writeLine(image.getErrorMessage());
        return false;
    }
    std::vector<double> ix, iy, rx, ry;
    for (std::size_t i = 0; i < inputMap.size(); ++i)
    {
        ix.push_back(inputMap[i][0]);
        iy.push_back(inputMap[i][1]);
        rx.push_back(reference[i][0]);
        ry.push_back(reference[i][1]);
    }
    IMAGINE::ModelDescription model;
    model.title = "Polynomial";
    model.kind = IMAGINE::ModelDescription::Kind::Polynomial;
    model.mapUnits = mapUnits;
    model.projectionName = projection.getProjectionName();
    model.spheroidName = projection.getSpheroidName();
    model.datumName = projection.getDatumName();
    model.projectionWkt = GMSResampler::projectionWkt(projection);
    const auto ord = static_cast<unsigned>(order);
    // The forward polynomial leads from the reference system to the input image, the reverse one
    // from the input image to the reference system. Both are fitted from the points, because the
    // inverse of a polynomial above order 1 is in general not a polynomial. With a pure shift from
    // input (0, 0) to reference (100, 200), the reverse one adds 100 and 200 and the forward one
    // subtracts them.
    if (!IMAGINE::fitPolynomial(ord, rx, ry, ix, iy, model.forward) ||
        !IMAGINE::fitPolynomial(ord, ix, iy, rx, ry, model.reverse))
    {
        writeLine("The polynomial cannot be fitted: the control points are repeated or lie on "
                  "a line.");
        return false;
    }
    const PolynomialTransform toReference(model.reverse);

    if (!pixelSizeGiven && count > 1)
    {
        // The first two points: their distance in the reference system over their distance in
        // pixels. Every input type other than "file" counts as map coordinates.
        std::vector<UTILITIES::Point2D> pixels = {input[0], input[1]};
        // Points of type "file" are pixels already. For the others mapToFile supplies the pixels;
        // if it fails, the given coordinates themselves are used for the distance.
        if (coordinateType != "file")
        {
            std::vector<UTILITIES::Point2D> converted;
            if (GMSResampler::mapToFile(image, pixels, converted))
                pixels = converted;
        }
        const double pixelDistance = pixels[0].getDistance(pixels[1]);
        // Written as a negation so that a distance that is not a number is refused along with
        // zero; either would spoil the division below.
        if (!(pixelDistance > 0.0))
        {
            writeLine("Pixel size cannot be estimated from the first two points; give "
                      "'pixelSize'.");
            return false;
        }
        // Two points 100 pixels apart whose reference positions are 3000 units apart give a pixel
        // size of 30.
        pixelSize = reference[0].getDistance(reference[1]) / pixelDistance;
    }

    if (!boxGiven)
    {
        // The outer pixel edges; file coordinates name pixel centres.
        const double columns = image.getNCols();
        const double rows = image.getNRows();
        // With 100 columns the edges lie at -0.5 and 99.5, which is the full width of 100 pixels,
        // whereas the outer pixel centres 0 and 99 span only 99.
        ul = UTILITIES::Point2D(-0.5, -0.5);
        ur = UTILITIES::Point2D(columns - 0.5, -0.5);
        lr = UTILITIES::Point2D(columns - 0.5, rows - 0.5);
        ll = UTILITIES::Point2D(-0.5, rows - 0.5);
    }
    // Serves both the eight-value box and the full image. The corners go from file to map
    // coordinates and then through the polynomial, in that order, because the polynomial was
    // fitted on map coordinates.
    if (boxInFile)
    {
        std::vector<UTILITIES::Point2D> corners = {ul, ur, lr, ll};
        std::vector<UTILITIES::Point2D> mapCorners;
        std::string reason;
        if (!GMSResampler::fileToMap(image, corners, mapCorners))
        {
            writeLine("Transformation of bounding box failed.");
            writeLine(image.getErrorMessage());
            return false;
        }
        std::vector<double> x, y;
        for (const auto& corner : mapCorners)
        {
            x.push_back(corner[0]);
            y.push_back(corner[1]);
        }
        toReference.transform(x, y, reason);
        // The moved corners need no longer form an upright rectangle, so the grid takes the
        // smallest upright one that holds all four.
        const double minX = *std::min_element(x.begin(), x.end());
        const double maxX = *std::max_element(x.begin(), x.end());
        const double minY = *std::min_element(y.begin(), y.end());
        const double maxY = *std::max_element(y.begin(), y.end());
        // A given box is used as it is, while the edges of the full image move inwards by half a
        // pixel: edges at 0 and 3000 with a pixel size of 30 become grid corners at 15 and 2985.
        if (boxGiven)
        {
            ul = UTILITIES::Point2D(minX, maxY);
            lr = UTILITIES::Point2D(maxX, minY);
        }
        else
        {
            // The outer edges enclose the grid; its corner pixel centres lie half a pixel inside.
            ul = UTILITIES::Point2D(minX + pixelSize * 0.5, maxY - pixelSize * 0.5);
            lr = UTILITIES::Point2D(maxX - pixelSize * 0.5, minY + pixelSize * 0.5);
        }
    }
    {
        // The output grid follows the sign of the model's axes: an image without map
        // information, whose file coordinates serve as map coordinates, keeps its rows running
        // down, so that the image resampled onto itself is the image.
        const double cx = image.getNCols() * 0.5;
        const double cy = image.getNRows() * 0.5;
        std::vector<UTILITIES::Point2D> axes;
        std::vector<double> x, y;
        std::string reason;
        if (GMSResampler::fileToMap(image,
                                    {UTILITIES::Point2D(cx, cy), UTILITIES::Point2D(cx + 1.0, cy),
                                     UTILITIES::Point2D(cx, cy + 1.0)},
                                    axes))
        {
            for (const auto& axis : axes)
            {
                x.push_back(axis[0]);
                y.push_back(axis[1]);
            }
            toReference.transform(x, y, reason);
            for (std::size_t i = 0; i < axes.size(); ++i)
                axes[i] = UTILITIES::Point2D(x[i], y[i]);
        }
        // The size is tested first because rowsRunDown needs all three points. Without them the
        // grid gets the usual map direction, with the larger y at the top.
        const bool down = axes.size() == 3 && GMSResampler::rowsRunDown(axes);
        // Only y is reordered. With y values 0 and 99, rows running down give top 0 and bottom 99,
        // otherwise top 99 and bottom 0. This also puts a box in order whose upper and lower
        // values were given the other way round.
        const double top = down ? std::min(ul[1], lr[1]) : std::max(ul[1], lr[1]);
        const double bottom = down ? std::max(ul[1], lr[1]) : std::min(ul[1], lr[1]);
        ul = UTILITIES::Point2D(ul[0], top);
        lr = UTILITIES::Point2D(lr[0], bottom);
    }

    if (calibrateOnly)
    {
        std::string reason;
        // An order-1 polynomial is an affine transform, and the flag tells the callee so. The
        // branch returns before a model folder or an output guard exists, since calibration needs
        // neither.
        if (!GMSResampler::writeCalibration(image, projection, toReference, order == 1, reason))
        {
            writeLine(reason);
            return false;
        }
        return true;
    }

    // The model file lives in a folder of this run only, for as long as the resampling needs it.
    const PrivateFolder modelFolder("orvane-gms-");
    // An empty path is how the folder reports that it could not be created.
    if (modelFolder.path().empty())
    {
        writeLine("No folder for the model file can be created below the temporary folder.");
        return false;
    }
    // Only the file name is taken from the output path: "/data/out.img" leads to "out.gms" inside
    // the private folder, so no model file appears next to the image.
    const std::string modelPath =
        modelFolder.file(UTILITIES::FileName(modelFileName(outputPath)).getFileName());
    // The image is written to a temporary image first, which replaces what is at the output
    // path (the input too, in place) only after a successful run.
    UTILITIES::FileName output(outputPath);
    // Build the guard before output is read for run.outputFile below: the resampling has to write
    // to the temporary image, not to the final path.
    OutputFileGuard guard(output, UTILITIES::FileName(image.getImageFileName()));
    std::string error;
    if (!writeModelFile(model, modelPath, error))
    {
        guard.setSucceeded(false);
        writeLine(error);
        return false;
    }
    GMSResampler::ResampleRun run;
    // The corners passed on here are already in the reference system and ordered by the row
    // direction found above; the resampling gets no other hint about that direction.
    run.inputFile = image.getImageFileName();
    run.outputFile = output.getFullPath();
    run.modelFile = modelPath;
    run.interpolationMethod = interpolation;
    run.mapUnits = mapUnits;
    run.projectionName = projection.getProjectionName();
    run.upperLeft = ul;
    run.lowerRight = lr;
    run.pixelSize = pixelSize;
    run.waitTime = waitTime;
    const bool done = GMSResampler::runResampleProcess(run, error);
    if (!done)
        writeLine(error, 1);
    // The guard must know the outcome before replaceOutput is called. A replacement that fails
    // makes the whole run fail, although the resampling itself succeeded.
    guard.setSucceeded(done);
    if (done && !guard.replaceOutput())
    {
        writeLine(guard.getErrorMessage());
        return false;
    }
    return done;
}
} // namespace IMGJOBS
