#pragma once

#include <json/value.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace TESTSUPPORT
{
// Runs catalogue_standin.py, the stand-in catalogue service (see the comment at its top), on
// 127.0.0.1 for the lifetime of the object, and talks to its control endpoints.
class CatalogueStandIn
{
public:
    // extraArguments go to the script, e.g. {"--user", "u1:secret"} or {"--tls"}.
    explicit CatalogueStandIn(const std::vector<std::string>& extraArguments = {});
    CatalogueStandIn(const CatalogueStandIn&) = delete;
    CatalogueStandIn& operator=(const CatalogueStandIn&) = delete;
    ~CatalogueStandIn();

    // False when the server did not start; getError says why.
    bool isRunning() const { return m_port != 0; }
    unsigned short port() const { return m_port; }
    const std::string& getError() const { return m_error; }

    // The service requests so far, as the stand-in recorded them; null on failure.
    Json::Value requests();
    // The stored items; null on failure.
    Json::Value items();
    // Stores the items as given, without checks.
    bool putItems(const Json::Value& items);
    // {"mode": ...} as the script describes.
    bool configure(const Json::Value& mode);
    bool reset();

private:
    bool call(const std::string& method, const std::string& path, const std::string& body,
              std::string& answer);

    pid_t m_pid = -1;
    unsigned short m_port = 0;
    bool m_tls = false;
    std::string m_error;
};
} // namespace TESTSUPPORT
