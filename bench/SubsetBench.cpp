// "createSubset" through the shell host (our modeler's "subset.pmdl") next to gdal_translate
// -srcwin, taken alternately and compared by their medians: a 50 % window and a 10 x 10 window of
// an N x N x 3 u8 ".img" (N = 8000 by default), then the same 50 % window written over the input.
//   bench_subset [modeler folder] [VE_VUROR] [N] [rounds]
#include "BenchSupport.h"
#include "Interleaved.h"

#include <gdal.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
BENCH::Measured runProcess(const std::vector<std::string>& arguments)
{
    const BENCH::SpawnedRun run = BENCH::spawnProgram(arguments, true);
    return {run.seconds, run.peakKilobytes, run.status == 0};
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

void compare(const std::string& host, const std::string& input, int size, int offset, int width,
             const std::string& folder, int rounds, double target)
{
    const std::string last = std::to_string(offset + width - 1);
    const std::string box =
        std::to_string(offset) + "#" + std::to_string(offset) + "#" + last + "#" + last;
    const std::string ours = folder + "/ours.img";
    const std::string theirs = folder + "/theirs.img";
    const auto runs = BENCH::interleave(
        rounds,
        [&]
        {
            std::remove(ours.c_str());
            return runProcess({host, "createSubset", "-image=" + input, "-output=" + ours,
                               "-boundingBox=" + box, "-boundingBoxType=File"});
        },
        [&]
        {
            std::remove(theirs.c_str());
            return runProcess({"gdal_translate", "-q", "-of", "HFA", "-srcwin",
                               std::to_string(offset), std::to_string(offset),
                               std::to_string(width), std::to_string(width), input, theirs});
        });
    BENCH::printInterleaved(std::to_string(size) + " x " + std::to_string(size) +
                                " x 3 u8, window " + std::to_string(width) + " x " +
                                std::to_string(width),
                            "createSubset", "gdal_translate -srcwin", runs, target);
}
} // namespace

int main(int argc, char** argv)
{
    const std::string bin = argc > 1 ? argv[1] : "bin/imagine/bin";
    const std::string host = argc > 2 ? argv[2] : "tests/support/VE_VUROR";
    const int size = argc > 3 ? std::atoi(argv[3]) : 8000;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 7;
    GDALAllRegister();
    ::setenv("ERDAS_BIN_PATH", bin.c_str(), 1);
    BENCH::BenchFolder folder;
    const std::string input = folder.path() + "/in" + std::to_string(size) + ".img";
    if (folder.path().empty() || !writeImage(input, size))
    {
        std::printf("cannot write %s\n", input.c_str());
        return 1;
    }
    compare(host, input, size, size / 4, size / 2, folder.path(), rounds, 1.1);
    compare(host, input, size, size / 4, 10, folder.path(), rounds, 1.2);

    // In place through the host: the subset is written once, then renamed over the input.
    const int offset = size / 4;
    const std::string box = std::to_string(offset) + "#" + std::to_string(offset) + "#" +
                            std::to_string(offset + size / 2 - 1) + "#" +
                            std::to_string(offset + size / 2 - 1);
    const BENCH::Measured inPlace =
        runProcess({host, "createSubset", "-image=" + input, "-output=" + input,
                    "-boundingBox=" + box, "-boundingBoxType=File"});
    std::printf("in place through the host: %.2f s%s\n", inPlace.seconds,
                inPlace.ok ? "" : " FAILED");
    return 0;
}
