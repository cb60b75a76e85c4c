// Orvane as whole processes, start-up included, against what a user could run instead:
// "Orvane --help" against "gdalinfo --version", and a File/Dir batch run over a generated tree of
// 40,000 files in 2,000 folders with two patterns (20,000 matching) against find with the same
// patterns. Host and baseline run interleaved (A, B, A, B ...); the medians of the wall-clock
// times and of the processor times, and the ratio of the medians, are printed.
// Usage: bench_startup <Orvane> [rounds, default 21] [folder below which the tree is made]
#include "BenchSupport.h"
#include "Interleaved.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int TOP_FOLDERS = 40;
constexpr int SUB_FOLDERS = 50; // 40 * 50 = 2,000 folders of files
constexpr int FILES_PER_FOLDER = 20;
const char* const EXTENSIONS[] = {"tif", "ecw", "jp2", "txt"};

// Runs a command line through the shell with both outputs into one file and returns them.
std::string outputOf(const std::string& commandLine, const std::string& file)
{
    if (std::system((commandLine + " >'" + file + "' 2>&1").c_str()) == -1)
        return std::string();
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quoted(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const std::string& argument : arguments)
        line += (line.empty() ? "'" : " '") + argument + "'";
    return line;
}

// Runs host and baseline interleaved and prints their medians and the ratio host / baseline.
// Returns false when a run ended with another status than expected.
bool compare(const char* title, const std::vector<std::string>& host, int hostStatus,
             const std::vector<std::string>& baseline, int rounds)
{
    std::vector<double> hostWall, hostCpu, baseWall, baseCpu;
    double hostPeak = 0.0, basePeak = 0.0;
    // One warm-up run of each, so that both start from the page cache.
    BENCH::spawnProgram(host, true);
    BENCH::spawnProgram(baseline, true);
    for (int round = 0; round < rounds; ++round)
    {
        const BENCH::SpawnedRun a = BENCH::spawnProgram(host, true);
        const BENCH::SpawnedRun b = BENCH::spawnProgram(baseline, true);
        if (a.status != hostStatus || b.status != 0)
        {
            std::fprintf(stderr, "%s: a run ended with status %d (Orvane) / %d (baseline)\n", title,
                         a.status, b.status);
            return false;
        }
        hostWall.push_back(a.seconds);
        hostCpu.push_back(a.cpuSeconds);
        baseWall.push_back(b.seconds);
        baseCpu.push_back(b.cpuSeconds);
        hostPeak = std::max(hostPeak, static_cast<double>(a.peakKilobytes) / 1024.0);
        basePeak = std::max(basePeak, static_cast<double>(b.peakKilobytes) / 1024.0);
    }
    const double hw = BENCH::medianOf(hostWall), bw = BENCH::medianOf(baseWall);
    const double hc = BENCH::medianOf(hostCpu), bc = BENCH::medianOf(baseCpu);
    std::printf("%s, medians of %d interleaved rounds:\n", title, rounds);
    std::printf("  %-34s %8.1f ms wall %8.1f ms cpu  peak %6.1f MiB\n", host.front().c_str(),
                hw * 1e3, hc * 1e3, hostPeak);
    std::printf("  %-34s %8.1f ms wall %8.1f ms cpu  peak %6.1f MiB\n", baseline.front().c_str(),
                bw * 1e3, bc * 1e3, basePeak);
    std::printf("  ratio (Orvane / baseline): %.2f wall, %.2f cpu\n", bw > 0 ? hw / bw : 0.0,
                bc > 0 ? hc / bc : 0.0);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
    const BENCH::BenchFolder folder(argc > 3 ? argv[3] : std::getenv("TMPDIR"));
    if (argc < 2 || rounds <= 0 || folder.path().empty())
    {
        std::fprintf(stderr, "usage: %s <Orvane> [rounds] [folder below which the tree is made]\n",
                     argv[0]);
        return 1;
    }
    const std::string orvane = argv[1];
    // The runs keep their settings in the scratch folder, never in the user's own.
    const std::string appData = folder.path() + "/appdata";
    std::filesystem::create_directory(appData);
    ::setenv("APPDATA", appData.c_str(), 1);

    std::printf("load average: %s", outputOf("cat /proc/loadavg", folder.path() + "/load.txt").c_str());
    bool ok = compare("Orvane --help against gdalinfo --version", {orvane, "--help"}, 0,
                      {"gdalinfo", "--version"}, rounds);

    const std::filesystem::path root = std::filesystem::path(folder.path()) / "tree";
    std::filesystem::create_directory(root);
    long files = 0;
    for (int t = 0; t < TOP_FOLDERS; ++t)
    {
        const std::filesystem::path top = root / ("block_" + std::to_string(t));
        std::filesystem::create_directory(top);
        for (int s = 0; s < SUB_FOLDERS; ++s)
        {
            const std::filesystem::path strip = top / ("strip_" + std::to_string(s));
            std::filesystem::create_directory(strip);
            for (int i = 0; i < FILES_PER_FOLDER; ++i, ++files)
                std::ofstream(strip / ("image_" + std::to_string(i) + "." + EXTENSIONS[i % 4]))
                    .put('x');
        }
    }
    // The run has an importer only: it ends with status 1 ("No Exporter selected!").
    const std::vector<std::string> import = {orvane,
                                             "--importer=File/Dir",
                                             "-Format=DIRECTORY",
                                             "-DirOnly=false",
                                             "-Recursive=true",
                                             "-fileFilter_LoadData=*.tif;;*.ecw",
                                             "-sourceFile=" + root.string()};
    const std::vector<std::string> find = {"find", root.string(), "(", "-iname", "*.tif", "-o",
                                           "-iname", "*.ecw", ")"};
    const std::string scratch = folder.path() + "/output.txt";
    const std::string imported = outputOf(quoted(import), scratch);
    const std::size_t at = imported.find(" data sets read and validated!");
    std::size_t start = at;
    while (start != std::string::npos && start > 0 && std::isdigit(imported[start - 1]))
        --start;
    const std::string listed = outputOf(quoted(find) + " | wc -l", scratch);
    std::printf("tree: %ld files in %d folders; Orvane read %s records, find listed %ld\n", files,
                TOP_FOLDERS * SUB_FOLDERS,
                at == std::string::npos ? "no" : imported.substr(start, at - start).c_str(),
                std::atol(listed.c_str()));
    ok = compare("File/Dir batch run, 2 patterns, against find -iname", import, 1, find, rounds) &&
         ok;
    return ok ? 0 : 1;
}
