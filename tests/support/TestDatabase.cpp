/*
 * Describes the test server from environment variables and declares it to ODBC. The accessors read
 * the environment at each call, so nothing is cached and changes show at once. setUpOdbc looks for
 * the driver library, writes the two configuration files from the same accessors and then points
 * the ODBC variables of this process at them.
 */
#include "support/TestDatabase.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
// An unset variable and an empty one both give an empty string, so available treats them alike.
std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string findPsqlOdbcDriver()
{
    // With the error code, an unreadable folder gives an empty loop instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error))
    {
        // Looks one level down, where multiarch systems keep libraries, as in
        // /usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so.
        const std::filesystem::path candidate = entry.path() / "odbc" / "psqlodbcw.so";
        if (std::filesystem::exists(candidate, error))
            return candidate.string();
    }
    return "";
}
} // namespace

namespace TESTSUPPORT
{
bool TestDatabase::available()
{
    return !host().empty() && !port().empty() && !user().empty() && !password().empty() &&
           !database().empty();
}

std::string TestDatabase::skipReason()
{
    return "No test database: run scripts/test.sh, or start one with "
           "'eval \"$(bash tests/support/pg-test-server.sh start)\"' (the ORVANE_TEST_PG* "
           "variables are not set).";
}

std::string TestDatabase::host() { return variable("ORVANE_TEST_PGHOST"); }
std::string TestDatabase::port() { return variable("ORVANE_TEST_PGPORT"); }
std::string TestDatabase::user() { return variable("ORVANE_TEST_PGUSER"); }
std::string TestDatabase::password() { return variable("ORVANE_TEST_PGPASSWORD"); }
std::string TestDatabase::database() { return variable("ORVANE_TEST_PGDATABASE"); }

std::string TestDatabase::connectionString()
{
    return "host=" + host() + " port=" + port() + " dbname=" + database();
}

bool TestDatabase::setUpOdbc(const std::string& folder)
{
    const std::string driver = findPsqlOdbcDriver();
    if (driver.empty())
        return false;
    {
        // The inner block closes both files before the environment refers to them.
        std::ofstream drivers(folder + "/odbcinst.ini");
        drivers << "[PostgreSQL Unicode]\n"
                << "Description=psqlODBC\n"
                << "Driver=" << driver << "\n";
        std::ofstream sources(folder + "/odbc.ini");
        // The Driver entry must match the section name written to odbcinst.ini above.
        sources << "[" << odbcDataSource() << "]\n"
                << "Driver=PostgreSQL Unicode\n"
                << "Servername=" << host() << "\n"
                << "Port=" << port() << "\n"
                << "Database=" << database() << "\n"
                << "UseDeclareFetch=1\n"
                << "Fetch=1000\n";
        if (!drivers || !sources)
            return false;
    }
    ::setenv("ODBCSYSINI", folder.c_str(), 1);
    ::setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    return true;
}
} // namespace TESTSUPPORT
