#pragma once

#include <string>

namespace TESTSUPPORT
{
// The throw-away PostgreSQL server (with PostGIS) that scripts/test.sh starts through
// pg-test-server.sh and describes in the variables ORVANE_TEST_PGHOST, ORVANE_TEST_PGPORT,
// ORVANE_TEST_PGUSER, ORVANE_TEST_PGPASSWORD and ORVANE_TEST_PGDATABASE.
class TestDatabase
{
public:
    // False when a variable is missing; skipReason then tells how to get a server.
    static bool available();
    static std::string skipReason();

    static std::string host();
    static std::string port();
    static std::string user();
    static std::string password();
    static std::string database();

    // libpq connection string without user and password: "host=... port=... dbname=...".
    static std::string connectionString();

    // The name of the ODBC data source that setUpOdbc declares.
    static std::string odbcDataSource() { return "orvane_test"; }
    // Writes odbcinst.ini (psqlODBC's Unicode driver) and odbc.ini (the data source
    // odbcDataSource, without user and password, fetching in blocks of 1000 rows) into the
    // folder and points ODBCSYSINI and ODBCINI at them. False when no psqlODBC driver is found
    // or the files cannot be written.
    static bool setUpOdbc(const std::string& folder);
};
} // namespace TESTSUPPORT
