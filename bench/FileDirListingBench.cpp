// Lists a generated tree of 100,000 files in 5,000 folders with 2 and with 4 patterns through
// listFilesRecursive and through the file and directory importer, next to find with the same
// patterns (-iname: the patterns ignore letter case), and prints the times, their ratio to find's
// and the peak memory.
// Usage: bench_filedir_listing [folder below which the tree is made] [rounds, default 5]
#include "BenchSupport.h"
#include "core/DataStorage.h"
#include "core/Importer.h"
#include "importers/ImporterFileDir.h"
#include "importers/ImporterPrototypes.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Builds a tree of one-byte files and times three ways of listing it by name pattern: find,
// listFilesRecursive and the file and directory importer. main fills the tree once, then
// comparePatterns runs the three in turns for each set of patterns. Every run has its own process,
// so its peak memory is its own, and nothing it holds in memory reaches the parent. Entry counts
// therefore come back through files in the scratch folder, which the parent reads after each run.
// keepBest keeps the fastest usage of each way, and find's best time is the base of the printed
// ratios.
constexpr int TOP_FOLDERS = 50;
constexpr int SUB_FOLDERS = 99; // per top folder: 50 + 50 * 99 = 5,000 folders
constexpr int FILES_PER_FOLDER = 20;
const char* const EXTENSIONS[] = {"tif", "ecw", "jp2", "txt"};

// files is a running total over the whole tree, so it is added to here and never reset.
// create_directory makes one level only, so the parent folder must exist before the call.
void fillFolder(const std::filesystem::path& folder, long& files)
{
    std::filesystem::create_directory(folder);
    for (int i = 0; i < FILES_PER_FOLDER; ++i)
    {
        // i % 4 must stay in step with the length of EXTENSIONS. With 20 files a folder gets 5 of
        // each extension, so the whole tree holds 25,000 of each: two patterns match 50,000 files
        // and four match all 100,000.
        const std::string name = "image_" + std::to_string(i) + "." + EXTENSIONS[i % 4];
        std::ofstream(folder / name).put('x');
        ++files;
    }
}

// One set of patterns: the listing alone (listFilesRecursive), the whole import (the file and
// directory importer into a data storage) and find with the same patterns, each in a process of
// its own, best of the rounds.
struct Figures
{
    // Time, memory and status of the fastest round. entries is set anew after each round and so
    // holds the count of the last one.
    BENCH::Usage best;
    std::size_t entries = 0;
};

void keepBest(Figures& figures, const BENCH::Usage& usage, int round)
{
    // Round 0 is taken whatever its time, because the default usage in best is no measurement to
    // compare with.
    if (round == 0 || usage.seconds < figures.best.seconds)
        figures.best = usage;
}

// find prints one path per line and the generated names hold no line breaks, so lines equal
// matches. A file that cannot be opened counts as 0.
std::size_t countLines(const std::string& path)
{
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

// Reads the number that a child process left behind; a file that is missing or holds no number
// gives 0.
std::size_t readCount(const std::string& path)
{
    std::size_t count = 0;
    std::ifstream(path) >> count;
    return count;
}

bool comparePatterns(const std::string& root, const std::string& scratch,
                     const std::vector<std::string>& patterns, int rounds)
{
    UTILITIES::StringList widePatterns;
    std::string filter;
    // The brackets group the alternatives. For two patterns the arguments become: find root (
    // -iname *.tif -o -iname *.ecw ).
    std::vector<std::string> find = {"find", root, "("};
    for (const std::string& pattern : patterns)
    {
        widePatterns.push_back(UTILITIES::narrowToWide(pattern));
        // The importer takes its patterns as one string joined with two semicolons, as in
        // *.tif;;*.ecw, while listFilesRecursive gets them as a list.
        filter += (filter.empty() ? "" : ";;") + pattern;
        // The list starts with three arguments, so a larger size means that a pattern is already
        // there and -o has to come between.
        if (find.size() > 3)
            find.push_back("-o");
        find.insert(find.end(), {"-iname", pattern});
    }
    find.push_back(")");
    // The listing and the importer share this file, so each count must be read before the next
    // child overwrites it.
    const std::string countFile = scratch + "/count.txt";

    Figures findFigures;
    Figures listing;
    Figures import;
    for (int round = 0; round < rounds; ++round)
    {
        keepBest(findFigures, BENCH::runProgram(find, scratch + "/find.txt"), round);
        findFigures.entries = countLines(scratch + "/find.txt");

        keepBest(listing,
                 BENCH::runChild(
                     [&]
                     {
                         // The list lives in the child, so its memory counts towards the child's
                         // peak and is gone before the next run.
                         UTILITIES::StringList list;
                         const bool ok = UTILITIES::listFilesRecursive(
                             list, UTILITIES::narrowToWide(root), widePatterns);
                         // The temporary stream is closed at the end of this statement, so the
                         // count is complete in the file before the child ends.
                         std::ofstream(countFile) << list.size();
                         return ok ? 0 : 1;
                     }),
                 round);
        listing.entries = readCount(countFile);

        keepBest(import,
                 BENCH::runChild(
                     [&]
                     {
                         std::unique_ptr<ORVANE::Importer> importer(
                             ORVANE::createImporter(ORVANE::ImporterFileDir::TYPE_KEY));
                         UTILITIES::Settings& settings = importer->getSettings();
                         settings.setValue(ORVANE::ImporterFileDir::FORMAT,
                                           ORVANE::ImporterFileDir::DIRECTORY, true);
                         settings.setValue(ORVANE::ImporterFileDir::DIR_ONLY, L"false", true);
                         settings.setValue(ORVANE::ImporterFileDir::RECURSIVE, L"true", true);
                         settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA,
                                           UTILITIES::narrowToWide(filter), true);
                         // The importer is measured together with the storage it fills, so its
                         // time and peak include the records and not just the listing.
                         ORVANE::DataStorage storage;
                         const bool ok = importer->importData(
                             {{ORVANE::Importer::SOURCE_FILE, UTILITIES::narrowToWide(root)}},
                             storage);
                         std::ofstream(countFile) << storage.getRecordCount();
                         return ok ? 0 : 1;
                     }),
                 round);
        import.entries = readCount(countFile);
    }
    if (findFigures.best.status != 0 || listing.best.status != 0 || import.best.status != 0)
    {
        std::cerr << "a run failed (find " << findFigures.best.status << ", listing "
                  << listing.best.status << ", import " << import.best.status << ")\n";
        return false;
    }

    // Captures findFigures for the ratio, so the line for find itself shows 1.00x.
    const auto line = [&](const char* name, const Figures& figures)
    {
        std::printf("  %-28s %7zu entries %7.3f s  %5.2fx find's time  peak %5.1f MiB", name,
                    figures.entries, figures.best.seconds,
                    figures.best.seconds / findFigures.best.seconds, figures.best.peakMiB);
        // The note on memory before the fork appears only where a base value was measured.
        if (figures.best.baseMiB > 0.0)
            std::printf(" (%.1f before the fork)", figures.best.baseMiB);
        std::printf("\n");
    };
    std::printf("%zu patterns (%s), best of %d rounds:\n", patterns.size(), filter.c_str(), rounds);
    line("find -iname", findFigures);
    line("listFilesRecursive", listing);
    line("File/Dir importer (records)", import);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const BENCH::BenchFolder folder(argc > 1 ? argv[1] : std::getenv("TMPDIR"));
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (folder.path().empty() || rounds <= 0)
    {
        std::fprintf(stderr, "usage: %s [folder below which the tree is made] [rounds]\n", argv[0]);
        return 1;
    }
    // The tree gets a subfolder of its own, so that find.txt and count.txt, written beside it, are
    // not listed with it.
    const std::filesystem::path root = std::filesystem::path(folder.path()) / "tree";
    std::filesystem::create_directory(root);

    const auto start = std::chrono::steady_clock::now();
    long files = 0;
    long folders = 0;
    for (int t = 0; t < TOP_FOLDERS; ++t)
    {
        const std::filesystem::path top = root / ("block_" + std::to_string(t));
        fillFolder(top, files);
        ++folders;
        // The top folder was created by the call above, which the strips inside it rely on. 50 top
        // folders and 50 * 99 strips give 5,000.
        for (int s = 0; s < SUB_FOLDERS; ++s, ++folders)
            fillFolder(top / ("strip_" + std::to_string(s)), files);
    }
    std::cout << "generated " << files << " files in " << folders << " folders in "
              << BENCH::secondsSince(start) << " s\n";

    // Has to come before comparePatterns, whose child processes call createImporter.
    ORVANE::createImporterPrototypes();
    // The larger set of patterns runs only if the smaller one succeeded, and one failure makes the
    // exit status 1.
    const bool ok =
        comparePatterns(root.string(), folder.path(), {"*.tif", "*.ecw"}, rounds) &&
        comparePatterns(root.string(), folder.path(), {"*.tif", "*.ecw", "*.jp2", "*.txt"}, rounds);
    return ok ? 0 : 1;
}
