// Reading image headers: Image::open on 1,000 small HFA images and on one 20000 x 20000 x 3
// image, next to a loop of GDALOpen, geotransform and spatial reference over the same files, in
// the same run. Prints images/s of both, the ratio, and the large image's time next to a small
// one's.
//
//   bench_image_header [images]
#include "BenchSupport.h"
#include "imgjobs/Image.h"
#include "support/RasterFixture.h"

#include <gdal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

    auto start = std::chrono::steady_clock::now();
    for (const std::string& path : paths)
        if (!gdalHeader(path))
            return 1;
    const double gdalSeconds = BENCH::secondsSince(start);

    start = std::chrono::steady_clock::now();
    for (const std::string& path : paths)
    {
        IMGJOBS::Image image;
        if (!image.open(path) || image.getEPSGCode() != 25832)
        {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), image.getErrorMessage().c_str());
            return 1;
        }
    }
    const double imageSeconds = BENCH::secondsSince(start);

    constexpr int LARGE_RUNS = 10;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < LARGE_RUNS; ++i)
    {
        IMGJOBS::Image image;
        if (!image.open(largePath) || image.getNCols() != 20000)
            return 1;
    }
    const double largeSeconds = BENCH::secondsSince(start) / LARGE_RUNS;
    const double smallSeconds = imageSeconds / count;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < LARGE_RUNS; ++i)
        if (!gdalHeader(largePath))
            return 1;
    const double gdalLargeSeconds = BENCH::secondsSince(start) / LARGE_RUNS;

    std::printf("small images                 : %d (40 x 30 x 3, u8)\n", count);
    std::printf("GDALOpen + transform + SRS   : %.1f images/s\n", count / gdalSeconds);
    std::printf("Image::open                  : %.1f images/s\n", count / imageSeconds);
    std::printf("ratio                        : %.1f %% (target >= 50 %%)\n",
                100.0 * gdalSeconds / imageSeconds);
    std::printf("large image (20000 x 20000 x 3): %.3f ms, small image %.3f ms, ratio %.2f "
                "(target <= 2)\n",
                largeSeconds * 1000.0, smallSeconds * 1000.0, largeSeconds / smallSeconds);
    // GDAL's HFA driver reads every band's block map when it opens a file.
    std::printf("large image, GDAL loop       : %.3f ms, small image %.3f ms, ratio %.2f\n",
                gdalLargeSeconds * 1000.0, gdalSeconds / count * 1000.0,
                gdalLargeSeconds / (gdalSeconds / count));
    return 0;
}
