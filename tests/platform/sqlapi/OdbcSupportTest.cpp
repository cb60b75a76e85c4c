#include "sqlapi/OdbcSupport.h"

#include <gtest/gtest.h>

#include <vector>

using SQLAPI::OdbcSupport;

namespace
{
// A driver may answer an array of parameter sets with SQL_SUCCESS_WITH_INFO although some sets
// failed; only the statuses of the sets and the count processed tell.
TEST(OdbcSupport, AnArrayOfParameterSetsSucceededOnlyWhenEverySetRan)
{
    const struct
    {
        const char* name;
        std::vector<SQLUSMALLINT> statuses;
        SQLULEN processed;
        bool succeeded;
    } cases[] = {
        {"every set succeeded", {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS}, 3, true},
        {"a set with a warning", {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS_WITH_INFO}, 2, true},
        {"a set failed", {SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS}, 3, false},
        {"the last set failed", {SQL_PARAM_SUCCESS, SQL_PARAM_ERROR}, 2, false},
        {"a set never ran", {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED}, 2, false},
        {"no diagnostics for a set", {SQL_PARAM_SUCCESS, SQL_PARAM_DIAG_UNAVAILABLE}, 2, false},
        {"fewer sets processed",
         {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS},
         2,
         false},
        {"nothing processed", {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS}, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OdbcSupport::everySetSucceeded(c.statuses, c.processed), c.succeeded);
    }
}
} // namespace
