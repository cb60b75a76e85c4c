// The aerial-photo metadata initialisation against the test server: 100,000 records through the
// exporter (insert path, then update path) next to a plain libpq loop of the same prepared
// existence query and insert (then update) in the same run; and the image-file mapping over
// 100,000 files in 1,000 folders next to find -iname with the same three patterns.
// Usage: bench_quva_metadata [records, default 100000] [folder below which the tree is made]
// Needs the server that ORVANE_TEST_PG* describe (bench/run-all.sh starts one).
#include "BenchSupport.h"
#include "core/DataStorage.h"
#include "core/Exporter.h"
#include "support/MappingFileText.h"
#include "support/QuvaTables.h"
#include "support/ScratchDatabase.h"
#include "support/TestDatabase.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"
#include "workflows/WorkflowPrototypes.h"
#include "workflows/quva/ExporterQUVAMetadata.h"

#include <libpq-fe.h>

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
// The column names in the order in which record() returns its values. The two are matched by
// position alone, so a column added here needs its value at the same place there.
const std::vector<std::string> COLUMNS = {
    "NEG_NR", "MASSTAB", "DATUM", "ZEIT",  "ULX_M",  "ULY_M",      "URX_M",  "URY_M",
    "LRX_M",  "LRY_M",   "LLX_M", "LLY_M", "LIB_NR", "FLUG_NR",    "HOEHE",  "TYP",
    "LAGE",   "C1",      "C2",    "C3",    "C4",     "ARCHIVE_NR", "FILM_NR"};

// The values follow from the number, so the exporter and the libpq loop can build the same rows
// independently. record(1234, 1) has scale 10001, x 500235, y 5700001, flight F12 and archive A2;
// the four corners are the same point. A pass of 1 changes only the scale and x, which gives an
// update something new to write.
std::vector<std::string> record(int negative, int pass)
{
    const std::string x = std::to_string(500000 + negative % 1000 + pass);
    const std::string y = std::to_string(5700000 + negative / 1000);
    return {std::to_string(negative),
            std::to_string(10000 + pass),
            "240565",
            "134501",
            x,
            y,
            x,
            y,
            x,
            y,
            x,
            y,
            "L1",
            "F" + std::to_string(negative / 100),
            "1500.5",
            "RMK",
            "Süd",
            "152.1",
            "0.01",
            "-0.02",
            "1",
            "A" + std::to_string(negative % 7),
            "F3"};
}

// The exporter with its input, filled once by setUpExporter and then used for both the insert and
// the update pass.
struct Exporting
{
    std::unique_ptr<ORVANE::Exporter> exporter;
    ORVANE::DataStorage storage;
};

// Prepares everything the exporter needs outside the measured time: the mapping file, the
// connection settings and the records in memory. False means that no exporter could be created.
bool setUpExporter(Exporting& run, const TESTSUPPORT::ScratchDatabase& db,
                   const std::string& folder, int records)
{
    ORVANE::createWorkflowPrototypes(false);
    run.exporter.reset(ORVANE::createExporter(ORVANE::ExporterQUVAMetadata::TYPE_KEY));
    if (!run.exporter)
        return false;
    std::vector<std::pair<std::string, std::string>> mapping;
    UTILITIES::StringList names;
    ORVANE::ValidatorList validators;
    // Each column is mapped to its own name. Names and validators get one entry per turn, so that
    // they stay in step with each other and with the values of record().
    for (const std::string& column : COLUMNS)
    {
        mapping.emplace_back(column, column);
        names.push_back(UTILITIES::narrowToWide(column));
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path goes into the settings.
    std::ofstream(folder + "/mapping.xml") << TESTING::mappingFileText(mapping);
    UTILITIES::Settings& settings = run.exporter->getSettings();
    const auto set = [&settings](const char* key, const std::string& value)
    { settings.setValue(UTILITIES::narrowToWide(key), UTILITIES::narrowToWide(value), true); };
    set("exporterMappingFile", folder + "/mapping.xml");
    set("DBType", "PostgreSQL");
    set("DBConnectionString", db.connectionString());
    set("DBUsername", db.user());
    set("DBPassword", db.password());
    set("Param_CheckInputFileExists", "false");
    run.storage.setColumns(names, std::move(validators));
    for (int i = 0; i < records; ++i)
    {
        // Numbers start at 1, as in libpqLoop, so both tables end up with the same keys.
        UTILITIES::StringList values;
        for (const std::string& value : record(i + 1, 0))
            values.push_back(UTILITIES::narrowToWide(value));
        run.storage.addRecord(values);
    }
    run.storage.setImportComplete(true);
    return true;
}

// The baseline: per record the prepared existence query, then the prepared insert (or update),
// in auto-commit, as a hand-written client would do it.
double libpqLoop(const TESTSUPPORT::ScratchDatabase& db, int records, bool update)
{
    // The user and password are appended as keyword=value pairs, so connectionString() has to be
    // in that form too and not a URI. The values are not quoted and therefore must not contain
    // blanks.
    const std::string conninfo =
        db.connectionString() + " user=" + db.user() + " password=" + db.password();
    PGconn* connection = PQconnectdb(conninfo.c_str());
    if (PQstatus(connection) != CONNECTION_OK)
    {
        // libpq returns a connection object even when connecting failed, and it has to be released
        // with PQfinish. The negative time tells compareDatabase about the failure.
        std::fprintf(stderr, "libpq: %s", PQerrorMessage(connection));
        PQfinish(connection);
        return -1.0;
    }
    // With no parameter types given, the server infers them from the columns. The result is not
    // looked at here: if the insert or update could not be prepared, each of its executions fails
    // and is counted in the loop.
    const auto prepare = [connection](const char* name, const char* sql)
    { PQclear(PQprepare(connection, name, sql, 0, nullptr)); };
    prepare("exists", "select NEG_NR from METADATA_BASE where NEG_NR=$1");
    prepare("insert",
            "insert into METADATA_BASE (NEG_NR,MASSTAB,DATUM_ZEIT,ULX_M,ULY_M,URX_M,URY_M,LRX_M,"
            "LRY_M,LLX_M,LLY_M,LIB_NR,FLUG_NR,HOEHE,TYP,LAGE,C1,C2,C3,C4,ARCHIV_NR,FILM_NR,ULX_F,"
            "ULY_F,URX_F,URY_F,LRX_F,LRY_F,LLX_F,LLY_F,PROCESSED,PIXEL_COORDS_MODIFIED,"
            "MAP_COORDS_MODIFIED) values($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,"
            "$17,$18,$19,$20,$21,$22,$23,$24,$25,$26,$27,$28,$29,$30,$31,$32,$33)");
    // The parameters $1 to $22 stand for the same columns as in the insert, with the key first, so
    // one list of texts serves both statements.
    prepare("update",
            "update METADATA_BASE set MASSTAB=$2,DATUM_ZEIT=$3,ULX_M=$4,ULY_M=$5,URX_M=$6,"
            "URY_M=$7,LRX_M=$8,LRY_M=$9,LLX_M=$10,LLY_M=$11,LIB_NR=$12,FLUG_NR=$13,HOEHE=$14,"
            "TYP=$15,LAGE=$16,C1=$17,C2=$18,C3=$19,C4=$20,ARCHIV_NR=$21,FILM_NR=$22 "
            "where NEG_NR = $1");
    // Connecting and preparing are done by now and stay out of the time.
    const auto start = std::chrono::steady_clock::now();
    int failures = 0;
    for (int i = 0; i < records; ++i)
    {
        std::vector<std::string> values = record(i + 1, update ? 1 : 0);
        const std::string when = "1965-05-24 13:45:01";
        // The table has one column for date and time, so the values at index 2 and 3 ("240565" and
        // "134501") are replaced by one timestamp and the copy goes on at index 4. That gives 3 +
        // 19 = 22 texts, just what the update takes.
        std::vector<std::string> texts = {values[0], values[1], when};
        texts.insert(texts.end(), values.begin() + 4, values.end());
        if (!update)
        {
            // The insert also fills eight F coordinates and three flags: 22 + 8 + 3 = 33
            // parameters.
            for (int k = 0; k < 8; ++k)
                texts.emplace_back("-1.0");
            for (int k = 0; k < 3; ++k)
                texts.emplace_back("0");
        }
        // These pointers refer into the strings of texts, which must not change from here until
        // the statement has been executed.
        std::vector<const char*> pointers;
        for (const std::string& text : texts)
            pointers.push_back(text.c_str());
        // The query takes one parameter and so uses only the first pointer, the key.
        PGresult* found =
            PQexecPrepared(connection, "exists", 1, pointers.data(), nullptr, nullptr, 0);
        const bool exists = PQntuples(found) > 0;
        PQclear(found);
        // The insert pass expects no row yet and the update pass expects one; anything else is
        // counted. The statement to run is chosen by the pass, not by this answer.
        if (exists != update)
            ++failures;
        PGresult* written =
            PQexecPrepared(connection, update ? "update" : "insert",
                           static_cast<int>(pointers.size()), pointers.data(), nullptr, nullptr, 0);
        if (PQresultStatus(written) != PGRES_COMMAND_OK)
            ++failures;
        PQclear(written);
    }
    const double seconds = BENCH::secondsSince(start);
    PQfinish(connection);
    // Failures are reported but the time is still returned; compareDatabase compares the row
    // counts afterwards.
    if (failures)
        std::fprintf(stderr, "libpq loop: %d failures\n", failures);
    return seconds;
}

// Exporter and libpq loop each fill a table of their own in the same scratch database, so neither
// meets the other's rows.
bool compareDatabase(int records, const std::string& folder)
{
    TESTSUPPORT::ScratchDatabase db;
    if (!db.ready())
    {
        std::fprintf(stderr, "no database: %s\n", db.error().c_str());
        return false;
    }
    // Derives the second table from the first by renaming it in the statement. Only the first
    // "METADATA" is replaced (8 is its length), so that has to be the table name; if the word were
    // not found, replace would throw.
    std::string baseTable = TESTSUPPORT::QUVA_METADATA_TABLE;
    baseTable.replace(baseTable.find("METADATA"), 8, "METADATA_BASE");
    if (!db.execute(TESTSUPPORT::QUVA_METADATA_TABLE) || !db.execute(baseTable))
    {
        std::fprintf(stderr, "cannot create the tables: %s\n", db.error().c_str());
        return false;
    }
    Exporting run;
    if (!setUpExporter(run, db, folder, records))
        return false;

    std::printf(
        "%d records through \"Veska Metadateninitialisierung\" and a prepared libpq loop:\n",
        records);
    // Insert has to come first, since the update pass needs the rows it leaves behind. Both passes
    // export the same storage; the setting is what differs.
    for (const bool update : {false, true})
    {
        run.exporter->getSettings().setValue(L"AllowMetadataUpdate", update ? L"true" : L"false",
                                             true);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = run.exporter->exportData({}, run.storage);
        const double exporterSeconds = BENCH::secondsSince(start);
        const double baseSeconds = libpqLoop(db, records, update);
        const std::string rows = db.value("SELECT count(*) FROM METADATA").value_or("?");
        const std::string baseRows = db.value("SELECT count(*) FROM METADATA_BASE").value_or("?");
        // The count must equal the records after both passes: an update pass that added rows
        // instead of changing them would show here.
        if (!ok || baseSeconds < 0 || rows != std::to_string(records) || rows != baseRows)
        {
            std::fprintf(stderr, "a run failed (exporter %d, rows %s, baseline rows %s)\n", ok,
                         rows.c_str(), baseRows.c_str());
            return false;
        }
        // With 100000 records, 20 s for the exporter and 12 s for the loop are 5000 and 8333
        // records/s, a ratio of 0.60. Higher is better here, unlike the time ratio of
        // compareMapping.
        const double exporterRate = records / exporterSeconds;
        const double baseRate = records / baseSeconds;
        std::printf("  %-6s exporter %9.0f records/s (%6.2f s)   libpq %9.0f records/s (%6.2f s)"
                    "   ratio %.2f (target >= 0.60)\n",
                    update ? "update" : "insert", exporterRate, exporterSeconds, baseRate,
                    baseSeconds, exporterRate / baseRate);
    }
    return true;
}

// Builds the tree, then measures the exporter's mapping and find in turn and compares the shortest
// time of each, so a round slowed by other load or a cold file cache counts less.
bool compareMapping(const std::string& folder, int rounds)
{
    const std::filesystem::path root = std::filesystem::path(folder) / "scans";
    // Each folder gets 20 files of each ending. The txt files match none of the patterns, while
    // "TIF" matches only because -iname ignores case, so find lists 80 of every 100 files.
    const char* const EXTENSIONS[] = {"tif", "jpg", "jp2", "txt", "TIF"};
    long files = 0;
    for (int f = 0; f < 1000; ++f)
    {
        const std::filesystem::path sub = root / ("film_" + std::to_string(f));
        std::filesystem::create_directories(sub);
        // The numbers don't repeat across folders: folder 12 and index 34 give film_12/1234.TIF.
        for (int i = 0; i < 100; ++i, ++files)
            std::ofstream(sub / (std::to_string(f * 100 + i) + "." + EXTENSIONS[i % 5])).put('x');
    }

    std::unique_ptr<ORVANE::Exporter> created(
        ORVANE::createExporter(ORVANE::ExporterQUVAMetadata::TYPE_KEY));
    // createImageDataMapping is called on the derived class. The cast yields null both for a
    // missing exporter and for one of another type, so one test covers both; created keeps the
    // ownership.
    auto* exporter = dynamic_cast<ORVANE::ExporterQUVAMetadata*>(created.get());
    if (!exporter)
        return false;
    exporter->getSettings().setValue(L"InputFolder", UTILITIES::narrowToWide(root.string()), true);
    exporter->getSettings().setValue(L"InputFileFormat", L"jpg,jp2,tif", true);

    double best = 0.0;
    double bestFind = 0.0;
    for (int round = 0; round < rounds; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!exporter->createImageDataMapping())
            return false;
        const double seconds = BENCH::secondsSince(start);
        // The first round is taken in any case, as no time could be below the initial 0.
        if (round == 0 || seconds < best)
            best = seconds;
        const BENCH::SpawnedRun find =
            BENCH::spawnProgram({"find", root.string(), "(", "-iname", "*.jpg", "-o", "-iname",
                                 "*.jp2", "-o", "-iname", "*.tif", ")"},
                                true);
        if (find.status != 0)
            return false;
        if (round == 0 || find.seconds < bestFind)
            bestFind = find.seconds;
    }
    std::printf(
        "createImageDataMapping over %ld files in 1000 folders (%zu numbers mapped), best "
        "of %d rounds:\n  mapping %.3f s   find -iname %.3f s   ratio %.2f (target <= 1.50)\n",
        files, exporter->getImageDataMapping().size(), rounds, best, bestFind, best / bestFind);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    const BENCH::BenchFolder folder(argc > 2 ? argv[2] : std::getenv("TMPDIR"));
    // atoi turns text that is not a number into 0, which ends here as well.
    if (records <= 0 || folder.path().empty())
    {
        std::fprintf(stderr, "usage: %s [records] [folder]\n", argv[0]);
        return 1;
    }
    // Stays true when there is no server: a skipped database part is no failure.
    bool ok = true;
    if (TESTSUPPORT::TestDatabase::available())
        ok = compareDatabase(records, folder.path());
    else
        std::printf("database part skipped: %s\n", TESTSUPPORT::TestDatabase::skipReason().c_str());
    // The mapping stands first in the condition so that it runs even after the database part has
    // failed.
    return compareMapping(folder.path(), 5) && ok ? 0 : 1;
}
