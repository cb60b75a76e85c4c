// Measures the imaging layer against GDAL's own tools on the same files, in the same run, with
// the same GDAL_CACHEMAX (256 MB unless set) and auxiliary files switched off for both sides.
//
//   bench_imaging [stretchSize] [openSize]        (defaults 8192 and 16384)
//
// 1. Stretch: a stretchSize² 3-band UInt16 tiled GeoTIFF (values 0..4095) through "LINEAR_LUT"
//    (custom 0..4095 to 8 bit) into a tiled GeoTIFF, against
//    gdal_translate -ot Byte -scale 0 4095 0 255 -co TILED=YES -co BLOCKXSIZE=512
//    -co BLOCKYSIZE=512. Target: at most 1.5 times gdal_translate's time.
// 2. Opening: an openSize² 3-band 8-bit tiled GeoTIFF, without and with overviews, through the
//    image creator (statistics of every band), against gdalinfo -approx_stats. Target: at most
//    1.2 times gdalinfo's time.
// Every side runs in a child process of its own, the two sides alternately (ours, GDAL, ours ...)
// five times each; the medians of the wall and CPU times are printed, with the largest peak
// resident memory from wait4.

#include "BenchSupport.h"
#include "Interleaved.h"
#include "imaging/GdalEnvironment.h"
#include "imaging/ImageCreator.h"
#include "imaging/PixelModifierRegistry.h"
#include "utilities/StringHelpers.h"

#include <cpl_string.h>
#include <gdal_priv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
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
    double cpuSeconds = 0.0;
    long peakKiB = 0;
    bool ok = false;
};

constexpr int ROUNDS = 5;

// Runs work in a child process; its exit status 0 means success.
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
        run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

bool makeSource(const std::string& path, int size, GDALDataType type, int maxValue, bool overviews)
{
    IMAGING::initGdal();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    CPLStringList options;
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("BLOCKXSIZE", "512");
    options.SetNameValue("BLOCKYSIZE", "512");
    options.SetNameValue("INTERLEAVE", "PIXEL");
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), size, size, 3, type, options.List()));
    if (!ds)
        return false;
    std::vector<std::uint16_t> row(static_cast<std::size_t>(size) * 3);
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
            for (int b = 0; b < 3; ++b)
                row[static_cast<std::size_t>(x) * 3 + b] =
                    static_cast<std::uint16_t>((x * 7 + y * 3 + b * 101) % (maxValue + 1));
        if (ds->RasterIO(GF_Write, 0, y, size, 1, row.data(), size, 1, GDT_UInt16, 3, nullptr, 6, 0,
                         2, nullptr) != CE_None)
            return false;
    }
    if (overviews)
    {
        int levels[] = {2, 4, 8, 16, 32};
        if (ds->BuildOverviews("AVERAGE", 5, levels, 0, nullptr, nullptr, nullptr) != CE_None)
            return false;
    }
    return true;
}

bool stretchOurs(const std::string& source, const std::string& target)
{
    auto& creator = IMAGING::ImageCreator::getInstance();
    auto image = creator.createImportImage(UTILITIES::narrowToWide(source));
    if (!image)
        return false;
    auto parameters = std::make_shared<IMAGING::ImageExportParameters>(image);
    parameters->setImageFormat(creator.getExportFormats().at(L"tif"));
    IMAGING::PixelModifierFormat format = IMAGING::getPixelModifierFormats().at(L"LINEAR_LUT");
    format.getParameters().setValue(L"MIN_MAX_SELECTION", L"MIN_MAX_CUSTOM", true);
    format.getParameters().setValue(L"MIN_VALUE", L"0", true);
    format.getParameters().setValue(L"MAX_VALUE", L"4095", true);
    parameters->setPixelModifierFormat(format);
    auto out = creator.createExportImage(UTILITIES::narrowToWide(target), parameters);
    return out && out->writeImage(image);
}

bool openOurs(const std::string& source)
{
    return IMAGING::ImageCreator::getInstance().createImportImage(
               UTILITIES::narrowToWide(source)) != nullptr;
}

// The two sides run alternately, so that a load that comes and goes on a shared machine falls on
// both alike; each side's result holds the medians of its times and its largest peak memory.
std::pair<Run, Run> interleaved(const std::function<Run()>& ours, const std::function<Run()>& theirs)
{
    std::vector<Run> oursRuns;
    std::vector<Run> theirsRuns;
    for (int i = 0; i < ROUNDS; ++i)
    {
        oursRuns.push_back(ours());
        theirsRuns.push_back(theirs());
    }
    const auto summary = [](const std::vector<Run>& runs)
    {
        Run result;
        result.ok = true;
        std::vector<double> seconds;
        std::vector<double> cpuSeconds;
        for (const Run& run : runs)
        {
            result.ok = result.ok && run.ok;
            result.peakKiB = std::max(result.peakKiB, run.peakKiB);
            seconds.push_back(run.seconds);
            cpuSeconds.push_back(run.cpuSeconds);
        }
        result.seconds = BENCH::medianOf(seconds);
        result.cpuSeconds = BENCH::medianOf(cpuSeconds);
        return result;
    };
    return {summary(oursRuns), summary(theirsRuns)};
}

void report(const char* what, const Run& ours, const Run& theirs, double target)
{
    const double ratio = theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0.0;
    const double cpuRatio = theirs.cpuSeconds > 0 ? ours.cpuSeconds / theirs.cpuSeconds : 0.0;
    std::printf("%-28s ours median %7.2f s (cpu %6.2f s) %6ld MiB%s | GDAL median %7.2f s (cpu %6.2f s) %6ld "
                "MiB%s | ratio %.2f, cpu %.2f (target <= %.1f)%s\n",
                what, ours.seconds, ours.cpuSeconds, ours.peakKiB / 1024, ours.ok ? "" : " FAILED",
                theirs.seconds, theirs.cpuSeconds, theirs.peakKiB / 1024,
                theirs.ok ? "" : " FAILED", ratio, cpuRatio, target,
                ratio <= target ? "" : "  ** above target **");
}
} // namespace

int main(int argc, char** argv)
{
    const int stretchSize = argc > 1 ? std::atoi(argv[1]) : 8192;
    const int openSize = argc > 2 ? std::atoi(argv[2]) : 16384;
    setenv("GDAL_CACHEMAX", std::getenv("GDAL_CACHEMAX") ? std::getenv("GDAL_CACHEMAX") : "256", 1);
    // gdalinfo would store its statistics beside the file, and both sides must read alike.
    setenv("GDAL_PAM_ENABLED", "NO", 1);
    std::printf("GDAL_CACHEMAX=%s\n", std::getenv("GDAL_CACHEMAX"));

    BENCH::BenchFolder folder;
    if (folder.path().empty())
        return 1;
    const std::string u16 = folder.path() + "/u16.tif";
    if (!runChild([&] { return makeSource(u16, stretchSize, GDT_UInt16, 4095, false); }).ok)
        return 1;
    const auto [ours, theirs] = interleaved(
        [&] { return runChild([&] { return stretchOurs(u16, folder.path() + "/ours.tif"); }); },
        [&]
        {
            return runTool({"gdal_translate", "-q", "-ot", "Byte", "-scale", "0", "4095", "0",
                            "255", "-co", "TILED=YES", "-co", "BLOCKXSIZE=512", "-co",
                            "BLOCKYSIZE=512", u16, folder.path() + "/theirs.tif"});
        });
    report(("stretch " + std::to_string(stretchSize) + "^2").c_str(), ours, theirs, 1.5);
    std::remove(u16.c_str());
    std::remove((folder.path() + "/ours.tif").c_str());
    std::remove((folder.path() + "/theirs.tif").c_str());

    for (bool overviews : {false, true})
    {
        const std::string file = folder.path() + (overviews ? "/ovr.tif" : "/plain.tif");
        if (!runChild([&] { return makeSource(file, openSize, GDT_Byte, 255, overviews); }).ok)
            return 1;
        const auto [openedOurs, openedTheirs] =
            interleaved([&] { return runChild([&] { return openOurs(file); }); },
                        [&] { return runTool({"gdalinfo", "-approx_stats", file}); });
        report(("open " + std::to_string(openSize) + "^2" + (overviews ? " with overviews" : ""))
                   .c_str(),
               openedOurs, openedTheirs, 1.2);
        std::remove(file.c_str());
    }
    return 0;
}
