/*
 * Exercises ImagineHelper against real files: preferences in a JSON store, deletion and renaming
 * of images that GDAL has written, and the helpers for file names and interpolation methods. Each
 * test that writes files works in its own ScratchFolder, and the preference tests point APPDATA at
 * that folder before the first call, which puts the store inside it. The delete and rename tests
 * compare the folder's whole listing, so a companion file left behind or wrongly removed shows up
 * as well as the image itself.
 */
#include "imgjobs/ImagineHelper.h"

#include "support/ScratchFolder.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using IMGJOBS::ImagineHelper;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// A 32×32 single-band HFA image, with pyramids in a ".rrd" beside it when asked.
void writeImage(const std::string& path, bool withRrdPyramids)
{
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("HFA"), path.c_str(), 32, 32, 1, GDT_Byte, nullptr);
    // A fatal assertion leaves only this helper, not the calling test, and it compiles only
    // because the helper returns void.
    ASSERT_NE(dataset, nullptr);
    std::vector<unsigned char> pixels(32 * 32, 7);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, 32, 32, pixels.data(), 32,
                           32, GDT_Byte, 0, 0),
              CE_None);
    // Closing flushes the image to disk, so the update below opens a complete file.
    GDALClose(dataset);
    if (!withRrdPyramids)
        return;
    // With this option the HFA driver puts the pyramids in a separate ".rrd" file instead of
    // inside the ".img".
    CPLSetConfigOption("HFA_USE_RRD", "YES");
    dataset = GDALOpen(path.c_str(), GA_Update);
    // One factor gives one level: 32×32 halves to 16×16, and overviewCount() then returns 1.
    int factors[] = {2};
    ASSERT_EQ(GDALBuildOverviews(dataset, "AVERAGE", 1, factors, 0, nullptr, nullptr, nullptr),
              CE_None);
    GDALClose(dataset);
    // The option holds beyond this call, so it is cleared to keep later images from being
    // affected.
    CPLSetConfigOption("HFA_USE_RRD", nullptr);
}

// Returns -1 for a file that does not open, so a broken or missing image differs from a sound one
// with 0 pyramid levels.
int overviewCount(const std::string& path)
{
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr)
        return -1;
    const int count = GDALGetOverviewCount(GDALGetRasterBand(dataset, 1));
    GDALClose(dataset);
    return count;
}
} // namespace

TEST(ImagineHelper, PreferencesRoundTripByKindWithDefaultsWhenUnset)
{
    ScratchFolder folder;
    ScopedEnvironment appData("APPDATA", folder.native());
    std::string error;
    // No store exists yet, and that is no error: each kind gives its default and the error text
    // stays empty. The boolean default is true, which is why false is stored further down; reading
    // back true would not show that the stored value was used.
    EXPECT_EQ(ImagineHelper::getImagineStringPreference("eimg", "name", &error), "");
    EXPECT_TRUE(ImagineHelper::getImagineBooleanPreference("eimg", "flag", &error));
    EXPECT_EQ(ImagineHelper::getImagineNumberPreference("eimg", "ratio", &error), 0.0);
    EXPECT_EQ(error, "");

    // The name holds a two-byte UTF-8 character, which must come back byte for byte.
    EXPECT_TRUE(ImagineHelper::setImagineStringPreference("eimg", "name", "M\xc3\xbcller"));
    EXPECT_TRUE(ImagineHelper::setImagineEnumPreference("eimg", "mode", "Fast"));
    EXPECT_TRUE(ImagineHelper::setImagineBooleanPreference("eimg", "flag", false));
    EXPECT_TRUE(ImagineHelper::setImagineNumberPreference("eimg", "ratio", 2.5));
    EXPECT_EQ(ImagineHelper::getImagineStringPreference("eimg", "name"), "M\xc3\xbcller");
    EXPECT_EQ(ImagineHelper::getImagineEnumPreference("eimg", "mode"), "Fast");
    EXPECT_FALSE(ImagineHelper::getImagineBooleanPreference("eimg", "flag"));
    EXPECT_EQ(ImagineHelper::getImagineNumberPreference("eimg", "ratio"), 2.5);
    // Another kind under the same element is not the value asked for.
    EXPECT_EQ(ImagineHelper::getImagineNumberPreference("eimg", "name"), 0.0);
    // The first argument is part of the key: "name" was set under "eimg" only, so "other" still
    // gives the default.
    EXPECT_EQ(ImagineHelper::getImagineStringPreference("other", "name"), "");
    struct stat status
    {
    };
    // The mask drops the file type bits and leaves the permissions: 0600 lets only the owner read
    // and write the store.
    ASSERT_EQ(::stat(folder.native("Orvane/imagine-preferences.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(ImagineHelper, UnreadableStoreFailsAndIsNeverOverwritten)
{
    ScratchFolder folder;
    ScopedEnvironment appData("APPDATA", folder.native());
    // The braces are not closed, so this cannot be parsed as JSON.
    const std::string broken = "{ \"eimg\": { broken";
    folder.write("Orvane/imagine-preferences.json", broken);
    const std::string path = folder.native("Orvane/imagine-preferences.json");
    const std::string expected = "Cannot read preferences from '" + path + "'.";

    std::string error;
    EXPECT_EQ(ImagineHelper::getImagineStringPreference("eimg", "name", &error), "");
    EXPECT_EQ(error, expected);
    // An unreadable store gives false, whereas an unset flag in a missing store gives true. Only
    // the error text tells this false from a stored one.
    EXPECT_FALSE(ImagineHelper::getImagineBooleanPreference("eimg", "flag", &error));
    EXPECT_EQ(error, expected);
    // The setter must fail too: writing a fresh store here would wipe out whatever the damaged one
    // still holds.
    EXPECT_FALSE(ImagineHelper::setImagineNumberPreference("eimg", "ratio", 1.0, &error));
    EXPECT_EQ(error, expected);
    EXPECT_EQ(folder.read("Orvane/imagine-preferences.json"), broken);
}

TEST(ImagineHelper, DeleteRemovesImageAndCompanionsOnly)
{
    ScratchFolder folder;
    writeImage(folder.native("a.img"), false);
    // Companions are recognised by name, since their content is a single letter. "a.img.aux.xml"
    // extends the full image name, while "a.rrd", "a.aux" and "a.ige" swap its extension. Sharing
    // the stem is not enough: "a.ovr" and "a.txt" stay.
    for (const char* companion : {"a.rrd", "a.aux", "a.ige", "a.img.aux.xml", "a.ovr", "a.txt"})
        folder.write(companion, "x");
    std::string error;
    ASSERT_TRUE(
        ImagineHelper::deleteExistingImageFile(UTILITIES::FileName(folder.native("a.img")), &error))
        << error;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.ovr", "a.txt"}));
}

TEST(ImagineHelper, DeleteRefusesFileThatIsNoImage)
{
    ScratchFolder folder;
    // The extension claims an image but the content is plain text, so the decision must come from
    // the content. The companion must then stay as well.
    folder.write("b.img", "just text\n");
    folder.write("b.rrd", "x");
    std::string error;
    EXPECT_FALSE(ImagineHelper::deleteExistingImageFile(UTILITIES::FileName(folder.native("b.img")),
                                                        &error));
    EXPECT_EQ(error, "File '" + folder.native("b.img") + "' is no image file.");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"b.img", "b.rrd"}));
    EXPECT_FALSE(ImagineHelper::deleteExistingImageFile(
        UTILITIES::FileName(folder.native("missing.img")), &error));
}

TEST(ImagineHelper, RenamedImageKeepsItsPyramids)
{
    ScratchFolder folder;
    writeImage(folder.native("a.img"), true);
    // Checks the setup: without a separate pyramid file the rename would have nothing to carry
    // along.
    ASSERT_TRUE(std::filesystem::exists(folder.native("a.rrd")));
    ASSERT_EQ(overviewCount(folder.native("a.img")), 1);
    std::string error;
    // The new name comes first and the existing image second.
    ASSERT_TRUE(ImagineHelper::renameExistingImageFile(UTILITIES::FileName(folder.native("c.img")),
                                                       UTILITIES::FileName(folder.native("a.img")),
                                                       &error))
        << error;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"c.img", "c.rrd"}));
    // An HFA image stores the name of its ".rrd" file, so moving both files is not enough by
    // itself; the count shows that "c.img" still finds its pyramids.
    EXPECT_EQ(overviewCount(folder.native("c.img")), 1);

    // An existing target is never overwritten.
    writeImage(folder.native("d.img"), false);
    EXPECT_FALSE(ImagineHelper::renameExistingImageFile(UTILITIES::FileName(folder.native("c.img")),
                                                        UTILITIES::FileName(folder.native("d.img")),
                                                        &error));
    // The count tells the two images apart: "c.img" has one level, "d.img" was written without any
    // and would give 0.
    EXPECT_EQ(overviewCount(folder.native("c.img")), 1);
}

TEST(ImagineHelper, InternalFileNamesAreAbsoluteAndNormalised)
{
    char working[4096];
    ASSERT_NE(::getcwd(working, sizeof working), nullptr);
    struct Case
    {
        const char* name;
        std::string path;
        std::string expected;
    };
    // In the first path "." vanishes and "b/.." cancels out, leaving "a/c.img" below the working
    // directory. The test creates none of these directories.
    const std::vector<Case> cases = {
        {"relative", "a/./b/../c.img", std::string(working) + "/a/c.img"},
        {"absolute with dots", "/data//x/../y.img", "/data/y.img"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = c.path;
        // Both overloads change their argument in place and must agree on the result.
        EXPECT_TRUE(ImagineHelper::convertToInternalFileName(text));
        EXPECT_EQ(text, c.expected);
        UTILITIES::FileName name(c.path);
        EXPECT_TRUE(ImagineHelper::convertToInternalFileName(name));
        EXPECT_EQ(name.getFullPath(), c.expected);
    }
    std::string empty;
    // An empty name is refused rather than turned into the working directory.
    EXPECT_FALSE(ImagineHelper::convertToInternalFileName(empty));
}

TEST(ImagineHelper, InterpolationMethodsCompareExactly)
{
    const std::vector<std::string> expected = {"Nearest Neighbor", "Bilinear Interpolation",
                                               "Cubic Convolution"};
    EXPECT_EQ(ImagineHelper::getSupportedInterpolationMethods(), expected);
    // Equal addresses show that each call returns a reference to the same list, not to a new one.
    EXPECT_EQ(&ImagineHelper::getSupportedInterpolationMethods(),
              &ImagineHelper::getSupportedInterpolationMethods());
    EXPECT_TRUE(ImagineHelper::isInterpolationMethodSupported("Cubic Convolution"));
    // Differs from the supported name only in the small "n", so the comparison minds case.
    EXPECT_FALSE(ImagineHelper::isInterpolationMethodSupported("Nearest neighbor"));
    EXPECT_FALSE(ImagineHelper::isInterpolationMethodSupported(""));
}
