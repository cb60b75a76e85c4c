#pragma once

#include "sqlapi/ClientCommand.h"

#include <memory>

namespace SQLAPI
{
// An open link to a database through one client library. Every operation except destroy
// reports failure by throwing SAException.
class ClientConnection
{
public:
    virtual ~ClientConnection() = default;

    // Closes the link; an open transaction is rolled back.
    virtual void disconnect() = 0;
    // Closes the link ignoring every error.
    virtual void destroy() noexcept = 0;
    virtual bool isAlive() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void setAutoCommit(bool on) = 0;
    virtual std::unique_ptr<ClientCommand> createCommand() = 0;
};
} // namespace SQLAPI
