/*
 * Opens a handler sub-range in the constructor and closes it in the destructor, with the observer
 * link clearing the pointer if the handler goes first.
 */
#include "ProgressInterval.h"

#include "ProgressHandler.h"

namespace UTILITIES
{
ProgressInterval::ProgressInterval(double start, double end, ProgressHandler* handler)
    : m_handler(handler)
{
    if (!m_handler)
        return;
    m_handler->attach(this);
    m_handler->pushInterval(start, end);
    m_handler->setProgress(0);
}

ProgressInterval::~ProgressInterval()
{
    if (!m_handler)
        return;
    // Must precede popInterval: in a 0..50 range under the root this reports 50, afterwards it
    // would report 100.
    m_handler->setProgress(100);
    m_handler->popInterval();
    m_handler->detach(this);
}

void ProgressInterval::setInterval(double start, double end)
{
    if (!m_handler)
        return;
    m_handler->replaceInterval(start, end);
    m_handler->setProgress(0);
}

void ProgressInterval::subjectDeleted(Subject*)
{
    if (!m_handler)
        return;
    m_handler->detach(this);
    m_handler = nullptr;
}
} // namespace UTILITIES
