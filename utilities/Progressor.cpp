#include "Progressor.h"

namespace UTILITIES
{
Progressor::Progressor() : m_progressHandler(&m_ownProgressHandler) {}

Progressor::~Progressor()
{
    if (m_progressHandler != &m_ownProgressHandler)
        m_progressHandler->detach(this);
}

void Progressor::subjectDeleted(Subject* subject)
{
    // Only the loss of the current handler matters; another subject that goes away has already
    // forgotten this observer.
    if (subject == m_progressHandler)
        resetProgressHandler();
}

void Progressor::setProgressHandler(ProgressHandler* handler)
{
    resetProgressHandler();
    if (!handler)
        return;
    m_progressHandler = handler;
    handler->attach(this);
}

void Progressor::resetProgressHandler()
{
    if (m_progressHandler != &m_ownProgressHandler)
        m_progressHandler->detach(this);
    m_progressHandler = &m_ownProgressHandler;
}
} // namespace UTILITIES
