// The image viewer of the real executable on an X server of its own: opened from the main window's
// menu by keyboard, an image dropped onto it from another program, closed through its File menu.
#include "XvfbTestSupport.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "importers/ImporterPrototypes.h"
#include "utilities/StringHelpers.h"

#include <QRect>
#include <gdal_priv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

using TESTING::OrvaneWindow;
using TESTING::waitUntil;

namespace
{
// The number of distinct pixel values of an xwd picture in ZPixmap form; 0 when it cannot be read.
std::size_t xwdColours(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto field = [&](std::size_t index) -> std::uint32_t
    {
        const std::size_t at = index * 4;
        if (data.size() < at + 4)
            return 0;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[at + i]); };
        return (std::uint32_t(byte(0)) << 24) | (std::uint32_t(byte(1)) << 16) |
               (std::uint32_t(byte(2)) << 8) | byte(3);
    };
    const std::uint32_t headerSize = field(0);
    const std::uint32_t height = field(5);
    const std::uint32_t width = field(4);
    const std::uint32_t bitsPerPixel = field(11);
    const std::uint32_t bytesPerLine = field(12);
    const std::uint32_t colours = field(19);
    if (field(2) != 2 || bitsPerPixel != 32)
        return 0;
    const std::size_t start = std::size_t(headerSize) + std::size_t(colours) * 12;
    if (data.size() < start + std::size_t(bytesPerLine) * height)
        return 0;
    std::set<std::uint32_t> seen;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
        {
            std::uint32_t value = 0;
            std::memcpy(&value, data.data() + start + std::size_t(y) * bytesPerLine + x * 4, 4);
            seen.insert(value & 0x00FFFFFFu);
        }
    return seen.size();
}

class ViewerOnDisplay : public OrvaneWindow
{
protected:
    std::string awaitWindow(const std::string& pattern)
    {
        std::string id;
        waitUntil([&] { return !(id = windowNamed(pattern)).empty() || !running(); }, 60);
        return id;
    }
    QRect geometry(const std::string& id)
    {
        return QRect(windowField(id, "Absolute upper-left X"),
                     windowField(id, "Absolute upper-left Y"), windowField(id, "Width"),
                     windowField(id, "Height"));
    }
    std::set<std::string> windows()
    {
        std::istringstream out(tool(
            {ORVANE_XDOTOOL, "search", "--onlyvisible", "--pid", std::to_string(program), ""}));
        std::set<std::string> ids;
        for (std::string id; std::getline(out, id);)
            if (!id.empty())
                ids.insert(id);
        return ids;
    }
    std::string title(const std::string& id) { return tool({ORVANE_XDOTOOL, "getwindowname", id}); }
};
} // namespace

TEST_F(ViewerOnDisplay, OpensFromTheMenuTakesADroppedImageAndStoresSizeAndFolder)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start";
    std::filesystem::create_directories(folder.native("start"));
    std::filesystem::create_directories(folder.native("drop"));
    {
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
        ORVANE::ProjectSettings settings(UTILITIES::narrowToWide(folder.native("user")));
        ASSERT_TRUE(settings.setValue(UTXT("dimensionViewerWindow"), UTXT("800#600"), true));
        ASSERT_TRUE(settings.setValue(UTXT("viewer_lastDir"),
                                      UTILITIES::narrowToWide(folder.native("start") + "/"), true));
        ASSERT_TRUE(settings.save());
    }
    const std::string image = folder.native("drop/city.tif");
    {
        GDALAllRegister();
        GDALDatasetUniquePtr dataset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            image.c_str(), 200, 150, 3, GDT_Byte, nullptr));
        ASSERT_TRUE(dataset);
        std::vector<unsigned char> values(200 * 150);
        for (int band = 1; band <= 3; ++band)
        {
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<unsigned char>((i % 200) * band + (i / 200) * 3);
            ASSERT_EQ(dataset->GetRasterBand(band)->RasterIO(
                          GF_Write, 0, 0, 200, 150, values.data(), 200, 150, GDT_Byte, 0, 0),
                      CE_None);
        }
    }

    start({ORVANE_EXECUTABLE});
    ASSERT_GT(program, 0);
    const std::string mainWindow = awaitWindow("^KESTOVA Zentrio$");
    ASSERT_FALSE(mainWindow.empty()) << folder.read("err.txt");

    tool({ORVANE_XDOTOOL, "windowfocus", "--sync", mainWindow});
    tool({ORVANE_XDOTOOL, "key", "--clearmodifiers", "alt+f"});
    ASSERT_TRUE(waitUntil([&] { return windowCount() > 1; }, 60));
    tool({ORVANE_XDOTOOL, "key", "Right", "Right", "Return"});
    const std::string viewer = awaitWindow("^KESTOVA Viewer");
    ASSERT_FALSE(viewer.empty()) << folder.read("err.txt");
    EXPECT_EQ(title(viewer), "KESTOVA Viewer\n");
    ASSERT_TRUE(waitUntil([&] { return geometry(viewer) == QRect(10, 30, 800, 600); }, 60))
        << geometry(viewer).x() << "," << geometry(viewer).y() << " " << geometry(viewer).width()
        << "x" << geometry(viewer).height();

    // A file manager's drag from another program onto the viewer.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, folder.native("drag-err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t source = TESTING::spawn(
        {ORVANE_FILE_DRAG_SOURCE, folder.native("source.txt"), "850", "650", image}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(source, 0);
    int fromX = 0, fromY = 0;
    ASSERT_TRUE(waitUntil(
        [&]
        {
            std::istringstream position(folder.read("source.txt"));
            return static_cast<bool>(position >> fromX >> fromY);
        },
        60))
        << folder.read("drag-err.txt");
    const int toX = 410, toY = 380;
    tool({ORVANE_XDOTOOL, "mousemove", "--sync", std::to_string(fromX), std::to_string(fromY)});
    tool({ORVANE_XDOTOOL, "mousedown", "1"});
    for (int step = 1; step <= 12; ++step)
        tool({ORVANE_XDOTOOL, "mousemove", std::to_string(fromX + (toX - fromX) * step / 12),
              std::to_string(fromY + (toY - fromY) * step / 12)});
    tool({ORVANE_XDOTOOL, "mousemove", std::to_string(toX + 1), std::to_string(toY)});
    tool({ORVANE_XDOTOOL, "mousemove", std::to_string(toX), std::to_string(toY)});
    tool({ORVANE_XDOTOOL, "mouseup", "1"});
    // The maximised sub-window puts its title, the image's base name, into the window's title.
    EXPECT_TRUE(waitUntil([&] { return title(viewer) == "KESTOVA Viewer - [city]\n"; }, 60))
        << title(viewer) << folder.read("err.txt");
    ::kill(source, SIGTERM);
    ::waitpid(source, nullptr, 0);

    // A picture of the viewer window, kept beside the other test artefacts.
    std::filesystem::create_directories(ORVANE_TEST_ARTEFACT_DIR);
    const std::string shot = std::string(ORVANE_TEST_ARTEFACT_DIR) + "/viewer-xvfb.xwd";
    std::size_t colours = 0;
    ASSERT_TRUE(waitUntil(
        [&]
        {
            tool({ORVANE_XWD, "-id", viewer, "-out", shot});
            return (colours = xwdColours(shot)) > 20;
        },
        60))
        << colours;

    tool({ORVANE_XDOTOOL, "windowsize", "--sync", viewer, "790", "590"});
    ASSERT_TRUE(waitUntil([&] { return windowField(viewer, "Width") == 790; }, 60));
    // File menu by keyboard (Alt alone enters the menu bar), then its last entry "Close Viewer".
    const std::set<std::string> before = windows();
    tool({ORVANE_XDOTOOL, "windowfocus", "--sync", viewer});
    tool({ORVANE_XDOTOOL, "key", "alt"});
    tool({ORVANE_XDOTOOL, "key", "Return"});
    ASSERT_TRUE(waitUntil([&] { return windows().size() > before.size(); }, 60));
    tool({ORVANE_XDOTOOL, "key", "Up", "Return"});
    ASSERT_TRUE(waitUntil([&] { return windowNamed("^KESTOVA Viewer").empty(); }, 60));

    ASSERT_TRUE(closeThroughFileMenu(mainWindow));
    EXPECT_EQ(exitStatus, 0) << folder.read("err.txt");
    const std::string ini = folder.read("user/Orvane/Orvane.ini");
    EXPECT_TRUE(
        std::regex_search(ini, std::regex("dimensionViewerWindow[^\\n]*\\n?[^\\n]*790#590")))
        << ini;
    EXPECT_NE(ini.find(folder.native("drop") + "/"), std::string::npos) << ini;
}
