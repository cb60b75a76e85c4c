/*
 * Checks how a scope collects the GDAL errors raised while it exists and hands them on as text, an
 * exception or a false result. Scopes nest: the innermost one receives the errors, and when it
 * ends the one around it receives them again. runInScope builds on this, joining recorded
 * failures, exceptions and plain false results into one bool.
 */
#include "platform/imagine/ErrorScope.h"

#include <cpl_error.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <stdexcept>

using IMAGINE::ErrorScope;

TEST(ErrorScope, KeepsTheFirstGdalFailureAndIgnoresWarnings)
{
    ErrorScope scope("ImageFiles", "ImageFiles::test");
    CPLError(CE_Warning, CPLE_AppDefined, "only a warning");
    EXPECT_FALSE(scope.hasError());
    // check throws only once a failure is recorded, so it may follow calls that merely warn.
    EXPECT_NO_THROW(scope.check(__LINE__));
    CPLError(CE_Failure, CPLE_AppDefined, "first failure");
    CPLError(CE_Failure, CPLE_AppDefined, "second failure");
    EXPECT_TRUE(scope.hasError());
    EXPECT_EQ(scope.getWhat(), "first failure");
    EXPECT_THROW(scope.check(__LINE__), IMAGINE::Exception);
}

TEST(ErrorScope, CapturesFailuresOfRealGdalCalls)
{
    GDALAllRegister();
    ErrorScope scope("Image", "Image::open");
    EXPECT_EQ(GDALOpen("/nonexistent/x.img", GA_ReadOnly), nullptr);
    EXPECT_TRUE(scope.hasError());
    EXPECT_NE(scope.getWhat().find("/nonexistent/x.img"), std::string::npos) << scope.getWhat();
}

TEST(ErrorScope, InnerScopeKeepsItsOwnFailuresAndEndsWithIt)
{
    ErrorScope outer("A", "A::outer");
    {
        ErrorScope inner("B", "B::inner");
        CPLError(CE_Failure, CPLE_AppDefined, "inner failure");
        EXPECT_EQ(inner.getWhat(), "inner failure");
    }
    // Failures of the ended scope are not passed to the outer one.
    EXPECT_FALSE(outer.hasError());
    CPLError(CE_Failure, CPLE_AppDefined, "outer failure");
    EXPECT_EQ(outer.getWhat(), "outer failure");
}

TEST(ErrorScope, RunInScopeTurnsExceptionsIntoFailures)
{
    struct Case
    {
        const char* name;
        std::function<bool(ErrorScope&)> work;
        bool expected;
        std::string what;
    };
    // A plain false leaves the text empty; a std::exception gives the second name of the scope and
    // its message, as in "Op::run: boom".
    const std::vector<Case> cases = {
        {"work succeeds", [](ErrorScope&) { return true; }, true, ""},
        {"work returns false", [](ErrorScope&) { return false; }, false, ""},
        {"check after a failure skips the rest",
         [](ErrorScope& scope)
         {
             CPLError(CE_Failure, CPLE_AppDefined, "bad block");
             scope.check(__LINE__);
             return true;
         },
         false, "bad block"},
        {"raise", [](ErrorScope& scope) -> bool { scope.raise("own text", __LINE__); }, false,
         "own text"},
        {"standard exception", [](ErrorScope&) -> bool { throw std::runtime_error("boom"); }, false,
         "Op::run: boom"},
        {"anything else", [](ErrorScope&) -> bool { throw 42; }, false,
         "Op::run: unknown failure."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new scope per case, as a recorded failure would otherwise stay for the next.
        ErrorScope scope("Op", "Op::run");
        EXPECT_EQ(IMAGINE::runInScope(scope, [&] { return c.work(scope); }), c.expected);
        EXPECT_EQ(scope.getWhat(), c.what);
    }
}
