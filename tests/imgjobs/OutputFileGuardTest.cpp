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
// Images meant as replacements are written 7 columns wide instead of the usual 40, so the width
// later tells which image lies under a name.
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
    // The buffer starts as zeros and its last byte is kept from the call, so even a host name that
    // was cut off ends in a null.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST(OutputFileGuard, TemporaryNamesEndInNoImageExtensionAndNameTheirProcess)
{
    const std::string writer = "." + hostName() + "." + std::to_string(::getpid()) + ".tmp";
    // The marker goes in front of the last extension, whose case is kept: "scene.copy.TIF" becomes
    // "scene.copy_tmpFile_.TIF" plus the writer's suffix.
    EXPECT_EQ(OutputFileGuard::temporaryName("/d/scene.img"), "/d/scene_tmpFile_.img" + writer);
    EXPECT_EQ(OutputFileGuard::temporaryName("/d/scene.copy.TIF"),
              "/d/scene.copy_tmpFile_.TIF" + writer);
    // The dot belongs to the directory, so the name has no extension and ".img" is supplied.
    EXPECT_EQ(OutputFileGuard::temporaryName("/d.x/scene"), "/d.x/scene_tmpFile_.img" + writer);
    // The writers choose the format by the extension the temporary stands for.
    EXPECT_EQ(IMAGINE::imageExtension(OutputFileGuard::temporaryName("/d/scene.copy.TIF")), "tif");
    // The extension is returned in small letters and without its dot.
    EXPECT_EQ(IMAGINE::imageExtension("/d/scene.Img"), "img");
    EXPECT_EQ(IMAGINE::imageExtension("/d.x/scene"), "");
    // "x" stands where the process number belongs, so this is not taken for a temporary name and
    // the plain last extension counts.
    EXPECT_EQ(IMAGINE::imageExtension("/d/a_tmpFile_.img.host.x.tmp"), "tmp");
}

TEST(OutputFileGuard, TemporariesOfProcessesThatNoLongerRunAreRemovedByTheNextWriter)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    // The child has ended and been reaped, so its number stands for a writer that no longer runs.
    const pid_t child = TESTING::endedProcessId();
    ASSERT_GT(child, 0);
    const std::string dead = "." + hostName() + "." + std::to_string(child) + ".tmp";
    // The parent process is running and is not this one, so it serves as another writer still at
    // work.
    const std::string live = "." + hostName() + "." + std::to_string(::getppid()) + ".tmp";
    writeImage(folder, "old_tmpFile_.img" + dead, 7);
    // Cutting the four characters of ".tmp" and adding ".rrd" gives the name of the temporary
    // image's pyramid file, which must go with it.
    folder.write("old_tmpFile_.img" + dead.substr(0, dead.size() - 4) + ".rrd", "x");
    writeImage(folder, "b_tmpFile_.tif" + live, 7);
    // Carries the ended process's number but another host's name. Whether that process runs cannot
    // be told from here, so the file must stay.
    writeImage(folder, "c_tmpFile_.img.elsewhere." + std::to_string(child) + ".tmp", 7);
    UTILITIES::FileName output(folder.native("s.img"));
    // The constructor does the clearing. The leftovers belong to "old", "b" and "c", not to
    // "s.img", so it looks at the whole folder and not just at its own output.
    OutputFileGuard guard(output, UTILITIES::FileName(input));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "b_tmpFile_.tif" + live,
                                                          "c_tmpFile_.img.elsewhere." +
                                                              std::to_string(child) + ".tmp"}));
}

TEST(OutputFileGuard, AnOlderOutputStaysUntilTheNewImageReplacesIt)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    const std::string old = writeImage(folder, "b.img");
    folder.write("b.rrd", "x");
    // Failure comes first, so that the second pass still finds the older output to replace.
    for (const bool success : {false, true})
    {
        SCOPED_TRACE(success);
        UTILITIES::FileName output(old);
        {
            // The inner scope ends the guard before the image is opened below, so the run is over
            // by then either way.
            OutputFileGuard guard(output, UTILITIES::FileName(input));
            EXPECT_TRUE(guard.isReplacementPending());
            const std::string temporary = OutputFileGuard::temporaryName(old);
            // The constructor has redirected the caller's own file name, so whatever writes to
            // output now writes the temporary image.
            EXPECT_EQ(output.getFullPath(), temporary);
            // The extra character skipped is the slash after the folder, since writeImage() takes
            // a name relative to it.
            const std::string temporaryName = temporary.substr(folder.native().size() + 1);
            writeImage(folder, temporaryName, 7);
            // Nothing was deleted before the run's end.
            EXPECT_EQ(folder.entries(),
                      (std::vector<std::string>{"a.img", "b.img", "b.rrd", temporaryName}));
            guard.setSucceeded(success);
        }
        GDALDatasetH dataset = GDALOpen(old.c_str(), GA_ReadOnly);
        ASSERT_NE(dataset, nullptr);
        // After the failed pass the old image is still 40 wide; after the successful one the new
        // image of 7 has taken its name.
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
    // With no output there is nothing to replace, and that counts as success.
    EXPECT_TRUE(guard.replaceOutput());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
}

TEST(OutputFileGuard, OtherSpellingsAndSymbolicLinksReplaceTheInputAHardLinkOnlyItself)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    ASSERT_EQ(::link(input.c_str(), folder.native("hard.img").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), folder.native("soft.img").c_str()), 0);
    // Other spellings and a symbolic link replace the input where it lies; a hard link is
    // replaced under its own name, and the input keeps its image.
    struct Case
    {
        std::string output;
        std::string temporary;
        std::string replaced;
    };
    // The directory "x" does not exist, so the first spelling can be resolved only by working on
    // the text. The symbolic link leads to the input, so its temporary lies beside "a.img". The
    // hard link is a name in its own right and gets its own temporary.
    const Case cases[] = {
        {folder.native() + "/./x/../a.img", OutputFileGuard::temporaryName(input), input},
        {folder.native("soft.img"), OutputFileGuard::temporaryName(input), input},
        {folder.native("hard.img"), OutputFileGuard::temporaryName(folder.native("hard.img")),
         folder.native("hard.img")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        UTILITIES::FileName output(c.output);
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        EXPECT_TRUE(guard.isReplacementPending());
        EXPECT_EQ(output.getFullPath(), c.temporary);
        // While output names the temporary, the guard keeps the resolved final path: for
        // "soft.img" that is the input, not the link.
        EXPECT_EQ(guard.getRequestedOutput().getFullPath(), c.replaced);
        EXPECT_TRUE(std::filesystem::exists(input));
        // A failed write leaves no temporary behind.
        writeImage(folder, c.temporary.substr(folder.native().size() + 1), 7);
        guard.setSucceeded(false);
        // The guard is still alive here, so reporting the failure removes the temporary, not the
        // end of the scope.
        EXPECT_FALSE(std::filesystem::exists(c.temporary));
    }
    // A new image through the hard link: the input keeps the old one.
    {
        UTILITIES::FileName output(folder.native("hard.img"));
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        writeImage(folder,
                   OutputFileGuard::temporaryName(folder.native("hard.img"))
                       .substr(folder.native().size() + 1),
                   7);
        guard.setSucceeded(true);
    }
    // The hard link now has the new width of 7 while the input keeps 40, so the replacement
    // exchanged the name and did not write into the shared file. The symbolic link still leads to
    // "a.img" and shows 40.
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
    // A bare name gives a bare temporary name, which fits both writeImage() and folder.native().
    const std::string temporary = OutputFileGuard::temporaryName("a.img");
    {
        // A stale temporary image is cleared at construction.
        writeImage(folder, temporary, 7);
        // Output and input are the same file here, the case in which writing directly would
        // destroy the image being read.
        UTILITIES::FileName output(input);
        OutputFileGuard guard(output, UTILITIES::FileName(input));
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
        // The caller writes no image: the replacement fails and the input stays.
        EXPECT_FALSE(guard.replaceOutput());
        // The message names the final path, then the temporary, then the reason the temporary
        // could not be used.
        EXPECT_EQ(guard.getErrorMessage(), "Cannot replace '" + input + "' by '" +
                                               folder.native(temporary) + "': Image file '" +
                                               folder.native(temporary) + "' does not exist.");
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
    // The new width shows that the input itself was replaced, this time with a temporary image in
    // place.
    EXPECT_EQ(GDALGetRasterXSize(dataset), 7);
    GDALClose(dataset);
}

TEST(OutputFileGuard, WhatDoesNotReplaceTheOutputIsRemovedAtOnce)
{
    ScratchFolder folder;
    const std::string input = writeImage(folder, "a.img");
    const std::string old = writeImage(folder, "b.img");
    // Kept in full, because equal width or a successful open would not show that every byte stayed
    // the same.
    const std::string before = folder.read("b.img");
    struct Case
    {
        const char* name;
        // The first bytes of a new image that the run leaves; all of it when 0.
        std::size_t written;
        // How the run ends: by asking for the replacement, or by leaving the guard's scope
        // without a report (an early return, an exception).
        bool replace;
    };
    // The first case asks for the replacement and must be refused because the image is cut short.
    // In the other two the guard goes out of scope without a report, which counts as failure even
    // when the image is whole.
    const Case cases[] = {
        {"half an image replaced", 1000, true},
        {"a whole image, no report", 0, false},
        {"half an image, no report", 1000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UTILITIES::FileName output(old);
        {
            OutputFileGuard guard(output, UTILITIES::FileName(input));
            // Read after construction, when output already holds the temporary path; the final
            // path remains in old.
            const std::string temporary = output.getFullPath();
            const std::string temporaryName = temporary.substr(folder.native().size() + 1);
            writeImage(folder, temporaryName, 7);
            if (c.written > 0)
                folder.write(temporaryName, folder.read(temporaryName).substr(0, c.written));
            if (c.replace)
            {
                EXPECT_FALSE(guard.replaceOutput());
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test. The reason after the colon is left open.
                EXPECT_EQ(guard.getErrorMessage().rfind(
                              "Cannot replace '" + old + "' by '" + temporary + "': ", 0),
                          0u)
                    << guard.getErrorMessage();
                // At once, not only when the guard ends.
                EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "b.img"}));
            }
        }
        // The older output is untouched (compared quietly: a difference is a whole image).
        EXPECT_TRUE(folder.read("b.img") == before);
        // Also covers the cases without a report, where only the guard's end can have removed the
        // temporary.
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.img", "b.img"}));
    }
}
