// The historic-map importer against the test server: 10,000 archive rows (500 of them already in
// the project) read through psqlODBC, the image files looked up in a tree of 50,000 files in 500
// folders, next to one find over the tree plus one psql read of the archive in the same run.
// The machine may be busy: importer and baseline take turns for several rounds (the order
// alternating), and the medians and their ratio are what counts.
// Usage: bench_tolb_importer [archive rows, default 10000] [files, default 50000] [rounds,
// default 5]
// Needs the server that ORVANE_TEST_PG* describe (bench/run-all.sh starts one) and psqlODBC.
#include "BenchSupport.h"
#include "Interleaved.h"
#include "core/DataStorage.h"
#include "core/Importer.h"
#include "support/ScratchDatabase.h"
#include "support/TestDatabase.h"
#include "utilities/StringHelpers.h"
#include "workflows/WorkflowPrototypes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int FOLDERS = 500;
constexpr int KNOWN = 500;

std::string mapName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "Karte_%05d", i);
    return name;
}

// The system's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}
} // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 50000;
    const int rounds = std::max(argc > 3 ? std::atoi(argv[3]) : 5, 1);
    if (!TESTSUPPORT::TestDatabase::available())
    {
        std::printf("skipped: %s\n", TESTSUPPORT::TestDatabase::skipReason().c_str());
        return 0;
    }
    BENCH::BenchFolder folder;
    if (folder.path().empty() || !TESTSUPPORT::TestDatabase::setUpOdbc(folder.path()))
    {
        std::printf("skipped: no temporary folder or no psqlODBC driver\n");
        return 0;
    }
    TESTSUPPORT::ScratchDatabase project, maps, sheets;
    if (!project.ready() || !maps.ready() || !sheets.ready())
    {
        std::printf("skipped: %s\n", project.error().c_str());
        return 1;
    }
    const bool filled =
        project.execute("CREATE TABLE karten (id integer, name text, apollo_name text, "
                        "status integer)") &&
        project.execute("INSERT INTO karten SELECT g, 'Karte_' || lpad(g::text, 5, '0'), 'x', 0 "
                        "FROM generate_series(0, " +
                        std::to_string(KNOWN - 1) + ") g") &&
        maps.execute("CREATE TABLE Karten (Dateiname text, Dateityp text, Archnr integer, "
                     "Bearbeitungsstand date, Erstellungsdatum date, nomindex text, DokuArt "
                     "text, MZ text, KArt text, Gebiet text, Herst text, Stand_FE date)") &&
        maps.execute("INSERT INTO Karten SELECT 'Karte_' || lpad(g::text, 5, '0'), 'tif', g, "
                     "date '1936-03-15' + g % 300, date '1935-01-01', 'n' || g % 100, 'ANS', "
                     "NULL, NULL, NULL, NULL, NULL FROM generate_series(0, " +
                     std::to_string(rows - 1) + ") g") &&
        maps.execute("INSERT INTO Karten SELECT NULL, NULL, g, NULL, NULL, NULL, 'KAR', '25000', "
                     "'TK25', 'Ostalb', 'RfL', date '1940-07-04' FROM generate_series(0, " +
                     std::to_string(rows - 1) + ") g") &&
        maps.execute("CREATE INDEX ON Karten (Archnr)") &&
        sheets.execute("CREATE TABLE Ref_Kartenblattnomenklatur (nomindex text, nomnr text)") &&
        sheets.execute("INSERT INTO Ref_Kartenblattnomenklatur SELECT 'n' || g, '7' || g FROM "
                       "generate_series(0, 99) g");
    if (!filled)
    {
        std::printf("failed to fill the databases: %s %s %s\n", project.error().c_str(),
                    maps.error().c_str(), sheets.error().c_str());
        return 1;
    }

    // One file per archive row (as long as there are files), the rest other scans.
    const std::filesystem::path tree = std::filesystem::path(folder.path()) / "scans";
    for (int f = 0; f < FOLDERS; ++f)
        std::filesystem::create_directories(tree / ("folder_" + std::to_string(f)));
    for (int i = 0; i < files; ++i)
    {
        const std::string name =
            i < rows ? mapName(i) + ".tif" : "scan_" + std::to_string(i) + ".jpg";
        std::ofstream(tree / ("folder_" + std::to_string(i % FOLDERS)) / name) << "x";
    }

    ORVANE::createWorkflowPrototypes(false);
    const auto set = [](UTILITIES::Settings& settings, const std::string& prefix, const char* type,
                        const std::string& connection, const TESTSUPPORT::ScratchDatabase& db)
    {
        settings.setValue(UTILITIES::narrowToWide(prefix + "DBType"), UTILITIES::narrowToWide(type),
                          true);
        settings.setValue(UTILITIES::narrowToWide(prefix + "DBConnectionString"),
                          UTILITIES::narrowToWide(connection), true);
        settings.setValue(UTILITIES::narrowToWide(prefix + "DBUsername"),
                          UTILITIES::narrowToWide(db.user()), true);
        settings.setValue(UTILITIES::narrowToWide(prefix + "DBPassword"),
                          UTILITIES::narrowToWide(db.password()), true);
    };
    // One import as a user runs it: a new importer, its connections made and closed. False when
    // it failed or its records are not those the archive asks for.
    const auto import = [&](double& seconds, std::size_t& records)
    {
        std::unique_ptr<ORVANE::Importer> importer(ORVANE::createImporter(L"TOLB_HistKartenPre"));
        auto& settings = importer->getSettings();
        set(settings, "MDB_Karten", "ODBC", maps.odbcConnectionString(), maps);
        set(settings, "MDB_Nomenklatur", "ODBC", sheets.odbcConnectionString(), sheets);
        set(settings, "Projekt", "PostgreSQL", project.connectionString(), project);
        ORVANE::DataStorage storage;
        const auto start = std::chrono::steady_clock::now();
        importer->initDataStorage(storage);
        const bool loaded = importer->openDataSource(UTILITIES::narrowToWide(tree.string())) &&
                            importer->loadData(storage) && importer->closeDataSource();
        seconds = BENCH::secondsSince(start);
        records = storage.getRecordCount();
        // Every new map with a file makes a record; the first one's detail row and sheet number
        // must have been read.
        const std::size_t wanted =
            static_cast<std::size_t>(std::max(std::min(rows, files) - KNOWN, 0));
        const ORVANE::StoredRecord first = storage.getRecord(0);
        const bool expected =
            records == wanted &&
            (wanted == 0 || (first && (*first)[5] == L"25000" && (*first)[9] == L"4.7.1940" &&
                             (*first)[11] == L"7" + std::to_wstring(std::stoi((*first)[2]) % 100)));
        return loaded && expected;
    };

    ::setenv("PGPASSWORD", maps.password().c_str(), 1);
    const auto baseline = [&](double& findSeconds, double& psqlSeconds)
    {
        findSeconds = BENCH::spawnProgram({"find", tree.string(), "-type", "f"}, true).seconds;
        psqlSeconds = BENCH::spawnProgram(
                          {"psql", "-X", "-q", "-h", TESTSUPPORT::TestDatabase::host(), "-p",
                           TESTSUPPORT::TestDatabase::port(), "-U", maps.user(), "-d", maps.name(),
                           "-c", "select * from Karten where Dateiname IS NOT NULL"},
                          true)
                          .seconds;
    };

    std::printf("load average before: %s\n", loadAverage().c_str());
    std::vector<double> importerTimes, findTimes, psqlTimes, sums, ratios;
    bool allLoaded = true;
    std::size_t records = 0;
    for (int round = 0; round < rounds; ++round)
    {
        double importerSeconds = 0, findSeconds = 0, psqlSeconds = 0;
        bool loaded = false;
        // Alternate who goes first, so that neither always finds the caches warmed by the other.
        if (round % 2 == 0)
        {
            loaded = import(importerSeconds, records);
            baseline(findSeconds, psqlSeconds);
        }
        else
        {
            baseline(findSeconds, psqlSeconds);
            loaded = import(importerSeconds, records);
        }
        allLoaded = allLoaded && loaded;
        const double sum = findSeconds + psqlSeconds;
        importerTimes.push_back(importerSeconds);
        findTimes.push_back(findSeconds);
        psqlTimes.push_back(psqlSeconds);
        sums.push_back(sum);
        ratios.push_back(importerSeconds / std::max(sum, 0.001));
        std::printf("round %d: importer %zu records of %d archive rows (%d known), %d files: "
                    "%.3f s%s   find %.3f s   psql %.3f s   ratio %.2f\n",
                    round + 1, records, rows, KNOWN, files, importerSeconds,
                    loaded ? "" : " (FAILED)", findSeconds, psqlSeconds, ratios.back());
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    const double importerMedian = BENCH::medianOf(importerTimes);
    const double sumMedian = BENCH::medianOf(sums);
    std::printf("medians of %d rounds: importer %.3f s   find %.3f s   psql %.3f s   sum %.3f s\n",
                rounds, importerMedian, BENCH::medianOf(findTimes), BENCH::medianOf(psqlTimes),
                sumMedian);
    std::printf("ratio (importer / (find + psql)), medians: %.2f   median of the rounds' ratios: "
                "%.2f (target <= 3.00)   peak %.0f MiB\n",
                importerMedian / std::max(sumMedian, 0.001), BENCH::medianOf(ratios),
                BENCH::ownPeakMiB());
    return allLoaded ? 0 : 1;
}
