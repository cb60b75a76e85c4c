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
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

using TESTING::OrvaneWindow;
using TESTING::waitUntil;

namespace
{
// A picture written by xwd in ZPixmap form with 24 or 32 bits a pixel (a window's picture has 32,
// the whole screen's may have 24); empty when it cannot be read.
class XwdPicture
{
public:
    explicit XwdPicture(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        m_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::uint32_t headerSize = field(0);
        const std::uint32_t colours = field(19);
        m_bytesPerPixel = field(11) / 8;
        m_mostSignificantFirst = field(7) == 1;
        if (field(2) != 2 || field(11) % 8 != 0 || m_bytesPerPixel < 3 || m_bytesPerPixel > 4)
            return;
        m_width = field(4);
        m_height = field(5);
        m_bytesPerLine = field(12);
        m_masks = {field(14), field(15), field(16)};
        m_start = std::size_t(headerSize) + std::size_t(colours) * 12;
        if (m_data.size() < m_start + std::size_t(m_bytesPerLine) * m_height)
            m_width = m_height = 0;
    }

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

    // The pixel's value without its unused byte; 0 outside the picture.
    std::uint32_t value(int x, int y) const
    {
        if (x < 0 || y < 0 || std::uint32_t(x) >= m_width || std::uint32_t(y) >= m_height)
            return 0;
        const std::size_t at =
            m_start + std::size_t(y) * m_bytesPerLine + std::size_t(x) * m_bytesPerPixel;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < m_bytesPerPixel; ++i)
        {
            const std::size_t index = m_mostSignificantFirst ? i : m_bytesPerPixel - 1 - i;
            v = (v << 8) | static_cast<unsigned char>(m_data[at + index]);
        }
        return v & (m_masks[0] | m_masks[1] | m_masks[2]);
    }

    // Red, green and blue of the pixel, 0 to 255 each.
    std::array<int, 3> rgb(int x, int y) const
    {
        const std::uint32_t v = value(x, y);
        std::array<int, 3> channels{};
        for (std::size_t i = 0; i < 3; ++i)
        {
            std::uint32_t mask = m_masks[i];
            std::uint32_t c = v & mask;
            for (; mask != 0 && (mask & 1u) == 0; mask >>= 1)
                c >>= 1;
            channels[i] = int(c & 0xFFu);
        }
        return channels;
    }

private:
    // Header fields are 32-bit big-endian numbers.
    std::uint32_t field(std::size_t index) const
    {
        const std::size_t at = index * 4;
        if (m_data.size() < at + 4)
            return 0;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(m_data[at + i]); };
        return (std::uint32_t(byte(0)) << 24) | (std::uint32_t(byte(1)) << 16) |
               (std::uint32_t(byte(2)) << 8) | byte(3);
    }

    std::string m_data;
    std::uint32_t m_width = 0, m_height = 0, m_bytesPerLine = 0, m_bytesPerPixel = 0;
    bool m_mostSignificantFirst = false;
    std::array<std::uint32_t, 3> m_masks{};
    std::size_t m_start = 0;
};

// The number of distinct pixel values of an xwd picture; 0 when it cannot be read.
std::size_t xwdColours(const std::string& path)
{
    const XwdPicture picture(path);
    std::set<std::uint32_t> seen;
    for (std::uint32_t y = 0; y < picture.height(); ++y)
        for (std::uint32_t x = 0; x < picture.width(); ++x)
            seen.insert(picture.value(int(x), int(y)));
    return seen.size();
}

// An RGB GeoTIFF of 8-bit samples value(x, y, band), bands counted from 1.
bool writeRgbImage(const std::string& path, int width, int height,
                   const std::function<int(int, int, int)>& value)
{
    GDALAllRegister();
    GDALDatasetUniquePtr dataset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        path.c_str(), width, height, 3, GDT_Byte, nullptr));
    if (!dataset)
        return false;
    std::vector<unsigned char> values(std::size_t(width) * std::size_t(height));
    for (int band = 1; band <= 3; ++band)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<unsigned char>(
                value(int(i % std::size_t(width)), int(i / std::size_t(width)), band));
        if (dataset->GetRasterBand(band)->RasterIO(GF_Write, 0, 0, width, height, values.data(),
                                                   width, height, GDT_Byte, 0, 0) != CE_None)
            return false;
    }
    return true;
}

// An image whose every pixel tells where it lies: red and green are the low bytes of its column
// and row, blue says which 256 pixels wide block it is in. The first pixel is black and the last
// white, so that every band spans 0 to 255 and the viewer shows the samples as they are.
int positionSample(int x, int y, int band, int width, int height)
{
    if (x == 0 && y == 0)
        return 0;
    if (x == width - 1 && y == height - 1)
        return 255;
    if (band == 1)
        return x % 256;
    if (band == 2)
        return y % 256;
    return 100 + 40 * (x / 256) + 20 * (y / 256);
}

// The image pixel that a screen pixel of such an image shows; nullopt for anything else.
std::optional<QPoint> shownPosition(const XwdPicture& picture, int x, int y)
{
    const std::array<int, 3> rgb = picture.rgb(x, y);
    const int block = rgb[2] - 100;
    if (block < 0 || block > 60 || block % 20 != 0)
        return std::nullopt;
    return QPoint(rgb[0] + 256 * (block / 40), rgb[1] + 256 * (block % 40 / 20));
}

// Where the screen shows an image pixel of such an image, seen from (x, y).
struct Placement
{
    // Whether the image is shown at the zoom factor: the columns and rows shown 90 and 60 screen
    // pixels to either side span 180 and 120 screen pixels at it. A picture of a former zoom does
    // not count.
    bool scaled = false;
    // Screen pixels from (x, y) to the nearest one that shows the image pixel.
    double distance = 1e9;
    std::string text;
};

Placement placementOf(const XwdPicture& picture, QPoint pixel, int x, int y, double zoom)
{
    Placement placement;
    const auto left = shownPosition(picture, x - 90, y);
    const auto right = shownPosition(picture, x + 90, y);
    const auto top = shownPosition(picture, x, y - 60);
    const auto bottom = shownPosition(picture, x, y + 60);
    if (!left || !right || !top || !bottom)
    {
        const std::array<int, 3> rgb = picture.rgb(x, y);
        placement.text = "no image around the mouse, colour " + std::to_string(rgb[0]) + "," +
                         std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + " under it";
        return placement;
    }
    const double columns = right->x() - left->x();
    const double rows = bottom->y() - top->y();
    placement.scaled = std::abs(columns - 180 / zoom) <= 2 && std::abs(rows - 120 / zoom) <= 2;
    QPoint at;
    const int reach = 40;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (shownPosition(picture, x + dx, y + dy) == pixel &&
                std::hypot(dx, dy) < placement.distance)
            {
                placement.distance = std::hypot(dx, dy);
                at = QPoint(dx, dy);
            }
    std::ostringstream out;
    out << columns << " columns and " << rows << " rows in 180 x 120 screen pixels (expected "
        << 180 / zoom << ", " << 120 / zoom << "); ";
    const auto under = shownPosition(picture, x, y);
    out << "under the mouse " << (under ? under->x() : -1) << "," << (under ? under->y() : -1)
        << ", image pixel " << pixel.x() << "," << pixel.y();
    if (placement.distance <= reach * 2)
        out << " at " << at.x() << "," << at.y() << " from the mouse";
    else
        out << " not within " << reach << " pixels";
    placement.text = out.str();
    return placement;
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

    // The user's settings: the viewer window's size and the folder its file dialog starts in.
    bool writeSettings()
    {
        std::filesystem::create_directories(folder.native("start"));
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
        ORVANE::ProjectSettings settings(UTILITIES::narrowToWide(folder.native("user")));
        return settings.setValue(UTXT("dimensionViewerWindow"), UTXT("800#600"), true) &&
               settings.setValue(UTXT("viewer_lastDir"),
                                 UTILITIES::narrowToWide(folder.native("start") + "/"), true) &&
               settings.save();
    }

    // Opens the viewer from the main window's File menu by keyboard; its window id, or empty.
    std::string openViewer(const std::string& mainWindow)
    {
        tool({ORVANE_XDOTOOL, "windowfocus", "--sync", mainWindow});
        tool({ORVANE_XDOTOOL, "key", "--clearmodifiers", "alt+f"});
        if (!waitUntil([&] { return windowCount() > 1; }, 60))
            return std::string();
        tool({ORVANE_XDOTOOL, "key", "Right", "Right", "Return"});
        return awaitWindow("^KESTOVA Viewer");
    }

    // A file manager's drag of the file from another program to (toX, toY) on the screen. The
    // drag source stays until endDrag.
    bool dragFromAnotherProgram(const std::string& file, int toX, int toY)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, folder.native("drag-err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dragSource = TESTING::spawn(
            {ORVANE_FILE_DRAG_SOURCE, folder.native("source.txt"), "850", "650", file}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (dragSource <= 0)
            return false;
        int fromX = 0, fromY = 0;
        if (!waitUntil(
                [&]
                {
                    std::istringstream position(folder.read("source.txt"));
                    return static_cast<bool>(position >> fromX >> fromY);
                },
                60))
            return false;
        tool({ORVANE_XDOTOOL, "mousemove", "--sync", std::to_string(fromX), std::to_string(fromY)});
        tool({ORVANE_XDOTOOL, "mousedown", "1"});
        for (int step = 1; step <= 12; ++step)
            tool({ORVANE_XDOTOOL, "mousemove", std::to_string(fromX + (toX - fromX) * step / 12),
                  std::to_string(fromY + (toY - fromY) * step / 12)});
        tool({ORVANE_XDOTOOL, "mousemove", std::to_string(toX + 1), std::to_string(toY)});
        tool({ORVANE_XDOTOOL, "mousemove", std::to_string(toX), std::to_string(toY)});
        tool({ORVANE_XDOTOOL, "mouseup", "1"});
        return true;
    }

    void endDrag()
    {
        if (dragSource > 0)
        {
            ::kill(dragSource, SIGTERM);
            ::waitpid(dragSource, nullptr, 0);
        }
        dragSource = -1;
    }

    ~ViewerOnDisplay() override { endDrag(); }

    // The first visible widget of the class, and of the text when one is given, as the probe
    // last reported it.
    std::optional<TESTING::ProbedWidget> probedOf(const std::string& className,
                                                  const std::string& text = std::string())
    {
        for (const TESTING::ProbedWidget& widget : probed())
            if (widget.className == className && (text.empty() || widget.shown == text))
                return widget;
        return std::nullopt;
    }

    // A picture of the whole screen.
    XwdPicture screen()
    {
        const std::string shot = folder.native("screen.xwd");
        tool({ORVANE_XWD, "-root", "-silent", "-out", shot});
        return XwdPicture(shot);
    }

    // Where the screen shows the image pixel, seen from the point, once it shows the image at the
    // zoom factor and two pictures in a row agree; after a minute, the last one seen.
    Placement settledPlacement(QPoint pixel, QPoint at, double zoom)
    {
        Placement previous;
        Placement current;
        waitUntil(
            [&]
            {
                previous = current;
                current = placementOf(screen(), pixel, at.x(), at.y(), zoom);
                return previous.scaled && current.scaled && previous.distance == current.distance;
            },
            60);
        return current;
    }

    void moveMouse(QPoint to)
    {
        tool({ORVANE_XDOTOOL, "mousemove", "--sync", std::to_string(to.x()),
              std::to_string(to.y())});
    }

    pid_t dragSource = -1;
};
} // namespace

TEST_F(ViewerOnDisplay, OpensFromTheMenuTakesADroppedImageAndStoresSizeAndFolder)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    std::filesystem::create_directories(folder.native("drop"));
    ASSERT_TRUE(writeSettings());
    const std::string image = folder.native("drop/city.tif");
    ASSERT_TRUE(
        writeRgbImage(image, 200, 150, [](int x, int y, int band) { return x * band + y * 3; }));

    start({ORVANE_EXECUTABLE});
    ASSERT_GT(program, 0);
    const std::string mainWindow = awaitWindow("^KESTOVA Zentrio$");
    ASSERT_FALSE(mainWindow.empty()) << folder.read("err.txt");

    const std::string viewer = openViewer(mainWindow);
    ASSERT_FALSE(viewer.empty()) << folder.read("err.txt");
    EXPECT_EQ(title(viewer), "KESTOVA Viewer\n");
    ASSERT_TRUE(waitUntil([&] { return geometry(viewer) == QRect(10, 30, 800, 600); }, 60))
        << geometry(viewer).x() << "," << geometry(viewer).y() << " " << geometry(viewer).width()
        << "x" << geometry(viewer).height();

    ASSERT_TRUE(dragFromAnotherProgram(image, 410, 380)) << folder.read("drag-err.txt");
    // The maximised sub-window puts its title, the image's base name, into the window's title.
    EXPECT_TRUE(waitUntil([&] { return title(viewer) == "KESTOVA Viewer - [city]\n"; }, 60))
        << title(viewer) << folder.read("err.txt");
    endDrag();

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

TEST_F(ViewerOnDisplay, WheelZoomKeepsTheImagePixelUnderTheMouseAndADragThenPansBothWays)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    std::filesystem::create_directories(folder.native("drop"));
    ASSERT_TRUE(writeSettings());
    startProbed({ORVANE_EXECUTABLE});
    ASSERT_GT(program, 0);
    const std::string mainWindow = awaitWindow("^KESTOVA Zentrio$");
    ASSERT_FALSE(mainWindow.empty()) << folder.read("err.txt");
    const std::string viewer = openViewer(mainWindow);
    ASSERT_FALSE(viewer.empty()) << folder.read("err.txt");

    // The image fits the viewer's view area at four zoom steps in, with a narrow margin beside it
    // and a wider one above and below; one step more makes it larger than the area both ways.
    std::optional<TESTING::ProbedWidget> area;
    ASSERT_TRUE(waitUntil(
        [&] { return (area = probedOf("Viewer::GraphicsViewManager")) && area->width > 0; }, 60));
    const float extent = 1.2f * 1.2f * 1.2f * 1.2f;
    const int width = static_cast<int>(0.95 * area->width / extent);
    const int height = static_cast<int>(0.88 * area->height / extent);
    ASSERT_TRUE(width > 256 && width < 512 && height > 100 && height < 512)
        << width << "x" << height;
    const std::string image = folder.native("drop/positions.tif");
    ASSERT_TRUE(writeRgbImage(image, width, height,
                              [&](int x, int y, int band)
                              { return positionSample(x, y, band, width, height); }));
    ASSERT_TRUE(dragFromAnotherProgram(image, 410, 380)) << folder.read("drag-err.txt");
    ASSERT_TRUE(waitUntil([&] { return title(viewer) == "KESTOVA Viewer - [positions]\n"; }, 60))
        << title(viewer) << folder.read("err.txt");
    endDrag();

    std::optional<TESTING::ProbedWidget> view;
    const auto viewWidthIs = [&](float zoom)
    {
        view = probedOf("Viewer::ImageViewer");
        return view && view->width == static_cast<int>(static_cast<float>(width) * zoom);
    };
    ASSERT_TRUE(waitUntil([&] { return viewWidthIs(1.0f); }, 60)) << folder.read("probe.txt");
    std::optional<TESTING::ProbedWidget> button;
    ASSERT_TRUE(waitUntil(
        [&] { return (button = probedOf("QToolButton", "Zoom to extent")).has_value(); }, 60))
        << folder.read("probe.txt");
    moveMouse(QPoint(button->x + button->width / 2, button->y + button->height / 2));
    // The zoom tools come alive once the new view is active; a click before does nothing, and
    // one more after does not change the factor.
    ASSERT_TRUE(waitUntil(
        [&]
        {
            tool({ORVANE_XDOTOOL, "click", "1"});
            return waitUntil([&] { return viewWidthIs(extent); }, 5);
        },
        60))
        << folder.read("probe.txt");
    ASSERT_LT(view->height, area->height);

    // The mouse over the image at a third of its width, half way down.
    const QPoint mouse(view->x + view->width / 3, view->y + view->height / 2);
    moveMouse(mouse);
    float zoom = extent;
    QPoint pixel;
    Placement shown;
    // The image pixel under the mouse once the picture at the zoom has settled.
    const auto readPixelUnderTheMouse = [&]
    {
        return waitUntil(
            [&]
            {
                const XwdPicture picture = screen();
                pixel = shownPosition(picture, mouse.x(), mouse.y()).value_or(QPoint(-1, -1));
                shown = placementOf(picture, pixel, mouse.x(), mouse.y(), zoom);
                return shown.scaled && shown.distance == 0.0;
            },
            60);
    };
    ASSERT_TRUE(readPixelUnderTheMouse()) << shown.text;
    EXPECT_NEAR(pixel.x(), width / 3, 2);
    EXPECT_NEAR(pixel.y(), height / 2, 2);

    // Real wheel events: three steps in, three out, three in again (X buttons 4 and 5 are
    // the wheel turned away from and towards the user).
    for (const int wheel : {4, 4, 4, 5, 5, 5, 4, 4, 4})
    {
        zoom = wheel == 4 ? zoom * 1.2f : zoom / 1.2f;
        SCOPED_TRACE(std::string("wheel ") + (wheel == 4 ? "in" : "out") + " to " +
                     std::to_string(zoom));
        tool({ORVANE_XDOTOOL, "click", std::to_string(wheel)});
        shown = settledPlacement(pixel, mouse, zoom);
        EXPECT_TRUE(shown.scaled) << shown.text;
        EXPECT_LE(shown.distance, 2.0) << shown.text;
    }

    // The zoomed image can be dragged either way: the grabbed pixel follows the mouse.
    QPoint from = mouse;
    for (const QPoint to : {mouse + QPoint(-40, -30), mouse + QPoint(40, 30), mouse})
    {
        SCOPED_TRACE("drag to " + std::to_string(to.x()) + "," + std::to_string(to.y()));
        tool({ORVANE_XDOTOOL, "mousedown", "1"});
        for (int step = 1; step <= 8; ++step)
            moveMouse(from + (to - from) * step / 8);
        tool({ORVANE_XDOTOOL, "mouseup", "1"});
        shown = settledPlacement(pixel, to, zoom);
        EXPECT_TRUE(shown.scaled) << shown.text;
        EXPECT_LE(shown.distance, 2.0) << shown.text;
        from = to;
    }
    // The wheel right after a drag, the mouse resting: the pixel the drag left under the mouse
    // stays there.
    ASSERT_TRUE(readPixelUnderTheMouse()) << shown.text;
    for (const int wheel : {4, 5})
    {
        zoom = wheel == 4 ? zoom * 1.2f : zoom / 1.2f;
        SCOPED_TRACE(std::string("after the drags, wheel ") + (wheel == 4 ? "in" : "out"));
        tool({ORVANE_XDOTOOL, "click", std::to_string(wheel)});
        shown = settledPlacement(pixel, mouse, zoom);
        EXPECT_TRUE(shown.scaled) << shown.text;
        EXPECT_LE(shown.distance, 2.0) << shown.text;
    }
    std::filesystem::create_directories(ORVANE_TEST_ARTEFACT_DIR);
    tool({ORVANE_XWD, "-root", "-silent", "-out",
          std::string(ORVANE_TEST_ARTEFACT_DIR) + "/viewer-zoom-xvfb.xwd"});
}
