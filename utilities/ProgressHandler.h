#pragma once

#include "Subject.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace UTILITIES
{
// Status text, progress on one 0 to 100 scale over nested intervals, and the cancel request of a
// run. The base discards status and progress; the console and GUI handlers derive from it
// (a class that overrides one setStatus should bring the other in with a using-declaration).
class ProgressHandler : public Subject
{
public:
    ProgressHandler();
    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;
    ~ProgressHandler() override = default;

    virtual void setStatus(std::string status);
    virtual void setStatus(std::wstring status);
    // Receives the mapped percentage, 0 to 100.
    virtual void updateProgress(std::uint32_t percent);

    // Opens a sub-range, start and end in percent of the innermost interval.
    void pushInterval(double start, double end);
    // Closes the innermost interval; the root interval stays.
    void popInterval();
    // Moves the innermost interval to start..end of its parent's range.
    void replaceInterval(double start, double end);
    // Reports step (0 to 100 of the innermost interval) mapped onto the whole scale.
    void setProgress(std::uint32_t step);

    // Written by the thread that asks for the cancel, read by the working thread.
    void setCanceled(bool canceled) { m_canceled = canceled; }
    bool isCanceled() const { return m_canceled || m_stopRequested; }
    // A cancel that nothing takes back (a run stopped by a signal): setCanceled(false) at the
    // start of the next step leaves it. Async-signal-safe.
    void requestStop() { m_stopRequested = true; }
    bool isStopRequested() const { return m_stopRequested; }

private:
    // The parent's offset and scale are kept with each interval, so that closing or moving an
    // interval never divides by its width (which may be zero).
    struct Interval
    {
        double start;
        double relativeScale;
        double parentOffset;
        double parentScale;
    };

    double m_offset = 0.0;
    double m_scale = 1.0;
    std::vector<Interval> m_intervals;
    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_stopRequested{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};
} // namespace UTILITIES
