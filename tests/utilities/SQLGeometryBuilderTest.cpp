/*
 * Checks how geometries become PostGIS expressions and how point texts are read back. A builder is
 * created by database name and given a target EPSG code; a geometry with another code is wrapped
 * in a transformation to it. The general entry points and the specific ones are run on the same
 * kinds of input and must agree. Input that does not fit is refused with false, and the tests for
 * building check that the output string stays unchanged.
 */
#include "utilities/SQLGeometryBuilder.h"

#include "utilities/GeometryCollection.h"
#include "utilities/Line2D.h"
#include "utilities/Point2D.h"
#include "utilities/Point3D.h"
#include "utilities/Rectangle.h"

#include <gtest/gtest.h>

using namespace UTILITIES;

namespace
{
// An unknown name yields null, which is passed on, so callers have to test the pointer before
// using it.
std::unique_ptr<SQLGeometryBuilder> postgresBuilder(int target)
{
    std::unique_ptr<SQLGeometryBuilder> builder = createSQLGeometryBuilder(UTXT("PostgreSQL"));
    if (builder)
        builder->setTargetEPSGCode(target);
    return builder;
}

// Works on its own copy, so it accepts temporaries and leaves the caller's geometry without the
// code.
template <typename T> T withCode(T geometry, int code)
{
    geometry.setEPSGCode(code);
    return geometry;
}

// Keeps the order of the points.
Line2D lineOf(std::initializer_list<Point2D> points)
{
    Line2D line;
    for (const Point2D& p : points)
        line.addPoint(p);
    return line;
}

// Holds a reference, since a copy as GeometryBase would lose the concrete type. The geometry must
// therefore be a named object that outlives the table, not a temporary.
struct ExpressionCase
{
    const char* name;
    const GeometryBase& geometry;
    String expected;
};
} // namespace

TEST(SQLGeometryBuilder, OnlyPostgreSQLHasABuilder)
{
    EXPECT_NE(createSQLGeometryBuilder(UTXT("PostgreSQL")), nullptr);
    EXPECT_EQ(createSQLGeometryBuilder(UTXT("ORACLE")), nullptr);
    EXPECT_EQ(createSQLGeometryBuilder(UTXT("ODBC")), nullptr);
    // The name is compared with case.
    EXPECT_EQ(createSQLGeometryBuilder(UTXT("postgresql")), nullptr);
}

TEST(PostgreSQLGeometryBuilder, BuildsPostGISExpressions)
{
    const Point2D bonn = withCode(Point2D(7.1, 50.7), 4326);
    const Point2D gk = withCode(Point2D(2577000.5, 5621000.25), 31468);
    // The third coordinate, 99.0, must not appear in the SQL text.
    const Point3D high = withCode(Point3D(1.5, -2.0, 99.0), 31468);
    const Line2D line = withCode(lineOf({Point2D(1.0, 2.0), Point2D(3.0, 4.0)}), 4326);
    // The target is 31468: the point with 4326 needs ST_Transform, the one with 31468 does not.
    // Coordinates have six decimals, so 7.1 becomes 7.100000.
    const ExpressionCase cases[] = {
        {"point transformed", bonn,
         UTXT("ST_Transform(ST_GeomFromText('POINT(7.100000 50.700000)',4326),31468)")},
        {"point in target code", gk,
         UTXT("ST_GeomFromText('POINT(2577000.500000 5621000.250000)',31468)")},
        {"3D point with two coordinates", high,
         UTXT("ST_GeomFromText('POINT(1.500000 -2.000000)',31468)")},
        {"line transformed", line,
         UTXT("ST_Transform(ST_GeomFromText('LINESTRING(1.000000 2.000000,3.000000 "
              "4.000000)',4326),31468)")},
    };
    auto builder = postgresBuilder(31468);
    ASSERT_TRUE(builder);
    for (const ExpressionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        String sql;
        ASSERT_TRUE(builder->toSQL(c.geometry, sql));
        EXPECT_EQ(sql, c.expected);
        // Both entry points have to give the same text for the same geometry.
        String viaDispatch;
        ASSERT_TRUE(builder->buildExpression(c.geometry, viaDispatch));
        EXPECT_EQ(viaDispatch, c.expected);
    }
}

TEST(PostgreSQLGeometryBuilder, RefusesWhatItCannotExpressAndWritesNothing)
{
    GeometryCollection collection;
    collection.setEPSGCode(4326);
    // The collection has a code and a member, so neither a missing code nor emptiness can be why
    // it is refused.
    ASSERT_TRUE(collection.addGeometryCopy(withCode(Point2D(), 4326)));
    const Point2D noCode(1.0, 2.0);
    const Line2D emptyLine = withCode(Line2D(), 4326);
    const Rectangle rectangle = withCode(Rectangle(), 4326);
    const struct
    {
        const char* name;
        const GeometryBase& geometry;
    } cases[] = {
        {"point without EPSG code", noCode},
        {"line without points", emptyLine},
        {"collection", collection},
        {"rectangle", rectangle},
    };
    auto builder = postgresBuilder(4326);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Shared by both calls below, so a partial result from either would be noticed.
        String sql = UTXT("unchanged");
        EXPECT_FALSE(builder->toSQL(c.geometry, sql));
        EXPECT_FALSE(builder->buildExpression(c.geometry, sql));
        EXPECT_EQ(sql, UTXT("unchanged"));
    }
}

TEST(PostgreSQLGeometryBuilder, AsTextExpressionNeedsAColumn)
{
    auto builder = postgresBuilder(4326);
    String sql;
    ASSERT_TRUE(builder->buildAsTextExpression(UTXT("geom"), sql));
    EXPECT_EQ(sql, UTXT("ST_AsText(geom)"));
    // Without a column name there is nothing to convert, so the call is refused.
    EXPECT_FALSE(builder->buildAsTextExpression(UTXT(""), sql));
}

TEST(PostgreSQLGeometryBuilder, ParsePointFillsAPointOfMatchingDimension)
{
    auto builder = postgresBuilder(4326);
    Point2D point;
    ASSERT_TRUE(builder->parsePoint(UTXT("POINT(1 2)"), point));
    EXPECT_DOUBLE_EQ(point.x(), 1.0);
    EXPECT_DOUBLE_EQ(point.y(), 2.0);

    Point2D viaDispatch;
    // The general entry point must fill the point as parsePoint does, here with decimals and a
    // negative sign.
    ASSERT_TRUE(builder->parseGeometry(UTXT("POINT(7.25 -50.5)"), viaDispatch));
    EXPECT_DOUBLE_EQ(viaDispatch.x(), 7.25);
    EXPECT_DOUBLE_EQ(viaDispatch.y(), -50.5);
}

TEST(PostgreSQLGeometryBuilder, ParseRefusesTextsThatDoNotFit)
{
    auto builder = postgresBuilder(4326);
    Point3D point3D;
    // The number of coordinates must match the point: two do not fill a Point3D, and three further
    // down do not fit a Point2D.
    EXPECT_FALSE(builder->parsePoint(UTXT("POINT(1 2)"), point3D));
    Point2D point;
    // Text behind a complete point makes the whole input invalid; the first point is not taken.
    EXPECT_FALSE(builder->parsePoint(UTXT("POINT(1 2) POINT(3 4)"), point));
    EXPECT_FALSE(builder->parsePoint(UTXT("LINESTRING(1 2,3 4)"), point));
    EXPECT_FALSE(builder->parsePoint(UTXT("POINT(1 2 3)"), point));
    // After three refusals the point still has its initial x.
    EXPECT_DOUBLE_EQ(point.x(), 0.0);
    Line2D line;
    // Here the text is a valid point but the target is a line. Below, text and target are both
    // lines and are refused as well, since parsing covers points.
    EXPECT_FALSE(builder->parsePoint(UTXT("POINT(1 2)"), line));
    EXPECT_FALSE(builder->parseGeometry(UTXT("LINESTRING(1 2,3 4)"), line));
    GeometryCollection collection;
    EXPECT_FALSE(builder->parseGeometry(UTXT("GEOMETRYCOLLECTION EMPTY"), collection));
}
