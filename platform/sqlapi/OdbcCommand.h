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
// parsed and planned once and its result described once. A query run for several sets of
// values at once goes to the driver as an array of parameter sets, when the driver answers such
// an array with one result per set (psqlODBC sends them all in one exchange).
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
    bool executeBatch(const StatementText& statement,
                      const std::vector<std::vector<const SAParam*>>& sets,
                      FieldList& fields) override;
    bool nextResult(FieldList& fields) override;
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

    // The values of one parameter for every set of a batch, bound as one array.
    struct BoundArray
    {
        std::vector<SQLLEN> indicators;
        std::vector<SQLBIGINT> integers;
        std::vector<SQLDOUBLE> reals;
        std::vector<SQLWCHAR> texts; // one slot of `width` units per set
        SQLLEN width = 1;
    };

    void allocateStatement();
    // Makes the statement text current: the first run of a text runs it directly, a later run
    // prepares it; with `prepare` it is prepared at once.
    void useText(const StatementText& statement, bool prepare);
    // Back to one set of values, nothing bound.
    void resetParameters();
    void bind(SQLUSMALLINT number, const SAParam& value);
    // Binds the values of the parameter at `index` of every set; false when they do not share
    // one type that arrays carry here.
    bool bindArray(SQLUSMALLINT number, std::size_t index,
                   const std::vector<std::vector<const SAParam*>>& sets);
    bool batchesAnswered();
    // Replaces fields by the columns of the result; false when it has none.
    bool describe(FieldList& fields);
    void readText(SQLUSMALLINT column, SAField& field);
    [[noreturn]] void throwError(const char* fallback) const;

    SQLHDBC m_connection;
    OdbcHandle m_statement;
    std::vector<std::unique_ptr<Bound>> m_bound;
    std::vector<std::unique_ptr<BoundArray>> m_boundArrays;
    // Results of a batch follow the current one.
    bool m_inBatch = false;
    // What the driver reports of each set of a batch, and how many it processed.
    std::vector<SQLUSMALLINT> m_paramStatuses;
    SQLULEN m_paramsProcessed = 0;
    // Whether the driver answers an array of parameter sets with one result per set: unknown
    // (-1) until asked.
    int m_batchSelects = -1;
    std::vector<SQLSMALLINT> m_columnTypes;
    // The text of the last execution, and whether the statement handle holds it prepared.
    std::basic_string<SQLWCHAR> m_lastStatement;
    bool m_prepared = false;
    bool m_isResultSet = false;
    bool m_open = false;
    long m_rowsAffected = -1;
};
} // namespace SQLAPI
