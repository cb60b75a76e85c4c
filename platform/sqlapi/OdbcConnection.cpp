/*
 * Opens an ODBC link, ends its transactions and closes it. connect hands out the object only once
 * the link is up; the other methods work on its connection handle, and the commands created here
 * borrow that handle, so they must not run after disconnect or destroy. m_autoCommit remembers the
 * mode, which tells the closing methods whether to roll back first.
 */
#include "sqlapi/OdbcConnection.h"

#include "sqlapi/OdbcCommand.h"

namespace
{
// A value for a connection string: in braces when it holds characters that would end it.
std::string connectionValue(const std::string& value)
{
    if (value.find_first_of(";{}= ") == std::string::npos)
        return value;
    // A closing brace inside is doubled, as a single one would end the value: a;b}c becomes
    // {a;b}}c}.
    std::string quoted = "{";
    for (char c : value)
    {
        quoted += c;
        if (c == '}')
            quoted += '}';
    }
    return quoted + "}";
}
} // namespace

namespace SQLAPI
{
OdbcConnection::~OdbcConnection() = default;

std::unique_ptr<OdbcConnection> OdbcConnection::connect(const SAString& connectionString,
                                                        const SAString& user,
                                                        const SAString& password)
{
    std::unique_ptr<OdbcConnection> connection(new OdbcConnection());
    SQLHANDLE environment = SQL_NULL_HANDLE;
    if (!OdbcSupport::succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        throw SAException(SA_DBMS_API_Error, 0, 0,
                          SAString("The ODBC driver manager could not be initialised."));
    connection->m_environment = OdbcHandle(environment, OdbcHandleDeleter{SQL_HANDLE_ENV});
    // Must come before the connection handle is allocated: the driver manager refuses one while
    // the version is not set.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);

    SQLHANDLE handle = SQL_NULL_HANDLE;
    if (!OdbcSupport::succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment, &handle)))
        throw OdbcSupport::error(SQL_HANDLE_ENV, environment,
                                 "No ODBC connection handle could be allocated.");
    // Declared after the object that owns the environment, so if connecting throws, the connection
    // handle is freed first, as ODBC requires.
    OdbcHandle connectionHandle(handle, OdbcHandleDeleter{SQL_HANDLE_DBC});

    const std::string& text = connectionString.utf8();
    SQLRETURN result = SQL_ERROR;
    // An equals sign marks a full connection string, such as DSN=sales; without one the text is
    // taken as the name of a data source. In the first form user "ann" extends it to
    // DSN=sales;UID=ann; and an empty user or password is left out.
    if (text.find('=') != std::string::npos)
    {
        std::string full = text;
        if (!full.empty() && full.back() != ';')
            full += ';';
        if (!user.IsEmpty())
            full += "UID=" + connectionValue(user.utf8()) + ";";
        if (!password.IsEmpty())
            full += "PWD=" + connectionValue(password.utf8()) + ";";
        std::basic_string<SQLWCHAR> wide = OdbcSupport::toWide(full);
        SQLWCHAR completed[1024];
        SQLSMALLINT completedLength = 0;
        result = SQLDriverConnectW(handle, nullptr, wide.data(), SQL_NTS, completed, 1024,
                                   &completedLength, SQL_DRIVER_NOPROMPT);
    }
    else
    {
        std::basic_string<SQLWCHAR> source = OdbcSupport::toWide(text);
        std::basic_string<SQLWCHAR> name = OdbcSupport::toWide(user.utf8());
        std::basic_string<SQLWCHAR> secret = OdbcSupport::toWide(password.utf8());
        result = SQLConnectW(handle, source.data(), SQL_NTS, name.data(), SQL_NTS, secret.data(),
                             SQL_NTS);
    }
    if (!OdbcSupport::succeeded(result))
        throw OdbcSupport::error(SQL_HANDLE_DBC, handle, "Connecting through ODBC failed.");
    connection->m_connection = std::move(connectionHandle);
    return connection;
}

void OdbcConnection::endTransaction(SQLSMALLINT completion)
{
    if (!OdbcSupport::succeeded(SQLEndTran(SQL_HANDLE_DBC, m_connection.get(), completion)))
        throw OdbcSupport::error(SQL_HANDLE_DBC, m_connection.get(),
                                 "Ending the transaction failed.");
}

// Without auto-commit a transaction may be open, and SQLDisconnect refuses to work during one, so
// it is rolled back first. If disconnecting fails, the handle is kept and destroy can still
// release it. A second call does nothing.
void OdbcConnection::disconnect()
{
    if (!m_connection)
        return;
    if (!m_autoCommit)
        SQLEndTran(SQL_HANDLE_DBC, m_connection.get(), SQL_ROLLBACK);
    if (!OdbcSupport::succeeded(SQLDisconnect(m_connection.get())))
        throw OdbcSupport::error(SQL_HANDLE_DBC, m_connection.get(), "Disconnecting failed.");
    m_connection.reset();
}

// Works whether or not disconnect was tried before; the result of the rollback is ignored because
// nothing may be thrown here.
void OdbcConnection::destroy() noexcept
{
    if (m_connection && !m_autoCommit)
        SQLEndTran(SQL_HANDLE_DBC, m_connection.get(), SQL_ROLLBACK);
    m_connection.reset();
}

// Only a report of a dead link is final at the first step. A driver that says otherwise, or does
// not know the attribute, leads on to a small query on a statement of its own, apart from those of
// the commands.
bool OdbcConnection::isAlive()
{
    if (!m_connection)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (OdbcSupport::succeeded(
            SQLGetConnectAttr(m_connection.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
        dead == SQL_CD_TRUE)
        return false;
    // Drivers learn of a lost link only when they next talk to the server, so ask it.
    SQLHANDLE handle = SQL_NULL_HANDLE;
    if (!OdbcSupport::succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection.get(), &handle)))
        return false;
    OdbcHandle statement(handle, OdbcHandleDeleter{SQL_HANDLE_STMT});
    std::basic_string<SQLWCHAR> sql = OdbcSupport::toWide("SELECT 1");
    return OdbcSupport::succeeded(SQLExecDirectW(handle, sql.data(), SQL_NTS));
}

void OdbcConnection::commit() { endTransaction(SQL_COMMIT); }

void OdbcConnection::rollback() { endTransaction(SQL_ROLLBACK); }

void OdbcConnection::setAutoCommit(bool on)
{
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    if (!OdbcSupport::succeeded(SQLSetConnectAttr(m_connection.get(), SQL_ATTR_AUTOCOMMIT,
                                                  reinterpret_cast<SQLPOINTER>(value), 0)))
        throw OdbcSupport::error(SQL_HANDLE_DBC, m_connection.get(),
                                 "Auto-commit could not be switched.");
    // Changed only after the driver has accepted the switch, so that disconnect and destroy act on
    // the mode really in force.
    m_autoCommit = on;
}

std::unique_ptr<ClientCommand> OdbcConnection::createCommand()
{
    return std::make_unique<OdbcCommand>(m_connection.get());
}
} // namespace SQLAPI
