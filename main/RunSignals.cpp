#include "RunSignals.h"

#include "utilities/BatchJob.h"
#include "utilities/ProgressHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace ORVANE
{
namespace
{
std::atomic<UTILITIES::ProgressHandler*> g_progress{nullptr};
std::atomic<int> g_signalsSeen{0};

void writeError(const char* text, std::size_t length)
{
    ssize_t ignored = ::write(STDERR_FILENO, text, length);
    (void)ignored;
}

// While a run stops, a call that waits on something outside (a named pipe beside an image, a
// device) is interrupted every second, also one entered after the stop signal came: it fails with
// EINTR, and the run reaches its next interruption point instead of waiting there for ever.
constexpr unsigned int INTERRUPT_SECONDS = 1;

void onInterruptTick(int)
{
    const int savedErrno = errno;
    ::alarm(INTERRUPT_SECONDS);
    errno = savedErrno;
}

// Async-signal-safe only: atomics, kill, write, signal, raise, alarm.
void onStopSignal(int signal)
{
    const int savedErrno = errno;
    UTILITIES::BatchJob::stopAllPrograms();
    if (g_signalsSeen.fetch_add(1) > 0)
    {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    if (UTILITIES::ProgressHandler* progress = g_progress.load())
        progress->requestStop();
    ::alarm(INTERRUPT_SECONDS);
    static const char MESSAGE[] = "\nOrvane: stopping the run; a second signal ends it at once.\n";
    writeError(MESSAGE, sizeof MESSAGE - 1);
    errno = savedErrno;
}
} // namespace

void stopRunOnSignals(UTILITIES::ProgressHandler* progress)
{
    g_progress.store(progress);
    struct sigaction action
    {
    };
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: waiting calls return with EINTR (see onInterruptTick).
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    struct sigaction tick
    {
    };
    tick.sa_handler = &onInterruptTick;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;
    ::sigaction(SIGALRM, &tick, nullptr);
}
} // namespace ORVANE
