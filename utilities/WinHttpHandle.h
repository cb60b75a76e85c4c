#pragma once

#include "ErrorHandler.h"
#include "String.h"

#include <http/WinHttp.h>

namespace UTILITIES
{
// Owns one handle of the HTTP layer (session, connection or request) and closes it on
// destruction. Failures leave "Error in <class>::<operation>, Error code: <name>" as error text.
class WinHttpHandle : public ErrorHandler
{
public:
    WinHttpHandle() = default;
    WinHttpHandle(const WinHttpHandle&) = delete;
    WinHttpHandle& operator=(const WinHttpHandle&) = delete;
    virtual ~WinHttpHandle();

    void close();
    // Closes the held handle and takes the new one; false when it is null.
    bool attach(HTTP::HINTERNET handle);
    HTTP::HINTERNET getHandle() const { return m_handle; }
    bool isAsynchronous() const { return m_asynchronous; }

    bool SetOption(HTTP::DWORD option, const void* buffer, HTTP::DWORD length);
    bool setConnectTimeout(HTTP::DWORD milliseconds);

    // The error constant's name without "ERROR_", or "Unknown WinHTTP error code.".
    static String getErrorCodeName(HTTP::DWORD code);

protected:
    // The text "<prefix>Error code: <name of the thread's last error>".
    static String lastErrorText(const char* prefix);

    bool m_asynchronous = false;

private:
    HTTP::HINTERNET m_handle = nullptr;
};
} // namespace UTILITIES
