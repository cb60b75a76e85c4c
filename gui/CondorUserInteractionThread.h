#pragma once

#include "CondorThread.h"
#include "utilities/Protocol.h"

#include <QUrl>

#include <functional>

namespace GUI
{
// Carries out one user action of the HTCondor monitor on a submission or job and writes its
// result to the protocol. Actions: 0 show the log, 1 restart the submission, 2 stop it, 3 delete
// its folder, 4 restart a job, 5 stop a job, 6 force-stop a job, 7 show a job's protocol, 8 show
// a job's failed records.
class CondorUserInteractionThread : public CondorThread
{
    Q_OBJECT

public:
    enum Action
    {
        SHOW_LOG = 0,
        RESTART_SUBMISSION = 1,
        STOP_SUBMISSION = 2,
        DELETE_SUBMISSION = 3,
        RESTART_JOB = 4,
        STOP_JOB = 5,
        FORCE_STOP_JOB = 6,
        SHOW_JOB_PROTOCOL = 7,
        SHOW_FAILED_RECORDS = 8,
    };
    using FileOpener = std::function<void(const QUrl&)>;

    using CondorThread::CondorThread;

    void setAction(int action) { m_action = action; }
    void setFolder(const UTILITIES::String& folder) { m_folder = folder; }
    void setJob(const UTILITIES::String& job) { m_job = job; }
    // Not owned; null selects a protocol that writes nowhere.
    void setProtocol(UTILITIES::Protocol* protocol)
    {
        m_protocol = protocol ? protocol : &m_silentProtocol;
    }

    // How files are shown: the desktop's default application unless replaced (by tests).
    static void setFileOpener(FileOpener opener);

    void run() override;

private:
    void openFile(const UTILITIES::String& path);

    UTILITIES::Protocol m_silentProtocol;
    UTILITIES::Protocol* m_protocol = &m_silentProtocol;
    UTILITIES::String m_folder;
    UTILITIES::String m_job;
    int m_action = SHOW_LOG;
};
} // namespace GUI
