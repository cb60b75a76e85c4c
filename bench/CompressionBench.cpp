// Measures JPEG 2000 compression against gdal_translate on the same files, in the same run, with
// the program's default settings: GDAL_CACHEMAX is left as the environment has it (unset: the
// program's 1 GB block cache, and gdal_translate's own default), GDAL_NUM_THREADS is inherited by
// both sides.
//
//   bench_compression [size ...]        (defaults 4096, 8192 and 16384)
//
// For each size an RGB 8-bit tiled GeoTIFF (EPSG 25832) is compressed at rate 10 by a child that
// opens it through the image creator and calls Pyknor::compress, and by
//   gdal_translate -of JP2OpenJPEG -co <the option list of the compression layer>.
// Printed: seconds, the ratio (target <= 1.10) and each child's peak resident memory (wait4);
// ours should stay under 300 MiB at every size: the source's blocks are read once and dropped
// from the cache after each row of tiles.

#include "BenchSupport.h"
#include "imaging/GdalEnvironment.h"
#include "imaging/ImageCreator.h"
#include "imaging/Pyknor.h"
#include "platform/ecw/NCSView.h"
#include "utilities/StringHelpers.h"

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Run
{
    double seconds = 0.0;
    long peakKiB = 0;
    bool ok = false;
};

Run runChild(const std::function<bool()>& work)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    Run run;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid)
    {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakKiB = usage.ru_maxrss;
    }
    run.seconds = BENCH::secondsSince(start);
    return run;
}

Run runTool(std::vector<std::string> arguments)
{
    return runChild(
        [&arguments]
        {
            std::vector<char*> argv;
            for (std::string& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (freopen("/dev/null", "w", stdout) == nullptr)
                return false;
            execvp(argv[0], argv.data());
            return false;
        });
}

bool makeSource(const std::string& path, int size)
{
    IMAGING::initGdal();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    CPLStringList options;
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("INTERLEAVE", "PIXEL");
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), size, size, 3, GDT_Byte, options.List()));
    if (!ds)
        return false;
    double transform[6] = {500000, 0.2, 0, 5400000, 0, -0.2};
    ds->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(25832);
    ds->SetSpatialRef(&reference);
    std::vector<GByte> row(static_cast<std::size_t>(size) * 3);
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
            for (int b = 0; b < 3; ++b)
                row[static_cast<std::size_t>(x) * 3 + b] =
                    static_cast<GByte>((x * 7 + y * 3 + b * 101 + (x * y) % 13) % 256);
        if (ds->RasterIO(GF_Write, 0, y, size, 1, row.data(), size, 1, GDT_Byte, 3, nullptr, 3, 0,
                         1, nullptr) != CE_None)
            return false;
    }
    return true;
}

bool compressOurs(const std::string& source, const std::string& target)
{
    auto& creator = IMAGING::ImageCreator::getInstance();
    auto image = creator.createImportImage(UTILITIES::narrowToWide(source));
    if (!image)
        return false;
    PYKNOR::Pyknor pyknor;
    auto parameters = std::make_shared<IMAGING::ImageExportParameters>(image);
    auto format = pyknor.getCompressionFormats().at(L"jp2");
    format->getSettings().setValue(L"COMPRESSION_RATE_JP2", L"10", true);
    parameters->setImageFormat(format);
    parameters->setEPSGCode(25832);
    return pyknor.compress(image, UTILITIES::narrowToWide(target), parameters);
}

std::vector<std::string> layerOptions()
{
    NCS::NCSFileBandInfo bands[3];
    char red[] = "Red";
    char green[] = "Green";
    char blue[] = "Blue";
    bands[0].szDesc = red;
    bands[1].szDesc = green;
    bands[2].szDesc = blue;
    NCS::NCSFileViewFileInfoEx info;
    info.nBands = 3;
    info.nCompressionRate = 10;
    info.pBands = bands;
    return NCS::buildJp2Options(info);
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {4096, 8192, 16384};
    std::printf("GDAL_CACHEMAX=%s GDAL_NUM_THREADS=%s\n",
                std::getenv("GDAL_CACHEMAX") ? std::getenv("GDAL_CACHEMAX")
                                             : "(unset: the program's 1 GB block cache)",
                std::getenv("GDAL_NUM_THREADS") ? std::getenv("GDAL_NUM_THREADS") : "(unset)");
    long highestPeak = 0;
    BENCH::BenchFolder folder;
    long firstPeak = 0;
    long lastPeak = 0;
    for (int size : sizes)
    {
        const std::string source = folder.path() + "/source" + std::to_string(size) + ".tif";
        if (!runChild([&] { return makeSource(source, size); }).ok)
        {
            std::printf("cannot create %s\n", source.c_str());
            return 1;
        }
        const Run ours =
            runChild([&] { return compressOurs(source, folder.path() + "/ours.jp2"); });
        std::vector<std::string> tool{"gdal_translate", "-q", "-of", "JP2OpenJPEG"};
        for (const std::string& option : layerOptions())
        {
            tool.emplace_back("-co");
            tool.push_back(option);
        }
        tool.push_back(source);
        tool.push_back(folder.path() + "/gdal.jp2");
        const Run gdal = runTool(tool);
        std::remove((folder.path() + "/ours.jp2").c_str());
        std::remove((folder.path() + "/gdal.jp2").c_str());
        std::remove(source.c_str());
        if (!ours.ok || !gdal.ok)
        {
            std::printf("%d^2: a run failed (ours %d, gdal_translate %d)\n", size, ours.ok,
                        gdal.ok);
            return 1;
        }
        if (firstPeak == 0)
            firstPeak = ours.peakKiB;
        lastPeak = ours.peakKiB;
        highestPeak = std::max(highestPeak, ours.peakKiB);
        std::printf("compress %5d^2 rate 10   ours %7.2f s %6ld MiB | gdal_translate %7.2f s %6ld "
                    "MiB | ratio %.2f (target <= 1.10)\n",
                    size, ours.seconds, ours.peakKiB / 1024, gdal.seconds, gdal.peakKiB / 1024,
                    ours.seconds / gdal.seconds);
    }
    std::printf("our highest peak: %ld MiB (target < 300 MiB)\n", highestPeak / 1024);
    if (sizes.size() > 1 && firstPeak > 0)
        std::printf("our peak memory grows by %.1f %% from the first size to the last (the "
                    "source's blocks of one row of tiles grow with the width)\n",
                    100.0 * double(lastPeak - firstPeak) / double(firstPeak));
    return 0;
}
