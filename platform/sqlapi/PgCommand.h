#pragma once

#include "sqlapi/ClientCommand.h"
#include "sqlapi/PgConnection.h"
#include "sqlapi/SAException.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace SQLAPI
{
// A command on a PostgreSQL link. Rows arrive one at a time from the server; only when another
// command needs the link before this one has read its result are the remaining rows taken into
// memory.
class PgCommand : public ClientCommand
{
public:
    explicit PgCommand(PgConnection& connection);
    ~PgCommand() override;
    PgCommand(const PgCommand&) = delete;
    PgCommand& operator=(const PgCommand&) = delete;

    void execute(const StatementText& statement, const std::vector<const SAParam*>& values,
                 FieldList& fields) override;
    bool isResultSet() const override { return m_isResultSet; }
    long rowsAffected() const override { return m_rowsAffected; }
    bool fetchNext(FieldList& fields) override;
    void close() override;
    void abandon() noexcept override;

    // Reads the rest of the streaming result into memory and frees the link.
    void bufferRemainingRows();

private:
    using Row = std::vector<std::optional<std::string>>;

    PgResult nextResult();
    // Reads and drops everything the server still sends for this command; keeps the first
    // error.
    void drain();
    void endStreaming();
    // Forgets the result of the last execution.
    void resetResult() noexcept;
    // Sends the statement: the first run of a text as a one-off statement, later runs of the
    // same text through a statement prepared on the server at the second run, so that a command
    // executed once per record is parsed and planned once.
    void send(const std::string& sql, const std::vector<const char*>& values);
    // Releases the prepared statement on the server; failures are ignored.
    void forgetPrepared() noexcept;
    static void appendRows(const PGresult* result, int firstRow, std::deque<Row>& rows);

    PgConnection& m_connection;
    bool m_streaming = false;
    bool m_isResultSet = false;
    long m_rowsAffected = -1;
    PgResult m_batch;
    int m_batchRow = 0;
    std::deque<Row> m_buffer;
    std::optional<SAException> m_pendingError;
    // The text of the last execution and the server's name of its prepared statement (empty
    // while it is not prepared).
    std::string m_lastStatement;
    std::string m_preparedName;
};
} // namespace SQLAPI
