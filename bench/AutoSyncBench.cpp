// "autosyncImage" through the shell host next to gdalwarp of the same input onto the same grid:
// an N x N Byte scene (10 m, EPSG 32632, spots at two scales) and the same ground shifted by 7.3
// pixels east and 3.8 pixels north under the reference's origin, once calibrated in place and once
// resampled into a new image. Each program runs as its own process, so its peak memory is its own;
// the best of three runs counts. Sizes 2000 and 4000 by default, to show whether the memory stays
// flat.
//   bench_autosync [VE_VUROR] [N ...]
#include "BenchSupport.h"
#include "support/SceneFixture.h"

#include <gdal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Run = BENCH::SpawnedRun;

// Runs the program with its standard output and error discarded.
Run runProcess(const std::vector<std::string>& arguments)
{
    return BENCH::spawnProgram(arguments, true);
}

// The best time of three runs (prepare runs before each), with the largest peak memory.
template <typename Prepare>
Run bestOfThree(const std::vector<std::string>& arguments, Prepare prepare)
{
    Run best;
    for (int i = 0; i < 3; ++i)
    {
        prepare();
        const Run run = runProcess(arguments);
        if (i == 0 || run.seconds < best.seconds)
        {
            const long peak = std::max(best.peakKilobytes, run.peakKilobytes);
            best = run;
            best.peakKilobytes = peak;
        }
        else
            best.peakKilobytes = std::max(best.peakKilobytes, run.peakKilobytes);
        if (run.status != 0)
            best.status = run.status;
    }
    return best;
}

// Written by a child process, so that GDAL's cache of the writing never counts in the peak
// memory of the programs measured (which start from this process).
bool writePair(const std::string& reference, const std::string& input, int size)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        const double left = 500000.0;
        const double top = 5600000.0;
        const double extent = size * 10.0;
        TESTING::SceneFixture scene(left, top - extent, left + extent, top, 200.0, 15.0, 40.0, 10,
                                    15.0);
        // Ground has texture at coarser scales too (fields, woods, settlements).
        scene.addSpots(1600.0, 120.0, 320.0, 11);
        const std::array<double, 6> grid = {left, 10, 0, top, 0, -10};
        const std::array<double, 6> shifted = {left + 73, 10, 0, top + 38, 0, -10};
        std::string error;
        const bool written = scene.write(reference, size, size, grid, 32632, error) &&
                             scene.write(input, size, size, shifted, 32632, error, &grid);
        if (!written)
            std::fprintf(stderr, "%s\n", error.c_str());
        ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void print(const char* name, const Run& run, const Run& baseline)
{
    std::printf("  %-22s %7.2f s  peak %8ld kB  ratio to gdalwarp %.2f  (exit %d)\n", name,
                run.seconds, run.peakKilobytes, run.seconds / baseline.seconds, run.status);
}

void compare(const std::string& host, int size, const std::string& folder)
{
    const std::string reference = folder + "/ref" + std::to_string(size) + ".tif";
    const std::string original = folder + "/in" + std::to_string(size) + ".tif";
    const std::string input = folder + "/work" + std::to_string(size) + ".tif";
    const std::string output = folder + "/out" + std::to_string(size) + ".tif";
    const std::string warped = folder + "/gdalwarp" + std::to_string(size) + ".tif";
    if (!writePair(reference, original, size))
    {
        std::printf("cannot write the %d x %d pair\n", size, size);
        return;
    }
    const auto freshInput = [&] {
        std::filesystem::copy_file(original, input,
                                   std::filesystem::copy_options::overwrite_existing);
    };
    const Run calibrate = bestOfThree({host, "autosyncImage", "-inputImage=" + input,
                                       "-referenceImage=" + reference, "-calibrateOnly=true"},
                                      freshInput);
    const Run resample = bestOfThree({host, "autosyncImage", "-inputImage=" + original,
                                      "-referenceImage=" + reference, "-outputImage=" + output,
                                      "-interpolationMethod=Nearest Neighbor"},
                                     [] {});

    // gdalwarp onto the grid our resampling chose.
    GDALDatasetH dataset = GDALOpen(output.c_str(), GA_ReadOnly);
    if (dataset == nullptr)
    {
        std::printf("the resampled image %s is missing\n", output.c_str());
        return;
    }
    double gt[6] = {};
    GDALGetGeoTransform(dataset, gt);
    const int columns = GDALGetRasterXSize(dataset);
    const int rows = GDALGetRasterYSize(dataset);
    GDALClose(dataset);
    const auto text = [](double value)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6f", value);
        return std::string(buffer);
    };
    const Run baseline = bestOfThree(
        {"gdalwarp", "-q", "-overwrite", "-r", "near", "-t_srs", "EPSG:32632", "-te", text(gt[0]),
         text(gt[3] + rows * gt[5]), text(gt[0] + columns * gt[1]), text(gt[3]), "-ts",
         std::to_string(columns), std::to_string(rows), original, warped},
        [] {});

    std::printf("%d x %d Byte, shifted 7.3 / 3.8 pixels\n", size, size);
    std::printf("  %-22s %7.2f s  peak %8ld kB  (exit %d)\n", "gdalwarp", baseline.seconds,
                baseline.peakKilobytes, baseline.status);
    print("autosync calibrateOnly", calibrate, baseline);
    print("autosync resampling", resample, baseline);
    std::fflush(stdout);
    for (const std::string& path : {reference, original, input, output, warped})
        std::filesystem::remove(path);
}
} // namespace

int main(int argc, char** argv)
{
    const std::string host = argc > 1 ? argv[1] : "tests/support/VE_VUROR";
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {2000, 4000};
    GDALAllRegister();
    BENCH::BenchFolder folder;
    if (folder.path().empty())
    {
        std::printf("no temporary folder\n");
        return 1;
    }
    std::printf("GDAL_CACHEMAX %s\n",
                std::getenv("GDAL_CACHEMAX") ? std::getenv("GDAL_CACHEMAX") : "(GDAL's default)");
    for (int size : sizes)
        compare(host, size, folder.path());
    return 0;
}
