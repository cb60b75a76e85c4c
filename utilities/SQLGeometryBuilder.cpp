/*
 * Sorts geometries into points, lines and collections by type name and passes each to the matching
 * virtual method of the database's subclass. Building and parsing share this sorting, and a type
 * outside the three kinds gives false without reaching the subclass.
 */
#include "SQLGeometryBuilder.h"

#include "GeometryCollection.h"
#include "Line2D.h"
#include "Line3D.h"
#include "Point2D.h"
#include "Point3D.h"
#include "PostgreSQLGeometryBuilder.h"

namespace UTILITIES
{
namespace
{
enum class Kind
{
    Point,
    Line,
    Collection,
    Other
};

// The 2D and 3D forms share one kind, so a subclass method can receive either.
Kind kindOf(const GeometryBase& geometry)
{
    if (geometry.isType(Point2D::TYPE_NAME) || geometry.isType(Point3D::TYPE_NAME))
        return Kind::Point;
    if (geometry.isType(Line2D::TYPE_NAME) || geometry.isType(Line3D::TYPE_NAME))
        return Kind::Line;
    if (geometry.isType(GeometryCollection::TYPE_NAME))
        return Kind::Collection;
    return Kind::Other;
}
} // namespace

bool SQLGeometryBuilder::buildExpression(const GeometryBase& geometry, String& sql) const
{
    switch (kindOf(geometry))
    {
    case Kind::Point:
        return buildPointExpression(geometry, sql);
    case Kind::Line:
        return buildLineExpression(geometry, sql);
    case Kind::Collection:
        return buildCollectionExpression(geometry, sql);
    case Kind::Other:
        break;
    }
    return false;
}

bool SQLGeometryBuilder::parseGeometry(const String& text, GeometryBase& geometry) const
{
    // The type of the object passed in picks the parser, not the text, so the caller must create
    // the expected geometry beforehand.
    switch (kindOf(geometry))
    {
    case Kind::Point:
        return parsePoint(text, geometry);
    case Kind::Line:
        return parseLine(text, geometry);
    case Kind::Collection:
        return parseCollection(text, geometry);
    case Kind::Other:
        break;
    }
    return false;
}

bool SQLGeometryBuilder::toSQL(const GeometryBase& geometry, String& sql) const
{
    switch (kindOf(geometry))
    {
    case Kind::Point:
    case Kind::Line:
        return buildExpression(geometry, sql);
    case Kind::Collection:
    case Kind::Other:
        break;
    }
    return false;
}

void SQLGeometryBuilder::setTargetEPSGCode(std::int32_t code)
{
    m_targetEPSGCode = code;
    // Tells a target that was set to 0 from one that was never set.
    m_targetSet = true;
}

std::unique_ptr<SQLGeometryBuilder> createSQLGeometryBuilder(const String& databaseType)
{
    // The comparison is exact: "postgresql" gives null.
    if (databaseType == UTXT("PostgreSQL"))
        return std::make_unique<PostgreSQLGeometryBuilder>();
    return nullptr;
}
} // namespace UTILITIES
