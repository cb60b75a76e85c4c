/*
 * Holds the fields shared by the catalogue's item classes and converts them to and from JSON. Each
 * optional field carries its own set flag, which decides whether it is written; reading sets the
 * flags of the members it finds. Derived classes call these methods first and then handle their
 * own members in the same JSON object. Metadata lives in four maps, one per value type, but
 * travels as a single array of key and value entries.
 */
#include "CatalogItem.h"

#include "utilities/JsonHelpers.h"

#include <type_traits>

namespace APOLLO_LIB
{
namespace
{
using UTILITIES::String;
using UTILITIES::stringToJson;

Json::Value userRightsJson(const String& user, bool read, bool update, bool remove, bool manage)
{
    Json::Value entry(Json::objectValue);
    entry["user"] = stringToJson(user);
    entry["readRight"] = read;
    entry["updateRight"] = update;
    entry["deleteRight"] = remove;
    entry["manageRight"] = manage;
    return entry;
}

// What a new item grants when the caller names no rights: administrators and data managers may
// do everything, consumers may read.
Json::Value defaultUserRights()
{
    Json::Value rights(Json::arrayValue);
    rights.append(userRightsJson(UTXT("esp_administrator"), true, true, true, true));
    rights.append(userRightsJson(UTXT("esp_data_manager"), true, true, true, true));
    rights.append(userRightsJson(UTXT("esp_consumer"), true, false, false, false));
    return rights;
}

// Appends to the array and does not replace it, so that the four typed maps can be written one
// after the other into the same list. Within one map the entries come out in key order.
template <typename T> void appendMetadata(Json::Value& metadata, const std::map<String, T>& entries)
{
    for (const auto& [key, value] : entries)
    {
        Json::Value entry(Json::objectValue);
        entry["key"] = stringToJson(key);
        // Decided at compile time for each map type: text needs the conversion to JSON, while int,
        // double and bool are assigned as they are and so keep their JSON type, by which fromJson
        // later picks the map.
        if constexpr (std::is_same_v<T, String>)
            entry["value"] = stringToJson(value);
        else
            entry["value"] = value;
        metadata.append(entry);
    }
}

// A member that is explicitly null counts as absent.
bool isPresent(const Json::Value& value, const char* key)
{
    return !UTILITIES::getJsonMember(value, key).isNull();
}
} // namespace

CatalogItem::CatalogItem() : m_typeName(TYPE_NAME) {}

CatalogItem::CatalogItem(const UTILITIES::String& typeName) : m_typeName(typeName) {}

CatalogItem::CatalogItem(const CatalogItem& other) : ErrorHandler(), m_typeName(TYPE_NAME)
{
    *this = other;
}

// Leaves out the type name and the error text, so the target keeps its own of both. The copy
// constructors rely on this: they set the type name first and then assign.
CatalogItem& CatalogItem::operator=(const CatalogItem& other)
{
    m_name = other.m_name;
    m_description = other.m_description;
    m_title = other.m_title;
    m_tags = other.m_tags;
    m_userRights = other.m_userRights;
    m_textMetadata = other.m_textMetadata;
    m_intMetadata = other.m_intMetadata;
    m_realMetadata = other.m_realMetadata;
    m_boolMetadata = other.m_boolMetadata;
    return *this;
}

bool CatalogItem::toJson(Json::Value& value, bool forUpdate)
{
    // The name is needed for updates as well as for adding. The check comes before any write, so
    // on failure the caller's value is unchanged.
    if (!m_name.m_isSet)
    {
        setErrorMessage(UTXT("Catalog element has no 'name'."));
        return false;
    }
    // An object passed in keeps its other members; anything else is replaced, because members can
    // only be set on an object.
    if (!value.isObject())
        value = Json::Value(Json::objectValue);
    value["name"] = stringToJson(m_name.m_value);
    value["type"] = stringToJson(m_typeName);
    if (m_description.m_isSet)
        value["description"] = stringToJson(m_description.m_value);
    if (m_title.m_isSet)
        value["title"] = stringToJson(m_title.m_value);
    if (m_tags.m_isSet)
    {
        Json::Value tags(Json::arrayValue);
        for (const String& tag : m_tags.m_value)
            tags.append(stringToJson(tag));
        value["tags"] = tags;
    }
    // Rights set by the caller replace the defaults entirely. An update without rights leaves the
    // member out, so it does not send the defaults for an item that may have been given other
    // rights.
    if (m_userRights.m_isSet)
    {
        Json::Value rights;
        for (const UserRights& r : m_userRights.m_value)
            rights.append(
                userRightsJson(r.user, r.readRight, r.updateRight, r.deleteRight, r.manageRight));
        value["userRights"] = rights;
    }
    else if (!forUpdate)
        value["userRights"] = defaultUserRights();
    // One set map is enough to write the array; the maps that are not set are empty unless filled
    // directly, and add nothing.
    if (m_textMetadata.m_isSet || m_intMetadata.m_isSet || m_realMetadata.m_isSet ||
        m_boolMetadata.m_isSet)
    {
        Json::Value metadata(Json::arrayValue);
        appendMetadata(metadata, m_textMetadata.m_value);
        appendMetadata(metadata, m_intMetadata.m_value);
        appendMetadata(metadata, m_realMetadata.m_value);
        appendMetadata(metadata, m_boolMetadata.m_value);
        value["metadata"] = metadata;
    }
    return true;
}

bool CatalogItem::fromJson(const Json::Value& value)
{
    using UTILITIES::getJsonMember;
    using UTILITIES::jsonToString;
    if (isPresent(value, "name"))
        m_name.setValue(jsonToString(getJsonMember(value, "name")));
    if (isPresent(value, "description"))
        m_description.setValue(jsonToString(getJsonMember(value, "description")));
    if (isPresent(value, "title"))
        m_title.setValue(jsonToString(getJsonMember(value, "title")));
    // Tags are appended to those the item already holds. An empty array adds none and leaves the
    // field unset.
    const Json::Value& tags = getJsonMember(value, "tags");
    if (tags.isArray())
    {
        for (const Json::Value& tag : tags)
            addTag(jsonToString(tag));
    }
    const Json::Value& metadata = getJsonMember(value, "metadata");
    if (metadata.isArray())
    {
        for (const Json::Value& entry : metadata)
        {
            const String key = jsonToString(getJsonMember(entry, "key"));
            const Json::Value& data = getJsonMember(entry, "value");
            // The JSON type selects the setMetadata overload and with it the map: 5 goes to the
            // integers, 5.5 to the reals, true to the booleans. Null, arrays, objects and unsigned
            // values end in the default branch and are skipped.
            switch (data.type())
            {
            case Json::stringValue:
                setMetadata(key, jsonToString(data));
                break;
            case Json::realValue:
                setMetadata(key, data.asDouble());
                break;
            case Json::intValue:
                // A whole number beyond 32 bits has no place in the integer metadata.
                if (data.isInt())
                    setMetadata(key, data.asInt());
                break;
            case Json::booleanValue:
                setMetadata(key, data.asBool());
                break;
            default:
                break;
            }
        }
    }
    // Missing members are no error, so the result is true in every case.
    return true;
}

void CatalogItem::addTag(const UTILITIES::String& tag)
{
    // Works on the list directly, as setValue would replace it; the flag must then be set by hand,
    // or toJson would leave the tags out.
    m_tags.m_value.push_back(tag);
    m_tags.m_isSet = true;
}

void CatalogItem::setMetadata(const UTILITIES::String& key, const UTILITIES::String& value)
{
    // Replaces an earlier text under the same key. The other maps are not searched, so a key set
    // once as text and once as a number is written as two entries.
    m_textMetadata.m_value[key] = value;
    m_textMetadata.m_isSet = true;
}

// Catches string literals. Without this overload the language would prefer the built-in conversion
// from pointer to bool over the one to String, and the text would be stored as true. A null
// pointer is stored as empty text.
void CatalogItem::setMetadata(const UTILITIES::String& key, const UTILITIES::Char* value)
{
    setMetadata(key, UTILITIES::String(value ? value : UTXT("")));
}

void CatalogItem::setMetadata(const UTILITIES::String& key, int value)
{
    m_intMetadata.m_value[key] = value;
    m_intMetadata.m_isSet = true;
}

void CatalogItem::setMetadata(const UTILITIES::String& key, double value)
{
    m_realMetadata.m_value[key] = value;
    m_realMetadata.m_isSet = true;
}

void CatalogItem::setMetadata(const UTILITIES::String& key, bool value)
{
    m_boolMetadata.m_value[key] = value;
    m_boolMetadata.m_isSet = true;
}
} // namespace APOLLO_LIB
