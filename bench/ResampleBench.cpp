// The program "resampleprocess" next to gdalwarp on the same grid (-te, -tr), with the same
// resampling and the same transformation (-order with the same control points): an N x N x 3
// UInt16 GeoTIFF, polynomial models of order 1 and 3, nearest neighbour and cubic convolution.
// Prints wall time, processor time and peak memory of both and their ratios (ours / gdalwarp),
// for every size (the smaller sizes show whether the memory grows with the image).
//   bench_resample [toolkit program folder] [N ...]   (default folder: the build's)
// Without sizes: $RESAMPLE_BENCH_SIZES (blank-separated), else "2000 8000". Every program runs
// $RESAMPLE_BENCH_REPEAT times (default 2); the best time and the largest peak are printed.
//   bench_resample --jp2 [toolkit program folder] [N ...]   (default sizes "4000 8000")
// rectifies an N x N x 3 Byte GeoTIFF (order 1, nearest neighbour) to JPEG 2000 at compression
// ratio 10, next to gdalwarp to GeoTIFF followed by gdal_translate -of JP2OpenJPEG with the same
// options; both steps of the baseline count together.
#include "BenchSupport.h"
#include "platform/imagine/GeometricModel.h"
#include "platform/imagine/PreferenceStore.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Run = BENCH::SpawnedRun;

Run runProcess(const std::vector<std::string>& arguments)
{
    return BENCH::spawnProgram(arguments, false);
}

// Map position of the input image's upper left corner. The geotransform in writeImageHere, the
// rotation centre in toOutput and the control points in prepare all use it, so they describe the
// same image.
const double ORIGIN_X = 500000.0;
const double ORIGIN_Y = 5600000.0;

// Needs the GDAL drivers registered before the call; main does that, and the forked child inherits
// them. Bands are written one after the other, row by row, so one row of memory is enough at any
// size.
bool writeImageHere(const std::string& path, int size, GDALDataType type)
{
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), size, size, 3, type, nullptr);
    if (dataset == nullptr)
        return false;
    // One map unit per pixel, north up: column c and row r have their outer corner at ORIGIN_X + c
    // and ORIGIN_Y - r. The half-pixel offsets in prepare rest on this.
    double transform[6] = {ORIGIN_X, 1, 0, ORIGIN_Y, 0, -1};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 25832);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
    std::vector<unsigned short> row(static_cast<std::size_t>(size));
    for (int band = 1; band <= 3; ++band)
        for (int y = 0; y < size; ++y)
        {
            // The buffer stays 16 bits wide for both types and GDAL converts on writing. The
            // modulo keeps Byte values below 256, so the pattern wraps instead of saturating: x =
            // 100, y = 10, band 1 gives 1830, stored as 1830 in UInt16 and as 38 in Byte.
            for (int x = 0; x < size; ++x)
                row[static_cast<std::size_t>(x)] = static_cast<unsigned short>(
                    (x * 7 + y * 13 + band * 1000) % (type == GDT_Byte ? 256 : 65536));
            if (GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Write, 0, y, size, 1, row.data(),
                             size, 1, GDT_UInt16, 0, 0) != CE_None)
            {
                GDALClose(dataset);
                return false;
            }
        }
    GDALClose(dataset);
    return true;
}

// Written by a child process, so that GDAL's cache of the writing never counts in the peak
// memory of the programs measured (which start from this process).
bool writeImage(const std::string& path, int size, GDALDataType type = GDT_UInt16)
{
    const pid_t child = ::fork();
    // _exit leaves without running exit handlers or flushing the stdio buffers copied from the
    // parent, so pending output is not printed a second time.
    if (child == 0)
        ::_exit(writeImageHere(path, size, type) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal counts as a failure just like one that exits with 1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the input map position (x, y) lies on the output map: a rotation by 3° and a scale of
// 1.02 about the image centre, bent by a few pixels for order 3.
std::array<double, 2> toOutput(int order, int size, double x, double y)
{
    // The y axis points up while rows run down, hence the minus sign for cy: size 2000 gives the
    // centre (501000, 5599000).
    const double cx = ORIGIN_X + size * 0.5;
    const double cy = ORIGIN_Y - size * 0.5;
    const double a = 3.0 * 3.14159265358979323846 / 180.0;
    const double s = 1.02;
    const double dx = x - cx;
    const double dy = y - cy;
    // The constant shift moves the centre itself, by 25 to the east and 40 to the south, so the
    // output grid does not simply sit on top of the input's.
    double ox = cx + s * (std::cos(a) * dx - std::sin(a) * dy) + 25.0;
    double oy = cy + s * (std::sin(a) * dx + std::cos(a) * dy) - 40.0;
    if (order >= 3)
    {
        // u and v run from -1 to 1 across the image, so the bend grows with the size and keeps the
        // same shape. At a corner with u = v = 1 and size 2000 it is 8 in x and 6 in y. Both terms
        // are of third degree, beyond what an order 1 model can follow.
        const double u = dx / (size * 0.5);
        const double v = dy / (size * 0.5);
        ox += 0.004 * size * u * u * v;
        oy += 0.003 * size * v * v * v;
    }
    return {ox, oy};
}

// Outer edges of the output grid in map units, not pixel centres. prepare fills it, and both
// command lines are derived from it, which keeps the two programs on the same pixels.
struct Grid
{
    double minX, minY, maxX, maxY;
};

struct Case
{
    // Degree of the fitted polynomial, also handed to gdalwarp as -order and used by toOutput to
    // decide whether to bend.
    int order;
    std::string ours;     // interpolation of resampleprocess
    std::string baseline; // -r of gdalwarp
};

// The classic locale guarantees a decimal point and no digit grouping, and 17 significant digits
// are enough to bring back the same double.
std::string number(double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(17);
    text << value;
    return text.str();
}

// Six decimals hold the half-metre positions of the grid exactly, as in 500000.500000.
std::string fixed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Writes the model file and the control-point VRT of gdalwarp; the grid is the extent of the
// image's outer edges on the output map, on whole metres.
bool prepare(int order, int size, const std::string& input, const std::string& modelFile,
             const std::string& vrt, Grid& grid, const char* dataType = "UInt16")
{
    // Parallel lists: entry k of all four belongs to the same control point. inX and inY are
    // positions on the input map, refX and refY the matching ones on the output map.
    std::vector<double> inX, inY, refX, refY;
    std::ostringstream gcps;
    gcps.imbue(std::locale::classic());
    gcps.precision(17);
    // Seven points each way make 49 control points, well above the 10 coefficients per coordinate
    // of an order 3 polynomial.
    const int steps = 6;
    for (int j = 0; j <= steps; ++j)
        for (int i = 0; i <= steps; ++i)
        {
            // File positions of pixel centres, and their map positions.
            const double c = (size - 1.0) * i / steps;
            // The points span the centres of the first and last pixels, so they may fall between
            // pixels: for size 2000, step 1 lies at 333.17 and step 6 at 1999.
            const double r = (size - 1.0) * j / steps;
            const double x = ORIGIN_X + c + 0.5;
            const double y = ORIGIN_Y - r - 0.5;
            const auto out = toOutput(order, size, x, y);
            inX.push_back(x);
            inY.push_back(y);
            refX.push_back(out[0]);
            refY.push_back(out[1]);
            // GDAL counts Pixel and Line from the outer corner of the image, so the centre of the
            // first pixel is 0.5. The id is taken after the push and therefore starts at 1.
            gcps << "    <GCP Id=\"" << inX.size() << "\" Pixel=\"" << c + 0.5 << "\" Line=\""
                 << r + 0.5 << "\" X=\"" << out[0] << "\" Y=\"" << out[1] << "\"/>\n";
        }
    IMAGINE::ModelDescription model;
    model.title = "Polynomial";
    model.kind = IMAGINE::ModelDescription::Kind::Polynomial;
    model.mapUnits = "meters";
    model.projectionName = "UTM";
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 25832);
    // OSRExportToWkt allocates the text and the caller frees it with CPLFree. A null result
    // becomes an empty string, as std::string must not be built from null.
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    model.projectionWkt = wkt ? wkt : "";
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    const unsigned n = static_cast<unsigned>(order);
    // Both directions are fitted from the same points, with the two pairs of lists swapped:
    // forward starts from the output positions, reverse from the input positions. The inverse of
    // an order 3 polynomial is in general no polynomial, so one cannot simply be derived from the
    // other.
    if (!IMAGINE::fitPolynomial(n, refX, refY, inX, inY, model.forward) ||
        !IMAGINE::fitPolynomial(n, inX, inY, refX, refY, model.reverse))
        return false;
    std::string error;
    if (!IMAGINE::writeModelFile(modelFile, model, error))
    {
        std::printf("model file: %s\n", error.c_str());
        return false;
    }

    // Starts inside out, so that the first point replaces all four bounds.
    grid = {1e300, 1e300, -1e300, -1e300};
    // With order 3 the image edges become curves whose extremes can lie between the corners, so
    // 101 points along each edge are transformed rather than the four corners alone.
    for (int k = 0; k <= 100; ++k)
    {
        const double t = size * k / 100.0;
        // Distances to the right of and down from the upper left corner, for the top, bottom, left
        // and right edge in turn. They reach 0 and size, the outer edges, unlike the control
        // points, which stop at the pixel centres.
        for (const auto& edge : std::vector<std::array<double, 2>>{
                 {t, 0.0}, {t, double(size)}, {0.0, t}, {double(size), t}})
        {
            const auto out = toOutput(order, size, ORIGIN_X + edge[0], ORIGIN_Y - edge[1]);
            grid.minX = std::min(grid.minX, out[0]);
            grid.maxX = std::max(grid.maxX, out[0]);
            grid.minY = std::min(grid.minY, out[1]);
            grid.maxY = std::max(grid.maxY, out[1]);
        }
    }
    // Rounding outwards keeps the whole image inside the grid and makes its width and height whole
    // numbers, so pixels of 1 fill it without a remainder.
    grid = {std::floor(grid.minX), std::floor(grid.minY), std::ceil(grid.maxX),
            std::ceil(grid.maxY)};

    // The VRT holds no pixels, only the control points and a reference to the input, so the input
    // must stay in place until the last gdalwarp run.
    std::ofstream file(vrt);
    file << "<VRTDataset rasterXSize=\"" << size << "\" rasterYSize=\"" << size << "\">\n"
         << "  <GCPList Projection=\"EPSG:25832\">\n"
         << gcps.str() << "  </GCPList>\n";
    // The declared type has to match the image that was written; otherwise gdalwarp would work on
    // converted values. The JPEG 2000 comparison therefore passes "Byte".
    for (int band = 1; band <= 3; ++band)
        file << "  <VRTRasterBand dataType=\"" << dataType << "\" band=\"" << band << "\">\n"
             << "    <SimpleSource><SourceFilename relativeToVRT=\"0\">" << input
             << "</SourceFilename><SourceBand>" << band << "</SourceBand></SimpleSource>\n"
             << "  </VRTRasterBand>\n";
    file << "</VRTDataset>\n";
    return static_cast<bool>(file);
}

// Our program on the grid, the model file kept for the next round (no "-deleteflag").
std::vector<std::string> resampleprocessRun(const std::string& bin, const std::string& input,
                                            const std::string& output, const std::string& model,
                                            const std::string& interpolation, const Grid& grid)
{
    // The -map corners are centres of the corner pixels, upper left first, hence half a pixel
    // inside the grid. A grid from 499900 to 502100 gives 499900.5 to 502099.5, which is 2200
    // columns of 1, the same number gdalwarp gets from the outer edges.
    return {bin + "/resampleprocess",
            input,
            output,
            "-model",
            model,
            "-interpolationtype",
            interpolation,
            "-units",
            "meters",
            "-proj",
            "UTM",
            "-map",
            fixed(grid.minX + 0.5),
            fixed(grid.maxY - 0.5),
            fixed(grid.maxX - 0.5),
            fixed(grid.minY + 0.5),
            "1.000000",
            "1.000000",
            "-boundaryvalue",
            "0",
            "-zero",
            "0"};
}

// gdalwarp on the same grid with the control points of the VRT, to a tiled GeoTIFF.
std::vector<std::string> gdalwarpRun(int order, const std::string& resampling, const Grid& grid,
                                     const std::string& vrt, const std::string& output)
{
    // -te takes the outer edges in the order xmin ymin xmax ymax, so the grid goes in unchanged.
    // -order makes gdalwarp fit its own polynomial to the control points of the VRT.
    return {"gdalwarp",
            "-q",
            "-order",
            std::to_string(order),
            "-r",
            resampling,
            "-te",
            number(grid.minX),
            number(grid.minY),
            number(grid.maxX),
            number(grid.maxY),
            "-tr",
            "1",
            "1",
            "-dstnodata",
            "None",
            "-co",
            "TILED=YES",
            vrt,
            output};
}

struct Result
{
    Run ours;
    Run baseline;
};

Result compare(const std::string& bin, const std::string& folder, int size, const Case& c,
               const std::string& input, int repeats)
{
    Result result;
    // Both names are the same for every case, so each call overwrites or recreates them; cases
    // cannot run at the same time in one folder.
    const std::string model = folder + "/model.gms";
    const std::string vrt = folder + "/gcps.vrt";
    Grid grid{};
    if (!prepare(c.order, size, input, model, vrt, grid))
    {
        std::printf("cannot prepare order %d\n", c.order);
        return result;
    }
    const std::string ours = folder + "/ours.tif";
    const std::string base = folder + "/base.tif";
    // Each program runs `repeats` times, by turns; the best time and the largest peak count.
    auto keep = [](Run& best, const Run& run, bool first)
    {
        // Wall and processor time are minimised separately and may come from different runs. The
        // first run is taken unconditionally, since there is nothing measured to compare it with
        // yet.
        if (first || run.seconds < best.seconds)
            best.seconds = run.seconds;
        if (first || run.cpuSeconds < best.cpuSeconds)
            best.cpuSeconds = run.cpuSeconds;
        best.peakKilobytes = std::max(best.peakKilobytes, run.peakKilobytes);
        // The first non-zero status sticks: runs ending with 0, 3, 0 leave 3, so one failed repeat
        // marks the whole row as failed.
        best.status = first || best.status == 0 ? run.status : best.status;
    };
    for (int repeat = 0; repeat < repeats; ++repeat)
    {
        keep(result.ours, runProcess(resampleprocessRun(bin, input, ours, model, c.ours, grid)),
             repeat == 0);
        ::unlink(ours.c_str());
        // The outputs are deleted after every run, so each run creates its file anew. gdalwarp
        // would otherwise warp into the existing file, which is different work.
        keep(result.baseline, runProcess(gdalwarpRun(c.order, c.baseline, grid, vrt, base)),
             repeat == 0);
        ::unlink(base.c_str());
    }
    ::unlink(vrt.c_str());
    ::unlink(model.c_str());
    return result;
}

// Gives 0 when there is no baseline value, so the table shows 0.00 instead of an infinity.
double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// The rectification to JPEG 2000 (ratio 10, from the preference) against gdalwarp and
// gdal_translate; the baseline's time is the sum of its two steps, its peak the larger one.
Result compareJpeg2000(const std::string& bin, const std::string& folder, int size,
                       const std::string& input, int repeats)
{
    Result result;
    const std::string model = folder + "/model.gms";
    const std::string vrt = folder + "/gcps.vrt";
    Grid grid{};
    if (!prepare(1, size, input, model, vrt, grid, "Byte"))
        return result;
    const std::string ours = folder + "/ours.jp2";
    const std::string warped = folder + "/base.tif";
    const std::string base = folder + "/base.jp2";
    for (int repeat = 0; repeat < repeats; ++repeat)
    {
        Run run = runProcess(resampleprocessRun(bin, input, ours, model, "Nearest Neighbor", grid));
        ::unlink(ours.c_str());
        Run warp = runProcess(gdalwarpRun(1, "near", grid, vrt, warped));
        // QUALITY is a percentage of the raw size, so 10 corresponds to compression ratio 10. This
        // step reads the warped file, which may be deleted only afterwards.
        Run encode = runProcess({"gdal_translate", "-q", "-of", "JP2OpenJPEG", "-co", "CODEC=JP2",
                                 "-co", "QUALITY=10", warped, base});
        ::unlink(warped.c_str());
        ::unlink(base.c_str());
        Run baseline = warp;
        baseline.seconds += encode.seconds;
        baseline.cpuSeconds += encode.cpuSeconds;
        // The two steps run one after the other, so their memory never adds up. A warp of 3 s and
        // 200 MiB followed by an encoding of 5 s and 150 MiB counts as 8 s and 200 MiB.
        baseline.peakKilobytes = std::max(warp.peakKilobytes, encode.peakKilobytes);
        baseline.status = warp.status != 0 ? warp.status : encode.status;
        // Unlike in compare, the processor time comes from the run with the best wall time, so the
        // two figures belong together.
        if (repeat == 0 || run.seconds < result.ours.seconds)
            result.ours.seconds = run.seconds, result.ours.cpuSeconds = run.cpuSeconds;
        if (repeat == 0 || baseline.seconds < result.baseline.seconds)
            result.baseline.seconds = baseline.seconds,
            result.baseline.cpuSeconds = baseline.cpuSeconds;
        result.ours.peakKilobytes = std::max(result.ours.peakKilobytes, run.peakKilobytes);
        result.baseline.peakKilobytes =
            std::max(result.baseline.peakKilobytes, baseline.peakKilobytes);
        // A later success does not clear an earlier failure; a later failure replaces its status.
        if (repeat == 0 || run.status != 0)
            result.ours.status = run.status;
        if (repeat == 0 || baseline.status != 0)
            result.baseline.status = baseline.status;
    }
    ::unlink(vrt.c_str());
    ::unlink(model.c_str());
    return result;
}

int benchJpeg2000(const std::string& bin, std::vector<int> sizes, int repeats,
                  const BENCH::BenchFolder& folder)
{
    // The sizes are passed by value, so the defaults can be filled in here without touching the
    // caller's list.
    if (sizes.empty())
        sizes = {4000, 8000};
    IMAGINE::PreferenceStore store;
    IMAGINE::PreferenceStore::Value ratioTen;
    ratioTen.number = 10.0;
    // A failure is only reported and the measurement goes on, so a "preference:" line above the
    // table means that the ratio of 10 was not stored.
    if (!store.put("ej2k", "greyscale_compression_ratio", IMAGINE::PreferenceStore::Kind::Number,
                   ratioTen))
        std::printf("preference: %s\n", store.getErrorText().c_str());
    std::printf("  %-11s | %8s %8s %8s | %8s %8s %8s | %6s %6s %6s\n", "image", "ours s", "cpu s",
                "MiB", "baseline", "cpu s", "MiB", "time", "cpu", "memory");
    std::vector<Result> results;
    for (const int size : sizes)
    {
        const std::string input = folder.path() + "/in.tif";
        // Sizes below 2 are refused before anything is written: with size 1 all control points
        // would coincide. This also catches arguments that atoi turned into 0.
        if (size < 2 || !writeImage(input, size, GDT_Byte))
        {
            std::printf("cannot write a %d x %d image\n", size, size);
            return 1;
        }
        const Result r = compareJpeg2000(bin, folder.path(), size, input, repeats);
        results.push_back(r);
        const std::string name = std::to_string(size) + "² RGB";
        std::printf("  %-11s | %8.2f %8.2f %8.1f | %8.2f %8.2f %8.1f | %6.2f %6.2f %6.2f%s\n",
                    name.c_str(), r.ours.seconds, r.ours.cpuSeconds, r.ours.peakKilobytes / 1024.0,
                    r.baseline.seconds, r.baseline.cpuSeconds, r.baseline.peakKilobytes / 1024.0,
                    ratio(r.ours.seconds, r.baseline.seconds),
                    ratio(r.ours.cpuSeconds, r.baseline.cpuSeconds),
                    ratio(static_cast<double>(r.ours.peakKilobytes),
                          static_cast<double>(r.baseline.peakKilobytes)),
                    r.ours.status == 0 && r.baseline.status == 0 ? "" : "  (failed)");
        // Shows each row as soon as it is measured, even when the output goes to a pipe or a file.
        std::fflush(stdout);
        ::unlink(input.c_str());
    }
    // Compares the last size given with the first, in the order of the arguments, not the largest
    // with the smallest. A ratio of 1.25 is printed as growth +25 %.
    if (results.size() >= 2)
        std::printf("peak memory of resampleprocess, %d² against %d²: %.2f (growth %+.0f %%)\n",
                    sizes.back(), sizes.front(),
                    ratio(static_cast<double>(results.back().ours.peakKilobytes),
                          static_cast<double>(results.front().ours.peakKilobytes)),
                    100.0 * (ratio(static_cast<double>(results.back().ours.peakKilobytes),
                                   static_cast<double>(results.front().ours.peakKilobytes)) -
                             1.0));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Recognised only as the first argument; it then shifts the program folder and the sizes by
    // one place.
    const bool jpeg2000 = argc > 1 && std::string(argv[1]) == "--jp2";
    const int first = jpeg2000 ? 2 : 1;
    // Sizes can be given only after a folder, because the first remaining argument is always taken
    // as the folder.
    const std::string bin = argc > first ? argv[first] : ORVANE_BENCH_IMAGINE_BIN;
    std::vector<int> sizes;
    for (int i = first + 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    // With --jp2 the list stays empty and RESAMPLE_BENCH_SIZES is not read; benchJpeg2000 then
    // uses its own defaults.
    if (sizes.empty() && !jpeg2000)
    {
        const char* env = std::getenv("RESAMPLE_BENCH_SIZES");
        std::istringstream text(env && *env ? env : "2000 8000");
        // Reading stops at the first word that is not a number: "2000 x 8000" yields 2000 alone.
        for (int size = 0; text >> size;)
            sizes.push_back(size);
    }
    const char* repeatText = std::getenv("RESAMPLE_BENCH_REPEAT");
    // At least one run, even for "0" or a text that is no number, so the results always hold a
    // measurement.
    const int repeats = std::max(1, repeatText && *repeatText ? std::atoi(repeatText) : 2);
    GDALAllRegister();
    BENCH::BenchFolder folder;
    if (folder.path().empty())
        return 1;
    // Our program builds no pyramid layers here, as gdalwarp does not.
    ::setenv("APPDATA", folder.path().c_str(), 1);
    // Created after APPDATA has been pointed at the bench folder. The measured programs start
    // later and can inherit that environment.
    IMAGINE::PreferenceStore store;
    IMAGINE::PreferenceStore::Value off;
    off.flag = false;
    if (!store.put("filepref", "compute_subsampled_images", IMAGINE::PreferenceStore::Kind::Boolean,
                   off))
        std::printf("preference: %s\n", store.getErrorText().c_str());
    if (jpeg2000)
        return benchJpeg2000(bin, sizes, repeats, folder);

    // Each pair names the same resampling in the words of either program. The order matters: the
    // memory summary finds its results by position in this list.
    const std::vector<Case> cases = {{1, "Nearest Neighbor", "near"},
                                     {1, "Cubic Convolution", "cubic"},
                                     {3, "Nearest Neighbor", "near"},
                                     {3, "Cubic Convolution", "cubic"}};
    // One list per size, each holding one result per case in the order of cases.
    std::vector<std::vector<Result>> all;
    for (const int size : sizes)
    {
        const std::string input = folder.path() + "/in.tif";
        if (size < 2 || !writeImage(input, size))
        {
            std::printf("cannot write a %d x %d image\n", size, size);
            return 1;
        }
        std::printf("%d x %d x 3 UInt16\n", size, size);
        std::printf("  %-18s | %8s %8s %8s | %8s %8s %8s | %6s %6s %6s\n", "model, resampling",
                    "ours s", "cpu s", "MiB", "gdalwarp", "cpu s", "MiB", "time", "cpu", "memory");
        all.emplace_back();
        for (const Case& c : cases)
        {
            const Result r = compare(bin, folder.path(), size, c, input, repeats);
            all.back().push_back(r);
            const std::string name = "order " + std::to_string(c.order) + ", " + c.baseline;
            std::printf("  %-18s | %8.2f %8.2f %8.1f | %8.2f %8.2f %8.1f | %6.2f %6.2f %6.2f%s\n",
                        name.c_str(), r.ours.seconds, r.ours.cpuSeconds,
                        r.ours.peakKilobytes / 1024.0, r.baseline.seconds, r.baseline.cpuSeconds,
                        r.baseline.peakKilobytes / 1024.0,
                        ratio(r.ours.seconds, r.baseline.seconds),
                        ratio(r.ours.cpuSeconds, r.baseline.cpuSeconds),
                        ratio(static_cast<double>(r.ours.peakKilobytes),
                              static_cast<double>(r.baseline.peakKilobytes)),
                        r.ours.status == 0 && r.baseline.status == 0 ? "" : "  (failed)");
            std::fflush(stdout);
        }
        ::unlink(input.c_str());
    }
    if (all.size() >= 2)
    {
        std::printf("peak memory of resampleprocess, %d² against %d²:\n", sizes.back(),
                    sizes.front());
        // From 2000² to 8000² the pixels grow 16-fold, so a value near 1 means memory independent
        // of the image size and one near 16 memory proportional to it.
        for (std::size_t k = 0; k < cases.size(); ++k)
            std::printf("  order %d, %-6s %.2f\n", cases[k].order, cases[k].baseline.c_str(),
                        ratio(static_cast<double>(all.back()[k].ours.peakKilobytes),
                              static_cast<double>(all.front()[k].ours.peakKilobytes)));
    }
    return 0;
}
