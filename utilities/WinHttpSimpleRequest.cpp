/*
 * Fills in the hooks of a send: the answer text is emptied at the start and then appended to,
 * while the stored body supplies both the announced length and the bytes written.
 */
#include "WinHttpSimpleRequest.h"

namespace UTILITIES
{
void WinHttpSimpleRequest::setPOSTData(const std::string& data)
{
    // On a request that is not a POST the data is dropped silently.
    if (isPOST())
        m_postData = data;
}

bool WinHttpSimpleRequest::onRequestStart()
{
    m_response.clear();
    return true;
}

bool WinHttpSimpleRequest::appendResponse(const String& text)
{
    m_response += text;
    return true;
}

void WinHttpSimpleRequest::onRequestFinished(bool) {}

HTTP::DWORD WinHttpSimpleRequest::getPOSTDataLength() const
{
    return static_cast<HTTP::DWORD>(m_postData.size());
}

bool WinHttpSimpleRequest::sendPOSTData(bool& moreToWrite)
{
    // One write carries the whole body, so no further call is requested.
    moreToWrite = false;
    if (isPOST() && !m_postData.empty())
        return writePOSTData(m_postData.data(), static_cast<HTTP::DWORD>(m_postData.size()));
    return true;
}

std::vector<std::string> WinHttpSimpleRequest::getAdditionalHeaders() const
{
    return {"Content-Type: application/x-www-form-urlencoded"};
}
} // namespace UTILITIES
