// The real executable's window on an X server of its own.
#include "XvfbTestSupport.h"

using TESTING::OrvaneWindow;
using TESTING::waitUntil;

TEST_F(OrvaneWindow, StartsAtItsSizeAndClosesOnlyWhenConfirmed)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    start({ORVANE_EXECUTABLE});
    ASSERT_GT(program, 0);

    std::string id;
    // The wait also ends when the program exits early. The id is then empty, and the next
    // assertion reports the exit status and the error output instead of waiting out the time
    // limit.
    ASSERT_TRUE(
        waitUntil([&] { return !(id = windowNamed("^KESTOVA Zentrio$")).empty() || !running(); }))
        << folder.read("err.txt");
    ASSERT_FALSE(id.empty()) << "exit " << exitStatus << ": " << folder.read("err.txt");

    const std::string info = tool({ORVANE_XWININFO, "-id", id});
    std::smatch m;
    for (const auto& [field, expected] :
         std::vector<std::pair<std::string, std::string>>{{"Absolute upper-left X", "10"},
                                                          {"Absolute upper-left Y", "30"},
                                                          {"Width", "637"},
                                                          {"Height", "352"}})
    {
        // For "Width: 637" the group yields "637"; a minus sign is accepted for positions off the
        // screen. The match points into info, which must therefore outlive it.
        ASSERT_TRUE(std::regex_search(info, m, std::regex(field + ":\\s+(-?\\d+)"))) << info;
        EXPECT_EQ(m[1].str(), expected) << field;
    }

    // A picture of the window, kept beside the other test artefacts, shows more than one colour.
    std::filesystem::create_directories(ORVANE_TEST_ARTEFACT_DIR);
    std::string colours;
    ASSERT_TRUE(waitUntil(
        [&]
        {
            colours = tool({ORVANE_TEST_PYTHON,
                            std::string(ORVANE_TEST_SUPPORT_DIR) + "/x11_screenshot.py",
                            std::string(ORVANE_TEST_ARTEFACT_DIR) + "/main-window-xvfb.png", "10",
                            "30", "637", "352"});
            // Output that does not start with a number counts as 0, so the picture is taken again
            // until more than ten is reported. The rectangle is the geometry verified above.
            return std::atoi(colours.c_str()) > 10;
        },
        60))
        << colours;

    const auto askToClose = [&]
    {
        tool({ORVANE_XDOTOOL, "windowfocus", "--sync", id});
        tool({ORVANE_XDOTOOL, "key", "--clearmodifiers", "alt+f"});
        // Gives the menu opened by Alt+F time to appear before the key for its entry is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tool({ORVANE_XDOTOOL, "key", "c"});
    };
    std::string box;
    askToClose();
    ASSERT_TRUE(waitUntil([&] { return !(box = windowNamed("^Orvane$")).empty(); }, 60));
    tool({ORVANE_XDOTOOL, "windowfocus", "--sync", box});
    tool({ORVANE_XDOTOOL, "key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return windowNamed("^Orvane$").empty(); }, 60));
    // Leaves the program time to exit if Escape had been taken as consent; checked at once,
    // running() could be true merely because it was early.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(running());
    EXPECT_FALSE(windowNamed("^KESTOVA Zentrio$").empty());

    askToClose();
    ASSERT_TRUE(waitUntil([&] { return !(box = windowNamed("^Orvane$")).empty(); }, 60));
    tool({ORVANE_XDOTOOL, "windowfocus", "--sync", box});
    // Return accepts the box that Escape declined before, and now the program must end by itself
    // with status 0.
    tool({ORVANE_XDOTOOL, "key", "Return"});
    ASSERT_TRUE(waitUntil([&] { return !running(); }, 120));
    EXPECT_EQ(exitStatus, 0) << folder.read("err.txt");

    const std::string ini = folder.read("user/Orvane/Orvane.ini");
    // The value may stand on the key's line or on the next one. 637#352 is the width and height
    // measured at the start.
    EXPECT_TRUE(std::regex_search(ini, std::regex("dimensionMainWindow[^\\n]*\\n?[^\\n]*637#352")))
        << ini;
    EXPECT_TRUE(std::regex_search(ini, std::regex("showProtocol[^\\n]*\\n?[^\\n]*true"))) << ini;
}
