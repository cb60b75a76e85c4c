/*
 * Gives a test its own PostgreSQL database through libpq. Creating and dropping go over
 * short-lived connections to the server's configured database, while statements of the test use
 * one lasting connection to the new database. The constructor creates the database, connects and
 * optionally adds PostGIS, and the object is ready only if each step succeeds. Failures leave
 * their text in m_error, which a later success does not clear.
 */
#include "support/ScratchDatabase.h"

#include "support/TestDatabase.h"

#include <libpq-fe.h>

#include <atomic>
#include <random>
#include <unistd.h>

namespace TESTSUPPORT
{
namespace
{
// The process number separates parallel test processes, the counter separates databases within one
// process, and the random part guards against leftovers when a process number is reused. Process
// 4711 might first get orvane_scratch_4711_1_52033. The name has only lower-case letters, digits
// and underscores, so it can stand unquoted in SQL.
std::string uniqueName()
{
    static std::atomic<unsigned int> counter{0};
    std::random_device random;
    return "orvane_scratch_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" +
           std::to_string(random() % 1000000U);
}

// The caller owns the returned connection and must close it with PQfinish; on failure the result
// is null and error is set.
PGconn* open(const std::string& database, std::string& error)
{
    const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", nullptr};
    // These strings must stay in scope until the connection is made, because values only points
    // into them. Keys and values pair up by position, and both end with a null pointer.
    const std::string host = TestDatabase::host();
    const std::string port = TestDatabase::port();
    const std::string user = TestDatabase::user();
    const std::string password = TestDatabase::password();
    const char* values[] = {host.c_str(),     port.c_str(), database.c_str(), user.c_str(),
                            password.c_str(), "30",         nullptr};
    PGconn* connection = PQconnectdbParams(keys, values, 0);
    if (connection && PQstatus(connection) == CONNECTION_OK)
        return connection;
    error = connection ? PQerrorMessage(connection) : "out of memory";
    // A failed connection object must be freed too. Its message belongs to it, so it is copied
    // first; PQfinish accepts null.
    PQfinish(connection);
    return nullptr;
}

// Runs a statement on the server's own database (creating and dropping databases).
bool administer(const std::string& sql, std::string& error)
{
    // PostgreSQL cannot drop the database a session is connected to, so this works from another
    // one.
    PGconn* connection = open(TestDatabase::database(), error);
    if (!connection)
        return false;
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok)
        error = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    return ok;
}
} // namespace

ScratchDatabase::ScratchDatabase(bool withPostGIS) : m_name(uniqueName())
{
    if (!TestDatabase::available())
    {
        m_error = TestDatabase::skipReason();
        return;
    }
    // template0 allows an encoding that differs from the server's default template.
    if (!administer("CREATE DATABASE " + m_name + " TEMPLATE template0 ENCODING 'UTF8'", m_error))
    {
        m_error = "cannot create database " + m_name + ": " + m_error;
        return;
    }
    // The order matters, as execute needs the connection that connect stores. If the extension
    // fails, the connection stays open for the destructor to close.
    m_ready = connect() && (!withPostGIS || execute("CREATE EXTENSION postgis"));
}

ScratchDatabase::~ScratchDatabase()
{
    // The test's own session ends first; FORCE then ends those of others, which would otherwise
    // block the drop. IF EXISTS covers a database that was never created.
    if (m_connection)
        PQfinish(static_cast<PGconn*>(m_connection));
    if (!TestDatabase::available())
        return;
    std::string ignored;
    administer("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)", ignored);
}

bool ScratchDatabase::connect()
{
    PGconn* connection = open(m_name, m_error);
    if (!connection)
        return false;
    m_connection = connection;
    // Keeps notices, which libpq prints to standard error by default, out of the test output.
    PGresult* result = PQexec(connection, "SET client_min_messages = warning");
    PQclear(result);
    return true;
}

std::string ScratchDatabase::user() const { return TestDatabase::user(); }
std::string ScratchDatabase::password() const { return TestDatabase::password(); }

std::string ScratchDatabase::connectionString() const
{
    return "host=" + TestDatabase::host() + " port=" + TestDatabase::port() + " dbname=" + m_name;
}

std::string ScratchDatabase::odbcConnectionString() const
{
    return "DRIVER={PostgreSQL Unicode};Servername=" + TestDatabase::host() +
           ";Port=" + TestDatabase::port() + ";Database=" + m_name + ";";
}

bool ScratchDatabase::execute(const std::string& sql)
{
    if (!m_connection)
        return false;
    PGresult* result = PQexec(static_cast<PGconn*>(m_connection), sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    // Statements without rows end with the first status, those returning rows with the second.
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        m_error = PQresultErrorMessage(result);
    PQclear(result);
    return ok;
}

std::vector<std::vector<std::optional<std::string>>> ScratchDatabase::query(const std::string& sql)
{
    std::vector<std::vector<std::optional<std::string>>> rows;
    if (!m_connection)
        return rows;
    PGresult* result = PQexec(static_cast<PGconn*>(m_connection), sql.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        m_error = PQresultErrorMessage(result);
    else
        for (int row = 0; row < PQntuples(result); ++row)
        {
            std::vector<std::optional<std::string>> values;
            // PQgetvalue returns an empty string for NULL, so PQgetisnull must be asked first to
            // tell the two apart.
            for (int column = 0; column < PQnfields(result); ++column)
                if (PQgetisnull(result, row, column))
                    values.emplace_back(std::nullopt);
                else
                    values.emplace_back(PQgetvalue(result, row, column));
            rows.push_back(std::move(values));
        }
    PQclear(result);
    return rows;
}

std::optional<std::string> ScratchDatabase::value(const std::string& sql)
{
    const auto rows = query(sql);
    if (rows.empty() || rows.front().empty())
        return std::nullopt;
    return rows.front().front();
}

int ScratchDatabase::terminateOtherSessions()
{
    // The query leaves out the session that runs it. An aggregate without GROUP BY gives one row
    // even with no matches, so no other sessions means 0, and a missing value means the query
    // failed.
    const auto count = value("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                             "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    return count ? std::stoi(*count) : -1;
}
} // namespace TESTSUPPORT
