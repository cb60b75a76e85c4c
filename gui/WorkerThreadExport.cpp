/*
 * Runs an export on its own thread, either locally or by handing it to the pool, and leaves the
 * outcome in the base class fields. Parameters must be set before the thread starts.
 */
#include "WorkerThreadExport.h"

#include "condor/CondorCluster.h"
#include "core/OrvaneProject.h"

namespace GUI
{
WorkerThreadExport::WorkerThreadExport(ORVANE::OrvaneProject* project) : WorkerThread(project) {}

void WorkerThreadExport::run()
{
    m_canceled = false;
    m_failedRecords = 0;
    m_records = 0;
    if (m_project->isCondorMaster())
    {
        CondorCluster cluster(m_project->getCondorBinDirectory());
        // Nothing is submitted when packing fails.
        m_successful = m_project->createCondorPackages(cluster, m_parameters) &&
                       m_project->startCondorProcessing(cluster);
    }
    else
    {
        m_successful = m_project->exportData(m_parameters);
        m_failedRecords = m_project->getFailedRecordCount();
        m_records = m_project->getDataStorage().getRecordCount();
    }
    m_canceled = m_project->getProgressHandler()->isCanceled();
}
} // namespace GUI
