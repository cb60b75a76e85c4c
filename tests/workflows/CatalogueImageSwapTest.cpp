// The swap of a catalogued image's files and its journal, as a later run finds it when the
// process that began the swap ended in the middle.
#include "workflows/quva/CatalogueImageSwap.h"

#include "support/ScratchFolder.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using ORVANE::CatalogueImageSwap;
using TESTING::ScratchFolder;

namespace
{
class ImageSwap : public ::testing::Test
{
protected:
    // APPDATA points into the scratch folder during a test, so what is kept there starts empty
    // each time and findAbandoned() can be expected to return an exact number.
    ImageSwap() : appData("APPDATA", folder.native("user"))
    {
        // The two sets differ in their side files: the new image brings a .j2i, the old one a
        // .jp2.xml and an .aux. A folder listing therefore tells which set is in place, even
        // without reading contents.
        folder.write("new/004712.jp2", "new image");
        folder.write("new/004712.j2i", "new index");
        folder.write("cat/004712.jp2", "old image");
        folder.write("cat/004712.jp2.xml", "old record");
        folder.write("cat/004712.aux", "old side file");
        entry["name"] = "004712";
    }

    // Begins a swap up to its renames and leaves it as a killed process would.
    void abandonAfterSwap()
    {
        // The object goes out of scope without markAdded(), finish() or restoreFiles(), so the
        // journal on disk is all that remains of the swap.
        CatalogueImageSwap swap;
        ASSERT_TRUE(swap.prepare(UTILITIES::FileName(folder.path("new/004712.jp2")),
                                 UTILITIES::FileName(folder.path("cat/004712.jp2")), entry))
            << UTILITIES::wideToNarrow(swap.getErrorMessage());
        ASSERT_TRUE(swap.swap()) << UTILITIES::wideToNarrow(swap.getErrorMessage());
        EXPECT_EQ(folder.read("cat/004712.jp2"), "new image");
    }

    std::vector<std::string> catalogueFolder() const
    {
        std::vector<std::string> names;
        for (const auto& file : std::filesystem::directory_iterator(folder.native("cat")))
            names.push_back(file.path().filename().string());
        // directory_iterator gives no fixed order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before appData, whose initialiser asks it for a path.
    ScratchFolder folder;
    TESTING::ScopedEnvironment appData;
    Json::Value entry;
};

TEST_F(ImageSwap, ALaterRunTakesBackASwapWhoseNewEntryDidNotStand)
{
    abandonAfterSwap();
    // Fresh objects stand for the later process: they share nothing with the abandoned one but the
    // files.
    const auto abandoned = CatalogueImageSwap().findAbandoned();
    ASSERT_EQ(abandoned.size(), 1u);
    CatalogueImageSwap found;
    ASSERT_TRUE(found.load(abandoned.front()));
    EXPECT_EQ(found.phase(), CatalogueImageSwap::Phase::SWAPPING);
    EXPECT_EQ(found.target(), folder.path("cat/004712.jp2"));
    EXPECT_EQ(found.entry()["name"].asString(), "004712");

    ASSERT_TRUE(found.restoreFiles()) << UTILITIES::wideToNarrow(found.getErrorMessage());
    EXPECT_EQ(folder.read("cat/004712.jp2"), "old image");
    EXPECT_EQ(folder.read("cat/004712.jp2.xml"), "old record");
    EXPECT_EQ(folder.read("cat/004712.aux"), "old side file");
    // The .j2i that came with the new image must be gone as well, not just the old files back.
    EXPECT_EQ(catalogueFolder(),
              (std::vector<std::string>{"004712.aux", "004712.jp2", "004712.jp2.xml"}));
    // Until the old entry is back, a run that ends now leaves that step to the next one.
    CatalogueImageSwap again;
    ASSERT_TRUE(again.load(abandoned.front()));
    EXPECT_EQ(again.phase(), CatalogueImageSwap::Phase::RESTORING);
    // restoreFiles() keeps the journal; forget() is the step that drops it once the old entry is
    // back.
    again.forget();
    EXPECT_TRUE(CatalogueImageSwap().findAbandoned().empty());
}

TEST_F(ImageSwap, ALaterRunFinishesASwapWhoseNewEntryStood)
{
    {
        // The block ends the object's life before the search, as the end of a process would.
        CatalogueImageSwap swap;
        ASSERT_TRUE(swap.prepare(UTILITIES::FileName(folder.path("new/004712.jp2")),
                                 UTILITIES::FileName(folder.path("cat/004712.jp2")), entry));
        ASSERT_TRUE(swap.swap());
        // This call makes the difference to the test above: the journal now says ADDED in place of
        // SWAPPING, and the later run goes forward with finish() where the other went back.
        ASSERT_TRUE(swap.markAdded());
    }
    const auto abandoned = CatalogueImageSwap().findAbandoned();
    ASSERT_EQ(abandoned.size(), 1u);
    CatalogueImageSwap found;
    ASSERT_TRUE(found.load(abandoned.front()));
    EXPECT_EQ(found.phase(), CatalogueImageSwap::Phase::ADDED);
    found.finish();
    // The old .jp2.xml and .aux are removed here, while the new index stays beside the new image.
    EXPECT_EQ(catalogueFolder(), (std::vector<std::string>{"004712.j2i", "004712.jp2"}));
    EXPECT_EQ(folder.read("cat/004712.jp2"), "new image");
    EXPECT_EQ(folder.read("cat/004712.j2i"), "new index");
    EXPECT_TRUE(CatalogueImageSwap().findAbandoned().empty());
}

TEST_F(ImageSwap, AFailedPreparationLeavesTheCatalogueFolderAndNoJournal)
{
    CatalogueImageSwap swap;
    EXPECT_FALSE(swap.prepare(UTILITIES::FileName(folder.path("new/missing.jp2")),
                              UTILITIES::FileName(folder.path("cat/004712.jp2")), entry));
    // A search for a part, so that the message may go on after the path, for example with the
    // system's reason.
    EXPECT_NE(UTILITIES::wideToNarrow(swap.getErrorMessage())
                  .find("Fehler beim Kopieren der Bilddatei " + folder.native("new/missing.jp2")),
              std::string::npos)
        << UTILITIES::wideToNarrow(swap.getErrorMessage());
    EXPECT_EQ(catalogueFolder(),
              (std::vector<std::string>{"004712.aux", "004712.jp2", "004712.jp2.xml"}));
    EXPECT_EQ(folder.read("cat/004712.jp2"), "old image");
    // A journal left by the failed preparation would make the next run try to restore a swap that
    // never took place.
    EXPECT_TRUE(CatalogueImageSwap().findAbandoned().empty());
}
} // namespace
