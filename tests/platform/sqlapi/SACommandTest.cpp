/*
 * Exercises SQL commands against a live PostgreSQL database, running each parameterised test with
 * the client that GetParam names, ODBC or libpq. The usual path is to give a command its text, set
 * parameters, execute, then fetch row by row and read fields; batches add a step from one set's
 * result to the next. The fixture opens a connection before the test body, and commands in a test
 * share it, so several tests end with a query on it to show that an error left it usable. The last
 * two tests use a command without any connection. Where the clients differ in when the server does
 * the work, the expected value depends on GetParam.
 */
#include "platform/sqlapi/DatabaseTest.h"

#include <locale>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace
{
class SACommandTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the base set-up only returns from that function, so this one
        // has to ask for it before it connects.
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        connect(m_connection);
    }

    // Google Test builds a new fixture for each test, so no test inherits another's transaction or
    // settings. Temporary tables belong to the session behind this connection.
    SAConnection m_connection;
};
} // namespace

TEST_P(SACommandTest, BindsValuesVerbatimNeverAsStatementText)
{
    run(m_connection, "CREATE TEMP TABLE people (id integer, name text)");
    // Pasted into the INSERT, the quote would end the literal, the parenthesis and semicolon the
    // statement, and the dashes would hide the rest. Bound as a value, it is just a name to store.
    const std::string hostile = "O'Brien'); DROP TABLE people; --";
    SACommand insert(&m_connection, SAString("INSERT INTO people (id, name) VALUES (:ID, :NAME)"));
    insert.Param("ID").setAsLong() = 1;
    insert.Param("NAME").setAsString() = SAString(hostile);
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected(), 1);

    // Comparing in the WHERE clause checks the bound text on the server as well, not just after
    // its way back to the client.
    SACommand select(&m_connection, SAString("SELECT name FROM people WHERE name = :NAME"));
    select.Param("NAME").setAsString() = SAString(hostile);
    select.Execute();
    ASSERT_TRUE(select.FetchNext());
    EXPECT_EQ(select.Field("name").asString().utf8(), hostile);
    EXPECT_FALSE(select.FetchNext());
    // This proves two things: the table still exists, and the INSERT added exactly one row.
    EXPECT_EQ(firstValue(m_connection, "SELECT count(*) FROM people"), "1");
}

TEST_P(SACommandTest, BindsPositionalParameters)
{
    run(m_connection, "CREATE TEMP TABLE pairs (a integer, b text)");
    SACommand insert(&m_connection, SAString("INSERT INTO pairs (a, b) VALUES (:1, :2)"));
    // An integer argument selects a parameter by position, counted from 1.
    insert.Param(1).setAsLong() = 7;
    insert.Param(2).setAsString() = SAString("seven");
    insert.Execute();

    SACommand select(&m_connection, SAString("SELECT b FROM pairs WHERE a = :1"));
    select.Param(1).setAsLong() = 7;
    select.Execute();
    ASSERT_TRUE(select.FetchNext());
    EXPECT_EQ(select.Field(1).asString().utf8(), "seven");
}

TEST_P(SACommandTest, RepeatedParameterNameTakesOneValueWhateverItsCase)
{
    SACommand command(&m_connection,
                      SAString("SELECT CAST(:Val AS integer) + CAST(:VAL AS integer) AS total"));
    // Both spellings are one parameter, so a single value fills both places: 20 + 20 gives 40.
    EXPECT_EQ(command.ParamCount(), 1);
    command.Param("val").setAsLong() = 20;
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    EXPECT_EQ(command.Field("total").asLong(), 40);
}

TEST_P(SACommandTest, ColonsInLiteralsCastsAndCommentsStayText)
{
    // The colons stand in a literal, in two casts, in a block comment and in a line comment. The
    // newline ends the line comment; without it the second column would be commented out too.
    SACommand command(&m_connection,
                      SAString("SELECT '10:30'::text AS t /* :NOT */ -- :NOPE\n, 2::int AS n"));
    EXPECT_EQ(command.ParamCount(), 0);
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    EXPECT_EQ(command.Field("t").asString().utf8(), "10:30");
    EXPECT_EQ(command.Field("n").asLong(), 2);
}

TEST_P(SACommandTest, StoresAndReadsNull)
{
    run(m_connection, "CREATE TEMP TABLE maybe (id integer, v integer, w text)");
    SACommand insert(&m_connection, SAString("INSERT INTO maybe VALUES (:ID, :V, :W)"));
    insert.Param("ID").setAsLong() = 1;
    insert.Param("V").setAsNull();
    // W is never set: a parameter without value is NULL.
    insert.Execute();

    SACommand select(&m_connection, SAString("SELECT v, w FROM maybe"));
    select.Execute();
    ASSERT_TRUE(select.FetchNext());
    EXPECT_TRUE(select.Field("v").isNull());
    EXPECT_TRUE(select.Field("w").isNull());
    // Conversions of NULL yield 0 and an empty text instead of an error, so a caller that must
    // tell NULL from a real 0 has to ask isNull.
    EXPECT_EQ(select.Field("v").asLong(), 0);
    EXPECT_EQ(select.Field("w").asString().utf8(), "");
}

TEST_P(SACommandTest, RealNumbersKeepTheDecimalPointUnderAGermanLocale)
{
    // A default-constructed std::locale copies the current global one, so it must be taken before
    // the switch below.
    const std::locale previous;
    try
    {
        // German uses a decimal comma, so code that formats by the global locale would write
        // 1234,5. Setting a named locale this way also changes the C locale, which strtod and
        // printf follow.
        std::locale::global(std::locale("de_DE.UTF-8"));
    }
    catch (const std::runtime_error&)
    {
        // The constructor throws for a locale the system lacks. FAIL returns from the test,
        // because under the previous locale the checks below would prove nothing.
        FAIL() << "the de_DE.UTF-8 locale is missing (scripts/install-deps.sh)";
    }
    run(m_connection, "CREATE TEMP TABLE reals (v double precision)");
    SACommand insert(&m_connection, SAString("INSERT INTO reals VALUES (:V)"));
    insert.Param("V").setAsDouble() = 1234.5;
    insert.Execute();
    // Running the command again with a new value inserts a second row. 0.1 has no exact binary
    // form, so the exact comparison below also notices digits lost on the way.
    insert.Param("V").setAsDouble() = 0.1;
    insert.Execute();

    // The order puts 0.1 first although it was inserted last. The cast to text shows how the
    // server itself understood the number, independent of the client's conversion.
    SACommand select(&m_connection, SAString("SELECT v, v::text AS t FROM reals ORDER BY v"));
    select.Execute();
    ASSERT_TRUE(select.FetchNext());
    EXPECT_EQ(select.Field("v").asDouble(), 0.1);
    EXPECT_EQ(select.Field("v").asString().utf8(), "0.1");
    ASSERT_TRUE(select.FetchNext());
    EXPECT_EQ(select.Field("v").asDouble(), 1234.5);
    EXPECT_EQ(select.Field("t").asString().utf8(), "1234.5");
    std::locale::global(previous);
}

TEST_P(SACommandTest, DateTimesSurviveTheRoundTrip)
{
    run(m_connection, "CREATE TEMP TABLE flights (at timestamp, day date)");
    // A leap day, which a faulty calendar calculation would turn into 1 March.
    const SADateTime at(2024, 2, 29, 13, 45, 30, 250000000);
    SACommand insert(&m_connection, SAString("INSERT INTO flights VALUES (:AT, :DAY)"));
    insert.Param("AT").setAsDateTime() = at;
    insert.Param("DAY").setAsDateTime() = SADateTime(1987, 7, 6);
    insert.Execute();

    SACommand select(&m_connection, SAString("SELECT at, day FROM flights"));
    select.Execute();
    ASSERT_TRUE(select.FetchNext());
    EXPECT_EQ(select.Field("at").asDateTime(), at);
    // A date column has no time of day, so just the calendar parts are compared.
    const SADateTime day = select.Field("day").asDateTime();
    EXPECT_EQ(day.GetYear(), 1987);
    EXPECT_EQ(day.GetMonth(), 7);
    EXPECT_EQ(day.GetDay(), 6);
}

TEST_P(SACommandTest, FindsFieldsWithoutRegardToCase)
{
    // PostgreSQL keeps the case of a quoted name and folds an unquoted one to lower case. The
    // lookups below therefore differ from the stored name in both directions.
    SACommand command(&m_connection, SAString("SELECT 5 AS \"MixedName\", 'x' AS lower_name"));
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    EXPECT_EQ(command.Field("mixedname").asLong(), 5);
    EXPECT_EQ(command.Field("MIXEDNAME").asLong(), 5);
    EXPECT_EQ(command.Field("LOWER_NAME").asString().utf8(), "x");
    EXPECT_EQ(command.FieldCount(), 2);
}

TEST_P(SACommandTest, MissingFieldRaisesErrorNamingIt)
{
    SACommand command(&m_connection, SAString("SELECT 1 AS present"));
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    try
    {
        // The lookup itself must throw; if it returns, the next line fails the test.
        command.Field("absent");
        FAIL() << "found a field the result lacks";
    }
    catch (const SAException& error)
    {
        EXPECT_NE(error.ErrText().utf8().find("absent"), std::string::npos);
    }
}

TEST_P(SACommandTest, ValuesThatDoNotFitRaiseErrors)
{
    SACommand command(&m_connection, SAString("SELECT 'abc' AS word, 70000 AS big, -1 AS neg"));
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    // Each conversion would need an invented value: letters are no number or date, 70000 exceeds
    // the 32767 of a 16-bit short, and -1 has no unsigned counterpart. The same 70000 is fine as a
    // long.
    EXPECT_THROW(command.Field("word").asLong(), SAException);
    EXPECT_THROW(command.Field("word").asDateTime(), SAException);
    EXPECT_THROW(command.Field("big").asShort(), SAException);
    EXPECT_EQ(command.Field("big").asLong(), 70000);
    EXPECT_THROW(command.Field("neg").asULong(), SAException);
}

TEST_P(SACommandTest, EmptyResultHasColumnsButNoRow)
{
    // The condition removes the row but not the column description, so isResultSet tells whether a
    // statement yields columns, not whether there are rows.
    SACommand command(&m_connection, SAString("SELECT 1 AS one WHERE false"));
    command.Execute();
    EXPECT_TRUE(command.isResultSet());
    EXPECT_EQ(command.FieldCount(), 1);
    EXPECT_FALSE(command.FetchNext());
}

TEST_P(SACommandTest, FailingStatementRaisesTheServersText)
{
    SACommand command(&m_connection, SAString("SELECT * FROM no_such_table"));
    try
    {
        command.Execute();
        FAIL() << "a statement on a missing table succeeded";
    }
    catch (const SAException& error)
    {
        EXPECT_NE(error.ErrText().utf8().find("no_such_table"), std::string::npos)
            << error.ErrText().utf8();
    }
    // The failed statement must not leave the connection in a broken state for the next command.
    EXPECT_EQ(firstValue(m_connection, "SELECT 1"), "1");
}

TEST_P(SACommandTest, ErrorWhileRowsArriveIsRaisedAndTheConnectionStaysUsable)
{
    // The divisor becomes zero at g = 500, so up to 499 good rows can come before the error.
    SACommand command(&m_connection,
                      SAString("SELECT 10 / (500 - g) AS v FROM generate_series(1, 1000) g"));
    int rows = 0;
    try
    {
        // Depending on how rows are delivered, the error may surface in Execute or in a later
        // FetchNext, so both stand inside the try block.
        command.Execute();
        while (command.FetchNext())
            ++rows;
        FAIL() << "a division by zero went unnoticed after " << rows << " rows";
    }
    catch (const SAException& error)
    {
        EXPECT_NE(error.ErrText().utf8().find("division by zero"), std::string::npos)
            << error.ErrText().utf8();
    }
    // The exact count depends on how many rows were delivered before the error; reaching 500 would
    // mean that the failing row was handed out.
    EXPECT_LT(rows, 500);
    EXPECT_EQ(firstValue(m_connection, "SELECT 2"), "2");
}

TEST_P(SACommandTest, RefusesSeveralStatementsInOneCommand)
{
    // Not a temporary table: a read-only transaction may still change those.
    const std::string table = "sqlapi_kept_" + std::to_string(::getpid());
    run(m_connection, "CREATE TABLE " + table + " AS SELECT 1 AS v");
    // From here on the statements share one transaction, which the next line can make read-only.
    // SET TRANSACTION READ ONLY has to come before the transaction's first query.
    m_connection.setAutoCommit(SA_AutoCommitOff);
    run(m_connection, "SET TRANSACTION READ ONLY");
    // If the text ran as two statements, COMMIT would end the read-only transaction and DELETE
    // would run in a new one that may write.
    EXPECT_THROW(run(m_connection, "COMMIT; DELETE FROM " + table), SAException);
    // The DELETE on its own must fail too, which shows that the transaction did not become
    // writable.
    EXPECT_THROW(run(m_connection, "DELETE FROM " + table), SAException);
    // Roll back before auto-commit is switched on again, since switching it on commits an open
    // transaction.
    m_connection.Rollback();
    m_connection.setAutoCommit(SA_AutoCommitOn);
    // The one row that the table was created with is still there, so neither DELETE took effect.
    EXPECT_EQ(firstValue(m_connection, "SELECT count(*) FROM " + table), "1");
    run(m_connection, "DROP TABLE " + table);
}

TEST_P(SACommandTest, CountsRowsAffected)
{
    run(m_connection, "CREATE TEMP TABLE counted AS SELECT g FROM generate_series(1, 5) g");
    // Of the values 1 to 5, the condition g > 2 picks 3, 4 and 5, hence three affected rows.
    SACommand update(&m_connection, SAString("UPDATE counted SET g = g + 10 WHERE g > :MIN"));
    update.Param("MIN").setAsLong() = 2;
    update.Execute();
    EXPECT_FALSE(update.isResultSet());
    EXPECT_EQ(update.RowsAffected(), 3);
    // Fetching after a statement without a result set reports no row instead of raising an error.
    EXPECT_FALSE(update.FetchNext());
}

TEST_P(SACommandTest, SequenceNameBoundAsTextDrawsNextValues)
{
    run(m_connection, "CREATE TEMP SEQUENCE karten_id_seq");
    // nextval expects a regclass, not a text, so this checks that the bound string is accepted as
    // the sequence's name.
    SACommand command(&m_connection, SAString("SELECT nextval (:SEQ) AS id"));
    command.Param("SEQ").setAsString() = SAString("karten_id_seq");
    // A new sequence starts at 1. Getting 1 and then 2 shows that each Execute runs the statement
    // exactly once.
    for (unsigned long expected : {1UL, 2UL})
    {
        command.Execute();
        ASSERT_TRUE(command.FetchNext());
        EXPECT_EQ(command.Field("id").asULong(), expected);
    }
}

TEST_P(SACommandTest, RepeatedStatementGivesEachRunsValuesAndFreesTheServersCopy)
{
    run(m_connection, "CREATE TEMP TABLE repeated (n integer, t text)");
    // The view lists the prepared statements of the current session, so it has to be queried
    // through the same connection as the commands under test.
    const std::string prepared = "SELECT count(*) FROM pg_prepared_statements";
    // Counting from a baseline keeps the test independent of statements that are already prepared
    // at this point.
    const std::string before = firstValue(m_connection, prepared);
    {
        SACommand insert(&m_connection, SAString("INSERT INTO repeated VALUES (:N, :T)"));
        // The third run binds NULL between two texts, so a value left over from the run before, or
        // a NULL carried into the next, would show up below.
        for (long n = 1; n <= 4; ++n)
        {
            insert.Param("N").setAsLong() = n;
            if (n == 3)
                insert.Param("T").setAsNull();
            else
                insert.Param("T").setAsString() = SAString("v" + std::to_string(n));
            insert.Execute();
            EXPECT_EQ(insert.RowsAffected(), 1);
        }
        // A text given again runs as a statement prepared on the server.
        EXPECT_EQ(firstValue(m_connection, prepared), std::to_string(std::stoi(before) + 1));
        SACommand select(&m_connection, SAString("SELECT t FROM repeated WHERE n = :N"));
        // The order differs from that of insertion, and the NULL row comes after rows with text,
        // so a row or value kept from an earlier run would be noticed.
        for (long n : {4L, 2L, 3L})
        {
            select.Param("N").setAsLong() = n;
            select.Execute();
            ASSERT_TRUE(select.FetchNext());
            EXPECT_EQ(select.Field("t").isNull(), n == 3);
            if (n != 3)
            {
                EXPECT_EQ(select.Field("t").asString().utf8(), "v" + std::to_string(n));
            }
            EXPECT_FALSE(select.FetchNext());
        }
        // A new text on the same command is a statement of its own.
        select.setCommandText(SAString("SELECT count(*) FROM repeated WHERE t IS NULL"));
        select.Execute();
        ASSERT_TRUE(select.FetchNext());
        EXPECT_EQ(select.Field(1).asLong(), 1);
    }
    EXPECT_EQ(firstValue(m_connection, "SELECT count(*) FROM repeated"), "4");
    // Both commands went out of scope with the block above, and the count is back at the baseline:
    // a destroyed command leaves no prepared statement behind.
    EXPECT_EQ(firstValue(m_connection, prepared), before);
}

TEST_P(SACommandTest, RepeatedStatementRunsOnAfterARunFailedAndFailsAlikeAgain)
{
    SACommand divide(&m_connection, SAString("SELECT 60 / CAST(:N AS integer) AS q"));
    // The zeros come after successful runs and after each other's recovery, so the error has to be
    // reported twice and the runs with 4, 5 and 6 have to work afterwards.
    for (long n : {2L, 3L, 0L, 4L, 0L, 5L, 6L})
    {
        SCOPED_TRACE(n);
        divide.Param("N").setAsLong() = n;
        if (n == 0)
        {
            try
            {
                divide.Execute();
                FAIL() << "a division by zero succeeded";
            }
            catch (const SAException& error)
            {
                EXPECT_NE(error.ErrText().utf8().find("division by zero"), std::string::npos)
                    << error.ErrText().utf8();
            }
            // A failed run has no row to fetch; the loop goes on with the same command and the
            // next value.
            continue;
        }
        divide.Execute();
        ASSERT_TRUE(divide.FetchNext());
        // The values used divide 60 without remainder, giving 30, 20, 15, 12 and 10.
        EXPECT_EQ(divide.Field("q").asLong(), 60 / n);
        EXPECT_FALSE(divide.FetchNext());
    }
}

TEST_P(SACommandTest, BatchGivesEachSetOfValuesItsOwnResult)
{
    run(m_connection, "CREATE TEMP TABLE sheets (n integer, t text)");
    run(m_connection,
        "INSERT INTO sheets VALUES (1, 'a'), (1, 'b'), (3, 'c'), (4, 'Gr\u00f6\u00dfe')");
    struct Set
    {
        // An empty optional is bound as NULL. The comparison n = NULL is not true for any row, so
        // that set has an empty result.
        std::optional<long> n;
        std::string name; // compared too, so that texts of several lengths travel as one array
        std::vector<std::string> rows;
    };
    // The name matters just for n = 4. The first set therefore finds both a and b although its
    // name x matches neither, while the last set needs its umlauts to arrive intact.
    const std::vector<Set> sets = {{1L, "x", {"a", "b"}},
                                   {2L, "longer name", {}},
                                   {std::nullopt, "", {}},
                                   {3L, "c", {"c"}},
                                   {4L, "Gr\u00f6\u00dfe", {"Gr\u00f6\u00dfe"}}};
    SACommand select(&m_connection, SAString("SELECT t FROM sheets WHERE n = :N AND "
                                             "(t = :NAME OR n <> 4) ORDER BY t"));
    // Twice: the second batch runs the statement that the first one prepared.
    for (int round = 0; round < 2; ++round)
    {
        // The callback receives the index of a set and fills the command's own parameters with
        // that set's values. Each call sets both parameters, so nothing carries over from the set
        // before.
        select.ExecuteBatch(sets.size(),
                            [&](std::size_t i)
                            {
                                if (sets[i].n)
                                    select.Param("N").setAsLong() = *sets[i].n;
                                else
                                    select.Param("N").setAsNull();
                                select.Param("NAME").setAsString() = SAString(sets[i].name);
                            });
        for (std::size_t i = 0; i < sets.size(); ++i)
        {
            SCOPED_TRACE(i);
            // ExecuteBatch leaves the command at the first set's result, so NextResult is called
            // just from the second set on.
            if (i > 0)
            {
                ASSERT_TRUE(select.NextResult());
            }
            std::vector<std::string> rows;
            // The second round reads only the first row of each set.
            while ((round == 0 || rows.empty()) && select.FetchNext())
                rows.push_back(select.Field("t").asString().utf8());
            // In the second round the first set expects just a. Empty sets are handled first,
            // because front() on an empty vector is undefined.
            EXPECT_EQ(rows, round == 0 || sets[i].rows.empty()
                                ? sets[i].rows
                                : std::vector<std::string>{sets[i].rows.front()});
        }
        EXPECT_FALSE(select.NextResult());
    }
    // Ends the batch before the same command is used for a single run.
    select.Close();

    // The command runs one set of values as before.
    select.Param("N").setAsLong() = 1;
    select.Param("NAME").setAsString() = SAString("x");
    select.Execute();
    ASSERT_TRUE(select.FetchNext());
    EXPECT_EQ(select.Field("t").asString().utf8(), "a");
}

TEST_P(SACommandTest, BatchOfOneSetBindsItsValuesAsABatchOfSeveralDoes)
{
    // Through the driver's own defaults (no cursors for reading), where psqlODBC prepares single
    // runs on the server with their values typed as bound.
    SAConnection plain;
    // The ODBC text is built here with nothing but the server's address and the database, so the
    // driver's defaults apply. For libpq the usual connection string serves.
    const std::string text =
        GetParam() == SA_ODBC_Client
            ? "DRIVER={PostgreSQL Unicode};Servername=" + TESTSUPPORT::TestDatabase::host() +
                  ";Port=" + TESTSUPPORT::TestDatabase::port() +
                  ";Database=" + TESTSUPPORT::TestDatabase::database() + ";"
            : connectionString();
    plain.Connect(SAString(text), SAString(TESTSUPPORT::TestDatabase::user()),
                  SAString(TESTSUPPORT::TestDatabase::password()), GetParam());
    // An archive whose numbers are texts, read with longs: one set must work as two do.
    run(plain, "CREATE TEMP TABLE maps (archnr text, name text)");
    run(plain, "INSERT INTO maps VALUES ('12', 'Blatt 12'), ('3', 'Blatt 3')");
    // PostgreSQL has no operator that compares text with integer, so a number sent with an integer
    // type would be refused here.
    SACommand select(&plain, SAString("SELECT name FROM maps WHERE archnr = :ARCHNR"));
    // The same command runs a batch of one and then a batch of two, both starting with 12, so the
    // first result must be alike.
    for (const std::vector<long>& numbers : {std::vector<long>{12}, std::vector<long>{12, 3}})
    {
        SCOPED_TRACE(numbers.size());
        select.ExecuteBatch(numbers.size(), [&](std::size_t i)
                            { select.Param("ARCHNR").setAsLong() = numbers[i]; });
        ASSERT_TRUE(select.FetchNext());
        EXPECT_EQ(select.Field("name").asString().utf8(), "Blatt 12");
        if (numbers.size() > 1)
        {
            ASSERT_TRUE(select.NextResult());
            ASSERT_TRUE(select.FetchNext());
            EXPECT_EQ(select.Field("name").asString().utf8(), "Blatt 3");
        }
        EXPECT_FALSE(select.NextResult());
        select.Close();
    }
}

TEST_P(SACommandTest, BatchRaisesAFailureAtTheSetThatCausesIt)
{
    SACommand divide(&m_connection, SAString("SELECT 60 / CAST(:N AS integer) AS q"));
    // The third value makes the divisor zero. The sets before it give 60 / 2 = 30 and 60 / 3 = 20.
    const std::vector<long> values = {2, 3, 0, 4};
    divide.ExecuteBatch(values.size(),
                        [&](std::size_t i) { divide.Param("N").setAsLong() = values[i]; });
    ASSERT_TRUE(divide.FetchNext());
    EXPECT_EQ(divide.Field("q").asLong(), 30);
    ASSERT_TRUE(divide.NextResult());
    ASSERT_TRUE(divide.FetchNext());
    EXPECT_EQ(divide.Field("q").asLong(), 20);
    try
    {
        // The error belongs to the move onto the third set; raised any earlier, it would have cost
        // the two good results.
        divide.NextResult();
        FAIL() << "a division by zero succeeded";
    }
    catch (const SAException& error)
    {
        EXPECT_NE(error.ErrText().utf8().find("division by zero"), std::string::npos)
            << error.ErrText().utf8();
    }
    // The batch was left with its fourth set unread, and the connection must still serve another
    // command.
    EXPECT_EQ(firstValue(m_connection, "SELECT 1"), "1");
}

TEST_P(SACommandTest, BatchOfAQueryGoesToAnOdbcServerInOneExchange)
{
    // The sequence counts how many sets have run, since each run of the query draws one number.
    run(m_connection, "CREATE TEMP SEQUENCE drawn");
    SACommand draw(&m_connection,
                   SAString("SELECT nextval('drawn') AS v, CAST(:N AS integer) AS n"));
    draw.ExecuteBatch(3,
                      [&](std::size_t i) { draw.Param("N").setAsLong() = static_cast<long>(i); });
    ASSERT_TRUE(draw.FetchNext());
    EXPECT_EQ(draw.Field("n").asLong(), 0);
    // psqlODBC answers an array of parameter sets with one result per set, so every set has
    // run by now; libpq runs each set when it is reached.
    const std::string drawn = GetParam() == SA_ODBC_Client ? "3" : "1";
    // Reading last_value does not advance the sequence, so the check leaves the count as it is.
    EXPECT_EQ(firstValue(m_connection, "SELECT last_value FROM drawn"), drawn);
    ASSERT_TRUE(draw.NextResult());
    ASSERT_TRUE(draw.FetchNext());
    EXPECT_EQ(draw.Field("n").asLong(), 1);
    ASSERT_TRUE(draw.NextResult());
    ASSERT_TRUE(draw.FetchNext());
    EXPECT_EQ(draw.Field("n").asLong(), 2);
    // The third set drew number 3, so each set ran exactly once and in order with either client.
    EXPECT_EQ(draw.Field("v").asLong(), 3);
    EXPECT_FALSE(draw.NextResult());
}

TEST_P(SACommandTest, KeepsUmlautsOfWideText)
{
    // In UTF-8 the umlauts and the sharp s take two bytes each and the euro sign three, so a
    // conversion that mixes up bytes and characters would change the text.
    const std::wstring text = L"Gr\u00f6\u00dfe \u00c4pfel \u20ac";
    SACommand command(&m_connection, SAString("SELECT CAST(:T AS text) AS t"));
    command.Param("T").setAsString() = SAString(text);
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    // Wrapping the result in std::wstring compares the characters, not the pointers.
    EXPECT_EQ(std::wstring(command.Field("t").asString().GetWideChars()), text);
}

TEST_P(SACommandTest, AnotherCommandMayRunWhileRowsArePending)
{
    // The result is long enough to be left partly read: ten rows are taken, another command runs,
    // and reading must go on at row 11 with none lost or repeated.
    SACommand rows(&m_connection, SAString("SELECT g FROM generate_series(1, 5000) g"));
    rows.Execute();
    for (long expected = 1; expected <= 10; ++expected)
    {
        ASSERT_TRUE(rows.FetchNext());
        ASSERT_EQ(rows.Field("g").asLong(), expected);
    }
    EXPECT_EQ(firstValue(m_connection, "SELECT 42"), "42");
    long expected = 11;
    while (rows.FetchNext())
        ASSERT_EQ(rows.Field("g").asLong(), expected++);
    // The counter stands one past the last row, so 5001 means that all 5000 rows arrived.
    EXPECT_EQ(expected, 5001);
}

TEST_P(SACommandTest, ReadsALargeResultWithoutHoldingItAll)
{
    // The second session needs this process id to find the first one in pg_stat_activity.
    const std::string pid = firstValue(m_connection, "SELECT pg_backend_pid()");
    SACommand rows(&m_connection, SAString("SELECT g, repeat('x', 200) AS padding "
                                           "FROM generate_series(1, 100000) g"));
    rows.Execute();
    ASSERT_TRUE(rows.FetchNext());

    // The server has not finished sending: 20 MB of rows cannot all have been received.
    SAConnection observer;
    // A query through the first connection would itself change the state to be observed, so a
    // separate session looks at it.
    connect(observer);
    SACommand activity(&observer, SAString("SELECT state, query FROM pg_stat_activity "
                                           "WHERE pid = :PID"));
    activity.Param("PID").setAsLong() = std::stol(pid);
    activity.Execute();
    ASSERT_TRUE(activity.FetchNext());
    const std::string state = activity.Field("state").asString().utf8();
    const std::string query = activity.Field("query").asString().utf8();
    if (GetParam() == SA_PostgreSQL_Client)
        EXPECT_EQ(state, "active") << query;
    else
    {
        // psqlODBC reads the result through a cursor, one block after the other.
        EXPECT_EQ(state, "idle in transaction") << query;
        EXPECT_NE(query.find("fetch 1000 in"), std::string::npos) << query;
    }

    // Both start with the row that was fetched before the observer looked.
    long count = 1;
    long long sum = rows.Field("g").asLong();
    while (rows.FetchNext())
    {
        ++count;
        sum += rows.Field("g").asLong();
    }
    EXPECT_EQ(count, 100000);
    // The sum of 1 to 100000 is 5000050000, too large for 32 bits. Together with the count it
    // reveals rows lost or delivered twice.
    EXPECT_EQ(sum, 100000LL * 100001LL / 2);
    // After FetchNext has returned false, the fields still hold the last row.
    EXPECT_EQ(rows.Field("padding").asString().utf8().size(), 200U);
}

TEST_P(SACommandTest, TransformsAPointOnPostGIS)
{
    SACommand command(&m_connection, SAString("SELECT ST_AsText(ST_Transform(ST_GeomFromText("
                                              "'POINT(7.1 50.7)',4326),31468)) AS geometry"));
    command.Execute();
    ASSERT_TRUE(command.FetchNext());
    const std::string point = command.Field("geometry").asString().utf8();
    // A search anchored at position 0 tests for a prefix. Comparing one decimal leaves room for
    // small differences in the further digits.
    EXPECT_EQ(point.rfind("POINT(4154007.8", 0), 0U) << point;
    EXPECT_NE(point.find(" 5629732.5"), std::string::npos) << point;
}

// Supplies the values that GetParam returns; TEST_P bodies do not run without an instantiation.
INSTANTIATE_FOR_BOTH_CLIENTS(SACommandTest);

TEST(SACommand, FetchBeforeExecuteRaisesError)
{
    SACommand command;
    command.setCommandText(SAString("SELECT 1"));
    // The command has a text but no connection, so neither fetching nor executing can work, and
    // both must say so by an exception.
    EXPECT_THROW(command.FetchNext(), SAException);
    EXPECT_THROW(command.Execute(), SAException);
}

TEST(SACommand, KeepsOptions)
{
    SACommand command;
    command.setOption(SAString("PreFetchRows")) = SAString("100");
    EXPECT_EQ(command.Option(SAString("PreFetchRows")).utf8(), "100");
    // An option that was not set reads as an empty text, not as an error.
    EXPECT_TRUE(command.Option(SAString("Other")).IsEmpty());
}
