// Measures JPEG 2000 compression against gdal_translate on the same files, in the same run, with
// the program's default settings: GDAL_CACHEMAX is left as the environment has it (unset: the
// program's 1 GB block cache, and gdal_translate's own default).
//
//   bench_compression [--all-cores | --one-thread] [--pairs N] [size ...]
//                                       (defaults: sizes 4096, 8192 and 16384; 3 pairs)
//
// For each size an RGB 8-bit tiled GeoTIFF (EPSG 25832) is compressed at rate 10 by a child that
// opens it through the image creator and calls Pyknor::compress, and by
//   gdal_translate -of JP2OpenJPEG -co <the option list of the compression layer>.
// --all-cores runs both sides with GDAL_NUM_THREADS=ALL_CPUS, --one-thread with
// GDAL_NUM_THREADS=1; without either both inherit GDAL_NUM_THREADS. The sides run in turn (ours,
// gdal_translate, ours, ...), N pairs per size; printed per pair: seconds, processor seconds and
// the ratio; then the median of the pair ratios (target <= 0.90 on all cores, <= 1.05 on one
// thread, <= 1.10 otherwise), each side's highest peak resident memory (wait4; ours includes the
// benchmark's own pages at the fork, printed as base), the load average before and after, and
// whether our file is byte-identical to gdal_translate's. Our peak should stay under 250 MiB at
// every size: the source is read a tile at a time and its blocks are dropped from the cache after
// each row of tiles.

#include "BenchSupport.h"
#include "Interleaved.h"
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
    double cpuSeconds = 0.0; // user and system, all threads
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
        run.cpuSeconds = BENCH::toSeconds(usage.ru_utime) + BENCH::toSeconds(usage.ru_stime);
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
std::string loadAverage()
{
    char text[64] = "?";
    if (FILE* file = std::fopen("/proc/loadavg", "r"))
    {
        if (std::fgets(text, sizeof text, file) == nullptr)
            std::snprintf(text, sizeof text, "?");
        std::fclose(file);
    }
    std::string load(text);
    // The first three figures: the 1, 5 and 15 minute averages.
    std::size_t end = 0;
    for (int i = 0; i < 3 && end != std::string::npos; ++i)
        end = load.find(' ', end + (i == 0 ? 0 : 1));
    return end == std::string::npos ? load : load.substr(0, end);
}

// Whether both files hold the same bytes; otherwise where they first differ.
std::string compareFiles(const std::string& first, const std::string& second)
{
    FILE* a = std::fopen(first.c_str(), "rb");
    FILE* b = std::fopen(second.c_str(), "rb");
    std::string verdict;
    if (a == nullptr || b == nullptr)
        verdict = "NO (a file is missing)";
    long long offset = 0;
    std::vector<unsigned char> left(1 << 20);
    std::vector<unsigned char> right(1 << 20);
    while (verdict.empty())
    {
        const std::size_t l = std::fread(left.data(), 1, left.size(), a);
        const std::size_t r = std::fread(right.data(), 1, right.size(), b);
        const std::size_t common = std::min(l, r);
        const auto mismatch = std::mismatch(left.begin(), left.begin() + common, right.begin());
        if (mismatch.first != left.begin() + common)
            verdict = "NO (first difference at byte " +
                      std::to_string(offset + (mismatch.first - left.begin())) + ")";
        else if (l != r)
            verdict = "NO (the sizes differ)";
        else if (l == 0)
            verdict = "yes (" + std::to_string(offset) + " bytes)";
        offset += static_cast<long long>(common);
    }
    if (a != nullptr)
        std::fclose(a);
    if (b != nullptr)
        std::fclose(b);
    return verdict;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    int pairs = 3;
    double target = 1.10;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--all-cores")
        {
            ::setenv("GDAL_NUM_THREADS", "ALL_CPUS", 1);
            target = 0.90;
        }
        else if (argument == "--one-thread")
        {
            ::setenv("GDAL_NUM_THREADS", "1", 1);
            target = 1.05;
        }
        else if (argument == "--pairs" && i + 1 < argc)
            pairs = std::max(1, std::atoi(argv[++i]));
        else if (std::atoi(argv[i]) > 0)
            sizes.push_back(std::atoi(argv[i]));
        else
        {
            std::printf("usage: bench_compression [--all-cores | --one-thread] [--pairs N] "
                        "[size ...]\n");
            return 2;
        }
    }
    if (sizes.empty())
        sizes = {4096, 8192, 16384};
    std::printf("GDAL_CACHEMAX=%s GDAL_NUM_THREADS=%s, %d pairs per size, %ld processors\n",
                std::getenv("GDAL_CACHEMAX") ? std::getenv("GDAL_CACHEMAX")
                                             : "(unset: the program's 1 GB block cache)",
                std::getenv("GDAL_NUM_THREADS") ? std::getenv("GDAL_NUM_THREADS") : "(unset)",
                pairs, ::sysconf(_SC_NPROCESSORS_ONLN));
    BENCH::BenchFolder folder;
    long highestPeak = 0;
    long firstPeak = 0;
    long lastPeak = 0;
    bool allBelowTarget = true;
    bool allIdentical = true;
    for (int size : sizes)
    {
        const std::string source = folder.path() + "/source" + std::to_string(size) + ".tif";
        const std::string ours = folder.path() + "/ours.jp2";
        const std::string theirs = folder.path() + "/gdal.jp2";
        if (!runChild([&] { return makeSource(source, size); }).ok)
        {
            std::printf("cannot create %s\n", source.c_str());
            return 1;
        }
        std::vector<std::string> tool{"gdal_translate", "-q", "-of", "JP2OpenJPEG"};
        for (const std::string& option : layerOptions())
        {
            tool.emplace_back("-co");
            tool.push_back(option);
        }
        tool.push_back(source);
        tool.push_back(theirs);
        std::printf("compress %d^2 rate 10 (load average before: %s; benchmark's own memory at "
                    "the fork: %.0f MiB)\n",
                    size, loadAverage().c_str(), BENCH::ownPeakMiB());
        std::vector<double> ratios;
        long oursPeak = 0;
        long theirPeak = 0;
        std::string identical;
        for (int pair = 0; pair < pairs; ++pair)
        {
            std::remove(ours.c_str());
            std::remove(theirs.c_str());
            const Run mine = runChild([&] { return compressOurs(source, ours); });
            const Run gdal = runTool(tool);
            if (!mine.ok || !gdal.ok)
            {
                std::printf("%d^2: a run failed (ours %d, gdal_translate %d)\n", size, mine.ok,
                            gdal.ok);
                return 1;
            }
            if (pair == 0)
                identical = compareFiles(ours, theirs);
            oursPeak = std::max(oursPeak, mine.peakKiB);
            theirPeak = std::max(theirPeak, gdal.peakKiB);
            ratios.push_back(mine.seconds / gdal.seconds);
            std::printf("  pair %d: ours %7.2f s (cpu %7.2f s, %5ld MiB) | gdal_translate %7.2f s "
                        "(cpu %7.2f s, %5ld MiB) | ratio %.3f\n",
                        pair + 1, mine.seconds, mine.cpuSeconds, mine.peakKiB / 1024, gdal.seconds,
                        gdal.cpuSeconds, gdal.peakKiB / 1024, ratios.back());
        }
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
        std::remove(source.c_str());
        const double median = BENCH::medianOf(ratios);
        allBelowTarget = allBelowTarget && median <= target;
        allIdentical = allIdentical && identical.rfind("yes", 0) == 0;
        if (firstPeak == 0)
            firstPeak = oursPeak;
        lastPeak = oursPeak;
        highestPeak = std::max(highestPeak, oursPeak);
        std::printf("  %d^2: median of the pair ratios %.3f (%s; target <= %.2f)%s | peak ours "
                    "%ld MiB, gdal_translate %ld MiB | byte-identical: %s | load average after: "
                    "%s\n",
                    size, median, BENCH::joined(ratios).c_str(), target,
                    median <= target ? "" : "  ** above target **", oursPeak / 1024,
                    theirPeak / 1024, identical.c_str(), loadAverage().c_str());
    }
    std::printf("our highest peak: %ld MiB (target <= 250 MiB)\n", highestPeak / 1024);
    if (sizes.size() > 1 && firstPeak > 0)
        std::printf("our peak memory grows by %ld MiB from the first size to the last (the "
                    "source's blocks of one row of tiles grow with the width)\n",
                    (lastPeak - firstPeak) / 1024);
    std::printf("all medians within target: %s; all outputs byte-identical: %s\n",
                allBelowTarget ? "yes" : "NO", allIdentical ? "yes" : "NO");
    return 0;
}
