/*
 * Checks the start values of a connection record, the mapping from type names to client codes, and
 * the closing of a database connection after an error. closeConnectionAfterError writes its steps
 * to a protocol, and the tests compare those lines exactly, so wording and order both matter. Some
 * cases use a connection that was never opened; the others need a real server and run against a
 * PostgreSQL session. They cover a rollback that works and one that cannot.
 */
#include "core/DatabaseConnectionInfo.h"

#include "platform/sqlapi/DatabaseTest.h"
#include "support/RecordingProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ORVANE::closeConnectionAfterError;
using ORVANE::dbClientFromTypeName;
using TESTING::RecordingProtocol;
using UTILITIES::String;

TEST(DatabaseConnectionInfo, StartsEmptyWithTheKnownKinds)
{
    const ORVANE::DatabaseConnectionInfo info;
    EXPECT_TRUE(info.m_connectionString.empty());
    EXPECT_TRUE(info.m_userName.empty());
    EXPECT_TRUE(info.m_password.empty());
    EXPECT_TRUE(info.m_dbType.empty());
    EXPECT_EQ(info.m_knownTypes, (UTILITIES::StringList{L"ORACLE", L"PostgreSQL", L"ODBC"}));
}

TEST(DbClientFromTypeName, MapsExactKindsToClientCodes)
{
    struct Case
    {
        const char* name;
        String kind;
        int code;
    };
    // The name must match exactly. Different case, a leading blank or empty text all give 0, the
    // code for a name that is not known.
    const Case cases[] = {
        {"oracle", L"ORACLE", 2},
        {"postgres", L"PostgreSQL", 10},
        {"odbc", L"ODBC", 1},
        {"postgres in lower case", L"postgresql", 0},
        {"oracle in mixed case", L"Oracle", 0},
        {"empty", L"", 0},
        {"padded", L" ODBC", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(dbClientFromTypeName(c.kind)), c.code);
    }
}

TEST(CloseConnectionAfterError, WithoutRollbackWritesOneLine)
{
    SAConnection connection;
    RecordingProtocol protocol;
    // With false no rollback is tried, so the protocol holds the closing line and nothing about a
    // rollback.
    closeConnectionAfterError(connection, protocol, false);
    EXPECT_EQ(protocol.texts(),
              std::vector<std::string>{"Closing database connection due to an error."});
    EXPECT_EQ(protocol.lines.front().level, 1u);
}

TEST(CloseConnectionAfterError, ReportsFailedRollbackAndGoesOn)
{
    // A connection that never connected cannot roll back.
    SAConnection connection;
    RecordingProtocol protocol;
    closeConnectionAfterError(connection, protocol, true);
    EXPECT_EQ(protocol.texts(), (std::vector<std::string>{
                                    "Closing database connection due to an error.",
                                    "Trying rollback of database changes",
                                    "Rollback of database changes failed.",
                                }));
}

// The fixture adds nothing to DatabaseTest; it gives these tests a suite name of their own.
class CloseConnectionAfterErrorOnServer : public DatabaseTest
{
};

TEST_P(CloseConnectionAfterErrorOnServer, DestroysBrokenConnectionAfterFailedRollback)
{
    SAConnection connection;
    connect(connection);
    // The process id is read while the session is still alive, because the second connection needs
    // it to end exactly this session.
    const std::string pid = firstValue(connection, "SELECT pg_backend_pid()");
    // An open transaction, so that the rollback must reach the server.
    connection.setAutoCommit(SA_AutoCommitOff);
    // The query yields three rows and one is fetched, so the command is still in the middle of its
    // result when the session ends.
    SACommand command(&connection, SAString("SELECT generate_series(1, 3) AS n"));
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    // The server ends the session: from now on every call on the connection fails.
    SAConnection killer;
    connect(killer);
    // The function returns a boolean; the cast to int turns true into 1, which does not depend on
    // how a client prints booleans. The assertion stops the test if the session was not ended.
    ASSERT_EQ(firstValue(killer, "SELECT pg_terminate_backend(" + pid + ")::int"), "1");

    RecordingProtocol protocol;
    closeConnectionAfterError(connection, protocol, true);
    EXPECT_EQ(protocol.texts(), (std::vector<std::string>{
                                    "Closing database connection due to an error.",
                                    "Trying rollback of database changes",
                                    "Rollback of database changes failed.",
                                }));
    // The failed rollback must not keep the connection open.
    EXPECT_FALSE(connection.isConnected());
    // The command outlives the connection it ran on. Fetching again has to throw, not deliver one
    // of the remaining rows.
    EXPECT_THROW(command.FetchNext(), SAException);
}

TEST_P(CloseConnectionAfterErrorOnServer, RollsBackOpenTransaction)
{
    SAConnection connection;
    connect(connection);
    // The process id in the table name keeps test runs in separate processes on one server from
    // colliding.
    const std::string table = "close_after_error_" + std::to_string(::getpid());
    run(connection, "CREATE TABLE " + table + " (v integer)");
    // Switched off after the table was created, so the table is already committed and the rollback
    // undoes the insert alone.
    connection.setAutoCommit(SA_AutoCommitOff);
    run(connection, "INSERT INTO " + table + " VALUES (1)");

    RecordingProtocol protocol;
    closeConnectionAfterError(connection, protocol, true);
    // The same first two lines as in the failing case, but without the failure line.
    EXPECT_EQ(protocol.texts(), (std::vector<std::string>{
                                    "Closing database connection due to an error.",
                                    "Trying rollback of database changes",
                                }));
    EXPECT_FALSE(connection.isConnected());

    // A new connection is needed because the first one is closed, and it sees committed data only.
    // A count of 0 proves the insert was rolled back.
    SAConnection check;
    connect(check);
    EXPECT_EQ(firstValue(check, "SELECT count(*) FROM " + table), "0");
    // The table was committed, so it would stay on the server without this.
    run(check, "DROP TABLE " + table);
}

// Tests written with TEST_P do not run until their suite is instantiated.
INSTANTIATE_FOR_BOTH_CLIENTS(CloseConnectionAfterErrorOnServer);
