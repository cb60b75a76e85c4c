#pragma once

#include "utilities/ErrorHandler.h"
#include "utilities/ItemTemplate.h"
#include "utilities/String.h"

#include <json/value.h>

#include <map>
#include <vector>

namespace APOLLO_LIB
{
// An entry of the image catalogue as the catalogue service stores it. Optional fields that were
// never set are never written, and members missing from an answer leave them unset.
class CatalogItem : public UTILITIES::ErrorHandler
{
public:
    // Rights of one catalogue user on the item.
    struct UserRights
    {
        UTILITIES::String user;
        bool readRight = true;
        bool updateRight = false;
        bool deleteRight = false;
        bool manageRight = false;
    };

    inline static const UTILITIES::String TYPE_NAME = UTXT("CatalogItem");

    CatalogItem();
    // Copies the optional fields; the type name stays the class's, the error text empty.
    CatalogItem(const CatalogItem& other);
    CatalogItem& operator=(const CatalogItem& other);
    virtual ~CatalogItem() = default;

    // Writes the item for adding or for an update; false, with the reason as error text, when a
    // field that the operation needs is missing.
    virtual bool toJson(Json::Value& value, bool forUpdate);
    // Reads the members an answer holds; "type" and "userRights" are not read.
    virtual bool fromJson(const Json::Value& value);

    const UTILITIES::String& getTypeName() const { return m_typeName; }

    void addTag(const UTILITIES::String& tag);
    void setMetadata(const UTILITIES::String& key, const UTILITIES::String& value);
    void setMetadata(const UTILITIES::String& key, const UTILITIES::Char* value);
    void setMetadata(const UTILITIES::String& key, int value);
    void setMetadata(const UTILITIES::String& key, double value);
    void setMetadata(const UTILITIES::String& key, bool value);

    UTILITIES::ItemTemplate<UTILITIES::String> m_name;
    UTILITIES::ItemTemplate<UTILITIES::String> m_description;
    UTILITIES::ItemTemplate<UTILITIES::String> m_title;
    UTILITIES::ItemTemplate<UTILITIES::StringList> m_tags;
    UTILITIES::ItemTemplate<std::vector<UserRights>> m_userRights;
    UTILITIES::ItemTemplate<std::map<UTILITIES::String, UTILITIES::String>> m_textMetadata;
    UTILITIES::ItemTemplate<std::map<UTILITIES::String, int>> m_intMetadata;
    UTILITIES::ItemTemplate<std::map<UTILITIES::String, double>> m_realMetadata;
    UTILITIES::ItemTemplate<std::map<UTILITIES::String, bool>> m_boolMetadata;

protected:
    explicit CatalogItem(const UTILITIES::String& typeName);

private:
    UTILITIES::String m_typeName;
};
} // namespace APOLLO_LIB
