/*
 * Walks one process-wide session through a start refused for its empty first argument, a valid
 * start and a refused second one. The steps share static state, so each expectation depends on the
 * calls before it.
 */
#include "platform/eml/Session.h"

#include <gtest/gtest.h>

using EML::Session;

TEST(EmlSession, StartsOncePerProcess)
{
    EXPECT_FALSE(Session::isStarted());
    EXPECT_FALSE(Session::start("", {"-sessionname", "x"}));
    EXPECT_FALSE(Session::isStarted());
    EXPECT_TRUE(Session::start("resampleProgram", {"-privatesession", "-sessionname", "Orvane"}));
    EXPECT_TRUE(Session::isStarted());
    EXPECT_EQ(Session::getApplicationName(), "resampleProgram");
    EXPECT_EQ(Session::getSessionName(), "Orvane");
    // A second start leaves the running session alone.
    EXPECT_FALSE(Session::start("other", {"-sessionname", "Other"}));
    EXPECT_EQ(Session::getApplicationName(), "resampleProgram");
    EXPECT_EQ(Session::getSessionName(), "Orvane");
}
