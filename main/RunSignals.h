#pragma once

namespace UTILITIES
{
class ProgressHandler;
}

namespace ORVANE
{
// SIGINT and SIGTERM of a batch run (Ctrl+C, a batch system evicting the job): the first stops
// the run as Cancel does and ends the process groups of the programs it started; from then on
// SIGALRM interrupts every second whatever call the run waits in. A second one ends the process
// at once. The progress handler (may be null) must live until the process ends.
// When wakeFd is not negative, the first signal also writes one byte to it: the window, whose
// run the handler cannot reach, learns of the signal there.
void stopRunOnSignals(UTILITIES::ProgressHandler* progress, int wakeFd = -1);
} // namespace ORVANE
