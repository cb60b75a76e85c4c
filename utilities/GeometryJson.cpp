/*
 * Creates geometries from JSON text and writes them back as text. Reading goes through a parsed
 * tree: the type name selects the class, whose fromJson does the rest. Writing avoids the tree and
 * appends directly to a string, with one branch per geometry family and a fallback to toJson for
 * other types. Both ways of writing must give the same text, so a member added to a type's toJson
 * also has to be added here, at its place in name order.
 */
#include "GeometryJson.h"

#include "GeometryCollection.h"
#include "JsonHelpers.h"
#include "Line2D.h"
#include "Line3D.h"
#include "LineBase.h"
#include "Point2D.h"
#include "Point3D.h"
#include "PointBase.h"
#include "Rectangle.h"
#include "StringHelpers.h"

#include <json/value.h>
#include <json/writer.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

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
    // A new geometry has nothing to clear, hence false; one that fails half-way is destroyed on
    // return instead of being handed out.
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
    // Tested before fromJson, which would already have stored attributes by the time it found the
    // type wrong.
    if (!type.isString() || jsonToString(type) != geometry.getTypeName())
        return false;
    // With clearFirst false, GeometryBase::fromJson keeps existing attributes whose keys the text
    // does not name.
    return geometry.fromJson(value, false);
}

bool readGeometryJson(const String& text, GeometryBase& geometry)
{
    return readGeometryJson(geometry, text);
}

namespace
{
// The text straight from the geometry, without the JSON tree that toJson builds: shape files of
// a hundred thousand records spend most of their time there. The result is the tree's compact
// form byte for byte: members in name order, numbers and strings formatted as jsoncpp does.
bool isPlainText(const std::string& text)
{
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        // The UTF-8 bytes of non-ASCII characters are 0x80 or more and fail the upper bound, as
        // does DEL (0x7f).
        if (byte < 0x20 || byte > 0x7e || c == '"' || c == '\\')
            return false;
    }
    return true;
}

void appendText(std::string& out, const String& text)
{
    const std::string utf8 = wideToNarrow(text);
    if (isPlainText(utf8))
    {
        out += '"';
        out += utf8;
        out += '"';
        return;
    }
    // Escapes and non-ASCII characters are left to jsoncpp itself.
    std::string quoted = Json::FastWriter().write(Json::Value(utf8));
    // FastWriter ends its output with a line feed, which must not land in the middle of the
    // object.
    if (!quoted.empty() && quoted.back() == '\n')
        quoted.pop_back();
    out += quoted;
}

// jsoncpp's form of a real: 17 significant digits as "%.17g" gives them, ".0" appended when
// neither point nor exponent shows, and its stand-ins for the values JSON cannot hold.
void appendReal(std::string& out, double value)
{
    if (!std::isfinite(value))
    {
        out += std::isnan(value) ? "null" : value < 0 ? "-1e+9999" : "1e+9999";
        return;
    }
    char buffer[64];
    // to_chars ignores the locale, so the decimal point never turns into a comma. 0.1 gives
    // 0.10000000000000001; even with sign and exponent, 17 digits fit the buffer easily.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    const std::string_view digits(buffer, static_cast<std::size_t>(written.ptr - buffer));
    out += digits;
    // 2 becomes 2.0 and so is read back as a real; 1e+20 already has an exponent and stays as it
    // is.
    if (digits.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

void appendInteger(std::string& out, long long value)
{
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}

// The key is copied without escaping, so it must be a plain literal free of quotes, backslashes
// and control characters.
void appendKey(std::string& out, const char* key)
{
    out += '"';
    out += key;
    out += "\":";
}

// The members of every geometry that sort before the type's own ones: the attributes.
void appendAttributes(std::string& out, const GeometryBase& geometry)
{
    // GeometryBase::toJson leaves the member out when there are no attributes, so the text must do
    // the same.
    if (geometry.getAttributes().empty())
        return;
    appendKey(out, "attributes");
    out += '[';
    bool first = true;
    for (const auto& [key, text] : geometry.getAttributes())
    {
        out += first ? "{" : ",{";
        first = false;
        appendKey(out, "key");
        appendText(out, key);
        out += ',';
        appendKey(out, "value");
        appendText(out, text);
        out += '}';
    }
    // The closing comma relies on another member following: coords in a point, epsgCode in the
    // other types.
    out += "],";
}

void appendEPSGCode(std::string& out, const GeometryBase& geometry)
{
    appendKey(out, "epsgCode");
    appendInteger(out, geometry.getEPSGCode());
    out += ',';
}

void appendHasEPSGCode(std::string& out, const GeometryBase& geometry)
{
    appendKey(out, "hasEPSGCode");
    out += geometry.hasEPSGCode() ? "true," : "false,";
}

// Writes no comma after itself, because type is the last member except in a rectangle, where ul
// sorts after it and the caller adds the comma.
void appendType(std::string& out, const GeometryBase& geometry)
{
    appendKey(out, "type");
    appendText(out, geometry.getTypeName());
}

// Also used for the points of a line and the corners of a rectangle, so each of those is a
// complete object with its own attributes, EPSG code and type.
void appendPoint(std::string& out, const PointBase& point)
{
    out += '{';
    appendAttributes(out, point);
    appendKey(out, "coords");
    out += '[';
    bool first = true;
    for (const double c : point.getCoordinates())
    {
        if (!first)
            out += ',';
        first = false;
        appendReal(out, c);
    }
    out += "],";
    appendEPSGCode(out, point);
    appendHasEPSGCode(out, point);
    appendType(out, point);
    out += '}';
}

// False for a geometry type the writer does not know: that one goes through its tree.
bool appendGeometry(std::string& out, const GeometryBase& geometry)
{
    // The casts also match classes derived from these, so a derived class with JSON members of its
    // own would need a branch ahead of its base's.
    if (const auto* point = dynamic_cast<const PointBase*>(&geometry))
    {
        appendPoint(out, *point);
        return true;
    }
    if (const auto* line = dynamic_cast<const LineBase*>(&geometry))
    {
        out += '{';
        appendAttributes(out, *line);
        appendEPSGCode(out, *line);
        appendHasEPSGCode(out, *line);
        appendKey(out, "isClosed");
        out += line->isClosed() ? "true," : "false,";
        appendKey(out, "points");
        out += '[';
        for (std::size_t i = 0; i < line->getNumberOfPoints(); ++i)
        {
            if (i > 0)
                out += ',';
            appendPoint(out, line->getPoint(i));
        }
        out += "],";
        appendType(out, *line);
        out += '}';
        return true;
    }
    if (const auto* rectangle = dynamic_cast<const Rectangle*>(&geometry))
    {
        out += '{';
        appendAttributes(out, *rectangle);
        appendEPSGCode(out, *rectangle);
        appendHasEPSGCode(out, *rectangle);
        appendKey(out, "lr");
        appendPoint(out, rectangle->getLR());
        out += ',';
        appendType(out, *rectangle);
        out += ',';
        appendKey(out, "ul");
        appendPoint(out, rectangle->getUL());
        out += '}';
        return true;
    }
    if (const auto* collection = dynamic_cast<const GeometryCollection*>(&geometry))
    {
        out += '{';
        appendAttributes(out, *collection);
        appendEPSGCode(out, *collection);
        appendKey(out, "geometries");
        out += '[';
        for (std::size_t i = 0; i < collection->getNumberOfGeometries(); ++i)
        {
            if (i > 0)
                out += ',';
            // One unknown member, however deeply nested, fails the whole collection and leaves an
            // unfinished object in out, which appendGeometryJson cuts off.
            if (!appendGeometry(out, collection->getGeometry(i)))
                return false;
        }
        out += "],";
        appendHasEPSGCode(out, *collection);
        appendType(out, *collection);
        out += '}';
        return true;
    }
    return false;
}
} // namespace

void appendGeometryJson(std::string& text, const GeometryBase& geometry)
{
    // Marks where this geometry begins, so that the fallback removes only its own partial output
    // and keeps what the caller had already gathered in the buffer.
    const std::size_t start = text.size();
    // The line feed matches the one that writeJson puts at the end of the fallback's text.
    if (appendGeometry(text, geometry))
        text += '\n';
    else
    {
        text.resize(start);
        Json::Value value;
        geometry.toJson(value);
        text += writeJson(value);
    }
}

String writeGeometryJson(const GeometryBase& geometry)
{
    std::string text;
    appendGeometryJson(text, geometry);
#ifdef UTILITIES_NARROW_STRING
    // String is narrow in this configuration and takes the UTF-8 bytes without conversion.
    return text;
#else
    return narrowToWide(text);
#endif
}
} // namespace UTILITIES
