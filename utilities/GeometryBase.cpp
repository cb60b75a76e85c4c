/*
 * Holds the attributes and EPSG code that the geometry types share, and moves them between objects
 * and JSON trees. A derived type calls toJson here first, because it replaces the whole value, and
 * then adds its own members; fromJson reads the shared part and reports whether the type name
 * fits.
 */
#include "GeometryBase.h"

#include "JsonHelpers.h"
#include "StringHelpers.h"

#include <json/value.h>

namespace UTILITIES
{
void GeometryBase::assign(const GeometryBase& other)
{
    if (this == &other)
        return;
    m_attributes = other.m_attributes;
    m_epsgCode = other.m_epsgCode;
    m_hasEPSGCode = other.m_hasEPSGCode;
}

void GeometryBase::toJson(Json::Value& value) const
{
    value = Json::Value(Json::objectValue);
    value["type"] = stringToJson(m_typeName);
    value["hasEPSGCode"] = m_hasEPSGCode;
    value["epsgCode"] = m_epsgCode;
    if (!m_attributes.empty())
    {
        Json::Value attributes(Json::arrayValue);
        for (const auto& [key, text] : m_attributes)
        {
            Json::Value entry(Json::objectValue);
            entry["key"] = stringToJson(key);
            entry["value"] = stringToJson(text);
            attributes.append(entry);
        }
        value["attributes"] = attributes;
    }
}

bool GeometryBase::fromJson(const Json::Value& value, bool clearFirst)
{
    // The call is virtual, so a derived type's own clear runs here, before anything is read.
    if (clearFirst)
        clear();
    const Json::Value& attributes = getJsonMember(value, "attributes");
    if (attributes.isArray())
    {
        for (const Json::Value& entry : attributes)
            setAttribute(jsonToString(getJsonMember(entry, "key")),
                         jsonToString(getJsonMember(entry, "value")));
    }
    // A missing member reads as false or 0, so the EPSG code is replaced even without clearFirst,
    // whereas attributes merge key by key.
    m_hasEPSGCode = jsonToBool(getJsonMember(value, "hasEPSGCode"));
    m_epsgCode = jsonToInt(getJsonMember(value, "epsgCode"));
    const Json::Value& type = getJsonMember(value, "type");
    return type.isString() && jsonToString(type) == m_typeName;
}

void GeometryBase::clear()
{
    m_attributes.clear();
    m_epsgCode = 0;
    m_hasEPSGCode = false;
}

void GeometryBase::setEPSGCode(std::int32_t code)
{
    // A code of 0 set here still counts as set, because the flag and not the number decides.
    m_epsgCode = code;
    m_hasEPSGCode = true;
}

String GeometryBase::getAttribute(const String& key) const
{
    // Unlike operator[], find adds no entry for a missing key.
    auto it = m_attributes.find(key);
    return it == m_attributes.end() ? String() : it->second;
}

bool GeometryBase::setAttribute(const String& key, const String& value)
{
    m_attributes[key] = value;
    return true;
}
} // namespace UTILITIES
