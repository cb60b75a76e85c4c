// The database link of the customer workflows, in the test's process.
#include "workflows/WorkflowDatabase.h"

#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using ORVANE::WorkflowDatabase;

namespace
{
// Whatever the work throws becomes one detail line for the workflow's own message, and only the
// database client's errors count as reported by the database.
TEST(WorkflowDatabase, GuardedWorkHandsEveryFailureOnWithItsDetail)
{
    // The field result is what guardWork returns, and failed tells whether the failure handler was
    // called. Work that declines shows the difference: it gives false without a call of the
    // handler, so false alone does not mean a failure.
    const struct
    {
        const char* name;
        // Lambdas that only throw need the explicit bool return type; it would otherwise be
        // deduced as void, which does not convert to this function type.
        std::function<bool()> work;
        bool result;
        bool failed;
        std::string detail;
        bool reportedByDatabase;
    } cases[] = {
        {"success", [] { return true; }, true, false, "", false},
        {"work that declines", [] { return false; }, false, false, "", false},
        {"client error",
         []() -> bool
         { SAException::throwUserException(7, SAString("relation \"metadata\" does not exist")); },
         false, true, "Fehlermeldung: relation \"metadata\" does not exist", true},
        {"standard exception", []() -> bool { throw std::runtime_error("scale out of range"); },
         false, true, "Fehlermeldung: scale out of range", false},
        {"anything else", []() -> bool { throw 42; }, false, true, "Unbekannter Fehler", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fresh values for each case, so that they keep their defaults when the handler is not
        // called.
        bool failed = false;
        std::string detail;
        bool reportedByDatabase = false;
        const bool result =
            WorkflowDatabase::guardWork(c.work,
                                        [&](const UTILITIES::String& text, bool byDatabase)
                                        {
                                            failed = true;
                                            detail = UTILITIES::wideToNarrow(text);
                                            reportedByDatabase = byDatabase;
                                            // This false is what guardWork returns in the failing
                                            // cases.
                                            return false;
                                        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(detail, c.detail);
        EXPECT_EQ(reportedByDatabase, c.reportedByDatabase);
    }
}

// The handler returns true here although the work threw, which shows that the result comes from
// the handler and is not a fixed false.
TEST(WorkflowDatabase, GuardedWorkGivesWhatTheFailureHandlerReturns)
{
    EXPECT_TRUE(WorkflowDatabase::guardWork([]() -> bool { throw std::runtime_error("gone"); },
                                            [](const UTILITIES::String&, bool) { return true; }));
}
} // namespace
