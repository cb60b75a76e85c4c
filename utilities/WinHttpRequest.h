#pragma once

#include "WinHttpHandle.h"

#include <string>
#include <vector>

namespace UTILITIES
{
class WinHttpConnection;

// One HTTP request on a connection, sent synchronously: it answers authentication challenges,
// accepts status 200 only, reads the whole answer and hands it to appendResponse of the derived
// class. Call order: setCredentials, InitializePOST or InitializeGET, setConnectTimeout, the
// derived class's body setter, sendRequest.
class WinHttpRequest : public WinHttpHandle
{
public:
    ~WinHttpRequest() override = default;

    // scheme is a WINHTTP_AUTH_SCHEME_* value; 0 leaves the choice to the server's challenge.
    void setCredentials(const String& user, const String& password, HTTP::DWORD scheme);
    bool InitializePOST(const String& objectPath, const WinHttpConnection& connection);
    bool InitializeGET(const String& objectPath, const WinHttpConnection& connection);
    bool Initialize(const String& objectPath, const String& verb,
                    const WinHttpConnection& connection);
    bool sendRequest();

protected:
    // Prepares for a new answer; false stops the send.
    virtual bool onRequestStart() = 0;
    // Receives the whole answer, decoded from UTF-8; its result is the send's result.
    virtual bool appendResponse(const String& text) = 0;
    // Called once at the end of every send that reached the server.
    virtual void onRequestFinished(bool success) = 0;
    virtual HTTP::DWORD getPOSTDataLength() const { return 0; }
    virtual bool sendPOSTData(bool& moreToWrite);
    // Header lines sent with every request.
    virtual std::vector<std::string> getAdditionalHeaders() const { return {}; }

    bool isPOST() const { return m_post; }
    bool writePOSTData(const void* data, HTTP::DWORD length);
    bool readDataBlock(HTTP::DWORD length);
    // False for any status but 200; retry is set for a 401 or 407 that may be answered with
    // credentials, until the same challenge has come more than three times in a row.
    bool analyseServerResponse(bool& retry);

private:
    bool sendHeadersAndCredentials();
    bool failSend();
    void countStatus(HTTP::DWORD status);

    std::vector<char> m_readBuffer;
    // The raw bytes of the answer, collected over every block of one send.
    std::string m_responseStream;
    bool m_post = false;
    String m_proxyUser;
    String m_proxyPassword;
    HTTP::DWORD m_proxyScheme = 0;
    String m_user;
    String m_password;
    HTTP::DWORD m_serverScheme = 0;
    HTTP::DWORD m_authTarget = HTTP::WINHTTP_AUTH_TARGET_SERVER;
    HTTP::DWORD m_lastStatus = 200;
    HTTP::DWORD m_statusRepeats = 0;
};
} // namespace UTILITIES
