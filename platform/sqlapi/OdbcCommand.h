#pragma once

#include "sqlapi/ClientCommand.h"
#include "sqlapi/OdbcSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace SQLAPI
{
// A command on an ODBC link: the statement with "?" markers and one bound value per marker.
// The first run of a text goes to the driver as it is; a run of the same text again prepares
// it (SQLPrepare) and later runs only execute it, so that a statement run once per record is
// parsed and planned once and its result described once.
// Rows are read one at a time with SQLFetch; each value is taken as text except dates, times
// and double-precision numbers, which are taken typed and written in the database's text form.
class OdbcCommand : public ClientCommand
{
public:
    explicit OdbcCommand(SQLHDBC connection);
    ~OdbcCommand() override;

    void execute(const StatementText& statement, const std::vector<const SAParam*>& values,
                 FieldList& fields) override;
    bool isResultSet() const override { return m_isResultSet; }
    long rowsAffected() const override { return m_rowsAffected; }
    bool fetchNext(FieldList& fields) override;
    void close() override;
    void abandon() noexcept override;

private:
    // Storage of one bound value; it must stay in place until the statement has run.
    struct Bound
    {
        SQLLEN indicator = 0;
        std::basic_string<SQLWCHAR> text;
        SQLBIGINT integer = 0;
        SQLUBIGINT unsignedInteger = 0;
        SQLSMALLINT shortInteger = 0;
        SQLINTEGER longInteger = 0;
        SQLDOUBLE real = 0.0;
        SQLCHAR bit = 0;
        SQL_TIMESTAMP_STRUCT timestamp = {};
    };

    void bind(SQLUSMALLINT number, const SAParam& value);
    // Replaces fields by the columns of the result; false when it has none.
    bool describe(FieldList& fields);
    void readText(SQLUSMALLINT column, SAField& field);
    [[noreturn]] void throwError(const char* fallback) const;

    SQLHDBC m_connection;
    OdbcHandle m_statement;
    std::vector<std::unique_ptr<Bound>> m_bound;
    std::vector<SQLSMALLINT> m_columnTypes;
    // The text of the last execution, and whether the statement handle holds it prepared.
    std::basic_string<SQLWCHAR> m_lastStatement;
    bool m_prepared = false;
    bool m_isResultSet = false;
    bool m_open = false;
    long m_rowsAffected = -1;
};
} // namespace SQLAPI
