/*
 * Runs an import on its own thread and leaves its outcome in the base class fields.
 */
#include "WorkerThreadImport.h"

#include "core/OrvaneProject.h"

namespace GUI
{
WorkerThreadImport::WorkerThreadImport(ORVANE::OrvaneProject* project) : WorkerThread(project) {}

void WorkerThreadImport::run()
{
    m_canceled = false;
    m_successful = m_project->importData(m_parameters);
    const ORVANE::DataStorage& storage = m_project->getDataStorage();
    m_failedRecords = storage.getRejectedCount();
    // Rejected records are not in the storage count: 95 stored and 5 rejected give 100.
    m_records = storage.getRecordCount() + storage.getRejectedCount();
    m_canceled = m_project->getProgressHandler()->isCanceled();
}
} // namespace GUI
