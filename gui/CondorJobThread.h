#pragma once

#include "CondorThread.h"

#include <QString>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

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
    // Each successful run publishes its rows under a new number. The rows that may differ from
    // those of publication getChangesSince(), ascending; a changesSince of 0 says any row may.
    unsigned long getPublication() const { return m_publication; }
    unsigned long getChangesSince() const { return m_changesSince; }
    const std::vector<std::size_t>& getChangedRows() const { return m_changedRows; }
    // The shown text of a state key ("Removed", ...).
    UTILITIES::String stateText(const UTILITIES::String& key);

    // The condor_q arguments for the jobs of a cluster.
    static UTILITIES::String jobArguments(const UTILITIES::String& uniqueId);

protected:
    void run() override;

private:
    // Brings the published rows up to the worker's own; under the mutex.
    void publishRows();

private:
    QString m_folder;
    unsigned long m_generation = 0;
    std::map<UTILITIES::String, UTILITIES::String> m_stateTexts;
    CondorRows m_jobList;
    unsigned long m_publication = 0;
    unsigned long m_changesSince = 0;
    std::vector<std::size_t> m_changedRows;
    // False once the published rows were dropped for another folder.
    bool m_listIntact = false;
    // The worker's own rows, updated in place from run to run; a row written with another text
    // is marked until it is published. Only the published rows that changed are copied, and the
    // model compares only those: a refresh of ten thousand jobs touches the rows that moved.
    CondorRows m_rows;
    std::vector<unsigned char> m_rowChanged;
    // Storage kept between runs: the tool's answer, the rows it named, the block folders found.
    std::string m_answer;
    std::vector<unsigned char> m_queuedRows;
    std::vector<bool> m_blockFolders;
    bool m_queuedJobsFound = false;
    QString m_queueError;
    QString m_clusterIdText;
    QString m_jobCountText;
    QString m_creationDateText;
    QString m_directoryText;
};
} // namespace GUI
