// "subset.pmdl" of our modeler next to gdal_translate -srcwin: a 50 % window of an
// N x N x 3 u8 ".img" (N = 16000 by default; a second, smaller size shows whether the memory
// stays flat), then the same window written over the input through the shell host.
//   bench_subset [modeler folder] [VE_VUROR] [N] [small N]
#include "BenchSupport.h"

#include <gdal.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
bool writeImage(const std::string& path, int size);

using Run = BENCH::SpawnedRun;

Run runProcess(const std::vector<std::string>& arguments)
{
    return BENCH::spawnProgram(arguments, false);
}

bool writeImageHere(const std::string& path, int size)
{
    GDALDriverH driver = GDALGetDriverByName("HFA");
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), size, size, 3, GDT_Byte, nullptr);
    if (dataset == nullptr)
        return false;
    double transform[6] = {500000, 1, 0, 5600000, 0, -1};
    GDALSetGeoTransform(dataset, transform);
    std::vector<unsigned char> row(static_cast<std::size_t>(size));
    for (int band = 1; band <= 3; ++band)
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
                row[static_cast<std::size_t>(x)] = static_cast<unsigned char>(x + y + band);
            if (GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Write, 0, y, size, 1, row.data(),
                             size, 1, GDT_Byte, 0, 0) != CE_None)
            {
                GDALClose(dataset);
                return false;
            }
        }
    GDALClose(dataset);
    return true;
}

void compare(const std::string& modeler, int size, const std::string& folder)
{
    const std::string input = folder + "/in" + std::to_string(size) + ".img";
    if (!writeImage(input, size))
    {
        std::printf("cannot write %s\n", input.c_str());
        return;
    }
    const int offset = size / 4;
    const int width = size / 2;
    const std::string last = std::to_string(offset + width - 1);
    const Run ours = runProcess({modeler,
                                 "-nq",
                                 "subset.pmdl",
                                 "-meter",
                                 "-state",
                                 input,
                                 "Integer",
                                 "1:3",
                                 folder + "/ours.img",
                                 "Unsigned_8_bit",
                                 "Integer",
                                 std::to_string(offset),
                                 last,
                                 last,
                                 std::to_string(offset),
                                 "File",
                                 "useall",
                                 "Continuous",
                                 "Continuous",
                                 "Continuous",
                                 "None",
                                 "",
                                 "",
                                 "(3)"});
    const Run baseline =
        runProcess({"gdal_translate", "-q", "-of", "HFA", "-srcwin", std::to_string(offset),
                    std::to_string(offset), std::to_string(width), std::to_string(width), input,
                    folder + "/base.img"});
    std::printf("%d x %d x 3 u8, window %d x %d\n", size, size, width, width);
    std::printf("  subset.pmdl     %8.2f s  peak %8ld kB  (exit %d)\n", ours.seconds,
                ours.peakKilobytes, ours.status);
    std::printf("  gdal_translate  %8.2f s  peak %8ld kB  (exit %d)\n", baseline.seconds,
                baseline.peakKilobytes, baseline.status);
    std::printf("  ratio time %.2f, peak memory %.2f\n", ours.seconds / baseline.seconds,
                static_cast<double>(ours.peakKilobytes) /
                    static_cast<double>(baseline.peakKilobytes));
}
// Written by a child process, so that GDAL's cache of the writing never counts in the peak
// memory of the programs measured (which start from this process).
bool writeImage(const std::string& path, int size)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(writeImageHere(path, size) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string bin = argc > 1 ? argv[1] : "bin/imagine/bin";
    const std::string host = argc > 2 ? argv[2] : "tests/support/VE_VUROR";
    const int size = argc > 3 ? std::atoi(argv[3]) : 16000;
    const int small = argc > 4 ? std::atoi(argv[4]) : 4000;
    GDALAllRegister();
    BENCH::BenchFolder folder;
    compare(bin + "/modeler", small, folder.path());
    compare(bin + "/modeler", size, folder.path());

    // In place through the host: the subset is written once, then renamed over the input.
    const std::string input = folder.path() + "/in" + std::to_string(size) + ".img";
    ::setenv("ERDAS_BIN_PATH", bin.c_str(), 1);
    const int offset = size / 4;
    const std::string box = std::to_string(offset) + "#" + std::to_string(offset) + "#" +
                            std::to_string(offset + size / 2 - 1) + "#" +
                            std::to_string(offset + size / 2 - 1);
    const Run inPlace = runProcess({host, "createSubset", "-image=" + input, "-output=" + input,
                                    "-boundingBox=" + box, "-boundingBoxType=File"});
    std::printf("in place through %s: %.2f s (exit %d)\n", host.c_str(), inPlace.seconds,
                inPlace.status);
    return 0;
}
