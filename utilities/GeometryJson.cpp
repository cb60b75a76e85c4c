#include "GeometryJson.h"

#include "GeometryCollection.h"
#include "JsonHelpers.h"
#include "Line2D.h"
#include "Line3D.h"
#include "Point2D.h"
#include "Point3D.h"
#include "Rectangle.h"
#include "StringHelpers.h"

#include <json/value.h>

namespace UTILITIES
{
std::unique_ptr<GeometryBase> createGeometry(const String& typeName)
{
    if (typeName == Point2D::TYPE_NAME)
        return std::make_unique<Point2D>();
    if (typeName == Point3D::TYPE_NAME)
        return std::make_unique<Point3D>();
    if (typeName == Line2D::TYPE_NAME)
        return std::make_unique<Line2D>();
    if (typeName == Line3D::TYPE_NAME)
        return std::make_unique<Line3D>();
    if (typeName == Rectangle::TYPE_NAME)
        return std::make_unique<Rectangle>();
    if (typeName == GeometryCollection::TYPE_NAME)
        return std::make_unique<GeometryCollection>();
    return nullptr;
}

std::unique_ptr<GeometryBase> createGeometryFromJson(const String& text)
{
    Json::Value value;
    if (!parseJson(wideToNarrow(text), value))
        return nullptr;
    const Json::Value& type = getJsonMember(value, "type");
    if (!type.isString())
        return nullptr;
    std::unique_ptr<GeometryBase> geometry = createGeometry(jsonToString(type));
    if (!geometry || !geometry->fromJson(value, false))
        return nullptr;
    return geometry;
}

bool readGeometryJson(GeometryBase& geometry, const String& text)
{
    Json::Value value;
    if (!parseJson(wideToNarrow(text), value))
        return false;
    const Json::Value& type = getJsonMember(value, "type");
    if (!type.isString() || jsonToString(type) != geometry.getTypeName())
        return false;
    return geometry.fromJson(value, false);
}

bool readGeometryJson(const String& text, GeometryBase& geometry)
{
    return readGeometryJson(geometry, text);
}

String writeGeometryJson(const GeometryBase& geometry)
{
    Json::Value value;
    geometry.toJson(value);
    return narrowToWide(writeJson(value));
}
} // namespace UTILITIES
