/*
 * Turns points and lines into PostGIS expressions and reads point text back. For a point or line,
 * the build method checks EPSG code, type and dimension, writes well-known text from the leading
 * m_coordinateCount coordinates and passes it to wrapTransform, which adds the codes. A refused
 * build returns false before sql is written, so the caller's text stays as it was.
 */
#include "PostgreSQLGeometryBuilder.h"

#include "Line2D.h"
#include "Line3D.h"
#include "Point2D.h"
#include "Point3D.h"
#include "PointBase.h"
#include "StringHelpers.h"

namespace UTILITIES
{
namespace
{
// The first count coordinates, fixed notation with six decimals, separated by blanks.
String coordinateText(const PointBase& point, int count)
{
    String text;
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += UTXT(" ");
        text += toString(point[static_cast<std::size_t>(i)]);
    }
    return text;
}
} // namespace

String PostgreSQLGeometryBuilder::wrapTransform(const String& wellKnownText,
                                                std::int32_t epsgCode) const
{
    String expression = UTXT("ST_GeomFromText('") + wellKnownText + UTXT("',") +
                        toString(static_cast<int>(epsgCode)) + UTXT(")");
    // Equal codes need no transform; code 4326 with target 25832 gives
    // ST_Transform(ST_GeomFromText('...',4326),25832).
    if (epsgCode != m_targetEPSGCode)
        expression = UTXT("ST_Transform(") + expression + UTXT(",") +
                     toString(static_cast<int>(m_targetEPSGCode)) + UTXT(")");
    return expression;
}

bool PostgreSQLGeometryBuilder::buildPointExpression(const GeometryBase& geometry,
                                                     String& sql) const
{
    if (!geometry.hasEPSGCode())
        return false;
    if (!geometry.isType(Point2D::TYPE_NAME) && !geometry.isType(Point3D::TYPE_NAME))
        return false;
    const auto* point = dynamic_cast<const PointBase*>(&geometry);
    // Fewer coordinates than the output needs are refused, because coordinateText would index past
    // the end. Surplus ones are dropped: with a count of 2, only 1 and 2 of (1, 2, 3) are written.
    if (!point || point->getDimension() < m_coordinateCount)
        return false;
    sql = wrapTransform(UTXT("POINT(") + coordinateText(*point, m_coordinateCount) + UTXT(")"),
                        geometry.getEPSGCode());
    return true;
}

bool PostgreSQLGeometryBuilder::buildLineExpression(const GeometryBase& geometry, String& sql) const
{
    if (!geometry.hasEPSGCode())
        return false;
    if (!geometry.isType(Line2D::TYPE_NAME) && !geometry.isType(Line3D::TYPE_NAME))
        return false;
    const auto* line = dynamic_cast<const LineBase*>(&geometry);
    // A line without vertices is refused as well, since LINESTRING() is not valid well-known text.
    if (!line || line->getDimension() < m_coordinateCount || line->getNumberOfPoints() == 0)
        return false;
    String text = UTXT("LINESTRING(");
    for (std::size_t i = 0; i < line->getNumberOfPoints(); ++i)
    {
        // Commas part the vertices, blanks the coordinates within one.
        if (i > 0)
            text += UTXT(",");
        text += coordinateText(line->getPoint(i), m_coordinateCount);
    }
    text += UTXT(")");
    sql = wrapTransform(text, geometry.getEPSGCode());
    return true;
}

bool PostgreSQLGeometryBuilder::buildCollectionExpression(const GeometryBase&, String&) const
{
    return false;
}

bool PostgreSQLGeometryBuilder::buildAsTextExpression(const String& column, String& sql) const
{
    if (column.empty())
        return false;
    sql = UTXT("ST_AsText(") + column + UTXT(")");
    return true;
}

bool PostgreSQLGeometryBuilder::parsePoint(const String& text, GeometryBase& geometry) const
{
    auto* point = dynamic_cast<PointBase*>(&geometry);
    if (!point)
        return false;
    StringList enclosed;
    if (!extractEnclosed(text, enclosed, UTXT("POINT("), UTXT(")")) || enclosed.size() != 1)
        return false;
    StringList parts;
    split(enclosed.front(), parts, UTXT(" "));
    // Unlike in building, the count must match exactly: two numbers fill a plane point but are
    // refused for one in space. The geometry is untouched until this check has passed.
    if (static_cast<int>(parts.size()) != point->getDimension())
        return false;
    // Only coordinates are set; the text carries no EPSG code, so the geometry keeps its own.
    for (std::size_t i = 0; i < parts.size(); ++i)
        (*point)[i] = toDouble(parts[i]);
    return true;
}

bool PostgreSQLGeometryBuilder::parseLine(const String&, GeometryBase&) const { return false; }

bool PostgreSQLGeometryBuilder::parseCollection(const String&, GeometryBase&) const
{
    return false;
}
} // namespace UTILITIES
