/*
 * Turns catalogue operations into form POST requests and their JSON answers into results. After
 * connect, each operation runs the same steps in order: prepareRequest sets up the request object,
 * buildRequest fills in the form data, and sendRequest sends it and checks the answer. All
 * operations share the one request object, the server data and the failure flag, so they have to
 * run one after the other. Items write and read their own JSON; this code adds the envelope around
 * them.
 */
#include "CatalogService.h"

#include "AggregateItem.h"
#include "CoverageItem.h"
#include "GranuleItem.h"
#include "utilities/JsonHelpers.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <cstdio>

namespace APOLLO_LIB
{
namespace
{
using UTILITIES::String;

const std::string DOMAIN = "ApolloLib";

// The English text serves as the key for the translation, so changing a message here also means
// changing its entry in the translations.
String message(const char* id) { return UTILITIES::translate(id, DOMAIN); }

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank becomes "+",
// every other byte "%XX". A value can therefore never add or change a field of the form.
std::string formEncode(const std::string& text)
{
    std::string encoded;
    // Three characters per byte is the worst case, when every byte is written as "%XX"; the string
    // then needs no further growth.
    encoded.reserve(text.size() * 3);
    // The bytes must be unsigned: a plain char may be negative for values from 0x80 up, and would
    // print as more than two hex digits. Byte 0xE4 becomes "%E4".
    for (unsigned char c : text)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_')
            encoded += static_cast<char>(c);
        else if (c == ' ')
            encoded += '+';
        else
        {
            // Room for the percent sign, two digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

// Maps the "type" member of an answer to the class that can read it. The comparison is exact, and
// an unknown name gives null, which queryItems skips. A new item class needs a branch here before
// queries can return it.
std::shared_ptr<CatalogItem> createItem(const String& type)
{
    if (type == CatalogItem::TYPE_NAME)
        return std::make_shared<CatalogItem>();
    if (type == CoverageItem::TYPE_NAME)
        return std::make_shared<CoverageItem>();
    if (type == AggregateItem::TYPE_NAME)
        return std::make_shared<AggregateItem>();
    if (type == GranuleItem::TYPE_NAME)
        return std::make_shared<GranuleItem>();
    return nullptr;
}
} // namespace

bool CatalogService::connect(const ServerConnectionInfo& server)
{
    m_server = server;
    // Cleared before the first step, so that after a failed reconnect the operations refuse to run
    // instead of using the earlier connection with new server data.
    m_connected = false;
    if (!m_session.Initialize(false))
    {
        setErrorMessage(message("Error while initializing http session"));
        return false;
    }
    // The connection is opened within the session, which therefore has to be initialized first.
    if (!m_connection.Initialize(m_server.m_host, m_server.m_port, m_session))
    {
        setErrorMessage((UTILITIES::Format(message(
                             "Error while initializing http connection to {1} on port {2}")) %
                         m_server.m_host % UTILITIES::toString(m_server.m_port))
                            .str());
        return false;
    }
    m_connected = true;
    return true;
}

// Used for error messages only; the connection takes host, port and endpoint separately.
String CatalogService::getServiceAddress() const
{
    return m_server.m_host + UTXT(":") + UTILITIES::toString(m_server.m_port) + UTXT("/") +
           m_server.m_webEndpoint;
}

// Has to succeed before buildRequest and sendRequest, and is run anew for each operation.
bool CatalogService::prepareRequest()
{
    if (!m_connected)
        return false;
    m_request.setCredentials(m_server.m_user, m_server.m_password, HTTP::WINHTTP_AUTH_SCHEME_BASIC);
    if (!m_request.InitializePOST(m_server.m_webEndpoint, m_connection))
    {
        setErrorMessage(
            (UTILITIES::Format(message("Error while initializing http request to {1}")) %
             getServiceAddress())
                .str());
        return false;
    }
    // A negative timeout counts as zero, since the cast to an unsigned type would otherwise make
    // it a huge number. The setting is in seconds: 30 is passed on as 30000.
    const auto seconds = static_cast<HTTP::DWORD>(m_server.m_timeout < 0 ? 0 : m_server.m_timeout);
    m_request.setConnectTimeout(seconds * 1000);
    // Cleared here and set only in sendRequest, so an operation that stops in between, for example
    // at an item without a name, does not count as a failed request.
    m_requestFailed = false;
    return true;
}

// Takes the options by value because it adds the server version to them. The finished JSON is
// encoded as a whole, which keeps any "&" or "=" inside it from splitting the form field.
void CatalogService::buildRequest(const std::string& operation, Json::Value options,
                                  const Json::Value& items)
{
    options["version"] = UTILITIES::stringToJson(getServerVersionText(m_server.m_serverVersion));
    Json::Value request(Json::objectValue);
    request["type"] = operation;
    request["options"] = options;
    request["items"] = items;
    m_request.setPOSTData("requestData=" + formEncode(UTILITIES::writeJson(request)) +
                          "&user=" + formEncode(UTILITIES::wideToNarrow(m_server.m_user)));
}

// Fails in two ways: the request does not get through, or the server answers with anything but
// "success". Both set the failure flag; the error text comes from the request in the first case
// and from the answer's "errorMessage" in the second.
bool CatalogService::sendRequest(Json::Value& responseData)
{
    if (!m_request.sendRequest())
    {
        setErrorMessage(
            (UTILITIES::Format(message("Error while sending request to {1}. Error: {2}")) %
             getServiceAddress() % m_request.getErrorMessage())
                .str());
        m_requestFailed = true;
        return false;
    }
    Json::Value answer;
    UTILITIES::parseJson(UTILITIES::wideToNarrow(m_request.getResponse()), answer);
    const Json::Value& response = UTILITIES::getJsonMember(answer, "response");
    // The type is tested first because JsonCpp throws when an array or object is read as a string.
    if (response.isString() && response.asString() == "success")
    {
        responseData = UTILITIES::getJsonMember(answer, "responseData");
        return true;
    }
    setErrorMessage(UTILITIES::jsonToString(UTILITIES::getJsonMember(answer, "errorMessage")));
    m_requestFailed = true;
    return false;
}

// Stops at the first item that cannot be written, so its caller sends either the whole list or
// nothing. Null entries are left out.
bool CatalogService::writeItems(const CatalogItemList& items, bool forUpdate, Json::Value& array)
{
    array = Json::Value(Json::arrayValue);
    for (const auto& item : items)
    {
        if (!item)
            continue;
        Json::Value entry(Json::objectValue);
        if (!item->toJson(entry, forUpdate))
        {
            // The reason is held by the item, so it is copied to the service, where the caller
            // looks for it.
            setErrorMessage(item->getErrorMessage());
            return false;
        }
        array.append(entry);
    }
    return true;
}

bool CatalogService::addItems(const CatalogItemList& items,
                              std::map<UTILITIES::String, UTILITIES::String>& addedNames)
{
    if (!prepareRequest())
        return false;
    Json::Value array;
    // With false as second argument the items must meet the demands for adding, such as the parent
    // of a coverage.
    if (!writeItems(items, false, array))
        return false;
    buildRequest("addItem", Json::Value(Json::objectValue), array);
    Json::Value responseData;
    if (!sendRequest(responseData))
        return false;
    if (responseData.isArray())
    {
        for (const Json::Value& element : responseData)
        {
            const String name = UTILITIES::jsonToString(UTILITIES::getJsonMember(element, "name"));
            const String addedName =
                UTILITIES::jsonToString(UTILITIES::getJsonMember(element, "addedName"));
            // Entries are added to the caller's map, which is not cleared first; an element
            // lacking either name is passed over.
            if (!name.empty() && !addedName.empty())
                addedNames[name] = addedName;
        }
    }
    return true;
}

bool CatalogService::addItem(const std::shared_ptr<CatalogItem>& item, UTILITIES::String& addedName)
{
    addedName.clear();
    std::map<String, String> addedNames;
    if (!addItems({item}, addedNames))
        return false;
    if (item)
    {
        // The lookup uses the name as it was sent, so it succeeds only if the server repeats that
        // name unchanged in its answer.
        auto it = addedNames.find(item->m_name.m_value);
        if (it != addedNames.end())
            addedName = it->second;
    }
    return true;
}

bool CatalogService::updateItems(const CatalogItemList& items)
{
    if (!prepareRequest())
        return false;
    Json::Value array;
    // Written as an update, items leave out what is not set: default rights are not filled in and
    // coverages need no parent.
    if (!writeItems(items, true, array))
        return false;
    buildRequest("updateItem", Json::Value(Json::objectValue), array);
    Json::Value responseData;
    return sendRequest(responseData);
}

// The one item type applies to all the names, so items of different types need separate calls.
bool CatalogService::deleteItems(const UTILITIES::StringList& names,
                                 const UTILITIES::String& itemType)
{
    if (!prepareRequest())
        return false;
    Json::Value array(Json::arrayValue);
    for (const String& name : names)
    {
        Json::Value entry(Json::objectValue);
        entry["type"] = UTILITIES::stringToJson(itemType);
        entry["name"] = UTILITIES::stringToJson(name);
        array.append(entry);
    }
    buildRequest("deleteItem", Json::Value(Json::objectValue), array);
    Json::Value responseData;
    return sendRequest(responseData);
}

bool CatalogService::deleteItem(const UTILITIES::String& name, const UTILITIES::String& itemType)
{
    return deleteItems({name}, itemType);
}

CatalogItemList CatalogService::queryItems(const CatalogQuery& query)
{
    CatalogItemList found;
    if (!prepareRequest())
        return found;
    Json::Value options(Json::objectValue);
    options["classType"] = UTILITIES::stringToJson(query.getClassType());
    query.writeOptions(options);
    // The restrictions take the place that the items have in the other operations.
    buildRequest("queryItem", options, query.getRestrictions());
    Json::Value responseData;
    // An answer without an array also gives an empty list. After a request that was sent,
    // hasRequestFailed() tells a failure from a query without hits.
    if (!sendRequest(responseData) || !responseData.isArray())
        return found;
    for (const Json::Value& element : responseData)
    {
        std::shared_ptr<CatalogItem> item =
            createItem(UTILITIES::jsonToString(UTILITIES::getJsonMember(element, "type")));
        // The call is virtual, so each element is read with the members of its own class.
        if (item && item->fromJson(element))
            found.push_back(item);
    }
    return found;
}
} // namespace APOLLO_LIB
