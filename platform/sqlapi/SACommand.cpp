/*
 * Holds a statement, its parameters and its fields, and leaves the running to a client command
 * created on demand from the connection. Execute runs the statement once; ExecuteBatch copies sets
 * of values, tries them as one array and otherwise runs them one by one, with NextResult moving
 * from set to set. m_executed and m_resultLost decide what the reading methods answer. The command
 * enters itself in the connection's m_commands and leaves it when it is destroyed or moved to
 * another connection.
 */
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
    // The client works on the old connection, so it goes before the command changes sides.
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
        // Noted before the client goes, so that FetchNext can tell a lost result from a command
        // not executed. abandon() is used because close() may read from the link.
        m_resultLost = m_executed && m_client->isResultSet();
        m_client->abandon();
        m_client.reset();
    }
    m_executed = false;
}

void SACommand::setCommandText(const SAString& text, SACommandType_t /*type*/)
{
    // The client itself stays: given the same text again, PgCommand still reuses its prepared
    // statement.
    if (m_client)
        m_client->close();
    m_executed = false;
    m_resultLost = false;
    forgetSets();
    m_fields.clear();
    m_text = text;
    m_statement = SQLAPI::StatementText(text.utf8());
    // SAParam references handed out earlier dangle from here on.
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

SQLAPI::ClientCommand& SACommand::client()
{
    if (!m_connection)
        throwLibraryError("The command has no database connection.");
    SQLAPI::ClientConnection& connection = m_connection->client();
    // libpq refuses several statements in one command, some ODBC drivers run them all; a
    // statement file must not slip a "COMMIT; DELETE ..." past the transaction it runs in.
    if (m_statement.hasSeveralStatements())
        throwLibraryError("The command holds more than one SQL statement; run each statement "
                          "on its own.");
    // m_generation records the connection's number when the client was created; if that has
    // changed since, the client is replaced before use.
    if (m_client && m_generation != m_connection->m_generation)
        m_client.reset();
    if (!m_client)
    {
        m_client = connection.createCommand();
        m_generation = m_connection->m_generation;
    }
    return *m_client;
}

void SACommand::run()
{
    SQLAPI::ClientCommand& command = client();
    // Stays false if execute throws, so that isResultSet answers false and RowsAffected -1 instead
    // of something stale.
    m_executed = false;
    m_resultLost = false;
    std::vector<const SAParam*> values;
    values.reserve(m_params.size());
    for (const auto& param : m_params)
        values.push_back(param.get());
    command.execute(m_statement, values, m_fields);
    m_executed = true;
}

void SACommand::Execute()
{
    forgetSets();
    run();
}

void SACommand::forgetSets() noexcept
{
    m_sets.clear();
    m_set = 0;
    m_setsOnServer = false;
}

void SACommand::runSet(std::size_t index)
{
    // Values go back into m_params, since run() reads them from there; this overwrites what the
    // caller set last.
    for (std::size_t i = 0; i < m_params.size(); ++i)
        m_params[i]->assignValue(*m_sets[index][i]);
    run();
}

void SACommand::ExecuteBatch(std::size_t sets, const std::function<void(std::size_t)>& setValues)
{
    forgetSets();
    if (sets == 0)
        throwLibraryError("The command was given no set of parameter values.");
    m_sets.resize(sets);
    for (std::size_t set = 0; set < sets; ++set)
    {
        // setValues fills the same m_params for each set, so they are copied before the next call
        // overwrites them. Nothing runs until the last set is collected.
        setValues(set);
        for (const auto& param : m_params)
        {
            m_sets[set].push_back(std::unique_ptr<SAParam>(new SAParam(param->Name())));
            m_sets[set].back()->assignValue(*param);
        }
    }
    // One set goes the same way as several: the driver may type a single run's values
    // differently from an array's.
    if (sets > 0)
    {
        // Called outside the try, so that a missing connection or several statements in the text
        // fail at once.
        SQLAPI::ClientCommand& command = client();
        m_executed = false;
        m_resultLost = false;
        std::vector<std::vector<const SAParam*>> values(sets);
        for (std::size_t set = 0; set < sets; ++set)
            for (const auto& param : m_sets[set])
                values[set].push_back(param.get());
        try
        {
            if (command.executeBatch(m_statement, values, m_fields))
            {
                m_executed = true;
                m_setsOnServer = true;
                return;
            }
        }
        catch (const SAException&)
        {
            // Run set by set below: the failure, if it is one of a set, comes at that set.
        }
    }
    // Starts the set-by-set way, after false or an SAException. Later sets do not run until
    // NextResult asks: with 3 sets this runs the first, two NextResult calls run the others, and a
    // third returns false.
    runSet(0);
}

bool SACommand::NextResult()
{
    // After Execute there are no sets, so the answer is false.
    if (m_sets.empty() || m_set + 1 >= m_sets.size())
        return false;
    // Advanced before the run, so a set that throws is not repeated by the next call.
    ++m_set;
    if (!m_setsOnServer)
    {
        runSet(m_set);
        return true;
    }
    if (m_resultLost)
        throwLibraryError("The database connection was closed before the rows of the command "
                          "were read.");
    if (!m_executed || !m_client)
        throwLibraryError("The command has not been executed.");
    if (!m_client->nextResult(m_fields))
        throwLibraryError("The database gave fewer results than sets of parameter values.");
    return true;
}

bool SACommand::isResultSet() const { return m_executed && m_client && m_client->isResultSet(); }

long SACommand::RowsAffected() const
{
    return m_executed && m_client ? m_client->rowsAffected() : -1;
}

bool SACommand::FetchNext()
{
    // Checked first: releaseClient also clears m_executed, and the test below would hide the real
    // cause.
    if (m_resultLost)
        throwLibraryError("The database connection was closed before the rows of the command "
                          "were read.");
    if (!m_executed || !m_client)
        throwLibraryError("The command has not been executed.");
    return m_client->fetchNext(m_fields);
}

void SACommand::Close()
{
    // The client, the text and the parameter values stay, so the command can be executed again.
    forgetSets();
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
    // With duplicate column names the first match wins; the others are reached by position.
    for (const auto& field : m_fields)
        if (SQLAPI::StatementText::sameName(field->Name().utf8(), name.utf8()))
            return *field;
    throwLibraryError("The result has no field '" + name.utf8() + "'.");
}
