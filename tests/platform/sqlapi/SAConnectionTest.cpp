/*
 * Checks the life of a connection against a live PostgreSQL server: connecting, losing the link,
 * transactions and reconnecting. The transaction tests create a real table named after the
 * process, change it through one connection and count its rows, often through a second one, which
 * sees just what was committed. They create the table while statements still commit by themselves
 * and drop it at the end. The last three tests need no server, as they use connections that are
 * refused or were not opened.
 */
#include "platform/sqlapi/DatabaseTest.h"

#include <unistd.h>

namespace
{
class SAConnectionTest : public DatabaseTest
{
protected:
    // A table of this test process, visible to other sessions (unlike a temporary table).
    std::string table() const { return "sqlapi_connection_" + std::to_string(::getpid()); }

    // Counts what the given connection can see: its own uncommitted rows, but just the committed
    // ones of other sessions. count(*) without grouping yields exactly one row, so the fetch needs
    // no check.
    long rowCount(SAConnection& connection) const
    {
        SACommand command(&connection, SAString("SELECT count(*) AS n FROM " + table()));
        command.Execute();
        command.FetchNext();
        return command.Field("n").asLong();
    }

    // Whether the row is committed at once depends on the connection's auto-commit setting.
    void insert(SAConnection& connection, long value) const
    {
        SACommand command(&connection, SAString("INSERT INTO " + table() + " (v) VALUES (:V)"));
        command.Param("V").setAsLong() = value;
        command.Execute();
    }
};
} // namespace

TEST_P(SAConnectionTest, ConnectsAndDisconnects)
{
    SAConnection connection;
    // Both questions may be put to a connection that was not opened yet; they answer false instead
    // of raising an error.
    EXPECT_FALSE(connection.isConnected());
    EXPECT_FALSE(connection.isAlive());
    connect(connection);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_TRUE(connection.isAlive());
    EXPECT_EQ(connection.Client(), GetParam());
    connection.Disconnect();
    EXPECT_FALSE(connection.isConnected());
    EXPECT_FALSE(connection.isAlive());
}

TEST_P(SAConnectionTest, WrongPasswordFailsWithTheServersText)
{
    SAConnection connection;
    try
    {
        connection.Connect(SAString(connectionString()),
                           SAString(TESTSUPPORT::TestDatabase::user()), SAString("wrong"),
                           GetParam());
        FAIL() << "connected with a wrong password";
    }
    catch (const SAException& error)
    {
        EXPECT_NE(error.ErrText().utf8().find("password authentication failed"), std::string::npos)
            << error.ErrText().utf8();
    }
    // A failed attempt must not leave the object half connected.
    EXPECT_FALSE(connection.isConnected());
}

TEST_P(SAConnectionTest, IsNotAliveAfterTheServerEndedTheSession)
{
    SAConnection connection;
    connect(connection);
    const long pid = std::stol(firstValue(connection, "SELECT pg_backend_pid()"));

    // The session is ended from a second connection, so the first client is not told through any
    // call of its own.
    SAConnection admin;
    connect(admin);
    SACommand terminate(&admin, SAString("SELECT pg_terminate_backend(:PID)"));
    terminate.Param("PID").setAsLong() = pid;
    terminate.Execute();

    // isConnected still reports the client's own view, in which nobody disconnected, whereas
    // isAlive notices that the session is gone.
    EXPECT_TRUE(connection.isConnected());
    EXPECT_FALSE(connection.isAlive());
    // Connecting again replaces the dead link.
    connect(connection);
    EXPECT_TRUE(connection.isAlive());
    EXPECT_EQ(firstValue(connection, "SELECT 1"), "1");
}

TEST_P(SAConnectionTest, RollbackDiscardsAndCommitKeepsChanges)
{
    SAConnection connection;
    connect(connection);
    // Created before auto-commit is switched off, so the table is committed and the rollback below
    // cannot remove it.
    run(connection, "CREATE TABLE " + table() + " (v integer)");
    SAConnection observer;
    connect(observer);

    connection.setAutoCommit(SA_AutoCommitOff);
    EXPECT_EQ(connection.AutoCommit(), SA_AutoCommitOff);
    insert(connection, 1);
    // The insert is still uncommitted, so another session must not see it.
    EXPECT_EQ(rowCount(observer), 0);
    connection.Rollback();
    // Asked on the same connection, which would still see its own row if the rollback had not
    // worked.
    EXPECT_EQ(rowCount(connection), 0);

    insert(connection, 2);
    connection.Commit();
    // A rollback after the commit has nothing left to undo, so the row with 2 stays and the
    // observer counts 1.
    connection.Rollback();
    EXPECT_EQ(rowCount(observer), 1);

    // Needed before the DROP, which would otherwise stay in an open transaction.
    connection.setAutoCommit(SA_AutoCommitOn);
    run(connection, "DROP TABLE " + table());
}

TEST_P(SAConnectionTest, CommitsEveryStatementUntilAutoCommitIsSwitchedOff)
{
    SAConnection connection;
    connect(connection);
    // A new connection reports an unknown setting, yet it commits each statement, as the
    // observer's count shows.
    EXPECT_EQ(connection.AutoCommit(), SA_AutoCommitUnknown);
    run(connection, "CREATE TABLE " + table() + " (v integer)");
    insert(connection, 1);
    SAConnection observer;
    connect(observer);
    EXPECT_EQ(rowCount(observer), 1);
    run(connection, "DROP TABLE " + table());
}

TEST_P(SAConnectionTest, SwitchingAutoCommitOnCommitsTheOpenTransaction)
{
    SAConnection connection;
    connect(connection);
    run(connection, "CREATE TABLE " + table() + " (v integer)");
    connection.setAutoCommit(SA_AutoCommitOff);
    insert(connection, 1);
    // No Commit is called: the switch itself has to make the pending insert permanent.
    connection.setAutoCommit(SA_AutoCommitOn);
    SAConnection observer;
    connect(observer);
    EXPECT_EQ(rowCount(observer), 1);
    run(connection, "DROP TABLE " + table());
}

TEST_P(SAConnectionTest, DisconnectRollsBackTheOpenTransaction)
{
    SAConnection connection;
    connect(connection);
    run(connection, "CREATE TABLE " + table() + " (v integer)");
    connection.setAutoCommit(SA_AutoCommitOff);
    insert(connection, 1);
    connection.Disconnect();

    SAConnection observer;
    connect(observer);
    // The table was committed before auto-commit was switched off, so just the inserted row is
    // lost.
    EXPECT_EQ(rowCount(observer), 0);
    // The first connection is closed, so the observer removes the table.
    run(observer, "DROP TABLE " + table());
}

TEST_P(SAConnectionTest, CommitAfterAFailedStatementNeverClaimsWhatWasLost)
{
    SAConnection connection;
    connect(connection);
    run(connection, "CREATE TABLE " + table() + " (v integer)");
    connection.setAutoCommit(SA_AutoCommitOff);
    insert(connection, 1);
    // The division fails inside the transaction that already holds the insert.
    EXPECT_THROW(firstValue(connection, "SELECT 1 / 0"), SAException);
    // Assumes success until Commit throws; the final check then compares this outcome with what is
    // really in the table.
    bool committed = true;
    try
    {
        connection.Commit();
    }
    catch (const SAException&)
    {
        committed = false;
    }
    // PostgreSQL undoes the whole transaction; psqlODBC undoes only the failed statement.
    if (GetParam() == SA_PostgreSQL_Client)
    {
        // PostgreSQL answers COMMIT in a failed transaction with a rollback and no error, so the
        // client has to detect this and raise one itself.
        EXPECT_FALSE(committed);
    }

    SAConnection observer;
    connect(observer);
    // With either client the outcome of Commit must match the data: one row if it returned, none
    // if it threw.
    EXPECT_EQ(rowCount(observer), committed ? 1 : 0);
    run(observer, "DROP TABLE " + table());
}

TEST_P(SAConnectionTest, CommandsFailAfterDestroyAndWorkAgainAfterReconnecting)
{
    SAConnection connection;
    connect(connection);
    SACommand command(&connection, SAString("SELECT 7 AS seven"));
    command.Execute();
    connection.Destroy();
    EXPECT_FALSE(connection.isConnected());
    // The command object outlives the link, but its pending result does not, so fetching has to
    // raise an error.
    EXPECT_THROW(command.FetchNext(), SAException);
    EXPECT_THROW(command.Execute(), SAException);

    // The command still refers to the same connection object, so after reconnecting it can run
    // again without being set up anew.
    connect(connection);
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    EXPECT_EQ(command.Field("seven").asLong(), 7);
}

INSTANTIATE_FOR_BOTH_CLIENTS(SAConnectionTest);

TEST(SAConnection, RefusesTheOracleClient)
{
    SAConnection connection;
    try
    {
        // The refusal must come from the choice of client, with a text that names it.
        connection.Connect(SAString("orcl"), SAString("scott"), SAString("tiger"),
                           SA_Oracle_Client);
        FAIL() << "connected through an Oracle client";
    }
    catch (const SAException& error)
    {
        const std::string text = error.ErrText().utf8();
        EXPECT_NE(text.find("Oracle client"), std::string::npos) << text;
        EXPECT_NE(text.find("not available"), std::string::npos) << text;
    }
    EXPECT_FALSE(connection.isConnected());
}

TEST(SAConnection, RefusesAConnectionWithoutClient)
{
    SAConnection connection;
    // Without a client there is no way to choose how to connect, so this is an error and not a
    // silent default.
    EXPECT_THROW(connection.Connect(SAString("db"), SAString(), SAString(), SA_Client_NotSpecified),
                 SAException);
    EXPECT_FALSE(connection.isConnected());
}

TEST(SAConnection, CommitWithoutConnectionRaisesError)
{
    SAConnection connection;
    // Ending a transaction without a connection is an error, so a caller cannot take it for a
    // successful commit.
    EXPECT_THROW(connection.Commit(), SAException);
    EXPECT_THROW(connection.Rollback(), SAException);
}
