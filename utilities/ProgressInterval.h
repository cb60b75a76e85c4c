#pragma once

#include "Observer.h"

namespace UTILITIES
{
class ProgressHandler;

// Maps a sub-task onto start..end percent of the handler's innermost interval for the lifetime
// of this object: reports 0 when it opens and 100 when it closes. A null handler makes it inert,
// and so does the destruction of the handler.
class ProgressInterval : public Observer
{
public:
    ProgressInterval(double start, double end, ProgressHandler* handler);
    ProgressInterval(const ProgressInterval&) = delete;
    ProgressInterval& operator=(const ProgressInterval&) = delete;
    ~ProgressInterval() override;

    // Moves the interval to start..end of the parent's range and reports 0.
    void setInterval(double start, double end);
    void subjectDeleted(Subject* subject) override;

private:
    ProgressHandler* m_handler;
};
} // namespace UTILITIES
