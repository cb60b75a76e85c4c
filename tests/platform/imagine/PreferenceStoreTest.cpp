/*
 * Runs a JSON preference store against real files in scratch folders. One test looks at how the
 * default path is chosen; the others call put and get on a store bound to an explicit path and
 * then look at the folder itself. A get reports two things apart: its return value says whether
 * the store could be read, and the found flag says whether an entry of the asked kind is there. A
 * store of the wrong shape must fail both calls and keep its bytes.
 */
#include "platform/imagine/PreferenceStore.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

using IMAGINE::PreferenceStore;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

TEST(PreferenceStore, DefaultPathFollowsThePerUserFolder)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> appData;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // Each case after the first clears the variable that decided the case before it, so the next
    // one in the order has to take over. Only the home gets an extra .config level; with nothing
    // set the path is empty.
    const std::vector<Case> cases = {
        {"APPDATA first", "/a", "/x", "/h", "/a/Orvane/imagine-preferences.json"},
        {"then XDG_CONFIG_HOME", std::nullopt, "/x", "/h", "/x/Orvane/imagine-preferences.json"},
        {"then the home", std::nullopt, std::nullopt, "/h",
         "/h/.config/Orvane/imagine-preferences.json"},
        {"nothing known", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All three variables are fixed in each case, also the ones that must be absent, so the
        // environment of the machine that runs the test cannot decide the result.
        ScopedEnvironment appData("APPDATA", c.appData);
        ScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(PreferenceStore::defaultPath(), c.expected);
    }
}

TEST(PreferenceStore, KeepsOtherEntriesWhenOneIsWritten)
{
    ScratchFolder folder;
    // The test itself creates neither deep nor er; the first put must succeed all the same.
    PreferenceStore store(folder.native("deep/er/prefs.json"));
    PreferenceStore::Value value;
    value.number = 1.25;
    ASSERT_TRUE(store.put("eimg", "a", PreferenceStore::Kind::Number, value))
        << store.getErrorText();
    // The number 1.25 is still in value here. The kind given to put, not the struct, decides which
    // field the entry carries.
    value.text = "x";
    ASSERT_TRUE(store.put("eimg", "b", PreferenceStore::Kind::Enum, value));
    // The name a is used again under another first key. The read of eimg/a below must still give
    // 1.25, so the two entries may not collide.
    ASSERT_TRUE(store.put("other", "a", PreferenceStore::Kind::String, value));

    PreferenceStore::Value read;
    bool found = false;
    ASSERT_TRUE(store.get("eimg", "a", PreferenceStore::Kind::Number, read, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(read.number, 1.25);
    // Asking for the wrong kind is no error: get returns true and only found becomes false.
    ASSERT_TRUE(store.get("eimg", "b", PreferenceStore::Kind::String, read, found));
    EXPECT_FALSE(found); // an enum is not a string
    ASSERT_TRUE(store.get("eimg", "b", PreferenceStore::Kind::Enum, read, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(read.text, "x");
    // No temporary file is left beside the store.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.native("deep/er")))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order. The lock file is expected to stay
    // after the writes.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"prefs.json", "prefs.json.lock"}));
}

TEST(PreferenceStore, StoreThatIsNoObjectIsNotOverwritten)
{
    ScratchFolder folder;
    // This is valid JSON, but its top level is an array and so cannot hold named entries.
    folder.write("prefs.json", "[1, 2]");
    PreferenceStore store(folder.native("prefs.json"));
    PreferenceStore::Value value;
    // Starts as true so that the check below shows get clearing it on failure.
    bool found = true;
    EXPECT_FALSE(store.get("eimg", "a", PreferenceStore::Kind::String, value, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(store.getErrorText(),
              "Cannot read preferences from '" + folder.native("prefs.json") + "'.");
    // A put that went ahead would have to replace the array and lose the content, so it must
    // refuse.
    EXPECT_FALSE(store.put("eimg", "a", PreferenceStore::Kind::String, value));
    EXPECT_EQ(folder.read("prefs.json"), "[1, 2]");
}

TEST(PreferenceStore, StoresOfTheWrongShapeAreReportedNotThrown)
{
    struct Case
    {
        const char* name;
        const char* content;
    };
    // The shape is broken one level deeper at a time: the definition, the element in it, then the
    // type inside the element.
    const std::vector<Case> cases = {
        {"definition is a number", R"({"filepref": 5})"},
        {"element is a text", R"({"eimg": {"a": "x"}})"},
        {"type is no text", R"({"eimg": {"a": {"type": 5, "value": 1}}})"},
        {"type is an object", R"({"eimg": {"a": {"type": {}, "value": 1}}})"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        folder.write("prefs.json", c.content);
        PreferenceStore store(folder.native("prefs.json"));
        PreferenceStore::Value value;
        bool found = true;
        EXPECT_FALSE(store.get("eimg", "a", PreferenceStore::Kind::String, value, found));
        EXPECT_FALSE(found);
        EXPECT_EQ(store.getErrorText(),
                  "Cannot read preferences from '" + folder.native("prefs.json") + "'.");
        // In the first case filepref is the broken entry itself; in the others it is a key the
        // file does not have. Damage elsewhere in the file is thus enough to refuse a write.
        EXPECT_FALSE(store.put("filepref", "a", PreferenceStore::Kind::String, value));
        EXPECT_EQ(folder.read("prefs.json"), c.content);
    }
}

TEST(PreferenceStore, AWriteRemovesWhatKilledWritersLeftBehind)
{
    ScratchFolder folder;
    // A process id that no process has now: a child that has ended and been reaped.
    const pid_t dead = ::fork();
    // The child leaves with _exit so that it runs no exit handlers and does not flush output
    // buffers copied from the test process.
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    // An ended child keeps its process id until it is waited for, so the id is free only after
    // this call.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string deadTemporary = ".prefs.json." + std::to_string(dead) + ".a1B2c3.partial";
    // The parent of the test process is still running, so a file with its id may belong to a
    // writer at work and must stay.
    const std::string liveTemporary =
        ".prefs.json." + std::to_string(::getppid()) + ".d4E5f6.partial";
    folder.write(deadTemporary, "{");
    folder.write(liveTemporary, "{");
    folder.write("prefs.json.Xy12Zw", "{"); // the older naming
    // Starts like the older naming, but the rest is keep.me, not six letters and digits, so it
    // must survive.
    folder.write("prefs.json.keep.me", "{");

    PreferenceStore store(folder.native("prefs.json"));
    PreferenceStore::Value value;
    value.flag = true;
    ASSERT_TRUE(store.put("eimg", "a", PreferenceStore::Kind::Boolean, value))
        << store.getErrorText();
    // Two leftovers are gone, the dead writer's file and the one in the older naming, and the put
    // has added its lock file.
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{liveTemporary, "prefs.json", "prefs.json.keep.me",
                                        "prefs.json.lock"}));
}
