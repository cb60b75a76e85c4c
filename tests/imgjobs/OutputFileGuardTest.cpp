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

TEST(OutputFileGuard, AnOlderOutputStaysUntilTheNewImageReplacesIt)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    const std::string old = writeImage(folder, "b.img");
    folder.write("b.rrd", "x");
    for (const bool success : {false, true})
    {
        SCOPED_TRACE(success);
        UTILITIES::FileName output(old);
        {
            OutputFileGuard guard(output, UTILITIES::FileName(input));
            EXPECT_TRUE(guard.isReplacementPending());
            EXPECT_EQ(output.getFullPath(), folder.native("b_tmpFile_.img"));
            writeImage(folder, "b_tmpFile_.img", 7);
            // Nothing was deleted before the run's end.
            EXPECT_EQ(folder.entries(),
                      (std::vector<std::string>{"a.img", "b.img", "b.rrd", "b_tmpFile_.img"}));
            guard.setSucceeded(success);
        }
        GDALDatasetH dataset = GDALOpen(old.c_str(), GA_ReadOnly);
        ASSERT_NE(dataset, nullptr);
        EXPECT_EQ(GDALGetRasterXSize(dataset), success ? 7 : 40);
        GDALClose(dataset);
    }
    // The replaced image's companion files went with it.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "b.img"}));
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

TEST(OutputFileGuard, OtherSpellingsAndSymbolicLinksReplaceTheInputAHardLinkOnlyItself)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    ASSERT_EQ(::link(input.c_str(), folder.native("hard.img").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), folder.native("soft.img").c_str()), 0);
    struct Case
    {
        std::string output;
        std::string temporary;
        std::string replaced;
    };
    const Case cases[] = {
        {folder.native() + "/./x/../a.img", "a_tmpFile_.img", "a.img"},
        {folder.native("soft.img"), "a_tmpFile_.img", "a.img"},
        {folder.native("hard.img"), "hard_tmpFile_.img", "hard.img"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        UTILITIES::FileName output(c.output);
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        EXPECT_EQ(output.getFullPath(), folder.native(c.temporary));
        EXPECT_EQ(guard.getRequestedOutput().getFullPath(), folder.native(c.replaced));
        guard.setSucceeded(false);
    }
    // A new image through the hard link: the input keeps the old one.
    {
        UTILITIES::FileName output(folder.native("hard.img"));
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        writeImage(folder, "hard_tmpFile_.img", 7);
        guard.setSucceeded(true);
    }
    for (const auto& [name, columns] : {std::pair{"a.img", 40}, {"hard.img", 7}, {"soft.img", 40}})
    {
        GDALDatasetH dataset = GDALOpen(folder.native(name).c_str(), GA_ReadOnly);
        ASSERT_NE(dataset, nullptr) << name;
        EXPECT_EQ(GDALGetRasterXSize(dataset), columns) << name;
        GDALClose(dataset);
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "hard.img", "soft.img"}));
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
