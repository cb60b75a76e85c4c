#pragma once

#include "WinHttpRequest.h"

#include <string>

namespace UTILITIES
{
// A request that keeps the whole answer as one text and sends a form-encoded POST body.
class WinHttpSimpleRequest : public WinHttpRequest
{
public:
    // Stored only after InitializePOST; the body must already be form-encoded.
    void setPOSTData(const std::string& data);
    const String& getResponse() const { return m_response; }

protected:
    bool onRequestStart() override;
    bool appendResponse(const String& text) override;
    void onRequestFinished(bool success) override;
    HTTP::DWORD getPOSTDataLength() const override;
    bool sendPOSTData(bool& moreToWrite) override;
    std::vector<std::string> getAdditionalHeaders() const override;

private:
    String m_response;
    std::string m_postData;
};
} // namespace UTILITIES
