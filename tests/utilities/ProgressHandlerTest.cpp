/*
 * Checks how a progress handler turns a step within the current interval into a percentage of the
 * whole scale. Intervals form a stack: each pushed one is given in percent of the one below it,
 * and popping returns to that one. setProgress maps the step through the top interval and passes
 * the result to updateProgress, where the recorder collects it. The last test covers the cancel
 * flag, which is shared between threads.
 */
#include "utilities/ProgressHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

using namespace UTILITIES;

namespace
{
// Keeps the reported percentages so that a test can compare them.
class RecordingHandler : public ProgressHandler
{
public:
    void updateProgress(std::uint32_t percent) override { m_reported.push_back(percent); }

    std::uint32_t report(std::uint32_t step)
    {
        // setProgress must call updateProgress before it returns, as back() needs an entry and
        // should return the one for this step.
        setProgress(step);
        return m_reported.back();
    }

    std::vector<std::uint32_t> m_reported;
};
} // namespace

TEST(ProgressHandler, FreshHandlerReportsStepsAsTheyAre)
{
    RecordingHandler handler;
    EXPECT_EQ(handler.report(37), 37u);
    EXPECT_EQ(handler.report(100), 100u);
}

TEST(ProgressHandler, NestedIntervalsMapOntoTheWholeScale)
{
    RecordingHandler handler;
    handler.pushInterval(40, 60);
    EXPECT_EQ(handler.report(50), 50u);
    EXPECT_EQ(handler.report(0), 40u);
    EXPECT_EQ(handler.report(100), 60u);
    // Half of 40 to 60 is 40 to 50, so step 100 now reports 50. After the pop, 40 to 60 applies
    // again.
    handler.pushInterval(0, 50);
    EXPECT_EQ(handler.report(100), 50u);
    EXPECT_EQ(handler.report(0), 40u);
    handler.popInterval();
    EXPECT_EQ(handler.report(50), 50u);
    EXPECT_EQ(handler.report(100), 60u);
    handler.popInterval();
    EXPECT_EQ(handler.report(37), 37u);
}

// Surplus pops are ignored, so the scale 0 to 100 is still there to map 37 to 37.
TEST(ProgressHandler, RootIntervalIsNeverPopped)
{
    RecordingHandler handler;
    handler.popInterval();
    handler.popInterval();
    EXPECT_EQ(handler.report(37), 37u);
}

// 99.9 becomes 99; rounding would show 100 before the work is finished.
TEST(ProgressHandler, FractionsAreCutTowardZero)
{
    RecordingHandler handler;
    handler.pushInterval(0, 99.9);
    EXPECT_EQ(handler.report(100), 99u);
}

TEST(ProgressHandler, ReplacingTheRootRebasesTheScale)
{
    RecordingHandler handler;
    handler.replaceInterval(10, 20);
    EXPECT_EQ(handler.report(100), 20u);
    EXPECT_EQ(handler.report(0), 10u);
}

TEST(ProgressHandler, ReplacingAnIntervalKeepsItsParent)
{
    RecordingHandler handler;
    handler.pushInterval(20, 60);
    handler.pushInterval(0, 50);
    // The new bounds are read against the parent 20 to 60, not against the replaced interval: 50
    // to 100 gives 40 to 60.
    handler.replaceInterval(50, 100);
    EXPECT_EQ(handler.report(0), 40u);
    EXPECT_EQ(handler.report(100), 60u);
    handler.popInterval();
    EXPECT_EQ(handler.report(100), 60u);
}

TEST(ProgressHandler, ZeroWidthIntervalsCloseAndMoveWithoutLosingTheParent)
{
    RecordingHandler handler;
    handler.pushInterval(30, 70);
    handler.pushInterval(50, 50);
    EXPECT_EQ(handler.report(100), 50u);
    // 25 percent of 30 to 70 is 40. An interval of no width cannot be used to work back to its
    // parent, so the parent's bounds must be kept separately.
    handler.replaceInterval(25, 25);
    EXPECT_EQ(handler.report(100), 40u);
    handler.replaceInterval(0, 100);
    EXPECT_EQ(handler.report(100), 70u);
    handler.replaceInterval(75, 75);
    handler.popInterval();
    EXPECT_EQ(handler.report(0), 30u);
    EXPECT_EQ(handler.report(100), 70u);

    // The interval on top has no width now, yet after a push and a pop it can still be replaced
    // against the whole scale.
    handler.replaceInterval(0, 0);
    handler.pushInterval(10, 90);
    handler.popInterval();
    handler.replaceInterval(10, 20);
    EXPECT_EQ(handler.report(100), 20u);
}

TEST(ProgressHandler, ReportsStayWithinZeroToHundred)
{
    RecordingHandler handler;
    EXPECT_EQ(handler.report(250), 100u);
    handler.pushInterval(60, 20); // reversed: falling percentages
    EXPECT_EQ(handler.report(0), 60u);
    EXPECT_EQ(handler.report(100), 20u);
    // Ten times the falling span of -40, starting from 60, gives -340, which is cut off at 0. This
    // has to happen before the conversion to an unsigned number.
    handler.pushInterval(0, 1000);
    EXPECT_EQ(handler.report(100), 0u);
}

TEST(ProgressHandler, CancelRequestFromAnotherThreadIsSeen)
{
    ProgressHandler handler;
    EXPECT_FALSE(handler.isCanceled());
    // The worker spins until it sees the flag, so a request that does not arrive shows up as a
    // hang in join and not as a failed check.
    std::thread worker(
        [&handler]
        {
            while (!handler.isCanceled())
                std::this_thread::yield();
        });
    handler.setCanceled(true);
    worker.join();
    EXPECT_TRUE(handler.isCanceled());
    // The flag is taken back only after join; earlier, the worker could miss the request and spin
    // forever.
    handler.setCanceled(false);
    EXPECT_FALSE(handler.isCanceled());
}
