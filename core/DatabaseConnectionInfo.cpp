/*
 * Provides the selectable database kinds, maps a kind's name to its SQLAPI client code and
 * releases a connection after a failed operation.
 */
#include "DatabaseConnectionInfo.h"

#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <exception>

namespace ORVANE
{
using UTILITIES::String;

// These spellings must match the comparisons in dbClientFromTypeName; a new kind needs an entry in
// both places.
DatabaseConnectionInfo::DatabaseConnectionInfo()
    : m_knownTypes{UTXT("ORACLE"), UTXT("PostgreSQL"), UTXT("ODBC")}
{
}

// "PostgreSQL" finds its client, while "POSTGRESQL" or an empty text falls through to the
// unspecified one.
SAClient_t dbClientFromTypeName(const String& dbType)
{
    if (dbType == UTXT("ORACLE"))
        return SA_Oracle_Client;
    if (dbType == UTXT("PostgreSQL"))
        return SA_PostgreSQL_Client;
    if (dbType == UTXT("ODBC"))
        return SA_ODBC_Client;
    return SA_Client_NotSpecified;
}

void closeConnectionAfterError(SAConnection& connection, UTILITIES::Protocol& protocol,
                               bool rollback) noexcept
{
    const unsigned int level = UTILITIES::Protocol::NORMAL_OUTPUT;
    // The outer block catches what the handlers below throw themselves, for example when writing
    // to the protocol fails. An exception leaving this noexcept function would end the program.
    try
    {
        try
        {
            protocol.writeLine(UTILITIES::translate("Closing database connection due to an error."),
                               level);
            if (rollback)
            {
                protocol.writeLine(UTILITIES::translate("Trying rollback of database changes"),
                                   level);
                // The rollback has its own handler so that a database error in it is reported and
                // the connection is still destroyed afterwards.
                try
                {
                    connection.Rollback();
                }
                catch (const SAException&)
                {
                    protocol.writeLine(UTILITIES::translate("Rollback of database changes failed."),
                                       level);
                }
            }
            connection.Destroy();
        }
        catch (const SAException& error)
        {
            protocol.writeLine(UTILITIES::translate("Error while closing database connection.") +
                                   UTXT(" ") + UTILITIES::translate("Error") + UTXT(": ") +
                                   error.ErrText().wide() + UTXT(" (SAException)."),
                               level);
        }
        catch (const std::exception& error)
        {
            // Appending a null text would be invalid, so an exception without a description is
            // passed over without a line.
            if (error.what())
                protocol.writeLine(
                    UTILITIES::translate("Error while closing database connection.") + UTXT(" ") +
                        UTILITIES::translate("Error") + UTXT(": ") +
                        UTILITIES::narrowToWide(error.what()) + UTXT(" (std::exception)."),
                    level);
        }
        catch (...)
        {
            protocol.writeLine(UTILITIES::translate("Error while closing database connection.") +
                                   UTILITIES::translate(" (unknown error)."),
                               level);
        }
    }
    catch (...)
    {
        // Writing the report failed as well; there is nobody left to tell.
    }
}
} // namespace ORVANE
