// Imports a generated CSV file through the CSV importer and prints records per second and the
// peak memory of the process. The file has ten columns: texts, whole numbers, real numbers and
// dates. Usage: bench_import_csv [line count, default 1000000]. The files go to a private
// temporary folder below $TMPDIR, which is removed at the end.

#include "BenchSupport.h"
#include "core/DataStorage.h"
#include "importers/ImporterCSV.h"
#include "importers/ImporterPrototypes.h"
#include "utilities/StringHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>

using namespace ORVANE;

namespace
{
// Generates a semicolon-separated text file, loads it in a single pass through an importer
// obtained from the factory, and derives throughput and peak memory from that pass. main puts the
// column definition and the data on disk first, then registers the prototypes, gives the importer
// the definition's path and finally calls importData, which fills the DataStorage. This
// definition, the header line and the format string in writeSource describe the same ten columns
// in the same order, so they have to change together.
const char* const DEFINITION = R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte><name>id</name><optional>false</optional><datentyp><integer><minWert>0</minWert></integer></datentyp></spalte>
	<spalte><name>name</name><optional>false</optional><datentyp><string/></datentyp></spalte>
	<spalte><name>sensor</name><optional>false</optional><datentyp><string><gueltigerWert>DMC</gueltigerWert><gueltigerWert>UCX</gueltigerWert><gueltigerWert>ADS</gueltigerWert></string></datentyp></spalte>
	<spalte><name>date</name><optional>false</optional><datentyp><datum/></datentyp></spalte>
	<spalte><name>west</name><optional>false</optional><datentyp><double><minWert>-180</minWert><maxWert>180</maxWert></double></datentyp></spalte>
	<spalte><name>south</name><optional>false</optional><datentyp><double><minWert>-90</minWert><maxWert>90</maxWert></double></datentyp></spalte>
	<spalte><name>east</name><optional>false</optional><datentyp><double/></datentyp></spalte>
	<spalte><name>north</name><optional>false</optional><datentyp><double/></datentyp></spalte>
	<spalte><name>bands</name><optional>true</optional><datentyp><integer><minWert>1</minWert><maxWert>16</maxWert></integer></datentyp></spalte>
	<spalte><name>remark</name><optional>true</optional><datentyp><string/></datentyp></spalte>
</CSVInputXML>
)";

// These are the values the definition lists as valid for the sensor column; writeSource picks one
// with i % 3, so a further entry needs a new modulus as well as a new gueltigerWert.
const char* const SENSORS[] = {"DMC", "UCX", "ADS"};

// Each row depends on i alone, so equal line counts give identical files. Row 31, for example, has
// sensor UCX, date 04.08.1991, west -9.69, south 40.31, east -9.64, north 40.36 and 4 bands.
bool writeSource(const std::string& path, long lines)
{
    std::ofstream out(path, std::ios::binary);
    out << "id;name;sensor;date;west;south;east;north;bands;remark\n";
    char line[256];
    for (long i = 0; i < lines; ++i)
    {
        // West runs from -10.00 to 9.99 and south from 40.00 to 49.99, inside the limits the
        // definition sets.
        const double west = -10.0 + static_cast<double>(i % 2000) * 0.01;
        const double south = 40.0 + static_cast<double>(i % 1000) * 0.01;
        // The day stays within 1 to 28, so it exists in every month. The literal is split after
        // \x9F because the following "a" would otherwise be read as another hex digit of the
        // escape.
        std::snprintf(line, sizeof line,
                      "%ld;image_%06ld.tif;%s;%02ld.%02ld.%ld;%.6f;%.6f;%.6f;%.6f;%ld;Gro\xC3\x9F"
                      "aufnahme Nr. %ld\n",
                      i, i, SENSORS[i % 3], 1 + i % 28, 1 + i % 12, 1990 + i % 30, west, south,
                      west + 0.05, south + 0.05, 1 + i % 4, i);
        out << line;
    }
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    // atol yields 0 for text that is not a number, so such an argument ends in the usage message
    // too.
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (lines <= 0)
    {
        std::fprintf(stderr, "usage: %s [line count]\n", argv[0]);
        return 2;
    }
    BENCH::BenchFolder folder;
    if (folder.path().empty())
    {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string definition = folder.path() + "/format.xml";
    const std::string source = folder.path() + "/images.csv";
    // The temporary stream closes at the end of this statement, so the definition is written out
    // before the importer is given its path.
    std::ofstream(definition, std::ios::binary) << DEFINITION;
    auto start = std::chrono::steady_clock::now();
    if (!writeSource(source, lines))
    {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    std::printf("generated %ld lines (%.1f MB) in %.2f s\n", lines,
                static_cast<double>(std::filesystem::file_size(source)) / 1e6,
                BENCH::secondsSince(start));

    createImporterPrototypes();
    std::unique_ptr<Importer> importer(createImporter(ImporterCSV::TYPE_KEY));
    if (!importer || !importer->getSettings().setValue(ImporterCSV::DATA_STORAGE_FORMAT_FILE,
                                                       UTILITIES::narrowToWide(definition), true))
    {
        std::fprintf(stderr, "cannot set up the CSV importer\n");
        return 1;
    }
    DataStorage storage;
    start = std::chrono::steady_clock::now();
    const bool imported =
        importer->importData({{Importer::SOURCE_FILE, UTILITIES::narrowToWide(source)}}, storage);
    const double seconds = BENCH::secondsSince(start);
    // A single missing record counts as failure, so the printed rate always refers to the full
    // line count.
    if (!imported || storage.getRecordCount() != static_cast<std::size_t>(lines))
    {
        std::fprintf(stderr, "import failed: %zu of %ld records\n", storage.getRecordCount(),
                     lines);
        return 1;
    }

    struct rusage usage
    {
    };
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("imported %zu records of 10 columns in %.2f s: %.0f records/s\n",
                storage.getRecordCount(), seconds,
                static_cast<double>(storage.getRecordCount()) / seconds);
    // ru_maxrss is in KiB on Linux and is the high-water mark of the whole process, generation
    // included.
    std::printf("peak memory (ru_maxrss): %.1f MB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
