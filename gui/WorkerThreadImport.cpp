#include "WorkerThreadImport.h"

#include "core/OrvaneProject.h"

namespace GUI
{
WorkerThreadImport::WorkerThreadImport(ORVANE::OrvaneProject* project) : WorkerThread(project) {}

void WorkerThreadImport::run()
{
    m_canceled = false;
    m_successful = m_project->importData(m_parameters);
    m_canceled = m_project->getProgressHandler()->isCanceled();
}
} // namespace GUI
