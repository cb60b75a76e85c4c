#include "CondorThread.h"

namespace GUI
{
CondorThread::CondorThread(const UTILITIES::String& binDirectory) : m_cluster(binDirectory) {}

// A worker is only destroyed after its model or window waited for it.
CondorThread::~CondorThread() { wait(); }
} // namespace GUI
