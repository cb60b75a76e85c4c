/*
 * Checks the scope object that holds an interval on a progress handler. Its constructor pushes the
 * interval and reports its start, and its destructor reports the end and pops it again. It also
 * observes the handler, so either of the two may be destroyed first. The tests compare the full
 * list of reports, which shows additional or missing ones as well as wrong values.
 */
#include "utilities/ProgressInterval.h"

#include "utilities/ProgressHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace UTILITIES;

namespace
{
// Stores every report in order, repeated values included.
class RecordingHandler : public ProgressHandler
{
public:
    void updateProgress(std::uint32_t percent) override { m_reported.push_back(percent); }
    std::vector<std::uint32_t> m_reported;
};

// Reports into a log that outlives it.
class LoggingHandler : public ProgressHandler
{
public:
    // Holds a reference, so the caller must declare the log before the handler and keep it longer.
    explicit LoggingHandler(std::vector<std::uint32_t>& log) : m_log(log) {}
    void updateProgress(std::uint32_t percent) override { m_log.push_back(percent); }
    std::vector<std::uint32_t>& m_log;
};

// Counts the notices that its handler went away.
class CountingInterval : public ProgressInterval
{
public:
    CountingInterval(double start, double end, ProgressHandler* handler, int& notices)
        : ProgressInterval(start, end, handler), m_notices(notices)
    {
    }
    // The call must be passed on to the base class, which then lets go of the handler; counting
    // alone would leave the interval with a dangling pointer.
    void subjectDeleted(Subject* subject) override
    {
        ++m_notices;
        ProgressInterval::subjectDeleted(subject);
    }
    int& m_notices;
};
} // namespace

TEST(ProgressInterval, ReportsItsStartAndEndOnTheWholeScale)
{
    RecordingHandler handler;
    {
        ProgressInterval outer(25, 75, &handler);
        {
            // 0 to 10 percent of 25 to 75 is 25 to 30. Its start reports 25 again, step 50 gives
            // 27.5 cut to 27, and its end gives 30.
            ProgressInterval inner(0, 10, &handler);
            handler.setProgress(50);
        }
        handler.setProgress(50);
    }
    // Both intervals are gone here, so 50 after 75 is the step on the whole scale.
    handler.setProgress(50);
    const std::vector<std::uint32_t> expected = {25, 25, 27, 30, 50, 75, 50};
    EXPECT_EQ(handler.m_reported, expected);
}

TEST(ProgressInterval, SetIntervalMovesItWithinTheParent)
{
    RecordingHandler handler;
    handler.pushInterval(0, 50);
    {
        ProgressInterval interval(0, 50, &handler);
        // Within the parent 0 to 50 the interval moves from 0 to 25 over to 25 to 50 and reports
        // its new start, 25. The last 50 in the list comes from the destructor.
        interval.setInterval(50, 100);
        handler.setProgress(100);
    }
    const std::vector<std::uint32_t> expected = {0, 25, 50, 50};
    EXPECT_EQ(handler.m_reported, expected);
}

TEST(ProgressInterval, NullHandlerMakesItInert)
{
    RecordingHandler handler;
    {
        ProgressInterval interval(10, 20, nullptr);
        // With no handler, moving and destroying the interval must do nothing rather than follow
        // the null pointer.
        interval.setInterval(30, 40);
    }
    EXPECT_TRUE(handler.m_reported.empty());
    // No interval was pushed onto any handler: progress stays on the whole scale.
    handler.setProgress(50);
    EXPECT_EQ(handler.m_reported, std::vector<std::uint32_t>{50});
}

TEST(ProgressInterval, DestroyedBeforeItsHandlerLeavesTheObserverList)
{
    auto handler = std::make_unique<RecordingHandler>();
    auto interval = std::make_unique<ProgressInterval>(10, 20, handler.get());
    interval.reset();
    // Reaching 100 instead of 20 proves that the destructor popped the interval.
    handler->setProgress(100);
    EXPECT_EQ(handler->m_reported.back(), 100u);
    handler.reset(); // must not tell the destroyed interval
}

TEST(ProgressInterval, OutlivingItsHandlerIsHarmless)
{
    std::vector<std::uint32_t> log;
    int notices = 0;
    auto handler = std::make_unique<LoggingHandler>(log);
    auto interval = std::make_unique<CountingInterval>(10, 20, handler.get(), notices);
    EXPECT_EQ(log, std::vector<std::uint32_t>{10});
    // Destroying the handler notifies the interval once. After that, neither setInterval nor the
    // destructor may report, so the log stays at the single 10.
    handler.reset();
    EXPECT_EQ(notices, 1);
    interval->setInterval(0, 100);
    interval.reset(); // must not touch the destroyed handler
    EXPECT_EQ(log, std::vector<std::uint32_t>{10});
    EXPECT_EQ(notices, 1);
}
