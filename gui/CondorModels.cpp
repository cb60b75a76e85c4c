/*
 * Fires a model's refresh timer as single shots, so each further run needs another start();
 * stopAll() only asks the worker to end, waitForThread() blocks until it has.
 */
#include "CondorModels.h"

#include "CondorThread.h"

namespace GUI
{
CondorModels::CondorModels(CondorThread* thread) : m_thread(thread) { m_timer.setSingleShot(true); }

void CondorModels::start() { m_timer.start(m_interval); }

void CondorModels::stop() { m_timer.stop(); }

void CondorModels::stopAll()
{
    m_timer.stop();
    if (m_thread)
        m_thread->setStopped(true);
}

void CondorModels::waitForThread()
{
    if (m_thread)
        m_thread->wait();
}
} // namespace GUI
