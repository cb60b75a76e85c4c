#pragma once

#include "Protocol.h"

#include <string>

namespace UTILITIES
{
// Forwards every line to another protocol, which it never owns; the target applies its own
// level. Handed to batch programs and scripts, which own the proxy, not the protocol behind it.
class ProtocolProxy : public Protocol
{
public:
    // target may be null: every line is then dropped.
    explicit ProtocolProxy(Protocol* target);
    ProtocolProxy(const ProtocolProxy&) = default;
    ProtocolProxy& operator=(const ProtocolProxy&) = default;
    ~ProtocolProxy() override = default;

    using Protocol::writeLine;

    void writeLine(const std::string& text) override;
    void writeLine(const std::wstring& text) override;
    void writeLine(const std::string& text, unsigned int level) override;
    void writeLine(const std::wstring& text, unsigned int level) override;

private:
    Protocol* m_target;
};
} // namespace UTILITIES
