/*
 * Checks GeoHelper in two areas: looking up coordinate systems by EPSG code, and moving between
 * pixel and map positions on straight and turned grids. The look-ups also cover unknown codes,
 * where errors must go to the protocol and not to the console. The grid tests work on a
 * MapInfoStruct that the static functions change in place, so the order of the calls within a test
 * matters.
 */
#include "imaging/GeoHelper.h"

#include "ImagingTestSupport.h"
#include "utilities/GeoTransform.h"
#include "utilities/Point2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace IMAGING;

TEST(GeoHelper, MapUnitsOfEpsgCodes)
{
    struct Case
    {
        std::int32_t code;
        MapUnit unit;
    };
    // 2263 is in US survey feet, 2222 in international feet.
    const Case cases[] = {{25832, 0}, {4326, 1}, {2263, 2}, {2222, 2}, {-1, 0}, {999999, -1}};
    // The unknown code makes the library report an error, and the empty capture after the loop
    // proves that none of it reached the console.
    testing::internal::CaptureStderr();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        GeoHelper helper;
        EXPECT_EQ(helper.getMapUnit(c.code), c.unit);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(GeoHelper, WktAndSpatialReferenceText)
{
    testing::internal::CaptureStderr();
    GeoHelper helper;
    EXPECT_NE(helper.getWkt(25832).find("ETRS89 / UTM zone 32N"), std::string::npos);
    // An unknown code and -1 both give an empty text here, although getMapUnit tells them apart.
    EXPECT_EQ(helper.getWkt(999999), "");
    EXPECT_EQ(helper.getWkt(-1), "");
    EXPECT_TRUE(helper.loadSpatialReference(4326));
    EXPECT_FALSE(helper.loadSpatialReference(-1));
    EXPECT_FALSE(helper.loadSpatialReference(999999));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(GeoHelper::getSpatialReferenceText(-1), "RAW");
    EXPECT_EQ(GeoHelper::getSpatialReferenceText(25832), "EPSG:25832");
}

TEST(GeoHelper, GdalFailuresGoToTheProtocolAtLevelTwo)
{
    IMAGING_TEST::RecordingProtocol protocol;
    GeoHelper helper(&protocol);
    EXPECT_EQ(helper.getMapUnit(999998), -1);
    EXPECT_TRUE(protocol.contains(L"crs not found", 2));
}

TEST(GeoHelper, ConcurrentLookUpsAgree)
{
    std::vector<std::thread> threads;
    // Filled with -5, which is not a unit, so a thread that never stored its result would show.
    // The vector has its full size before the threads start, and each thread writes only its own
    // element, so no lock is needed.
    std::vector<int> units(8, -5);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [i, &units]
            {
                GeoHelper helper;
                const std::int32_t codes[] = {32633, 4258, 3857, 2263};
                units[i] = helper.getMapUnit(codes[i % 4]);
            });
    // All threads are joined before the results are read.
    for (auto& t : threads)
        t.join();
    // Index i uses code i % 4: 4258 at remainder 1 is in degrees, 2263 at remainder 3 is in feet,
    // and the other two are in metres.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(units[i], (i % 4 == 1) ? 1 : (i % 4 == 3 ? 2 : 0)) << i;
}

TEST(GeoHelper, SetGdalDataDirectoryKeepsTheText)
{
    // The folder does not exist on purpose: the text must be kept as given with gdal_data added,
    // and the look-up below must still work. The setting is static, so it outlives this test
    // within the process.
    GeoHelper::setGdalDataDirectory(L"/nonexistent/program/");
    EXPECT_EQ(GeoHelper::getGdalDataDirectory(), L"/nonexistent/program/gdal_data");
    GeoHelper helper;
    EXPECT_EQ(helper.getMapUnit(25832), 0);
}

TEST(GeoHelper, PixelToMapFollowsTheRotatedGrid)
{
    MapInfoStruct m;
    m.originX = 1000;
    m.originY = 2000;
    m.pixelSizeX = 2;
    m.pixelSizeY = -2;
    UTILITIES::Point2D pixel(10, 5);
    UTILITIES::Point2D map;
    GeoHelper::pixelToMap(pixel, map, m);
    // Without rotation, x is 1000 + 10 * 2 and y is 2000 + 5 * -2.
    EXPECT_DOUBLE_EQ(map.x(), 1020);
    EXPECT_DOUBLE_EQ(map.y(), 1990);
    m.rotation = M_PI / 2;
    GeoHelper::pixelToMap(pixel, map, m);
    // After a quarter turn the columns run along map y and the rows along map x: x is 1000 + 5 * 2
    // and y is 2000 + 10 * 2.
    EXPECT_NEAR(map.x(), 1010, 1e-9);
    EXPECT_NEAR(map.y(), 2020, 1e-9);
}

TEST(GeoHelper, CornerAndCentreMoveByHalfAPixel)
{
    MapInfoStruct m;
    m.originX = 100;
    m.originY = 200;
    m.pixelSizeX = 1;
    m.pixelSizeY = -1;
    m.originAtCorner = 1;
    GeoHelper::cornerToCentre(m);
    EXPECT_DOUBLE_EQ(m.originX, 100.5);
    EXPECT_DOUBLE_EQ(m.originY, 199.5);
    EXPECT_EQ(m.originAtCorner, 0);
    // The second call must change nothing, because originAtCorner already says that the origin is
    // at the centre. Without that check the origin would drift by half a pixel with each call.
    GeoHelper::cornerToCentre(m);
    EXPECT_DOUBLE_EQ(m.originX, 100.5);
    EXPECT_DOUBLE_EQ(m.originY, 199.5);
    GeoHelper::centreToCorner(m);
    EXPECT_DOUBLE_EQ(m.originX, 100);
    EXPECT_DOUBLE_EQ(m.originY, 200);
    EXPECT_EQ(m.originAtCorner, 1);
    GeoHelper::centreToCorner(m);
    EXPECT_DOUBLE_EQ(m.originX, 100);
}

TEST(GeoHelper, ScalePixelSizeKeepsTheOuterCorner)
{
    struct Case
    {
        float factor;
        double originX, originY, sizeX, sizeY;
    };
    // The origin 100.5, 199.5 is the centre of a pixel whose outer corner is 100, 200. At factor 2
    // the new centre lies one unit from that corner, at 101, 199, and at factor 0.5 a quarter
    // unit, at 100.25, 199.75.
    const Case cases[] = {{2.0f, 101, 199, 2, -2}, {0.5f, 100.25, 199.75, 0.5, -0.5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        MapInfoStruct m;
        m.originX = 100.5;
        m.originY = 199.5;
        m.pixelSizeX = 1;
        m.pixelSizeY = -1;
        GeoHelper::scalePixelSize(m, c.factor);
        EXPECT_DOUBLE_EQ(m.originX, c.originX);
        EXPECT_DOUBLE_EQ(m.originY, c.originY);
        EXPECT_DOUBLE_EQ(m.pixelSizeX, c.sizeX);
        EXPECT_DOUBLE_EQ(m.pixelSizeY, c.sizeY);
    }
}

TEST(GeoHelper, TurnedGridsKeepTheirPixelSizes)
{
    const double pi = std::acos(-1.0);
    struct Case
    {
        const char* name;
        double g[6];
        double rotation, sizeX, sizeY;
    };
    const double c30 = std::cos(pi / 6);
    const double s30 = std::sin(pi / 6);
    // The x size stays positive, and a turn is expressed by the angle alone. The sign of the y
    // size separates a mirrored grid from a turned one: south up has a positive y size and no
    // rotation, while 180 degrees keeps the negative y size.
    const Case cases[] = {
        {"north up", {100, 0.5, 0, 200, 0, -0.5}, 0, 0.5, -0.5},
        {"south up", {100, 0.5, 0, 200, 0, 0.5}, 0, 0.5, 0.5},
        {"90 degrees", {100, 0, 0.5, 200, 0.5, 0}, pi / 2, 0.5, -0.5},
        {"-90 degrees", {100, 0, -0.5, 200, -0.5, 0}, -pi / 2, 0.5, -0.5},
        {"180 degrees", {100, -2, 0, 200, 0, 2}, pi, 2, -2},
        {"30 degrees", {100, c30, s30, 200, s30, -c30}, pi / 6, 1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const UTILITIES::GridAxes axes = UTILITIES::decomposeGeoTransform(c.g);
        EXPECT_NEAR(axes.rotation, c.rotation, 1e-12);
        EXPECT_NEAR(axes.pixelSizeX, c.sizeX, 1e-12);
        EXPECT_NEAR(axes.pixelSizeY, c.sizeY, 1e-12);
        // The map information gives back the transform's outer corners.
        MapInfoStruct m;
        m.originX = c.g[0];
        m.originY = c.g[3];
        m.originAtCorner = 1;
        m.rotation = axes.rotation;
        m.pixelSizeX = axes.pixelSizeX;
        m.pixelSizeY = axes.pixelSizeY;
        // The first pair fixes the element type, so the others can be written as bare braces. The
        // positions are the four outer corners of a grid of 40 x 30 pixels.
        for (const auto& [col, row] : {std::pair{0.0, 0.0}, {40.0, 0.0}, {0.0, 30.0}, {40.0, 30.0}})
        {
            UTILITIES::Point2D pixel(col, row);
            UTILITIES::Point2D map;
            GeoHelper::pixelToMap(pixel, map, m);
            EXPECT_NEAR(map[0], c.g[0] + c.g[1] * col + c.g[2] * row, 1e-9);
            EXPECT_NEAR(map[1], c.g[3] + c.g[4] * col + c.g[5] * row, 1e-9);
        }
    }
}

TEST(GeoHelper, ScalingATurnedGridKeepsItsOuterCorner)
{
    const double pi = std::acos(-1.0);
    // The half-pixel shift has to follow the turned axes. Shifting along map x and y would move
    // the corner as soon as the scale changes between the two conversions.
    for (const double degrees : {30.0, 90.0, -135.0})
    {
        SCOPED_TRACE(degrees);
        MapInfoStruct m;
        m.originX = 500000;
        m.originY = 5400000;
        m.pixelSizeX = 1;
        m.pixelSizeY = -1;
        m.rotation = degrees * pi / 180;
        m.originAtCorner = 1;
        const MapInfoStruct corner = m;
        GeoHelper::cornerToCentre(m);
        GeoHelper::scalePixelSize(m, 2.5f);
        EXPECT_DOUBLE_EQ(m.pixelSizeX, 2.5);
        EXPECT_DOUBLE_EQ(m.pixelSizeY, -2.5);
        GeoHelper::centreToCorner(m);
        // The tolerance allows for rounding, since sines and cosines are applied to coordinates in
        // the millions.
        EXPECT_NEAR(m.originX, corner.originX, 1e-6);
        EXPECT_NEAR(m.originY, corner.originY, 1e-6);
    }
}
