#pragma once

#include "CondorThread.h"

namespace GUI
{
// Lists the program's submissions: rows of display label and working folder.
class CondorProcessThread : public CondorThread
{
    Q_OBJECT

public:
    using CondorThread::CondorThread;
    const CondorRows& getJobList() const { return m_rows; }

protected:
    void run() override;

private:
    CondorRows m_rows;
};
} // namespace GUI
