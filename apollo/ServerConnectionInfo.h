#pragma once

#include "ServerVersion.h"
#include "utilities/String.h"

#include <cstdint>

namespace APOLLO_LIB
{
// Where the catalogue service runs and who talks to it; filled from the catalogue-server
// parameter set.
class ServerConnectionInfo
{
public:
    // Basic credentials and the "user" field of every request.
    UTILITIES::String m_user;
    UTILITIES::String m_password;
    // Server name; "https://" in front of it asks for a secure connection.
    UTILITIES::String m_host;
    std::uint32_t m_port = 80;
    // Seconds.
    std::int32_t m_timeout = 3600;
    ServerVersion m_serverVersion = Apollo2011;
    // Object path of the service on the server.
    UTILITIES::String m_webEndpoint = UTXT("erdas-apollo/kestova/catalogService");
};
} // namespace APOLLO_LIB
