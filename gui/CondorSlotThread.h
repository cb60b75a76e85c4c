#pragma once

#include "CondorThread.h"

namespace GUI
{
// Asks the pool for its slots: rows of name, activity, disk in MB, memory, architecture and
// operating system. A failed condor_status counts as no success, so the table stays as it was.
class CondorSlotThread : public CondorThread
{
    Q_OBJECT

public:
    static const UTILITIES::String SLOT_ARGUMENTS;

    using CondorThread::CondorThread;
    const CondorRows& getJobList() const { return m_rows; }

protected:
    void run() override;

private:
    CondorRows m_rows;
};
} // namespace GUI
