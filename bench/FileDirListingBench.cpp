// Times the file and directory importer over a generated tree of 100,000 files in 5,000 folders
// with three patterns. Usage: bench_filedir_listing [folder below which the tree is made]
#include "BenchSupport.h"
#include "core/DataStorage.h"
#include "core/Importer.h"
#include "importers/ImporterFileDir.h"
#include "importers/ImporterPrototypes.h"
#include "utilities/StringHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace
{
constexpr int TOP_FOLDERS = 50;
constexpr int SUB_FOLDERS = 99; // per top folder: 50 + 50 * 99 = 5,000 folders
constexpr int FILES_PER_FOLDER = 20;
const char* const EXTENSIONS[] = {"tif", "ecw", "jp2", "txt"};

void fillFolder(const std::filesystem::path& folder, long& files)
{
    std::filesystem::create_directory(folder);
    for (int i = 0; i < FILES_PER_FOLDER; ++i)
    {
        const std::string name = "image_" + std::to_string(i) + "." + EXTENSIONS[i % 4];
        std::ofstream(folder / name).put('x');
        ++files;
    }
}
} // namespace

int main(int argc, char** argv)
{
    const BENCH::BenchFolder folder(argc > 1 ? argv[1] : std::getenv("TMPDIR"));
    if (folder.path().empty())
    {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root(folder.path());

    auto start = std::chrono::steady_clock::now();
    long files = 0;
    long folders = 0;
    for (int t = 0; t < TOP_FOLDERS; ++t)
    {
        const std::filesystem::path top = root / ("block_" + std::to_string(t));
        fillFolder(top, files);
        ++folders;
        for (int s = 0; s < SUB_FOLDERS; ++s, ++folders)
            fillFolder(top / ("strip_" + std::to_string(s)), files);
    }
    std::cout << "generated " << files << " files in " << folders << " folders in "
              << BENCH::secondsSince(start) << " s\n";

    ORVANE::createImporterPrototypes();
    std::unique_ptr<ORVANE::Importer> importer(
        ORVANE::createImporter(ORVANE::ImporterFileDir::TYPE_KEY));
    UTILITIES::Settings& settings = importer->getSettings();
    settings.setValue(ORVANE::ImporterFileDir::FORMAT, ORVANE::ImporterFileDir::DIRECTORY, true);
    settings.setValue(ORVANE::ImporterFileDir::DIR_ONLY, L"false", true);
    settings.setValue(ORVANE::ImporterFileDir::RECURSIVE, L"true", true);
    settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA, L"*.tif;;*.ecw;;*.jp2", true);

    ORVANE::DataStorage storage;
    start = std::chrono::steady_clock::now();
    const bool ok = importer->importData(
        {{ORVANE::Importer::SOURCE_FILE, UTILITIES::narrowToWide(root.string())}}, storage);
    const double listing = BENCH::secondsSince(start);
    std::cout << "listed " << storage.getRecordCount() << " records with 3 patterns in " << listing
              << " s" << (ok ? "" : " (import failed)") << "\n";

    return ok ? 0 : 1;
}
