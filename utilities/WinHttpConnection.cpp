/*
 * Opens the connection handle for a server and port within a session, and takes over the session's
 * asynchronous flag, which requests copy in turn.
 */
#include "WinHttpConnection.h"

#include "StringHelpers.h"
#include "WinHttpSession.h"

namespace UTILITIES
{
bool WinHttpConnection::Initialize(const String& serverName, unsigned int port,
                                   const WinHttpSession& session)
{
    m_asynchronous = session.isAsynchronous();
    // Checked before the cast, because 65536 would wrap to 0 in a 16-bit port.
    if (port > 65535)
    {
        setErrorMessage(UTXT("Error in WinHttpConnection::Initialize, Error code: ") +
                        getErrorCodeName(HTTP::ERROR_WINHTTP_INVALID_URL));
        close();
        return false;
    }
    if (attach(HTTP::WinHttpConnect(session.getHandle(), wideToNarrow(serverName),
                                    static_cast<HTTP::INTERNET_PORT>(port))))
        return true;
    setErrorMessage(lastErrorText("Error in WinHttpConnection::Initialize, "));
    return false;
}
} // namespace UTILITIES
