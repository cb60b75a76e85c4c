#pragma once

#include "sqlapi/SAField.h"
#include "sqlapi/SAParam.h"
#include "sqlapi/StatementText.h"

#include <memory>
#include <vector>

namespace SQLAPI
{
using FieldList = std::vector<std::unique_ptr<SAField>>;

// One command as a database client runs it. Every operation reports failure by throwing
// SAException.
class ClientCommand
{
public:
    virtual ~ClientCommand() = default;

    // Runs the statement with the values of its parameters (in the order of
    // StatementText::parameterNames) and replaces `fields` by the columns of its result.
    virtual void execute(const StatementText& statement, const std::vector<const SAParam*>& values,
                         FieldList& fields) = 0;
    virtual bool isResultSet() const = 0;
    virtual long rowsAffected() const = 0;
    // Fills `fields` with the next row; false after the last one.
    virtual bool fetchNext(FieldList& fields) = 0;
    // Runs the statement once per set of values (each set as for execute) in one exchange with
    // the server; the first set's result is then current. False, nothing run, when the client
    // cannot do that for this statement.
    virtual bool executeBatch(const StatementText& /*statement*/,
                              const std::vector<std::vector<const SAParam*>>& /*sets*/,
                              FieldList& /*fields*/)
    {
        return false;
    }
    // Moves to the next set's result of executeBatch; false after the last.
    virtual bool nextResult(FieldList& /*fields*/) { return false; }
    // Drops what is left of the result.
    virtual void close() = 0;
    // Forgets the result without a word to the server: the link is about to be closed.
    virtual void abandon() noexcept = 0;
};
} // namespace SQLAPI
