#pragma once

#include "sqlapi/ClientConnection.h"
#include "sqlapi/OdbcSupport.h"
#include "sqlapi/SAString.h"

#include <memory>

namespace SQLAPI
{
// A link to a database through the ODBC driver manager (unixODBC). How the driver fetches rows
// (all at once or in blocks) is the driver's setting; psqlODBC fetches in blocks with
// UseDeclareFetch=1.
class OdbcConnection : public ClientConnection
{
public:
    // A connection string holding "=" goes to SQLDriverConnect ("DSN=...;" or "DRIVER=...;"),
    // with user and password added as UID and PWD when not empty; otherwise it names a data
    // source for SQLConnect.
    static std::unique_ptr<OdbcConnection> connect(const SAString& connectionString,
                                                   const SAString& user, const SAString& password);
    ~OdbcConnection() override;

    void disconnect() override;
    void destroy() noexcept override;
    bool isAlive() override;
    void commit() override;
    void rollback() override;
    void setAutoCommit(bool on) override;
    std::unique_ptr<ClientCommand> createCommand() override;

private:
    OdbcConnection() = default;
    void endTransaction(SQLSMALLINT completion);

    // Declared in this order so that the connection is freed before its environment.
    OdbcHandle m_environment;
    OdbcHandle m_connection;
    bool m_autoCommit = true;
};
} // namespace SQLAPI
