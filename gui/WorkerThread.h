#pragma once

#include <QThread>

#include <cstddef>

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
    // The records of the last run that were rejected or failed, and all records it dealt with;
    // both 0 where the run does not count them (a run handed to the HTCondor pool).
    std::size_t getFailedRecords() const { return m_failedRecords; }
    std::size_t getRecords() const { return m_records; }

protected:
    ORVANE::OrvaneProject* m_project;
    bool m_canceled = false;
    bool m_successful = false;
    std::size_t m_failedRecords = 0;
    std::size_t m_records = 0;
};
} // namespace GUI
