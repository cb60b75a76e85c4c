/*
 * Builds synthetic satellite deliveries and a test site on disk from a SceneFixture. The core is
 * writeRawImage, which has the scene painted into an in-memory raster, averages that down to the
 * image's pixels, takes the RPC metadata from fitRpcs and writes a GeoTIFF. The DigitalGlobe and
 * GeoEye writers only lay out folders and file names around it, for images such as those of
 * sitePan and siteMul. The matching master image and a flat elevation model come from
 * writeSiteFiles. GDAL failures come back as false with a text in error, and files written before
 * the failure stay on disk.
 */
#include "support/SatelliteProductFixture.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_alg.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace TESTING
{
namespace
{
// The RPC terms without height (GDAL's order of the 20 terms): 1, L, P, LP, L², P², L³, LP²,
// L²P, P³.
const int TERMS[] = {0, 1, 2, 4, 7, 8, 11, 12, 14, 15};
// Entry i of TERMS is the slot of the i-th fitted term among GDAL's 20. The values in terms() must
// keep this same order, or coefficients() would put them in the wrong slots.
const int TERM_COUNT = 10;

void terms(double l, double p, double out[TERM_COUNT])
{
    const double values[] = {1, l, p, l * p, l * l, p * p, l * l * l, l * p * p, l * l * p, p * p * p};
    for (int i = 0; i < TERM_COUNT; ++i)
        out[i] = values[i];
}

// Least squares by the normal equations, solved with partial pivoting.
bool solve(std::vector<std::array<double, TERM_COUNT + 1>> normal, double result[TERM_COUNT])
{
    // Gauss-Jordan elimination: each column is cleared in all other rows, above and below, so no
    // back substitution is needed. The matrix came in by value, so the caller's copy is untouched.
    for (int c = 0; c < TERM_COUNT; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < TERM_COUNT; ++r)
            if (std::fabs(normal[r][c]) > std::fabs(normal[pivot][c]))
                pivot = r;
        if (std::fabs(normal[pivot][c]) < 1e-300)
            return false;
        std::swap(normal[c], normal[pivot]);
        for (int r = 0; r < TERM_COUNT; ++r)
            if (r != c)
            {
                // The factor is taken before the inner loop overwrites normal[r][c]. Starting at k
                // = c is enough because the pivot row is already zero to the left; k = TERM_COUNT
                // carries the right-hand side along.
                const double f = normal[r][c] / normal[c][c];
                for (int k = c; k <= TERM_COUNT; ++k)
                    normal[r][k] -= f * normal[c][k];
            }
    }
    for (int c = 0; c < TERM_COUNT; ++c)
        result[c] = normal[c][TERM_COUNT] / normal[c][c];
    return true;
}

// Gives 20 numbers separated by single spaces, with 17 digits so that each double survives the
// trip through text. Slots of terms with height stay 0, so {1} becomes a 1 followed by nineteen
// zeros.
std::string coefficients(const double fitted[TERM_COUNT])
{
    double all[20] = {};
    for (int i = 0; i < TERM_COUNT; ++i)
        all[TERMS[i]] = fitted[i];
    std::string text;
    char number[64];
    for (double value : all)
    {
        std::snprintf(number, sizeof number, "%s%.17g", text.empty() ? "" : " ", value);
        text += number;
    }
    return text;
}

// Owns the GDAL handles for both directions between EPSG 32632 and WGS 84. Copying is deleted
// because two owners would destroy the same handles twice.
struct Transformation
{
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OGRCoordinateTransformationH toWgs84 = nullptr;
    OGRCoordinateTransformationH toUtm = nullptr;
    Transformation()
    {
        OSRImportFromEPSG(utm, 32632);
        OSRImportFromEPSG(wgs84, 4326);
        // Traditional order makes x the longitude and y the latitude. EPSG 4326 itself puts
        // latitude first, which would swap the two in fitRpcs and writeElevationModel.
        OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
        OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        toWgs84 = OCTNewCoordinateTransformation(utm, wgs84);
        toUtm = OCTNewCoordinateTransformation(wgs84, utm);
    }
    ~Transformation()
    {
        OCTDestroyCoordinateTransformation(toWgs84);
        OCTDestroyCoordinateTransformation(toUtm);
        OSRDestroySpatialReference(utm);
        OSRDestroySpatialReference(wgs84);
    }
    Transformation(const Transformation&) = delete;
    Transformation& operator=(const Transformation&) = delete;
};

// RPCs mapping WGS 84 to the image's pixel grid (GDAL's convention), fitted on a grid of points.
bool fitRpcs(const RawImage& image, CPLStringList& rpc, std::string& error)
{
    Transformation transformation;
    // Thirteen positions along each axis give 169 points for ten unknowns per fit. They include
    // the image's edges: 400 columns are sampled from 0 to 400, 33.3 apart.
    const int steps = 12;
    std::vector<std::array<double, 4>> points; // lon, lat, column, row
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j)
        {
            const double column = image.columns * static_cast<double>(i) / steps;
            const double row = image.rows * static_cast<double>(j) / steps;
            double x = image.originX + column * image.pixelSize;
            double y = image.originY - row * image.pixelSize;
            if (!OCTTransform(transformation.toWgs84, 1, &x, &y, nullptr))
            {
                error = "cannot transform to WGS 84";
                return false;
            }
            // The bias shifts only the pixel side: the ground position stays true and the fit
            // learns the displaced pixel. With biasColumns = 3 the ground at column 200 is fitted
            // to 203.
            points.push_back({x, y, column + image.biasColumns, row + image.biasRows});
        }
    double minLon = 1e9, maxLon = -1e9, minLat = 1e9, maxLat = -1e9;
    for (const auto& p : points)
    {
        minLon = std::min(minLon, p[0]);
        maxLon = std::max(maxLon, p[0]);
        minLat = std::min(minLat, p[1]);
        maxLat = std::max(maxLat, p[1]);
    }
    const double lonOff = (minLon + maxLon) / 2, latOff = (minLat + maxLat) / 2;
    const double lonScale = (maxLon - minLon) / 2, latScale = (maxLat - minLat) / 2;
    // Normalises pixels as longitude and latitude above, to -1 to 1: with 400 columns, 0 becomes
    // -1, 200 becomes 0 and 400 becomes 1. The bias is left out, so a biased pixel may lie
    // slightly beyond.
    const double sampOff = image.columns / 2.0, lineOff = image.rows / 2.0;
    const double sampScale = image.columns / 2.0, lineScale = image.rows / 2.0;
    double fitted[2][TERM_COUNT];
    for (int target = 0; target < 2; ++target)
    {
        std::vector<std::array<double, TERM_COUNT + 1>> normal(TERM_COUNT);
        for (auto& row : normal)
            row.fill(0.0);
        for (const auto& p : points)
        {
            double t[TERM_COUNT];
            terms((p[0] - lonOff) / lonScale, (p[1] - latOff) / latScale, t);
            const double value = target == 0 ? (p[2] - sampOff) / sampScale
                                             : (p[3] - lineOff) / lineScale;
            for (int a = 0; a < TERM_COUNT; ++a)
            {
                // Adds this point's share to the normal equations: products of term pairs on the
                // left, term times target in the extra last column, which solve() takes as the
                // right-hand side.
                for (int b = 0; b < TERM_COUNT; ++b)
                    normal[a][b] += t[a] * t[b];
                normal[a][TERM_COUNT] += t[a] * value;
            }
        }
        if (!solve(normal, fitted[target]))
        {
            error = "cannot fit the RPCs";
            return false;
        }
    }
    // The other entries are zero, so the denominator is constantly 1 and the RPC quotient is a
    // plain cubic polynomial, which a linear least-squares fit can determine.
    const double denominator[TERM_COUNT] = {1};
    const auto number = [](double value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        return std::string(text);
    };
    rpc.SetNameValue("LINE_OFF", number(lineOff).c_str());
    rpc.SetNameValue("SAMP_OFF", number(sampOff).c_str());
    rpc.SetNameValue("LAT_OFF", number(latOff).c_str());
    rpc.SetNameValue("LONG_OFF", number(lonOff).c_str());
    rpc.SetNameValue("HEIGHT_OFF", "100");
    rpc.SetNameValue("LINE_SCALE", number(lineScale).c_str());
    rpc.SetNameValue("SAMP_SCALE", number(sampScale).c_str());
    rpc.SetNameValue("LAT_SCALE", number(latScale).c_str());
    rpc.SetNameValue("LONG_SCALE", number(lonScale).c_str());
    rpc.SetNameValue("HEIGHT_SCALE", "500");
    rpc.SetNameValue("LINE_NUM_COEFF", coefficients(fitted[1]).c_str());
    rpc.SetNameValue("LINE_DEN_COEFF", coefficients(denominator).c_str());
    rpc.SetNameValue("SAMP_NUM_COEFF", coefficients(fitted[0]).c_str());
    rpc.SetNameValue("SAMP_DEN_COEFF", coefficients(denominator).c_str());

    // GDAL's RPC transformer may place pixel centres differently from the fit: measure at the
    // centre and move the offsets by what it differs.
    GDALRPCInfoV2 info;
    if (!GDALExtractRPCInfoV2(rpc.List(), &info))
    {
        error = "incomplete RPCs";
        return false;
    }
    char** options = CSLSetNameValue(nullptr, "RPC_HEIGHT", "100");
    void* transformer = GDALCreateRPCTransformerV2(&info, FALSE, 0.0, options);
    CSLDestroy(options);
    if (transformer == nullptr)
    {
        error = "GDAL refuses the RPCs";
        return false;
    }
    const auto& centre = points[points.size() / 2];
    double x = centre[0], y = centre[1], z = 0.0;
    int ok = 0;
    GDALRPCTransform(transformer, FALSE, 1, &x, &y, &z, &ok);
    GDALDestroyRPCTransformer(transformer);
    if (!ok)
    {
        error = "GDAL cannot apply the RPCs";
        return false;
    }
    rpc.SetNameValue("SAMP_OFF", number(sampOff + (centre[2] - x)).c_str());
    rpc.SetNameValue("LINE_OFF", number(lineOff + (centre[3] - y)).c_str());
    return true;
}
} // namespace

bool writeRawImage(const SceneFixture& scene, const std::string& path, const RawImage& image,
                   std::string& error)
{
    GDALAllRegister();
    const std::array<double, 6> grid = {image.originX, image.pixelSize, 0.0,
                                        image.originY, 0.0, -image.pixelSize};
    // A factor below 1 counts as 1. For siteMul's 102 columns of 20 m and factor 4, the scene is
    // painted on 408 columns of 5 m over the same extent.
    const int k = std::max(1, image.supersampling);
    const int sampledColumns = image.columns * k;
    const int sampledRows = image.rows * k;
    const std::array<double, 6> sampledGrid = {image.originX, image.pixelSize / k, 0.0,
                                               image.originY, 0.0, -image.pixelSize / k};
    // The address of image keeps the names of images alive at the same time apart, as GDAL's
    // memory file system is shared by the whole process.
    const std::string grey = "/vsimem/raw-image-" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(&image)) + ".tif";
    if (!scene.write(grey, sampledColumns, sampledRows, sampledGrid, 32632, error))
        return false;
    std::vector<GByte> samples(static_cast<std::size_t>(sampledColumns) * sampledRows);
    GDALDatasetH source = GDALOpen(grey.c_str(), GA_ReadOnly);
    const bool read = source != nullptr &&
                      GDALRasterIO(GDALGetRasterBand(source, 1), GF_Read, 0, 0, sampledColumns,
                                   sampledRows, samples.data(), sampledColumns, sampledRows,
                                   GDT_Byte, 0, 0) == CE_None;
    if (source != nullptr)
        GDALClose(source);
    // A /vsimem/ file holds its memory until unlinked. This comes before the check so that a
    // failed read also cleans up.
    VSIUnlink(grey.c_str());
    if (!read)
    {
        error = "cannot read the scene back";
        return false;
    }
    std::vector<double> values(static_cast<std::size_t>(image.columns) * image.rows, 0.0);
    // Integer division sends k x k samples to one pixel, each with weight 1 / k²: with k = 4,
    // sample rows 0 to 3 feed row 0. The mean keeps its fraction until the bands are written.
    for (int r = 0; r < sampledRows; ++r)
        for (int c = 0; c < sampledColumns; ++c)
            values[static_cast<std::size_t>(r / k) * image.columns + c / k] +=
                samples[static_cast<std::size_t>(r) * sampledColumns + c] / double(k * k);
    CPLStringList rpc;
    if (!fitRpcs(image, rpc, error))
        return false;
    char** options = CSLSetNameValue(nullptr, image.rpcFile == RawImage::RpcFile::RPB ? "RPB" : "RPCTXT", "YES");
    options = CSLSetNameValue(options, "TILED", "YES");
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), image.columns,
                                      image.rows, image.bands, image.type, options);
    CSLDestroy(options);
    if (dataset == nullptr)
    {
        error = "cannot create " + path + ": " + CPLGetLastErrorMsg();
        return false;
    }
    // The C interface takes a non-const pointer but only reads the numbers. After a first failure
    // done skips the later steps, while the reference and the dataset are still released.
    bool done = GDALSetGeoTransform(dataset, const_cast<double*>(grid.data())) == CE_None;
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    done = done && OSRImportFromEPSG(reference, 32632) == OGRERR_NONE &&
           GDALSetSpatialRef(dataset, reference) == CE_None;
    OSRDestroySpatialReference(reference);
    done = done && GDALSetMetadata(dataset, rpc.List(), "RPC") == CE_None;
    std::vector<double> band(values.size());
    for (int b = 1; b <= image.bands && done; ++b)
    {
        // Grey 100 becomes 400 in band 1 and 700 in band 4. With four bands the largest value is
        // 255 x 7 = 1785, which fits UInt16 but not Byte.
        const double factor = image.type == GDT_Byte ? 1.0 : static_cast<double>(b + 3);
        for (std::size_t i = 0; i < values.size(); ++i)
            band[i] = values[i] * factor;
        done = GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, 0, image.columns,
                            image.rows, band.data(), image.columns, image.rows, GDT_Float64, 0,
                            0) == CE_None;
    }
    GDALClose(dataset);
    if (!done)
        error = "cannot write " + path + ": " + CPLGetLastErrorMsg();
    return done;
}

bool writeElevationModel(const std::string& path, double minX, double minY, double maxX,
                         double maxY, double height, std::string& error)
{
    GDALAllRegister();
    Transformation transformation;
    // The corners run south-west, south-east, north-east, north-west. A UTM box is slightly turned
    // in degrees, so the extremes are taken over all four; the margin of 0.05 degrees is about 5.5
    // km in latitude.
    double xs[4] = {minX, maxX, maxX, minX};
    double ys[4] = {minY, minY, maxY, maxY};
    if (!OCTTransform(transformation.toWgs84, 4, xs, ys, nullptr))
    {
        error = "cannot transform to WGS 84";
        return false;
    }
    const double west = *std::min_element(xs, xs + 4) - 0.05;
    const double east = *std::max_element(xs, xs + 4) + 0.05;
    const double south = *std::min_element(ys, ys + 4) - 0.05;
    const double north = *std::max_element(ys, ys + 4) + 0.05;
    const int size = 50;
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), size, size, 1, GDT_Float32, nullptr);
    if (dataset == nullptr)
    {
        error = "cannot create " + path;
        return false;
    }
    double grid[6] = {west, (east - west) / size, 0.0, north, 0.0, -(north - south) / size};
    bool done = GDALSetGeoTransform(dataset, grid) == CE_None;
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    done = done && OSRImportFromEPSG(reference, 4326) == OGRERR_NONE &&
           GDALSetSpatialRef(dataset, reference) == CE_None;
    OSRDestroySpatialReference(reference);
    done = done && GDALFillRaster(GDALGetRasterBand(dataset, 1), height, 0.0) == CE_None;
    GDALClose(dataset);
    if (!done)
        error = "cannot write " + path;
    return done;
}
const char* const DIGITAL_GLOBE_SCENE = "052345678010_01";
// 480 pixels of 5 m from this corner span 2400 m, exactly the box of siteScene(), so the two must
// change together.
const std::array<double, 6> SITE_MASTER_GRID = {500000, 5, 0, 5600000, 0, -5};

SceneFixture siteScene()
{
    return SceneFixture(500000, 5597600, 502400, 5600000, 110.0, 15.0, 40.0, 16, 15.0);
}

// The corner lies 200 m inside the site's box, and 400 x 5 m = 2000 m leaves 200 m on the far
// sides too, enough for siteMul's extra 20 m pixel.
RawImage sitePan(double biasColumns, double biasRows, RawImage::RpcFile rpcFile)
{
    RawImage image;
    image.columns = image.rows = 400;
    image.originX = 500200;
    image.originY = 5599800;
    image.pixelSize = 5.0;
    image.biasColumns = biasColumns;
    image.biasRows = biasRows;
    image.rpcFile = rpcFile;
    return image;
}

RawImage siteMul(const RawImage& pan)
{
    const double factor = 4.0;
    RawImage image = pan;
    // 400 / 4 + 2 = 102. The division is integral, so the margin on the right and at the bottom is
    // a full MUL pixel only if the PAN size is a multiple of 4.
    image.columns = pan.columns / 4 + 2;
    image.rows = pan.rows / 4 + 2;
    image.pixelSize = pan.pixelSize * factor;
    // Needs the new pixel size, so it must follow that assignment: the corner moves from 500200 to
    // 500180.
    image.originX -= image.pixelSize;
    image.originY += image.pixelSize;
    image.bands = 4;
    // The bias counts pixels, so it is divided to remain the same ground distance: 8 PAN pixels of
    // 5 m and 2 MUL pixels of 20 m are both 40 m.
    image.biasColumns /= factor;
    image.biasRows /= factor;
    image.supersampling = 4;
    return image;
}

// A null mul gives a product with PAN only. The kind of side file comes from each image's rpcFile
// and is not set here.
bool writeDigitalGlobeProduct(const SceneFixture& scene, const std::string& productFolder,
                              const RawImage& pan, const RawImage* mul, std::string& error)
{
    const std::string sceneFolder = productFolder + "/" + DIGITAL_GLOBE_SCENE + "/";
    const std::string name = std::string(DIGITAL_GLOBE_SCENE) + "_P001";
    // Creates missing parents and accepts existing folders; a failure throws
    // std::filesystem::filesystem_error and does not go through error.
    std::filesystem::create_directories(sceneFolder + name + "_PAN");
    if (!writeRawImage(scene, sceneFolder + name + "_PAN/10JAN01105000-P2AS-" + name + ".tif", pan,
                       error))
        return false;
    if (mul == nullptr)
        return true;
    std::filesystem::create_directories(sceneFolder + name + "_MUL");
    return writeRawImage(scene, sceneFolder + name + "_MUL/10JAN01105000-M2AS-" + name + ".tif",
                         *mul, error);
}

bool writeGeoEyeProduct(const SceneFixture& scene, const std::string& productFolder,
                        const RawImage& pan, const RawImage& mul, std::string& error)
{
    const std::string sceneFolder = productFolder + "/po_123456_0000000/";
    std::filesystem::create_directories(sceneFolder);
    // MUL is written only after PAN succeeded, so error describes the first failure.
    return writeRawImage(scene, sceneFolder + "po_123456_pan_0000000.tif", pan, error) &&
           writeRawImage(scene, sceneFolder + "po_123456_bgrn_0000000.tif", mul, error);
}

bool writeSiteFiles(const SceneFixture& scene, const std::string& siteFolder, int columns,
                    int rows, const std::array<double, 6>& masterGrid, std::string& error)
{
    std::filesystem::create_directories(siteFolder + "/Master");
    std::filesystem::create_directories(siteFolder + "/dem");
    if (!scene.write(siteFolder + "/Master/master.tif", columns, rows, masterGrid, 32632, error))
        return false;
    // masterGrid[5] is negative for a north-up grid, so adding gives the lower edge: 5600000 + 480
    // x -5 = 5597600.
    const double maxX = masterGrid[0] + columns * masterGrid[1];
    const double minY = masterGrid[3] + rows * masterGrid[5];
    if (!writeElevationModel(siteFolder + "/dem/dem.tif", masterGrid[0], minY, maxX,
                             masterGrid[3], 100.0, error))
        return false;
    // The temporary stream closes at the end of the statement. The path is written as siteFolder
    // was given, relative or not.
    std::ofstream(siteFolder + "/dem.txt") << siteFolder << "/dem/dem.tif\n";
    return true;
}
} // namespace TESTING
