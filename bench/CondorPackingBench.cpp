// Packs generated records into HTCondor block jobs and prints seconds and disk use beside a
// baseline of the same run: the records written once by the block writer (the CSV importer's
// writeFailedDataSets) plus one settings save per block. Nothing is submitted.
// Usage: bench_condor_packing. The files go to a private folder below $TMPDIR.

#include "BenchSupport.h"
#include "condor/CondorCluster.h"
#include "core/Exporter.h"
#include "core/Importer.h"
#include "importers/ImporterPrototypes.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace ORVANE;
using UTILITIES::String;

namespace
{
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
    storage.setColumns(names, std::move(validators));
    for (long i = 0; i < count; ++i)
    {
        const String n = UTILITIES::toString(i);
        storage.addRecord(
            {L"/data/luftbilder/reihe_" + UTILITIES::toString(i / 1000) + L"/bild_" + n + L".tif",
             L"48." + n, L"47." + n, L"11." + n, L"12." + n, L"gut"});
    }
}

void measure(const std::string& root, long records, long blockSize)
{
    const std::string run =
        root + "/run_" + std::to_string(records) + "_" + std::to_string(blockSize);
    std::filesystem::create_directories(run + "/Orvane");
    ::setenv("APPDATA", run.c_str(), 1);
    ProjectSettings settings(wide(run));
    OrvaneProject project(&settings);
    project.setImporter(createImporter(L"CSV"));
    project.setExporter(createExporter(L"ERDAS Apollo Image Manager"));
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
    const long blocks = (records + blockSize - 1) / blockSize;

    // Baseline: the records once, one settings file per block.
    const std::string baseline = run + "/baseline";
    std::filesystem::create_directories(baseline);
    std::vector<std::size_t> all(static_cast<std::size_t>(records));
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    auto start = std::chrono::steady_clock::now();
    project.getImporter()->writeFailedDataSets(UTILITIES::FileName(wide(baseline + "/all.txt")),
                                               project.getDataStorage(), all);
    for (long b = 0; b < blocks; ++b)
    {
        ProjectSettings copy(settings);
        copy.saveToFile(UTILITIES::FileName(wide(baseline + "/s_" + std::to_string(b) + ".ini")));
    }
    const double baselineSeconds = BENCH::secondsSince(start);
    const unsigned long long baselineBytes = diskUse(baseline);

    CondorCluster cluster(L"");
    start = std::chrono::steady_clock::now();
    const bool packed = project.createCondorPackages(cluster);
    const double seconds = BENCH::secondsSince(start);
    const std::string working = UTILITIES::wideToNarrow(cluster.getWorkingFolderPath());
    // The program files are the same for every run; the blocks are what grows.
    unsigned long long blockBytes = 0;
    for (const String& folder : cluster.getBlockDirectories())
        blockBytes += diskUse(UTILITIES::wideToNarrow(folder));
    std::printf("%7ld records in %6ld blocks of %6ld: packing %7.3f s, blocks %9.1f MB | baseline "
                "%7.3f s, %9.1f MB | ratio time %.2f, disk %.2f%s\n",
                records, blocks, blockSize, seconds, blockBytes / 1e6, baselineSeconds,
                baselineBytes / 1e6, seconds / baselineSeconds,
                static_cast<double>(blockBytes) / static_cast<double>(baselineBytes),
                packed ? "" : "  (PACKING FAILED)");
    std::fflush(stdout);
    std::filesystem::remove_all(run);
    (void)working;
}
} // namespace

int main()
{
    BENCH::BenchFolder folder;
    if (folder.path().empty())
    {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    createImporterPrototypes();
    createExporterPrototypes(false);
    // Only the records and settings are measured: an empty program folder.
    std::filesystem::create_directories(folder.path() + "/program");
    OrvaneProject::setProgramDirectory(wide(folder.path() + "/program/"));
    std::ofstream(folder.path() + "/program/Orvane") << "program";
    OrvaneProject::setProgramFile(wide(folder.path() + "/program/Orvane"));
    std::ofstream(folder.path() + "/format.xml") << DEFINITION;
    std::ofstream(folder.path() + "/mapping.xml") << "<mapping/>\n";

    measure(folder.path(), 100000, 10000);
    measure(folder.path(), 100000, 100);
    measure(folder.path(), 10000, 1);
    return 0;
}
