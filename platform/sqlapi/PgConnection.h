#pragma once

#include "sqlapi/ClientConnection.h"
#include "sqlapi/SAString.h"

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace SQLAPI
{
class PgCommand;

struct PgResultDeleter
{
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// A link to PostgreSQL through libpq. Results stream row by row (single-row mode); while one
// command streams, the link is busy, so before anything else is sent the streaming command is
// told to take the rest of its rows into memory.
class PgConnection : public ClientConnection
{
public:
    // The connection string is a libpq connection string ("host=... dbname=...") or URI
    // ("postgresql://..."), or "[host[:port]@]database". User and password, when not empty,
    // take precedence over those of the string.
    static std::unique_ptr<PgConnection> connect(const SAString& connectionString,
                                                 const SAString& user, const SAString& password);
    ~PgConnection() override;

    void disconnect() override;
    void destroy() noexcept override;
    bool isAlive() override;
    void commit() override;
    void rollback() override;
    void setAutoCommit(bool on) override;
    std::unique_ptr<ClientCommand> createCommand() override;

    PGconn* handle() const { return m_connection.get(); }
    // Makes the link free for a new query.
    void finishStreaming();
    // Starts a transaction when auto-commit is off and none is open.
    void beginIfNeeded();
    void setStreaming(PgCommand* command) { m_streaming = command; }
    void streamingEnded(const PgCommand* command);
    // The client's error text, without the trailing line end.
    std::string errorText() const;

private:
    struct ConnectionDeleter
    {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };

    explicit PgConnection(PGconn* connection);
    void execute(const char* sql);

    std::unique_ptr<PGconn, ConnectionDeleter> m_connection;
    bool m_autoCommit = true;
    PgCommand* m_streaming = nullptr;
};
} // namespace SQLAPI
