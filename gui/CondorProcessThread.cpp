/*
 * Copies the label and folder of each submission listed by CondorCluster into rows for the model.
 * A stop before or during the copying marks the run as not succeeded.
 */
#include "CondorProcessThread.h"

namespace GUI
{
void CondorProcessThread::run()
{
    bool succeeded = true;
    m_rows.clear();
    std::vector<CondorCluster::Submission> submissions;
    if (isStopped())
        succeeded = false;
    else
        CondorCluster::listSubmissions(submissions);
    for (const auto& [label, folder] : submissions)
    {
        if (isStopped())
        {
            succeeded = false;
            break;
        }
        m_rows.push_back({label, folder});
    }
    m_succeeded = succeeded;
}
} // namespace GUI
