/*
 * Writes small rasters, builds block files from them with BlockFile::create and reads the results
 * back through IMAGINE::readBlockFile. Each image comes with one text of values separated by '#':
 * three values leave position and rotation to be derived from the image's map information, nine
 * give them outright. Other tests compare folder contents to show that a failed run neither leaves
 * a file behind nor touches an existing one. The last test damages a good file in one respect at a
 * time and expects the reader to name the element at fault.
 */
#include "imgjobs/BlockFile.h"

#include "platform/imagine/PhotogrammetryBlock.h"
#include "support/RasterFixture.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using IMGJOBS::BlockFile;
using TESTING::RasterFixture;
using TESTING::ScratchFolder;

namespace
{
// The path is returned even when writing fails. ASSERT cannot be used in a function that returns a
// value, so the failure is only recorded and the caller goes on.
std::string writeFixture(const ScratchFolder& folder, const std::string& name,
                         const RasterFixture& fixture)
{
    std::string error;
    const std::string path = folder.native(name);
    EXPECT_TRUE(fixture.write(path, error)) << error;
    return path;
}

RasterFixture northUp()
{
    RasterFixture fixture;
    fixture.columns = 100;
    fixture.rows = 80;
    // GDAL's order: origin x, column step in x, row step in x, origin y, column step in y, row
    // step in y. The 100 by 80 pixels of 10 m reach from (500000, 5600000) to 501000 in the east
    // and 5599200 in the south.
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = 25832;
    return fixture;
}

// Column step turned by the angle (radians) anticlockwise from east, 10 m pixels.
RasterFixture turned(double angle)
{
    RasterFixture fixture = northUp();
    fixture.driver = "GTiff";
    // The column step is (10 cos, 10 sin) and the row step (10 sin, -10 cos), so the two stay
    // perpendicular and 10 m long. At angle 0 this is the north-up transform again.
    fixture.geoTransform = {500000,  10 * std::cos(angle), 10 * std::sin(angle),
                            5600000, 10 * std::sin(angle), -10 * std::cos(angle)};
    return fixture;
}

IMGJOBS::Projection utm32()
{
    IMGJOBS::Projection projection;
    EXPECT_TRUE(projection.createFromParameters({{"epsgCode", "25832"}}))
        << projection.getErrorMessage();
    return projection;
}

// A failed read is recorded but does not end the test, so callers check the number of images
// before they index them.
IMAGINE::BlockDescription readBack(const std::string& path)
{
    IMAGINE::BlockDescription block;
    std::string error;
    EXPECT_TRUE(IMAGINE::readBlockFile(path, block, error)) << error;
    return block;
}
} // namespace

TEST(BlockFile, SensorModelsAndTheirParameterForms)
{
    EXPECT_EQ(BlockFile::getSupportedSensorModels(), std::vector<std::string>{"Digital Camera"});
    EXPECT_EQ(BlockFile::getSupportedSensorModelParameters(),
              (std::vector<std::string>{
                  "Digital Camera:  focalLength#flyingHeight#pixelSize",
                  "Digital Camera:  focalLength#flyingHeight#pixelSize#X#Y#Z#omega#phi#kappa"}));
    EXPECT_TRUE(BlockFile::isSensorModelSupported("Digital Camera"));
    // Names are compared exactly: another letter case or a trailing blank is enough to be refused.
    EXPECT_FALSE(BlockFile::isSensorModelSupported("digital camera"));
    EXPECT_FALSE(BlockFile::isSensorModelSupported("Digital Camera "));
}

TEST(BlockFile, DerivedAndGivenOrientationsReadBackExactly)
{
    ScratchFolder folder;
    const std::string first = writeFixture(folder, "a.img", northUp());
    const std::string second = writeFixture(folder, "c.img", northUp());
    IMGJOBS::Projection projection = utm32();
    IMGJOBS::Mapping mapping;
    TESTING::RecordingProtocol protocol;
    // The two progress lines checked at the end arrive at level 3.
    protocol.setLevel(3);
    BlockFile block;
    ASSERT_TRUE(block.create(
        folder.native("b.blk"), mapping, projection, "Digital Camera", {first, second},
        {"100#1500#0.012", "100#1400#0.012#500123.25#5600456.5#1450#1#2#90"}, &protocol))
        << block.getErrorMessage();

    const IMAGINE::BlockDescription read = readBack(folder.native("b.blk"));
    EXPECT_EQ(read.horizontalUnits, "meters");
    EXPECT_EQ(read.verticalUnits, "meters");
    EXPECT_EQ(read.angularUnits, "degrees");
    EXPECT_EQ(read.projectionName, "UTM");
    EXPECT_EQ(read.epsgCode, 25832);
    EXPECT_NE(read.projectionWkt.find("ETRS"), std::string::npos) << read.projectionWkt;
    EXPECT_EQ(read.sensorModel, "Digital Camera");
    // This is the first image's flying height; the second image states 1400.
    EXPECT_EQ(read.flyingHeight, 1500.0);
    ASSERT_EQ(read.images.size(), 2u);

    const IMAGINE::BlockImage& a = read.images[0];
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(a.path, first);
    EXPECT_EQ(a.focalLength, 100.0);
    EXPECT_EQ(a.principalPointX, 0.0);
    EXPECT_EQ(a.principalPointY, 0.0);
    // An affine from pixels to the image plane with its origin in the middle: x starts at -(100 *
    // 0.012) / 2 = -0.6 and grows by 0.012 per column, y starts at 80 * 0.012 / 2 = 0.48 and falls
    // by 0.012 per row. The products are left unevaluated because the comparison is exact and a
    // rounded literal could differ in the last bit.
    const std::array<double, 6> interior = {-(100 * 0.012) / 2, 0.012, 0.0,
                                            80 * 0.012 / 2,     0.0,   -0.012};
    EXPECT_EQ(a.interior, interior);
    // Derived from the geotransform at column 50.5 and row 40.5: 500000 + 50.5 * 10 = 500505 and
    // 5600000 - 40.5 * 10 = 5599595.
    EXPECT_EQ(a.x, 500505.0);
    EXPECT_EQ(a.y, 5599595.0);
    // With three values the height of the camera is the flying height from the text.
    EXPECT_EQ(a.z, 1500.0);
    EXPECT_EQ(a.omega, 0.0);
    EXPECT_EQ(a.phi, 0.0);
    EXPECT_EQ(a.kappa, 0.0);
    EXPECT_FALSE(a.orientationGiven);

    const IMAGINE::BlockImage& c = read.images[1];
    EXPECT_EQ(c.index, 1);
    EXPECT_EQ(c.x, 500123.25);
    EXPECT_EQ(c.y, 5600456.5);
    EXPECT_EQ(c.z, 1450.0);
    // The text gives degrees, while the description that was read back holds radians, so 90
    // becomes about 1.5708. The equality is exact, which means that writing and reading must not
    // lose a digit.
    EXPECT_EQ(c.omega, 1 * 3.141592653589793 / 180);
    EXPECT_EQ(c.phi, 2 * 3.141592653589793 / 180);
    EXPECT_EQ(c.kappa, 90 * 3.141592653589793 / 180);
    EXPECT_TRUE(c.orientationGiven);

    // One line per image.
    ASSERT_EQ(protocol.lines.size(), 2u);
    for (const auto& line : protocol.lines)
    {
        EXPECT_EQ(line.text, "add block ");
        EXPECT_EQ(line.level, 3u);
    }
}

// With no rotation given, kappa is the angle of the column step against east, counted
// anticlockwise. A step of (9.848, 1.736) gives 10 degrees, or 0.1745 radians, and a clockwise
// turn gives a negative angle.
TEST(BlockFile, KappaFollowsTheDirectionOfTheRows)
{
    struct Case
    {
        const char* name;
        RasterFixture fixture;
        double kappa;
    };
    const double tenDegrees = 10 * 3.141592653589793 / 180;
    const Case cases[] = {
        {"north up", northUp(), 0.0},
        {"turned 10 degrees anticlockwise", turned(tenDegrees), 0.17453292519943295},
        {"turned 30 degrees clockwise", turned(-3 * tenDegrees), -3 * 0.17453292519943295},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string image = writeFixture(folder, "t.tif", c.fixture);
        IMGJOBS::Projection projection = utm32();
        IMGJOBS::Mapping mapping;
        BlockFile block;
        ASSERT_TRUE(block.create(folder.native("b.blk"), mapping, projection, "Digital Camera",
                                 {image, image}, {"100#1500#0.012", "100#1500#0.012"}))
            << block.getErrorMessage();
        const IMAGINE::BlockDescription read = readBack(folder.native("b.blk"));
        ASSERT_EQ(read.images.size(), 2u);
        // Sine, cosine and the way back to an angle round, hence a tolerance here. One image is
        // enough to check, as both entries name the same file.
        EXPECT_NEAR(read.images[0].kappa, c.kappa, 1e-9);
    }
}

// Each case puts a good image first, or fails before or after the images are looked at, so a block
// begun too early would show up in the folder listing.
TEST(BlockFile, FailuresWriteNothing)
{
    ScratchFolder folder;
    const std::string image = writeFixture(folder, "a.img", northUp());
    // A default fixture stands for an image without map information; three values cannot be turned
    // into a position for it.
    const std::string plain = writeFixture(folder, "plain.img", RasterFixture());
    struct Case
    {
        const char* name;
        std::string target;
        std::vector<std::string> images;
        std::vector<std::string> parameters;
        std::string message; // part of the error text
    };
    const std::vector<Case> cases = {
        {"four values",
         folder.native("b.blk"),
         {image, image},
         {"100#1500#0.012", "100#1500#0.012#1"},
         "Wrong number of paramters. Allowed 3 or 9"},
        {"lists of different length",
         folder.native("b.blk"),
         {image, image},
         {"100#1500#0.012"},
         "There are 2 images but 1 image parameter texts."},
        {"image that cannot be opened",
         folder.native("b.blk"),
         {image, folder.native("missing.img")},
         {"100#1500#0.012", "100#1500#0.012"},
         folder.native("missing.img")},
        {"no map information to derive from",
         folder.native("b.blk"),
         {image, plain},
         {"100#1500#0.012", "100#1500#0.012"},
         plain},
        {"folder that does not exist",
         folder.native("no/b.blk"),
         {image, image},
         {"100#1500#0.012", "100#1500#0.012"},
         folder.native("no/b.blk")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // New objects for each case keep an error text from an earlier case out of the comparison.
        IMGJOBS::Projection projection = utm32();
        IMGJOBS::Mapping mapping;
        BlockFile block;
        EXPECT_FALSE(
            block.create(c.target, mapping, projection, "Digital Camera", c.images, c.parameters));
        EXPECT_NE(block.getErrorMessage().find(c.message), std::string::npos)
            << block.getErrorMessage();
        // The whole listing is compared, so a leftover temporary file would fail the test just
        // like a block file.
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "plain.img"}));
    }

    IMGJOBS::Projection projection = utm32();
    IMGJOBS::Mapping mapping;
    BlockFile block;
    // Empty lists count as success, yet no block file appears.
    EXPECT_TRUE(
        block.create(folder.native("b.blk"), mapping, projection, "Digital Camera", {}, {}));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "plain.img"}));
}

TEST(BlockFile, AFailedRunKeepsThePreviousBlock)
{
    ScratchFolder folder;
    const std::string image = writeFixture(folder, "a.img", northUp());
    IMGJOBS::Projection projection = utm32();
    IMGJOBS::Mapping mapping;
    BlockFile block;
    ASSERT_TRUE(block.create(folder.native("b.blk"), mapping, projection, "Digital Camera",
                             {image, image}, {"100#1500#0.012", "100#1500#0.012"}));
    const std::string before = folder.read("b.blk");
    // The same object and target are used again, and the second image does not exist. The old file
    // must stay the same byte for byte, with nothing left beside it.
    EXPECT_FALSE(block.create(folder.native("b.blk"), mapping, projection, "Digital Camera",
                              {image, folder.native("x.img")},
                              {"100#1500#0.012", "100#1500#0.012"}));
    EXPECT_EQ(folder.read("b.blk"), before);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "b.blk"}));
}

TEST(BlockFile, TheReaderIsStrict)
{
    ScratchFolder folder;
    const std::string image = writeFixture(folder, "a.img", northUp());
    IMGJOBS::Projection projection = utm32();
    IMGJOBS::Mapping mapping;
    BlockFile block;
    ASSERT_TRUE(block.create(folder.native("b.blk"), mapping, projection, "Digital Camera",
                             {image, image}, {"100#1500#0.012", "100#1500#0.012"}));
    const std::string good = folder.read("b.blk");
    // Line ends are plain newlines and the indentation uses tabs; the replacements below rely on
    // that layout.
    EXPECT_EQ(good.find('\r'), std::string::npos);
    EXPECT_NE(good.find("\n\t<units>\n\t\t<horizontal>meters</horizontal>\n"), std::string::npos);

    struct Case
    {
        const char* name;
        std::string from;
        std::string to;
        std::string reason;
    };
    // Each case swaps one piece of text and expects the element's name in parentheses in the
    // error. INF and NaN are spellings that XML Schema allows for a double, but the reader has to
    // refuse them too.
    const Case cases[] = {
        {"other version", "<Block version=\"1\">", "<Block version=\"2\">", "(Block)"},
        {"other root", "Block", "Blocks", "(Block)"},
        {"other unit", "<vertical>meters</vertical>", "<vertical>feet</vertical>", "(vertical)"},
        {"number with text", "<focalLength>100</", "<focalLength>100mm</", "(focalLength)"},
        {"missing element", "\t\t\t<phi>0</phi>\n", "", "(phi)"},
        {"flag not a boolean", "<given>false</given>", "<given>no</given>", "(given)"},
        {"infinite number", "<focalLength>100</", "<focalLength>INF</", "(focalLength)"},
        {"not a number", "<flyingHeight>1500</", "<flyingHeight>NaN</", "(flyingHeight)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = good;
        const std::size_t at = text.find(c.from);
        // A pattern that is no longer in the file has to stop the test here, since replace would
        // throw on npos.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        // The first replacement changed only the opening tag. The closing tag is renamed as well,
        // so that the reader objects to the root's name and not to tags that do not match.
        if (std::string(c.name) == "other root")
            text.replace(text.rfind("Block"), 5, "Blocks");
        folder.write("broken.blk", text);
        IMAGINE::BlockDescription read;
        std::string error;
        EXPECT_FALSE(IMAGINE::readBlockFile(folder.native("broken.blk"), read, error));
        EXPECT_NE(error.find(folder.native("broken.blk")), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
