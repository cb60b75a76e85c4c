#pragma once

#include "sqlapi/SQLAPI.h"
#include "support/ScratchFolder.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Tests that run against the test database once through each client; they are skipped, with
// the reason, only when the test database is not described in the environment.
class DatabaseTest : public ::testing::TestWithParam<SAClient_t>
{
protected:
    void SetUp() override
    {
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        m_folder.emplace();
        if (GetParam() == SA_ODBC_Client)
        {
            ASSERT_TRUE(TESTSUPPORT::TestDatabase::setUpOdbc(m_folder->native()))
                << "psqlODBC (Debian package odbc-postgresql) is missing";
        }
    }

    std::string connectionString() const
    {
        if (GetParam() == SA_ODBC_Client)
            return "DSN=" + TESTSUPPORT::TestDatabase::odbcDataSource();
        return TESTSUPPORT::TestDatabase::connectionString();
    }

    void connect(SAConnection& connection) const
    {
        connection.Connect(SAString(connectionString()),
                           SAString(TESTSUPPORT::TestDatabase::user()),
                           SAString(TESTSUPPORT::TestDatabase::password()), GetParam());
    }

    // Runs a statement that gives no rows.
    static void run(SAConnection& connection, const std::string& sql)
    {
        SACommand command(&connection, SAString(sql));
        command.Execute();
    }

    // The first column of the first row as text.
    static std::string firstValue(SAConnection& connection, const std::string& sql)
    {
        SACommand command(&connection, SAString(sql));
        command.Execute();
        if (!command.FetchNext())
            return "<no row>";
        return command.Field(1).asString().utf8();
    }

    // Holds the ODBC configuration of the test.
    std::optional<TESTING::ScratchFolder> m_folder;
};

inline std::string clientName(const ::testing::TestParamInfo<SAClient_t>& info)
{
    return info.param == SA_ODBC_Client ? "ODBC" : "PostgreSQL";
}

#define INSTANTIATE_FOR_BOTH_CLIENTS(suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(Clients, suite,                                                       \
                             ::testing::Values(SA_PostgreSQL_Client, SA_ODBC_Client), clientName)
