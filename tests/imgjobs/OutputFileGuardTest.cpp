// The in-place guard through its interface: construction clears the way or sets up a
// temporary image; the replacement happens only after success.
#include "imgjobs/OutputFileGuard.h"

#include "ImgjobsTestSupport.h"
#include "platform/imagine/ImageFiles.h"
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

std::string hostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST(OutputFileGuard, TemporaryNamesEndInNoImageExtensionAndNameTheirProcess)
{
    const std::string writer = "." + hostName() + "." + std::to_string(::getpid()) + ".tmp";
    EXPECT_EQ(OutputFileGuard::temporaryName("/d/scene.img"), "/d/scene_tmpFile_.img" + writer);
    EXPECT_EQ(OutputFileGuard::temporaryName("/d/scene.copy.TIF"),
              "/d/scene.copy_tmpFile_.TIF" + writer);
    EXPECT_EQ(OutputFileGuard::temporaryName("/d.x/scene"), "/d.x/scene_tmpFile_.img" + writer);
    // The writers choose the format by the extension the temporary stands for.
    EXPECT_EQ(IMAGINE::imageExtension(OutputFileGuard::temporaryName("/d/scene.copy.TIF")), "tif");
    EXPECT_EQ(IMAGINE::imageExtension("/d/scene.Img"), "img");
    EXPECT_EQ(IMAGINE::imageExtension("/d.x/scene"), "");
    EXPECT_EQ(IMAGINE::imageExtension("/d/a_tmpFile_.img.host.x.tmp"), "tmp");
}

TEST(OutputFileGuard, TemporariesOfProcessesThatNoLongerRunAreRemovedByTheNextWriter)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    const pid_t child = TESTING::endedProcessId();
    ASSERT_GT(child, 0);
    const std::string dead = "." + hostName() + "." + std::to_string(child) + ".tmp";
    const std::string live = "." + hostName() + "." + std::to_string(::getppid()) + ".tmp";
    writeImage(folder, "old_tmpFile_.img" + dead, 7);
    folder.write("old_tmpFile_.img" + dead.substr(0, dead.size() - 4) + ".rrd", "x");
    writeImage(folder, "b_tmpFile_.tif" + live, 7);
    writeImage(folder, "c_tmpFile_.img.elsewhere." + std::to_string(child) + ".tmp", 7);
    UTILITIES::FileName output(folder.native("s.img"));
    OutputFileGuard guard(output, UTILITIES::FileName(input));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "b_tmpFile_.tif" + live,
                                                          "c_tmpFile_.img.elsewhere." +
                                                              std::to_string(child) + ".tmp"}));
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
    // A hard link is replaced under its own name; the input keeps its image.
    const struct
    {
        std::string output;
        std::string temporary;
    } cases[] = {
        {folder.native("hard.img"), OutputFileGuard::temporaryName(folder.native("hard.img"))},
        {folder.native() + "/./x/../a.img", OutputFileGuard::temporaryName(input)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        UTILITIES::FileName output(c.output);
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        EXPECT_TRUE(guard.isReplacementPending());
        EXPECT_EQ(output.getFullPath(), c.temporary);
        EXPECT_TRUE(std::filesystem::exists(input));
        // A failed write leaves no temporary behind.
        writeImage(folder, c.temporary.substr(folder.native().size() + 1), 7);
        guard.setSucceeded(false);
        EXPECT_FALSE(std::filesystem::exists(c.temporary));
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "hard.img"}));
}

TEST(OutputFileGuard, ReplacesOnlyAfterSuccessAndWhenTheTemporaryImageOpens)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    const std::string temporary = OutputFileGuard::temporaryName("a.img");
    {
        // A stale temporary image is cleared at construction.
        writeImage(folder, temporary, 7);
        UTILITIES::FileName output(input);
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
        // The caller writes no image: the replacement fails and the input stays.
        EXPECT_FALSE(guard.replaceOutput());
        EXPECT_EQ(guard.getErrorMessage(),
                  "Cannot replace '" + input + "' by '" + folder.native(temporary) + "'.");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
    }
    {
        UTILITIES::FileName output(input);
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        writeImage(folder, temporary, 7);
        guard.setSucceeded(true);
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
    GDALDatasetH dataset = GDALOpen(input.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(dataset), 7);
    GDALClose(dataset);
}
