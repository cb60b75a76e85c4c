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
// at once. The progress handler must live until the process ends.
void stopRunOnSignals(UTILITIES::ProgressHandler* progress);
} // namespace ORVANE
