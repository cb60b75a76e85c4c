#include "CondorJobThread.h"

#include "QtTextHelpers.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QMutexLocker>

#include <string_view>
#include <vector>

namespace GUI
{
using UTILITIES::String;

namespace
{
using StringView = std::basic_string_view<UTILITIES::Char>;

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
        // The rows of the run before last lend their texts' storage: a refresh of ten thousand
        // jobs then allocates next to nothing.
        rows.swap(m_spareRows);
        const std::size_t blocks = m_cluster.getBlockDirectories().size();
        rows.resize(blocks);
        for (std::size_t i = 0; i < blocks; ++i)
        {
            CondorRow& row = rows[i];
            row.resize(5);
            row[0] = UTILITIES::toString(static_cast<unsigned long>(i));
            row[1] = UTXT("-");
            row[2] = notAssignedText;
            row[3] = UTXT("-");
            row[4] = openText;
        }
        String answer;
        m_cluster.queryJobs(jobArguments(m_cluster.getUniqueId()), answer);
        // A queue that could not be asked may still hold the jobs.
        if (!m_cluster.getErrorMessage().empty())
        {
            queued = true;
            queueError = m_cluster.getErrorMessage();
        }
        // The answer is walked once: its records (cut at ";") and their fields (cut at ",") are
        // read where they stand, and only the texts a row shows are copied.
        const StringView all(answer);
        std::vector<StringView> fields;
        String number;
        const auto toInt = [&number](StringView text)
        {
            number.assign(text);
            return UTILITIES::toInt(number);
        };
        for (std::size_t start = 0; start <= all.size() && !all.empty();)
        {
            if (isStopped())
            {
                succeeded = false;
                break;
            }
            std::size_t end = all.find(UTXT(';'), start);
            if (end == StringView::npos)
                end = all.size();
            const StringView record = all.substr(start, end - start);
            start = end + 1;
            fields.clear();
            for (std::size_t from = 0;;)
            {
                const std::size_t comma = record.find(UTXT(','), from);
                fields.push_back(record.substr(from, comma == StringView::npos ? StringView::npos
                                                                               : comma - from));
                if (comma == StringView::npos)
                    break;
                from = comma + 1;
            }
            if (fields.size() < 6)
                continue;
            const int status = toInt(fields[5]);
            const String& state = stateTexts[status >= 1 && status <= 5 ? status : 0];
            const int job = toInt(fields[0]);
            if (job >= 0 && static_cast<std::size_t>(job) < rows.size())
            {
                CondorRow& row = rows[static_cast<std::size_t>(job)];
                row[0].assign(fields[0]);
                row[1].assign(fields[1]);
                if (fields.size() == 7 && !fields[6].empty())
                    row[2].assign(fields[6]);
                else
                    row[2] = notAssignedText;
                String& time = row[3];
                time.assign(fields[2]);
                time += UTXT(':');
                time += twoDigits(toInt(fields[3]) % 60);
                time += UTXT(':');
                time += twoDigits(toInt(fields[4]) % 60);
                row[4] = state;
            }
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
        m_jobList.swap(rows);
        m_queuedJobsFound = queued;
        m_queueError = toQString(queueError);
        m_clusterIdText = toQString(m_cluster.getUniqueId());
        m_creationDateText = toQString(m_cluster.getCreationDate());
        m_directoryText = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        m_succeeded = true;
    }
    else
        m_succeeded = false;
    // Only this thread touches the spare rows; the model reads the published ones when the run
    // has finished.
    m_spareRows.swap(rows);
}
} // namespace GUI
