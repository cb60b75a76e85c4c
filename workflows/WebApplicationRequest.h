#pragma once

#include "utilities/ErrorHandler.h"
#include "utilities/Protocol.h"
#include "utilities/Settings.h"
#include "utilities/String.h"

#include <json/value.h>

#include <string>

namespace ORVANE
{
// One request to a customer web application on the catalogue's server: a GET of
// <web URL setting><service>?json=<compact JSON, percent-encoded> with Basic credentials, answered by
// a JSON object whose "response" is "failure" (with "errorMessage") when the application refused.
// Every send opens and closes its own session, connection and request.
class WebApplicationRequest : public UTILITIES::ErrorHandler
{
public:
    // Setting keys of the server, declared by declareSettings.
    static const UTILITIES::String SERVER;   // "ApolloServer"
    static const UTILITIES::String PORT;     // "ApolloServerPort"
    static const UTILITIES::String WEB_URL;  // "VESKAWebURL"
    static const UTILITIES::String USER;     // "ApolloUsername"
    static const UTILITIES::String PASSWORD; // "ApolloPassword"
    static const UTILITIES::String TIMEOUT;  // "ApolloServerTimeout"
    // The service of the web application that every request goes to.
    static const UTILITIES::String SERVICE; // "/VeskaRequest"

    // The application a request goes to: the setting of its path prefix (item 182) and the
    // service's path below it.
    struct Service
    {
        UTILITIES::String webUrlKey;
        UTILITIES::String webUrlLabel;
        UTILITIES::String webUrlDescription;
        UTILITIES::String path;
    };
    // The aerial-photo application: WEB_URL, SERVICE.
    static const Service VESKA;

    enum class Outcome
    {
        ACCEPTED,
        // The application answered "failure"; getErrorMessage holds its "errorMessage".
        REFUSED,
        // An HTTP step failed; getErrorMessage holds the HTTP layer's text (empty when the
        // failure came before a request was opened).
        FAILED,
    };

    // The six server items at the order numbers 180 to 185.
    static void declareSettings(UTILITIES::Settings& settings, const Service& service = VESKA);

    // Reads the server settings as they stand now.
    explicit WebApplicationRequest(UTILITIES::Settings& settings, const Service& service = VESKA);

    // Sends the request object. The steps that fail before anything is sent are written to the
    // protocol at level 1; an answer that is no JSON counts as accepted and is written at level 3.
    // An answer too deeply nested to be read fails, with the request path in the protocol at
    // level 1 and the reader's reason as the error text.
    Outcome send(const Json::Value& request, UTILITIES::Protocol& protocol);

    // The object in jsoncpp's compact form (members in key order, UTF-8 as it is), ending with a
    // line feed.
    static std::string compactJson(const Json::Value& request);
    // Every byte but the RFC 3986 unreserved characters as %XX (upper-case hexadecimal).
    static std::string percentEncode(const std::string& bytes);
    // prefix + service + "?json=" + the percent-encoded text.
    static std::string requestPath(const std::string& prefix, const std::string& service,
                                   const std::string& json);

private:
    UTILITIES::String m_server;
    UTILITIES::String m_port;
    UTILITIES::String m_webUrl;
    UTILITIES::String m_user;
    UTILITIES::String m_password;
    UTILITIES::String m_timeout;
    UTILITIES::String m_service;
};
} // namespace ORVANE
