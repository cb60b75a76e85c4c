// The tie-point search of the imaging layer on textured scenes written by GDAL: shifted pairs in
// one or two coordinate systems and cell sizes, an input without georeference, the grid of
// cells, featureless and unreadable images, cancellation.
#include "platform/imagine/TiePoints.h"

#include "support/SceneFixture.h"
#include "support/ScratchFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

using TESTING::SceneFixture;
using TESTING::ScratchFolder;

namespace
{
// GDAL's order: left edge, pixel width, 0, top edge, 0, negative pixel height. With 600 x 400
// pixels the grid reaches from 500000 to 506000 and from 5596000 to 5600000.
const std::array<double, 6> REFERENCE_GRID = {500000, 10, 0, 5600000, 0, -10};

// The first four numbers lie 300 units inside the ground of the reference grid. Tests that call
// this twice count on getting the same ground both times.
SceneFixture scene()
{
    return SceneFixture(500300, 5596300, 505700, 5599700, 200.0, 15.0, 40.0, 10, 15.0);
}

// Where a point of the input truly lies on the ground, by the grid it was sampled on.
void truth(const std::array<double, 6>& grid, const IMAGINE::TiePoint& point, double& x, double& y)
{
    // The half pixel is there because a point's column and row count from pixel centres. Column 0
    // of a grid that starts at 500073 with 10-unit pixels lies at 500078.
    x = grid[0] + (point.column + 0.5) * grid[1];
    y = grid[3] + (point.row + 0.5) * grid[5];
}

// Removes the geotransform GDAL stored with an image.
void dropGeoreference(const std::string& path)
{
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    ASSERT_NE(dataset, nullptr);
    // These are the values GDAL reports for an image that has no geotransform.
    double none[6] = {0, 1, 0, 0, 0, 1};
    GDALSetGeoTransform(dataset, none);
    GDALClose(dataset);
}
} // namespace

// The input is sampled on one grid but stored with another, so its georeference is wrong by a
// known amount. The search must find the true ground, not the place the file claims.
TEST(TiePoints, PointsLieWhereTheReferenceHasTheirGround)
{
    struct Case
    {
        const char* name;
        std::array<double, 6> inputTruth; // the ground the input shows
        // The grid stored in the file, and so the one the search gets to see.
        std::array<double, 6> inputWritten;
        int inputEpsg;
        bool georeferenced;
        double tolerance; // map units, for each point; the mean error stays within half of it
    };
    // The written grids are off by 73 and 38 units, which is 7.3 and 3.8 pixels at a size of 10,
    // and twice as many at a size of 5. EPSG 32632 and 25832 are both zone 32N, on different
    // datums whose coordinates nearly agree.
    const std::vector<Case> cases = {
        {"shifted in one system",
         {500073, 10, 0, 5600038, 0, -10},
         REFERENCE_GRID,
         32632,
         true,
         2.0},
        {"another system and cell size",
         {501573, 5, 0, 5599038, 0, -5},
         {501500, 5, 0, 5599000, 0, -5},
         25832,
         true,
         4.0},
        {"no georeference", {500073, 10, 0, 5600038, 0, -10}, REFERENCE_GRID, 0, false, 2.0},
    };
    const SceneFixture ground = scene();
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ScratchFolder folder;
        const std::string reference = folder.native("ref.tif");
        const std::string input = folder.native("in.tif");
        std::string error;
        ASSERT_TRUE(ground.write(reference, 600, 400, REFERENCE_GRID, 32632, error)) << error;
        // The true grid decides the pixel values; the written one only goes into the file.
        ASSERT_TRUE(ground.write(input, 600, 400, test.inputTruth, test.inputEpsg, error,
                                 &test.inputWritten))
            << error;
        if (!test.georeferenced)
            dropGeoreference(input);

        IMAGINE::TiePointSearch search;
        search.inputFile = input;
        search.referenceFile = reference;
        IMAGINE::TiePointResult result;
        ASSERT_TRUE(IMAGINE::findTiePoints(search, result, error)) << error;
        EXPECT_EQ(result.byGeoreference, test.georeferenced);
        EXPECT_EQ(result.reduction, 1);
        EXPECT_NE(result.referenceWkt.find("32N"), std::string::npos) << result.referenceWkt;
        // Without this lower limit a short or empty list would pass, as the loop below would have
        // little or nothing to check.
        ASSERT_GE(result.points.size(), 200u);
        double meanX = 0.0;
        double meanY = 0.0;
        for (const IMAGINE::TiePoint& point : result.points)
        {
            double x = 0.0;
            double y = 0.0;
            truth(test.inputTruth, point, x, y);
            // A tolerance of 2 units is a fifth of a 10-unit pixel, so matching to whole pixels
            // would not be enough.
            EXPECT_LE(std::hypot(point.referenceX - x, point.referenceY - y), test.tolerance)
                << point.column << " " << point.row;
            // The differences keep their sign, so scattered errors such as +1.5 and -1.5 cancel
            // out and a shift common to all points remains.
            meanX += (point.referenceX - x) / static_cast<double>(result.points.size());
            meanY += (point.referenceY - y) / static_cast<double>(result.points.size());
            EXPECT_GE(point.correlation, 0.6);
            // Rounding may lift a perfect correlation slightly above 1.
            EXPECT_LE(point.correlation, 1.0 + 1e-9);
        }
        EXPECT_LE(std::hypot(meanX, meanY), test.tolerance / 2.0);
    }
}

TEST(TiePoints, EachCellKeepsOnePoint)
{
    ScratchFolder folder;
    const std::string reference = folder.native("ref.tif");
    const std::string input = folder.native("in.tif");
    const std::array<double, 6> shifted = {500073, 10, 0, 5600038, 0, -10};
    std::string error;
    ASSERT_TRUE(scene().write(reference, 600, 400, REFERENCE_GRID, 32632, error)) << error;
    ASSERT_TRUE(scene().write(input, 600, 400, shifted, 32632, error, &REFERENCE_GRID)) << error;
    IMAGINE::TiePointSearch search;
    search.inputFile = input;
    search.referenceFile = reference;
    IMAGINE::TiePointResult fine;
    ASSERT_TRUE(IMAGINE::findTiePoints(search, fine, error)) << error;
    // Only the cell size changes between the two searches, so the drop in points comes from the
    // cells alone.
    search.cellWidth = 200;
    search.cellHeight = 200;
    IMAGINE::TiePointResult coarse;
    ASSERT_TRUE(IMAGINE::findTiePoints(search, coarse, error)) << error;
    // Six cells of 200 x 200 pixels, one point each at most.
    EXPECT_LE(coarse.points.size(), 6u);
    // At least half of the cells must yield a point, so an almost empty result does not pass as a
    // thinned one.
    EXPECT_GE(coarse.points.size(), 3u);
    EXPECT_GT(fine.points.size(), coarse.points.size());
    // The second member of what insert returns is false when the pair is already in the set, which
    // would mean two points in one cell. Column 199 falls into cell 0 and column 200 into cell 1.
    std::set<std::pair<int, int>> cells;
    for (const IMAGINE::TiePoint& point : coarse.points)
        EXPECT_TRUE(
            cells.insert({static_cast<int>(point.column) / 200, static_cast<int>(point.row) / 200})
                .second);
}

// Finding nothing and failing are different results: a reference without texture gives true and an
// empty list, an unreadable or cancelled search gives false and a message.
TEST(TiePoints, FeaturelessOrUnreadableImages)
{
    ScratchFolder folder;
    const std::string reference = folder.native("ref.tif");
    const std::string input = folder.native("in.tif");
    std::string error;
    ASSERT_TRUE(
        SceneFixture::constant(80.0).write(reference, 600, 400, REFERENCE_GRID, 32632, error))
        << error;
    ASSERT_TRUE(scene().write(input, 600, 400, REFERENCE_GRID, 32632, error)) << error;
    IMAGINE::TiePointSearch search;
    search.inputFile = input;
    search.referenceFile = reference;
    IMAGINE::TiePointResult result;
    EXPECT_TRUE(IMAGINE::findTiePoints(search, result, error)) << error;
    EXPECT_TRUE(result.points.empty());

    folder.write("broken.tif", "no image\n");
    search.referenceFile = folder.native("broken.tif");
    EXPECT_FALSE(IMAGINE::findTiePoints(search, result, error));
    EXPECT_EQ(error, "The image '" + folder.native("broken.tif") + "' cannot be opened.");

    // Cancelled at once: false, no points.
    search.referenceFile = input;
    // The reference is now the input itself, a readable and textured image, so nothing but the
    // cancellation can make this search fail.
    search.isCanceled = [] { return true; };
    // Removes the message of the call before, so that the text checked below must come from this
    // one.
    error.clear();
    EXPECT_FALSE(IMAGINE::findTiePoints(search, result, error));
    EXPECT_EQ(error, "The tie-point search was cancelled.");
    EXPECT_TRUE(result.points.empty());
}
