/*
 * Feeds connection texts in libpq, ODBC and URI form to SAMaskPassword and compares the results.
 * The mask has eight asterisks whatever the password's length, and the surrounding text comes back
 * unchanged. Texts without a password come back whole.
 */
#include "sqlapi/SAPasswordMask.h"

#include <gtest/gtest.h>

TEST(SAPasswordMask, HidesEveryFormOfPassword)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* masked;
    };
    // The value's own quoting decides where it ends: in {a;b}}c} the semicolon and the doubled
    // brace belong to the password, so masking goes on to the last brace.
    const Case cases[] = {
        {"libpq entries", "host=db port=5432 password=geheim dbname=x",
         "host=db port=5432 password=******** dbname=x"},
        {"libpq quoted", "host=db password='ge heim\\'s' dbname=x",
         "host=db password=******** dbname=x"},
        {"libpq blanks around equals", "host=db password = geheim", "host=db password = ********"},
        {"odbc", "DSN=test;UID=hans;PWD=geheim;", "DSN=test;UID=hans;PWD=********;"},
        {"odbc braces", "DRIVER={PostgreSQL Unicode};Pwd={a;b}}c};Server=x",
         "DRIVER={PostgreSQL Unicode};Pwd=********;Server=x"},
        {"uri", "postgresql://hans:geheim@db:5432/x", "postgresql://hans:********@db:5432/x"},
        {"uri query", "postgresql://db/x?user=hans&password=geheim&sslmode=require",
         "postgresql://db/x?user=hans&password=********&sslmode=require"},
        {"no password", "localhost@orvane", "localhost@orvane"},
        {"user only in uri", "postgresql://hans@db/x", "postgresql://hans@db/x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SAMaskPassword(SAString(c.text)).utf8(), c.masked);
    }
}
