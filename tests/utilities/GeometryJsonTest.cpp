/*
 * Checks the JSON text of the geometry classes and which texts are accepted when read back.
 * writeGeometryJson and readGeometryJson work on an object the caller supplies, while
 * createGeometryFromJson picks the class from the type member and returns null when the text does
 * not fit. Small cases are compared with exact literals. Round trips compare whole texts, so a
 * lost member shows up even where no accessor is checked. The last test holds the direct writer
 * against the text made from the toJson tree.
 */
#include "utilities/GeometryJson.h"

#include "utilities/GeometryCollection.h"
#include "utilities/JsonHelpers.h"
#include "utilities/Line2D.h"
#include "utilities/Line3D.h"
#include "utilities/Point2D.h"
#include "utilities/Point3D.h"
#include "utilities/Rectangle.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

using namespace UTILITIES;

// The exact literal fixes the layout: keys in alphabetical order, no blanks, whole numbers written
// with .0 and one line feed at the end. A geometry without attributes writes no attributes member
// at all.
TEST(GeometryJson, DefaultPoint2DWritesCompactFormWithLineFeed)
{
    EXPECT_EQ(writeGeometryJson(Point2D()),
              UTXT("{\"coords\":[0.0,0.0],\"epsgCode\":0,\"hasEPSGCode\":false,\"type\":"
                   "\"Point2D\"}\n"));
}

TEST(GeometryJson, WritesAttributesInKeyOrderAndTheEPSGCode)
{
    Point3D point(1.5, -2.0, 3.25);
    point.setEPSGCode(31468);
    point.setAttribute(UTXT("z-key"), UTXT("last"));
    point.setAttribute(UTXT("a-key"), UTXT("Straße"));
    EXPECT_EQ(writeGeometryJson(point),
              UTXT("{\"attributes\":[{\"key\":\"a-key\",\"value\":\"Stra\\u00dfe\"},{\"key\":"
                   "\"z-key\",\"value\":\"last\"}],\"coords\":[1.5,-2.0,3.25],\"epsgCode\":31468,"
                   "\"hasEPSGCode\":true,\"type\":\"Point3D\"}\n"));
}

TEST(GeometryJson, LineRoundTripKeepsPointsFlagsAndAttributes)
{
    Line2D line;
    line.addPoint(Point2D(1.0, 2.0));
    line.addPoint(Point2D(3.0, 4.5));
    // The attribute sits on the second point and not on the line, so the round trip also proves
    // that points carry their own base values inside the points array.
    line.getPoint(1).setAttribute(UTXT("id"), UTXT("7"));
    line.setClosed(true);
    line.setEPSGCode(4326);
    line.setAttribute(UTXT("name"), UTXT("Blatt Ä1"));
    const String text = writeGeometryJson(line);

    Line2D read;
    ASSERT_TRUE(readGeometryJson(read, text));
    // Writing the read line again and comparing texts covers every written member at once; the
    // accessor checks below then show that the values also landed in the right places.
    EXPECT_EQ(writeGeometryJson(read), text);
    EXPECT_TRUE(read.isClosed());
    EXPECT_EQ(read.getEPSGCode(), 4326);
    EXPECT_EQ(read.getAttribute(UTXT("name")), UTXT("Blatt Ä1"));
    ASSERT_EQ(read.getNumberOfPoints(), 2u);
    EXPECT_DOUBLE_EQ(read.getPoint(1).y(), 4.5);
    EXPECT_EQ(read.getPoint(1).getAttribute(UTXT("id")), UTXT("7"));
}

// Members of different classes share one array, so each must carry its own type for the reader to
// create the right class. Order matters too: the line has to come back at index 0 and the point at
// index 1.
TEST(GeometryJson, CollectionOfLineAndPointRoundTrips)
{
    GeometryCollection collection;
    Line2D line;
    line.addPoint(Point2D(0.0, 0.0));
    line.addPoint(Point2D(2.0, 1.0));
    ASSERT_TRUE(collection.addGeometryCopy(line));
    ASSERT_TRUE(collection.addGeometryCopy(Point2D(5.0, 6.0)));
    collection.setEPSGCode(25832);
    const String text = writeGeometryJson(collection);
    EXPECT_NE(text.find(UTXT("\"type\":\"Line2D\"")), String::npos);
    EXPECT_NE(text.find(UTXT("\"type\":\"Point2D\"")), String::npos);

    std::unique_ptr<GeometryBase> read = createGeometryFromJson(text);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isType(UTXT("GeometryCollection")));
    // The cast to a reference throws std::bad_cast on a wrong class, which is why the type name is
    // asserted first.
    const auto& readCollection = dynamic_cast<const GeometryCollection&>(*read);
    ASSERT_EQ(readCollection.getNumberOfGeometries(), 2u);
    EXPECT_TRUE(readCollection.getGeometry(0).isType(UTXT("Line2D")));
    EXPECT_TRUE(readCollection.getGeometry(1).isType(UTXT("Point2D")));
    EXPECT_EQ(writeGeometryJson(*read), text);
}

// An empty collection still writes its member as [], not as null and not by leaving it out. This
// matters for reading, which refuses a geometries member that is not an array.
TEST(GeometryJson, EmptyCollectionWritesEmptyGeometriesArray)
{
    EXPECT_NE(writeGeometryJson(GeometryCollection()).find(UTXT("\"geometries\":[]")),
              String::npos);
}

// A text of another type must be refused before anything is stored. If the reader took over values
// first and checked the type later, the point would end up with 8.0 and 9.0 in its first two
// coordinates.
TEST(GeometryJson, Point2DTextDoesNotReadIntoPoint3DAndLeavesItUntouched)
{
    Point3D point(1.0, 2.0, 3.0);
    point.setEPSGCode(4326);
    EXPECT_FALSE(readGeometryJson(point, writeGeometryJson(Point2D(8.0, 9.0))));
    // The lambda builds a second point with the values set above. Comparing the two texts checks
    // coordinates, EPSG code, flag, type and attributes in one go.
    EXPECT_EQ(writeGeometryJson(point), writeGeometryJson(
                                            []
                                            {
                                                Point3D expected(1.0, 2.0, 3.0);
                                                expected.setEPSGCode(4326);
                                                return expected;
                                            }()));
}

// The type name in the text is Rectange, and the reader matches exactly that. Changing the
// spelling in the writer or the reader alone would stop rectangles from reading. Going through
// clone shows that the copy keeps the name as well.
TEST(GeometryJson, RectangleCloneWritesItsOwnSpelling)
{
    Rectangle rectangle;
    rectangle.getLR() = Point2D(3.0, 4.0);
    std::unique_ptr<GeometryBase> copy = rectangle.clone();
    const String text = writeGeometryJson(*copy);
    EXPECT_NE(text.find(UTXT("\"type\":\"Rectange\"")), String::npos);
    // The corner is written as a complete point object under lr, and coords comes first in it
    // because the point has no attributes.
    EXPECT_NE(text.find(UTXT("\"lr\":{\"coords\":[3.0,4.0]")), String::npos);

    Rectangle read;
    ASSERT_TRUE(readGeometryJson(read, text));
    EXPECT_DOUBLE_EQ(read.getLR().y(), 4.0);
}

namespace
{
// One row of the table below: name only labels a failure, typeName goes to createGeometry, and
// created says whether an object or null is expected.
struct CreateCase
{
    const char* name;
    String typeName;
    bool created;
};
} // namespace

// The match is exact: point2d in lower case and the English Rectangle both give null. A new
// geometry class needs a row here as well as support in createGeometry.
TEST(GeometryJson, CreateGeometryKnowsExactlyTheSixTypeNames)
{
    const CreateCase cases[] = {
        {"point 2D", UTXT("Point2D"), true},
        {"point 3D", UTXT("Point3D"), true},
        {"line 2D", UTXT("Line2D"), true},
        {"line 3D", UTXT("Line3D"), true},
        {"rectangle as spelled", UTXT("Rectange"), true},
        {"rectangle in English", UTXT("Rectangle"), false},
        {"collection", UTXT("GeometryCollection"), true},
        {"lower case", UTXT("point2d"), false},
        {"empty", UTXT(""), false},
    };
    for (const CreateCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GeometryBase> geometry = createGeometry(c.typeName);
        // A mismatch ends the whole test, not just this row, so later rows go unchecked until it
        // is resolved. SCOPED_TRACE adds the row's name to the message.
        ASSERT_EQ(geometry != nullptr, c.created);
        if (geometry)
        {
            // Name and class must agree both ways, since the written type is what a later read
            // uses to create the object.
            EXPECT_EQ(geometry->getTypeName(), c.typeName);
        }
    }
}

namespace
{
// A label for the failure message and a text that must yield no geometry.
struct BadTextCase
{
    const char* name;
    String text;
};
} // namespace

// The rows go from texts that are no JSON object, through a missing or unknown type, to members
// that do not fit the type. A Point2D needs coords, and an array there must not hold three
// numbers. A line needs isClosed and an array of points of its own dimension. One bad member makes
// the whole collection fail, so no partly filled object is returned.
TEST(GeometryJson, CreateFromJsonRefusesTextsThatDoNotDescribeAGeometry)
{
    const BadTextCase cases[] = {
        {"not JSON", UTXT("POINT(1 2)")},
        {"array at top", UTXT("[1,2]")},
        {"number at top", UTXT("5")},
        {"no type", UTXT("{\"coords\":[1,2]}")},
        {"type not a string", UTXT("{\"type\":7,\"coords\":[1,2]}")},
        {"unknown type", UTXT("{\"type\":\"Polygon\"}")},
        {"three coordinates for Point2D", UTXT("{\"type\":\"Point2D\",\"coords\":[1,2,3]}")},
        {"Point2D without coords", UTXT("{\"type\":\"Point2D\"}")},
        {"line without isClosed",
         UTXT("{\"type\":\"Line2D\",\"points\":[{\"type\":\"Point2D\",\"coords\":[1,2]}]}")},
        {"line points not an array", UTXT("{\"type\":\"Line2D\",\"isClosed\":false,\"points\":3}")},
        {"line point of wrong type",
         UTXT("{\"type\":\"Line2D\",\"isClosed\":false,\"points\":[{\"type\":\"Point3D\","
              "\"coords\":[1,2,3]}]}")},
        {"collection member of unknown type",
         UTXT("{\"type\":\"GeometryCollection\",\"geometries\":[{\"type\":\"Circle\"}]}")},
        {"collection of mixed dimensions",
         UTXT("{\"type\":\"GeometryCollection\",\"geometries\":[{\"type\":\"Point2D\","
              "\"coords\":[1,2]},{\"type\":\"Point3D\",\"coords\":[1,2,3]}]}")},
        {"collection geometries not an array",
         UTXT("{\"type\":\"GeometryCollection\",\"geometries\":{}}")},
    };
    for (const BadTextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Null is the only accepted outcome. An exception from the JSON library would fail the
        // test too, so the type checks have to come before the values are converted.
        EXPECT_EQ(createGeometryFromJson(c.text), nullptr);
    }
}

// Here the type fits and coords has two entries, so the read succeeds although the values are of
// odd kinds. The text abc gives code 0, the array gives a false flag, and the coordinates end at
// 0.0. The number 3 is kept as the attribute text 3, and the object used as its key does not make
// the attribute vanish.
TEST(GeometryJson, MembersOfUnexpectedJsonTypesReadWithoutThrowing)
{
    Point2D point;
    EXPECT_TRUE(readGeometryJson(
        point, UTXT("{\"type\":\"Point2D\",\"coords\":[\"x\",{}],\"epsgCode\":\"abc\","
                    "\"hasEPSGCode\":[1],\"attributes\":[{\"key\":{},\"value\":3}]}")));
    EXPECT_EQ(point.getEPSGCode(), 0);
    EXPECT_FALSE(point.hasEPSGCode());
    EXPECT_DOUBLE_EQ(point.x(), 0.0);
    EXPECT_EQ(point.getAttribute(UTXT("")), UTXT("3"));
}

// A coords member that exists but is no array is skipped and the read still reports success, so y
// stays 2.0. This differs from a missing coords or a wrong count, which make the read fail for a
// Point2D.
TEST(GeometryJson, CoordsOfAnotherJsonTypeAreIgnored)
{
    Point2D point(1.0, 2.0);
    EXPECT_TRUE(readGeometryJson(point, UTXT("{\"type\":\"Point2D\",\"coords\":\"none\"}")));
    EXPECT_DOUBLE_EQ(point.y(), 2.0);
}

// Reading merges attributes into the object: a key in the text replaces the old value, and other
// keys stay. A caller who wants only what the text holds has to clear the object first.
TEST(GeometryJson, ReadingWithoutClearKeepsOtherAttributes)
{
    Point2D point;
    point.setAttribute(UTXT("kept"), UTXT("1"));
    point.setAttribute(UTXT("over"), UTXT("old"));
    ASSERT_TRUE(readGeometryJson(
        point, UTXT("{\"type\":\"Point2D\",\"coords\":[1,2],\"attributes\":[{\"key\":\"over\","
                    "\"value\":\"new\"}]}")));
    EXPECT_EQ(point.getAttribute(UTXT("kept")), UTXT("1"));
    EXPECT_EQ(point.getAttribute(UTXT("over")), UTXT("new"));
}

namespace
{
// What the JSON tree of the geometry writes: the form every geometry text had before the writer
// went without the tree, and still the one a reader of older texts compares with.
String treeText(const GeometryBase& geometry)
{
    // toJson fills the tree and writeJson turns it into narrow text, which is widened here because
    // writeGeometryJson returns a String.
    Json::Value value;
    geometry.toJson(value);
    return narrowToWide(writeJson(value));
}
} // namespace

// Two independent ways to the same text are compared, so a change to toJson or to the direct
// writer must be made in both. The inputs cover number formatting, text escaping, empty
// containers, nesting and the buffer form.
TEST(GeometryJson, WritesTheTextOfItsJsonTreeByteForByte)
{
    // Numbers at the edges of jsoncpp's formatting, then many of random bit patterns.
    std::vector<double> numbers = {0.0,
                                   -0.0,
                                   1.0,
                                   -8.0,
                                   0.1,
                                   1.0 / 3.0,
                                   123456789012345678.0,
                                   1e16,
                                   1e17,
                                   1e21,
                                   1e-5,
                                   1e-7,
                                   4503599627370497.5,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::lowest(),
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()};
    // A fixed seed yields the same sequence on each run, so an index printed on failure can be
    // reproduced.
    std::mt19937_64 random(53);
    for (int i = 0; i < 20000; ++i)
    {
        // Random bits taken as a double reach all exponents, and can also give NaN, infinities and
        // subnormals. memcpy copies the bits without breaking the aliasing rules, as a pointer
        // cast would.
        const std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        numbers.push_back(value);
        // The shift by 0 to 59 spreads the magnitudes from full 64-bit integers down to -16 to 15.
        // Dividing by 1000 except at each seventh step mixes decimal fractions with whole numbers.
        numbers.push_back(static_cast<double>(static_cast<std::int64_t>(bits) >> (i % 60)) /
                          (i % 7 == 0 ? 1.0 : 1000.0));
    }
    const String texts[] = {UTXT(""),
                            UTXT("plain"),
                            UTXT("quote \" in"),
                            UTXT("back\\slash"),
                            UTXT("tab\tline\nend"),
                            UTXT("\x01\x1f\x7f"),
                            UTXT("Straße"),
                            UTXT("日本"),
                            UTXT("/slash/"),
                            String(UTXT("nul\0inside"), 10)};

    // The list holds 20 fixed numbers and 2 for each of the 20000 steps, 40020 in all, so the
    // triples use up every number in 13340 points. The bound i + 2 keeps the last access inside
    // the list should the count change.
    for (std::size_t i = 0; i + 2 < numbers.size(); i += 3)
    {
        Point3D point(numbers[i], numbers[i + 1], numbers[i + 2]);
        // ASSERT stops at the first difference instead of printing thousands, and i is the index
        // of the triple's first number.
        ASSERT_EQ(writeGeometryJson(point), treeText(point)) << i;
    }
    Line2D line;
    for (std::size_t i = 0; i < std::size(texts); ++i)
    {
        line.addPoint(Point2D(numbers[i], numbers[i + 1]));
        // Each text serves once as a key and once as a value, since the modulo pairs the last text
        // with the first one. Escaping is thereby checked in both positions. The text with the
        // embedded NUL was built with its length of 10, as it would otherwise end after three
        // characters.
        line.getPoint(i).setAttribute(texts[i], texts[(i + 1) % std::size(texts)]);
        line.setAttribute(texts[i], UTXT("v") + texts[i]);
    }
    line.setClosed(true);
    // A negative code checks that the sign is written the same way by both.
    line.setEPSGCode(-25832);
    EXPECT_EQ(writeGeometryJson(line), treeText(line));
    Line3D emptyLine;
    EXPECT_EQ(writeGeometryJson(emptyLine), treeText(emptyLine));

    Rectangle rectangle;
    rectangle.getUL() = Point2D(-1.5, 2e300);
    rectangle.getLR() = Point2D(3.0, -4.0);
    rectangle.setAttribute(UTXT("k"), UTXT("ü"));
    EXPECT_EQ(writeGeometryJson(rectangle), treeText(rectangle));

    // Nesting goes two levels deep: a rectangle inside a collection inside a collection, next to a
    // line and a point. Clones are added, so the originals stay with this test.
    GeometryCollection inner;
    ASSERT_TRUE(inner.addGeometry(rectangle.clone()));
    inner.setEPSGCode(4326);
    GeometryCollection outer;
    ASSERT_TRUE(outer.addGeometry(line.clone()));
    ASSERT_TRUE(outer.addGeometry(inner.clone()));
    ASSERT_TRUE(outer.addGeometry(std::make_unique<Point2D>(7.0, 8.0)));
    outer.setAttribute(UTXT("name"), UTXT("Blatt \"1\""));
    EXPECT_EQ(writeGeometryJson(outer), treeText(outer));

    // The UTF-8 form appended to a buffer is the same text.
    std::string buffer = "before;";
    // The text already in the buffer has to survive, so the function must append and not assign.
    appendGeometryJson(buffer, outer);
    EXPECT_EQ(narrowToWide(buffer), UTXT("before;") + treeText(outer));
}
