#pragma once

#include "sqlapi/SAException.h"

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

namespace SQLAPI
{
// Frees an ODBC handle; a connection handle is disconnected first (errors ignored).
struct OdbcHandleDeleter
{
    SQLSMALLINT type = SQL_HANDLE_ENV;
    void operator()(SQLHANDLE handle) const
    {
        if (type == SQL_HANDLE_DBC)
            SQLDisconnect(handle);
        SQLFreeHandle(type, handle);
    }
};
using OdbcHandle = std::unique_ptr<void, OdbcHandleDeleter>;

// Text conversion and error collection shared by the ODBC connection and its commands. The
// driver manager's wide text (SQLWCHAR) is UTF-16.
class OdbcSupport
{
public:
    static std::basic_string<SQLWCHAR> toWide(const std::string& utf8);
    static std::string toUtf8(const SQLWCHAR* text, std::size_t length);
    static bool succeeded(SQLRETURN result)
    {
        return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
    }
    // The diagnostic records of the handle as one text, "[SQLSTATE] message" per record, with
    // the first record's native code; `fallback` when the handle has none.
    static SAException error(SQLSMALLINT handleType, SQLHANDLE handle, const char* fallback);
    // Whether the driver ran every set of an array of parameter sets, by the status of each set
    // (SQL_ATTR_PARAM_STATUS_PTR) and the count it processed (SQL_ATTR_PARAMS_PROCESSED_PTR). A
    // driver may answer SQL_SUCCESS_WITH_INFO for the array while some sets failed or never ran.
    static bool everySetSucceeded(const std::vector<SQLUSMALLINT>& statuses, SQLULEN processed);
};
} // namespace SQLAPI
