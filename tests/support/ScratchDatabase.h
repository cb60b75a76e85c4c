#pragma once

#include <optional>
#include <string>
#include <vector>

namespace TESTSUPPORT
{
// A database of its own for one test on the server of TestDatabase, created by the constructor
// and dropped (with every session still on it) by the destructor. The program under test runs
// as a child process and tests run in parallel, so each test needs its own database rather than
// temporary tables. The test's own connection is separate from the program's.
class ScratchDatabase
{
public:
    // withPostGIS adds the PostGIS extension to the new database.
    explicit ScratchDatabase(bool withPostGIS = false);
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    ~ScratchDatabase();

    // False when there is no test server or the database could not be made; error() tells why.
    bool ready() const { return m_ready; }
    const std::string& error() const { return m_error; }

    const std::string& name() const { return m_name; }
    std::string user() const;
    std::string password() const;
    // libpq connection string without user and password: "host=... port=... dbname=...".
    std::string connectionString() const;
    // ODBC connection string through psqlODBC's Unicode driver, without user and password; the
    // driver must be declared first (TestDatabase::setUpOdbc).
    std::string odbcConnectionString() const;

    // Runs one statement on the test's connection; false with error() set when it fails.
    bool execute(const std::string& sql);
    // The rows of a query as texts (NULL as std::nullopt); empty with error() set on failure.
    std::vector<std::vector<std::optional<std::string>>> query(const std::string& sql);
    // The first column of the first row, std::nullopt when there is none or it is NULL.
    std::optional<std::string> value(const std::string& sql);
    // Ends every session on the database but the test's own (pg_terminate_backend); the number
    // ended, -1 on failure.
    int terminateOtherSessions();

private:
    bool connect();

    bool m_ready = false;
    std::string m_error;
    std::string m_name;
    // PGconn*, kept opaque so that users need not see libpq.
    void* m_connection = nullptr;
};
} // namespace TESTSUPPORT
