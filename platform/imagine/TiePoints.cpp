/*
 * Finds points that show the same feature in two rasters and returns them with their reference
 * coordinates and correlation. The search runs from coarse to fine: matchOnLevel brings both
 * images onto one reduced grid and pairs features there, consensus drops false pairs and fits an
 * affine, and findTiePoints measures the rest at full resolution by correlation. Cells left empty
 * are tried at their strongest corner, with the same affine as the prediction. GridToReference
 * carries positions between the images. Reduced positions count from pixel edges, full-resolution
 * ones from pixel centres, so passing between them takes the factor and half a pixel.
 */
#include "TiePoints.h"

#include "Environment.h"
#include "ErrorScope.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace IMAGINE
{
namespace
{
const char* const SOURCE = "TiePoints";
constexpr int DEFAULT_POINTS = 400;
// The candidates are searched on a level of at most about this many pixels: the time of GDAL's
// matching grows with the square of the number of features it finds.
constexpr double MATCHING_PIXELS = 512.0 * 512.0;
// The correlation window at full resolution is 2 * WINDOW_RADIUS + 1 pixels wide.
constexpr int WINDOW_RADIUS = 10;
// Measurements that correlate less are not trusted: at feature matches, and (stricter) at the
// spots chosen for cells that have none.
constexpr double MINIMUM_CORRELATION = 0.6;
constexpr double MINIMUM_FILL_CORRELATION = 0.8;
// Fewer candidates agreeing on a level make it worth trying a finer one.
constexpr std::size_t MINIMUM_AGREEING = 6;
// NaN compares unequal even to itself, so missing values have to be tested with std::isfinite,
// never with ==.
const float NO_DATA = std::numeric_limits<float>::quiet_NaN();

struct DatasetCloser
{
    void operator()(void* dataset) const
    {
        if (dataset)
            GDALClose(static_cast<GDALDatasetH>(dataset));
    }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;
GDALDatasetH handle(const Dataset& dataset) { return static_cast<GDALDatasetH>(dataset.get()); }

struct TransformationDeleter
{
    void operator()(OGRCoordinateTransformation* transformation) const
    {
        OGRCoordinateTransformation::DestroyCT(transformation);
    }
};
using Transformation = std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter>;

struct MatchesDeleter
{
    // Has to be the length of the owned array: GDALDeinitGCPs frees the strings of that many
    // points before the array itself goes.
    int count = 0;
    void operator()(GDAL_GCP* points) const
    {
        if (points)
        {
            GDALDeinitGCPs(count, points);
            CPLFree(points);
        }
    }
};

// A raster of one band in memory; NaN where there is no value.
struct Grid
{
    int columns = 0;
    int rows = 0;
    std::vector<float> values;

    // Values lie row after row. There is no range check, so the caller must stay inside the grid;
    // the widening to size_t comes before the multiplication so that large grids do not overflow
    // int.
    float at(int column, int row) const
    {
        return values[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(column)];
    }
};

// The six coefficients are in GDAL's geotransform order, offset first for each axis; the affines
// fitted by fitAffine use the same order, so both kinds go through here. With c = {100, 2, 0, 50,
// 0, -2}, (3, 4) becomes (106, 42).
void applyAffine(const double* c, double x, double y, double& outX, double& outY)
{
    outX = c[0] + c[1] * x + c[2] * y;
    outY = c[3] + c[4] * x + c[5] * y;
}

bool hasGeoTransform(GDALDatasetH dataset, double* geoTransform)
{
    if (GDALGetGeoTransform(dataset, geoTransform) != CE_None)
        return false;
    const double identity[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    return !std::equal(geoTransform, geoTransform + 6, identity);
}

std::string wktOf(GDALDatasetH dataset)
{
    const char* wkt = GDALGetProjectionRef(dataset);
    return wkt ? std::string(wkt) : std::string();
}

// Positions of the input grid (pixel centres at full resolution) in the reference: its map
// coordinates and its pixels.
class GridToReference
{
public:
    double inputGeoTransform[6] = {};
    double referenceInverse[6] = {};
    Transformation toReference; // null: both grids use the same coordinate system

    bool toMap(double column, double row, double& x, double& y) const
    {
        // Indexes name pixel centres while the geotransform counts from the outer edge of the
        // first pixel, hence the half pixel.
        applyAffine(inputGeoTransform, column + 0.5, row + 0.5, x, y);
        return !toReference || toReference->Transform(1, &x, &y) == TRUE;
    }
    bool toReferencePixel(double column, double row, double& u, double& v) const
    {
        double x = 0.0;
        double y = 0.0;
        if (!toMap(column, row, x, y))
            return false;
        applyAffine(referenceInverse, x, y, u, v);
        // Back from pixel edges to centres, the reverse of the step in toMap: with equal
        // geotransforms, column 10 goes through 10.5 and comes out as 10.
        u -= 0.5;
        v -= 0.5;
        return std::isfinite(u) && std::isfinite(v);
    }
};

void markNoData(GDALRasterBandH band, Grid& grid)
{
    int hasNoData = FALSE;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    if (!hasNoData)
        return;
    // The grid holds floats, so the no-data value is narrowed before the comparison; a double 0.1
    // would never equal the float read from the file. Where the no-data value is NaN nothing
    // matches, but such pixels are NaN already.
    for (float& value : grid.values)
        if (value == static_cast<float>(noData))
            value = NO_DATA;
}

// Reads the window of the band reduced by the factor (block means), or as it is for 1. It reads
// in bands of rows and drops each from GDAL's block cache once read, so that the memory does not
// grow with the image.
bool readReduced(GDALRasterBandH band, int column, int row, int columns, int rows, int factor,
                 Grid& grid)
{
    // Only whole cells count: 1000 columns at factor 3 give 333 cells from 999 columns, and the
    // last column is not read. An area narrower than the factor still gives one cell, averaged
    // over what is there.
    grid.columns = std::max(1, columns / factor);
    grid.rows = std::max(1, rows / factor);
    grid.values.assign(static_cast<std::size_t>(grid.columns) * grid.rows, NO_DATA);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_Average;
    const int readColumns = std::min(columns, grid.columns * factor);
    const int readRows = std::min(rows, grid.rows * factor);
    // About four million source pixels a band.
    const int bandRows = std::max(1, (1 << 22) / std::max(1, readColumns) / factor);
    // With 10000 columns at factor 4 a pass covers 104 grid rows, or 416 source rows. Passes hold
    // whole grid rows, so no block mean is split between two reads.
    for (int r = 0; r < grid.rows; r += bandRows)
    {
        const int count = std::min(bandRows, grid.rows - r);
        const int sourceRows = r + count == grid.rows ? readRows - r * factor : count * factor;
        if (GDALRasterIOEx(band, GF_Read, column, row + r * factor, readColumns, sourceRows,
                           &grid.values[static_cast<std::size_t>(r) * grid.columns], grid.columns,
                           count, GDT_Float32, 0, 0, &extra) != CE_None)
            return false;
        GDALFlushRasterCache(band);
    }
    markNoData(band, grid);
    return true;
}

// The reference warped onto the reduced input grid; NaN outside the reference. Only the part of
// the reference under the input is read, reduced by block means to about the grid's cell size
// first, so that the warp itself only interpolates.
bool warpReference(GDALDatasetH reference, const double* referenceGeoTransform,
                   const std::string& referenceWkt, const double* reducedGeoTransform,
                   const std::string& inputWkt, const GridToReference& relation, int factor,
                   Grid& grid, ErrorScope& scope)
{
    // The grid must arrive sized and filled with NaN: returning true without warping, as for an
    // input outside the reference, leaves exactly that.
    const int referenceColumns = GDALGetRasterXSize(reference);
    const int referenceRows = GDALGetRasterYSize(reference);
    // The input grid's outline on the reference, sampled along its edges.
    double left = std::numeric_limits<double>::max();
    double top = left;
    double right = -left;
    double bottom = -left;
    const double width = static_cast<double>(grid.columns) * factor;
    const double height = static_cast<double>(grid.rows) * factor;
    const int steps = 16;
    // The whole outline is sampled, as a change of coordinate system can bend straight edges and
    // corners alone would miss the bulge. The positions start at -0.5 because that is the outer
    // edge of the first pixel when centres are counted.
    for (int i = 0; i <= steps; ++i)
        for (const auto& [x, y] :
             std::array<std::pair<double, double>, 4>{{{width * i / steps - 0.5, -0.5},
                                                       {width * i / steps - 0.5, height - 0.5},
                                                       {-0.5, height * i / steps - 0.5},
                                                       {width - 0.5, height * i / steps - 0.5}}})
        {
            double u = 0.0, v = 0.0;
            if (!relation.toReferencePixel(x, y, u, v))
                continue;
            left = std::min(left, u);
            right = std::max(right, u);
            top = std::min(top, v);
            bottom = std::max(bottom, v);
        }
    // Reference pixels per grid cell, from the middle of the grid.
    double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
    double cell = 1.0;
    // A diagonal step of one grid cell, divided by the square root of 2, gives the cell's side in
    // reference pixels. At factor 4 with reference pixels half as wide as the input's, the step is
    // 8 by 8 and cell becomes 8. If the middle cannot be transformed, cell stays 1 and the
    // reference is read unreduced.
    if (relation.toReferencePixel(width / 2.0, height / 2.0, u0, v0) &&
        relation.toReferencePixel(width / 2.0 + factor, height / 2.0 + factor, u1, v1))
        cell = std::hypot(u1 - u0, v1 - v0) / std::sqrt(2.0);
    const int reduction = std::max(1, static_cast<int>(std::floor(cell)));
    const int margin = 2 * reduction + 2;
    const int x0 = std::max(0, static_cast<int>(std::floor(left)) - margin);
    const int y0 = std::max(0, static_cast<int>(std::floor(top)) - margin);
    const int x1 = std::min(referenceColumns, static_cast<int>(std::ceil(right)) + margin);
    const int y1 = std::min(referenceRows, static_cast<int>(std::ceil(bottom)) + margin);
    if (!(right > left) || x1 - x0 < reduction || y1 - y0 < reduction)
        return true; // the input lies outside the reference
    Grid part;
    if (!readReduced(GDALGetRasterBand(reference, 1), x0, y0, x1 - x0, y1 - y0, reduction, part))
        return false;

    GDALDriverH memory = GDALGetDriverByName("MEM");
    Dataset source(GDALCreate(memory, "", part.columns, part.rows, 1, GDT_Float32, nullptr));
    Dataset target(GDALCreate(memory, "", grid.columns, grid.rows, 1, GDT_Float32, nullptr));
    if (!source || !target)
        return false;
    // The part gets its own georeference: the origin moves to pixel (x0, y0) and the pixel vectors
    // grow by the reduction. With 10 m pixels, x0 = 100 and reduction 4 the origin moves 1000 m
    // and a pixel becomes 40 m wide.
    double sourceGeoTransform[6];
    std::copy(referenceGeoTransform, referenceGeoTransform + 6, sourceGeoTransform);
    sourceGeoTransform[0] += x0 * referenceGeoTransform[1] + y0 * referenceGeoTransform[2];
    sourceGeoTransform[3] += x0 * referenceGeoTransform[4] + y0 * referenceGeoTransform[5];
    for (int i : {1, 2, 4, 5})
        sourceGeoTransform[i] *= reduction;
    double targetGeoTransform[6];
    std::copy(reducedGeoTransform, reducedGeoTransform + 6, targetGeoTransform);
    GDALSetGeoTransform(handle(source), sourceGeoTransform);
    GDALSetGeoTransform(handle(target), targetGeoTransform);
    if (relation.toReference)
    {
        GDALSetProjection(handle(source), referenceWkt.c_str());
        GDALSetProjection(handle(target), inputWkt.c_str());
    }
    GDALRasterBandH sourceBand = GDALGetRasterBand(handle(source), 1);
    GDALRasterBandH band = GDALGetRasterBand(handle(target), 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    GDALSetRasterNoDataValue(sourceBand, nan);
    GDALSetRasterNoDataValue(band, nan);
    if (GDALRasterIO(sourceBand, GF_Write, 0, 0, part.columns, part.rows, part.values.data(),
                     part.columns, part.rows, GDT_Float32, 0, 0) != CE_None)
        return false;

    void* exact = GDALCreateGenImgProjTransformer2(handle(source), handle(target), nullptr);
    if (!exact)
        return false;
    // The owners are declared after the datasets and in the order of dependence. Destruction runs
    // backwards, so the approximate transformer goes before the exact one it calls, and both
    // before the datasets they refer to.
    std::unique_ptr<void, void (*)(void*)> exactOwner(exact, &GDALDestroyGenImgProjTransformer);
    // Within an eighth of a cell, as gdalwarp does.
    void* approximate = GDALCreateApproxTransformer(GDALGenImgProjTransform, exact, 0.125);
    if (!approximate)
        return false;
    std::unique_ptr<void, void (*)(void*)> approximateOwner(approximate,
                                                            &GDALDestroyApproxTransformer);
    // GDALDestroyWarpOptions frees the arrays hung on the options, so they must come from
    // CPLMalloc; the transformer is not freed by it and keeps its own owner.
    GDALWarpOptions* options = GDALCreateWarpOptions();
    std::unique_ptr<GDALWarpOptions, void (*)(GDALWarpOptions*)> optionsOwner(
        options, &GDALDestroyWarpOptions);
    options->hSrcDS = handle(source);
    options->hDstDS = handle(target);
    options->eResampleAlg = GRA_Bilinear;
    options->nBandCount = 1;
    options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int)));
    options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int)));
    options->panSrcBands[0] = options->panDstBands[0] = 1;
    options->pfnTransformer = GDALApproxTransform;
    options->pTransformerArg = approximate;
    options->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double)));
    options->padfSrcNoDataReal[0] = nan;
    options->padfDstNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double)));
    options->padfDstNoDataReal[0] = nan;
    // Starts the target from its no-data value, so cells the reference does not cover end as NaN.
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "NO_DATA");
    GDALWarpOperation operation;
    if (operation.Initialize(options) != CE_None ||
        operation.ChunkAndWarpImage(0, 0, grid.columns, grid.rows) != CE_None)
        return false;
    scope.check(__LINE__);
    return GDALRasterIO(band, GF_Read, 0, 0, grid.columns, grid.rows, grid.values.data(),
                        grid.columns, grid.rows, GDT_Float32, 0, 0) == CE_None;
}

// The grid as an 8-bit image for GDAL's matching, which takes nothing else: values stretched
// between the 1st and 99th percentile to 1 ... 255, 0 where there is no value.
Dataset toByteImage(const Grid& grid)
{
    std::vector<float> sample;
    const std::size_t step = std::max<std::size_t>(1, grid.values.size() / 100000);
    for (std::size_t i = 0; i < grid.values.size(); i += step)
        if (std::isfinite(grid.values[i]))
            sample.push_back(grid.values[i]);
    double low = 0.0;
    double high = 1.0;
    if (!sample.empty())
    {
        std::sort(sample.begin(), sample.end());
        // One hundredth of the sample is cut at each end, so a few extreme pixels do not use up
        // the grey range. With 1000 values the limits are those at index 10 and 989.
        low = sample[sample.size() / 100];
        high = sample[sample.size() - 1 - sample.size() / 100];
    }
    // An image of one value, or of none, would otherwise divide by zero below.
    if (!(high > low))
        high = low + 1.0;
    std::vector<GByte> bytes(grid.values.size(), 0);
    // The lower limit becomes 1 and the upper 255; clamping holds the cut ends there, so no valid
    // pixel takes the 0 that stands for missing.
    for (std::size_t i = 0; i < grid.values.size(); ++i)
        if (std::isfinite(grid.values[i]))
            bytes[i] = static_cast<GByte>(
                1.0 +
                std::lround(254.0 * std::clamp((grid.values[i] - low) / (high - low), 0.0, 1.0)));
    Dataset dataset(
        GDALCreate(GDALGetDriverByName("MEM"), "", grid.columns, grid.rows, 1, GDT_Byte, nullptr));
    if (dataset &&
        GDALRasterIO(GDALGetRasterBand(handle(dataset), 1), GF_Write, 0, 0, grid.columns, grid.rows,
                     bytes.data(), grid.columns, grid.rows, GDT_Byte, 0, 0) != CE_None)
        dataset.reset();
    return dataset;
}

// Both positions are in the input's reduced grid, so their difference is the misfit left after the
// georeference, or the whole shift when there is none.
struct Candidate
{
    double column; // reduced input grid, GDAL's pixel edges
    double row;
    double referenceColumn; // reduced input grid, where the warped reference has the feature
    double referenceRow;
};

// Least squares of x' = c0 + c1 x + c2 y (and y' alike) over the chosen candidates; false when
// they do not determine it.
bool fitAffine(const std::vector<Candidate>& candidates, const std::vector<std::size_t>& chosen,
               std::array<double, 6>& affine)
{
    if (chosen.size() < 3)
        return false;
    // Coordinates are taken relative to their mean, which separates the offsets from the slopes
    // and leaves a 2 x 2 system to solve for each axis.
    double mx = 0.0, my = 0.0;
    for (std::size_t index : chosen)
    {
        mx += candidates[index].column;
        my += candidates[index].row;
    }
    mx /= static_cast<double>(chosen.size());
    my /= static_cast<double>(chosen.size());
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    double sxu = 0.0, syu = 0.0, sxv = 0.0, syv = 0.0, su = 0.0, sv = 0.0;
    for (std::size_t index : chosen)
    {
        const Candidate& c = candidates[index];
        const double x = c.column - mx;
        const double y = c.row - my;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
        sxu += x * c.referenceColumn;
        syu += y * c.referenceColumn;
        sxv += x * c.referenceRow;
        syv += y * c.referenceRow;
        su += c.referenceColumn;
        sv += c.referenceRow;
    }
    // The determinant vanishes when the points lie on one line: (0,0), (1,1), (2,2) give sxx = sxy
    // = syy = 2 and so 0. The limit scales with the spread, and the negated comparison also
    // refuses NaN.
    const double determinant = sxx * syy - sxy * sxy;
    if (!(std::fabs(determinant) > 1e-9 * (sxx * syy + 1.0)))
        return false;
    const double n = static_cast<double>(chosen.size());
    const double a1 = (sxu * syy - syu * sxy) / determinant;
    const double a2 = (syu * sxx - sxu * sxy) / determinant;
    const double b1 = (sxv * syy - syv * sxy) / determinant;
    const double b2 = (syv * sxx - sxv * sxy) / determinant;
    // The offsets are moved back from the mean to the origin of the coordinates, since applyAffine
    // works with plain positions.
    affine = {su / n - a1 * mx - a2 * my, a1, a2, sv / n - b1 * mx - b2 * my, b1, b2};
    return true;
}

// Takes a copy, as nth_element reorders it. The list must not be empty; for an even count the
// upper of the two middle values is returned, so {1, 4, 2, 8} gives 4.
double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// The displacement most candidates agree on, as an affine of the reduced grid; the candidates
// that disagree are false matches. Empty when fewer than three agree.
std::vector<std::size_t> consensus(const std::vector<Candidate>& candidates,
                                   std::array<double, 6>& affine)
{
    // On an empty return the affine may still hold an intermediate state, so callers have to look
    // at the returned list before using it.
    std::vector<std::size_t> agreeing;
    if (candidates.size() < 3)
        return agreeing;
    std::vector<double> dx;
    std::vector<double> dy;
    for (const Candidate& c : candidates)
    {
        dx.push_back(c.referenceColumn - c.column);
        dy.push_back(c.referenceRow - c.row);
    }
    // The medians give a start that false matches barely move as long as they are the minority:
    // shifts of 2, 2, 3, 90 and -70 start at 2.
    affine = {median(dx), 1.0, 0.0, median(dy), 0.0, 1.0};
    // Tolerances in reduced pixels: wide around the common shift, narrow around the fitted
    // affine, which also follows scale and rotation.
    for (const double tolerance : {4.0, 2.0, 1.5, 1.5})
    {
        // Every pass tests all candidates again, not only those of the pass before, so a pair
        // rejected under the plain shift can return once the fitted affine follows scale or
        // rotation.
        std::vector<std::size_t> within;
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            double u = 0.0, v = 0.0;
            applyAffine(affine.data(), candidates[i].column, candidates[i].row, u, v);
            if (std::hypot(u - candidates[i].referenceColumn, v - candidates[i].referenceRow) <=
                tolerance)
                within.push_back(i);
        }
        agreeing.swap(within);
        if (agreeing.size() < 3)
            return {};
        // With three to five pairs the shift or the last fit stays, because a fit through so few
        // would follow their errors.
        std::array<double, 6> fitted{};
        if (agreeing.size() >= 6 && fitAffine(candidates, agreeing, fitted))
            affine = fitted;
    }
    return agreeing;
}

// A window of the input at full resolution with its mean removed, and its norm.
struct Window
{
    std::vector<double> values;
    double norm = 0.0;
};

// One missing value refuses the whole window, since its mean and norm would become NaN. The data
// must not be empty.
bool makeWindow(const std::vector<float>& data, Window& window)
{
    double sum = 0.0;
    for (float value : data)
    {
        if (!std::isfinite(value))
            return false;
        sum += value;
    }
    const double mean = sum / static_cast<double>(data.size());
    window.values.resize(data.size());
    double squares = 0.0;
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        window.values[i] = data[i] - mean;
        squares += window.values[i] * window.values[i];
    }
    window.norm = std::sqrt(squares);
    // A flat window (less than a tenth of a grey value of spread) has no feature to measure.
    return window.norm > 0.1 * std::sqrt(static_cast<double>(data.size()));
}

// Slides the window over the patch (the window's size plus `search` on each side) and finds the
// offset of the highest normalised cross-correlation, to a fraction of a pixel. False when the
// peak lies on the edge of the search or correlates too little.
bool correlate(const Window& window, const std::vector<float>& patch, int radius, int search,
               double minimumCorrelation, double& offsetX, double& offsetY, double& peak)
{
    // With radius 10 and search 6 the window is 21 pixels wide, the patch 33, and 13 x 13 offsets
    // are tried. The patch must have exactly that size, as rows are addressed by it.
    const int size = 2 * radius + 1;
    const int patchSize = size + 2 * search;
    const int offsets = 2 * search + 1;
    const double count = static_cast<double>(size) * size;
    // Offsets that cannot be scored keep -1, the lowest possible correlation. That covers flat
    // parts of the patch, and NaN as well, whose variance fails the comparison below.
    std::vector<double> scores(static_cast<std::size_t>(offsets) * offsets, -1.0);
    for (int oy = 0; oy < offsets; ++oy)
        for (int ox = 0; ox < offsets; ++ox)
        {
            double product = 0.0;
            double sum = 0.0;
            double squares = 0.0;
            for (int y = 0; y < size; ++y)
            {
                const float* row = &patch[static_cast<std::size_t>(oy + y) * patchSize + ox];
                const double* w = &window.values[static_cast<std::size_t>(y) * size];
                for (int x = 0; x < size; ++x)
                {
                    const double value = row[x];
                    // The patch mean need not be taken off here: the window sums to zero, so a
                    // constant added to the patch does not change the product. sum and squares
                    // serve only the norm of the patch.
                    product += w[x] * value;
                    sum += value;
                    squares += value * value;
                }
            }
            const double variance = squares - sum * sum / count;
            if (variance > 1e-9)
                scores[static_cast<std::size_t>(oy) * offsets + ox] =
                    product / (window.norm * std::sqrt(variance));
        }
    const auto best = std::max_element(scores.begin(), scores.end());
    const int index = static_cast<int>(best - scores.begin());
    const int bx = index % offsets;
    const int by = index / offsets;
    peak = *best;
    // At the edge the true peak may lie outside the search, and the parabola below would lack a
    // neighbour on one side.
    if (bx == 0 || by == 0 || bx == offsets - 1 || by == offsets - 1 ||
        !(peak >= minimumCorrelation))
        return false;
    const auto score = [&](int x, int y)
    { return scores[static_cast<std::size_t>(y) * offsets + x]; };
    // The peak of the parabola through three neighbouring scores, relative to the middle one:
    // 0.80, 0.90, 0.85 give a curvature of -0.15 and a shift of 0.17 towards the larger neighbour.
    // Scores without a peak give 0, and the clamp keeps the result within the middle pixel.
    const auto vertex = [](double before, double centre, double after)
    {
        const double curvature = before - 2.0 * centre + after;
        return curvature < 0.0 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    };
    offsetX = bx - search + vertex(score(bx - 1, by), peak, score(bx + 1, by));
    offsetY = by - search + vertex(score(bx, by - 1), peak, score(bx, by + 1));
    return true;
}

// The reference sampled bilinearly on the input grid positions (column0 + i, row0 + j),
// i, j = 0 ... size - 1. Over so small a patch the relation is taken as affine, from its corners.
bool sampleReference(GDALRasterBandH band, int referenceColumns, int referenceRows,
                     const GridToReference& relation, int column0, int row0, int size,
                     std::vector<float>& patch)
{
    const double last = size - 1;
    double u00, v00, u10, v10, u01, v01;
    if (!relation.toReferencePixel(column0, row0, u00, v00) ||
        !relation.toReferencePixel(column0 + last, row0, u10, v10) ||
        !relation.toReferencePixel(column0, row0 + last, u01, v01))
        return false;
    const double u11 = u10 + u01 - u00;
    const double v11 = v10 + v01 - v00;
    // The smallest block that holds the patch, with one more pixel to the right and below for the
    // interpolation. It is at least 2 x 2, which the clamps below need.
    const int left = static_cast<int>(std::floor(std::min({u00, u10, u01, u11})));
    const int top = static_cast<int>(std::floor(std::min({v00, v10, v01, v11})));
    const int right = static_cast<int>(std::floor(std::max({u00, u10, u01, u11}))) + 1;
    const int bottom = static_cast<int>(std::floor(std::max({v00, v10, v01, v11}))) + 1;
    // A patch that reaches over the edge is refused as a whole, so points near the border of the
    // reference are lost rather than measured on part of the window.
    if (left < 0 || top < 0 || right >= referenceColumns || bottom >= referenceRows)
        return false;
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    std::vector<float> source(static_cast<std::size_t>(width) * height);
    if (GDALRasterIO(band, GF_Read, left, top, width, height, source.data(), width, height,
                     GDT_Float32, 0, 0) != CE_None)
        return false;
    int hasNoData = FALSE;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    patch.resize(static_cast<std::size_t>(size) * size);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
        {
            // Position in the block read: the corner differences are scaled by i / last and j /
            // last, so i = 0 and i = last land exactly on the corners.
            const double u = u00 + (u10 - u00) * i / last + (u01 - u00) * j / last - left;
            const double v = v00 + (v10 - v00) * i / last + (v01 - v00) * j / last - top;
            // Rounding can put a position just outside the block; the clamp keeps the pixel and
            // its right and lower neighbours inside.
            const int iu = std::clamp(static_cast<int>(std::floor(u)), 0, width - 2);
            const int iv = std::clamp(static_cast<int>(std::floor(v)), 0, height - 2);
            const double fu = u - iu;
            const double fv = v - iv;
            const float* row0p = &source[static_cast<std::size_t>(iv) * width + iu];
            const float* row1p = row0p + width;
            if (hasNoData && (row0p[0] == noData || row0p[1] == noData || row1p[0] == noData ||
                              row1p[1] == noData))
                return false;
            patch[static_cast<std::size_t>(j) * size + i] =
                static_cast<float>((row0p[0] * (1.0 - fu) + row0p[1] * fu) * (1.0 - fv) +
                                   (row1p[0] * (1.0 - fu) + row1p[1] * fu) * fv);
        }
    return true;
}
// The smaller eigenvalue of the gradients' structure over 5 x 5 pixels at each pixel of the grid
// (0 near its edges and where values are missing): large only where the texture fixes a position
// in both directions, not along an edge.
std::vector<float> cornerStrength(const Grid& grid)
{
    const std::size_t count = static_cast<std::size_t>(grid.columns) * grid.rows;
    std::vector<float> gx(count, 0.0f);
    std::vector<float> gy(count, 0.0f);
    for (int r = 1; r + 1 < grid.rows; ++r)
        for (int c = 1; c + 1 < grid.columns; ++c)
        {
            const std::size_t at = static_cast<std::size_t>(r) * grid.columns + c;
            gx[at] = 0.5f * (grid.at(c + 1, r) - grid.at(c - 1, r));
            gy[at] = 0.5f * (grid.at(c, r + 1) - grid.at(c, r - 1));
        }
    std::vector<float> strength(count, 0.0f);
    // The sum reaches two pixels and the gradients begin one pixel inside, hence the margin of
    // three.
    for (int r = 3; r + 3 < grid.rows; ++r)
        for (int c = 3; c + 3 < grid.columns; ++c)
        {
            double xx = 0.0, yy = 0.0, xy = 0.0;
            for (int j = r - 2; j <= r + 2; ++j)
                for (int i = c - 2; i <= c + 2; ++i)
                {
                    const std::size_t at = static_cast<std::size_t>(j) * grid.columns + i;
                    xx += gx[at] * gx[at];
                    yy += gy[at] * gy[at];
                    xy += gx[at] * gy[at];
                }
            // For a straight edge with xx = 100 and yy = xy = 0 this is 50 - 50 = 0; for a corner
            // with xx = yy = 100 and xy = 0 it is 100.
            const double smaller =
                0.5 * (xx + yy) - std::sqrt(0.25 * (xx - yy) * (xx - yy) + xy * xy);
            if (std::isfinite(smaller) && smaller > 0.0)
                strength[static_cast<std::size_t>(r) * grid.columns + c] =
                    static_cast<float>(smaller);
        }
    return strength;
}

// The candidate pairs of GDAL's matching on the level reduced by the factor, in that level's
// pixel edges: the input and the reference warped into the input's grid.
std::vector<Candidate> matchOnLevel(GDALDatasetH input, GDALDatasetH reference,
                                    const GridToReference& relation,
                                    const double* referenceGeoTransform,
                                    const std::string& inputWkt, const TiePointResult& result,
                                    int factor, const TiePointSearch& search, ErrorScope& scope,
                                    Grid& reducedInput)
{
    const int columns = GDALGetRasterXSize(input);
    const int rows = GDALGetRasterYSize(input);
    // The reduced input also goes back to the caller, which searches it for corners once the
    // matching is done.
    if (!readReduced(GDALGetRasterBand(input, 1), 0, 0, columns, rows, factor, reducedInput))
        scope.raise("The image '" + search.inputFile + "' cannot be read.", __LINE__);
    Grid reducedReference;
    reducedReference.columns = reducedInput.columns;
    reducedReference.rows = reducedInput.rows;
    reducedReference.values.assign(reducedInput.values.size(), NO_DATA);
    if (result.byGeoreference)
    {
        double reducedGeoTransform[6];
        std::copy(relation.inputGeoTransform, relation.inputGeoTransform + 6, reducedGeoTransform);
        for (int i : {1, 2, 4, 5})
            reducedGeoTransform[i] *= factor;
        if (!warpReference(reference, referenceGeoTransform, result.referenceWkt,
                           reducedGeoTransform, inputWkt, relation, factor, reducedReference,
                           scope))
            scope.raise("The image '" + search.referenceFile +
                            "' cannot be warped into the input's grid.",
                        __LINE__);
    }
    else
    {
        // The input lies on the reference's pixel grid: its part of the reference.
        Grid part;
        const int partColumns =
            std::min(reducedInput.columns * factor, GDALGetRasterXSize(reference));
        const int partRows = std::min(reducedInput.rows * factor, GDALGetRasterYSize(reference));
        if (partColumns >= factor && partRows >= factor)
        {
            if (!readReduced(GDALGetRasterBand(reference, 1), 0, 0, partColumns, partRows, factor,
                             part))
                scope.raise("The image '" + search.referenceFile + "' cannot be read.", __LINE__);
            for (int r = 0; r < part.rows; ++r)
                std::copy_n(&part.values[static_cast<std::size_t>(r) * part.columns], part.columns,
                            &reducedReference
                                 .values[static_cast<std::size_t>(r) * reducedReference.columns]);
        }
    }
    Dataset inputBytes = toByteImage(reducedInput);
    Dataset referenceBytes = toByteImage(reducedReference);
    if (!inputBytes || !referenceBytes)
        scope.raise("The images cannot be prepared for matching.", __LINE__);
    scope.check(__LINE__);
    int matchCount = 0;
    // What the matcher reports is silenced and cleared, so that it does not count as an error of
    // the search; a null result simply gives no candidates.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDAL_GCP* matched =
        GDALComputeMatchingPoints(handle(inputBytes), handle(referenceBytes), nullptr, &matchCount);
    CPLPopErrorHandler();
    CPLErrorReset();
    std::unique_ptr<GDAL_GCP, MatchesDeleter> matchedOwner(matched, MatchesDeleter{matchCount});
    std::vector<Candidate> candidates;
    for (int i = 0; matched && i < matchCount; ++i)
        candidates.push_back(
            {matched[i].dfGCPPixel, matched[i].dfGCPLine, matched[i].dfGCPX, matched[i].dfGCPY});
    return candidates;
}
} // namespace

// Opens both images, relates their grids, matches on a reduced level and measures at full
// resolution, in that order because each step needs the one before. Only the first band of each
// image is used. On failure error is set and the points are cleared, while the other fields of
// result may already be filled.
bool findTiePoints(const TiePointSearch& search, TiePointResult& result, std::string& error)
{
    ensureGdal();
    result = TiePointResult();
    ErrorScope scope(SOURCE, "IMAGINE::findTiePoints");
    const auto canceled = [&] { return search.isCanceled && search.isCanceled(); };
    const bool done = runInScope(
        scope,
        [&]
        {
            Dataset input(GDALOpenEx(search.inputFile.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                     nullptr, nullptr, nullptr));
            if (!input)
                scope.raise("The image '" + search.inputFile + "' cannot be opened.", __LINE__);
            Dataset reference(GDALOpenEx(search.referenceFile.c_str(),
                                         GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                                         nullptr));
            if (!reference)
                scope.raise("The image '" + search.referenceFile + "' cannot be opened.", __LINE__);
            if (GDALGetRasterCount(handle(input)) < 1 || GDALGetRasterCount(handle(reference)) < 1)
                scope.raise("An image without layers cannot be matched.", __LINE__);
            const int columns = GDALGetRasterXSize(handle(input));
            const int rows = GDALGetRasterYSize(handle(input));
            const int referenceColumns = GDALGetRasterXSize(handle(reference));
            const int referenceRows = GDALGetRasterYSize(handle(reference));

            // How the input grid lies on the reference.
            GridToReference relation;
            double referenceGeoTransform[6];
            const bool referenceGeoreferenced =
                hasGeoTransform(handle(reference), referenceGeoTransform);
            if (!referenceGeoreferenced)
            {
                // Map positions of a reference without georeference are its pixel centres.
                const double pixels[6] = {-0.5, 1.0, 0.0, -0.5, 0.0, 1.0};
                std::copy(pixels, pixels + 6, referenceGeoTransform);
            }
            const std::string inputWkt = wktOf(handle(input));
            result.referenceWkt = referenceGeoreferenced ? wktOf(handle(reference)) : "";
            // Both images need a georeference. With only one, or none, the input takes the
            // reference's geotransform below, so its pixel (c, r) falls on pixel (c, r) of the
            // reference.
            result.byGeoreference = referenceGeoreferenced &&
                                    hasGeoTransform(handle(input), relation.inputGeoTransform);
            if (!result.byGeoreference)
                std::copy(referenceGeoTransform, referenceGeoTransform + 6,
                          relation.inputGeoTransform);
            else if (!inputWkt.empty() && !result.referenceWkt.empty())
            {
                // Reached only when both coordinate systems are known; with one missing, the map
                // coordinates are taken as common to both images.
                OGRSpatialReference from;
                OGRSpatialReference to;
                from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
                to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
                if (from.importFromWkt(inputWkt.c_str()) != OGRERR_NONE ||
                    to.importFromWkt(result.referenceWkt.c_str()) != OGRERR_NONE)
                    scope.raise("The coordinate systems of the images cannot be read.", __LINE__);
                // Equal systems leave toReference null, which saves a transformation for each
                // position and lets warpReference work without projections.
                if (!from.IsSame(&to))
                {
                    relation.toReference.reset(OGRCreateCoordinateTransformation(&from, &to));
                    if (!relation.toReference)
                        scope.raise("The input's coordinates cannot be transformed into the "
                                    "reference's coordinate system.",
                                    __LINE__);
                }
            }
            if (!GDALInvGeoTransform(referenceGeoTransform, relation.referenceInverse))
                scope.raise("The georeference of '" + search.referenceFile +
                                "' cannot be inverted.",
                            __LINE__);
            CPLErrorReset();

            // Candidates by GDAL's feature matching on a reduced level; when too few agree
            // there (an image whose texture is finer than the level's cells), once more on the
            // level of half the reduction, as long as that level stays small enough to match
            // quickly.
            int factor = std::max(1, static_cast<int>(std::ceil(std::sqrt(
                                         static_cast<double>(columns) * rows / MATCHING_PIXELS))));
            std::vector<Candidate> candidates;
            std::vector<std::size_t> agreeing;
            std::array<double, 6> affine{};
            Grid level;
            // candidates, agreeing, affine and level are replaced together on each pass, so after
            // the loop they all belong to the final factor; measuring with a mixture would
            // misplace each prediction.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                if (attempt > 0)
                {
                    // An image of 10000 x 10000 starts at factor 20 with 500 x 500 cells. Factor
                    // 10 gives 1000 x 1000, under the limit of 1048576, so a second pass is
                    // allowed. The halving rounds down, so factor 3 goes to 1 and has nine times
                    // as many cells to stay under the limit.
                    const double finer = static_cast<double>(columns / std::max(1, factor / 2)) *
                                         static_cast<double>(rows / std::max(1, factor / 2));
                    if (factor == 1 || agreeing.size() >= MINIMUM_AGREEING ||
                        finer > 4.0 * MATCHING_PIXELS)
                        break;
                    factor /= 2;
                }
                candidates =
                    matchOnLevel(handle(input), handle(reference), relation, referenceGeoTransform,
                                 inputWkt, result, factor, search, scope, level);
                agreeing = consensus(candidates, affine);
                if (canceled())
                    scope.raise("The tie-point search was cancelled.", __LINE__);
            }
            result.reduction = factor;

            // Each candidate measured again at full resolution; each cell keeps its best.
            int cellWidth = search.cellWidth;
            int cellHeight = search.cellHeight;
            if (cellWidth <= 0 || cellHeight <= 0)
            {
                // Shares the default count between the axes so that cells come out about square:
                // 4000 x 1000 pixels give nx = 40 and 10 rows, so cells of 100 x 100. Small images
                // may end with cells of one pixel.
                const double nx = std::sqrt(static_cast<double>(DEFAULT_POINTS) * columns / rows);
                cellWidth = std::max(1, static_cast<int>(columns / nx));
                cellHeight = std::max(1, static_cast<int>(rows / (DEFAULT_POINTS / nx)));
            }
            const int radius = WINDOW_RADIUS;
            const int size = 2 * radius + 1;
            // One reduced pixel spans factor pixels, so the prediction can be off by about that
            // much; the two extra pixels leave room for a peak inside the edge.
            const int searchRadius = factor + 2;
            GDALRasterBandH inputBand = GDALGetRasterBand(handle(input), 1);
            GDALRasterBandH referenceBand = GDALGetRasterBand(handle(reference), 1);
            int inputHasNoData = FALSE;
            const double inputNoData = GDALGetRasterNoDataValue(inputBand, &inputHasNoData);
            // Keyed by cell number, so each cell holds at most one point and the result comes out
            // row of cells by row of cells.
            std::map<long long, TiePoint> cells;
            const auto cellOf = [&](int column, int row)
            {
                // The added one makes room for a partial cell at the right. With 1000 columns and
                // cells of 300 x 300 there are 4 to a row, and pixel (950, 650) is in cell 2 * 4 +
                // 3 = 11.
                return static_cast<long long>(row / cellHeight) * (columns / cellWidth + 1) +
                       column / cellWidth;
            };
            std::vector<float> data(static_cast<std::size_t>(size) * size);
            std::vector<float> patch;
            Window window;
            std::size_t measured = 0;
            // Measures the spot at the reduced level's pixel position (GDAL's, from the edge) at
            // full resolution; its cell keeps it when it correlates best there.
            const auto measure = [&](double levelColumn, double levelRow, double minimum)
            {
                if (measured++ % 32 == 0)
                {
                    if (canceled())
                        scope.raise("The tie-point search was cancelled.", __LINE__);
                    // The windows of the points before are not needed again.
                    GDALFlushRasterCache(inputBand);
                    GDALFlushRasterCache(referenceBand);
                }
                // Reduced pixel edges to full-resolution pixel centres.
                const int column = static_cast<int>(std::lround(levelColumn * factor - 0.5));
                const int row = static_cast<int>(std::lround(levelRow * factor - 0.5));
                // The window has to lie fully inside the image, so no points are found within 10
                // pixels of its border.
                if (column - radius < 0 || row - radius < 0 || column + radius >= columns ||
                    row + radius >= rows)
                    return;
                double u = 0.0, v = 0.0;
                // The affine predicts the reference feature's place on the input's grid, not on
                // the reference; relation does that last step, in sampleReference and again in
                // toMap.
                applyAffine(affine.data(), levelColumn, levelRow, u, v);
                const int predictedColumn = static_cast<int>(std::lround(u * factor - 0.5));
                const int predictedRow = static_cast<int>(std::lround(v * factor - 0.5));
                if (GDALRasterIO(inputBand, GF_Read, column - radius, row - radius, size, size,
                                 data.data(), size, size, GDT_Float32, 0, 0) != CE_None)
                    scope.raise("The image '" + search.inputFile + "' cannot be read.", __LINE__);
                if (inputHasNoData &&
                    std::any_of(data.begin(), data.end(),
                                [&](float value)
                                { return value == static_cast<float>(inputNoData); }))
                    return;
                if (!makeWindow(data, window))
                    return;
                const int patchSize = size + 2 * searchRadius;
                // The corner moves out by window and search radius, so that a zero offset in
                // correlate means the predicted position.
                if (!sampleReference(referenceBand, referenceColumns, referenceRows, relation,
                                     predictedColumn - radius - searchRadius,
                                     predictedRow - radius - searchRadius, patchSize, patch))
                {
                    // A patch that cannot be sampled is an ordinary miss, so the error it may have
                    // left is cleared.
                    CPLErrorReset();
                    return;
                }
                double offsetX = 0.0, offsetY = 0.0, peak = 0.0;
                if (!correlate(window, patch, radius, searchRadius, minimum, offsetX, offsetY,
                               peak))
                    return;
                TiePoint point;
                // The input side stays on a whole pixel, the centre of the window; the fraction
                // found by correlate goes into the reference side.
                point.column = column;
                point.row = row;
                point.correlation = peak;
                if (!relation.toMap(predictedColumn + offsetX, predictedRow + offsetY,
                                    point.referenceX, point.referenceY))
                    return;
                const auto found = cells.find(cellOf(column, row));
                if (found == cells.end() || found->second.correlation < peak)
                    cells[cellOf(column, row)] = point;
            };
            for (std::size_t index : agreeing)
                measure(candidates[index].column, candidates[index].row, MINIMUM_CORRELATION);

            // Cells without a feature match: their most distinctive spot on the reduced level,
            // measured the same way but held to a higher correlation.
            if (agreeing.size() >= 3)
            {
                // Guarded by the test above because the affine is only settled when at least three
                // pairs agree; without it there is nothing to predict from.
                const std::vector<float> strength = cornerStrength(level);
                for (int top = 0; top < rows; top += cellHeight)
                    for (int left = 0; left < columns; left += cellWidth)
                    {
                        // left and top are the first pixel of a cell, so cellOf names that very
                        // cell. Cells whose match was measured but refused are tried here as well.
                        if (cells.count(cellOf(left, top)) != 0)
                            continue;
                        // Level pixels whose full-resolution centre lies in the cell.
                        const int i0 = (left + factor - 1) / factor;
                        const int j0 = (top + factor - 1) / factor;
                        // Starts are rounded up and ends down, so no level pixel is in two cells:
                        // at factor 8, the cell from 100 to 200 takes pixels 13 to 24 and the next
                        // begins at 25. Cells smaller than a level pixel may get none.
                        const int i1 = std::min(level.columns, (left + cellWidth) / factor);
                        const int j1 = std::min(level.rows, (top + cellHeight) / factor);
                        float best = 0.0f;
                        int bestI = -1;
                        int bestJ = -1;
                        for (int j = j0; j < j1; ++j)
                            for (int i = i0; i < i1; ++i)
                            {
                                const float value =
                                    strength[static_cast<std::size_t>(j) * level.columns + i];
                                if (value > best)
                                {
                                    best = value;
                                    bestI = i;
                                    bestJ = j;
                                }
                            }
                        // The half moves from the level pixel's index to its centre, counted from
                        // the edge as measure expects.
                        if (bestI >= 0)
                            measure(bestI + 0.5, bestJ + 0.5, MINIMUM_FILL_CORRELATION);
                    }
            }
            scope.check(__LINE__);
            for (const auto& [cell, point] : cells)
                result.points.push_back(point);
            return true;
        });
    if (!done)
    {
        error = scope.getWhat().empty() ? "The tie points could not be found." : scope.getWhat();
        result.points.clear();
    }
    return done;
}
} // namespace IMAGINE
