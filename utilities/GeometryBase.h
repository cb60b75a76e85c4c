#pragma once

#include "String.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Json
{
class Value;
}

namespace UTILITIES
{
// A geometry value (point, line, rectangle or collection) with an optional EPSG code and free
// text attributes. Converts itself to and from the JSON form that the image-processing programs
// exchange in their parameter and result maps.
class GeometryBase
{
public:
    using AttributeMap = std::map<String, String>;

    virtual ~GeometryBase() = default;

    // Number of coordinates per point.
    virtual int getDimension() const = 0;
    virtual std::unique_ptr<GeometryBase> clone() const = 0;
    // Copies attributes and EPSG code; the type name stays.
    virtual void assign(const GeometryBase& other);
    // Writes the geometry into value, which becomes an object.
    virtual void toJson(Json::Value& value) const;
    // False when the value names another type or is malformed; the geometry then holds what was
    // read before the failure.
    virtual bool fromJson(const Json::Value& value, bool clearFirst);
    // Empties the attributes and drops the EPSG code.
    virtual void clear();

    const String& getTypeName() const { return m_typeName; }
    bool isType(const String& typeName) const { return m_typeName == typeName; }

    void setEPSGCode(std::int32_t code);
    std::int32_t getEPSGCode() const { return m_epsgCode; }
    bool hasEPSGCode() const { return m_hasEPSGCode; }

    // The empty text when the key is missing.
    String getAttribute(const String& key) const;
    bool setAttribute(const String& key, const String& value);
    const AttributeMap& getAttributes() const { return m_attributes; }

protected:
    explicit GeometryBase(const String& typeName) : m_typeName(typeName) {}
    GeometryBase(const GeometryBase& other) = default;
    GeometryBase& operator=(const GeometryBase&) = delete;

private:
    const String m_typeName;
    std::int32_t m_epsgCode = 0;
    bool m_hasEPSGCode = false;
    AttributeMap m_attributes;
};
} // namespace UTILITIES
