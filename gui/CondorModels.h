#pragma once

#include <QTimer>

namespace GUI
{
class CondorThread;

// The refresh of a monitor model: a timer that starts one run of the model's worker, restarted
// only after the run has ended.
class CondorModels
{
public:
    explicit CondorModels(CondorThread* thread);

    void start();
    void stop();
    // Stops the timer and asks the worker to end its run early.
    void stopAll();
    // Waits, without limit, until the worker has ended.
    void waitForThread();
    int getInterval() const { return m_interval; }
    bool isTimerActive() const { return m_timer.isActive(); }

protected:
    QTimer m_timer;
    int m_interval = 1000;
    CondorThread* m_thread;
};
} // namespace GUI
