#pragma once

#include "WinHttpHandle.h"

namespace UTILITIES
{
// An HTTP session with the default proxy configuration; connections are opened on it.
class WinHttpSession : public WinHttpHandle
{
public:
    // The HTTP layer offers synchronous sessions only; asking for an asynchronous one fails.
    bool Initialize(bool asynchronous);
};
} // namespace UTILITIES
