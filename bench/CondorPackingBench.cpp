// Packs generated records into HTCondor block jobs and prints seconds and disk use beside a
// baseline of the same run: the records written once by the block writer (the CSV importer's
// writeFailedDataSets) plus one settings save per block. Nothing is submitted. Packing and
// baseline take turns (A, B, A, B ...) in fresh folders; the medians are printed.
// Usage: bench_condor_packing [rounds, default 3]. The files go to a private folder below $TMPDIR.

#include "BenchSupport.h"
#include "condor/CondorCluster.h"
#include "core/Exporter.h"
#include "core/Importer.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "importers/ImporterPrototypes.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;

namespace
{
// The column list here and the one in fill carry the same six names in the same order, so a column
// added or renamed in one belongs in the other too. main writes this text once to format.xml, and
// the settings of each round point the CSV importer at it.
const char* const DEFINITION = R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte><name>FILE</name><optional>false</optional><datentyp><string/></datentyp></spalte>
	<spalte><name>NORTH</name><optional>true</optional><datentyp><double/></datentyp></spalte>
	<spalte><name>SOUTH</name><optional>true</optional><datentyp><double/></datentyp></spalte>
	<spalte><name>WEST</name><optional>true</optional><datentyp><double/></datentyp></spalte>
	<spalte><name>EAST</name><optional>true</optional><datentyp><double/></datentyp></spalte>
	<spalte><name>QUALITY</name><optional>true</optional><datentyp><string/></datentyp></spalte>
</CSVInputXML>
)";

String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Adds up file lengths, not allocated disk blocks, so a file of one byte counts as one byte and
// folders count nothing. The iterator throws if the folder does not exist.
unsigned long long diskUse(const std::string& folder)
{
    unsigned long long bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

void fill(DataStorage& storage, long count)
{
    UTILITIES::StringList names = {L"FILE", L"NORTH", L"SOUTH", L"WEST", L"EAST", L"QUALITY"};
    ValidatorList validators;
    for (std::size_t i = 0; i < names.size(); ++i)
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    // One validator per column, in column order; the list is moved from here and must not be used
    // afterwards.
    storage.setColumns(names, std::move(validators));
    for (long i = 0; i < count; ++i)
    {
        // Record 12345 becomes /data/luftbilder/reihe_12/bild_12345.tif with 48.12345, 47.12345,
        // 11.12345 and 12.12345. The integer division starts a new row folder every 1000 records,
        // and the values follow the column order given above.
        const String n = UTILITIES::toString(i);
        storage.addRecord(
            {L"/data/luftbilder/reihe_" + UTILITIES::toString(i / 1000) + L"/bild_" + n + L".tif",
             L"48." + n, L"47." + n, L"11." + n, L"12." + n, L"gut"});
    }
}

struct Figures
{
    double seconds = 0.0;
    double baselineSeconds = 0.0;
    unsigned long long blockBytes = 0;
    unsigned long long baselineBytes = 0;
    long blocks = 0;
    bool packed = false;
};

// Runs one A and B pair in a folder named after records, block size and round, so no round meets
// files of another one.
Figures measureOnce(const std::string& root, long records, long blockSize, int round)
{
    Figures figures;
    const std::string run = root + "/run_" + std::to_string(records) + "_" +
                            std::to_string(blockSize) + "_" + std::to_string(round);
    // The variable is overwritten each round, before the settings and the project are built;
    // otherwise a later round would still point at the folder the previous one removed.
    std::filesystem::create_directories(run + "/Orvane");
    ::setenv("APPDATA", run.c_str(), 1);
    // Declared before the project, which keeps a pointer to it, so that it is destroyed after the
    // project.
    ProjectSettings settings(wide(run));
    OrvaneProject project(&settings);
    project.setImporter(createImporter(L"CSV"));
    project.setExporter(createExporter(L"ERDAS Apollo Image Manager"));
    // The second argument repeats the names given to createImporter and createExporter above; a
    // value filed under another name would not belong to the chosen format.
    settings.setValue(ProjectSettings::IMPORT_SETTINGS, L"CSV", L"dataStorageFormatFile",
                      wide(root + "/format.xml"), true);
    settings.setValue(ProjectSettings::EXPORT_SETTINGS, L"ERDAS Apollo Image Manager",
                      Exporter::MAPPING_FILE, wide(root + "/mapping.xml"), true);
    settings.setValue(ProjectSettings::GLOBAL_SETTINGS, L"", ProjectSettings::USE_CONDOR, L"true",
                      true);
    settings.setValue(ProjectSettings::GLOBAL_SETTINGS, L"",
                      ProjectSettings::CONDOR_DATA_SET_SPLIT_METHOD, L"BlockSize", true);
    settings.setValue(ProjectSettings::GLOBAL_SETTINGS, L"", ProjectSettings::CONDOR_BLOCK_SIZE,
                      UTILITIES::toString(blockSize), true);
    fill(project.getDataStorage(), records);
    // Division rounded up: 100000 records in blocks of 10000 give 10, and one record more would
    // give 11. The block size must not be zero. The number is computed, not asked from the
    // cluster, and sets how many settings files the baseline writes.
    figures.blocks = (records + blockSize - 1) / blockSize;

    // A: the packing.
    CondorCluster cluster(L"");
    // The clock starts only after the setup and the filling of the storage, and stops before the
    // sizes are read.
    auto start = std::chrono::steady_clock::now();
    figures.packed = project.createCondorPackages(cluster);
    figures.seconds = BENCH::secondsSince(start);
    // The program files are the same for every run; the blocks are what grows.
    for (const String& folder : cluster.getBlockDirectories())
        figures.blockBytes += diskUse(UTILITIES::wideToNarrow(folder));
    cluster.removeWorkingFolder();

    // B: the records once, one settings file per block.
    const std::string baseline = run + "/baseline";
    std::filesystem::create_directories(baseline);
    // Lists every record index from 0 up, so that the writer puts out the whole storage. It is
    // built before the clock restarts and costs the baseline nothing.
    std::vector<std::size_t> all(static_cast<std::size_t>(records));
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    start = std::chrono::steady_clock::now();
    project.getImporter()->writeFailedDataSets(UTILITIES::FileName(wide(baseline + "/all.txt")),
                                               project.getDataStorage(), all);
    for (long b = 0; b < figures.blocks; ++b)
    {
        // The copy is made inside the loop, so the baseline pays for one copy and one save per
        // block.
        ProjectSettings copy(settings);
        copy.saveToFile(UTILITIES::FileName(wide(baseline + "/s_" + std::to_string(b) + ".ini")));
    }
    figures.baselineSeconds = BENCH::secondsSince(start);
    figures.baselineBytes = diskUse(baseline);
    std::filesystem::remove_all(run);
    return figures;
}

// Takes its own copy because sorting reorders it. An even count yields the upper of the two middle
// values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Times are medians over the rounds, while the sizes and the block count come from the last round,
// as each round packs the same generated records. One failed packing marks the whole line. At
// least one round is needed, or the ratios would divide zero by zero.
void measure(const std::string& root, long records, long blockSize, int rounds)
{
    std::vector<double> seconds;
    std::vector<double> baselineSeconds;
    Figures last;
    bool packed = true;
    for (int round = 0; round < rounds; ++round)
    {
        last = measureOnce(root, records, blockSize, round);
        seconds.push_back(last.seconds);
        baselineSeconds.push_back(last.baselineSeconds);
        packed = packed && last.packed;
    }
    const double ours = median(seconds);
    const double baseline = median(baselineSeconds);
    std::printf("%7ld records in %6ld blocks of %6ld: packing %7.3f s, blocks %9.1f MB | baseline "
                "%7.3f s, %9.1f MB | ratio time %.2f, disk %.2f%s\n",
                records, last.blocks, blockSize, ours, last.blockBytes / 1e6, baseline,
                last.baselineBytes / 1e6, ours / baseline,
                static_cast<double>(last.blockBytes) / static_cast<double>(last.baselineBytes),
                packed ? "" : "  (PACKING FAILED)");
    // Shows the line before the next, possibly long, measurement even when the output goes to a
    // pipe or file.
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to one round, as is a negative number.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    BENCH::BenchFolder folder;
    if (folder.path().empty())
    {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    // Comes before the first measurement, whose rounds create the importer and the exporter by
    // name.
    createImporterPrototypes();
    createExporterPrototypes(false);
    // Only the records and settings are measured: an empty program folder.
    std::filesystem::create_directories(folder.path() + "/program");
    OrvaneProject::setProgramDirectory(wide(folder.path() + "/program/"));
    std::ofstream(folder.path() + "/program/Orvane") << "program";
    OrvaneProject::setProgramFile(wide(folder.path() + "/program/Orvane"));
    std::ofstream(folder.path() + "/format.xml") << DEFINITION;
    std::ofstream(folder.path() + "/mapping.xml") << "<mapping/>\n";

    std::printf("medians of %d interleaved rounds\n", rounds);
    // The three cases give 10, 1000 and 10000 blocks. The first two share the record count, so
    // their difference shows the cost of a block rather than of a record.
    measure(folder.path(), 100000, 10000, rounds);
    measure(folder.path(), 100000, 100, rounds);
    measure(folder.path(), 10000, 1, rounds);
    return 0;
}
