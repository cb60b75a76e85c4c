/*
 * Opens a libpq session and keeps its one link usable by several commands in turn. connect turns
 * the string into key and value arrays and fixes the encoding and date style; session and
 * transaction commands go through execute. The streaming command is recorded in m_streaming, and
 * finishStreaming moves its rows into memory before other traffic. With auto-commit off,
 * beginIfNeeded opens a transaction before a statement, and commit and rollback act on the
 * transaction state that libpq reports.
 */
#include "sqlapi/PgConnection.h"

#include "sqlapi/PgCommand.h"
#include "sqlapi/SAException.h"

#include <vector>

namespace
{
// libpq prints notices to stderr unless told otherwise; a library must stay silent.
void ignoreNotice(void*, const char*) {}

bool isConnectionInfo(const std::string& text)
{
    // An equals sign anywhere decides, so a plain database name holding one is read as a
    // connection string.
    return text.find('=') != std::string::npos || text.rfind("postgresql://", 0) == 0 ||
           text.rfind("postgres://", 0) == 0;
}

std::string trimLineEnds(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

[[noreturn]] void throwError(const std::string& text)
{
    throw SAException(SA_DBMS_API_Error, 0, 0, SAString(text));
}
} // namespace

namespace SQLAPI
{
PgConnection::PgConnection(PGconn* connection) : m_connection(connection)
{
    PQsetNoticeProcessor(connection, ignoreNotice, nullptr);
}

PgConnection::~PgConnection() = default;

std::unique_ptr<PgConnection> PgConnection::connect(const SAString& connectionString,
                                                    const SAString& user, const SAString& password)
{
    const std::string& text = connectionString.utf8();
    std::vector<std::string> keys;
    std::vector<std::string> values;
    if (isConnectionInfo(text))
    {
        keys.emplace_back("dbname");
        values.push_back(text);
    }
    else if (!text.empty())
    {
        std::string server;
        std::string database = text;
        // "db1:5433@sales" gives port 5433, host db1 and database sales; without "@" the whole
        // text is the database and libpq picks the host.
        const std::size_t at = text.find('@');
        if (at != std::string::npos)
        {
            server = text.substr(0, at);
            database = text.substr(at + 1);
        }
        const std::size_t colon = server.rfind(':');
        if (colon != std::string::npos && colon + 1 < server.size() &&
            server.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        {
            keys.emplace_back("port");
            values.push_back(server.substr(colon + 1));
            server.erase(colon);
        }
        if (!server.empty())
        {
            keys.emplace_back("host");
            values.push_back(server);
        }
        if (!database.empty())
        {
            keys.emplace_back("dbname");
            values.push_back(database);
        }
    }
    // Entries after the expanded connection string override what it says.
    if (!user.IsEmpty())
    {
        keys.emplace_back("user");
        values.push_back(user.utf8());
    }
    if (!password.IsEmpty())
    {
        keys.emplace_back("password");
        values.push_back(password.utf8());
    }
    // Parameters go out as UTF-8 and field bytes are stored unconverted, so this entry follows the
    // string to overrule an encoding named there.
    keys.emplace_back("client_encoding");
    values.emplace_back("UTF8");
    keys.emplace_back("fallback_application_name");
    values.emplace_back("Orvane");

    // Taken once keys and values are complete, since growth would move the strings; a null ends
    // both arrays.
    std::vector<const char*> keyPointers;
    std::vector<const char*> valuePointers;
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        keyPointers.push_back(keys[i].c_str());
        valuePointers.push_back(values[i].c_str());
    }
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);

    PGconn* raw = PQconnectdbParams(keyPointers.data(), valuePointers.data(), 1);
    if (!raw)
        throwError("Out of memory while connecting to PostgreSQL.");
    // libpq returns an object even when the connection failed; owning it first lets the error text
    // be read and the object freed.
    std::unique_ptr<PgConnection> connection(new PgConnection(raw));
    if (PQstatus(raw) != CONNECTION_OK)
        throwError(connection->errorText());
    // Date-times are read back in the ISO form whatever the server's default.
    connection->execute("SET DateStyle = 'ISO, YMD'");
    return connection;
}

std::string PgConnection::errorText() const
{
    return trimLineEnds(PQerrorMessage(m_connection.get()));
}

void PgConnection::execute(const char* sql)
{
    // PQexec silently discards results not yet read, which would lose the streaming command's
    // rows.
    finishStreaming();
    PgResult result(PQexec(m_connection.get(), sql));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throwError(result ? trimLineEnds(PQresultErrorMessage(result.get())) : errorText());
}

void PgConnection::finishStreaming()
{
    if (m_streaming)
        m_streaming->bufferRemainingRows();
    m_streaming = nullptr;
}

void PgConnection::streamingEnded(const PgCommand* command)
{
    if (m_streaming == command)
        m_streaming = nullptr;
}

void PgConnection::beginIfNeeded()
{
    // Needed with auto-commit on as well, because the caller sends its statement next; a busy link
    // would also not report PQTRANS_IDLE.
    finishStreaming();
    if (!m_autoCommit && PQtransactionStatus(m_connection.get()) == PQTRANS_IDLE)
        execute("BEGIN");
}

// An open transaction is not committed: the server rolls it back when the session ends.
void PgConnection::disconnect() { m_connection.reset(); }

void PgConnection::destroy() noexcept { m_connection.reset(); }

bool PgConnection::isAlive()
{
    if (!m_connection || PQstatus(m_connection.get()) != CONNECTION_OK)
        return false;
    // A round trip would cost the streaming command its unread rows, so the local status has to
    // do.
    if (m_streaming)
        return true;
    // An empty query is a round trip that touches no transaction.
    PgResult result(PQexec(m_connection.get(), ""));
    return result && PQresultStatus(result.get()) == PGRES_EMPTY_QUERY &&
           PQstatus(m_connection.get()) == CONNECTION_OK;
}

void PgConnection::commit()
{
    finishStreaming();
    switch (PQtransactionStatus(m_connection.get()))
    {
    case PQTRANS_INTRANS:
        execute("COMMIT");
        break;
    case PQTRANS_INERROR:
        // PostgreSQL answers COMMIT of a failed transaction with a rollback, not an error; the
        // caller must learn that nothing was kept.
        execute("ROLLBACK");
        throwError("The transaction was rolled back because a statement in it failed; "
                   "nothing was committed.");
    case PQTRANS_UNKNOWN:
        // The link is broken. throwError does not return, so this case cannot run into the next.
        throwError(errorText());
    default:
        break;
    }
}

void PgConnection::rollback()
{
    finishStreaming();
    switch (PQtransactionStatus(m_connection.get()))
    {
    // A failed transaction is ended here without an error, unlike in commit, because losing its
    // work is what was asked.
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR:
        execute("ROLLBACK");
        break;
    case PQTRANS_UNKNOWN:
        throwError(errorText());
    default:
        break;
    }
}

void PgConnection::setAutoCommit(bool on)
{
    finishStreaming();
    // As in ODBC: switching auto-commit on commits the open transaction.
    if (on && !m_autoCommit)
        commit();
    // Not reached when commit throws, which leaves the old mode in force. Switching off sends
    // nothing: BEGIN goes out before the next statement.
    m_autoCommit = on;
}

std::unique_ptr<ClientCommand> PgConnection::createCommand()
{
    return std::make_unique<PgCommand>(*this);
}
} // namespace SQLAPI
