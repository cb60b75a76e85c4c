#include "sqlapi/SACommand.h"

#include "sqlapi/ClientConnection.h"
#include "sqlapi/SAConnection.h"
#include "sqlapi/SAException.h"

namespace
{
[[noreturn]] void throwLibraryError(const std::string& text)
{
    throw SAException(SA_Library_Error, 0, 0, SAString(text));
}
} // namespace

SACommand::SACommand() = default;

SACommand::SACommand(SAConnection* connection, const SAString& commandText, SACommandType_t type)
{
    setConnection(connection);
    if (!commandText.IsEmpty())
        setCommandText(commandText, type);
}

SACommand::~SACommand()
{
    // A result still streaming is read to its end, so that the connection stays usable.
    m_client.reset();
    if (m_connection)
        m_connection->m_commands.erase(this);
}

void SACommand::setConnection(SAConnection* connection)
{
    if (connection == m_connection)
        return;
    m_client.reset();
    m_executed = false;
    m_resultLost = false;
    if (m_connection)
        m_connection->m_commands.erase(this);
    m_connection = connection;
    if (m_connection)
        m_connection->m_commands.insert(this);
}

void SACommand::releaseClient() noexcept
{
    if (m_client)
    {
        m_resultLost = m_executed && m_client->isResultSet();
        m_client->abandon();
        m_client.reset();
    }
    m_executed = false;
}

void SACommand::setCommandText(const SAString& text, SACommandType_t /*type*/)
{
    if (m_client)
        m_client->close();
    m_executed = false;
    m_resultLost = false;
    m_fields.clear();
    m_text = text;
    m_statement = SQLAPI::StatementText(text.utf8());
    m_params.clear();
    for (const std::string& name : m_statement.parameterNames())
        m_params.push_back(std::unique_ptr<SAParam>(new SAParam(SAString(name))));
}

SAString& SACommand::setOption(const SAString& name) { return m_options[name.utf8()]; }

SAString SACommand::Option(const SAString& name) const
{
    const auto it = m_options.find(name.utf8());
    return it == m_options.end() ? SAString() : it->second;
}

void SACommand::Execute()
{
    if (!m_connection)
        throwLibraryError("The command has no database connection.");
    SQLAPI::ClientConnection& connection = m_connection->client();
    // libpq refuses several statements in one command, some ODBC drivers run them all; a
    // statement file must not slip a "COMMIT; DELETE ..." past the transaction it runs in.
    if (m_statement.hasSeveralStatements())
        throwLibraryError("The command holds more than one SQL statement; run each statement "
                          "on its own.");
    if (m_client && m_generation != m_connection->m_generation)
        m_client.reset();
    if (!m_client)
    {
        m_client = connection.createCommand();
        m_generation = m_connection->m_generation;
    }
    m_executed = false;
    m_resultLost = false;
    std::vector<const SAParam*> values;
    values.reserve(m_params.size());
    for (const auto& param : m_params)
        values.push_back(param.get());
    m_client->execute(m_statement, values, m_fields);
    m_executed = true;
}

bool SACommand::isResultSet() const { return m_executed && m_client && m_client->isResultSet(); }

long SACommand::RowsAffected() const
{
    return m_executed && m_client ? m_client->rowsAffected() : -1;
}

bool SACommand::FetchNext()
{
    if (m_resultLost)
        throwLibraryError("The database connection was closed before the rows of the command "
                          "were read.");
    if (!m_executed || !m_client)
        throwLibraryError("The command has not been executed.");
    return m_client->fetchNext(m_fields);
}

void SACommand::Close()
{
    if (m_client)
        m_client->close();
    m_executed = false;
    m_resultLost = false;
}

SAParam& SACommand::Param(int position)
{
    if (position < 1 || position > ParamCount())
        throwLibraryError("The command has no parameter " + std::to_string(position) + ".");
    return *m_params[static_cast<std::size_t>(position - 1)];
}

SAParam& SACommand::Param(const SAString& name)
{
    const int index = m_statement.find(name.utf8());
    if (index < 0)
        throwLibraryError("The command has no parameter '" + name.utf8() + "'.");
    return *m_params[static_cast<std::size_t>(index)];
}

SAField& SACommand::Field(int position)
{
    if (position < 1 || position > FieldCount())
        throwLibraryError("The result has no field " + std::to_string(position) + ".");
    return *m_fields[static_cast<std::size_t>(position - 1)];
}

SAField& SACommand::Field(const SAString& name)
{
    for (const auto& field : m_fields)
        if (SQLAPI::StatementText::sameName(field->Name().utf8(), name.utf8()))
            return *field;
    throwLibraryError("The result has no field '" + name.utf8() + "'.");
}
