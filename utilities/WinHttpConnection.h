#pragma once

#include "WinHttpHandle.h"

namespace UTILITIES
{
class WinHttpSession;

// The server and port that requests are sent to. The server name may begin with "https://".
class WinHttpConnection : public WinHttpHandle
{
public:
    bool Initialize(const String& serverName, unsigned int port, const WinHttpSession& session);
};
} // namespace UTILITIES
