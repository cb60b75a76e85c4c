// The tool dialogs on an X server of their own: a real drag in the mapping dialog, and the
// Tools entries of the real executable's window.
#include "MainWindowTestSupport.h"
#include "XvfbTestSupport.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "gui/BatchExporterDlg.h"
#include "gui/SettingsDlg.h"
#include "importers/ImporterPrototypes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRect>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <sstream>

using TESTING::OrvaneWindow;
using TESTING::waitUntil;

namespace
{
const std::string SAMPLES = ORVANE_SAMPLES_DIR;

// Drives a separately started program from outside: input goes in through xdotool, and results
// come back from window queries and from files under folder. The tool calls return before the
// program has reacted, so the steps that depend on a reaction poll with waitUntil. An ASSERT that
// fails inside a void helper ends that helper alone; the test goes on with the failure recorded.
class ToolDialogsOnDisplay : public OrvaneWindow
{
protected:
    // Waits for a visible window of that exact title; empty when none came.
    std::string awaitWindow(const std::string& title)
    {
        std::string id;
        // The title becomes an anchored regular expression, so callers escape special characters.
        // The condition also ends once the program has stopped, which returns the empty id early
        // instead of using up the whole wait.
        waitUntil([&] { return !(id = windowNamed("^" + title + "$")).empty() || !running(); }, 60);
        return id;
    }
    bool awaitGone(const std::string& title)
    {
        // Also true at once if the window never appeared, so call this only after awaitWindow has
        // found it.
        return waitUntil([&] { return windowNamed("^" + title + "$").empty(); }, 60);
    }
    QRect geometry(const std::string& id)
    {
        return QRect(windowField(id, "Absolute upper-left X"),
                     windowField(id, "Absolute upper-left Y"), windowField(id, "Width"),
                     windowField(id, "Height"));
    }
    // Gives the window another size, as a user dragging its border would, and closes it with
    // Escape once the program knows the size.
    void resizeAndClose(const std::string& id, const std::string& title, int width, int height)
    {
        tool({ORVANE_XDOTOOL, "windowsize", "--sync", id, std::to_string(width),
              std::to_string(height)});
        // Only the width is polled, so the new width must differ from the current one; with an
        // equal width the wait would end before the resize showed.
        ASSERT_TRUE(waitUntil([&] { return windowField(id, "Width") == width; }, 60));
        // xdotool sends a key without a window argument to whichever window has the focus, so the
        // dialog has to get it before Escape.
        tool({ORVANE_XDOTOOL, "windowfocus", "--sync", id});
        tool({ORVANE_XDOTOOL, "key", "Escape"});
        ASSERT_TRUE(awaitGone(title)) << title;
    }
    // File -> Settings, the menu's first entry; the dialog's window, empty when none came.
    std::string openSettings(const std::string& mainWindow)
    {
        if (!openFileMenu(mainWindow))
            return std::string();
        tool({ORVANE_XDOTOOL, "key", "Return"});
        return awaitWindow("Settings");
    }
    // Opens the Tools menu and chooses its entry at the given place.
    void chooseTool(const std::string& mainWindow, int place)
    {
        // Place counts from zero and equals the number of Down presses: 0 takes the entry
        // highlighted when the menu opens, 2 goes down twice before Return.
        tool({ORVANE_XDOTOOL, "windowfocus", "--sync", mainWindow});
        tool({ORVANE_XDOTOOL, "key", "--clearmodifiers", "alt+t"});
        // The menu is a window of its own, without a title.
        ASSERT_TRUE(waitUntil(
            [&]
            {
                // The count must exceed one because the main window is there already. A dialog
                // still open would meet this before the menu is up, so wait for the previous one
                // to be gone first.
                return !tool({ORVANE_XDOTOOL, "search", "--onlyvisible", "--class", "Orvane"})
                            .empty() &&
                       windowCount() > 1;
            },
            60));
        for (int i = 0; i < place; ++i)
            tool({ORVANE_XDOTOOL, "key", "Down"});
        tool({ORVANE_XDOTOOL, "key", "Return"});
    }
};
} // namespace

TEST_F(ToolDialogsOnDisplay, DraggingAColumnOntoAnElementConnectsThem)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    start({ORVANE_MAPPING_DIALOG_PROGRAM, SAMPLES + "/images-format.xml", folder.native()});
    ASSERT_GT(program, 0);
    // The helper program reports through files: positions.txt holds the start and end points of
    // the drag, connections.txt the current connections. If it exits early the wait ends too, and
    // reading the four numbers below fails.
    ASSERT_TRUE(waitUntil([&] { return !folder.read("positions.txt").empty() || !running(); }))
        << folder.read("err.txt");
    std::istringstream positions(folder.read("positions.txt"));
    int fromX = 0, fromY = 0, toX = 0, toY = 0;
    ASSERT_TRUE(positions >> fromX >> fromY >> toX >> toY) << folder.read("positions.txt");
    // Without this starting state, the later wait for anything other than "0\n" could end before
    // the drag had any effect.
    ASSERT_TRUE(waitUntil([&] { return folder.read("connections.txt") == "0\n"; }));

    tool({ORVANE_XDOTOOL, "mousemove", "--sync", std::to_string(fromX), std::to_string(fromY)});
    // The button stays down through all the moves until mouseup. The steps multiply before
    // dividing, so from 100 to 205 the first lands on 110 and the tenth exactly on 205.
    tool({ORVANE_XDOTOOL, "mousedown", "1"});
    // Several moves, as a hand makes them: the first starts the drag, the last reaches the target.
    for (int step = 1; step <= 10; ++step)
        tool({ORVANE_XDOTOOL, "mousemove", std::to_string(fromX + (toX - fromX) * step / 10),
              std::to_string(fromY + (toY - fromY) * step / 10)});
    // The pointer is already on the target after the tenth step; one pixel aside and back gives
    // the dialog further move events there before the drop.
    tool({ORVANE_XDOTOOL, "mousemove", std::to_string(toX + 1), std::to_string(toY)});
    tool({ORVANE_XDOTOOL, "mousemove", std::to_string(toX), std::to_string(toY)});
    tool({ORVANE_XDOTOOL, "mouseup", "1"});
    // Waits for any change, not for the right one, so a wrong connection shows up in the
    // comparison below with its content.
    EXPECT_TRUE(waitUntil([&] { return folder.read("connections.txt") != "0\n"; }, 60));
    EXPECT_EQ(folder.read("connections.txt"), "1\nIMAGE_NAME FILE\n");
}

TEST_F(ToolDialogsOnDisplay, ToolsEntriesOpenAtTheStoredSizeAndStoreTheirSizes)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    {
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
        // Written under user, the directory whose Orvane.ini is read at the end, and saved before
        // the program starts so that it finds both sizes. The value is width, then #, then height:
        // 800#600 is expected as an 800 by 600 window.
        ORVANE::ProjectSettings settings(UTILITIES::narrowToWide(folder.native("user")));
        ASSERT_TRUE(
            settings.setValue(UTXT("dimensionImporterFormatWindow"), UTXT("800#600"), true));
        ASSERT_TRUE(
            settings.setValue(UTXT("dimensionExporterFormatWindow"), UTXT("800#600"), true));
        ASSERT_TRUE(settings.save());
    }
    start({ORVANE_EXECUTABLE});
    ASSERT_GT(program, 0);
    const std::string mainWindow = awaitWindow("KESTOVA Zentrio");
    ASSERT_FALSE(mainWindow.empty()) << folder.read("err.txt");

    // The dots are escaped because awaitWindow and awaitGone use the title as a pattern; a bare
    // dot would match any character.
    const std::string definition = "Create Format Definition \\.\\.\\.";
    chooseTool(mainWindow, 0);
    std::string id = awaitWindow(definition);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(geometry(id), QRect(10, 30, 800, 600));
    resizeAndClose(id, definition, 700, 500);

    // The fixed-column dialog shares the size the CSV dialog left.
    chooseTool(mainWindow, 1);
    id = awaitWindow(definition);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(geometry(id), QRect(10, 30, 700, 500));
    resizeAndClose(id, definition, 710, 510);

    const std::string mapping = "Create Exporter Mapping \\.\\.\\.";
    chooseTool(mainWindow, 2);
    id = awaitWindow(mapping);
    ASSERT_FALSE(id.empty());
    // Still the prepared 800 by 600, although both importer dialogs have been resized by now: the
    // exporter size has a key of its own.
    EXPECT_EQ(geometry(id), QRect(10, 30, 800, 600));
    resizeAndClose(id, mapping, 720, 520);

    ASSERT_TRUE(closeThroughFileMenu(mainWindow));
    EXPECT_EQ(exitStatus, 0) << folder.read("err.txt");
    const std::string ini = folder.read("user/Orvane/Orvane.ini");
    // Accepts the value on the key's own line or on the one after it, but no further down. 710#510
    // is the size of the second importer dialog, which replaced the 700#500 left by the first.
    EXPECT_TRUE(std::regex_search(
        ini, std::regex("dimensionImporterFormatWindow[^\\n]*\\n?[^\\n]*710#510")))
        << ini;
    EXPECT_TRUE(std::regex_search(
        ini, std::regex("dimensionExporterFormatWindow[^\\n]*\\n?[^\\n]*720#520")))
        << ini;
}

TEST_F(ToolDialogsOnDisplay, SettingsOpenAtTheirFirstSizeForANewUserAndKeepTheLastSize)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    // No settings are prepared here, so the first size comes from the program itself rather than
    // from a stored value.
    start({ORVANE_EXECUTABLE});
    ASSERT_GT(program, 0);
    const std::string mainWindow = awaitWindow("KESTOVA Zentrio");
    ASSERT_FALSE(mainWindow.empty()) << folder.read("err.txt");

    std::string id = openSettings(mainWindow);
    ASSERT_FALSE(id.empty()) << folder.read("err.txt");
    // Large enough for the batch-command editor, the largest page.
    EXPECT_EQ(geometry(id), QRect(10, 30, 720, 540));
    resizeAndClose(id, "Settings", 650, 480);

    id = openSettings(mainWindow);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(geometry(id), QRect(10, 30, 650, 480));
    // Closed without a resize, so the size to be found in the file remains 650#480.
    tool({ORVANE_XDOTOOL, "windowfocus", "--sync", id});
    tool({ORVANE_XDOTOOL, "key", "Escape"});
    ASSERT_TRUE(awaitGone("Settings"));

    ASSERT_TRUE(closeThroughFileMenu(mainWindow));
    EXPECT_EQ(exitStatus, 0) << folder.read("err.txt");
    const std::string ini = folder.read("user/Orvane/Orvane.ini");
    EXPECT_TRUE(
        std::regex_search(ini, std::regex("dimensionSettingsWindow[^\\n]*\\n?[^\\n]*650#480")))
        << ini;
}

// Works in two phases: a copy of the dialog in this process yields the control positions, then the
// real program is clicked at those positions. The platform variable is unset in between because
// the started program inherits the environment and has to open its windows on the X server.
TEST_F(ToolDialogsOnDisplay, CommandTypedIntoTheBatchEditorAfterAClickOnItsMiddleIsStored)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    // Where the controls lie in the dialog at its first size: this process lays out the same
    // dialog offscreen, with the same fonts.
    TESTING::startOffscreenApplication();
    ::unsetenv("QT_QPA_PLATFORM");
    ORVANE::createImporterPrototypes();
    ORVANE::createExporterPrototypes(true);
    // A directory apart from user, so that nothing the measuring dialog stores reaches the program
    // under test.
    std::filesystem::create_directories(folder.native("layout"));
    ORVANE::ProjectSettings layoutSettings(UTILITIES::narrowToWide(folder.native("layout")));
    // Relative to the dialog's top left corner, and declared outside the block because they are
    // used after the measuring dialog is destroyed.
    QPoint exporterTab, elementList, add, firstCommand, command, save;
    {
        GUI::SettingsDlg layout(nullptr, &layoutSettings);
        layout.resize(720, 540);
        layout.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&layout));
        auto* tabs = layout.findChild<QTabWidget*>("tabSettings");
        // The page has to be the current one to be shown and laid out; positions taken from a
        // hidden page could be stale.
        tabs->setCurrentIndex(2);
        auto* elements = tabs->widget(2)->findChild<QComboBox*>("cB_ElementList");
        ASSERT_NE(elements, nullptr);
        elements->setCurrentIndex(elements->findData(QStringLiteral("Batchbefehl")));
        auto* editor = tabs->widget(2)->findChild<GUI::BatchExporterDlg*>();
        ASSERT_NE(editor, nullptr);
        // Adds a command so that the list has a row 0 to measure; the events processed next let
        // the layout settle.
        editor->findChild<QPushButton*>("pB_AddCommand")->click();
        QApplication::processEvents();
        const auto centre = [&](QWidget* widget)
        { return widget->mapTo(&layout, widget->rect().center()); };
        exporterTab = tabs->tabBar()->mapTo(&layout, tabs->tabBar()->tabRect(2).center());
        elementList = centre(elements);
        add = centre(editor->findChild<QPushButton*>("pB_AddCommand"));
        auto* list = editor->findChild<QListView*>("lV_Commands");
        // visualRect answers in viewport coordinates, so the mapping starts from the viewport;
        // starting from the list would miss its frame.
        firstCommand =
            list->viewport()->mapTo(&layout, list->visualRect(list->model()->index(0, 0)).center());
        command = centre(editor->findChild<QLineEdit*>("lE_Command"));
        save = centre(layout.findChild<QPushButton*>("pB_Save"));
    }

    start({ORVANE_EXECUTABLE});
    ASSERT_GT(program, 0);
    const std::string mainWindow = awaitWindow("KESTOVA Zentrio");
    ASSERT_FALSE(mainWindow.empty()) << folder.read("err.txt");
    const std::string id = openSettings(mainWindow);
    ASSERT_FALSE(id.empty()) << folder.read("err.txt");
    const QRect at = geometry(id);
    // The measured offsets hold only if the real dialog has the size used for measuring.
    ASSERT_EQ(at.size(), QSize(720, 540));
    const auto click = [&](QPoint point)
    {
        // Turns the offset into a screen position, on the lambda's own copy: with the dialog at
        // 10, 30 the point 100, 50 becomes 110, 80.
        point += at.topLeft();
        tool({ORVANE_XDOTOOL, "mousemove", "--sync", std::to_string(point.x()),
              std::to_string(point.y())});
        tool({ORVANE_XDOTOOL, "click", "1"});
    };

    click(exporterTab);
    // The list opens as a window of its own; closed again, the keyboard chooses the element.
    const int windows = windowCount();
    click(elementList);
    ASSERT_TRUE(waitUntil([&] { return windowCount() > windows; }, 60));
    // Closes just the opened list; the count returning to its earlier value shows that the dialog
    // itself is still there. The combo box then takes the typed letters as a search among its
    // items.
    tool({ORVANE_XDOTOOL, "key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return windowCount() == windows; }, 60));
    tool({ORVANE_XDOTOOL, "type", "Batchbefehl"});
    click(add);
    click(firstCommand);
    click(command);
    tool({ORVANE_XDOTOOL, "type", "logargs typed"});
    // Leaving the line edit makes Qt emit editingFinished, so the text is complete before Save is
    // clicked.
    tool({ORVANE_XDOTOOL, "key", "Tab"});
    click(save);
    ASSERT_TRUE(awaitGone("Settings")) << folder.read("err.txt");
    // The file is read again on each try, since the window may vanish before the settings are on
    // disk.
    EXPECT_TRUE(waitUntil(
        [&] {
            return folder.read("user/Orvane/Orvane.ini").find("logargs typed") != std::string::npos;
        },
        60))
        << folder.read("user/Orvane/Orvane.ini");

    ASSERT_TRUE(closeThroughFileMenu(mainWindow));
    EXPECT_EQ(exitStatus, 0) << folder.read("err.txt");
}
