/*
 * Passes lines on to an inner protocol and, on destruction, deletes that protocol if the shared
 * registry lists its pointer.
 */
#include "ImagineProtocolProxy.h"

namespace IMGJOBS
{
ImagineProtocolProxy::~ImagineProtocolProxy()
{
    auto& registry = ownedProtocolRegistry();
    const auto found = registry.find(m_inner);
    if (m_inner != nullptr && found != registry.end())
    {
        // The entry is removed before the delete, so the registry keeps no pointer to a destroyed
        // protocol and another proxy for the same one finds no entry and does not delete it again.
        registry.erase(found);
        delete m_inner;
    }
}

std::set<const UTILITIES::Protocol*>& ImagineProtocolProxy::ownedProtocolRegistry()
{
    static std::set<const UTILITIES::Protocol*> registry;
    return registry;
}

void ImagineProtocolProxy::writeLine(const std::string& text)
{
    if (m_inner != nullptr)
        m_inner->writeLine(text);
}

void ImagineProtocolProxy::writeLine(const std::wstring& text)
{
    if (m_inner != nullptr)
        m_inner->writeLine(text);
}

void ImagineProtocolProxy::writeLine(const std::string& text, unsigned int level)
{
    if (m_inner != nullptr)
        m_inner->writeLine(text, level);
}

void ImagineProtocolProxy::writeLine(const std::wstring& text, unsigned int level)
{
    if (m_inner != nullptr)
        m_inner->writeLine(text, level);
}
} // namespace IMGJOBS
