/*
 * Checks how lines, rectangles, points and collections behave in memory, without any JSON. The
 * cases centre on rules that callers can easily get wrong: what a length includes, what clear
 * keeps, which values cross over between dimensions, and who owns a geometry that a collection
 * refuses. Each test builds its own objects, so the tests share no state and can run in any order.
 */
#include "utilities/GeometryCollection.h"
#include "utilities/Line2D.h"
#include "utilities/Line3D.h"
#include "utilities/Point2D.h"
#include "utilities/Point3D.h"
#include "utilities/Rectangle.h"

#include <gtest/gtest.h>

using namespace UTILITIES;

// The sides of the open path are 2, 1 and 2, which gives 5. The side from the last point back to
// the first would make it 6, but the closed flag does not add it.
TEST(Line2D, ClosedRingLengthLeavesOutTheClosingSegment)
{
    Line2D line;
    line.addPoint(Point2D(0.0, 0.0));
    line.addPoint(Point2D(2.0, 0.0));
    line.addPoint(Point2D(2.0, 1.0));
    line.addPoint(Point2D(0.0, 1.0));
    line.setClosed(true);
    EXPECT_DOUBLE_EQ(line.getLength(), 5.0);
}

// Lines with no point or one point have length 0. The step (1, 2, 2) has length 3, the root of 1 +
// 4 + 4; without z it would be about 2.24.
TEST(Line3D, LengthCountsAllThreeCoordinates)
{
    Line3D line;
    EXPECT_DOUBLE_EQ(line.getLength(), 0.0);
    line.addPoint(Point3D(0.0, 0.0, 0.0));
    EXPECT_DOUBLE_EQ(line.getLength(), 0.0);
    line.addPoint(Point3D(1.0, 2.0, 2.0));
    EXPECT_DOUBLE_EQ(line.getLength(), 3.0);
}

// Clearing a line also resets what it holds as a geometry, the EPSG code and the attributes, while
// its type name stays.
TEST(Line2D, ClearDropsPointsClosedFlagAndBaseValues)
{
    Line2D line;
    line.addPoint(Point2D(1.0, 1.0));
    line.setClosed(true);
    line.setEPSGCode(4326);
    line.setAttribute(UTXT("a"), UTXT("b"));
    line.clear();
    EXPECT_EQ(line.getNumberOfPoints(), 0u);
    EXPECT_FALSE(line.isClosed());
    EXPECT_FALSE(line.hasEPSGCode());
    EXPECT_TRUE(line.getAttributes().empty());
    EXPECT_TRUE(line.isType(UTXT("Line2D")));
}

// Neither point is a corner of the result: the smallest values are x 1 and y 7, the largest x 3
// and y 9. UL therefore takes the smaller y and LR the larger one.
TEST(Rectangle, SetFromLineTakesTheSmallestAndLargestCoordinates)
{
    Line2D line;
    line.addPoint(Point2D(3.0, 7.0));
    line.addPoint(Point2D(1.0, 9.0));
    Rectangle rectangle;
    ASSERT_TRUE(rectangle.setFromLine(line));
    EXPECT_DOUBLE_EQ(rectangle.getUL().x(), 1.0);
    EXPECT_DOUBLE_EQ(rectangle.getUL().y(), 7.0);
    EXPECT_DOUBLE_EQ(rectangle.getLR().x(), 3.0);
    EXPECT_DOUBLE_EQ(rectangle.getLR().y(), 9.0);
}

// One point is not enough for a rectangle. The corners must be left alone on failure, so LR keeps
// the values set here and UL its default.
TEST(Rectangle, SetFromLineWithOnePointFailsAndKeepsTheCorners)
{
    Rectangle rectangle;
    rectangle.getLR() = Point2D(5.0, 6.0);
    Line2D line;
    line.addPoint(Point2D(3.0, 7.0));
    EXPECT_FALSE(rectangle.setFromLine(line));
    EXPECT_DOUBLE_EQ(rectangle.getLR().x(), 5.0);
    EXPECT_DOUBLE_EQ(rectangle.getUL().x(), 0.0);
}

TEST(GeometryCollection, RefusesMemberOfAnotherDimensionAndLeavesItWithTheCaller)
{
    GeometryCollection collection;
    ASSERT_TRUE(collection.addGeometry(std::make_unique<Point2D>(1.0, 2.0)));
    std::unique_ptr<GeometryBase> point3D = std::make_unique<Point3D>();
    EXPECT_FALSE(collection.addGeometry(std::move(point3D)));
    // std::move alone moves nothing, so the pointer is still set because the collection takes
    // ownership only after accepting the geometry.
    EXPECT_NE(point3D, nullptr);
    EXPECT_EQ(collection.getNumberOfGeometries(), 1u);
    EXPECT_FALSE(collection.addGeometry(nullptr));
    // An empty line is accepted, as its dimension comes from its class and not from its points.
    EXPECT_TRUE(collection.addGeometry(std::make_unique<Line2D>()));
    EXPECT_EQ(collection.getDimension(), 2);
}

TEST(GeometryCollection, CopyHoldsIndependentClones)
{
    GeometryCollection original;
    ASSERT_TRUE(original.addGeometryCopy(Point2D(1.0, 2.0)));
    GeometryCollection copy(original);
    // Changing the copy must not reach the original, which would happen if both held the same
    // point.
    dynamic_cast<Point2D&>(copy.getGeometry(0)).x() = 9.0;
    EXPECT_DOUBLE_EQ(dynamic_cast<const Point2D&>(original.getGeometry(0)).x(), 1.0);

    GeometryCollection assigned;
    // The target starts with a 3D point to show that assignment replaces the old members and
    // dimension rather than adding to them.
    ASSERT_TRUE(assigned.addGeometryCopy(Point3D()));
    assigned = original;
    ASSERT_EQ(assigned.getNumberOfGeometries(), 1u);
    EXPECT_TRUE(assigned.getGeometry(0).isType(UTXT("Point2D")));
}

// Unlike clear on a line, this drops only the members and sets the dimension back to 0; code and
// attributes stay.
TEST(GeometryCollection, ClearKeepsAttributesAndEPSGCode)
{
    GeometryCollection collection;
    collection.setEPSGCode(4326);
    collection.setAttribute(UTXT("k"), UTXT("v"));
    ASSERT_TRUE(collection.addGeometryCopy(Point2D()));
    collection.clear();
    EXPECT_EQ(collection.getNumberOfGeometries(), 0u);
    EXPECT_EQ(collection.getDimension(), 0);
    EXPECT_TRUE(collection.hasEPSGCode());
    EXPECT_EQ(collection.getAttribute(UTXT("k")), UTXT("v"));
}

// The zero point has no direction, and dividing by its length would give NaN. For (3, 4) the
// length is 5, hence 0.6 and 0.8.
TEST(PointBase, NormalizeScalesToUnitLengthButLeavesTheZeroPoint)
{
    Point2D zero;
    zero.normalize();
    EXPECT_DOUBLE_EQ(zero.x(), 0.0);
    EXPECT_DOUBLE_EQ(zero.y(), 0.0);

    Point2D point(3.0, 4.0);
    point.normalize();
    EXPECT_DOUBLE_EQ(point.x(), 0.6);
    EXPECT_DOUBLE_EQ(point.y(), 0.8);
}

TEST(PointBase, AssignBetweenDimensionsCopiesOnlyTheSharedCoordinates)
{
    Point3D point(1.0, 2.0, 3.0);
    Point2D source(7.0, 8.0);
    source.setEPSGCode(4326);
    // The cast selects the assignment of PointBase, which works across dimensions. The source has
    // no third coordinate, so z stays 3.0, and the target keeps its own type name.
    static_cast<PointBase&>(point) = source;
    EXPECT_DOUBLE_EQ(point[0], 7.0);
    EXPECT_DOUBLE_EQ(point[1], 8.0);
    EXPECT_DOUBLE_EQ(point[2], 3.0);
    EXPECT_EQ(point.getEPSGCode(), 4326);
    EXPECT_TRUE(point.isType(UTXT("Point3D")));
}

// Attributes come along from the source, but type name and dimension are those of the new point; z
// is dropped.
TEST(Point2D, ConstructedFromAnyPointTakesTheFirstTwoCoordinates)
{
    Point3D source(1.0, 2.0, 3.0);
    source.setAttribute(UTXT("id"), UTXT("x"));
    Point2D point(source);
    EXPECT_TRUE(point.isType(UTXT("Point2D")));
    EXPECT_EQ(point.getDimension(), 2);
    EXPECT_DOUBLE_EQ(point.x(), 1.0);
    EXPECT_DOUBLE_EQ(point.y(), 2.0);
    EXPECT_EQ(point.getAttribute(UTXT("id")), UTXT("x"));
}

TEST(Point2D, DirectionAndDifference)
{
    const Point2D from(1.0, 1.0);
    const Point2D to(4.0, 5.0);
    // The step from (1, 1) to (4, 5) is (3, 4) with length 5, so the direction has unit length
    // while the difference below keeps the full step.
    const Point2D direction = from.getDirectionTo(to);
    EXPECT_DOUBLE_EQ(direction.x(), 0.6);
    EXPECT_DOUBLE_EQ(direction.y(), 0.8);
    const Point2D difference = to - from;
    EXPECT_DOUBLE_EQ(difference.x(), 3.0);
    EXPECT_DOUBLE_EQ(difference.y(), 4.0);
    EXPECT_DOUBLE_EQ(from.getDistance(to), 5.0);
}
