// Pan-sharpening: the Brovey model of "modeler" next to gdal_pansharpen.py (weighted Brovey with
// weights 1, nearest neighbour) on the same images, then the other three methods.
// Usage: bench_pansharpen [pan size, default 8000] [rounds, default 5]; the multispectral image
// has a quarter of the size and 4 layers, both UInt16. Brovey and gdal_pansharpen.py run
// alternately; their medians of wall time and peak resident memory are printed with the ratio;
// Brovey at half the size shows whether the peak memory grows with the image. The other methods
// run once each.
#include "BenchSupport.h"
#include "Interleaved.h"
#include "imgjobs/PanSharpen.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
struct Run
{
    double seconds = 0.0;
    long peakKiB = 0;
    bool ok = false;
};

std::string g_rssFile;
int g_rounds = 5;

// Runs a program without a shell under /usr/bin/time, which reports the peak resident memory of
// the program and of the programs it waited for. (A child started straight from this process
// would report at least this process's own peak: the memory high-water mark survives exec.)
Run runChild(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    std::vector<std::string> copy = {"/usr/bin/time", "-f", "%M", "-o", g_rssFile};
    copy.insert(copy.end(), command.begin(), command.end());
    for (std::string& argument : copy)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    struct rusage usage = {};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = BENCH::secondsSince(start);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::FILE* file = std::fopen(g_rssFile.c_str(), "r");
    if (file == nullptr || std::fscanf(file, "%ld", &run.peakKiB) != 1)
        run.ok = false;
    if (file != nullptr)
        std::fclose(file);
    return run;
}

bool writeImage(const std::string& path, int size, double pixel, int bands)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("HFA");
    GDALDataset* dataset = driver->Create(path.c_str(), size, size, bands, GDT_UInt16, nullptr);
    if (dataset == nullptr)
        return false;
    double transform[6] = {500000, pixel, 0, 5600000, 0, -pixel};
    dataset->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(32632);
    dataset->SetSpatialRef(&reference);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(size));
    bool ok = true;
    for (int b = 1; b <= bands && ok; ++b)
        for (int y = 0; y < size && ok; ++y)
        {
            for (int x = 0; x < size; ++x)
                row[static_cast<std::size_t>(x)] =
                    static_cast<std::uint16_t>(100 + (x * 7 + y * 13 + b * 101) % 900);
            ok = dataset->GetRasterBand(b)->RasterIO(GF_Write, 0, y, size, 1, row.data(), size, 1,
                                                     GDT_UInt16, 0, 0, nullptr) == CE_None;
        }
    GDALClose(dataset);
    return ok;
}

std::vector<std::string> modelerCommand(const std::string& bin, const std::string& model,
                                        const std::string& folder, const std::string& pan,
                                        const std::string& output)
{
    // The Brovey model takes the zero mode before the resampling, the others after it.
    const bool brovey = model == "mergeall.pmdl";
    return {bin + "/modeler",
            "-nq",
            model,
            pan,
            "1",
            folder + "/ms.img",
            output,
            "Unsigned_16_bit",
            brovey ? "useall" : "Nearest Neighbor",
            brovey ? "Nearest Neighbor" : "useall",
            "0",
            "None",
            "1:4"};
}

void print(const char* name, const Run& run, const Run& baseline)
{
    std::printf("%-28s %8.2f s %9ld KiB   time ratio %.2f   memory ratio %.2f%s\n", name,
                run.seconds, run.peakKiB, run.seconds / baseline.seconds,
                static_cast<double>(run.peakKiB) / static_cast<double>(baseline.peakKiB),
                run.ok ? "" : "   FAILED");
}
} // namespace

// The subtractive chain through the engine, in a process of its own: "--subtractive <folder>".
int runSubtractive(const std::string& dir)
{
    IMGJOBS::PanSharpen engine;
    engine.setParameters({{"method", "Subtractive Resolution Merge"},
                          {"subtractive_sensorType", "Quickbird (B,G,R,NIR)"}});
    if (engine.run(UTILITIES::FileName(dir + "/pan.img"), UTILITIES::FileName(dir + "/ms.img"),
                   UTILITIES::FileName(dir + "/s.img")))
        return 0;
    std::fprintf(stderr, "%s\n", engine.getErrorMessage().c_str());
    return 1;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--subtractive")
        return runSubtractive(argv[2]);
    const int size = argc > 1 ? std::atoi(argv[1]) : 8000;
    g_rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (size < 64 || size % 4 != 0)
    {
        std::fprintf(stderr, "pan size must be a multiple of 4, at least 64\n");
        return 2;
    }
    GDALAllRegister();
    const std::string bin = ORVANE_BENCH_IMAGINE_BIN;
    // The programs, models and band-weight tables of the build's installation folder.
    ::setenv("ERDAS_BIN_PATH", bin.c_str(), 1);
    ::setenv("IMAGINE_HOME", (bin + "/..").c_str(), 0);
    BENCH::BenchFolder folder;
    const std::string dir = folder.path();
    if (dir.empty() || !writeImage(dir + "/pan.img", size, 1.0, 1) ||
        !writeImage(dir + "/ms.img", size / 4, 4.0, 4) ||
        !writeImage(dir + "/pan_half.img", size / 2, 2.0, 1))
    {
        std::fprintf(stderr, "cannot write the images\n");
        return 1;
    }
    g_rssFile = dir + "/rss.txt";
    std::printf("pan %d x %d, multispectral %d x %d x 4, UInt16\n", size, size, size / 4, size / 4);

    // Brovey and gdal_pansharpen.py alternately, compared by their medians; then Brovey at half
    // the size for the peak memory.
    const auto measured = [](const Run& run) { return BENCH::Measured{run.seconds, run.peakKiB, run.ok}; };
    const BENCH::Interleaved brovey = BENCH::interleave(
        g_rounds,
        [&]
        {
            std::filesystem::remove(dir + "/b.img");
            return measured(runChild(
                modelerCommand(bin, "mergeall.pmdl", dir, dir + "/pan.img", dir + "/b.img")));
        },
        [&]
        {
            std::filesystem::remove(dir + "/gdal.img");
            return measured(runChild({"gdal_pansharpen.py", "-q", "-w", "1", "-w", "1", "-w", "1",
                                      "-w", "1", "-r", "nearest", "-of", "HFA", dir + "/pan.img",
                                      dir + "/ms.img", dir + "/gdal.img"}));
        });
    BENCH::printInterleaved("Brovey Transform at " + std::to_string(size) + " x " +
                                std::to_string(size),
                            "modeler mergeall.pmdl", "gdal_pansharpen.py", brovey, 1.2);
    std::vector<BENCH::Measured> halves;
    for (int round = 0; round < g_rounds; ++round)
    {
        std::filesystem::remove(dir + "/bh.img");
        halves.push_back(measured(runChild(
            modelerCommand(bin, "mergeall.pmdl", dir, dir + "/pan_half.img", dir + "/bh.img"))));
    }
    const double fullPeak = BENCH::medianPeakKiB(brovey.host);
    const double halfPeak = BENCH::medianPeakKiB(halves);
    const double growth = halfPeak > 0 ? fullPeak / halfPeak : 0.0;
    std::printf("Brovey Transform peak memory: %.1f MiB at %d x %d, %.1f MiB at %d x %d, ratio %.2f "
                "(target <= 1.10)%s\n",
                fullPeak / 1024.0, size, size, halfPeak / 1024.0, size / 2, size / 2, growth,
                growth <= 1.1 ? "" : "  ** above target **");
    Run gdal;
    gdal.seconds = BENCH::medianSeconds(brovey.baseline);
    gdal.peakKiB = static_cast<long>(BENCH::medianPeakKiB(brovey.baseline));
    gdal.ok = BENCH::allOk(brovey.baseline);
    std::printf("other methods, one run each, against the median of gdal_pansharpen.py:\n");
    print("Multiplicative",
          runChild(modelerCommand(bin, "resmergemult.pmdl", dir, dir + "/pan.img", dir + "/m.img")),
          gdal);
    auto pc = modelerCommand(bin, "resmergepc.pmdl", dir, dir + "/pan.img", dir + "/p.img");
    pc.insert(pc.begin() + 10, "1");
    print("Principal Component", runChild(pc), gdal);

    // The subtractive chain: the engine and its six child processes.
    print(
        "Subtractive Resolution Merge",
        runChild({std::filesystem::read_symlink("/proc/self/exe").string(), "--subtractive", dir}),
        gdal);
    return 0;
}
