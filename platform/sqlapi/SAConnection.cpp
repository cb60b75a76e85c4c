#include "sqlapi/SAConnection.h"

#include "sqlapi/ClientConnection.h"
#include "sqlapi/OdbcConnection.h"
#include "sqlapi/PgConnection.h"
#include "sqlapi/SACommand.h"
#include "sqlapi/SAException.h"

#include <string>

namespace
{
[[noreturn]] void throwLibraryError(const std::string& text)
{
    throw SAException(SA_Library_Error, 0, 0, SAString(text));
}
} // namespace

SAConnection::SAConnection() = default;

SAConnection::~SAConnection()
{
    releaseCommands();
    for (SACommand* command : m_commands)
        command->m_connection = nullptr;
    if (m_client)
        m_client->destroy();
}

void SAConnection::releaseCommands() noexcept
{
    for (SACommand* command : m_commands)
        command->releaseClient();
}

SQLAPI::ClientConnection& SAConnection::client()
{
    if (!m_client)
        throwLibraryError("The database connection is not open.");
    return *m_client;
}

void SAConnection::Connect(const SAString& connectionString, const SAString& user,
                           const SAString& password, SAClient_t client,
                           saConnectionHandler_t handler)
{
    if (handler)
        throwLibraryError("Connection handlers are not supported.");
    if (m_client)
        Destroy();

    std::unique_ptr<SQLAPI::ClientConnection> link;
    switch (client)
    {
    case SA_PostgreSQL_Client:
        link = SQLAPI::PgConnection::connect(connectionString, user, password);
        break;
    case SA_ODBC_Client:
        link = SQLAPI::OdbcConnection::connect(connectionString, user, password);
        break;
    case SA_Oracle_Client:
        throwLibraryError("The Oracle client (ORACLE) is not available on this platform; "
                          "connect through PostgreSQL or ODBC instead.");
    case SA_Client_NotSpecified:
        throwLibraryError("No database client was specified; use ORACLE, PostgreSQL or ODBC.");
    default:
        throwLibraryError("The database client " + std::to_string(static_cast<int>(client)) +
                          " is not available on this platform.");
    }
    if (m_autoCommit == SA_AutoCommitOff)
        link->setAutoCommit(false);
    m_client = std::move(link);
    m_clientType = client;
    ++m_generation;
}

void SAConnection::Disconnect()
{
    if (!m_client)
        return;
    releaseCommands();
    m_client->disconnect();
    m_client.reset();
}

void SAConnection::Destroy()
{
    releaseCommands();
    if (m_client)
        m_client->destroy();
    m_client.reset();
}

bool SAConnection::isConnected() const { return m_client != nullptr; }

bool SAConnection::isAlive() { return m_client && m_client->isAlive(); }

void SAConnection::Commit() { client().commit(); }

void SAConnection::Rollback() { client().rollback(); }

void SAConnection::setAutoCommit(SAAutoCommit_t mode)
{
    // Unknown stands for the database's default, which is auto-commit on.
    if (m_client)
        m_client->setAutoCommit(mode != SA_AutoCommitOff);
    m_autoCommit = mode;
}
