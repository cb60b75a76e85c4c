#pragma once

#include "GeometryBase.h"
#include "String.h"

#include <memory>
#include <string>

// The geometry JSON texts exchanged with the image-processing programs.
namespace UTILITIES
{
// A default geometry of the named type ("Point2D", "Point3D", "Line2D", "Line3D", "Rectange",
// "GeometryCollection"); null for any other name.
std::unique_ptr<GeometryBase> createGeometry(const String& typeName);
// The geometry that the JSON text names and describes; null when the text does not parse, names
// no known type or does not read.
std::unique_ptr<GeometryBase> createGeometryFromJson(const String& text);
// Reads the JSON text into the geometry. False, geometry untouched, when the text does not parse
// or names another type; false when it does not read.
bool readGeometryJson(GeometryBase& geometry, const String& text);
bool readGeometryJson(const String& text, GeometryBase& geometry);
// The compact one-line form, ending with a line feed.
String writeGeometryJson(const GeometryBase& geometry);
// The same form in UTF-8, appended to text: a caller writing many geometries reuses one buffer.
void appendGeometryJson(std::string& text, const GeometryBase& geometry);
} // namespace UTILITIES
