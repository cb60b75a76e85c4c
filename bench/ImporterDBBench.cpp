// Imports many rows through the database importer from the test server and prints rows per
// second and peak memory.
//
//   ImporterDBBench [rows] [PostgreSQL|ODBC]      (default 1000000 rows through PostgreSQL)
//
// The server is the one described by ORVANE_TEST_PG* (start one with
// 'eval "$(bash tests/support/pg-test-server.sh start)"'). Each run is a child process of its
// own, so that its peak resident memory is its own. Two "streamed" runs fetch every row, look up
// and convert its field and hand it to the data storage, which skips it (its one value is blank):
// their peak memory must be the same for a tenth of the rows and for all of them, because rows
// come from the server as they are read. A "stored" run keeps every record, as an import does;
// its memory is that of the table.

#include "BenchSupport.h"
#include "core/DataStorage.h"
#include "core/Importer.h"
#include "importers/ImporterPrototypes.h"
#include "support/TestDatabase.h"
#include "utilities/StringHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const char* const SKIPPED_COLUMN = R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte>
		<name>skip</name>
		<optional>false</optional>
		<datentyp>
			<string></string>
		</datentyp>
	</spalte>
</CSVInputXML>
)";

const char* const STORED_COLUMNS = R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte>
		<name>id</name>
		<optional>false</optional>
		<datentyp>
			<integer></integer>
		</datentyp>
	</spalte>
	<spalte>
		<name>name</name>
		<optional>false</optional>
		<datentyp>
			<string></string>
		</datentyp>
	</spalte>
</CSVInputXML>
)";

struct Run
{
    const char* mode;
    long rows;
    const char* definition;
};

double peakMegabytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs one import in this process; prints one result line. Returns the exit status.
int importRows(const Run& run, const std::string& client, const std::string& folder)
{
    {
        std::ofstream(folder + "/definition.xml") << run.definition;
        std::ofstream(folder + "/query.sql")
            << "SELECT g AS id, 'Karte ' || g AS name, now() AS stamp, ' ' AS skip\n"
            << "FROM generate_series(1, " << run.rows << ") AS g\n";
    }
    ORVANE::createImporterPrototypes();
    std::unique_ptr<ORVANE::Importer> importer(ORVANE::createImporter(L"Database"));
    if (!importer)
    {
        std::cerr << "the database importer is not registered\n";
        return 1;
    }
    UTILITIES::Settings& settings = importer->getSettings();
    const std::string connection = client == "ODBC"
                                       ? "DSN=" + TESTSUPPORT::TestDatabase::odbcDataSource()
                                       : TESTSUPPORT::TestDatabase::connectionString();
    settings.setValue(L"dataStorageFormatFile", UTILITIES::narrowToWide(folder + "/definition.xml"),
                      true);
    settings.setValue(L"DBType", UTILITIES::narrowToWide(client), true);
    settings.setValue(L"DBConnectionString", UTILITIES::narrowToWide(connection), true);
    settings.setValue(L"DBUsername", UTILITIES::narrowToWide(TESTSUPPORT::TestDatabase::user()),
                      true);
    settings.setValue(L"DBPassword", UTILITIES::narrowToWide(TESTSUPPORT::TestDatabase::password()),
                      true);

    ORVANE::DataStorage storage;
    const double before = peakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    const bool imported = importer->importData(
        {{L"sourceFile", UTILITIES::narrowToWide(folder + "/query.sql")}}, storage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!imported)
    {
        std::cerr << run.mode << ": the import failed\n";
        return 1;
    }
    std::printf("%-9s %-10s %9ld rows %8.2f s %10.0f rows/s  peak %7.1f MiB (%.1f MiB before "
                "the import), %zu records kept\n",
                run.mode, client.c_str(), run.rows, elapsed.count(),
                static_cast<double>(run.rows) / elapsed.count(), peakMegabytes(), before,
                storage.getRecordCount());
    return 0;
}

// Runs the import in a child process; false when it failed.
bool runChild(const Run& run, const std::string& client, const std::string& folder)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        const int status = importRows(run, client, folder);
        std::fflush(stdout);
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string client = argc > 2 ? argv[2] : "PostgreSQL";
    if (rows < 10 || (client != "PostgreSQL" && client != "ODBC"))
    {
        std::cerr << "usage: " << argv[0] << " [rows >= 10] [PostgreSQL|ODBC]\n";
        return 2;
    }
    if (!TESTSUPPORT::TestDatabase::available())
    {
        std::cerr << TESTSUPPORT::TestDatabase::skipReason() << "\n";
        return 2;
    }

    const BENCH::BenchFolder scratch;
    const std::string& folder = scratch.path();
    if (folder.empty())
    {
        std::perror("mkdtemp");
        return 1;
    }
    if (client == "ODBC" && !TESTSUPPORT::TestDatabase::setUpOdbc(folder))
    {
        std::cerr << "psqlODBC (Debian package odbc-postgresql) is missing\n";
        return 1;
    }

    const Run runs[] = {
        {"streamed", rows / 10, SKIPPED_COLUMN},
        {"streamed", rows, SKIPPED_COLUMN},
        {"stored", rows, STORED_COLUMNS},
    };
    bool ok = true;
    for (const Run& run : runs)
        ok = runChild(run, client, folder) && ok;
    return ok ? 0 : 1;
}
