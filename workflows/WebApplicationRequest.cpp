/*
 * Sends a JSON object to a web application as the query of an HTTP GET and sorts the answer into
 * accepted, refused or failed. declareSettings registers the settings that the constructor later
 * reads, and the object keeps them as text until send converts port and timeout. In send the
 * request runs through compactJson, percentEncode and requestPath before the HTTP layer gets it.
 * The answer is then parsed, and its "response" member decides between accepted and refused.
 */
#include "WebApplicationRequest.h"

#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"
#include "utilities/WinHttpConnection.h"
#include "utilities/WinHttpSession.h"
#include "utilities/WinHttpSimpleRequest.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

namespace ORVANE
{
using UTILITIES::String;

const String WebApplicationRequest::SERVER = UTXT("ApolloServer");
const String WebApplicationRequest::PORT = UTXT("ApolloServerPort");
const String WebApplicationRequest::WEB_URL = UTXT("VESKAWebURL");
const String WebApplicationRequest::USER = UTXT("ApolloUsername");
const String WebApplicationRequest::PASSWORD = UTXT("ApolloPassword");
const String WebApplicationRequest::TIMEOUT = UTXT("ApolloServerTimeout");
const String WebApplicationRequest::SERVICE = UTXT("/VeskaRequest");
// Copies WEB_URL and SERVICE, so it has to stay below them: these constants are initialised from
// top to bottom.
const WebApplicationRequest::Service WebApplicationRequest::VESKA = {
    WEB_URL, UTXT("Veska URL"), UTXT("Provide URL of Veska web application."), SERVICE};

void WebApplicationRequest::declareSettings(UTILITIES::Settings& settings,
                                            const Service& service)
{
    struct Item
    {
        const String& m_key;
        int m_number;
        String m_label;
        String m_default;
        String m_description;
        bool m_hidden;
        bool m_encrypted;
    };
    // Only the web URL entry takes its key and texts from the service. Two services with different
    // keys therefore have their own path prefix but share server, port, login and timeout.
    const Item items[] = {
        {SERVER, 180, UTXT("Apollo Server"), UTXT(""), UTXT("Name of apollo server."), false,
         false},
        {PORT, 181, UTXT("Apollo Server Port"), UTXT(""), UTXT("Provide port of apollo server."),
         false, false},
        {service.webUrlKey, 182, service.webUrlLabel, UTXT(""), service.webUrlDescription, false,
         false},
        {USER, 183, UTXT("Apollo User"), UTXT(""), UTXT("Apollo user name for login."), false,
         false},
        {PASSWORD, 184, UTXT("Apollo Password"), UTXT(""), UTXT("Apollo Password for login"), false,
         true},
        {TIMEOUT, 185, UTXT("Server Timeout"), UTXT("30"),
         UTXT("Time to wait for apollo server response (in seconds)."), true, true},
    };
    for (const Item& item : items)
        settings.addItem(item.m_key, item.m_number, item.m_label, item.m_default,
                         item.m_description, item.m_hidden, false, item.m_encrypted,
                         UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
}

WebApplicationRequest::WebApplicationRequest(UTILITIES::Settings& settings, const Service& service)
    : m_server(settings.getValue(SERVER)), m_port(settings.getValue(PORT)),
      m_webUrl(settings.getValue(service.webUrlKey)), m_user(settings.getValue(USER)),
      m_password(settings.getValue(PASSWORD)), m_timeout(settings.getValue(TIMEOUT)),
      m_service(service.path)
{
}

std::string WebApplicationRequest::compactJson(const Json::Value& request)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    builder["commentStyle"] = "None";
    // An object with the member a = 1 gives {"a":1} and the line feed, which ends the query as
    // %0A. send removes it again when it uses this text as an error message.
    return Json::writeString(builder, request) + "\n";
}

std::string WebApplicationRequest::percentEncode(const std::string& bytes)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes)
    {
        // char may be signed; a byte above 0x7F would then be negative and the shift below would
        // give an index outside HEX.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved)
            encoded += c;
        else
        {
            encoded += '%';
            // The high half comes first: 0xC3 splits into 12 and 3 and gives %C3.
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 0x0F];
        }
    }
    return encoded;
}

std::string WebApplicationRequest::requestPath(const std::string& prefix,
                                               const std::string& service, const std::string& json)
{
    // Only the JSON is encoded; prefix and service go in as they are, so they must already be
    // valid in a URL. With "/app", "/VeskaRequest" and "{}" the result is
    // /app/VeskaRequest?json=%7B%7D.
    return prefix + service + "?json=" + percentEncode(json);
}

WebApplicationRequest::Outcome WebApplicationRequest::send(const Json::Value& request,
                                                           UTILITIES::Protocol& protocol)
{
    clearErrorMessage();
    const unsigned int normal = UTILITIES::Protocol::NORMAL_OUTPUT;
    // Session, connection and request are declared in this order so that they are destroyed in
    // reverse, the request first and the session last.
    UTILITIES::WinHttpSession session;
    if (!session.Initialize(false))
    {
        protocol.writeLine(String(UTXT("Fehler beim initialisieren der Http-Session")), normal);
        protocol.writeLine(UTXT("Fehler beim initialisieren der Http-Verbindung zu: ") + m_server,
                           normal);
        return Outcome::FAILED;
    }
    UTILITIES::WinHttpConnection connection;
    // The range is checked before the cast, since -1 would turn into a huge unsigned number.
    const int port = UTILITIES::toInt(m_port);
    if (port < 0 || port > 65535 ||
        !connection.Initialize(m_server, static_cast<unsigned int>(port), session))
    {
        protocol.writeLine(UTXT("Fehler beim initialisieren der Http-Verbindung zu: ") + m_server,
                           normal);
        return Outcome::FAILED;
    }
    // Zero or a negative number leaves the connection's own timeout in place; 30 becomes 30000
    // milliseconds.
    const int seconds = UTILITIES::toInt(m_timeout);
    if (seconds > 0)
        connection.setConnectTimeout(static_cast<HTTP::DWORD>(seconds) * 1000U);

    const String path = UTILITIES::narrowToWide(requestPath(
        UTILITIES::wideToNarrow(m_webUrl), UTILITIES::wideToNarrow(m_service), compactJson(request)));
    UTILITIES::WinHttpSimpleRequest http;
    http.setCredentials(m_user, m_password, HTTP::WINHTTP_AUTH_SCHEME_BASIC);
    if (!http.InitializeGET(path, connection))
    {
        protocol.writeLine(UTXT("Fehler beim initialisieren des Http-Requests: ") + path, normal);
        setErrorMessage(http.getErrorMessage());
        return Outcome::FAILED;
    }
    if (!http.sendRequest())
    {
        setErrorMessage(http.getErrorMessage());
        return Outcome::FAILED;
    }

    const std::string answer = UTILITIES::wideToNarrow(http.getResponse());
    Json::Value parsed;
    std::string parseErrors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    bool isJson = false;
    try
    {
        isJson = reader->parse(answer.data(), answer.data() + answer.size(), &parsed, &parseErrors);
    }
    catch (const std::exception& error)
    {
        // The reader gives up on JSON nested deeper than its limit: an answer that cannot be
        // read tells nothing about the outcome, so the request counts as failed.
        protocol.writeLine(UTXT("Die Antwort der Webanwendung auf den Http-Request ") + path +
                               UTXT(" kann nicht gelesen werden."),
                           normal);
        setErrorMessage(UTXT("Die JSON-Antwort kann nicht gelesen werden: ") +
                        UTILITIES::narrowToWide(error.what()));
        return Outcome::FAILED;
    }
    // This test must come before the member access below, because jsoncpp throws when a member is
    // looked up by name in an array or a plain value, and that access stands outside the try
    // block.
    if (!isJson || !parsed.isObject())
    {
        // Peers answer some requests with plain text; only an explicit refusal is a failure.
        protocol.writeLine(UTXT("Antwort der Webanwendung ist kein JSON-Objekt: ") +
                               http.getResponse(),
                           UTILITIES::Protocol::DEBUG_OUTPUT);
        return Outcome::ACCEPTED;
    }
    // A missing member is added as null, which is no string, so an object without "response"
    // counts as accepted.
    const Json::Value& response = parsed["response"];
    if (response.isString() && response.asString() == "failure")
    {
        const Json::Value& message = parsed["errorMessage"];
        std::string text;
        if (message.isString())
            text = message.asString();
        else if (!message.isNull())
        {
            // A message that is neither string nor null is passed on as its JSON text, without the
            // line feed that compactJson adds.
            text = compactJson(message);
            text.pop_back();
        }
        setErrorMessage(UTILITIES::narrowToWide(text));
        return Outcome::REFUSED;
    }
    return Outcome::ACCEPTED;
}
} // namespace ORVANE
