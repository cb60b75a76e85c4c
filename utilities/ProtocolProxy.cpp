/*
 * Hands each plain-text write to the same overload of the target, or drops it without one. Format
 * lines are rendered by the base class first and arrive here as levelled text; open is not
 * forwarded.
 */
#include "ProtocolProxy.h"

namespace UTILITIES
{
ProtocolProxy::ProtocolProxy(Protocol* target) : m_target(target) {}

void ProtocolProxy::writeLine(const std::string& text)
{
    if (m_target)
        m_target->writeLine(text);
}

void ProtocolProxy::writeLine(const std::wstring& text)
{
    if (m_target)
        m_target->writeLine(text);
}

void ProtocolProxy::writeLine(const std::string& text, unsigned int level)
{
    if (m_target)
        m_target->writeLine(text, level);
}

void ProtocolProxy::writeLine(const std::wstring& text, unsigned int level)
{
    if (m_target)
        m_target->writeLine(text, level);
}
} // namespace UTILITIES
