/*
 * Runs SQL on one ODBC statement handle that is allocated on first use and kept between runs.
 * execute sends one set of values and executeBatch an array of sets; each binds storage owned by
 * the command, runs the text and lets describe build the fields. fetchNext then writes each row
 * into those fields as text, and nextResult moves on to the following result of a batch. The last
 * text, the prepared flag and the column types are shared by these paths and decide whether a run
 * can skip preparing and describing.
 */
#include "sqlapi/OdbcCommand.h"

#include "sqlapi/FieldAccess.h"
#include "sqlapi/ValueText.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Gives the type a field declares, which does not steer how it is read: fetchNext chooses by the
// raw SQL type. A SQL_DECIMAL is thus declared numeric but arrives as the driver's text. Types not
// listed, such as SQL_WVARCHAR, count as strings.
SADataType_t dataType(SQLSMALLINT type)
{
    switch (type)
    {
    case SQL_BIT:
        return SA_dtBool;
    case SQL_TINYINT:
    case SQL_SMALLINT:
        return SA_dtShort;
    case SQL_INTEGER:
    case SQL_BIGINT:
        return SA_dtLong;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SA_dtDouble;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return SA_dtNumeric;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
        return SA_dtDateTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return SA_dtBytes;
    default:
        return SA_dtString;
    }
}

// Pads to fixed width: year 2024, month 3, day 7 gives 2024-03-07. The buffer holds even the
// widest 16-bit parts, 6 + 1 + 5 + 1 + 5 characters, so the returned length never passes its end.
std::string formatDate(const SQL_DATE_STRUCT& date)
{
    char buffer[32];
    const int length =
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year),
                      static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Hour 9, minute 5, second 0 gives 09:05:00. The ODBC time structure has no fraction, so the text
// ends at whole seconds.
std::string formatTime(const SQL_TIME_STRUCT& time)
{
    char buffer[32];
    const int length =
        std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", static_cast<unsigned>(time.hour),
                      static_cast<unsigned>(time.minute), static_cast<unsigned>(time.second));
    return std::string(buffer, static_cast<std::size_t>(length));
}
} // namespace

namespace SQLAPI
{
// The connection handle is borrowed, not owned, and must stay valid for as long as the command
// runs statements on it.
OdbcCommand::OdbcCommand(SQLHDBC connection) : m_connection(connection) {}

OdbcCommand::~OdbcCommand() = default;

// Call it before any other ODBC call on the statement: each call replaces the diagnostics that the
// error is built from.
void OdbcCommand::throwError(const char* fallback) const
{
    throw OdbcSupport::error(SQL_HANDLE_STMT, m_statement.get(), fallback);
}

// Copies the value into a new Bound and gives the driver its addresses. The driver reads them only
// when the statement runs, so each Bound is allocated on its own: growing m_bound moves the
// pointers, not the storage. Markers are numbered from 1.
void OdbcCommand::bind(SQLUSMALLINT number, const SAParam& value)
{
    m_bound.push_back(std::make_unique<Bound>());
    Bound& b = *m_bound.back();
    SQLSMALLINT valueType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;
    SQLPOINTER data = nullptr;
    SQLLEN bufferLength = 0;
    // A NULL is bound as wide text whatever its declared type; the indicator tells the driver to
    // ignore the one-unit buffer.
    if (value.isNull())
    {
        b.text.assign(1, 0);
        data = b.text.data();
        b.indicator = SQL_NULL_DATA;
    }
    else
    {
        // The fixed-size C types leave the indicator at 0, since ODBC takes no length from it for
        // them. Only text needs a byte count there.
        switch (value.DataType())
        {
        case SA_dtLong:
            b.integer = value.asLong();
            valueType = SQL_C_SBIGINT;
            sqlType = SQL_BIGINT;
            // Decimal digits of the largest value: 9223372036854775807 has 19, while the unsigned
            // maximum in the next case has 20.
            columnSize = 19;
            data = &b.integer;
            break;
        case SA_dtULong:
            b.unsignedInteger = value.asULong();
            valueType = SQL_C_UBIGINT;
            sqlType = SQL_BIGINT;
            columnSize = 20;
            data = &b.unsignedInteger;
            break;
        case SA_dtShort:
            b.shortInteger = value.asShort();
            valueType = SQL_C_SSHORT;
            sqlType = SQL_SMALLINT;
            columnSize = 5;
            data = &b.shortInteger;
            break;
        case SA_dtUShort:
            // Widened to 32 bits because SQL_SMALLINT is signed and ends at 32767, below the 65535
            // an unsigned short can hold.
            b.longInteger = value.asUShort();
            valueType = SQL_C_SLONG;
            sqlType = SQL_INTEGER;
            columnSize = 10;
            data = &b.longInteger;
            break;
        case SA_dtDouble:
            b.real = value.asDouble();
            valueType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            columnSize = 15;
            data = &b.real;
            break;
        case SA_dtBool:
            b.bit = value.asBool() ? 1 : 0;
            valueType = SQL_C_BIT;
            sqlType = SQL_BIT;
            data = &b.bit;
            break;
        case SA_dtDateTime:
        {
            // The ODBC fraction counts nanoseconds and is cut, not rounded: 123456789 becomes
            // 123456000, in step with the six digits declared for the parameter.
            const SADateTime t = value.asDateTime();
            b.timestamp.year = static_cast<SQLSMALLINT>(t.GetYear());
            b.timestamp.month = static_cast<SQLUSMALLINT>(t.GetMonth());
            b.timestamp.day = static_cast<SQLUSMALLINT>(t.GetDay());
            b.timestamp.hour = static_cast<SQLUSMALLINT>(t.GetHour());
            b.timestamp.minute = static_cast<SQLUSMALLINT>(t.GetMinute());
            b.timestamp.second = static_cast<SQLUSMALLINT>(t.GetSecond());
            // Microseconds: the finest that the common drivers take.
            b.timestamp.fraction = t.Fraction() / 1000 * 1000;
            valueType = SQL_C_TYPE_TIMESTAMP;
            sqlType = SQL_TYPE_TIMESTAMP;
            // Length of the full text form: 19 characters for date and time, the point, and 6
            // fraction digits.
            columnSize = 26;
            digits = 6;
            data = &b.timestamp;
            break;
        }
        default:
            // Every other type travels as text. With two-byte units, "abc" gets an indicator of 6
            // bytes, a column size of 3 characters and a buffer length of 8 bytes. The first two
            // are taken before the terminator is added; the data pointer is taken after it,
            // because push_back may move the buffer. Empty text still declares a size of 1.
            b.text = OdbcSupport::toWide(value.asString().utf8());
            b.indicator = static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR));
            columnSize = b.text.empty() ? 1 : b.text.size();
            b.text.push_back(0);
            data = b.text.data();
            bufferLength = static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR));
            break;
        }
    }
    if (!OdbcSupport::succeeded(SQLBindParameter(m_statement.get(), number, SQL_PARAM_INPUT,
                                                 valueType, sqlType, columnSize, digits, data,
                                                 bufferLength, &b.indicator)))
        throwError("A parameter could not be bound.");
}

// Does nothing while a handle exists. A new handle holds no prepared text, so the remembered text
// and flag are reset with it; otherwise execute could call SQLExecute on a handle that was never
// prepared. A failure is read from the connection, as there is no statement yet to ask.
void OdbcCommand::allocateStatement()
{
    if (m_statement)
        return;
    SQLHANDLE handle = SQL_NULL_HANDLE;
    if (!OdbcSupport::succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &handle)))
        throw OdbcSupport::error(SQL_HANDLE_DBC, m_connection,
                                 "No ODBC statement handle could be allocated.");
    m_statement = OdbcHandle(handle, OdbcHandleDeleter{SQL_HANDLE_STMT});
    m_lastStatement.clear();
    m_prepared = false;
}

// Run through execute, a text passes here three ways: the first time it is only remembered and
// sent directly, the second time it is prepared, and from the third on the function returns at
// once. A different text in between starts the count again. Texts are compared as rendered with
// question marks.
void OdbcCommand::useText(const StatementText& statement, bool prepare)
{
    std::basic_string<SQLWCHAR> sql =
        OdbcSupport::toWide(statement.render(StatementText::Placeholders::QuestionMark));
    if (sql != m_lastStatement)
    {
        m_lastStatement = std::move(sql);
        m_prepared = false;
        if (!prepare)
            return;
    }
    if (m_prepared)
        return;
    if (!OdbcSupport::succeeded(SQLPrepareW(m_statement.get(), m_lastStatement.data(),
                                            static_cast<SQLINTEGER>(m_lastStatement.size()))))
    {
        // Forgotten so that the next run of this text counts as its first again. Clearing makes no
        // ODBC call, so the diagnostics are still there for throwError.
        m_lastStatement.clear();
        throwError("The statement could not be prepared.");
    }
    m_prepared = true;
    // Described anew after the first run of the prepared statement.
    m_columnTypes.clear();
}

// Unbinds before freeing: until SQL_RESET_PARAMS the driver holds addresses inside m_bound and
// m_boundArrays. The prepared text is not affected.
void OdbcCommand::resetParameters()
{
    SQLFreeStmt(m_statement.get(), SQL_RESET_PARAMS);
    if (!m_boundArrays.empty())
    {
        // SQL_RESET_PARAMS leaves the set size as it was. Left at 50, a later single run would
        // make the driver read 50 values from storage made for one.
        SQLSetStmtAttr(m_statement.get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1),
                       0);
        // A later run must not write into the batch's report.
        SQLSetStmtAttr(m_statement.get(), SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(m_statement.get(), SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
        m_boundArrays.clear();
    }
    m_bound.clear();
}

// Closes the previous result first, as a statement with an open cursor cannot be run again. The
// row count stays -1 and the result flag false if anything below throws. Each index in the
// statement's occurrences must be valid in values.
void OdbcCommand::execute(const StatementText& statement, const std::vector<const SAParam*>& values,
                          FieldList& fields)
{
    close();
    m_isResultSet = false;
    m_rowsAffected = -1;
    allocateStatement();
    useText(statement, false);

    resetParameters();
    // One entry per marker, naming the value it takes: occurrences 0, 1, 0 bind three markers from
    // two values, the first value twice.
    const std::vector<std::size_t>& occurrences = statement.occurrences();
    for (std::size_t i = 0; i < occurrences.size(); ++i)
        bind(static_cast<SQLUSMALLINT>(i + 1), *values[occurrences[i]]);

    const SQLRETURN result = m_prepared
                                 ? SQLExecute(m_statement.get())
                                 : SQLExecDirectW(m_statement.get(), m_lastStatement.data(),
                                                  static_cast<SQLINTEGER>(m_lastStatement.size()));
    // ODBC 3 answers SQL_NO_DATA when an update or delete touched no row. That is a success and
    // ends below as a count of 0.
    if (result != SQL_NO_DATA && !OdbcSupport::succeeded(result))
    {
        // A statement that failed is sent as it is again, so that its next run fails alike.
        m_lastStatement.clear();
        m_prepared = false;
        throwError("The statement failed.");
    }

    if (describe(fields))
    {
        m_isResultSet = true;
        m_open = true;
    }
    else
    {
        // A driver that cannot give the count also yields 0, so -1 is left to runs that did not
        // finish and to results with rows.
        SQLLEN count = 0;
        if (result != SQL_NO_DATA && OdbcSupport::succeeded(SQLRowCount(m_statement.get(), &count)))
            m_rowsAffected = static_cast<long>(count);
        else
            m_rowsAffected = 0;
        // m_open stays false on this path, so close() would skip the handle; it is made ready for
        // the next run here.
        SQLFreeStmt(m_statement.get(), SQL_CLOSE);
    }
}

// Asks the driver once per command and keeps the answer. Only SQL_PAS_BATCH counts as yes, because
// nextResult relies on a separate result for each set; a failed enquiry counts as no.
bool OdbcCommand::batchesAnswered()
{
    if (m_batchSelects < 0)
    {
        SQLUINTEGER selects = SQL_PAS_NO_SELECT;
        m_batchSelects = OdbcSupport::succeeded(SQLGetInfo(m_connection, SQL_PARAM_ARRAY_SELECTS,
                                                           &selects, sizeof selects, nullptr)) &&
                                 selects == SQL_PAS_BATCH
                             ? 1
                             : 0;
    }
    return m_batchSelects == 1;
}

// Binds column-wise: the driver steps through one contiguous array of values and a parallel array
// of indicators, one element per set. number is the marker, index the place of its value inside
// each set. A false return comes before SQLBindParameter, so this marker is then left unbound.
bool OdbcCommand::bindArray(SQLUSMALLINT number, std::size_t index,
                            const std::vector<std::vector<const SAParam*>>& sets)
{
    const std::size_t count = sets.size();
    SADataType_t type = SA_dtUnknown;
    // Finds the type the sets share, passing over NULLs: 5, NULL, 7 is an array of longs, while 5
    // and "x" are refused. If all are NULL the type stays unknown and the array goes as text.
    for (const auto& set : sets)
    {
        const SAParam& value = *set[index];
        if (value.isNull())
            continue;
        if (type != SA_dtUnknown && value.DataType() != type)
            return false;
        type = value.DataType();
    }
    auto array = std::make_unique<BoundArray>();
    BoundArray& a = *array;
    a.indicators.assign(count, 0);
    SQLSMALLINT valueType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;
    SQLPOINTER data = nullptr;
    SQLLEN bufferLength = 0;
    // The same C and SQL types as a single value of the type is bound with.
    switch (type)
    {
    case SA_dtLong:
        // resize fills with zeros, so the slot of a NULL holds 0, which the driver ignores because
        // of its indicator.
        a.integers.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            if (!sets[i][index]->isNull())
                a.integers[i] = sets[i][index]->asLong();
        valueType = SQL_C_SBIGINT;
        sqlType = SQL_BIGINT;
        columnSize = 19;
        data = a.integers.data();
        break;
    case SA_dtDouble:
        a.reals.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            if (!sets[i][index]->isNull())
                a.reals[i] = sets[i][index]->asDouble();
        valueType = SQL_C_DOUBLE;
        sqlType = SQL_DOUBLE;
        columnSize = 15;
        data = a.reals.data();
        break;
    case SA_dtUnknown:
    case SA_dtString:
    {
        // Converted in a pass of their own: the slot width is known only once the longest text has
        // been found.
        std::vector<std::basic_string<SQLWCHAR>> texts(count);
        std::size_t longest = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (!sets[i][index]->isNull())
            {
                texts[i] = OdbcSupport::toWide(sets[i][index]->asString().utf8());
                longest = std::max(longest, texts[i].size());
            }
        // For "ab" and "wxyz" longest is 4 and width 5: ten units in all, with the second text
        // starting at unit 5. With two-byte units the indicators are 4 and 8 bytes, and the buffer
        // length is 10 bytes, the stride from one text to the next.
        a.width = static_cast<SQLLEN>(longest + 1);
        a.texts.assign(count * (longest + 1), 0);
        for (std::size_t i = 0; i < count; ++i)
        {
            std::copy(texts[i].begin(), texts[i].end(), a.texts.begin() + i * (longest + 1));
            a.indicators[i] = static_cast<SQLLEN>(texts[i].size() * sizeof(SQLWCHAR));
        }
        columnSize = longest == 0 ? 1 : longest;
        data = a.texts.data();
        bufferLength = a.width * static_cast<SQLLEN>(sizeof(SQLWCHAR));
        break;
    }
    // Dates, booleans and the other types are not carried as arrays; executeBatch then undoes the
    // earlier bindings and returns false.
    default:
        return false;
    }
    // Must follow the switch: the text case writes a length of 0 for a NULL, which would otherwise
    // be sent as an empty string.
    for (std::size_t i = 0; i < count; ++i)
        if (sets[i][index]->isNull())
            a.indicators[i] = SQL_NULL_DATA;
    if (!OdbcSupport::succeeded(SQLBindParameter(m_statement.get(), number, SQL_PARAM_INPUT,
                                                 valueType, sqlType, columnSize, digits, data,
                                                 bufferLength, a.indicators.data())))
        throwError("A parameter could not be bound.");
    // Moving the pointer into the list leaves the BoundArray where it is, so the addresses just
    // given to the driver stay valid.
    m_boundArrays.push_back(std::move(array));
    return true;
}

// Returns false when the statement cannot be sent as an array and throws when it was sent and
// failed. A refusal by the first check leaves the previous result open; a later refusal comes
// after it was closed.
bool OdbcCommand::executeBatch(const StatementText& statement,
                               const std::vector<std::vector<const SAParam*>>& sets,
                               FieldList& fields)
{
    // Only a query: a statement that changes data must not run again set by set after the
    // exchange failed part of the way.
    const std::string text = statement.render(StatementText::Placeholders::QuestionMark);
    // Leading blanks and opening parentheses are skipped, so "(SELECT ..." qualifies, while a
    // query starting with WITH is refused.
    const std::size_t start = text.find_first_not_of(" \t\r\n(");
    if (sets.empty() || start == std::string::npos ||
        !StatementText::sameName(text.substr(start, 6), "SELECT") || !batchesAnswered())
        return false;
    close();
    m_isResultSet = false;
    m_rowsAffected = -1;
    allocateStatement();
    resetParameters();
    const std::vector<std::size_t>& occurrences = statement.occurrences();
    for (std::size_t i = 0; i < occurrences.size(); ++i)
        if (!bindArray(static_cast<SQLUSMALLINT>(i + 1), occurrences[i], sets))
        {
            resetParameters();
            return false;
        }
    // Prepared only after every parameter has accepted its array, so a refused type costs no
    // prepare. Even a text seen for the first time is prepared here, since SQLExecute follows.
    useText(statement, true);
    // Sized before its address goes to the driver, and not to be resized while the batch runs.
    // Starting from SQL_PARAM_UNUSED, a set whose status is never written does not read as a
    // success.
    m_paramStatuses.assign(sets.size(), SQL_PARAM_UNUSED);
    m_paramsProcessed = 0;
    if (!OdbcSupport::succeeded(SQLSetStmtAttr(m_statement.get(), SQL_ATTR_PARAMSET_SIZE,
                                               reinterpret_cast<SQLPOINTER>(sets.size()), 0)) ||
        !OdbcSupport::succeeded(SQLSetStmtAttr(m_statement.get(), SQL_ATTR_PARAM_STATUS_PTR,
                                               m_paramStatuses.data(), 0)) ||
        !OdbcSupport::succeeded(SQLSetStmtAttr(m_statement.get(), SQL_ATTR_PARAMS_PROCESSED_PTR,
                                               &m_paramsProcessed, 0)))
    {
        resetParameters();
        return false;
    }
    const SQLRETURN result = SQLExecute(m_statement.get());
    // SQL_SUCCESS_WITH_INFO may stand for an array in which some sets failed.
    if (!OdbcSupport::succeeded(result) ||
        !OdbcSupport::everySetSucceeded(m_paramStatuses, m_paramsProcessed))
    {
        // Taken before the cleanup, whose ODBC calls replace the diagnostics on the handle.
        const SAException error =
            OdbcSupport::error(SQL_HANDLE_STMT, m_statement.get(),
                               OdbcSupport::succeeded(result) ? "A set of parameter values failed."
                                                              : "The statement failed.");
        SQLFreeStmt(m_statement.get(), SQL_CLOSE);
        resetParameters();
        m_lastStatement.clear();
        m_prepared = false;
        throw error;
    }
    // Set before describe, so that if describe throws, close() still knows there are pending
    // results to discard.
    m_inBatch = true;
    m_isResultSet = describe(fields);
    m_open = m_isResultSet;
    return true;
}

// Drops the unread rows of the current result and moves to the next. For three sets, executeBatch
// opens the first result, two calls here return true, and the third closes the batch and returns
// false. True means a result was reached, not that it has columns.
bool OdbcCommand::nextResult(FieldList& fields)
{
    if (!m_inBatch)
        return false;
    const SQLRETURN result = SQLMoreResults(m_statement.get());
    if (result == SQL_NO_DATA)
    {
        close();
        return false;
    }
    if (!OdbcSupport::succeeded(result))
        throwError("The next result could not be read.");
    m_isResultSet = describe(fields);
    m_open = m_isResultSet;
    return true;
}

// Describes in full after each prepare, because useText empties m_columnTypes. Later runs with the
// same number of columns keep the field objects and only set them to NULL, so the list passed must
// be the one filled before. A statement sent directly is described every time.
bool OdbcCommand::describe(FieldList& fields)
{
    SQLSMALLINT columns = 0;
    if (!OdbcSupport::succeeded(SQLNumResultCols(m_statement.get(), &columns)))
        throwError("The result could not be described.");
    // A prepared statement run again gives the columns of its last run: its fields stay, emptied.
    if (m_prepared && columns > 0 && m_columnTypes.size() == static_cast<std::size_t>(columns) &&
        fields.size() == m_columnTypes.size())
    {
        for (const auto& field : fields)
            FieldAccess::setNull(*field);
        return true;
    }
    fields.clear();
    m_columnTypes.clear();
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(std::max<SQLSMALLINT>(columns, 0)); ++c)
    {
        SQLWCHAR name[512] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT decimals = 0;
        SQLSMALLINT nullable = 0;
        if (!OdbcSupport::succeeded(SQLDescribeColW(m_statement.get(), c, name, 512, &nameLength,
                                                    &type, &size, &decimals, &nullable)))
            throwError("The result could not be described.");
        // The driver reports the full length even when it had to cut the name. A name of 600 units
        // yields 511, what the buffer holds before its terminator.
        const std::size_t length = nameLength < 512 ? static_cast<std::size_t>(nameLength) : 511;
        fields.push_back(
            FieldAccess::create(SAString(OdbcSupport::toUtf8(name, length)), dataType(type)));
        // The raw type is kept beside the field because fetchNext needs distinctions that dataType
        // drops, such as date against timestamp.
        m_columnTypes.push_back(type);
    }
    return columns > 0;
}

// Reads a value of any length in pieces, as each SQLGetData continues where the last one stopped
// and reports the bytes still left. With two-byte units a piece carries 2047 units: a text of 5000
// reports 10000, then 5906, then 1812 bytes, and is joined from 2047, 2047 and 906 units.
void OdbcCommand::readText(SQLUSMALLINT column, SAField& field)
{
    std::basic_string<SQLWCHAR> collected;
    SQLWCHAR buffer[2048];
    const SQLLEN capacity = static_cast<SQLLEN>(sizeof buffer - sizeof(SQLWCHAR));
    for (;;)
    {
        SQLLEN indicator = 0;
        const SQLRETURN result =
            SQLGetData(m_statement.get(), column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        if (result == SQL_NO_DATA)
            break;
        if (!OdbcSupport::succeeded(result))
            throwError("A value could not be read.");
        if (indicator == SQL_NULL_DATA)
        {
            FieldAccess::setNull(field);
            return;
        }
        // SQL_NO_TOTAL means the driver cannot tell how much is left; the piece is then taken as
        // full and reading goes on.
        if (indicator != SQL_NO_TOTAL && indicator <= capacity)
        {
            collected.append(buffer, static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
            break;
        }
        // Truncated: the buffer is full but for its terminator; the rest follows.
        collected.append(buffer, static_cast<std::size_t>(capacity) / sizeof(SQLWCHAR));
    }
    // Converted only once complete, so that a surrogate pair split between two pieces is whole
    // before it becomes UTF-8.
    FieldAccess::text(field) = OdbcSupport::toUtf8(collected.data(), collected.size());
}

// Returns false without touching the fields when no result is open or its rows have ended.
// Otherwise each column is read once, from left to right, the order that many drivers demand of
// SQLGetData.
bool OdbcCommand::fetchNext(FieldList& fields)
{
    if (!m_open)
        return false;
    const SQLRETURN result = SQLFetch(m_statement.get());
    if (result == SQL_NO_DATA)
    {
        // The results of a batch's later sets stay until nextResult reaches them.
        if (m_inBatch)
            m_open = false;
        else
            close();
        return false;
    }
    if (!OdbcSupport::succeeded(result))
        throwError("A row could not be fetched.");
    for (std::size_t i = 0; i < fields.size() && i < m_columnTypes.size(); ++i)
    {
        const auto column = static_cast<SQLUSMALLINT>(i + 1);
        SAField& field = *fields[i];
        SQLLEN indicator = 0;
        SQLRETURN read = SQL_SUCCESS;
        // Types with a case are fetched typed and then written as text. SQL_REAL has none, so it
        // arrives in the driver's own text form.
        switch (m_columnTypes[i])
        {
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
        {
            SQL_TIMESTAMP_STRUCT t = {};
            read = SQLGetData(m_statement.get(), column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t,
                              &indicator);
            if (OdbcSupport::succeeded(read) && indicator != SQL_NULL_DATA)
                FieldAccess::text(field) = ValueText::formatDateTime(
                    SADateTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction));
            break;
        }
        case SQL_TYPE_DATE:
        case SQL_DATE:
        {
            SQL_DATE_STRUCT d = {};
            read = SQLGetData(m_statement.get(), column, SQL_C_TYPE_DATE, &d, sizeof d, &indicator);
            if (OdbcSupport::succeeded(read) && indicator != SQL_NULL_DATA)
                FieldAccess::text(field) = formatDate(d);
            break;
        }
        case SQL_TYPE_TIME:
        case SQL_TIME:
        {
            SQL_TIME_STRUCT t = {};
            read = SQLGetData(m_statement.get(), column, SQL_C_TYPE_TIME, &t, sizeof t, &indicator);
            if (OdbcSupport::succeeded(read) && indicator != SQL_NULL_DATA)
                FieldAccess::text(field) = formatTime(t);
            break;
        }
        case SQL_FLOAT:
        case SQL_DOUBLE:
        {
            SQLDOUBLE value = 0.0;
            read = SQLGetData(m_statement.get(), column, SQL_C_DOUBLE, &value, sizeof value,
                              &indicator);
            if (OdbcSupport::succeeded(read) && indicator != SQL_NULL_DATA)
                FieldAccess::text(field) = ValueText::formatDouble(value);
            break;
        }
        default:
            readText(column, field);
            // Skips the checks after the switch: readText has already dealt with errors and NULL,
            // and read and indicator were not set for this column.
            continue;
        }
        // Common end of the typed cases, which write the field only when a value arrived. Without
        // the NULL step the field would keep the text of the previous row.
        if (!OdbcSupport::succeeded(read))
            throwError("A value could not be read.");
        if (indicator == SQL_NULL_DATA)
            FieldAccess::setNull(field);
    }
    return true;
}

// Discards pending rows and results but keeps the handle, its prepared text and the column types,
// so the next run can reuse them. Calling it again does nothing.
void OdbcCommand::close()
{
    if (m_statement && (m_open || m_inBatch))
        SQLFreeStmt(m_statement.get(), SQL_CLOSE);
    m_open = false;
    m_inBatch = false;
}

// Gives up the statement handle itself, not just its result, and reports nothing. The next run
// allocates a new handle and starts from an unprepared text.
void OdbcCommand::abandon() noexcept
{
    m_open = false;
    m_inBatch = false;
    m_lastStatement.clear();
    m_prepared = false;
    // Released before the bound storage, whose addresses the driver holds as long as the statement
    // exists.
    m_statement.reset();
    m_bound.clear();
    m_boundArrays.clear();
}
} // namespace SQLAPI
