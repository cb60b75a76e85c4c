/*
 * Checks the text file that describes two images as a relative stereo pair, with the right image
 * placed beside the left one. Small raster files are written to a scratch folder, set as left and
 * right image, and the file from create is split into lines that are compared by position. Both
 * images are optional for create, while an image that cannot be opened or a target that cannot be
 * written gives false and a message.
 */
#include "imgjobs/RelativeStereoPair.h"

#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using IMGJOBS::RelativeStereoPair;
using TESTING::RasterFixture;
using TESTING::ScratchFolder;

namespace
{
std::string writeFixture(const ScratchFolder& folder, const std::string& name, int columns,
                         int rows)
{
    RasterFixture fixture;
    fixture.columns = columns;
    fixture.rows = rows;
    std::string error;
    const std::string path = folder.native(name);
    // ASSERT_TRUE needs a function that returns void, so a failed write is only recorded here and
    // the path is returned all the same.
    EXPECT_TRUE(fixture.write(path, error)) << error;
    return path;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            // A last line without a line break gets a mark, so it cannot pass for a complete one:
            // "a\nb" gives "a" and "b<no line end>".
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
} // namespace

TEST(RelativeStereoPair, OddSizesGiveHalfPixelCentres)
{
    ScratchFolder folder;
    RelativeStereoPair pair;
    ASSERT_TRUE(pair.setLeftImage(writeFixture(folder, "l.img", 1001, 801)));
    ASSERT_TRUE(pair.setRightImage(writeFixture(folder, "r.img", 3, 5)));
    ASSERT_TRUE(pair.create(folder.native("p.rsp")));
    const std::vector<std::string> lines = linesOf(folder.read("p.rsp"));
    ASSERT_EQ(lines.size(), 19u);
    // The left centre is 1001 / 2 = 500.5 and 801 / 2 = 400.5; whole-number division would lose
    // the half. The right image starts at column 1001, so its centre is 1001 + 3 / 2 = 1002.5.
    EXPECT_EQ(lines[2], "IMAGE_1_CENTER_CANVAS_POS: 500.5 400.5");
    // Both images share one viewport: the widths are added, 1001 + 3 = 1004, and the greater
    // height, 801, is taken.
    EXPECT_EQ(lines[5], "IMAGE_1_VIEWPORT: 0 0 1004 801");
    EXPECT_EQ(lines[11], "IMAGE_2_CENTER_CANVAS_POS: 1002.5 2.5");
    EXPECT_EQ(lines[14], "IMAGE_2_VIEWPORT: 0 0 1004 801");
    EXPECT_EQ(lines[18], "IMAGE_2_EXTERIOR: 1001 0.0000 100.000000 0.000000 0.000000 -0.000000");
}

TEST(RelativeStereoPair, WithoutImagesTheFileHasEmptyNamesAndZeroSizes)
{
    ScratchFolder folder;
    RelativeStereoPair pair;
    ASSERT_TRUE(pair.create(folder.native("p.rsp")));
    const std::vector<std::string> lines = linesOf(folder.read("p.rsp"));
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[1], "IMAGE_1_FILE_NAME: \"  \"");
    EXPECT_EQ(lines[2], "IMAGE_1_CENTER_CANVAS_POS: 0 0");
    EXPECT_EQ(lines[5], "IMAGE_1_VIEWPORT: 0 0 0 0");
    EXPECT_EQ(lines[10], "IMAGE_2_FILE_NAME: \"  \"");
    EXPECT_EQ(lines[18], "IMAGE_2_EXTERIOR: 0 0.0000 100.000000 0.000000 0.000000 -0.000000");
}

TEST(RelativeStereoPair, ImagesThatCannotBeOpenedAndFilesThatCannotBeWritten)
{
    ScratchFolder folder;
    RelativeStereoPair pair;
    EXPECT_FALSE(pair.setLeftImage(folder.native("missing.img")));
    EXPECT_NE(pair.getErrorMessage().find(folder.native("missing.img")), std::string::npos)
        << pair.getErrorMessage();
    ASSERT_TRUE(pair.setLeftImage(writeFixture(folder, "l.img", 4, 3)));
    ASSERT_TRUE(pair.setRightImage(writeFixture(folder, "r.img", 4, 3)));
    // The folder "no" does not exist, so with both images valid the failure can only come from
    // opening the target.
    EXPECT_FALSE(pair.create(folder.native("no/p.rsp")));
    EXPECT_EQ(pair.getErrorMessage(), "Cannot create file " + folder.native("no/p.rsp"));

    // A copy keeps both images and writes the same file.
    ASSERT_TRUE(pair.create(folder.native("a.rsp")));
    RelativeStereoPair copy(pair);
    ASSERT_TRUE(copy.create(folder.native("b.rsp")));
    EXPECT_EQ(folder.read("a.rsp"), folder.read("b.rsp"));
    EXPECT_NE(folder.read("b.rsp").find(folder.native("r.img")), std::string::npos);
}
