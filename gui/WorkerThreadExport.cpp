#include "WorkerThreadExport.h"

#include "condor/CondorCluster.h"
#include "core/OrvaneProject.h"

namespace GUI
{
WorkerThreadExport::WorkerThreadExport(ORVANE::OrvaneProject* project) : WorkerThread(project) {}

void WorkerThreadExport::run()
{
    m_canceled = false;
    if (m_project->isCondorMaster())
    {
        CondorCluster cluster(m_project->getCondorBinDirectory());
        m_successful = m_project->createCondorPackages(cluster, m_parameters) &&
                       m_project->startCondorProcessing(cluster);
    }
    else
        m_successful = m_project->exportData(m_parameters);
    m_canceled = m_project->getProgressHandler()->isCanceled();
}
} // namespace GUI
