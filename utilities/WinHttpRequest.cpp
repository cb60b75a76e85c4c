/*
 * Sends one GET or POST over a connection and collects the answer. InitializeGET or InitializePOST
 * must come first, as they open the handle that sendRequest works on. sendRequest sends headers
 * and body, waits for the status and, on 401 or 407, lets analyseServerResponse pick an
 * authentication scheme and sends again on the same handle. After a 200 the body gathers block by
 * block in m_responseStream, is converted to text in one piece and goes to appendResponse. The
 * chosen schemes stay in the members, so a later request by the same object uses them from the
 * start.
 */
#include "WinHttpRequest.h"

#include "StringHelpers.h"
#include "WinHttpConnection.h"

#include <algorithm>
#include <new>

namespace UTILITIES
{
namespace
{
// Of the schemes the server offers, the first of Basic, Negotiate, NTLM, Passport, Digest.
HTTP::DWORD chooseScheme(HTTP::DWORD supported)
{
    for (HTTP::DWORD scheme : {HTTP::WINHTTP_AUTH_SCHEME_BASIC, HTTP::WINHTTP_AUTH_SCHEME_NEGOTIATE,
                               HTTP::WINHTTP_AUTH_SCHEME_NTLM, HTTP::WINHTTP_AUTH_SCHEME_PASSPORT,
                               HTTP::WINHTTP_AUTH_SCHEME_DIGEST})
    {
        if (supported & scheme)
            return scheme;
    }
    // None of the known schemes is offered. With 0 stored as the scheme, sendHeadersAndCredentials
    // sets no credentials for that target.
    return 0;
}

// How many answers in a row with the same 401 or 407 lead to another attempt. Three 401 are each
// followed by a new send and the fourth ends the request; a 407 in between starts the count again
// at 1.
constexpr int MAX_STATUS_REPEATS = 3;
} // namespace

// With a scheme other than 0, Initialize already sets the credentials. With 0 they wait until a
// 401 answer makes analyseServerResponse choose a scheme.
void WinHttpRequest::setCredentials(const String& user, const String& password, HTTP::DWORD scheme)
{
    m_user = user;
    m_password = password;
    m_serverScheme = scheme;
}

bool WinHttpRequest::InitializePOST(const String& objectPath, const WinHttpConnection& connection)
{
    m_post = true;
    return Initialize(objectPath, UTXT("POST"), connection);
}

bool WinHttpRequest::InitializeGET(const String& objectPath, const WinHttpConnection& connection)
{
    m_post = false;
    return Initialize(objectPath, UTXT("GET"), connection);
}

bool WinHttpRequest::Initialize(const String& objectPath, const String& verb,
                                const WinHttpConnection& connection)
{
    m_asynchronous = connection.isAsynchronous();
    // attach closes the handle of an earlier request, so the same object can be initialized again.
    if (!attach(HTTP::WinHttpOpenRequest(connection.getHandle(), wideToNarrow(verb),
                                         wideToNarrow(objectPath), 0)))
    {
        setErrorMessage(lastErrorText("Error in WinHttpRequest::Initialize, "));
        return false;
    }
    // Credentials are set here only if user, password and scheme are all present; otherwise the
    // request is opened without them and still counts as initialized.
    if (!m_user.empty() && !m_password.empty() && m_serverScheme != 0 &&
        !HTTP::WinHttpSetCredentials(getHandle(), m_authTarget, m_serverScheme,
                                     wideToNarrow(m_user), wideToNarrow(m_password)))
    {
        setErrorMessage(lastErrorText("Error in WinHttpRequest::sendRequest, "));
        return false;
    }
    return true;
}

bool WinHttpRequest::sendPOSTData(bool& moreToWrite)
{
    moreToWrite = false;
    return true;
}

bool WinHttpRequest::writePOSTData(const void* data, HTTP::DWORD length)
{
    HTTP::DWORD written = 0;
    if (HTTP::WinHttpWriteData(getHandle(), data, length, &written))
        return true;
    setErrorMessage(lastErrorText("Error in WinHttpRequest::writePOSTData, "));
    return false;
}

bool WinHttpRequest::readDataBlock(HTTP::DWORD length)
{
    try
    {
        // The buffer grows but does not shrink, so later blocks reuse it. The extra byte stays
        // zero behind the data: a block of 100 bytes needs 101.
        if (m_readBuffer.size() < static_cast<std::size_t>(length) + 1)
            m_readBuffer.resize(static_cast<std::size_t>(length) + 1);
    }
    catch (const std::bad_alloc&)
    {
        setErrorMessage(UTXT("Out of memory"));
        return false;
    }
    std::fill_n(m_readBuffer.begin(), static_cast<std::size_t>(length) + 1, '\0');
    HTTP::DWORD read = 0;
    if (!HTTP::WinHttpReadData(getHandle(), m_readBuffer.data(), length, read))
    {
        setErrorMessage(lastErrorText("Error in WinHttpRequest::readDataBlock, "));
        return false;
    }
    // Every byte counts, zero bytes included: the answer is decoded only once it is complete,
    // so that a character split between two blocks survives.
    m_responseStream.append(m_readBuffer.data(), read);
    return true;
}

// Sorts the answer into three cases for sendRequest: true without retry means the body can be
// read, true with retry means send again, false ends the request. The result has to be tested
// before retry, which is also set when a 401 or 407 fails.
bool WinHttpRequest::analyseServerResponse(bool& retry)
{
    retry = false;
    HTTP::DWORD status = 0;
    if (!HTTP::WinHttpQueryHeaders(
            getHandle(), HTTP::WINHTTP_QUERY_STATUS_CODE | HTTP::WINHTTP_QUERY_FLAG_NUMBER, status))
    {
        setErrorMessage(lastErrorText("Error in WinHttpRequest::OnCallback, "));
        return false;
    }
    if (status == 200)
    {
        countStatus(status);
        return true;
    }
    const String statusText =
        UTXT("Error in WinHttpRequest::analyseServerResponse, Http error code: ") +
        toString(static_cast<unsigned int>(status));
    if (status != 401 && status != 407)
    {
        setErrorMessage(statusText);
        return false;
    }
    retry = true;
    HTTP::DWORD supported = 0;
    HTTP::DWORD first = 0;
    HTTP::DWORD target = 0;
    if (!HTTP::WinHttpQueryAuthSchemes(getHandle(), supported, first, target))
    {
        setErrorMessage(statusText);
        return false;
    }
    // 401 comes from the server and 407 from a proxy, so each has its own scheme. The target is
    // kept only for the server, as the proxy credentials are set with a fixed target.
    if (status == 401)
    {
        m_serverScheme = chooseScheme(supported);
        m_authTarget = target;
    }
    else
        m_proxyScheme = chooseScheme(supported);
    countStatus(status);
    return m_statusRepeats <= MAX_STATUS_REPEATS;
}

void WinHttpRequest::countStatus(HTTP::DWORD status)
{
    if (status == m_lastStatus)
        ++m_statusRepeats;
    else
    {
        m_lastStatus = status;
        m_statusRepeats = 1;
    }
}

// Serves the first send and each repeat. The credentials have to be on the handle before
// WinHttpSendRequest, or the request would go out without them.
bool WinHttpRequest::sendHeadersAndCredentials()
{
    HTTP::HINTERNET handle = getHandle();
    if (m_proxyScheme != 0 &&
        !HTTP::WinHttpSetCredentials(handle, HTTP::WINHTTP_AUTH_TARGET_PROXY, m_proxyScheme,
                                     wideToNarrow(m_proxyUser), wideToNarrow(m_proxyPassword)))
    {
        setErrorMessage(lastErrorText("Error in WinHttpRequest::sendRequest, "));
        return false;
    }
    if (m_serverScheme != 0 &&
        !HTTP::WinHttpSetCredentials(handle, m_authTarget, m_serverScheme, wideToNarrow(m_user),
                                     wideToNarrow(m_password)))
    {
        setErrorMessage(lastErrorText("Error in WinHttpRequest::sendRequest, "));
        return false;
    }
    for (const std::string& header : getAdditionalHeaders())
        HTTP::WinHttpAddRequestHeaders(handle, header, HTTP::WINHTTP_ADDREQ_FLAG_ADD);
    // The total length is announced with the headers while the body follows separately, so
    // getPOSTDataLength has to agree with what sendPOSTData writes. A GET announces 0.
    if (!HTTP::WinHttpSendRequest(handle, nullptr, 0, m_post ? getPOSTDataLength() : 0))
    {
        setErrorMessage(lastErrorText("Error in WinHttpRequest::sendRequest, "));
        return false;
    }
    return true;
}

// Takes its text from the thread's last error, so another call in between could replace the cause.
// Returns false so that the caller can assign it to ok.
bool WinHttpRequest::failSend()
{
    setErrorMessage(UTXT("Error in WinHttpRequest::sendRequest, Error: ") +
                    getErrorCodeName(HTTP::GetLastError()));
    return false;
}

bool WinHttpRequest::sendRequest()
{
    // Ends a series of 401 or 407 left by an earlier request, so that this one has its full number
    // of attempts.
    countStatus(200);
    m_responseStream.clear();
    if (!onRequestStart())
        return false;
    // onRequestFinished is not called when the request ends here or in onRequestStart; it is
    // called once this first send has succeeded.
    if (!sendHeadersAndCredentials())
        return false;

    bool ok = true;
    bool moreToWrite = false;
    if (m_post && !sendPOSTData(moreToWrite))
        ok = failSend();
    while (ok)
    {
        bool retry = false;
        if (!HTTP::WinHttpReceiveResponse(getHandle()))
        {
            // The layer connects only when the answer is awaited; a server that cannot be
            // reached is still reported as the failure of sending the request.
            const HTTP::DWORD error = HTTP::GetLastError();
            if (error == HTTP::ERROR_WINHTTP_CANNOT_CONNECT ||
                error == HTTP::ERROR_WINHTTP_NAME_NOT_RESOLVED)
            {
                setErrorMessage(lastErrorText("Error in WinHttpRequest::sendRequest, "));
                ok = false;
            }
            else
                ok = failSend();
            break;
        }
        if (!analyseServerResponse(retry))
        {
            ok = failSend();
            break;
        }
        if (retry)
        {
            if (!sendHeadersAndCredentials() || (m_post && !sendPOSTData(moreToWrite)))
                ok = failSend();
            // Goes back to the loop condition, so a failed repeat, with ok now false, ends the
            // loop, and a successful one waits for the next answer.
            continue;
        }
        for (;;)
        {
            HTTP::DWORD available = 0;
            if (!HTTP::WinHttpQueryDataAvailable(getHandle(), available))
            {
                setErrorMessage(lastErrorText("Error in WinHttpRequest::sendRequest, "));
                ok = false;
                break;
            }
            // Zero bytes available marks the end of the body.
            if (available == 0)
                break;
            if (!readDataBlock(available))
            {
                ok = false;
                break;
            }
        }
        break;
    }
    // Done before onRequestFinished, so that it receives the final result, including a failure of
    // appendResponse.
    if (ok)
        ok = appendResponse(narrowToWide(m_responseStream));
    onRequestFinished(ok);
    return ok;
}
} // namespace UTILITIES
