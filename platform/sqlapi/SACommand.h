#pragma once

#include "sqlapi/SAEnums.h"
#include "sqlapi/SAField.h"
#include "sqlapi/SAParam.h"
#include "sqlapi/SAString.h"
#include "sqlapi/StatementText.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SAConnection;

namespace SQLAPI
{
class ClientCommand;
}

// One SQL statement on a connection: set its text, bind its parameters, execute it, then fetch
// the rows of its result one by one. Rows come from the server as they are fetched, so a large
// result need not fit in memory. Parameter and field names are matched without regard to ASCII
// letter case. Every operation reports failure by throwing SAException.
class SACommand
{
public:
    SACommand();
    explicit SACommand(SAConnection* connection, const SAString& commandText = SAString(),
                       SACommandType_t type = SA_CmdUnknown);
    ~SACommand();
    SACommand(const SACommand&) = delete;
    SACommand& operator=(const SACommand&) = delete;

    // The connection is not owned; it must outlive the command or be set to null first.
    void setConnection(SAConnection* connection);
    SAConnection* Connection() const { return m_connection; }

    // Replaces the statement; its parameters are new and NULL.
    void setCommandText(const SAString& text, SACommandType_t type = SA_CmdUnknown);
    SAString CommandText() const { return m_text; }

    // Options are kept and readable; rows are always fetched from the server as they are read,
    // so "PreFetchRows" needs no effect here.
    SAString& setOption(const SAString& name);
    SAString Option(const SAString& name) const;

    // A text holding more than one statement is refused.
    void Execute();
    bool isExecuted() const { return m_executed; }
    bool isResultSet() const;
    // Rows changed by the last statement that was no query; -1 when unknown.
    long RowsAffected() const;
    // Moves to the next row of the result; false after the last one and for a statement that
    // gives no rows.
    bool FetchNext();
    // Drops what is left of the result.
    void Close();

    // Runs the command once for each of `sets` sets of parameter values: setValues(i) sets the
    // parameters (Param(...).setAs...) of set i. The result of set 0 is then current;
    // NextResult moves to that of the next set (false after the last). Where the client can
    // (an ODBC driver that answers an array of parameter sets with one result per set), a query
    // goes to the server with all its sets in one exchange, a single set as well, so that its
    // values reach the server the same way whatever their number; otherwise, and when that exchange
    // fails, each set runs when NextResult reaches it, so that a failure is raised at the set
    // that causes it (a query whose exchange failed is thus run again set by set).
    void ExecuteBatch(std::size_t sets, const std::function<void(std::size_t)>& setValues);
    bool NextResult();

    int ParamCount() const { return static_cast<int>(m_params.size()); }
    // The position counts the distinct parameters in the order of their first occurrence,
    // from 1; for a statement with ":1", ":2", ... it is the parameter's number.
    SAParam& Param(int position);
    SAParam& Param(const SAString& name);

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    // Fields count from 1.
    SAField& Field(int position);
    SAField& Field(const SAString& name);

private:
    friend class SAConnection;

    // The connection closes: forget the client's command and its result.
    void releaseClient() noexcept;
    // The client's command, made for the current connection when needed.
    SQLAPI::ClientCommand& client();
    void run();
    // Runs set `index` of ExecuteBatch on its own.
    void runSet(std::size_t index);
    void forgetSets() noexcept;

    SAConnection* m_connection = nullptr;
    SAString m_text;
    SQLAPI::StatementText m_statement;
    std::vector<std::unique_ptr<SAParam>> m_params;
    std::vector<std::unique_ptr<SAField>> m_fields;
    std::map<std::string, SAString> m_options;
    std::unique_ptr<SQLAPI::ClientCommand> m_client;
    unsigned long m_generation = 0;
    bool m_executed = false;
    bool m_resultLost = false;
    // ExecuteBatch: the values of every set, the set whose result is current, and whether the
    // client ran all sets at once.
    std::vector<std::vector<std::unique_ptr<SAParam>>> m_sets;
    std::size_t m_set = 0;
    bool m_setsOnServer = false;
};
