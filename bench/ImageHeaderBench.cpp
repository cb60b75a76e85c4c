// Reading image headers: Image::open on 1,000 small HFA images next to a loop of GDALOpen,
// geotransform and spatial reference over the same files, and Image::open of a 20000 x 20000 x 3
// image next to that of a 100 x 100 x 3 one, each pair taken alternately in the same run. Prints
// the medians: images/s of both loops and their ratio, the large image's time next to the
// 100 x 100 one's.
//
//   bench_image_header [images]
#include "BenchSupport.h"
#include "Interleaved.h"
#include "imgjobs/Image.h"
#include "support/RasterFixture.h"

#include <gdal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
bool gdalHeader(const std::string& path)
{
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr)
        return false;
    double transform[6];
    GDALGetGeoTransform(dataset, transform);
    const bool hasReference = GDALGetSpatialRef(dataset) != nullptr;
    GDALClose(dataset);
    return hasReference;
}
} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    BENCH::BenchFolder folder;
    if (folder.path().empty() || count <= 0)
        return 1;
    TESTING::RasterFixture small;
    small.bands = 3;
    small.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    small.epsg = 25832;
    std::vector<std::string> paths;
    std::string error;
    for (int i = 0; i < count; ++i)
    {
        paths.push_back(folder.path() + "/small_" + std::to_string(i) + ".img");
        if (!small.write(paths.back(), error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    // Written without pixels: the blocks stay empty, so the file stays small.
    TESTING::RasterFixture large = small;
    large.columns = 20000;
    large.rows = 20000;
    const std::string largePath = folder.path() + "/large.img";
    if (!large.write(largePath, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // The header the target compares with: a 100 x 100 x 3 image.
    TESTING::RasterFixture hundred = small;
    hundred.columns = 100;
    hundred.rows = 100;
    const std::string hundredPath = folder.path() + "/hundred.img";
    if (!hundred.write(hundredPath, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // Every comparison takes its two sides alternately, so that a load that comes and goes on a
    // shared machine falls on both alike, and compares their medians.
    constexpr int ROUNDS = 7;
    bool ok = true;
    const auto timed = [&ok](const std::function<bool()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool done = work();
        ok = ok && done;
        return BENCH::Measured{BENCH::secondsSince(start), 0, done};
    };
    const auto imageLoop = [&](const std::vector<std::string>& files)
    {
        for (const std::string& path : files)
        {
            IMGJOBS::Image image;
            if (!image.open(path) || image.getEPSGCode() != 25832)
            {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), image.getErrorMessage().c_str());
                return false;
            }
        }
        return true;
    };
    const auto gdalLoop = [](const std::vector<std::string>& files)
    {
        for (const std::string& path : files)
            if (!gdalHeader(path))
                return false;
        return true;
    };

    const BENCH::Interleaved many = BENCH::interleave(
        ROUNDS, [&] { return timed([&] { return imageLoop(paths); }); },
        [&] { return timed([&] { return gdalLoop(paths); }); });
    const double imageSeconds = BENCH::medianSeconds(many.host);
    const double gdalSeconds = BENCH::medianSeconds(many.baseline);

    constexpr int LARGE_RUNS = 10;
    const std::vector<std::string> large10(LARGE_RUNS, largePath);
    const std::vector<std::string> hundred10(LARGE_RUNS, hundredPath);
    const BENCH::Interleaved sizes = BENCH::interleave(
        ROUNDS, [&] { return timed([&] { return imageLoop(large10); }); },
        [&] { return timed([&] { return imageLoop(hundred10); }); });
    const BENCH::Interleaved gdalSizes = BENCH::interleave(
        ROUNDS, [&] { return timed([&] { return gdalLoop(large10); }); },
        [&] { return timed([&] { return gdalLoop(hundred10); }); });
    if (!ok)
        return 1;
    const double largeSeconds = BENCH::medianSeconds(sizes.host) / LARGE_RUNS;
    const double hundredSeconds = BENCH::medianSeconds(sizes.baseline) / LARGE_RUNS;
    const double gdalLargeSeconds = BENCH::medianSeconds(gdalSizes.host) / LARGE_RUNS;
    const double gdalHundredSeconds = BENCH::medianSeconds(gdalSizes.baseline) / LARGE_RUNS;

    std::printf("small images                 : %d (40 x 30 x 3, u8), medians of %d alternate "
                "rounds\n",
                count, ROUNDS);
    std::printf("GDALOpen + transform + SRS   : %.1f images/s\n", count / gdalSeconds);
    std::printf("Image::open                  : %.1f images/s\n", count / imageSeconds);
    std::printf("ratio                        : %.1f %% (target >= 50 %%)\n",
                100.0 * gdalSeconds / imageSeconds);
    std::printf("Image::open, 20000 x 20000 x 3: %.3f ms, 100 x 100 x 3 %.3f ms, ratio %.2f "
                "(target <= 1.5)%s\n",
                largeSeconds * 1000.0, hundredSeconds * 1000.0, largeSeconds / hundredSeconds,
                largeSeconds / hundredSeconds <= 1.5 ? "" : "  ** above target **");
    // GDAL's HFA driver reads every band's block map when it opens a file.
    std::printf("GDAL loop, 20000 x 20000 x 3 : %.3f ms, 100 x 100 x 3 %.3f ms, ratio %.2f\n",
                gdalLargeSeconds * 1000.0, gdalHundredSeconds * 1000.0,
                gdalLargeSeconds / gdalHundredSeconds);
    return 0;
}
