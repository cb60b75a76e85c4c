/*
 * Performs one chosen action on a submission or job in its own thread. The caller sets action,
 * folder, job and protocol before the start; run() reads them, calls the cluster and writes either
 * the error or the output to the protocol. Files are shown through a replaceable opener shared by
 * all instances.
 */
#include "CondorUserInteractionThread.h"

#include "QtTextHelpers.h"
#include "utilities/StringHelpers.h"

#include <QDesktopServices>
#include <QDir>

#include <algorithm>

namespace GUI
{
namespace
{
CondorUserInteractionThread::FileOpener& fileOpener()
{
    static CondorUserInteractionThread::FileOpener opener = [](const QUrl& url)
    { QDesktopServices::openUrl(url); };
    return opener;
}
} // namespace

void CondorUserInteractionThread::setFileOpener(FileOpener opener)
{
    // An empty opener restores the desktop's default instead of leaving a function that would
    // throw when called.
    fileOpener() =
        opener ? std::move(opener) : [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void CondorUserInteractionThread::openFile(const UTILITIES::String& path)
{
    fileOpener()(QUrl::fromLocalFile(QDir::toNativeSeparators(toQString(path))));
}

void CondorUserInteractionThread::run()
{
    // A cluster object per action, so that no output of an earlier action is reported again.
    CondorCluster cluster(m_cluster.getBinDirectory());
    cluster.setWorkingFolder(m_folder);
    bool result = false;
    // Negative numbers are raised to 0 first: -1 cast directly to std::size_t would become the
    // largest block number.
    const std::size_t block = static_cast<std::size_t>(std::max(0, UTILITIES::toInt(m_job)));
    // Deleting needs only the working folder. The other actions run after readInfo has succeeded;
    // if it fails, the switch is skipped and the error is written below.
    if (m_action == DELETE_SUBMISSION)
        result = cluster.removeWorkingFolder();
    else if ((result = cluster.readInfo()))
    {
        switch (m_action)
        {
        case SHOW_LOG:
            openFile(cluster.getLogFile().getFullPath());
            break;
        case RESTART_SUBMISSION:
            result = cluster.submit();
            break;
        case STOP_SUBMISSION:
            result = cluster.removeCluster();
            break;
        case RESTART_JOB:
            result = cluster.resubmitJob(m_job);
            break;
        case STOP_JOB:
            result = cluster.removeJobs(false, m_job);
            break;
        case FORCE_STOP_JOB:
            result = cluster.removeJobs(true, m_job);
            break;
        case SHOW_JOB_PROTOCOL:
            openFile(cluster.getProtocolFile(block).getFullPath());
            break;
        case SHOW_FAILED_RECORDS:
            openFile(cluster.getFailedListFile(block).getFullPath());
            break;
        default:
            break;
        }
    }
    if (!result)
        m_protocol->writeLine(cluster.getErrorMessage(), 1);
    else if (!cluster.getOutput().empty())
        m_protocol->writeLine(cluster.getOutput(), 1);
}
} // namespace GUI
