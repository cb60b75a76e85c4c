// "rspProgram" and "blockFileProgram" through the shell host.
#include "main/ProcessResult.h"
#include "platform/imagine/PhotogrammetryBlock.h"
#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using TESTING::RasterFixture;
using TESTING::ScratchFolder;

namespace
{
// The path of the host program is a macro set by the build, so the tests start the real executable
// and judge it by exit status, output streams and the files it leaves.
const std::string HOST = ORVANE_TEST_HOST;

// Binary mode keeps the line ends as stored, since the caller compares byte for byte. A file that
// cannot be opened gives an empty string, not an error, so a missing data file shows up as a
// failed comparison.
std::string readData(const std::string& name)
{
    std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard error without the status lines of the host's progress handler.
std::string protocolOf(const std::string& err)
{
    // Searching backwards from position 0 can match only at the start of the line, so a line that
    // merely contains "status: " is kept. Kept lines get a line end even if the last one had none:
    // "status: 10\nX" gives "X\n".
    std::string lines;
    std::size_t start = 0;
    while (start < err.size())
    {
        // Without a further line end, find returns npos and the minimum turns it into the length
        // of the text. The last piece is then cut correctly, and start moves past the end, which
        // stops the loop.
        const std::size_t end = std::min(err.find('\n', start), err.size());
        const std::string line = err.substr(start, end - start);
        if (line.rfind("status: ", 0) != 0)
            lines += line + "\n";
        start = end + 1;
    }
    return lines;
}

// The scratch folder is handed over with the arguments, so the tests can pass relative names such
// as p.rsp, while the expected messages and file contents hold the full path from folder.native.
TESTING::ProcessResult host(const std::vector<std::string>& arguments, const ScratchFolder& folder)
{
    return TESTING::runProgram(HOST, arguments, folder.native());
}

// A failed write is recorded with the fixture's own error text, but the calling test goes on, so
// later failures in the same test may only follow from this one.
void writeFixture(const ScratchFolder& folder, const std::string& name,
                  const RasterFixture& fixture)
{
    std::string error;
    EXPECT_TRUE(fixture.write(folder.native(name), error)) << error;
}

RasterFixture sized(int columns, int rows)
{
    RasterFixture fixture;
    fixture.columns = columns;
    fixture.rows = rows;
    return fixture;
}

// The transform is in GDAL order: left edge, pixel width, row rotation, top edge, column rotation,
// pixel height. With 100 by 80 pixels of 10 m the image reaches from 500000 to 501000 and from
// 5600000 down to 5599200. The expected centre in the block test is worked out from these numbers,
// so both must change together.
RasterFixture northUp()
{
    RasterFixture fixture = sized(100, 80);
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = 25832;
    return fixture;
}

// The numbers hold only for a left image of 1000 by 800 and a right one of 1200 by 900. The left
// centre is 500 400, half its size; the right one is 1600 450, because its 600 is moved by the
// left width of 1000. The viewport width 2200 is 1000 + 1200, and its height 800 is that of the
// left image.
std::string expectedPair(const std::string& left, const std::string& right)
{
    // These are the sixteen values of a 4x4 matrix, column by column: a scale of 2 in x and y and
    // a shift of -2 in z. The line end belongs to the string, so the key that follows it starts a
    // new line.
    const std::string modelView = "2.000000 0.000000 0.000000 0.000000 0.000000 2.000000 "
                                  "0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 "
                                  "0.000000 0.000000 -2.000000 1.000000\n";
    // The text is compared byte for byte, so the uneven spots must stay: the blank after the first
    // film scale is missing in the second, and the second exterior line starts with "1000 0.0000"
    // in another number format. One heading and nine lines for each image make nineteen.
    return "RELATIVE_OUTPUT_FILE__VERSION_1\n"
           "IMAGE_1_FILE_NAME: \" " +
           left +
           " \"\n"
           "IMAGE_1_CENTER_CANVAS_POS: 500 400\n"
           "IMAGE_1_MAGNIFICATION: 1.0\n"
           "IMAGE_1_CUMMULATIVE_MODELVIEW: " +
           modelView +
           "IMAGE_1_VIEWPORT: 0 0 2200 800\n"
           "IMAGE_1_IMAGETOFILMSCALE: 0.0 \n"
           "IMAGE_1_FOCALLENGTH: 0.0\n"
           "IMAGE_1_INTERIOR: 0.000000 1.000000 0.000000 0.000000 0.000000 -1.000000\n"
           "IMAGE_1_EXTERIOR: 0.000000 0.000000 100.000000 0.000000 0.000000 -0.000000\n"
           "IMAGE_2_FILE_NAME: \" " +
           right +
           " \"\n"
           "IMAGE_2_CENTER_CANVAS_POS: 1600 450\n"
           "IMAGE_2_MAGNIFICATION: 1.0\n"
           "IMAGE_2_CUMMULATIVE_MODELVIEW: " +
           modelView +
           "IMAGE_2_VIEWPORT: 0 0 2200 800\n"
           "IMAGE_2_IMAGETOFILMSCALE: 0.0\n"
           "IMAGE_2_FOCALLENGTH: 0.0\n"
           "IMAGE_2_INTERIOR: 0.000000 1.000000 0.000000 0.000000 0.000000 -1.000000\n"
           "IMAGE_2_EXTERIOR: 1000 0.0000 100.000000 0.000000 0.000000 -0.000000\n";
}

// A complete, valid call that the failure cases change in one place. The first image has three
// parameter values and takes its position from its georeference; the second has nine and brings
// its own position and angles, so both allowed forms are covered.
const std::vector<std::string> BLOCK_ARGUMENTS = {
    "blockFileProgram",
    "-epsgCode=25832",
    "-blockFileName=b.blk",
    "-sensorModelName=Digital Camera",
    "-nImages=2",
    "-image_1=a.img",
    "-imageParameters_1=100#1500#0.012",
    "-image_2=c.img",
    "-imageParameters_2=100#1500#0.012#500000#5600000#1500#0#0#90"};

// The block arguments with one argument replaced (by key) or, for an empty value, left out.
std::vector<std::string> blockArguments(const std::string& key, const std::string& argument)
{
    // The leading dash and the equals sign are part of the comparison, so the key image_2 matches
    // "-image_2=c.img" but not "-imageParameters_2=...". The replacement keeps its place in the
    // list, and a key that does not occur leaves the list as it was.
    std::vector<std::string> arguments;
    for (const std::string& given : BLOCK_ARGUMENTS)
        if (given.rfind("-" + key + "=", 0) != 0)
            arguments.push_back(given);
        else if (!argument.empty())
            arguments.push_back(argument);
    return arguments;
}
} // namespace

TEST(HostBlock, RspProgramWritesTheNineteenLines)
{
    ScratchFolder folder;
    writeFixture(folder, "l.img", sized(1000, 800));
    writeFixture(folder, "r.img", sized(1200, 900));
    // If the program appended to an existing file, this line would stay in front of the new pair
    // and the comparison below would fail.
    folder.write("p.rsp", "an older pair that is replaced whole\n");
    const auto result = host(
        {"rspProgram", "-rspFileName=p.rsp", "-image_left=l.img", "-image_right=r.img"}, folder);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(protocolOf(result.err), "");
    EXPECT_EQ(folder.read("p.rsp"), expectedPair(folder.native("l.img"), folder.native("r.img")));
    // The exact list of entries also proves that no temporary or side-car file stays behind.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"l.img", "p.rsp", "r.img"}));
}

TEST(HostBlock, RspProgramFailures)
{
    ScratchFolder folder;
    writeFixture(folder, "l.img", sized(10, 8));
    writeFixture(folder, "r.img", sized(12, 9));
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string protocol;
    };
    // Missing parameters are collected before the program gives up, so the call without arguments
    // names all three. An empty path counts as given but unusable: the summary appears without a
    // "not found" line. Failures after the parameter check end with "Failed to create rsp file."
    // instead.
    const std::vector<Case> cases = {
        {"no left image",
         {"rspProgram", "-rspFileName=p.rsp", "-image_right=r.img"},
         "Parameter 'image_left' not found.\nNot all required parameters were found.\n"},
        {"nothing at all",
         {"rspProgram"},
         "Parameter 'rspFileName' not found.\nParameter 'image_left' not found.\n"
         "Parameter 'image_right' not found.\nNot all required parameters were found.\n"},
        {"empty left path",
         {"rspProgram", "-rspFileName=p.rsp", "-image_left=", "-image_right=r.img"},
         "Not all required parameters were found.\n"},
        {"right image cannot be opened",
         {"rspProgram", "-rspFileName=p.rsp", "-image_left=l.img", "-image_right=x.img"},
         folder.native("x.img") + ": No such file or directory\nFailed to create rsp file.\n"},
        {"folder that does not exist",
         {"rspProgram", "-rspFileName=no/p.rsp", "-image_left=l.img", "-image_right=r.img"},
         "Cannot create file " + folder.native("no/p.rsp") + "\nFailed to create rsp file.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = host(c.arguments, folder);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(protocolOf(result.err), c.protocol);
        // The cases share one folder, so this check also keeps them independent: a p.rsp left by
        // one case would fail it here and in the cases after it.
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"l.img", "r.img"}));
    }
}

TEST(HostBlock, BlockFileProgramWritesTheBlock)
{
    ScratchFolder folder;
    writeFixture(folder, "a.img", northUp());
    writeFixture(folder, "c.img", northUp());
    const auto result = host(BLOCK_ARGUMENTS, folder);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(protocolOf(result.err), "");

    IMAGINE::BlockDescription block;
    std::string error;
    // The block is checked through the library's own reader, not by its bytes. The assertion ends
    // the test if reading fails, since the fields below would then mean nothing.
    ASSERT_TRUE(IMAGINE::readBlockFile(folder.native("b.blk"), block, error)) << error;
    EXPECT_EQ(block.epsgCode, 25832);
    EXPECT_EQ(block.sensorModel, "Digital Camera");
    ASSERT_EQ(block.images.size(), 2u);
    const IMAGINE::BlockImage& a = block.images[0];
    EXPECT_EQ(a.path, folder.native("a.img"));
    // The position comes from the georeference, at the middle of the pixel with column 50 and row
    // 40 counted from zero: 500000 + 50.5 * 10 = 500505 and 5600000 - 40.5 * 10 = 5599595. The
    // height is the second parameter value, 1500.
    EXPECT_EQ(a.x, 500505.0);
    EXPECT_EQ(a.y, 5599595.0);
    EXPECT_EQ(a.z, 1500.0);
    EXPECT_EQ(a.omega, 0.0);
    EXPECT_EQ(a.phi, 0.0);
    EXPECT_EQ(a.kappa, 0.0);
    EXPECT_FALSE(a.orientationGiven);
    // The six values map pixels to the image plane with the pixel size 0.012 and the origin at
    // half the image size: -50 * 0.012 = -0.6 for the columns and 40 * 0.012 = 0.48 for the rows,
    // which count downwards and so have a negative step. The small tolerance allows for rounding
    // in these products.
    const std::array<double, 6> interior = {-0.6, 0.012, 0.0, 0.48, 0.0, -0.012};
    for (std::size_t i = 0; i < interior.size(); ++i)
        EXPECT_NEAR(a.interior[i], interior[i], 1e-15) << i;
    const IMAGINE::BlockImage& c = block.images[1];
    EXPECT_EQ(c.index, 1);
    // With nine values the given position wins over the georeference, whose centre would be
    // 500505, 5599595 as for the first image.
    EXPECT_EQ(c.x, 500000.0);
    EXPECT_EQ(c.y, 5600000.0);
    EXPECT_EQ(c.z, 1500.0);
    // Angles are given in degrees and stored in radians, so 90 becomes half of pi.
    EXPECT_EQ(c.kappa, 1.5707963267948966);
    EXPECT_TRUE(c.orientationGiven);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "b.blk", "c.img"}));
}

TEST(HostBlock, BlockFileProgramFailures)
{
    ScratchFolder folder;
    writeFixture(folder, "a.img", northUp());
    writeFixture(folder, "c.img", northUp());
    const std::string notAll = "Not all required parameters were found.\n";
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string protocol;
    };
    // A count that cannot be read is treated like one that is too small. The largest 32-bit count
    // must end at the first gap, so image 3 is named once and the search does not run through two
    // thousand million numbers. Without an EPSG code the call fails although both images carry
    // 25832: the projection is not taken from them.
    const std::vector<Case> cases = {
        {"four values", blockArguments("imageParameters_2", "-imageParameters_2=100#1500#0.012#1"),
         "Wrong number of paramters. Allowed 3 or 9\n"},
        {"one image", blockArguments("nImages", "-nImages=1"),
         "At least two images are required.\n"},
        {"negative count", blockArguments("nImages", "-nImages=-1"),
         "At least two images are required.\n"},
        {"count that is no number", blockArguments("nImages", "-nImages=two"),
         "At least two images are required.\n"},
        {"huge count", blockArguments("nImages", "-nImages=2147483647"),
         "Parameter 'image_3' not found.2147483647 images expected.\n"
         "Parameter 'imageParameters_3' not found.2147483647 image parameters expected.\n" +
             notAll},
        {"sensor model in lower case",
         blockArguments("sensorModelName", "-sensorModelName=digital camera"),
         "Unknown or unsupported sensor model name: digital camera\n" + notAll},
        {"no block file name", blockArguments("blockFileName", ""),
         "Parameter 'blockFileName' not found.\n" + notAll},
        {"image that cannot be opened", blockArguments("image_2", "-image_2=x.img"),
         folder.native("x.img") + ": No such file or directory\n"},
        {"no projection", blockArguments("epsgCode", ""),
         "Projection couldn't be initialized.\nParameter 'projectionName' not found.\n" + notAll},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = host(c.arguments, folder);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(protocolOf(result.err), c.protocol);
        // A refused call must not leave a b.blk behind, not even an empty one.
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "c.img"}));
    }
}

TEST(HostBlock, OutputsNamingAnInputImageAreRefused)
{
    ScratchFolder folder;
    writeFixture(folder, "a.img", northUp());
    writeFixture(folder, "c.img", northUp());
    // The link target is relative and is resolved from the folder of the link, so it reaches the
    // a.img beside it.
    ASSERT_EQ(::symlink("a.img", folder.native("link.img").c_str()), 0);
    // A hard link has no target to resolve. Comparing path names cannot show that it is a.img;
    // only the identity of the file can.
    ASSERT_EQ(::link(folder.native("a.img").c_str(), folder.native("hard.img").c_str()), 0);
    const std::string before = folder.read("a.img");
    const std::string point = "{\"coords\":[1,2],\"epsgCode\":0,\"hasEPSGCode\":false,"
                              "\"type\":\"Point2D\"}";
    for (const std::string output : {"a.img", "./link.img", "hard.img"})
    {
        // The table is built anew for each output name because the arguments contain it. The image
        // at risk is the right one for rspProgram and the first one for blockFileProgram, so a
        // check of a single fixed position would not pass.
        const struct
        {
            const char* name;
            std::vector<std::string> arguments;
            std::string message;
        } cases[] = {
            {"rspProgram",
             {"rspProgram", "-rspFileName=" + output, "-image_left=c.img", "-image_right=a.img"},
             "Relative stereo pair file must differ from the input images: "},
            {"blockFileProgram", blockArguments("blockFileName", "-blockFileName=" + output),
             "Block file must differ from the input images: "},
            {"createAOI",
             {"createAOI", "-image=a.img", "-output=" + output, "-nPoints=3", "-coordUnit=file",
              "-point_1=" + point, "-point_2=" + point, "-point_3=" + point},
             "AOI file must differ from the input image: "},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " " + output);
            const auto result = host(c.arguments, folder);
            EXPECT_EQ(result.status, 1);
            // The message names the output as given, made absolute and without "./", and not the
            // file behind the link: "./link.img" is reported as link.img in the folder, not as
            // a.img.
            const std::string named =
                folder.native(output.rfind("./", 0) == 0 ? output.substr(2) : output);
            EXPECT_NE(result.err.find(c.message + named + "\n"), std::string::npos) << result.err;
            // The exit status alone would not show an image that was truncated before the refusal,
            // so its bytes are compared with the copy taken at the start.
            EXPECT_EQ(folder.read("a.img"), before);
        }
    }
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"a.img", "c.img", "hard.img", "link.img"}));
}

TEST(HostBlock, UsageTexts)
{
    ScratchFolder folder;
    for (const std::string program : {"rspProgram", "blockFileProgram"})
    {
        SCOPED_TRACE(program);
        const auto result = host({program, "--help"}, folder);
        EXPECT_EQ(result.status, 0);
        // The usage text goes to standard output with status 0 and must equal the stored file
        // exactly, so a changed option text needs a changed data file.
        EXPECT_EQ(result.out, readData("imgjobs-usage-" + program + ".txt"));
    }
}
