/*
 * Collects the state of a submission's jobs in a worker thread. A run copies the folder, its
 * generation and the state texts under the mutex, then works without the lock: it reads the
 * submission's information, asks the queue, fills one row per block, and consults the files of
 * blocks the queue does not list. At the end it takes the lock again and publishes, unless it was
 * stopped or another folder was chosen. The working rows and their change flags are kept between
 * runs, so a publication copies just the changed rows where it can.
 */
#include "CondorJobThread.h"

#include "QtTextHelpers.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QMutexLocker>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace GUI
{
using UTILITIES::String;

namespace
{
// Each key that run() looks up must be listed here: its lookup gives an empty text for a missing
// one.
const char* const STATE_KEYS[] = {"Unknown",   "Running",  "Waiting",      "Removed",
                                  "Finnished", "On hold",  "not assigned", "Processed with errors",
                                  "Processed", "Canceled", "Open",         "No Jobs assigned"};

// The columns are job number, cluster and process number, computer, time in the current state, and
// state.
constexpr std::size_t COLUMNS = 5;

// The value with at least two digits: 7 gives "07", -7 gives "-7".
void appendTwoDigits(String& text, int value)
{
    if (value >= 0 && value < 100)
    {
        text += static_cast<UTILITIES::Char>(UTXT('0') + value / 10);
        text += static_cast<UTILITIES::Char>(UTXT('0') + value % 10);
    }
    else
        text += UTILITIES::toString(value);
}

// Gives target the text; true when it was another.
bool setText(String& target, const String& text)
{
    if (target == text)
        return false;
    target = text;
    return true;
}

// Gives target the decoded bytes; true when it held another text. ASCII, what the tools answer,
// is compared where it stands, without decoding.
bool setDecoded(String& target, std::string_view bytes, String& scratch)
{
    // ASCII has one character per byte. A different length or a byte from 0x80 up proves nothing
    // yet, so such a value is decoded and compared below.
    if (target.size() == bytes.size())
    {
        std::size_t i = 0;
        while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80 &&
               target[i] == static_cast<UTILITIES::Char>(bytes[i]))
            ++i;
        if (i == bytes.size())
            return false;
    }
    UTILITIES::decodeUtf8(bytes.data(), bytes.size(), scratch);
    if (scratch == target)
        return false;
    // Swapping keeps both buffers in use and leaves the old text in scratch, so callers must fill
    // scratch anew before reading it.
    target.swap(scratch);
    return true;
}
} // namespace

CondorJobThread::CondorJobThread(const String& binDirectory) : CondorThread(binDirectory)
{
    setTranslations();
}

// Lays out one record per job, such as "3,120.3,1,62,3725,2,node7;": job 3, process 120.3, the
// time in its state as whole hours, whole minutes and seconds, status 2 and the computer. The
// comma after the status is written without a computer too, leaving an empty seventh field.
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
    // A run that started with the earlier number finds the difference at its end and drops its
    // results.
    ++m_generation;
    // Until the queue was asked for this submission, its jobs may be running.
    m_queuedJobsFound = true;
    m_queueError.clear();
    m_jobList.clear();
    // The emptied list no longer matches the rows kept by the worker, so the next publication
    // copies them all.
    m_listIntact = false;
    m_clusterIdText.clear();
    m_jobCountText.clear();
    m_creationDateText.clear();
    m_directoryText.clear();
}

void CondorJobThread::setTranslations()
{
    // A run in progress works on its own copy and keeps the former language to its end.
    QMutexLocker lock(&m_mutex);
    for (const char* key : STATE_KEYS)
        m_stateTexts[UTILITIES::narrowToWide(key)] = UTILITIES::translate(key);
}

String CondorJobThread::stateText(const String& key)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_stateTexts.find(key);
    // A key without an entry is returned as it is.
    return found == m_stateTexts.end() ? key : found->second;
}

QString CondorJobThread::getClusterId()
{
    // The text is copied out under the lock, because run() replaces it from the worker thread; the
    // getters below do the same.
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
    const String processedWithErrorsText = text("Processed with errors");
    const String processedText = text("Processed");
    const String canceledText = text("Canceled");
    // Indexed by the queue's JobStatus: 2 gives "Running", and a number outside 1 to 5 falls back
    // to entry 0.
    const String stateTexts[] = {UTXT("Unknown"), text("Waiting"),   text("Running"),
                                 text("Removed"), text("Finnished"), text("On hold")};
    const String dash = UTXT("-");

    // Without a folder the run fails and publishes nothing.
    bool succeeded = !isStopped() && !folder.isEmpty();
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
        // Rows left from the last run keep their values, which the comparisons below need to
        // notice a change.
        m_rows.resize(blocks);
        // Rows that are new start out as changed. Flags still set from a run that was not
        // published stay set, so its changes are not lost.
        m_rowChanged.resize(blocks, 1);
        for (std::size_t i = 0; i < blocks; ++i)
            if (m_rows[i].size() != COLUMNS)
            {
                m_rows[i].resize(COLUMNS);
                m_rowChanged[i] = 1;
            }
        m_queuedRows.assign(blocks, 0);
        m_cluster.queryJobs(jobArguments(m_cluster.getUniqueId()), m_answer);
        // A queue that could not be asked may still hold the jobs.
        if (!m_cluster.getErrorMessage().empty())
        {
            queued = true;
            queueError = m_cluster.getErrorMessage();
        }
        // The answer is walked once as the tool wrote it: its records (cut at ";") and their
        // fields (cut at ",") are read where they stand, and only the fields a row shows are
        // decoded. UTF-8 never holds these two bytes inside a character, so the cuts fall where
        // they fall in the decoded answer.
        const std::string_view all(m_answer);
        // The fields point into m_answer, which must stay untouched while they are in use.
        std::vector<std::string_view> fields;
        String number;
        String scratch;
        const auto toInt = [&number](std::string_view field)
        {
            // Plain digits, as the tool writes its numbers, are read where they stand; nine of
            // them always fit.
            if (!field.empty() && field.size() <= 9 &&
                std::all_of(field.begin(), field.end(),
                            [](char c) { return c >= '0' && c <= '9'; }))
            {
                int value = 0;
                for (const char c : field)
                    value = value * 10 + (c - '0');
                return value;
            }
            // Signs, blanks and longer numbers take the general way.
            UTILITIES::decodeUtf8(field.data(), field.size(), number);
            return UTILITIES::toInt(number);
        };
        // An answer ending in ";" leaves start at the end of the text, which gives one more, empty
        // record; the field count below sorts it out.
        for (std::size_t start = 0; start <= all.size() && !all.empty();)
        {
            if (isStopped())
            {
                succeeded = false;
                break;
            }
            std::size_t end = all.find(';', start);
            if (end == std::string_view::npos)
                end = all.size();
            const std::string_view record = all.substr(start, end - start);
            start = end + 1;
            fields.clear();
            // A record with n commas gives n + 1 fields, empty ones included, so the positions
            // stay fixed.
            for (std::size_t from = 0;;)
            {
                const std::size_t comma = record.find(',', from);
                fields.push_back(record.substr(
                    from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
                if (comma == std::string_view::npos)
                    break;
                from = comma + 1;
            }
            // The status is the sixth field; shorter pieces, such as what follows the last ";",
            // are no job records.
            if (fields.size() < 6)
                continue;
            const int status = toInt(fields[5]);
            const String& state = stateTexts[status >= 1 && status <= 5 ? status : 0];
            const int job = toInt(fields[0]);
            // The job number is the index of the row, so a number outside the blocks must not
            // reach m_rows.
            if (job >= 0 && static_cast<std::size_t>(job) < blocks)
            {
                const auto j = static_cast<std::size_t>(job);
                CondorRow& row = m_rows[j];
                // The call stands before "|| changed" here and below; the other way round, a
                // change already found would skip the update of the later cells.
                bool changed = setDecoded(row[0], fields[0], scratch);
                changed = setDecoded(row[1], fields[1], scratch) || changed;
                // A computer is shown only when there are exactly seven fields and the last is not
                // empty.
                if (fields.size() == 7 && !fields[6].empty())
                    changed = setDecoded(row[2], fields[6], scratch) || changed;
                else
                    changed = setText(row[2], notAssignedText) || changed;
                // Minutes and seconds arrive as totals, so only their remainders are shown: 1
                // hour, 62 minutes and 3725 seconds give "1:02:05".
                UTILITIES::decodeUtf8(fields[2].data(), fields[2].size(), scratch);
                scratch += UTXT(':');
                appendTwoDigits(scratch, toInt(fields[3]) % 60);
                scratch += UTXT(':');
                appendTwoDigits(scratch, toInt(fields[4]) % 60);
                changed = setText(row[3], scratch) || changed;
                changed = setText(row[4], state) || changed;
                if (changed)
                    m_rowChanged[j] = 1;
                m_queuedRows[j] = 1;
            }
            // Also set for a job number without a row: the queue still holds something of this
            // submission.
            queued = true;
        }
        // Blocks without a queue record are "Open" until their files tell more. Where many are
        // asked about, their folders are looked up at once, and only where one is there are its
        // files asked about; a few are cheaper asked about directly.
        constexpr std::size_t ASKED_DIRECTLY = 32;
        std::size_t asked = 0;
        bool foldersRead = false;
        bool foldersListed = false;
        char digits[24];
        for (std::size_t i = 0; i < blocks && succeeded; ++i)
        {
            if (isStopped())
            {
                succeeded = false;
                break;
            }
            CondorRow& row = m_rows[i];
            bool changed = false;
            // Pointing at the row's own cell means that the state stays as the queue reported it.
            const String* state = &row[4];
            if (!m_queuedRows[i])
            {
                // The block's index serves as job number; 24 characters hold any 64-bit value.
                const char* const digitsEnd =
                    std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long>(i))
                        .ptr;
                changed = setDecoded(row[0], std::string_view(digits, digitsEnd - digits), scratch);
                changed = setText(row[1], dash) || changed;
                changed = setText(row[2], notAssignedText) || changed;
                changed = setText(row[3], dash) || changed;
                // Starts from "Open" again at each run, so the files are asked anew and a result
                // of the last run is not carried over.
                state = &openText;
            }
            if (*state == openText)
            {
                // The first 32 open blocks are asked about directly and the 33rd triggers the
                // listing. It is tried once; if it fails, the remaining blocks are asked about
                // directly as well.
                if (!foldersRead && ++asked > ASKED_DIRECTLY)
                {
                    foldersListed = m_cluster.listBlockFolders(m_blockFolders);
                    foldersRead = true;
                }
                if (foldersListed && !m_blockFolders[i])
                    state = &openText;
                else if (m_cluster.hasProtocolFile(i))
                    state =
                        m_cluster.hasFailedListFile(i) ? &processedWithErrorsText : &processedText;
                else if (m_cluster.hasConsoleOutput(i))
                    state = &canceledText;
            }
            if (state != &row[4])
                changed = setText(row[4], *state) || changed;
            if (changed)
                m_rowChanged[i] = 1;
        }
    }

    // Taken only now, so the getters do not have to wait while the queue and the files are asked.
    QMutexLocker lock(&m_mutex);
    // A folder chosen meanwhile makes these results stale.
    if (succeeded && !isStopped() && generation == m_generation)
    {
        m_jobCountText = QString::number(m_rows.size());
        // Needs the lock held here, since it changes the list that setWorkingFolder() clears.
        publishRows();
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

void CondorJobThread::publishRows()
{
    // If row 2 alone changed since publication 7, just that row is copied, m_changedRows holds 2,
    // m_changesSince becomes 7 and the new publication is 8.
    const unsigned long previous = m_publication;
    m_changedRows.clear();
    if (m_listIntact && m_jobList.size() == m_rows.size())
    {
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (m_rowChanged[i])
            {
                m_jobList[i] = m_rows[i];
                m_changedRows.push_back(i);
            }
        m_changesSince = previous;
    }
    else
    {
        m_jobList = m_rows;
        // 0 tells the reader that the changed rows, left empty here, cannot be relied on and the
        // whole list must be compared.
        m_changesSince = 0;
    }
    // Cleared only after the rows were handed over; an unpublished run leaves its flags for the
    // next one.
    std::fill(m_rowChanged.begin(), m_rowChanged.end(), 0);
    m_listIntact = true;
    m_publication = previous + 1;
}
} // namespace GUI
