#pragma once

// Codes of the database client layer, numbered as the settings and the callers expect them
// (the client code of "PostgreSQL" is 10, that of "ODBC" 1, auto-commit on is 1).

enum SAClient_t
{
    SA_Client_NotSpecified = 0,
    SA_ODBC_Client = 1,
    SA_Oracle_Client = 2,
    SA_PostgreSQL_Client = 10
};

enum SAAutoCommit_t
{
    SA_AutoCommitUnknown = -1,
    SA_AutoCommitOff = 0,
    SA_AutoCommitOn = 1
};

enum SACommandType_t
{
    SA_CmdUnknown = 0,
    SA_CmdSQLStmt = 1
};

enum SAErrorClass_t
{
    SA_No_Error = 0,
    SA_UserGenerated_Error = 1,
    SA_Library_Error = 2,
    SA_DBMS_API_Error = 3
};

enum SADataType_t
{
    SA_dtUnknown = 0,
    SA_dtBool,
    SA_dtShort,
    SA_dtUShort,
    SA_dtLong,
    SA_dtULong,
    SA_dtDouble,
    SA_dtNumeric,
    SA_dtDateTime,
    SA_dtString,
    SA_dtBytes
};
