#include "Warp.h"

#include "Environment.h"
#include "ErrorScope.h"
#include "ImageFiles.h"
#include "ProjectionRecord.h"

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace IMAGINE
{
namespace
{
const char* const SOURCE = "Warp";
// Partial images lie in folders "<prefix><host>_<pid>_<n>" beside their output: hidden, and
// without an image extension, so that no image pattern of a user picks them up.
const char* const PARTIAL_PREFIX = ".warp_";

// The transformer of the warper: output pixel/line (GDAL's, counted from the outer edge) to
// input pixel/line and back, through the model. The leading bytes stay zero so that GDAL never
// takes it for one of its own transformers.
struct ModelTransformer
{
    char signature[16] = {};
    ModelTransformPtr toInput;  // output map -> input map
    ModelTransformPtr toOutput; // input map -> output map; may be null
    double outputGeoTransform[6] = {};
    double outputInverse[6] = {};
    bool inputGeoreferenced = false;
    double inputGeoTransform[6] = {};
    double inputInverse[6] = {};
    // A polynomial model is evaluated here directly, without the allocations of the general
    // transform: the warper asks for every output pixel.
    std::optional<Polynomial> polynomial;
};

// The largest polynomial order evaluated row by row.
constexpr unsigned ROW_ORDER = 10;

// The side of the output windows warped one after the other, in output pixels (rounded to whole
// output blocks).
constexpr int WINDOW_SIDE = 256;

void applyAffine(const double* c, double& x, double& y)
{
    const double nx = c[0] + c[1] * x + c[2] * y;
    const double ny = c[3] + c[4] * x + c[5] * y;
    x = nx;
    y = ny;
}

bool transformPoints(const ModelTransform& transform, std::vector<double>& x,
                     std::vector<double>& y, std::vector<bool>& ok)
{
    std::string error;
    std::vector<double> bx = x;
    std::vector<double> by = y;
    if (transform.transform(bx, by, error))
    {
        x.swap(bx);
        y.swap(by);
        std::fill(ok.begin(), ok.end(), true);
        return true;
    }
    // One point failed: transform them one by one, so that the others still count.
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        std::vector<double> px{x[i]};
        std::vector<double> py{y[i]};
        ok[i] = transform.transform(px, py, error);
        if (ok[i])
        {
            x[i] = px[0];
            y[i] = py[0];
        }
    }
    return true;
}

int transformModel(void* argument, int destinationToSource, int count, double* x, double* y,
                   double* /*z*/, int* success)
{
    const auto& self = *static_cast<const ModelTransformer*>(argument);
    const std::size_t n = static_cast<std::size_t>(count);
    if (destinationToSource && self.polynomial)
    {
        // The warper asks a row of the north-up output grid at a time: along it the polynomial
        // is one in x alone, whose coefficients are summed once and evaluated by Horner's rule.
        const Polynomial& p = *self.polynomial;
        const bool row = n > 2 * (p.order + 1) && p.order <= ROW_ORDER &&
                         self.outputGeoTransform[2] == 0.0 && self.outputGeoTransform[4] == 0.0 &&
                         std::all_of(y + 1, y + n, [&](double value) { return value == y[0]; });
        double rowX[ROW_ORDER + 1] = {};
        double rowY[ROW_ORDER + 1] = {};
        if (row)
        {
            const double mapY = self.outputGeoTransform[3] + self.outputGeoTransform[5] * y[0];
            const double v = (mapY - p.offsetY) / p.scale;
            double vPower[ROW_ORDER + 1];
            vPower[0] = 1.0;
            for (unsigned k = 1; k <= p.order; ++k)
                vPower[k] = vPower[k - 1] * v;
            std::size_t term = 0;
            for (unsigned degree = 0; degree <= p.order; ++degree)
                for (unsigned yPower = 0; yPower <= degree; ++yPower, ++term)
                {
                    rowX[degree - yPower] += p.x[term] * vPower[yPower];
                    rowY[degree - yPower] += p.y[term] * vPower[yPower];
                }
        }
        for (std::size_t i = 0; i < n; ++i)
        {
            double px = x[i];
            double py = y[i];
            applyAffine(self.outputGeoTransform, px, py);
            if (row)
            {
                const double u = (px - p.offsetX) / p.scale;
                double sumX = rowX[p.order];
                double sumY = rowY[p.order];
                for (unsigned k = p.order; k-- > 0;)
                {
                    sumX = sumX * u + rowX[k];
                    sumY = sumY * u + rowY[k];
                }
                px = sumX;
                py = sumY;
            }
            else
                p.evaluate(px, py, px, py);
            if (self.inputGeoreferenced)
                applyAffine(self.inputInverse, px, py);
            else
            {
                // File coordinates name pixel centres.
                px += 0.5;
                py += 0.5;
            }
            success[i] = std::isfinite(px) && std::isfinite(py) ? TRUE : FALSE;
            if (success[i])
            {
                x[i] = px;
                y[i] = py;
            }
        }
        return TRUE;
    }
    std::vector<double> px(n);
    std::vector<double> py(n);
    std::vector<bool> ok(n, false);
    if (destinationToSource)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            px[i] = x[i];
            py[i] = y[i];
            applyAffine(self.outputGeoTransform, px[i], py[i]);
        }
        transformPoints(*self.toInput, px, py, ok);
        for (std::size_t i = 0; i < n; ++i)
        {
            if (self.inputGeoreferenced)
                applyAffine(self.inputInverse, px[i], py[i]);
            else
            {
                // File coordinates name pixel centres.
                px[i] += 0.5;
                py[i] += 0.5;
            }
        }
    }
    else
    {
        if (!self.toOutput)
        {
            std::fill(success, success + count, FALSE);
            return FALSE;
        }
        for (std::size_t i = 0; i < n; ++i)
        {
            px[i] = x[i];
            py[i] = y[i];
            if (self.inputGeoreferenced)
                applyAffine(self.inputGeoTransform, px[i], py[i]);
            else
            {
                px[i] -= 0.5;
                py[i] -= 0.5;
            }
        }
        transformPoints(*self.toOutput, px, py, ok);
        for (std::size_t i = 0; i < n; ++i)
            applyAffine(self.outputInverse, px[i], py[i]);
    }
    for (std::size_t i = 0; i < n; ++i)
    {
        success[i] = ok[i] && std::isfinite(px[i]) && std::isfinite(py[i]) ? TRUE : FALSE;
        if (success[i])
        {
            x[i] = px[i];
            y[i] = py[i];
        }
    }
    return TRUE;
}

// The format follows the output's extension, or that of the image a temporary name stands for.
std::string lowerExtension(const std::string& path) { return imageExtension(path); }

GDALDriverH driverForOutput(const std::string& path, std::string& error)
{
    const std::string extension = lowerExtension(path);
    if (extension == "img")
        return GDALGetDriverByName("HFA");
    if (extension == "tif" || extension == "tiff")
        return GDALGetDriverByName("GTiff");
    if (!extension.empty())
        for (int i = 0; i < GDALGetDriverCount(); ++i)
        {
            GDALDriverH driver = GDALGetDriver(i);
            const char* raster = GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr);
            const char* create = GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr);
            const char* copy = GDALGetMetadataItem(driver, GDAL_DCAP_CREATECOPY, nullptr);
            const char* extensions = GDALGetMetadataItem(driver, GDAL_DMD_EXTENSIONS, nullptr);
            if (!raster || (!create && !copy) || !extensions)
                continue;
            const CPLStringList list(CSLTokenizeString(extensions));
            for (int k = 0; k < list.size(); ++k)
                if (EQUAL(list[k], extension.c_str()))
                    return driver;
        }
    error = "No image format can be written for the output file '" + path + "' (extension '" +
            extension + "').";
    return nullptr;
}

GDALResampleAlg resamplingOf(const std::string& interpolation, std::string& error)
{
    if (interpolation == "Nearest Neighbor")
        return GRA_NearestNeighbour;
    if (interpolation == "Bilinear Interpolation")
        return GRA_Bilinear;
    if (interpolation == "Cubic Convolution")
        return GRA_Cubic;
    error = "Unknown or unsupported interpolation method name: " + interpolation;
    return GRA_NearestNeighbour;
}

bool fileExists(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0;
}

struct DatasetCloser
{
    void operator()(void* dataset) const
    {
        if (dataset)
            GDALClose(static_cast<GDALDatasetH>(dataset));
    }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

bool buildOverviews(GDALDatasetH dataset)
{
    const int columns = GDALGetRasterXSize(dataset);
    const int rows = GDALGetRasterYSize(dataset);
    std::vector<int> factors;
    for (int factor = 2; std::max(columns, rows) / (factor / 2) > 64; factor *= 2)
        factors.push_back(factor);
    if (factors.empty())
        factors.push_back(2);
    return GDALBuildOverviews(dataset, "AVERAGE", static_cast<int>(factors.size()), factors.data(),
                              0, nullptr, nullptr, nullptr) == CE_None;
}
// The WKT of the EPSG definition when the projection has an EPSG code by the layer's rule (or
// PROJ's certain identification) and is equivalent to it, so that the output reads back with its
// code; else the WKT as it is.
std::string identifiedWkt(const std::string& wkt, const std::string& mapUnits)
{
    if (wkt.empty())
        return wkt;
    std::string result = wkt;
    OGRSpatialReference reference;
    ProParameters record;
    if (reference.importFromWkt(wkt.c_str()) == OGRERR_NONE &&
        proParametersFromSpatialReference(reference, record))
    {
        const int code = epsgCodeFromProParameters(record, mapUnits);
        OGRSpatialReference official;
        const char* options[] = {"CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
        char* text = nullptr;
        if (code > 0 && official.importFromEPSG(code) == OGRERR_NONE &&
            official.IsSame(&reference, options) && official.exportToWkt(&text) == OGRERR_NONE &&
            text)
            result = text;
        CPLFree(text);
    }
    CPLErrorReset();
    return result;
}
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// This machine's name as it may appear in a file name; a folder shared by several machines
// holds partial images of processes this one cannot see.
std::string hostTag()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "host";
    std::string tag;
    for (const char* c = name; *c != '\0' && tag.size() < 32; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-')
            tag += *c;
    return tag.empty() ? "host" : tag;
}

std::string partialPrefix(long pid)
{
    return std::string(PARTIAL_PREFIX) + hostTag() + "_" + std::to_string(pid) + "_";
}

bool processRuns(long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Removes a file or a folder with what it holds; symbolic links are removed, never followed.
void removeTree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string numberText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The warper's kernel scale for the whole grid: the reciprocal of the input pixels that one
// output pixel spans along each output axis at the grid's centre, at most 1.
void kernelScale(ModelTransformer& transformer, int columns, int rows, double& scaleX,
                 double& scaleY)
{
    scaleX = 1.0;
    scaleY = 1.0;
    const double cx = columns * 0.5;
    const double cy = rows * 0.5;
    double x[3] = {cx, cx + 1.0, cx};
    double y[3] = {cy, cy, cy + 1.0};
    double z[3] = {};
    int ok[3] = {};
    if (!transformModel(&transformer, TRUE, 3, x, y, z, ok) || !ok[0] || !ok[1] || !ok[2])
        return;
    const double spanX = std::hypot(x[1] - x[0], y[1] - y[0]);
    const double spanY = std::hypot(x[2] - x[0], y[2] - y[0]);
    if (std::isfinite(spanX) && spanX > 1.0)
        scaleX = 1.0 / spanX;
    if (std::isfinite(spanY) && spanY > 1.0)
        scaleY = 1.0 / spanY;
}
} // namespace

void removeDeadPartialImages(const std::string& outputFile)
{
    const std::string folder = folderOf(outputFile);
    const std::string prefix = std::string(PARTIAL_PREFIX) + hostTag() + "_";
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return;
    std::vector<std::string> dead;
    while (const dirent* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::size_t end = name.find('_', prefix.size());
        if (end == std::string::npos || end == prefix.size())
            continue;
        const std::string digits = name.substr(prefix.size(), end - prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const long pid = std::stol(digits);
        if (pid != static_cast<long>(::getpid()) && !processRuns(pid))
            dead.push_back(folder + "/" + name);
    }
    ::closedir(directory);
    for (const std::string& path : dead)
        removeTree(path);
}

bool gridSize(const WarpGrid& grid, int& columns, int& rows)
{
    if (!(grid.pixelSizeX > 0.0) || !(grid.pixelSizeY > 0.0))
        return false;
    const double c = std::llround((grid.lowerRightX - grid.upperLeftX) / grid.pixelSizeX) + 1.0;
    const double r =
        std::llround(std::fabs(grid.upperLeftY - grid.lowerRightY) / grid.pixelSizeY) + 1.0;
    if (!(c >= 1.0) || !(r >= 1.0) || c > 1e7 || r > 1e7)
        return false;
    columns = static_cast<int>(c);
    rows = static_cast<int>(r);
    return true;
}

bool warpImage(const WarpRequest& request, std::string& error)
{
    ensureGdal();
    ErrorScope scope(SOURCE, "IMAGINE::warpImage");
    std::string partialFolder;
    std::string temporary;
    GDALDriverH outputDriver = nullptr;
    GDALDriverH copyDriver = nullptr;
    const bool done = runInScope(
        scope,
        [&]
        {
            int columns = 0;
            int rows = 0;
            if (!gridSize(request.grid, columns, rows))
                scope.raise("The output grid is empty.", __LINE__);
            std::string reason;
            const GDALResampleAlg resampling = resamplingOf(request.interpolation, reason);
            if (!reason.empty())
                scope.raise(reason, __LINE__);
            outputDriver = driverForOutput(request.outputFile, reason);
            if (!outputDriver)
                scope.raise(reason, __LINE__);
            // A driver that can only copy (JPEG 2000, JPEG) gets a complete GeoTIFF of the warp,
            // which it encodes block by block.
            if (!GDALGetMetadataItem(outputDriver, GDAL_DCAP_CREATE, nullptr))
            {
                copyDriver = outputDriver;
                outputDriver = GDALGetDriverByName("GTiff");
            }

            auto transformer = std::make_unique<ModelTransformer>();
            transformer->toInput = buildModelTransform(request.model, reason);
            if (!transformer->toInput)
                scope.raise("The model cannot be used: " + reason, __LINE__);
            transformer->toOutput = buildReverseTransform(request.model);
            const Polynomial& forward = request.model.forward;
            if (request.model.kind == ModelDescription::Kind::Polynomial && forward.isValid())
                transformer->polynomial = forward;

            Dataset input(GDALOpen(request.inputFile.c_str(), GA_ReadOnly));
            if (!input)
                scope.raise("The image '" + request.inputFile + "' cannot be opened.", __LINE__);
            GDALDatasetH in = static_cast<GDALDatasetH>(input.get());
            transformer->inputGeoreferenced =
                GDALGetGeoTransform(in, transformer->inputGeoTransform) == CE_None &&
                GDALInvGeoTransform(transformer->inputGeoTransform, transformer->inputInverse);
            if (!transformer->inputGeoreferenced)
                CPLErrorReset();
            const int bands = GDALGetRasterCount(in);
            if (bands < 1)
                scope.raise("The image '" + request.inputFile + "' has no layers.", __LINE__);
            const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(in, 1));

            // Map y grows with the row when the lower right's y is the greater, as in file
            // coordinates.
            const double rowStep = request.grid.lowerRightY > request.grid.upperLeftY
                                       ? request.grid.pixelSizeY
                                       : -request.grid.pixelSizeY;
            const double gt[6] = {request.grid.upperLeftX - request.grid.pixelSizeX * 0.5,
                                  request.grid.pixelSizeX,
                                  0.0,
                                  request.grid.upperLeftY - rowStep * 0.5,
                                  0.0,
                                  rowStep};
            std::copy(gt, gt + 6, transformer->outputGeoTransform);
            if (!GDALInvGeoTransform(transformer->outputGeoTransform, transformer->outputInverse))
                scope.raise("The output grid is empty.", __LINE__);

            // The partial image lies in a hidden folder of this warp beside the output, whose
            // name no image pattern matches, under the output's own name, so that the driver
            // moves it into place with all its files. What warps that no longer run left there
            // goes first.
            const std::string folder = folderOf(request.outputFile);
            removeDeadPartialImages(request.outputFile);
            for (int attempt = 0; attempt < 1000 && partialFolder.empty(); ++attempt)
            {
                std::string candidate =
                    folder + "/" + partialPrefix(::getpid()) + std::to_string(attempt);
                if (::mkdir(candidate.c_str(), 0700) == 0)
                    partialFolder = candidate;
                else if (errno != EEXIST)
                    break;
            }
            if (partialFolder.empty())
                scope.raise("No temporary folder can be created in '" + folder + "'.", __LINE__);
            const std::size_t slash = request.outputFile.find_last_of('/');
            temporary = partialFolder + "/" +
                        (slash == std::string::npos ? request.outputFile
                                                    : request.outputFile.substr(slash + 1));
            const std::string copied = temporary;
            if (copyDriver)
                temporary += ".tif";

            CPLStringList options;
            if (outputDriver == GDALGetDriverByName("GTiff"))
            {
                options.SetNameValue("TILED", "YES");
                if (static_cast<double>(columns) * rows * bands * GDALGetDataTypeSizeBytes(type) >
                    3.5e9)
                    options.SetNameValue("BIGTIFF", "YES");
            }
            Dataset output(GDALCreate(outputDriver, temporary.c_str(), columns, rows, bands, type,
                                      options.List()));
            if (!output)
                scope.raise("The output image '" + request.outputFile + "' cannot be created.",
                            __LINE__);
            GDALDatasetH out = static_cast<GDALDatasetH>(output.get());
            GDALSetGeoTransform(out, const_cast<double*>(gt));
            const std::string wkt =
                identifiedWkt(request.model.projectionWkt, request.model.mapUnits);
            if (!wkt.empty())
                GDALSetProjection(out, wkt.c_str());
            // The output keeps the bands' colour tables and no-data values. When every band has
            // one, no-data pixels take no part in the interpolation and fill what lies outside,
            // as with gdalwarp.
            std::vector<double> noData;
            for (int b = 1; b <= bands; ++b)
            {
                GDALRasterBandH source = GDALGetRasterBand(in, b);
                GDALRasterBandH target = GDALGetRasterBand(out, b);
                const char* description = GDALGetDescription(source);
                if (description && *description)
                    GDALSetDescription(target, description);
                GDALSetRasterColorInterpretation(target, GDALGetRasterColorInterpretation(source));
                if (GDALColorTableH table = GDALGetRasterColorTable(source))
                    GDALSetRasterColorTable(target, table);
                int hasNoData = FALSE;
                const double value = GDALGetRasterNoDataValue(source, &hasNoData);
                if (hasNoData)
                {
                    GDALSetRasterNoDataValue(target, value);
                    noData.push_back(value);
                }
            }
            CPLErrorReset();
            scope.check(__LINE__);

            GDALWarpOptions* warp = GDALCreateWarpOptions();
            std::unique_ptr<GDALWarpOptions, void (*)(GDALWarpOptions*)> warpOwner(
                warp, &GDALDestroyWarpOptions);
            warp->hSrcDS = in;
            warp->hDstDS = out;
            warp->eResampleAlg = resampling;
            warp->nBandCount = bands;
            warp->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * bands));
            warp->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * bands));
            for (int b = 0; b < bands; ++b)
                warp->panSrcBands[b] = warp->panDstBands[b] = b + 1;
            // Sensor models cost much per point and are themselves no closer than a pixel:
            // GDAL's approximation (linear between exact points along each row, to an eighth
            // of a pixel, as gdalwarp does) carries them. Polynomials are evaluated exactly.
            std::unique_ptr<void, void (*)(void*)> approximation(nullptr,
                                                                 &GDALDestroyApproxTransformer);
            if (request.model.kind != ModelDescription::Kind::Polynomial)
                approximation.reset(
                    GDALCreateApproxTransformer(&transformModel, transformer.get(), 0.125));
            if (approximation)
            {
                warp->pfnTransformer = &GDALApproxTransform;
                warp->pTransformerArg = approximation.get();
            }
            else
            {
                warp->pfnTransformer = &transformModel;
                warp->pTransformerArg = transformer.get();
            }
            warp->dfWarpMemoryLimit = 64.0 * 1024 * 1024;
            // In the classic form: std::to_string follows the process locale's decimal comma.
            const std::string init = numberText(request.background);
            if (static_cast<int>(noData.size()) == bands)
            {
                warp->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * bands));
                warp->padfDstNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * bands));
                for (int b = 0; b < bands; ++b)
                    warp->padfSrcNoDataReal[b] = warp->padfDstNoDataReal[b] = noData[b];
                warp->papszWarpOptions =
                    CSLSetNameValue(warp->papszWarpOptions, "INIT_DEST", "NO_DATA");
            }
            else
                warp->papszWarpOptions =
                    CSLSetNameValue(warp->papszWarpOptions, "INIT_DEST", init.c_str());
            // The warper would widen the interpolation kernel by the scale of each chunk's input
            // box, which a turned grid enlarges, so that sharpness changed window by window. One
            // scale for the whole image: the input pixels per output pixel, widened only where
            // the output is coarser than the input.
            double scaleX = 1.0;
            double scaleY = 1.0;
            kernelScale(*transformer, columns, rows, scaleX, scaleY);
            warp->papszWarpOptions =
                CSLSetNameValue(warp->papszWarpOptions, "XSCALE", numberText(scaleX).c_str());
            warp->papszWarpOptions =
                CSLSetNameValue(warp->papszWarpOptions, "YSCALE", numberText(scaleY).c_str());
            // Samples along the edges of each chunk decide which input part it needs; a
            // strongly curved model still finds every input pixel.
            warp->papszWarpOptions = CSLSetNameValue(warp->papszWarpOptions, "SAMPLE_GRID", "YES");
            GDALWarpOperation operation;
            if (operation.Initialize(warp) != CE_None)
                scope.raise("The warp cannot be prepared.", __LINE__);
            // Small windows on whole blocks of the output, a row of windows after the other,
            // left to right: every block is written once and complete, and the input rows of
            // neighbouring windows overlap, so that a row of windows reads its input rows from
            // the block cache after the first time. A small window's input also stays in the
            // processor's cache. A window whose input needs more than the memory limit is split
            // further by the warper.
            int blockX = 0;
            int blockY = 0;
            GDALGetBlockSize(GDALGetRasterBand(out, 1), &blockX, &blockY);
            blockX = std::clamp(blockX, 1, columns);
            blockY = std::clamp(blockY, 1, rows);
            const int windowX = std::max(1, WINDOW_SIDE / blockX) * blockX;
            const int windowY = std::max(1, WINDOW_SIDE / blockY) * blockY;
            for (int y = 0; y < rows; y += windowY)
            {
                for (int x = 0; x < columns; x += windowX)
                    if (operation.ChunkAndWarpImage(x, y, std::min(windowX, columns - x),
                                                    std::min(windowY, rows - y)) != CE_None)
                        scope.raise("The image '" + request.inputFile + "' could not be rectified.",
                                    __LINE__);
                // The finished row of output blocks leaves the cache to the input rows.
                for (int b = 1; b <= bands; ++b)
                    if (GDALFlushRasterCache(GDALGetRasterBand(out, b)) != CE_None)
                        scope.raise("The output image '" + request.outputFile +
                                        "' could not be written.",
                                    __LINE__);
            }
            warp->pTransformerArg = nullptr;
            // A copied format brings its own resolution levels (JPEG 2000) or none.
            if (request.buildPyramids && !copyDriver && !buildOverviews(out))
                scope.raise("Pyramid layers of '" + request.outputFile + "' could not be built.",
                            __LINE__);
            scope.check(__LINE__);
            GDALDatasetH closing = static_cast<GDALDatasetH>(output.release());
            GDALClose(closing);
            if (scope.hasError())
                scope.raise("The output image '" + request.outputFile + "' could not be written.",
                            __LINE__);

            if (copyDriver)
            {
                Dataset warped(GDALOpen(temporary.c_str(), GA_ReadOnly));
                if (!warped)
                    scope.raise("The output image '" + request.outputFile +
                                    "' could not be written.",
                                __LINE__);
                CPLStringList copyOptions;
                for (const std::string& option : request.copyOptions)
                    copyOptions.AddString(option.c_str());
                GDALDatasetH encoded = GDALCreateCopy(copyDriver, copied.c_str(),
                                                      static_cast<GDALDatasetH>(warped.get()),
                                                      FALSE, copyOptions.List(), nullptr, nullptr);
                if (encoded)
                    GDALClose(encoded);
                warped.reset();
                GDALDeleteDataset(outputDriver, temporary.c_str());
                temporary = copied;
                outputDriver = copyDriver;
                if (!encoded || scope.hasError())
                    scope.raise("The output image '" + request.outputFile +
                                    "' could not be written.",
                                __LINE__);
            }

            // Complete: replace what was there and move the image into place.
            if (fileExists(request.outputFile))
            {
                GDALDriverH old = GDALIdentifyDriver(request.outputFile.c_str(), nullptr);
                if (old ? GDALDeleteDataset(old, request.outputFile.c_str()) != CE_None
                        : ::unlink(request.outputFile.c_str()) != 0)
                    scope.raise("The existing output image '" + request.outputFile +
                                    "' cannot be replaced.",
                                __LINE__);
            }
            if (GDALRenameDataset(outputDriver, request.outputFile.c_str(), temporary.c_str()) !=
                CE_None)
                scope.raise("The output image '" + request.outputFile + "' cannot be written.",
                            __LINE__);
            temporary.clear();
            return true;
        });
    if (!temporary.empty() && outputDriver)
    {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        if (fileExists(temporary))
            GDALDeleteDataset(outputDriver, temporary.c_str());
        CPLPopErrorHandler();
    }
    if (!partialFolder.empty())
        removeTree(partialFolder);
    if (!done)
        error = scope.getWhat().empty() ? "The image could not be rectified." : scope.getWhat();
    return done;
}
} // namespace IMAGINE
