#pragma once

#include "CatalogItem.h"
#include "CatalogQuery.h"
#include "ServerConnectionInfo.h"
#include "utilities/ErrorHandler.h"
#include "utilities/WinHttpConnection.h"
#include "utilities/WinHttpSession.h"
#include "utilities/WinHttpSimpleRequest.h"

#include <json/value.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace APOLLO_LIB
{
using CatalogItemList = std::vector<std::shared_ptr<CatalogItem>>;

// Client of the catalogue service of an image catalogue server: adds, updates, deletes and
// queries catalogue items, one JSON request per operation, sent as a form POST. Connect once,
// then run any number of operations; each blocks until the server has answered. A failed
// operation leaves its reason as error text and the service usable.
class CatalogService : public UTILITIES::ErrorHandler
{
public:
    CatalogService() = default;
    CatalogService(const CatalogService&) = delete;
    CatalogService& operator=(const CatalogService&) = delete;

    bool connect(const ServerConnectionInfo& server);

    // addedNames receives, for every item the server names, the name it was added under.
    bool addItems(const CatalogItemList& items,
                  std::map<UTILITIES::String, UTILITIES::String>& addedNames);
    // addedName is empty when the operation failed or the answer does not name the item.
    bool addItem(const std::shared_ptr<CatalogItem>& item, UTILITIES::String& addedName);
    bool updateItems(const CatalogItemList& items);
    bool deleteItems(const UTILITIES::StringList& names, const UTILITIES::String& itemType);
    bool deleteItem(const UTILITIES::String& name, const UTILITIES::String& itemType);
    // The items found, of the classes the answer names; elements of unknown type are skipped.
    // Empty on any failure.
    CatalogItemList queryItems(const CatalogQuery& query);

    // Whether the last request sent failed.
    bool hasRequestFailed() const { return m_requestFailed; }

private:
    bool prepareRequest();
    void buildRequest(const std::string& operation, Json::Value options, const Json::Value& items);
    bool sendRequest(Json::Value& responseData);
    bool writeItems(const CatalogItemList& items, bool forUpdate, Json::Value& array);
    UTILITIES::String getServiceAddress() const;

    bool m_connected = false;
    UTILITIES::WinHttpSession m_session;
    UTILITIES::WinHttpConnection m_connection;
    UTILITIES::WinHttpSimpleRequest m_request;
    ServerConnectionInfo m_server;
    bool m_requestFailed = false;
};
} // namespace APOLLO_LIB
