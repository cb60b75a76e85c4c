/*
 * Opens the session handle through WinHttpOpen; when attach reports failure, the error text is
 * stored on the object and false returned.
 */
#include "WinHttpSession.h"

namespace UTILITIES
{
bool WinHttpSession::Initialize(bool asynchronous)
{
    m_asynchronous = asynchronous;
    if (attach(HTTP::WinHttpOpen(std::string(), HTTP::WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 asynchronous ? HTTP::WINHTTP_FLAG_ASYNC : 0)))
        return true;
    setErrorMessage(lastErrorText("Error in WinHttpSession::Initialize, "));
    return false;
}
} // namespace UTILITIES
