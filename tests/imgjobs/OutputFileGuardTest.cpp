// The in-place guard through its interface: construction clears the way or sets up a
// temporary image; the replacement happens only after success.
#include "imgjobs/OutputFileGuard.h"

#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using IMGJOBS::OutputFileGuard;
using TESTING::RasterFixture;
using TESTING::ScratchFolder;

namespace
{
std::string writeImage(const ScratchFolder& folder, const std::string& name, int columns = 40)
{
    RasterFixture fixture;
    fixture.columns = columns;
    std::string error;
    EXPECT_TRUE(fixture.write(folder.native(name), error)) << error;
    return folder.native(name);
}
} // namespace

TEST(OutputFileGuard, TemporaryNamesAreFormedAsText)
{
    EXPECT_EQ(OutputFileGuard::temporaryName("/d/scene.img"), "/d/scene_tmpFile_.img");
    EXPECT_EQ(OutputFileGuard::temporaryName("/d/scene.copy.img"), "/d/scene.copy_tmpFile_.img");
    EXPECT_EQ(OutputFileGuard::temporaryName("/d.x/scene"), "/d.x/scene_tmpFile_");
}

TEST(OutputFileGuard, DifferentPathsDeleteTheOldOutputAndItsCompanions)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    const std::string old = writeImage(folder, "b.img");
    folder.write("b.img.aux.xml", "<PAMDataset/>");
    folder.write("b.rrd", "x");
    UTILITIES::FileName output(old);
    {
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        EXPECT_FALSE(guard.isReplacementPending());
        EXPECT_EQ(output.getFullPath(), old);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
}

TEST(OutputFileGuard, EmptyOutputIsInert)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    UTILITIES::FileName output;
    OutputFileGuard guard(output, UTILITIES::FileName(input));
    EXPECT_FALSE(guard.isReplacementPending());
    EXPECT_TRUE(guard.replaceOutput());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
}

TEST(OutputFileGuard, HardLinkAndOtherSpellingsCountAsTheInput)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    ASSERT_EQ(::link(input.c_str(), folder.native("hard.img").c_str()), 0);
    for (const std::string& spelling :
         {folder.native("hard.img"), folder.native() + "/./x/../a.img"})
    {
        SCOPED_TRACE(spelling);
        UTILITIES::FileName output(spelling);
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        EXPECT_TRUE(guard.isReplacementPending());
        EXPECT_EQ(output.getFullPath(), folder.native("a_tmpFile_.img"));
        EXPECT_TRUE(std::filesystem::exists(input));
        guard.setSucceeded(false);
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "hard.img"}));
}

TEST(OutputFileGuard, ReplacesOnlyAfterSuccessAndWhenTheTemporaryImageOpens)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    {
        // A stale temporary image is cleared at construction.
        writeImage(folder, "a_tmpFile_.img", 7);
        UTILITIES::FileName output(input);
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
        // The caller writes no image: the replacement fails and the input stays.
        EXPECT_FALSE(guard.replaceOutput());
        EXPECT_EQ(guard.getErrorMessage(),
                  "Cannot replace '" + input + "' by '" + folder.native("a_tmpFile_.img") + "'.");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
    }
    {
        UTILITIES::FileName output(input);
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        writeImage(folder, "a_tmpFile_.img", 7);
        guard.setSucceeded(true);
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
    GDALDatasetH dataset = GDALOpen(input.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(dataset), 7);
    GDALClose(dataset);
}
