#include "imaging/GeoHelper.h"

#include "ImagingTestSupport.h"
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
    std::vector<int> units(8, -5);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [i, &units]
            {
                GeoHelper helper;
                const std::int32_t codes[] = {32633, 4258, 3857, 2263};
                units[i] = helper.getMapUnit(codes[i % 4]);
            });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(units[i], (i % 4 == 1) ? 1 : (i % 4 == 3 ? 2 : 0)) << i;
}

TEST(GeoHelper, SetGdalDataDirectoryKeepsTheText)
{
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
    EXPECT_DOUBLE_EQ(map.x(), 1020);
    EXPECT_DOUBLE_EQ(map.y(), 1990);
    m.rotation = M_PI / 2;
    GeoHelper::pixelToMap(pixel, map, m);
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
