/*
 * Aligns an input image to a reference image from automatically measured tie points. runProgram
 * wraps run, which checks the parameters, prepares pyramids, searches tie points, moves their
 * reference positions into the output's coordinate system and solves a first-order model. That
 * model either rewrites the input's calibration or drives a resampling into a new file. The
 * helpers share one convention: file positions count from pixel centres, forward leads from output
 * map to input map coordinates, and reverse leads back. The model has to be solved before the
 * output grid or the calibration transform is built from it.
 */
#include "AutoSyncProgram.h"

#include "BatchProgramFactory.h"
#include "GMSResampler.h"
#include "Image.h"
#include "ImagineHelper.h"
#include "Mapping.h"
#include "OutputFileGuard.h"
#include "Projection.h"
#include "platform/imagine/TiePoints.h"
#include "platform/imagine/Warp.h"
#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/ProgressHandler.h"
#include "utilities/StringHelpers.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "autosyncImage";
const char* const APPLICATION_NAME = "KESTOVA auto-sync program";
const char* const VARIABLE_BATCH_RUN = "IMAGINE_BATCH_RUN";
const char* const PYRAMID_ALGORITHM_3X3 = "ErdasBino3";
// A first-order model needs three points that do not lie on a line.
constexpr std::size_t MINIMUM_POINTS = 3;

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// While EML runs, the batch flag is absent around the point measurement and "1" on every way
// out of a run.
class BatchRunFlag
{
public:
    // The variable is process-wide, so removing it affects all code that runs in this process
    // afterwards. Nothing is touched unless EML has been initialised.
    BatchRunFlag()
    {
        if (BatchProgramFactory::EML_IS_INITIALISED && std::getenv(VARIABLE_BATCH_RUN) != nullptr)
            ::unsetenv(VARIABLE_BATCH_RUN);
    }
    // Setting the flag in the destructor covers the early returns of run as well as its normal
    // end, without a call at each return.
    ~BatchRunFlag() { set(); }
    // Copying is forbidden because the destructor of a copy would set the flag while the
    // measurement may still need it absent.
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
    // Stays at -1 when the parameter is not given; computeAPMGridSize then refuses it and the cell
    // sizes passed to the tie point search stay 0.
    int apmPoints = -1;
    // A value not above 0 means no thinning: run skips the whole removal step, so the first solved
    // model is the final one.
    double maximumPointError = -1.0;
    std::string interpolationMethod = "Nearest Neighbor";
    std::string projectionSource = "Input";
    // Filled only for the source 'Custom'; for 'Input' and 'Reference' run takes the projection
    // from the opened images instead.
    Projection projection;
    std::string mapUnit;
    int waitTime = -1;
};
// The inputs are taken by value, so callers may pass the same variables as input and output: outX
// can be overwritten before outY is computed without spoiling the second line.
void applyAffine(const IMAGINE::AffineCoefficients& c, double x, double y, double& outX,
                 double& outY)
{
    outX = c[0] + c[1] * x + c[2] * y;
    outY = c[3] + c[4] * x + c[5] * y;
}

// The input's file-to-map affine for pixel centres; none without a geotransform (then its file
// positions serve as map positions, as the warp and the calibration take them).
std::optional<IMAGINE::AffineCoefficients> inputFileToMap(const std::string& path)
{
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (dataset == nullptr)
        return std::nullopt;
    double gt[6];
    const bool georeferenced = GDALGetGeoTransform(dataset, gt) == CE_None;
    GDALClose(dataset);
    // A geotransform equal to the identity carries no position on the ground, so it is treated
    // like a missing one. Both cases must give the same answer here because the model, the grid
    // and the calibration all branch on this optional.
    const double identity[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    if (!georeferenced || std::equal(gt, gt + 6, identity))
        return std::nullopt;
    // GDAL's geotransform refers to the outer corner of the first pixel, so half a pixel is added
    // in both directions. With an origin of 1000 and a cell of 10 without rotation, the constant
    // becomes 1005, and file position 0 maps to the centre of the first pixel.
    return IMAGINE::AffineCoefficients{gt[0] + 0.5 * gt[1] + 0.5 * gt[2], gt[1], gt[2],
                                       gt[3] + 0.5 * gt[4] + 0.5 * gt[5], gt[4], gt[5]};
}

struct TransformationDeleter
{
    // GDAL's transformation objects are to be released through DestroyCT rather than a plain
    // delete, which is why the unique_ptr needs its own deleter.
    void operator()(OGRCoordinateTransformation* transformation) const
    {
        OGRCoordinateTransformation::DestroyCT(transformation);
    }
};

// The measured points with their reference positions taken into the output's coordinate
// system. A reference or output without a coordinate system keeps the positions as they are.
bool referenceToOutput(const IMAGINE::TiePointResult& measured, const std::string& outputWkt,
                       APMPoints& points, std::string& error)
{
    std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter> transformation;
    if (!measured.referenceWkt.empty() && !outputWkt.empty())
    {
        OGRSpatialReference from;
        OGRSpatialReference to;
        // Without this strategy GDAL follows the axis order of the authority, which for many
        // geographic systems is latitude first. The points are held as x then y, so both systems
        // must be told to use that order.
        from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (from.importFromWkt(measured.referenceWkt.c_str()) != OGRERR_NONE ||
            to.importFromWkt(outputWkt.c_str()) != OGRERR_NONE)
        {
            error = "Auto-sync, the coordinate system of the reference or of the output cannot "
                    "be read.";
            return false;
        }
        // Equal systems leave the pointer empty, and the loop below then copies the positions
        // unchanged, without rounding from a needless transformation.
        if (!from.IsSame(&to))
        {
            transformation.reset(OGRCreateCoordinateTransformation(&from, &to));
            if (!transformation)
            {
                error = "Auto-sync, the reference's coordinates cannot be transformed into the "
                        "output projection.";
                return false;
            }
        }
    }
    points = APMPoints();
    for (const IMAGINE::TiePoint& point : measured.points)
    {
        double x = point.referenceX;
        double y = point.referenceY;
        // A point that cannot be transformed is dropped rather than failing the run. The result
        // may therefore hold fewer points than were measured, and run counts them again
        // afterwards.
        if (transformation && !transformation->Transform(1, &x, &y))
            continue;
        // The four vectors are parallel, with one index standing for one point. They have to grow
        // together, since size() looks at the columns alone.
        points.columns.push_back(point.column);
        points.rows.push_back(point.row);
        points.outputX.push_back(x);
        points.outputY.push_back(y);
    }
    return true;
}

// The calibration's transform: the image's map coordinates as the image header reads them, back
// to file positions, then through the input's geotransform and the solved model into output
// map coordinates.
class ImageMapToOutput : public IMAGINE::ModelTransform
{
public:
    // The image is kept by reference and must outlive this object, while the affine and the
    // polynomial are copied.
    ImageMapToOutput(Image& image, const std::optional<IMAGINE::AffineCoefficients>& fileToMap,
                     const IMAGINE::Polynomial& reverse)
        : m_image(image), m_fileToMap(fileToMap), m_reverse(reverse)
    {
    }
    bool transform(std::vector<double>& x, std::vector<double>& y,
                   std::string& error) const override
    {
        std::vector<UTILITIES::Point2D> mapPositions;
        for (std::size_t i = 0; i < x.size(); ++i)
            mapPositions.emplace_back(x[i], y[i]);
        std::vector<UTILITIES::Point2D> filePositions;
        // The whole batch is converted before x or y is written, so a failure here leaves the
        // caller's coordinates untouched.
        if (!GMSResampler::mapToFile(m_image, mapPositions, filePositions))
        {
            error = m_image.getErrorMessage();
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // Without an affine the file position itself is the input map position, the same rule
            // solveAPMModel used when it fitted the model. Using another rule here would feed the
            // polynomial coordinates it was not solved for.
            double mx = filePositions[i][0];
            double my = filePositions[i][1];
            if (m_fileToMap)
                applyAffine(*m_fileToMap, filePositions[i][0], filePositions[i][1], mx, my);
            m_reverse.evaluate(mx, my, x[i], y[i]);
        }
        return true;
    }

private:
    Image& m_image;
    std::optional<IMAGINE::AffineCoefficients> m_fileToMap;
    IMAGINE::Polynomial m_reverse;
};

// The output projection as WKT; the EPSG definition when the projection has an EPSG code and is
// equivalent to it, so that the image written reads back with its code.
std::string outputWktOf(const Projection& projection, const std::string& mapUnit)
{
    const std::string wkt = GMSResampler::projectionWkt(projection);
    const int code = Mapping::getEPSGCodeFromProjection(projection, mapUnit);
    // Without a WKT or a positive code there is nothing to compare, and the projection's own text
    // is returned, which may be empty. referenceToOutput and outputGrid both accept an empty one.
    if (wkt.empty() || code <= 0)
        return wkt;
    OGRSpatialReference given;
    OGRSpatialReference official;
    std::string result = wkt;
    // The comparison ignores the axis order of geographic systems, because the EPSG definition may
    // list latitude first where the projection's own text lists longitude first. A strict
    // comparison would reject such a pair.
    const char* options[] = {"CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    char* text = nullptr;
    // The conditions run in order and stop at the first failure, so the EPSG text replaces the
    // given one only after both were read and found equivalent. Otherwise result keeps the
    // original WKT.
    if (given.importFromWkt(wkt.c_str()) == OGRERR_NONE &&
        official.importFromEPSG(code) == OGRERR_NONE && official.IsSame(&given, options) &&
        official.exportToWkt(&text) == OGRERR_NONE && text != nullptr)
        result = text;
    // The exported text is allocated by GDAL and was copied into result above. CPLFree accepts
    // null, so the paths on which nothing was exported need no test of their own.
    CPLFree(text);
    // A failed import or export here is an expected outcome, and its error state should not be
    // taken for a failure of a later GDAL call.
    CPLErrorReset();
    return result;
}

// The model as a transformer for GDAL's output suggestion: the input's pixel/line (GDAL's, from
// the outer edge) to output map coordinates and back.
struct SuggestionTransformer
{
    // Both affines are empty when the input has no geotransform. The two directions are stored
    // ready to use because GDAL may call the transformer for many points.
    std::optional<IMAGINE::AffineCoefficients> fileToMap;
    std::optional<IMAGINE::AffineCoefficients> mapToFile;
    IMAGINE::Polynomial forward;
    IMAGINE::Polynomial reverse;
};

// Matches GDAL's transformer callback signature. A point that comes out infinite or NaN is marked
// in success, while the function itself returns TRUE so that GDAL can go on with the others.
int transformSuggestion(void* argument, int destinationToSource, int count, double* x, double* y,
                        double* /*z*/, int* success)
{
    const auto& self = *static_cast<const SuggestionTransformer*>(argument);
    for (int i = 0; i < count; ++i)
    {
        double px = x[i];
        double py = y[i];
        if (destinationToSource)
        {
            // Going from output to input the steps are the exact reverse of the other branch: the
            // model first, then the affine back to file positions, then the half pixel.
            self.forward.evaluate(px, py, px, py);
            if (self.mapToFile)
                applyAffine(*self.mapToFile, px, py, px, py);
            // GDAL counts pixels from the outer edge, the model from pixel centres. File position
            // 0, the centre of the first pixel, is therefore 0.5 for GDAL, and the other branch
            // subtracts the same half.
            px += 0.5;
            py += 0.5;
        }
        else
        {
            px -= 0.5;
            py -= 0.5;
            if (self.fileToMap)
                applyAffine(*self.fileToMap, px, py, px, py);
            self.reverse.evaluate(px, py, px, py);
        }
        success[i] = std::isfinite(px) && std::isfinite(py) ? TRUE : FALSE;
        x[i] = px;
        y[i] = py;
    }
    return TRUE;
}

// An empty result has two meanings, no affine given or one that cannot be inverted. A caller that
// must tell them apart has to look at its own argument too, as solveAPMModel does.
std::optional<IMAGINE::AffineCoefficients>
invertAffine(const std::optional<IMAGINE::AffineCoefficients>& affine)
{
    if (!affine)
        return std::nullopt;
    const IMAGINE::AffineCoefficients& c = *affine;
    const double determinant = c[1] * c[5] - c[2] * c[4];
    if (determinant == 0.0)
        return std::nullopt;
    // Solves the two linear equations by Cramer's rule. For x = 1005 + 10 * column and y = 1995 -
    // 10 * row the determinant is -100, the first constant -100.5 and its factor 0.1, so x = 1005
    // gives back column 0.
    return IMAGINE::AffineCoefficients{
        (c[2] * c[3] - c[0] * c[5]) / determinant, c[5] / determinant,  -c[2] / determinant,
        (c[0] * c[4] - c[1] * c[3]) / determinant, -c[4] / determinant, c[1] / determinant};
}

// The output grid of the resampling. Its cell size is the input's cell size in the output
// projection as GDAL's warper suggests it: through the input's own georeference when it has one
// with a coordinate system, else through the solved model. Its extent holds the whole input
// image as the model places it.
bool outputGrid(const std::string& inputPath,
                const std::optional<IMAGINE::AffineCoefficients>& fileToMap, const APMModel& model,
                const std::string& outputWkt, IMAGINE::WarpGrid& grid, std::string& error)
{
    GDALDatasetH input =
        GDALOpenEx(inputPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (input == nullptr)
    {
        error = "The image '" + inputPath + "' cannot be opened.";
        return false;
    }
    const double columns = GDALGetRasterXSize(input);
    const double rows = GDALGetRasterYSize(input);
    // GDAL proposes a full geotransform and size, but only the cell size in element 1 is used
    // below. The extent is computed from the model, since the input's own georeference may be off
    // by the very shift being corrected.
    double suggested[6] = {};
    int suggestedColumns = 0;
    int suggestedRows = 0;
    bool suggestedDone = false;
    // The string belongs to the dataset, so it has to be used before GDALClose.
    const char* inputWkt = GDALGetProjectionRef(input);
    if (fileToMap && inputWkt != nullptr && *inputWkt != '\0' && !outputWkt.empty())
    {
        const std::string target = "DST_SRS=" + outputWkt;
        const char* options[] = {target.c_str(), nullptr};
        // No destination dataset is given, so the transformer ends in the coordinates of DST_SRS.
        // The cast is needed because GDAL takes a non-const list.
        void* transformer =
            GDALCreateGenImgProjTransformer2(input, nullptr, const_cast<char**>(options));
        if (transformer != nullptr)
        {
            suggestedDone =
                GDALSuggestedWarpOutput(input, GDALGenImgProjTransform, transformer, suggested,
                                        &suggestedColumns, &suggestedRows) == CE_None;
            GDALDestroyGenImgProjTransformer(transformer);
        }
    }
    // Also reached when the first way was tried and failed, for instance because no transformer
    // could be created for the pair of systems.
    if (!suggestedDone)
    {
        // An affine that cannot be inverted does not get this far, because run calls solveAPMModel
        // first and that refuses it. An empty inverse here therefore means there is no affine at
        // all.
        SuggestionTransformer transformer{fileToMap, invertAffine(fileToMap), model.forward,
                                          model.reverse};
        suggestedDone =
            GDALSuggestedWarpOutput(input, &transformSuggestion, &transformer, suggested,
                                    &suggestedColumns, &suggestedRows) == CE_None;
    }
    // Both suggestions read the size of the open dataset, so it is closed only after the second
    // one.
    GDALClose(input);
    CPLErrorReset();
    const double pixelSize = suggested[1];
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // infinity needs the separate test.
    if (!suggestedDone || !(pixelSize > 0.0) || !std::isfinite(pixelSize))
    {
        error = "The cell size of the output image cannot be determined.";
        return false;
    }
    // The input's outer edges, placed by the model.
    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    // In pixel-centre positions the image reaches from -0.5 to its size minus 0.5. A width of 100
    // gives -0.5 and 99.5, which is 100 whole pixels; using 0 and 99 would cut half a pixel off
    // each side.
    const double corners[4][2] = {
        {-0.5, -0.5}, {columns - 0.5, -0.5}, {columns - 0.5, rows - 0.5}, {-0.5, rows - 0.5}};
    for (int i = 0; i < 4; ++i)
    {
        double x = corners[i][0];
        double y = corners[i][1];
        if (fileToMap)
            applyAffine(*fileToMap, corners[i][0], corners[i][1], x, y);
        model.reverse.evaluate(x, y, x, y);
        // The first corner seeds the limits, as the starting zeros would otherwise pull the extent
        // towards the origin. All four corners are needed because the model may rotate or shear
        // the image.
        minX = i == 0 ? x : std::min(minX, x);
        maxX = i == 0 ? x : std::max(maxX, x);
        minY = i == 0 ? y : std::min(minY, y);
        maxY = i == 0 ? y : std::max(maxY, y);
    }
    // The small subtraction absorbs rounding noise: an extent of 1000.0000001 at a cell size of 10
    // gives 100 columns and not 101. A real remainder still rounds up, so the input stays covered,
    // and the size is at least one cell.
    const double outputColumns = std::max(1.0, std::ceil((maxX - minX) / pixelSize - 1e-6));
    const double outputRows = std::max(1.0, std::ceil((maxY - minY) / pixelSize - 1e-6));
    grid.pixelSizeX = pixelSize;
    grid.pixelSizeY = pixelSize;
    // The grid names the centres of its corner pixels, not their edges. With a left edge of 500, a
    // cell of 10 and 100 columns, the first centre is 505 and the last 505 + 99 * 10 = 1495.
    grid.upperLeftX = minX + pixelSize * 0.5;
    grid.upperLeftY = maxY - pixelSize * 0.5;
    grid.lowerRightX = grid.upperLeftX + (outputColumns - 1.0) * pixelSize;
    // Rows run downwards while map y grows upwards, so the lower edge is found by subtracting.
    grid.lowerRightY = grid.upperLeftY - (outputRows - 1.0) * pixelSize;
    return true;
}
} // namespace

// The indices are not checked and must be below size(). Those from keptAPMPoints are valid as long
// as the errors were solved from these same points.
APMPoints APMPoints::select(const std::vector<std::size_t>& indices) const
{
    APMPoints selected;
    for (std::size_t index : indices)
    {
        selected.columns.push_back(columns[index]);
        selected.rows.push_back(rows[index]);
        selected.outputX.push_back(outputX[index]);
        selected.outputY.push_back(outputY[index]);
    }
    return selected;
}

// On false the model may already be partly filled, so it must not be used. On true errors has one
// entry per point, in the order of the points.
bool solveAPMModel(const APMPoints& points,
                   const std::optional<IMAGINE::AffineCoefficients>& fileToMap, APMModel& model)
{
    if (points.size() < MINIMUM_POINTS)
        return false;
    std::vector<double> inputX(points.size());
    std::vector<double> inputY(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        inputX[i] = points.columns[i];
        inputY[i] = points.rows[i];
        if (fileToMap)
            applyAffine(*fileToMap, points.columns[i], points.rows[i], inputX[i], inputY[i]);
    }
    // Each direction gets a fit of its own, with source and target swapped, instead of inverting
    // the other one. Points on a line are refused here, as they do not determine a plane.
    if (!IMAGINE::fitPolynomial(1, points.outputX, points.outputY, inputX, inputY, model.forward) ||
        !IMAGINE::fitPolynomial(1, inputX, inputY, points.outputX, points.outputY, model.reverse))
        return false;
    const std::optional<IMAGINE::AffineCoefficients> mapToFile = invertAffine(fileToMap);
    // Tells an affine that cannot be inverted from one that was never given; without the test, the
    // residuals below would be taken in map units and not in pixels.
    if (fileToMap && !mapToFile)
        return false;
    model.errors.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        double x = 0.0;
        double y = 0.0;
        model.forward.evaluate(points.outputX[i], points.outputY[i], x, y);
        if (mapToFile)
            applyAffine(*mapToFile, x, y, x, y);
        // The residual is a plain distance in input pixels. If a point was measured at column 120,
        // row 80 and the model puts it at 123, 84, the error is hypot(3, 4) = 5.
        model.errors[i] = std::hypot(x - points.columns[i], y - points.rows[i]);
    }
    return true;
}

// The split follows the shape of the image, which makes the cells about square. For 100 points on
// 4000 x 1000 pixels nx is sqrt(400) = 20 and ny is 5, so a cell is 200 x 200.
bool computeAPMGridSize(int points, std::uint32_t width, std::uint32_t height, int& gridWidth,
                        int& gridHeight)
{
    if (points <= 0 || width == 0 || height == 0)
        return false;
    // Converting to double first keeps the product of points and width from overflowing an
    // integer.
    const double nx = std::sqrt(static_cast<double>(points) * width / height);
    const double ny = points / nx;
    gridWidth = static_cast<int>(width / nx);
    gridHeight = static_cast<int>(height / ny);
    return true;
}

std::vector<std::size_t> keptAPMPoints(const std::vector<double>& errors, double maximumError)
{
    std::vector<std::size_t> kept;
    // An error equal to the maximum is kept: errors 0.4, 2.0 and 0.9 with a maximum of 0.9 give
    // the indices 0 and 2. The indices come out ascending, so select preserves the order of the
    // points.
    for (std::size_t index = 0; index < errors.size(); ++index)
        if (maximumError <= 0.0 || !(errors[index] > maximumError))
            kept.push_back(index);
    return kept;
}

// EML is initialised on construction, so by the time runProgram creates its BatchRunFlag the state
// of EML_IS_INITIALISED has been settled.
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
    // The units, like the interpolation methods further down, come from the same lists run checks
    // its parameters against, so help text and validation stay in step.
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
    // Declared before the guarded call so that it is destroyed after run has finished, whichever
    // way that ends.
    const BatchRunFlag batchRunFlag;
    return runGuarded([&] { return run(parameters); });
}

bool AutoSyncProgram::isCanceled() const
{
    const UTILITIES::ProgressHandler* handler = getProgressHandler();
    // Without a progress handler nobody can cancel, and the answer is false.
    return handler != nullptr && handler->isCanceled();
}

// A pyramid file that cannot be removed is reported but does not fail the check, so run goes on
// with the image as it is.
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
    // Returns a pointer into the parameter map, or null for a missing key. It stays valid because
    // the map is not changed during run.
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
    // Read before the output path because it decides whether one is needed; when calibrating,
    // 'outputImage' is neither required nor looked at.
    if (const std::string* value = find("calibrateOnly"))
        values.calibrateOnly = UTILITIES::toBool(*value);
    if (!values.calibrateOnly && !readPath("outputImage", values.output))
        return false;
    if (!readPath("referenceImage", values.reference))
        return false;
    // The input may be replaced by its aligned self; the reference never.
    if (!values.calibrateOnly &&
        OutputFileGuard::isSameFile(values.output.getFullPath(), values.reference.getFullPath()))
    {
        writeLine("Output image must differ from the input images: " + values.output.getFullPath());
        return false;
    }
    if (const std::string* value = find("nAPMPoints"))
        values.apmPoints = UTILITIES::toInt(*value);
    if (const std::string* value = find("maxPointError"))
        values.maximumPointError = UTILITIES::toDouble(*value);
    // Calibration resamples no pixels, so a method name given with it is ignored, even an unknown
    // one.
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
    // A custom projection does not bring its unit along, so 'mapUnits' becomes mandatory here. For
    // the other sources the unit comes from the chosen image's mapping.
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
    // Both images are checked before they are opened for the work below, since the check may
    // delete pyramid files. The reference comes first, and if it fails the input is not touched.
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
    Image reference;
    if (!reference.open(values.reference))
    {
        writeLine(reference.getErrorMessage(), 1);
        return false;
    }

    // The projection of the result. An image without one of its own takes the reference's, in
    // whose coordinates the points are measured.
    Projection projection = values.projectionSource == "Custom"      ? values.projection
                            : values.projectionSource == "Reference" ? reference.getProjection()
                                                                     : input.getProjection();
    std::string mapUnit = values.projectionSource == "Custom" ? values.mapUnit
                          : values.projectionSource == "Reference"
                              ? reference.getMapping().getMapUnit()
                              : input.getMapping().getMapUnit();
    // The fallback is limited to the source 'Input'; an explicit choice of 'Reference' or 'Custom'
    // stands as it is. Projection and unit are replaced together, as a unit belongs to its
    // projection.
    if (projection.getParameterRecord() == nullptr && values.projectionSource == "Input" &&
        reference.getProjection().getParameterRecord() != nullptr)
    {
        writeLine("Auto-sync, the input image has no projection; the reference's is used.", 2);
        projection = reference.getProjection();
        mapUnit = reference.getMapping().getMapUnit();
    }
    if (const IMAGINE::ProParameters* record = projection.getParameterRecord();
        record != nullptr && !record->projectionName.empty() && record->hasSpheroid &&
        !record->spheroid.name.empty() && !record->spheroid.datumName.empty())
    {
        writeLine("Auto-sync, projection source: " + values.projectionSource, 2);
        writeLine("Auto-sync,    projection name: " + record->projectionName, 2);
        writeLine("Auto-sync,    spheroid name: " + record->spheroid.name, 2);
        writeLine("Auto-sync,    datum name: " + record->spheroid.datumName, 2);
        writeLine("Auto-sync,    map unit: " + values.mapUnit, 2);
    }

    int gridWidth = 0;
    int gridHeight = 0;
    // When no usable point count was given the two sizes remain 0 and are handed to the search
    // like that, with no log line.
    if (computeAPMGridSize(values.apmPoints, input.getNCols(), input.getNRows(), gridWidth,
                           gridHeight))
        writeLine("Auto-sync, grid size for APM: " + std::to_string(gridWidth) + " x " +
                      std::to_string(gridHeight),
                  3);

    setStatus("Performing APM ...");
    IMAGINE::TiePointSearch search;
    search.inputFile = values.input.getFullPath();
    search.referenceFile = values.reference.getFullPath();
    search.cellWidth = gridWidth;
    search.cellHeight = gridHeight;
    // Lets the search ask for cancellation while it runs. The lambda holds this object's pointer,
    // so the search must not outlive the program object.
    search.isCanceled = [this] { return isCanceled(); };
    IMAGINE::TiePointResult measured;
    std::string reason;
    const bool searched = IMAGINE::findTiePoints(search, measured, reason);
    // Tested before the outcome of the search, so that a cancelled run ends with the failure line
    // alone and not with a reason from the search.
    if (isCanceled())
    {
        writeLine("AutoSync APM failed.");
        return false;
    }
    if (!searched)
        writeLine(reason, 1);
    const std::string outputWkt = outputWktOf(projection, mapUnit);
    APMPoints points;
    if (!searched || !referenceToOutput(measured, outputWkt, points, reason))
    {
        // The reason of a failed search was already written above; only one from referenceToOutput
        // is still to be reported.
        if (searched)
            writeLine(reason, 1);
        writeLine("AutoSync APM failed.");
        return false;
    }
    if (points.size() < MINIMUM_POINTS)
    {
        writeLine("Auto-sync, " + std::to_string(points.size()) +
                      " tie points found, at least 3 are needed.",
                  1);
        writeLine("AutoSync APM failed.");
        return false;
    }
    writeLine("Auto-sync, APM finished.", 2);
    // The measurement is over, so the flag is set now and not just at the end: the calibration or
    // resampling below already runs with it.
    BatchRunFlag::set();

    // The same affine is used for solving, for the grid and for the calibration; mixing in another
    // one would break the meaning of the model's coordinates.
    const std::optional<IMAGINE::AffineCoefficients> fileToMap =
        inputFileToMap(values.input.getFullPath());
    APMModel model;
    if (!solveAPMModel(points, fileToMap, model))
    {
        writeLine("Auto-sync, the model cannot be solved: the tie points lie on a line.", 1);
        writeLine("AutoSync APM failed.");
        return false;
    }
    writeLine("Auto-sync, model solved ", 3);
    if (values.maximumPointError > 0.0)
    {
        writeLine("Auto-sync, removing APM points.", 3);
        writeLine("   computed APM points: " + std::to_string(points.size()), 3);
        // One pass only: the errors come from the model of all points, and the kept points are
        // solved again without testing the new errors against the limit. With errors 0.5, 0.8,
        // 6.0, 0.7 and a limit of 1, the third point goes and three remain, just enough.
        points = points.select(keptAPMPoints(model.errors, values.maximumPointError));
        writeLine("   remaining APM points: " + std::to_string(points.size()), 3);
        // The remaining points can be enough in number and still lie on a line, so the result of
        // the second solve matters as much as the count.
        if (points.size() < MINIMUM_POINTS || !solveAPMModel(points, fileToMap, model))
        {
            writeLine("Auto-sync, too few tie points are left to solve the model.", 1);
            writeLine("AutoSync APM failed.");
            return false;
        }
    }

    if (isCanceled())
        return false;
    if (values.calibrateOnly)
    {
        setStatus("Calibrating auto-sync result...");
        const ImageMapToOutput toOutput(input, fileToMap, model.reverse);
        // The calibration writes the record's WKT: the identified one, when there is one.
        Projection written = projection;
        if (const IMAGINE::ProParameters* record = projection.getParameterRecord())
        {
            // The record is copied because the projection's own one is read-only here. Without a
            // record, written stays a plain copy of the projection.
            IMAGINE::ProParameters identified = *record;
            identified.wkt = outputWkt;
            written.create(&identified);
        }
        if (!GMSResampler::writeCalibration(input, written, toOutput, true, reason))
        {
            writeLine(reason, 1);
            writeLine("AutoSync calibration falied.");
            return false;
        }
        return true;
    }

    setStatus("Resampling auto-sync result...");
    UTILITIES::FileName output = values.output;
    // The output may be the input file itself, which the warp still has to read. The guard
    // therefore knows both names, and the path for the request is taken from output after the
    // guard has been constructed.
    OutputFileGuard guard(output, values.input);
    IMAGINE::WarpRequest request;
    request.inputFile = values.input.getFullPath();
    request.outputFile = output.getFullPath();
    request.interpolation = values.interpolationMethod;
    request.model.title = "Polynomial";
    request.model.kind = IMAGINE::ModelDescription::Kind::Polynomial;
    request.model.mapUnits = mapUnit;
    request.model.projectionName = projection.getProjectionName();
    request.model.spheroidName = projection.getSpheroidName();
    request.model.datumName = projection.getDatumName();
    request.model.projectionWkt = outputWkt;
    request.model.forward = model.forward;
    request.model.reverse = model.reverse;
    // The grid is filled into the request before the warp reads it, and a failed grid skips the
    // warp. Either step leaves its message in the same reason.
    bool done = outputGrid(request.inputFile, fileToMap, model, outputWkt, request.grid, reason) &&
                IMAGINE::warpImage(request, reason);
    if (!done)
    {
        writeLine(reason, 1);
        writeLine("AutoSync resampling falied.");
    }
    // The guard has to learn the outcome before it is asked to replace the output. A replacement
    // that fails turns the finished warp into a failed run, since the result is not where the
    // caller expects it.
    guard.setSucceeded(done);
    if (done && !guard.replaceOutput())
    {
        writeLine(guard.getErrorMessage(), 1);
        done = false;
    }
    return done;
}
} // namespace IMGJOBS
