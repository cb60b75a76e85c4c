#pragma once

#include <QThread>

namespace ORVANE
{
class OrvaneProject;
}

namespace GUI
{
// A thread that runs one step of the project (import or export) off the GUI thread. The window
// reads the outcome after the thread has finished; the object is reused for every run.
class WorkerThread : public QThread
{
public:
    explicit WorkerThread(ORVANE::OrvaneProject* project);

    void setCanceled(bool canceled) { m_canceled = canceled; }
    // Whether the last run ended with the cancel flag of the project's progress handler set.
    bool isCanceled() const { return m_canceled; }
    bool isSuccessful() const { return m_successful; }

protected:
    ORVANE::OrvaneProject* m_project;
    bool m_canceled = false;
    bool m_successful = false;
};
} // namespace GUI
