#pragma once

#include "utilities/Protocol.h"

#include <set>

namespace IMGJOBS
{
// Forwards every line to an inner protocol, unchanged; lines are dropped without one. The inner
// protocol is deleted with the proxy only when it is registered in ownedProtocolRegistry(),
// which nothing in the library fills, so in practice the proxy never deletes it.
class ImagineProtocolProxy : public UTILITIES::Protocol
{
public:
    explicit ImagineProtocolProxy(UTILITIES::Protocol* inner) : m_inner(inner) {}
    ImagineProtocolProxy(const ImagineProtocolProxy&) = delete;
    ImagineProtocolProxy& operator=(const ImagineProtocolProxy&) = delete;
    ~ImagineProtocolProxy() override;

    using Protocol::writeLine;
    void writeLine(const std::string& text) override;
    void writeLine(const std::wstring& text) override;
    void writeLine(const std::string& text, unsigned int level) override;
    void writeLine(const std::wstring& text, unsigned int level) override;

    static std::set<const UTILITIES::Protocol*>& ownedProtocolRegistry();

private:
    UTILITIES::Protocol* m_inner;
};
} // namespace IMGJOBS
