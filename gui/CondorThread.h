#pragma once

#include "condor/CondorCluster.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <vector>

namespace GUI
{
// One row of a monitor table: the texts of its columns.
using CondorRow = UTILITIES::StringList;
using CondorRows = std::vector<CondorRow>;

// Base of the HTCondor monitor's workers: each owns its own cluster object over the tools folder,
// a stop flag set when the window closes, and whether its last run completed.
class CondorThread : public QThread
{
    Q_OBJECT

public:
    explicit CondorThread(const UTILITIES::String& binDirectory);
    ~CondorThread() override;

    void setStopped(bool stopped) { m_stopped = stopped; }
    bool isStopped() const { return m_stopped; }
    // Read by the model once the run has finished.
    bool hasSucceeded() const { return m_succeeded; }

protected:
    CondorCluster m_cluster;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_succeeded{false};
    QMutex m_mutex;
};
} // namespace GUI
