#include "CondorJobThread.h"

#include "QtTextHelpers.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QMutexLocker>

namespace GUI
{
using UTILITIES::String;

namespace
{
const char* const STATE_KEYS[] = {"Unknown",   "Running",  "Waiting",      "Removed",
                                  "Finnished", "On hold",  "not assigned", "Processed with errors",
                                  "Processed", "Canceled", "Open",         "No Jobs assigned"};

String twoDigits(int value)
{
    const String text = UTILITIES::toString(value);
    return text.size() < 2 ? UTXT("0") + text : text;
}
} // namespace

CondorJobThread::CondorJobThread(const String& binDirectory) : CondorThread(binDirectory)
{
    setTranslations();
}

String CondorJobThread::jobArguments(const String& uniqueId)
{
    return UTXT("-format \"%d,\" UniqueJobID -format \"%d.\" ClusterId -format \"%d,\" ProcId ")
               UTXT("-format \"%d,\" (ServerTime-EnteredCurrentStatus)/3600 ")
                   UTXT("-format \"%d,\" (ServerTime-EnteredCurrentStatus)/60 ")
                       UTXT("-format \"%d,\" (ServerTime-EnteredCurrentStatus) ")
                           UTXT("-format \"%d,\" JobStatus -format \"%s\" RemoteHost ")
                               UTXT("-format \";\" JobStatus -constraint UniqueProcessID==") +
           uniqueId;
}

void CondorJobThread::setWorkingFolder(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_folder = folder;
    ++m_generation;
    // Until the queue was asked for this submission, its jobs may be running.
    m_queuedJobsFound = true;
    m_queueError.clear();
    m_jobList.clear();
    m_clusterIdText.clear();
    m_jobCountText.clear();
    m_creationDateText.clear();
    m_directoryText.clear();
}

void CondorJobThread::setTranslations()
{
    QMutexLocker lock(&m_mutex);
    for (const char* key : STATE_KEYS)
        m_stateTexts[UTILITIES::narrowToWide(key)] = UTILITIES::translate(key);
}

String CondorJobThread::stateText(const String& key)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_stateTexts.find(key);
    return found == m_stateTexts.end() ? key : found->second;
}

QString CondorJobThread::getClusterId()
{
    QMutexLocker lock(&m_mutex);
    return m_clusterIdText;
}

QString CondorJobThread::getJobCount()
{
    QMutexLocker lock(&m_mutex);
    return m_jobCountText;
}

QString CondorJobThread::getCreationDate()
{
    QMutexLocker lock(&m_mutex);
    return m_creationDateText;
}

QString CondorJobThread::getDirectory()
{
    QMutexLocker lock(&m_mutex);
    return m_directoryText;
}

bool CondorJobThread::hasQueuedJobs()
{
    QMutexLocker lock(&m_mutex);
    return m_queuedJobsFound;
}

QString CondorJobThread::getQueueError()
{
    QMutexLocker lock(&m_mutex);
    return m_queueError;
}

void CondorJobThread::run()
{
    QString folder;
    unsigned long generation = 0;
    std::map<String, String> texts;
    {
        QMutexLocker lock(&m_mutex);
        folder = m_folder;
        generation = m_generation;
        texts = m_stateTexts;
    }
    auto text = [&texts](const char* key) { return texts[UTILITIES::narrowToWide(key)]; };
    const String openText = text("Open");
    const String notAssignedText = text("not assigned");
    const String stateTexts[] = {UTXT("Unknown"), text("Waiting"),   text("Running"),
                                 text("Removed"), text("Finnished"), text("On hold")};

    bool succeeded = !isStopped() && !folder.isEmpty();
    CondorRows rows;
    bool queued = false;
    String queueError;
    if (succeeded)
    {
        m_cluster.setWorkingFolder(toWString(folder));
        succeeded = m_cluster.readInfo();
    }
    if (succeeded)
    {
        const std::size_t blocks = m_cluster.getBlockDirectories().size();
        for (std::size_t i = 0; i < blocks; ++i)
            rows.push_back({UTILITIES::toString(static_cast<unsigned long>(i)), UTXT("-"),
                            notAssignedText, UTXT("-"), openText});
        const UTILITIES::StringList records =
            m_cluster.queryJobs(jobArguments(m_cluster.getUniqueId()));
        // A queue that could not be asked may still hold the jobs.
        if (!m_cluster.getErrorMessage().empty())
        {
            queued = true;
            queueError = m_cluster.getErrorMessage();
        }
        for (const String& record : records)
        {
            if (isStopped())
            {
                succeeded = false;
                break;
            }
            UTILITIES::StringList fields;
            UTILITIES::split(record, fields, UTXT(","));
            if (fields.size() < 6)
                continue;
            const int status = UTILITIES::toInt(fields[5]);
            const String& state = stateTexts[status >= 1 && status <= 5 ? status : 0];
            const String host =
                fields.size() == 7 && !fields[6].empty() ? fields[6] : notAssignedText;
            const String time = fields[2] + UTXT(":") +
                                twoDigits(UTILITIES::toInt(fields[3]) % 60) + UTXT(":") +
                                twoDigits(UTILITIES::toInt(fields[4]) % 60);
            const int job = UTILITIES::toInt(fields[0]);
            if (job >= 0 && static_cast<std::size_t>(job) < rows.size())
                rows[static_cast<std::size_t>(job)] = {fields[0], fields[1], host, time, state};
            queued = true;
        }
        for (std::size_t i = 0; i < rows.size() && succeeded; ++i)
        {
            if (isStopped())
            {
                succeeded = false;
                break;
            }
            if (rows[i][4] != openText)
                continue;
            if (m_cluster.hasProtocolFile(i))
                rows[i][4] = m_cluster.hasFailedListFile(i) ? text("Processed with errors")
                                                            : text("Processed");
            else if (m_cluster.hasConsoleOutput(i))
                rows[i][4] = text("Canceled");
        }
    }

    QMutexLocker lock(&m_mutex);
    // A folder chosen meanwhile makes these results stale.
    if (succeeded && !isStopped() && generation == m_generation)
    {
        m_jobCountText = QString::number(rows.size());
        m_jobList = std::move(rows);
        m_queuedJobsFound = queued;
        m_queueError = toQString(queueError);
        m_clusterIdText = toQString(m_cluster.getUniqueId());
        m_creationDateText = toQString(m_cluster.getCreationDate());
        m_directoryText = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        m_succeeded = true;
    }
    else
        m_succeeded = false;
}
} // namespace GUI
