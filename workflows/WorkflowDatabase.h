#pragma once

#include "utilities/Protocol.h"
#include "utilities/Settings.h"
#include "utilities/String.h"

#include <sqlapi/SQLAPI.h>

#include <functional>
#include <utility>
#include <vector>

namespace ORVANE
{
// The connection of a customer workflow to its database, made from the database parameter set
// of the exporter's settings. By default it runs in auto-commit mode: a record reported as
// written stays written, whatever later records do; a workflow that writes a record's rows as
// one transaction asks for explicit commits. Texts written are the workflows' fixed German
// messages; connection strings reach the protocol masked.
class WorkflowDatabase
{
public:
    WorkflowDatabase() = default;
    explicit WorkflowDatabase(bool autoCommit) : m_autoCommit(autoCommit) {}
    WorkflowDatabase(const WorkflowDatabase&) = delete;
    WorkflowDatabase& operator=(const WorkflowDatabase&) = delete;

    // The start of a run: drops an open link, connects and binds each command to its statement
    // text. False, with the failure written (see reportConnectFailure), when that fails.
    bool start(UTILITIES::Settings& settings, UTILITIES::Protocol& protocol,
               const std::vector<std::pair<SACommand*, const char*>>& commands);
    // Connects (dropping an open link first) and writes "Verbindung zu Datenbank: '...'
    // hergestellt.". Throws SAException; the caller reports it.
    void connect(UTILITIES::Settings& settings, UTILITIES::Protocol& protocol);
    // Connects again when the link is gone (the server ended it, or a record's error closed it).
    // Throws SAException.
    void reconnectIfDead(UTILITIES::Settings& settings, UTILITIES::Protocol& protocol);
    // The start of a run failed: rolls back (ignoring the rollback's own failure) and writes
    // "Fehler beim Verbinden zur Datenbank:" with the masked connection string and the reason.
    void reportConnectFailure(UTILITIES::Settings& settings, UTILITIES::Protocol& protocol,
                              const UTILITIES::String& errorText);
    // Commits and disconnects when connected. False, with the messages written, on failure.
    bool finish(UTILITIES::Protocol& protocol);

    SAConnection& connection() { return m_connection; }

    // The prefix of the client's error text in the workflows' messages.
    static const UTILITIES::String ERROR_DETAIL; // "Fehlermeldung: "

    // The connection string of the settings with every password replaced by "********".
    static UTILITIES::String maskedConnectionString(UTILITIES::Settings& settings);

    // Runs database work; a failure of any kind goes to failed with the line that follows the
    // workflow's own message ("Fehlermeldung: " and the client's or the exception's text, or
    // "Unbekannter Fehler") and whether the database client reported it. Nothing thrown leaves
    // this call but what failed throws. The result is work's, or failed's.
    static bool guardWork(const std::function<bool()>& work,
                          const std::function<bool(const UTILITIES::String& detail,
                                                   bool reportedByDatabase)>& failed);

private:
    SAConnection m_connection;
    bool m_autoCommit = true;
};
} // namespace ORVANE
