#pragma once

#include "CondorThread.h"

#include <QString>

#include <map>

namespace GUI
{
// Follows the jobs of the selected submission: one row per block with job number, cluster and
// process number ("812.3" or "-"), execute host, time in the current state ("H:MM:SS" or "-") and
// state text. Blocks without a queue record get their state from their files. The mutex is held
// only to take the request and to publish the results, so the window never waits for condor_q;
// a run whose folder was changed meanwhile publishes nothing.
class CondorJobThread : public CondorThread
{
    Q_OBJECT

public:
    explicit CondorJobThread(const UTILITIES::String& binDirectory);

    // An empty folder deselects.
    void setWorkingFolder(const QString& folder);
    // Takes the state texts of the current language.
    void setTranslations();
    QString getClusterId();
    QString getJobCount();
    QString getCreationDate();
    QString getDirectory();
    // True when the last run found a queue record of the submission, or could not ask the queue:
    // the jobs may still run then.
    bool hasQueuedJobs();
    // Why the last run could not ask the queue (the tool's message); empty when it could.
    QString getQueueError();
    // Read by the model once the run has finished.
    const CondorRows& getJobList() const { return m_jobList; }
    // The shown text of a state key ("Removed", ...).
    UTILITIES::String stateText(const UTILITIES::String& key);

    // The condor_q arguments for the jobs of a cluster.
    static UTILITIES::String jobArguments(const UTILITIES::String& uniqueId);

protected:
    void run() override;

private:
    QString m_folder;
    unsigned long m_generation = 0;
    std::map<UTILITIES::String, UTILITIES::String> m_stateTexts;
    CondorRows m_jobList;
    // The rows published the time before, taken up again by the next run for their storage.
    CondorRows m_spareRows;
    bool m_queuedJobsFound = false;
    QString m_queueError;
    QString m_clusterIdText;
    QString m_jobCountText;
    QString m_creationDateText;
    QString m_directoryText;
};
} // namespace GUI
