/*
 * Holds the database connection of a workflow run and turns its errors into protocol lines. start
 * connects and binds the caller's commands, reconnectIfDead renews a lost link, guardWork wraps
 * the database work, and finish commits and closes. start and finish report an SAException from
 * connecting or closing themselves and return false, while connect and reconnectIfDead let it pass
 * to the caller. The commands point to the connection held here, so this object has to outlive
 * their use.
 */
#include "WorkflowDatabase.h"

#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "utilities/StringHelpers.h"

#include <exception>

namespace ORVANE
{
using UTILITIES::String;

const String WorkflowDatabase::ERROR_DETAIL = UTXT("Fehlermeldung: ");

String WorkflowDatabase::maskedConnectionString(UTILITIES::Settings& settings)
{
    const DatabaseConnectionInfo info = ConnectionParameterHelper().readDBParameters(settings);
    return SAMaskPassword(SAString(info.m_connectionString)).wide();
}

void WorkflowDatabase::connect(UTILITIES::Settings& settings, UTILITIES::Protocol& protocol)
{
    protocol.writeLine(String(UTXT("connecting to DB")), UTILITIES::Protocol::DEBUG_OUTPUT);
    const DatabaseConnectionInfo info = ConnectionParameterHelper().readDBParameters(settings);
    m_connection.Connect(SAString(info.m_connectionString), SAString(info.m_userName),
                         SAString(info.m_password), dbClientFromTypeName(info.m_dbType));
    // Set on every connect, so a renewed link keeps the commit mode chosen in the constructor.
    m_connection.setAutoCommit(m_autoCommit ? SA_AutoCommitOn : SA_AutoCommitOff);
    protocol.writeLine(UTXT("Verbindung zu Datenbank: '") +
                           SAMaskPassword(SAString(info.m_connectionString)).wide() +
                           UTXT("' hergestellt."),
                       UTILITIES::Protocol::NORMAL_OUTPUT);
}

bool WorkflowDatabase::start(UTILITIES::Settings& settings, UTILITIES::Protocol& protocol,
                             const std::vector<std::pair<SACommand*, const char*>>& commands)
{
    String errorText;
    try
    {
        if (m_connection.isConnected())
            m_connection.Disconnect();
        connect(settings, protocol);
        for (const auto& [command, text] : commands)
        {
            command->setConnection(&m_connection);
            command->setCommandText(SAString(text));
        }
        return true;
    }
    catch (const SAException& error)
    {
        errorText = error.ErrText().wide();
    }
    reportConnectFailure(settings, protocol, errorText);
    return false;
}

void WorkflowDatabase::reconnectIfDead(UTILITIES::Settings& settings, UTILITIES::Protocol& protocol)
{
    // A new link uses the same m_connection object, so commands bound by start keep pointing to
    // it.
    if (!m_connection.isAlive())
        connect(settings, protocol);
}

void WorkflowDatabase::reportConnectFailure(UTILITIES::Settings& settings,
                                            UTILITIES::Protocol& protocol, const String& errorText)
{
    try
    {
        if (m_connection.isConnected())
            m_connection.Rollback();
    }
    catch (const SAException&)
    {
        // The connection may never have been made; there is nothing to roll back then.
    }
    const unsigned int level = UTILITIES::Protocol::NORMAL_OUTPUT;
    protocol.writeLine(
        UTXT("Fehler beim Verbinden zur Datenbank:") + maskedConnectionString(settings), level);
    protocol.writeLine(ERROR_DETAIL + errorText, level);
}

bool WorkflowDatabase::guardWork(
    const std::function<bool()>& work,
    const std::function<bool(const String& detail, bool reportedByDatabase)>& failed)
{
    String detail;
    bool reportedByDatabase = false;
    try
    {
        return work();
    }
    catch (const SAException& error)
    {
        detail = ERROR_DETAIL + error.ErrText().wide();
        // Set in this handler only, so that failed can tell a database error from the other kinds.
        reportedByDatabase = true;
    }
    catch (const std::exception& error)
    {
        // what() may return null, from which no text could be built; the detail then ends after
        // the prefix.
        detail = ERROR_DETAIL + UTILITIES::narrowToWide(error.what() ? error.what() : "");
    }
    catch (...)
    {
        detail = UTXT("Unbekannter Fehler");
    }
    // Called after the handlers have ended: an exception from failed goes straight to the caller,
    // and failed cannot rethrow the original one with a bare throw.
    return failed(detail, reportedByDatabase);
}

bool WorkflowDatabase::finish(UTILITIES::Protocol& protocol)
{
    // Without a connection there is nothing to commit, so calling this after a start that never
    // connected counts as success.
    if (!m_connection.isConnected())
        return true;
    try
    {
        // With explicit commits this makes the last open transaction permanent. If it throws,
        // Disconnect is skipped, and a later start drops the link if it is still open.
        m_connection.Commit();
        m_connection.Disconnect();
        return true;
    }
    catch (const SAException& error)
    {
        const unsigned int level = UTILITIES::Protocol::NORMAL_OUTPUT;
        protocol.writeLine(String(UTXT("Fehler beim Schließen der Datenbankverbindung")), level);
        protocol.writeLine(ERROR_DETAIL + error.ErrText().wide(), level);
    }
    return false;
}
} // namespace ORVANE
