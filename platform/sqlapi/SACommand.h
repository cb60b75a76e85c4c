#pragma once

#include "sqlapi/SAEnums.h"
#include "sqlapi/SAField.h"
#include "sqlapi/SAParam.h"
#include "sqlapi/SAString.h"
#include "sqlapi/StatementText.h"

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
};
