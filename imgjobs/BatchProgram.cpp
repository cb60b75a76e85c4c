/*
 * Holds what the programs share: the protocol that both writeLine methods write to, the
 * pass-through of the progress handler, and the guard that turns an exception into a protocol line
 * and false. The protocol pointer set here is never null: it points either at the built-in member
 * or at a protocol handed over by the caller, and only the latter is deleted.
 */
#include "BatchProgram.h"

#include "platform/imagine/Environment.h"

#include <exception>

namespace IMGJOBS
{
// Only the address of m_defaultProtocol is taken here: the member is declared after m_protocol and
// is not constructed yet, so nothing may write through the pointer at this point.
BatchProgram::BatchProgram() : m_protocol(&m_defaultProtocol) {}

BatchProgram::~BatchProgram()
{
    if (!usesDefaultProtocol())
        delete m_protocol;
}

void BatchProgram::setProgressHandler(UTILITIES::ProgressHandler* handler)
{
    Progressor::setProgressHandler(handler);
}

void BatchProgram::resetProgressHandler() { Progressor::resetProgressHandler(); }

bool BatchProgram::runProgram(ParameterMap /*parameters*/) { return true; }

bool BatchProgram::setProtocol(UTILITIES::Protocol* protocol)
{
    // The protocol in use again: deleting it first would leave the program pointing at a
    // destroyed protocol.
    if (protocol == m_protocol)
        return true;
    if (!usesDefaultProtocol())
        delete m_protocol;
    m_protocol = protocol != nullptr ? protocol : &m_defaultProtocol;
    return true;
}

void BatchProgram::writeLine(const std::string& text) const { m_protocol->writeLine(text); }

void BatchProgram::writeLine(const std::string& text, unsigned int level) const
{
    m_protocol->writeLine(text, level);
}

bool BatchProgram::runGuarded(const std::function<bool()>& work, bool readsImages)
{
    // The driver registration is inside the try as well, so an exception from it also ends as a
    // line and false.
    try
    {
        // The start registers GDAL's drivers only when a run needs them.
        if (readsImages)
            IMAGINE::ensureGdal();
        return work();
    }
    catch (const std::exception& exception)
    {
        writeLine(getProgramName() + ": unexpected failure: " + exception.what());
    }
    catch (...)
    {
        writeLine(getProgramName() + ": unexpected failure.");
    }
    return false;
}

void BatchProgram::setStatus(const std::string& status) { getProgressHandler()->setStatus(status); }
} // namespace IMGJOBS
