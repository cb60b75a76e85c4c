/*
 * Runs statements over libpq and hands their rows out one at a time. execute sends the statement,
 * reads the first result to learn its kind and, for rows, can leave the rest on the link;
 * fetchNext then takes rows from m_batch, from m_buffer and from the server, in that order, which
 * is the order they were sent in. While m_streaming is set the link belongs to this command, and
 * PgConnection calls bufferRemainingRows when another query needs it. An error met while reading
 * ahead waits in m_pendingError. libpq is free for a new query once PQgetResult has returned null,
 * which is what ends streaming here.
 */
#include "sqlapi/PgCommand.h"

#include "sqlapi/FieldAccess.h"
#include "sqlapi/ValueText.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace
{
// Type numbers of the PostgreSQL catalogue (pg_type.oid).
constexpr Oid BOOL_OID = 16;
constexpr Oid BYTEA_OID = 17;
constexpr Oid INT8_OID = 20;
constexpr Oid INT2_OID = 21;
constexpr Oid INT4_OID = 23;
constexpr Oid OID_OID = 26;
constexpr Oid FLOAT4_OID = 700;
constexpr Oid FLOAT8_OID = 701;
constexpr Oid DATE_OID = 1082;
constexpr Oid TIME_OID = 1083;
constexpr Oid TIMESTAMP_OID = 1114;
constexpr Oid TIMESTAMPTZ_OID = 1184;
constexpr Oid TIMETZ_OID = 1266;
constexpr Oid NUMERIC_OID = 1700;

SADataType_t dataType(Oid type)
{
    switch (type)
    {
    case BOOL_OID:
        return SA_dtBool;
    case BYTEA_OID:
        return SA_dtBytes;
    case INT2_OID:
        return SA_dtShort;
    case INT4_OID:
    case INT8_OID:
    case OID_OID:
        return SA_dtLong;
    case FLOAT4_OID:
    case FLOAT8_OID:
        return SA_dtDouble;
    case NUMERIC_OID:
        return SA_dtNumeric;
    case DATE_OID:
    case TIME_OID:
    case TIMESTAMP_OID:
    case TIMESTAMPTZ_OID:
    case TIMETZ_OID:
        return SA_dtDateTime;
    default:
        return SA_dtString;
    }
}

std::string trimLineEnds(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

SAException resultError(const PGresult* result, const std::string& fallback)
{
    std::string text = result ? trimLineEnds(PQresultErrorMessage(result)) : std::string();
    if (text.empty())
        text = fallback;
    int position = 0;
    if (result)
    {
        // The position counts characters from 1 in the SQL as sent, with its numbered
        // placeholders; 0 means the server named none.
        const char* pos = PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION);
        if (pos)
            position = std::atoi(pos);
    }
    return SAException(SA_DBMS_API_Error, 0, position, SAString(text));
}

void defineFields(const PGresult* result, SQLAPI::FieldList& fields)
{
    fields.clear();
    const int count = PQnfields(result);
    for (int i = 0; i < count; ++i)
        fields.push_back(SQLAPI::FieldAccess::create(SAString(PQfname(result, i)),
                                                     dataType(PQftype(result, i))));
}
} // namespace

namespace SQLAPI
{
PgCommand::PgCommand(PgConnection& connection) : m_connection(connection) {}

PgCommand::~PgCommand()
{
    close();
    forgetPrepared();
}

void PgCommand::send(const std::string& sql, const std::vector<const char*>& values)
{
    PGconn* handle = m_connection.handle();
    const int count = static_cast<int>(values.size());
    // Run 1 of a text records it and goes out unprepared, run 2 finds it equal and prepares it,
    // run 3 reuses the name. A different text releases the old statement and starts again at run
    // 1.
    if (sql != m_lastStatement)
    {
        forgetPrepared();
        m_lastStatement = sql;
    }
    else if (m_preparedName.empty())
    {
        // Names must be unique within a session, which several commands share; one atomic counter
        // for the process also covers connections used on other threads.
        static std::atomic<unsigned long> counter{0};
        const std::string name = "orvane_statement_" + std::to_string(++counter);
        // Types are left to the server, which infers them from where each parameter stands.
        PgResult prepared(PQprepare(handle, name.c_str(), sql.c_str(), count, nullptr));
        if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            throw resultError(prepared.get(), m_connection.errorText());
        m_preparedName = name;
    }
    // Null lengths and formats mean text parameters, and the final 0 asks for text results, which
    // fetchNext copies as they come.
    const bool sent = m_preparedName.empty()
                          ? PQsendQueryParams(handle, sql.c_str(), count, nullptr, values.data(),
                                              nullptr, nullptr, 0)
                          : PQsendQueryPrepared(handle, m_preparedName.c_str(), count,
                                                values.data(), nullptr, nullptr, 0);
    if (!sent)
        throw SAException(SA_DBMS_API_Error, 0, 0, SAString(m_connection.errorText()));
}

void PgCommand::forgetPrepared() noexcept
{
    if (m_preparedName.empty())
        return;
    // The name is cleared before talking to the server, so a failure below cannot leave it to be
    // used again.
    const std::string name = std::move(m_preparedName);
    m_preparedName.clear();
    try
    {
        if (m_connection.handle() && PQstatus(m_connection.handle()) == CONNECTION_OK)
        {
            // PQexec would discard rows that another command has not read yet, so they are
            // buffered first.
            m_connection.finishStreaming();
            PgResult ignored(PQexec(m_connection.handle(), ("DEALLOCATE " + name).c_str()));
        }
    }
    catch (...)
    {
        // The session keeps the statement until it ends; nothing else depends on it.
    }
}

PgResult PgCommand::nextResult() { return PgResult(PQgetResult(m_connection.handle())); }

void PgCommand::execute(const StatementText& statement, const std::vector<const SAParam*>& values,
                        FieldList& fields)
{
    // This command's old result goes first, since beginIfNeeded would otherwise buffer rows that
    // nobody will read.
    close();
    fields.clear();
    m_isResultSet = false;
    m_rowsAffected = -1;
    m_connection.beginIfNeeded();

    const std::string sql = statement.render(StatementText::Placeholders::Numbered);
    // Sized once, because pointers into short strings would dangle if the vector grew.
    std::vector<std::string> texts(values.size());
    std::vector<const char*> pointers(values.size(), nullptr);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // A null pointer is SQL NULL; an empty string keeps a pointer to its terminator and so
        // stays distinct from it.
        if (values[i]->isNull())
            continue;
        texts[i] = values[i]->asString().utf8();
        pointers[i] = texts[i].c_str();
    }
    send(sql, pointers);
    // Without single-row mode the whole result arrives at once, which still gives every row.
    PQsetSingleRowMode(m_connection.handle());
    m_streaming = true;
    m_connection.setStreaming(this);

    PgResult first = nextResult();
    const ExecStatusType status = first ? PQresultStatus(first.get()) : PGRES_FATAL_ERROR;
    switch (status)
    {
    case PGRES_SINGLE_TUPLE:
    case PGRES_TUPLES_OK:
        defineFields(first.get(), fields);
        m_isResultSet = true;
        m_batch = std::move(first);
        m_batchRow = 0;
        // Here the result came whole or has no rows, so what follows is read off at once and the
        // link is free. After PGRES_SINGLE_TUPLE the stream stays open for fetchNext.
        if (status == PGRES_TUPLES_OK)
            drain();
        break;
    case PGRES_COMMAND_OK:
    {
        // The count is text: "3" after an UPDATE of three rows, empty after a CREATE TABLE, which
        // gives 0.
        const char* count = PQcmdTuples(first.get());
        m_rowsAffected = (count && *count) ? std::atol(count) : 0;
        drain();
        break;
    }
    case PGRES_EMPTY_QUERY:
        drain();
        break;
    default:
    {
        // The error is built while the result still exists; one met in the drain is dropped in
        // favour of this first one.
        SAException error = resultError(first.get(), m_connection.errorText());
        first.reset();
        drain();
        m_pendingError.reset();
        throw error;
    }
    }
    // The drain can meet an error after a good first result, for example when a deferred
    // constraint fails at the implicit commit. It is copied before close() clears it.
    if (m_pendingError)
    {
        SAException error = *m_pendingError;
        close();
        throw error;
    }
}

bool PgCommand::fetchNext(FieldList& fields)
{
    // The loop goes round again whenever a source has been refilled or used up. The last
    // PGRES_TUPLES_OK of a stream holds no rows: it becomes m_batch, is passed over on the next
    // turn, and the null result after it ends streaming. False means that the rows are over and no
    // error is waiting.
    for (;;)
    {
        if (m_batch && m_batchRow < PQntuples(m_batch.get()))
        {
            const int columns = PQnfields(m_batch.get());
            for (int c = 0; c < columns && c < static_cast<int>(fields.size()); ++c)
            {
                SAField& field = *fields[static_cast<std::size_t>(c)];
                if (PQgetisnull(m_batch.get(), m_batchRow, c))
                    FieldAccess::setNull(field);
                else
                    FieldAccess::text(field).assign(
                        PQgetvalue(m_batch.get(), m_batchRow, c),
                        static_cast<std::size_t>(PQgetlength(m_batch.get(), m_batchRow, c)));
            }
            ++m_batchRow;
            return true;
        }
        m_batch.reset();
        if (!m_buffer.empty())
        {
            const Row& row = m_buffer.front();
            for (std::size_t c = 0; c < row.size() && c < fields.size(); ++c)
            {
                if (row[c])
                    FieldAccess::text(*fields[c]) = *row[c];
                else
                    FieldAccess::setNull(*fields[c]);
            }
            m_buffer.pop_front();
            return true;
        }
        if (m_streaming)
        {
            PgResult result = nextResult();
            if (!result)
            {
                endStreaming();
                continue;
            }
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)
            {
                m_batch = std::move(result);
                m_batchRow = 0;
                continue;
            }
            // A failure midway ends the result: rows already returned stand, the rest is drained
            // so that the link is free, and later errors give way to this one.
            SAException error = resultError(result.get(), m_connection.errorText());
            result.reset();
            drain();
            m_pendingError.reset();
            throw error;
        }
        if (m_pendingError)
        {
            SAException error = *m_pendingError;
            m_pendingError.reset();
            throw error;
        }
        return false;
    }
}

void PgCommand::appendRows(const PGresult* result, int firstRow, std::deque<Row>& rows)
{
    const int count = PQntuples(result);
    const int columns = PQnfields(result);
    for (int r = firstRow; r < count; ++r)
    {
        Row row(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            if (!PQgetisnull(result, r, c))
                row[static_cast<std::size_t>(c)].emplace(
                    PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c)));
        rows.push_back(std::move(row));
    }
}

// Called by PgConnection::finishStreaming, possibly in the middle of fetching. Rows in m_batch
// stay where they are and later ones join m_buffer, so the reader notices no difference; memory
// use grows with the unread rows.
void PgCommand::bufferRemainingRows()
{
    while (m_streaming)
    {
        PgResult result = nextResult();
        if (!result)
        {
            endStreaming();
            break;
        }
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)
            appendRows(result.get(), 0, m_buffer);
        else
        {
            // The rows before the failure stay readable; the error follows them.
            if (!m_pendingError)
                m_pendingError = resultError(result.get(), m_connection.errorText());
            result.reset();
            drain();
        }
    }
}

// Reads on to the null result even after an error, since the link stays busy until then. Dropped
// rows are still transferred, so closing a large result early takes time.
void PgCommand::drain()
{
    while (m_streaming)
    {
        PgResult result = nextResult();
        if (!result)
        {
            endStreaming();
            break;
        }
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK &&
            status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY && !m_pendingError)
            m_pendingError = resultError(result.get(), m_connection.errorText());
    }
}

void PgCommand::endStreaming()
{
    m_streaming = false;
    m_connection.streamingEnded(this);
}

void PgCommand::close()
{
    // After a disconnect the handle is null and nothing can be read, so the state is just reset.
    if (m_streaming && m_connection.handle())
        drain();
    resetResult();
}

void PgCommand::abandon() noexcept
{
    resetResult();
    // The link is being closed or dropped: its session takes the prepared statement with it, and
    // a link that failed must not be asked for anything more.
    m_preparedName.clear();
    m_lastStatement.clear();
}

void PgCommand::resetResult() noexcept
{
    if (m_streaming)
        endStreaming();
    m_batch.reset();
    m_batchRow = 0;
    m_buffer.clear();
    m_pendingError.reset();
}
} // namespace SQLAPI
