// AOI files through the classes: bounding box corners, round trip, refused files.
#include "imgjobs/AOI.h"

#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using IMGJOBS::AOI;
using IMGJOBS::CreateAOI;
using TESTING::RasterFixture;
using TESTING::ScratchFolder;

// An AOI that was neither read nor initialised has nothing to store: write() reports success but
// creates no file.
TEST(AOI, FreshAoiHasNoBoundingBoxAndWritesNothing)
{
    ScratchFolder folder;
    AOI aoi;
    // The vectors start filled to show that a refused getBoundingBox() empties them instead of
    // leaving old values behind.
    std::vector<double> x = {1};
    std::vector<double> y = {2};
    EXPECT_FALSE(aoi.getBoundingBox(x, y));
    EXPECT_TRUE(x.empty());
    EXPECT_TRUE(y.empty());
    EXPECT_TRUE(aoi.write(UTILITIES::FileName(folder.native("none.aoi"))));
    EXPECT_TRUE(folder.entries().empty());
}

TEST(AOI, WrittenAoiReadsBackWithItsBoundingBox)
{
    ScratchFolder folder;
    RasterFixture fixture;
    // GDAL order: the upper left corner is (500000, 5600000), cells are 10 m, and the negative
    // height makes rows run south.
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = 25832;
    std::string error;
    ASSERT_TRUE(fixture.write(folder.native("a.img"), error)) << error;
    CreateAOI created;
    ASSERT_TRUE(created.init(UTILITIES::FileName(folder.native("a.img"))))
        << created.getErrorMessage();
    const std::vector<UTILITIES::Point2D> points = {
        {500010.5, 5599990.25}, {500200.125, 5599980}, {500150, 5599800.5}, {500020, 5599850}};
    // The "map" argument goes with points given in the coordinates of a.img's grid, not in its
    // pixels.
    ASSERT_TRUE(created.setCoordinates(points, "map"));
    ASSERT_TRUE(created.write(UTILITIES::FileName(folder.native("b.aoi"))));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "b.aoi"}));

    AOI read;
    ASSERT_TRUE(read.read(UTILITIES::FileName(folder.native("b.aoi")))) << read.getErrorMessage();
    std::vector<double> x;
    std::vector<double> y;
    ASSERT_TRUE(read.getBoundingBox(x, y));
    // The box comes back as two corners, upper left then lower right, so x ascends and y descends.
    // The extremes come from different points: 500010.5 and 5599990.25 from the first, 500200.125
    // from the second, 5599800.5 from the third.
    EXPECT_EQ(x, (std::vector<double>{500010.5, 500200.125}));
    EXPECT_EQ(y, (std::vector<double>{5599990.25, 5599800.5}));
}

TEST(AOI, RefusedFiles)
{
    ScratchFolder folder;
    // The extension is .aoi in each case, so the IMAGINE format has to be told by this leading tag
    // in the content.
    folder.write("t.aoi", "EHFA_HEADER_TAG\x01\x02");
    folder.write("j.aoi", "{\"type\":\"FeatureCollection\",\"features\":[]}");
    const struct
    {
        const char* name;
        std::string message;
    } cases[] = {
        {"t.aoi", "AOI file '" + folder.native("t.aoi") +
                      "' is in the IMAGINE format, which cannot be read here."},
        {"j.aoi", "AOI file '" + folder.native("j.aoi") + "' is no AOI file."},
        {"missing.aoi", "AOI file '" + folder.native("missing.aoi") + "' cannot be read."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AOI aoi;
        EXPECT_FALSE(aoi.read(UTILITIES::FileName(folder.native(c.name))));
        EXPECT_EQ(aoi.getErrorMessage(), c.message);
        std::vector<double> x;
        std::vector<double> y;
        // After a refused read the object must behave like a fresh one and offer no box.
        EXPECT_FALSE(aoi.getBoundingBox(x, y));
    }
}
