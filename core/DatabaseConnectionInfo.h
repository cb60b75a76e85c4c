#pragma once

#include "utilities/Protocol.h"
#include "utilities/String.h"

#include <sqlapi/SQLAPI.h>

namespace ORVANE
{
// Where a database lives and who logs in: the values of one database parameter set. A plain
// value; the password is held in plain text and must never reach the protocol.
class DatabaseConnectionInfo
{
public:
    DatabaseConnectionInfo();

    UTILITIES::String m_connectionString;
    UTILITIES::String m_userName;
    UTILITIES::String m_password;
    // "ORACLE", "PostgreSQL" or "ODBC"; see dbClientFromTypeName.
    UTILITIES::String m_dbType;
    // The kinds the parameter set offers, in the order of the settings dialogs.
    UTILITIES::StringList m_knownTypes;
};

// The client code for a database kind, compared exactly (letter case matters); every unknown
// kind gives SA_Client_NotSpecified, which the client refuses to connect with.
SAClient_t dbClientFromTypeName(const UTILITIES::String& dbType);

// Releases a connection on which an operation has failed, optionally rolling back first. Every
// failure is written to the protocol and swallowed: the caller goes on with its own error path.
void closeConnectionAfterError(SAConnection& connection, UTILITIES::Protocol& protocol,
                               bool rollback) noexcept;
} // namespace ORVANE
