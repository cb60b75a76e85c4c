#pragma once

#include "sqlapi/SAEnums.h"
#include "sqlapi/SAString.h"

#include <memory>
#include <set>

class SACommand;
class SAConnection;

namespace SQLAPI
{
class ClientConnection;
}

using saConnectionHandler_t = void (*)(SAConnection& connection, int stage);

// A connection to a database through one of the clients available here: SA_PostgreSQL_Client
// (libpq) and SA_ODBC_Client (unixODBC). Commands attached to it (SACommand) run on it; they
// stay attached when it is disconnected and work again once it is connected anew.
// Every operation reports failure by throwing SAException.
class SAConnection
{
public:
    SAConnection();
    ~SAConnection();
    SAConnection(const SAConnection&) = delete;
    SAConnection& operator=(const SAConnection&) = delete;

    // Connection string forms: PostgreSQL takes a libpq connection string ("host=... port=...
    // dbname=..."), a URI ("postgresql://host:port/database") or "[host[:port]@]database"; ODBC
    // takes a data source name or an ODBC connection string ("DSN=...;" or "DRIVER=...;"). User
    // and password, when given, take precedence over those in the string. A connection that is
    // still connected drops its old link first. Connection handlers are not supported: the
    // handler must be null.
    void Connect(const SAString& connectionString, const SAString& user, const SAString& password,
                 SAClient_t client = SA_Client_NotSpecified,
                 saConnectionHandler_t handler = nullptr);
    // Closes the link; a transaction still open is rolled back.
    void Disconnect();
    // Drops the link without reporting any error; afterwards the connection is not connected.
    void Destroy();
    bool isConnected() const;
    // Asks the server whether the link still works.
    bool isAlive();
    void Commit();
    void Rollback();
    // Until set, the mode is reported as SA_AutoCommitUnknown and the database's default
    // (auto-commit on) holds. A mode set stays for later connections. Switching auto-commit on
    // commits the open transaction.
    void setAutoCommit(SAAutoCommit_t mode);
    SAAutoCommit_t AutoCommit() const { return m_autoCommit; }
    SAClient_t Client() const { return m_clientType; }

private:
    friend class SACommand;

    SQLAPI::ClientConnection& client();
    void releaseCommands() noexcept;

    std::unique_ptr<SQLAPI::ClientConnection> m_client;
    SAClient_t m_clientType = SA_Client_NotSpecified;
    SAAutoCommit_t m_autoCommit = SA_AutoCommitUnknown;
    // Counts the links made, so that commands can tell a new link from the one they ran on.
    unsigned long m_generation = 0;
    std::set<SACommand*> m_commands;
};
