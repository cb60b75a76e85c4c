// Exports records to ISO 19139 documents through the catalogue exporter, next to a small C program
// (bench_temp_rename_writer) writing as many files of the documents' mean size, each through a
// temporary file and a rename, and prints both rates and their ratio.
// Usage: bench_exporter_image_manager [record count, default 50000] [rounds, default 5]. The
// files go to a private temporary folder below $TMPDIR, which is removed at the end.

#include "BenchSupport.h"
#include "exporters/ExporterImageManager.h"
#include "exporters/ExporterPrototypes.h"
#include "utilities/StringHelpers.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace ORVANE;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
// One record per image, every element filled; without a mapping file each element reads the
// column of its own name.
void fillStorage(DataStorage& storage, const Exporter& exporter, const std::string& folder,
                 long count)
{
    const StringList& names = exporter.getExportElements();
    ValidatorList validators;
    for (std::size_t i = 0; i < names.size(); ++i)
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    storage.setColumns(names, std::move(validators));

    using Self = ExporterImageManager;
    for (long i = 0; i < count; ++i)
    {
        StringList values;
        for (const String& name : names)
        {
            if (name == Self::IMAGE_NAME)
                values.push_back(
                    UTILITIES::narrowToWide(folder + "/image_" + std::to_string(i) + ".tif"));
            else if (name == Self::EXTENT_NORTH)
                values.push_back(UTXT("48.15"));
            else if (name == Self::EXTENT_SOUTH)
                values.push_back(UTXT("48.13"));
            else if (name == Self::EXTENT_WEST)
                values.push_back(UTXT("11.50"));
            else if (name == Self::EXTENT_EAST)
                values.push_back(UTXT("11.52"));
            else if (name == Self::KEYWORD)
                values.push_back(UTXT("Orthophoto"));
            else if (name.find(UTXT("_DATE")) != String::npos)
                values.push_back(UTXT("02.05.2010"));
            else if (name.find(UTXT("_TIME")) != String::npos)
                values.push_back(UTXT("10:15:00"));
            else if (name == Self::IMAGE_QUALITY)
                values.push_back(UTXT("85"));
            else
                values.push_back(UTXT("GeoTIFF"));
        }
        storage.addRecord(std::move(values));
    }
}

// The total size of the files in a folder.
std::uintmax_t folderBytes(const std::filesystem::path& folder)
{
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        total += entry.file_size();
    return total;
}

void emptyFolder(const std::filesystem::path& folder)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
}
} // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 50000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (count <= 0 || rounds <= 0)
    {
        std::fprintf(stderr, "usage: %s [record count] [rounds]\n", argv[0]);
        return 2;
    }
    BENCH::BenchFolder folder;
    if (folder.path().empty())
    {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::filesystem::path documents = std::filesystem::path(folder.path()) / "orvane";
    const std::filesystem::path baseline = std::filesystem::path(folder.path()) / "c";

    createExporterPrototypes();
    std::unique_ptr<Exporter> exporter(createExporter(ExporterImageManager::TYPE_KEY));
    exporter->getSettings().setValue(ExporterImageManager::CONTACT_PERSON, UTXT("Anna Berg"), true);
    exporter->getSettings().setValue(ExporterImageManager::CONTACT_EMAIL, UTXT("anna@example.org"),
                                     true);
    exporter->setWriteFailedDataSets(true);
    DataStorage storage;
    fillStorage(storage, *exporter, documents.string(), count);

    // Each round exports into an empty folder, then the C writer writes as many files of the
    // documents' mean size into another empty folder; the best round of each counts.
    BENCH::Usage orvaneBest;
    BENCH::Usage writerBest;
    long meanSize = 0;
    for (int round = 0; round < rounds; ++round)
    {
        emptyFolder(documents);
        BENCH::Usage orvane;
        double user = 0.0;
        double system = 0.0;
        BENCH::ownProcessorTime(user, system);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = exporter->exportData({}, storage);
        orvane.seconds = BENCH::secondsSince(start);
        BENCH::ownProcessorTime(orvane.userSeconds, orvane.systemSeconds);
        orvane.userSeconds -= user;
        orvane.systemSeconds -= system;
        const std::size_t failed = exporter->getFailedDataSets().size();
        if (!ok || failed != 0)
        {
            std::fprintf(stderr, "export failed: %zu of %ld records\n", failed, count);
            return 1;
        }
        if (round == 0 || orvane.seconds < orvaneBest.seconds)
            orvaneBest = orvane;
        if (round == 0)
            meanSize =
                static_cast<long>(folderBytes(documents) / static_cast<std::uintmax_t>(count));

        emptyFolder(baseline);
        const BENCH::Usage writer =
            BENCH::runProgram({ORVANE_BENCH_WRITER, baseline.string(), std::to_string(count),
                               std::to_string(meanSize)},
                              "/dev/null");
        if (writer.status != 0)
        {
            std::fprintf(stderr, "the C writer failed\n");
            return 1;
        }
        if (round == 0 || writer.seconds < writerBest.seconds)
            writerBest = writer;
    }

    const double orvaneRate = static_cast<double>(count) / orvaneBest.seconds;
    const double writerRate = static_cast<double>(count) / writerBest.seconds;
    std::printf("%ld documents of %ld bytes on average, best of %d rounds\n", count, meanSize,
                rounds);
    std::printf("Orvane (ISO exporter):  %8.0f documents/s, %6.2f s (user %.2f s, system %.2f s), "
                "peak %.0f MiB with the records\n",
                orvaneRate, orvaneBest.seconds, orvaneBest.userSeconds, orvaneBest.systemSeconds,
                BENCH::ownPeakMiB());
    std::printf("C writer (temp+rename): %8.0f files/s,     %6.2f s (user %.2f s, system %.2f s), "
                "peak %.0f MiB\n",
                writerRate, writerBest.seconds, writerBest.userSeconds, writerBest.systemSeconds,
                writerBest.peakMiB);
    std::printf("ratio (Orvane rate / C writer rate): %.2f\n", orvaneRate / writerRate);
    return 0;
}
