/*
 * Drives the viewer's main window through its menus, actions, file drops and dialogs and checks
 * what a user would then see: sub-windows, status text, tool states, coordinate readout and
 * screenshots. The fixture finds widgets by object name and answers modal dialogs through hooks:
 * queued names for the file dialog, onExec for the others. Images open asynchronously, so a test
 * triggers an action, waits for a sub-window or a status text and only then checks the result; the
 * openings counter tells how many were begun. Two tests exercise the stream dialog alone, without
 * a main window.
 */
#include "viewer/KVViewer.h"

#include "ViewerWindowTestSupport.h"
#include "viewer/AboutDlg.h"
#include "viewer/ECWPDlg.h"
#include "viewer/GraphicsViewManager.h"
#include "viewer/ImageViewer.h"
#include "viewer/ToolBarContainer.h"
#include "viewer/ZoomInProcessor.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace VIEWER_TEST;

namespace
{
class KVViewerTest : public ViewerWindowTest
{
protected:
    QMenu* menu(const char* name) { return child<QMenu>(name); }

    QStringList windowMenuTexts()
    {
        QMenu* windows = menu("menuWindow");
        // Qt emits this just before a menu pops up. Emitting it by hand brings a list that is
        // filled at that moment up to date without opening a popup, which would need closing
        // again.
        emit windows->aboutToShow();
        QStringList texts;
        for (QAction* action : windows->actions())
            texts << action->text();
        return texts;
    }

    // Reports a missing entry as a failure but returns null and lets the test go on, so the caller
    // has to check the result before using it.
    QAction* coordinateMode(const QString& text)
    {
        for (QAction* action : child<QToolButton>("coordinateModeButton")->menu()->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }

    // The readout after the mouse moved to (x, y) of the view of the sub-window.
    QString readoutAt(QMdiSubWindow* window, int x, int y)
    {
        // The window is made active first, because the single coordinate label serves all
        // sub-windows.
        area()->setActiveSubWindow(window);
        auto* view = qobject_cast<Viewer::GraphicsView*>(
            qobject_cast<QScrollArea*>(window->widget())->widget());
        EXPECT_NE(view, nullptr);
        // No button is held, so this is a plain move and not a drag. sendEvent() returns after the
        // move was handled, and the label can be read right away.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), view->mapToGlobal(QPointF(x, y)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        return child<QLabel>("coordinateLabel")->text();
    }

    // Empty arguments are left out of the mime data altogether, so a drop that has text but no
    // URLs can be made. The view of the drag is kept in dragAccepted.
    void drop(const QList<QUrl>& urls, const QString& text = QString())
    {
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        const QPointF at(viewer->width() / 2.0, viewer->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewer, &enter);
        dragAccepted = enter.isAccepted();
        // Sent even if the drag was refused, which Qt would not do for a real drag, so the drop
        // handler has to turn such data away by itself.
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewer, &dropped);
    }

    bool dragAccepted = false;
};

// Every text a user could see in the window and its children.
QStringList shownTexts(QWidget* root)
{
    QStringList texts{root->windowTitle(), root->toolTip(), root->statusTip()};
    // findChildren() searches the whole tree, so sub-windows and dialogs that still belong to the
    // window are covered as well as its direct children.
    for (QWidget* widget : root->findChildren<QWidget*>())
    {
        texts << widget->windowTitle() << widget->toolTip() << widget->statusTip();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts << edit->text();
    }
    for (QAction* action : root->findChildren<QAction*>())
        texts << action->text() << action->toolTip() << action->statusTip();
    return texts;
}

// Standard error of this process, written to a file while it lives.
class StandardErrorCapture
{
public:
    explicit StandardErrorCapture(const std::string& path) : m_path(path)
    {
        // Text buffered earlier still goes to the old target; without the flush it could end up in
        // the file.
        std::fflush(stderr);
        // Keeps a second descriptor for the old target, as dup2() below closes descriptor 2 before
        // reusing it.
        m_saved = ::dup(2);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~StandardErrorCapture() { restore(); }
    std::string text()
    {
        // Ends the capture before reading, so that everything written has reached the file. Later
        // output goes to the old target again.
        restore();
        std::ifstream in(m_path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void restore()
    {
        // A negative value means already restored. The destructor runs this once more after
        // text(), and must not put back a descriptor that is closed by then.
        if (m_saved < 0)
            return;
        // Has to come before the switch, otherwise the last buffered text would go to the old
        // target and be missing from the file.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    std::string m_path;
    int m_saved = -1;
};
} // namespace

TEST_F(KVViewerTest, FormShowsTheGeneralToolBoxAndStatusBarWithDisabledZoomTools)
{
    Viewer::KVViewer window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KESTOVA Viewer"));
    EXPECT_EQ(window.size(), QSize(471, 368));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_EQ(window.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(window.testAttribute(Qt::WA_DeleteOnClose));
    // The window lives on the stack, so closing it must not delete it as well.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QStringList menus;
    for (QAction* action : window.menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus, (QStringList{"File", "Windows", "About KESTOVA Viewer"}));
    QStringList file;
    for (QAction* action : window.findChild<QMenu*>("menuFile")->actions())
        file << action->text();
    EXPECT_EQ(file, (QStringList{"Open Image", "Open ECWP Stream", "Close Viewer"}));

    auto* tabs = window.findChild<QTabWidget*>("generalToolBox");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
    QStringList boxes;
    for (auto* box : tabs->widget(0)->findChildren<QGroupBox*>())
        boxes << box->title();
    EXPECT_EQ(boxes, (QStringList{"File", "Zoom"}));
    struct Tool
    {
        const char* action;
        const char* text;
        bool checkable;
    };
    for (const Tool& tool :
         {Tool{"actionZoomToExtent", "Zoom to extent", false},
          Tool{"actionZoom1To1", "Zoom 1:1", false}, Tool{"actionZoomIn", "Zoom in", true},
          Tool{"actionZoomOut", "Zoom out", true}})
    {
        SCOPED_TRACE(tool.action);
        auto* action = window.findChild<QAction*>(QString::fromLatin1(tool.action));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromLatin1(tool.text));
        EXPECT_EQ(action->isCheckable(), tool.checkable);
        // Without an open image there is nothing to zoom, so all four tools start disabled.
        EXPECT_FALSE(action->isEnabled());
        EXPECT_FALSE(action->icon().isNull());
    }
    EXPECT_EQ(window.getZoomInAction()->objectName(), QStringLiteral("actionZoomIn"));
    EXPECT_EQ(window.getZoomOutAction()->objectName(), QStringLiteral("actionZoomOut"));
    EXPECT_EQ(tabs->widget(0)->findChildren<QToolButton*>().size(), 6);
    EXPECT_EQ(window.findChild<QLabel*>("coordinateLabel")->text(),
              QStringLiteral("not available"));
    EXPECT_EQ(window.findChild<QToolButton*>("coordinateModeButton")->text(),
              QStringLiteral("geo coordinates"));
    EXPECT_TRUE(window.getLastDirectory().empty());
}

TEST_F(KVViewerTest, OpensImagesFromTheFileDialogIntoSubWindowsAndRemembersTheirFolder)
{
    open();
    const std::string a = writeRaster("a.tif");
    const std::string b = writeRaster("b.tif");
    std::filesystem::create_directories(scratch.native("other"));
    // Has the right extension but no image content, so it can be chosen in the dialog and fails
    // only on opening.
    std::ofstream(scratch.native("other/x.tif")) << "no image at all\n";

    dialogs->files.push_back(QString::fromStdString(a));
    child<QAction>("actionOpen_Image")->trigger();
    // Checked right after the trigger: the opening still runs in the background, and its
    // sub-window appears only once events are processed.
    EXPECT_EQ(status()->text(), QStringLiteral("Opening image ... "));
    ASSERT_TRUE(waitFor([&] { return subWindows().size() == 1; }));
    EXPECT_TRUE(subWindows().at(0)->isMaximized());
    ASSERT_TRUE(waitFor([&] { return status()->text() == QStringLiteral("Image data loaded."); }));
    ASSERT_TRUE(openThroughDialog(b));

    ASSERT_EQ(subWindows().size(), 2);
    EXPECT_EQ(subWindows().at(0)->widget()->windowTitle(), QStringLiteral("a"));
    EXPECT_EQ(subWindows().at(1)->widget()->windowTitle(), QStringLiteral("b"));
    // A single window is maximised; a second one ends that and both are tiled.
    EXPECT_FALSE(subWindows().at(0)->isMaximized());
    EXPECT_FALSE(subWindows().at(1)->isMaximized());
    // Tiled: side by side, both within the area.
    EXPECT_FALSE(subWindows().at(0)->geometry().intersects(subWindows().at(1)->geometry()));
    EXPECT_EQ(viewer->getLastDirectory(), UTILITIES::narrowToWide(scratch.native() + "/"));
    ASSERT_EQ(dialogs->fileCalls.size(), 2u);
    EXPECT_EQ(dialogs->fileCalls[0].caption, QStringLiteral("Open Image"));
    EXPECT_EQ(dialogs->fileCalls[0].filter, QStringLiteral("*"));
    // The first dialog gets no folder, as nothing was opened yet. The second starts in the folder
    // of the first file, with a slash at its end.
    EXPECT_EQ(dialogs->fileCalls[0].folder, QString());
    EXPECT_EQ(dialogs->fileCalls[1].folder, QString::fromStdString(scratch.native() + "/"));

    dialogs->files.push_back(QString::fromStdString(scratch.native("other/x.tif")));
    child<QAction>("actionOpen_Image")->trigger();
    ASSERT_TRUE(waitFor([&] { return status()->text() == QStringLiteral("Opening failed."); }));
    EXPECT_EQ(subWindows().size(), 2);
    EXPECT_FALSE(status()->toolTip().isEmpty());
    // The folder is remembered even though the file in it could not be opened.
    EXPECT_EQ(viewer->getLastDirectory(), UTILITIES::narrowToWide(scratch.native("other") + "/"));

    // A cancelled dialog changes nothing.
    child<QAction>("actionOpen_Image")->trigger();
    EXPECT_EQ(dialogs->fileCalls.back().folder,
              QString::fromStdString(scratch.native("other") + "/"));
    // Three openings for a, b and x; the cancelled dialog adds none.
    EXPECT_EQ(openings.load(), 3);
}

TEST_F(KVViewerTest, NamedPipeIsRefusedAndTheViewerClosesAfterwards)
{
    open();
    // No writer ever opens the pipe: an opening that read it would never end.
    ASSERT_EQ(::mkfifo(scratch.native("x.tif").c_str(), 0600), 0);
    dialogs->files.push_back(QString::fromStdString(scratch.native("x.tif")));
    child<QAction>("actionOpen_Image")->trigger();
    ASSERT_TRUE(waitFor([&] { return status()->text() == QStringLiteral("Opening failed."); }));
    EXPECT_TRUE(subWindows().isEmpty());
    // The status line itself stays short, while the tool tip carries the reason and the path.
    EXPECT_TRUE(status()->toolTip().contains(QString::fromStdString(
        "The image '" + scratch.native("x.tif") + "' is not a regular file.")))
        << status()->toolTip().toStdString();
    EXPECT_EQ(openings.load(), 1);
    viewer->close();
    // The window deletes itself on close, but only when the event loop gets to it, hence the wait.
    // The guarded pointer then turns null; an opening stuck on the pipe could have held this up.
    EXPECT_TRUE(waitFor([&] { return viewer.isNull(); }));
}

TEST_F(KVViewerTest, DropOpensTheExistingLocalFilesOnlyAndIgnoresDropsWithoutUrls)
{
    open();
    const std::string a = writeRaster("a.tif");
    const std::string b = writeRaster("b.tif");
    drop({QUrl::fromLocalFile(QString::fromStdString(a)),
          QUrl::fromLocalFile(QString::fromStdString(scratch.native("missing.tif"))),
          QUrl::fromLocalFile(QString::fromStdString(b))});
    EXPECT_TRUE(dragAccepted);
    ASSERT_TRUE(waitFor([&] { return subWindows().size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return status()->text() == QStringLiteral("Image data loaded."); }));
    // Two and not three: the missing file is sorted out before an opening is begun for it.
    EXPECT_EQ(openings.load(), 2);
    QStringList titles;
    for (QMdiSubWindow* window : subWindows())
        titles << window->widget()->windowTitle();
    // Sorted, so the test does not depend on which of the two openings ends first.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"a", "b"}));
    EXPECT_EQ(viewer->getLastDirectory(), UTILITIES::narrowToWide(scratch.native() + "/"));

    // Plain text that names a path is not a URL, so neither the drag nor the drop may react to it.
    drop({}, QStringLiteral("/etc/hostname"));
    EXPECT_FALSE(dragAccepted);
    QApplication::processEvents();
    EXPECT_EQ(openings.load(), 2);
    EXPECT_EQ(subWindows().size(), 2);
}

TEST_F(KVViewerTest, ReadoutShowsMapOrImageCoordinatesOfTheChosenMode)
{
    open();
    ViewerRaster utm;
    utm.epsg = 32632;
    utm.georeferenced = true;
    // Order of the six values: x origin, pixel width, row rotation, y origin, column rotation,
    // pixel height. The height is negative because rows run southwards.
    const double utmGeo[6] = {500000, 10, 0, 5600000, 0, -10};
    std::copy(utmGeo, utmGeo + 6, utm.geoTransform);
    // A copy of the UTM raster, so it stays georeferenced and only its system and transform are
    // replaced.
    ViewerRaster wgs = utm;
    wgs.epsg = 4326;
    const double wgsGeo[6] = {8, 0.001, 0, 50, 0, -0.001};
    std::copy(wgsGeo, wgsGeo + 6, wgs.geoTransform);
    ASSERT_TRUE(openThroughDialog(writeRaster("utm.tif", utm)));
    ASSERT_TRUE(openThroughDialog(writeRaster("wgs.tif", wgs)));
    ASSERT_TRUE(openThroughDialog(writeRaster("plain.tif")));
    for (QMdiSubWindow* window : subWindows())
    {
        area()->setActiveSubWindow(window);
        // At 1:1 a screen pixel is an image pixel, which the expected numbers below rely on.
        child<QAction>("actionZoom1To1")->trigger();
    }

    // Five pixels from the origin: 500000 + 5 x 10 = 500050 and 5600000 - 5 x 10 = 5599950. In
    // degrees 8 + 5 x 0.001 = 8.005 and 50 - 5 x 0.001 = 49.995. Metres are shown with two
    // decimals, degrees with six.
    EXPECT_EQ(readoutAt(subWindows().at(0), 5, 5), QStringLiteral("500050.00 / 5599950.00"));
    EXPECT_EQ(readoutAt(subWindows().at(1), 5, 5), QStringLiteral("8.005000 / 49.995000"));
    // This raster has no georeference, so in this mode there is no position to show.
    EXPECT_EQ(readoutAt(subWindows().at(2), 5, 5), QStringLiteral("not available"));

    QAction* geo = coordinateMode(QStringLiteral("geo coordinates"));
    QAction* image = coordinateMode(QStringLiteral("image coordinates"));
    ASSERT_TRUE(geo && image);
    // Clicking the chosen mode keeps it, twice over.
    geo->trigger();
    EXPECT_TRUE(geo->isChecked());
    geo->trigger();
    EXPECT_TRUE(geo->isChecked());
    EXPECT_FALSE(image->isChecked());
    image->trigger();
    EXPECT_TRUE(image->isChecked());
    EXPECT_FALSE(geo->isChecked());
    EXPECT_EQ(child<QToolButton>("coordinateModeButton")->text(),
              QStringLiteral("image coordinates"));
    // Image coordinates count from the centre of the first pixel, map coordinates from its outer
    // corner. View position 5 is therefore 5 - 0.5 = 4.5 here, but five whole pixels in the map
    // readout above.
    EXPECT_EQ(readoutAt(subWindows().at(0), 5, 5), QStringLiteral("4.5 / 4.5"));
    // Image coordinates need no georeference, so the raster that showed none above has a readout
    // now.
    EXPECT_EQ(readoutAt(subWindows().at(2), 5, 5), QStringLiteral("4.5 / 4.5"));
    image->trigger();
    EXPECT_TRUE(image->isChecked());
    geo->trigger();
    EXPECT_TRUE(geo->isChecked());
    EXPECT_FALSE(image->isChecked());
    EXPECT_EQ(readoutAt(subWindows().at(0), 5, 5), QStringLiteral("500050.00 / 5599950.00"));
}

TEST_F(KVViewerTest, WindowsMenuListsTheViewsAndZoomToolsFollowTheActiveView)
{
    open();
    for (const char* name : {"a.tif", "b.tif", "c.tif"})
        ASSERT_TRUE(openThroughDialog(writeRaster(name)));
    const QList<QMdiSubWindow*> windows = subWindows();
    ASSERT_EQ(windows.size(), 3);
    area()->setActiveSubWindow(windows.at(1));
    // The empty text is the separator between the fixed entries and the list of views. The digit
    // after the ampersand is the keyboard shortcut within the menu.
    EXPECT_EQ(windowMenuTexts(),
              (QStringList{"Close All Windows", "Tile Windows", "", "&1 a", "&2 b", "&3 c"}));
    // Skips the two fixed entries and the separator, which leaves one entry for each view in the
    // order of opening.
    QList<QAction*> entries = menu("menuWindow")->actions().mid(3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(entries.at(i)->isCheckable());
        EXPECT_EQ(entries.at(i)->isChecked(), i == 1) << i;
    }
    entries.at(0)->trigger();
    EXPECT_EQ(area()->activeSubWindow(), windows.at(0));

    // Zoom in on "a", panning on "b": the tool's check mark follows without its slot running.
    QAction* zoomIn = viewer->getZoomInAction();
    ASSERT_TRUE(zoomIn->isEnabled());
    zoomIn->trigger();
    ASSERT_TRUE(zoomIn->isChecked());
    auto* viewA = child<Viewer::GraphicsViewManager>("centralArea")->getGraphicsView(windows.at(0));
    EXPECT_NE(dynamic_cast<Viewer::ZoomInProcessor*>(viewA->getEventProcessor()), nullptr);
    // Created after the click above, so the spies count only what switching between the windows
    // causes.
    QSignalSpy triggered(zoomIn, &QAction::triggered);
    QSignalSpy toggled(zoomIn, &QAction::toggled);
    area()->setActiveSubWindow(windows.at(1));
    EXPECT_FALSE(zoomIn->isChecked());
    area()->setActiveSubWindow(windows.at(0));
    EXPECT_TRUE(zoomIn->isChecked());
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_NE(dynamic_cast<Viewer::ZoomInProcessor*>(viewA->getEventProcessor()), nullptr);

    auto* container = child<Viewer::ToolBarContainer>("toolBarContainer");
    windows.at(2)->close();
    // Closing a sub-window is completed by the event loop, so each close is waited for before the
    // next one.
    ASSERT_TRUE(waitFor([&] { return subWindows().size() == 2; }));
    windows.at(1)->close();
    ASSERT_TRUE(waitFor([&] { return subWindows().size() == 1; }));
    // One view is left, and that is enough to keep the tools enabled.
    for (QAction* tool : {zoomIn, viewer->getZoomOutAction()})
        EXPECT_TRUE(tool->isEnabled());
    EXPECT_NE(container->getToolWidget(), nullptr);
    subWindows().at(0)->close();
    ASSERT_TRUE(waitFor([&] { return subWindows().isEmpty(); }));
    for (const char* name :
         {"actionZoomIn", "actionZoomOut", "actionZoomToExtent", "actionZoom1To1"})
        EXPECT_FALSE(child<QAction>(name)->isEnabled()) << name;
    EXPECT_EQ(container->getToolWidget(), nullptr);
    // With the last view the separator goes too, not only the entries.
    EXPECT_EQ(windowMenuTexts(), (QStringList{"Close All Windows", "Tile Windows"}));
}

TEST_F(KVViewerTest, StreamDialogComposesTheLocationFromItsFields)
{
    struct Case
    {
        const char* name;
        bool credentials;
        const char* user;
        const char* password;
        const char* expected;
    };
    const char* address = "ecwp://server/images/city.ecw";
    // The parts are joined by a bar. A password counts only together with a user name, and neither
    // counts while the box is unchecked, whatever the fields contain.
    for (const Case& c : {
             Case{"credentials unchecked", false, "anna", "s3cret",
                  "ecwp://server/images/city.ecw"},
             Case{"password without user", true, "", "s3cret", "ecwp://server/images/city.ecw"},
             Case{"user only", true, "anna", "", "ecwp://server/images/city.ecw|anna"},
             Case{"both", true, "anna", "s3cret", "ecwp://server/images/city.ecw|anna|s3cret"},
         })
    {
        SCOPED_TRACE(c.name);
        Viewer::ECWPDlg dialog(nullptr);
        auto* credentials = dialog.findChild<QCheckBox*>("cb_Credentials");
        ASSERT_TRUE(credentials->isChecked());
        dialog.findChild<QLineEdit*>("lE_Stream")->setText(QString::fromLatin1(address));
        dialog.findChild<QLineEdit*>("lE_UserName")->setText(QString::fromLatin1(c.user));
        dialog.findChild<QLineEdit*>("lE_Passowrd")->setText(QString::fromLatin1(c.password));
        // Set after the fields are filled, so the first case shows that text which is present gets
        // ignored.
        credentials->setChecked(c.credentials);
        EXPECT_EQ(dialog.streamString(), UTILITIES::narrowToWide(c.expected));
    }

    Viewer::ECWPDlg dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select ECWP Stream to open"));
    EXPECT_EQ(dialog.size(), QSize(302, 163));
    auto* user = dialog.findChild<QLineEdit*>("lE_UserName");
    auto* password = dialog.findChild<QLineEdit*>("lE_Passowrd");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    user->setText(QStringLiteral("anna"));
    password->setText(QStringLiteral("s3cret"));
    auto* credentials = dialog.findChild<QCheckBox*>("cb_Credentials");
    // Unchecking only disables the fields. Their text has to survive, so that checking the box
    // again brings back what was typed.
    credentials->setChecked(false);
    EXPECT_FALSE(user->isEnabled());
    EXPECT_FALSE(password->isEnabled());
    credentials->setChecked(true);
    EXPECT_TRUE(user->isEnabled());
    EXPECT_TRUE(password->isEnabled());
    EXPECT_EQ(user->text(), QStringLiteral("anna"));
    EXPECT_EQ(password->text(), QStringLiteral("s3cret"));
}

TEST_F(KVViewerTest, StreamDialogIsRejectedByCancelEscapeAndClose)
{
    using Close = std::function<void(Viewer::ECWPDlg&)>;
    const std::vector<std::pair<const char*, Close>> ways{
        {"Cancel", [](Viewer::ECWPDlg& d)
         { QTest::mouseClick(d.findChild<QPushButton*>("pB_Cancel"), Qt::LeftButton); }},
        {"Escape", [](Viewer::ECWPDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close", [](Viewer::ECWPDlg& d) { d.close(); }},
    };
    for (const auto& [name, way] : ways)
    {
        SCOPED_TRACE(name);
        Viewer::ECWPDlg dialog(nullptr);
        // open() returns at once, whereas exec() would block in its own event loop and leave the
        // test no chance to press anything.
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.findChild<QLineEdit*>("lE_Stream")->setText(QStringLiteral("ecwp://server/x.ecw"));
        way(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    Viewer::ECWPDlg dialog(nullptr);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The address field is still empty: the dialog accepts that, and it is left to the main window
    // to start nothing.
    QTest::mouseClick(dialog.findChild<QPushButton*>("pB_Open"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(KVViewerTest, StreamIsRefusedWithoutShowingItsCredentials)
{
    open();
    const UTILITIES::String before = viewer->getLastDirectory();
    // Escape in the real dialog, then "Open Stream" with an empty address: nothing starts and
    // nothing is shown.
    const std::vector<std::function<void(QDialog&)>> answers{
        [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [](QDialog& dialog)
        { QTest::mouseClick(dialog.findChild<QPushButton*>("pB_Open"), Qt::LeftButton); },
    };
    for (const auto& answer : answers)
    {
        // Takes the place of exec(): it shows the viewer's own dialog, answers it and returns its
        // result. The captured answer is valid for this round only, and the next round sets a new
        // hook.
        dialogs->onExec = [&answer](QDialog& dialog)
        {
            dialog.open();
            answer(dialog);
            return dialog.result();
        };
        child<QAction>("actionOpen_ecwp_stream")->trigger();
        // Gives an opening that was started by mistake the chance to show itself before the
        // counter is checked.
        QApplication::processEvents();
        EXPECT_EQ(openings.load(), 0);
        EXPECT_TRUE(status()->text().isEmpty());
    }

    // Begins before the opening, so that messages written while the stream is being opened are
    // caught too.
    StandardErrorCapture stderrCapture(scratch.native("stderr.txt"));
    dialogs->onExec = [](QDialog& dialog)
    {
        EXPECT_NE(qobject_cast<Viewer::ECWPDlg*>(&dialog), nullptr);
        dialog.open();
        dialog.findChild<QLineEdit*>("lE_Stream")
            ->setText(QStringLiteral("ecwp://server/images/city.ecw"));
        dialog.findChild<QLineEdit*>("lE_UserName")->setText(QStringLiteral("anna"));
        dialog.findChild<QLineEdit*>("lE_Passowrd")->setText(QStringLiteral("s3cret"));
        QTest::mouseClick(dialog.findChild<QPushButton*>("pB_Open"), Qt::LeftButton);
        return dialog.result();
    };
    child<QAction>("actionOpen_ecwp_stream")->trigger();
    EXPECT_EQ(status()->text(), QStringLiteral("Opening stream ... "));
    ASSERT_TRUE(waitFor([&] { return status()->text() == QStringLiteral("Opening failed."); }));
    // The opening was really attempted this time, so the message and the log below come from a
    // genuine failure and not from an empty address.
    EXPECT_EQ(openings.load(), 1);
    EXPECT_TRUE(subWindows().isEmpty());
    // The user is told which stream failed, but only by its address, without the parts appended
    // after it.
    EXPECT_TRUE(status()->toolTip().contains(QStringLiteral("ecwp://server/images/city.ecw")))
        << status()->toolTip().toStdString();
    // A stream has no folder, so it must not change where the next file dialog starts.
    EXPECT_EQ(viewer->getLastDirectory(), before);
    const std::string err = stderrCapture.text();
    for (const QString& secret : {QStringLiteral("anna"), QStringLiteral("s3cret")})
    {
        for (const QString& text : shownTexts(viewer))
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        EXPECT_EQ(err.find(secret.toStdString()), std::string::npos) << err;
    }
}

TEST_F(KVViewerTest, AboutEntryRunsTheViewersAboutBox)
{
    open();
    QString title;
    QString date;
    dialogs->onExec = [&](QDialog& dialog)
    {
        EXPECT_NE(qobject_cast<Viewer::AboutDlg*>(&dialog), nullptr);
        EXPECT_EQ(dialog.parentWidget(), viewer.data());
        // Read within the hook, since the dialog need not exist any longer once the action has
        // returned.
        title = dialog.windowTitle();
        date = dialog.findChild<QLabel*>("lb_Date")->text();
        return int(QDialog::Accepted);
    };
    QAction* about = child<QAction>("actionKESTOVA_Viewer");
    EXPECT_EQ(about->text(), QStringLiteral("KESTOVA Viewer"));
    about->trigger();
    EXPECT_EQ(title, QStringLiteral("AboutDlg"));
    EXPECT_EQ(date, QStringLiteral("Apr 12 2013"));
}

TEST_F(KVViewerTest, ScreenshotsOfTheWindowWithTwoViewsAndOfTheStreamDialog)
{
    open(900, 650);
    ViewerRaster raster;
    raster.width = 300;
    raster.height = 200;
    ASSERT_TRUE(openThroughDialog(writeRaster("first.tif", raster)));
    ASSERT_TRUE(openThroughDialog(writeRaster("second.tif", raster)));
    // Waits for each view to finish and hold a picture; a screenshot taken earlier could show an
    // empty sub-window.
    ASSERT_TRUE(waitFor(
        [&]
        {
            for (auto* view : viewer->findChildren<Viewer::ImageViewer*>())
                if (view->isReading() || view->getShownImage() == nullptr)
                    return false;
            return true;
        }));
    QApplication::processEvents();
    const QImage shot = viewer->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(artefactPath("kvviewer-two-views.png"))));
    // Counts the colours at every fifth pixel in each direction. A blank window would have only a
    // few, so more than 20 shows that something was drawn.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 5)
        for (int x = 0; x < shot.width(); x += 5)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << "not blank";
    for (const char* name : {"menuBar", "statusBar", "toolBar", "generalToolBox", "centralArea",
                             "coordinateModeButton", "coordinateLabel", "statusLabel"})
        EXPECT_TRUE(child<QWidget>(name)->isVisible()) << name;
    EXPECT_NE(child<Viewer::ToolBarContainer>("toolBarContainer")->getToolWidget(), nullptr);

    Viewer::ECWPDlg dialog(viewer);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage stream = dialog.grab().toImage();
    ASSERT_TRUE(stream.save(QString::fromStdString(artefactPath("ecwp-dialog.png"))));
    colours.clear();
    // A closer grid and a lower bound than above, as the dialog is small and consists of little
    // more than text on a plain background.
    for (int y = 0; y < stream.height(); y += 2)
        for (int x = 0; x < stream.width(); x += 2)
            colours.insert(stream.pixel(x, y));
    EXPECT_GT(colours.size(), 2) << "not blank";
    for (const char* name : {"lB_Stream", "lE_Stream", "cb_Credentials", "lB_UserName",
                             "lE_UserName", "lB_Password", "lE_Passowrd", "pB_Open", "pB_Cancel"})
        EXPECT_TRUE(dialog.findChild<QWidget*>(QString::fromLatin1(name))->isVisible()) << name;
    EXPECT_EQ(dialog.findChild<QPushButton*>("pB_Open")->text(), QStringLiteral("Open Stream"));
}

TEST_F(KVViewerTest, ZoomToExtentShowsTheWholeImageWithoutScrollBars)
{
    open(1024, 700);
    struct Case
    {
        const char* name;
        int width, height;
    };
    // One image that fits at 1:1, one that is limited by its width, and one so small that the
    // largest zoom factor may end the growth before the viewport does.
    for (const Case& c :
         {Case{"landscape", 400, 300}, Case{"very-wide", 4000, 1000}, Case{"single-pixel", 1, 1}})
    {
        SCOPED_TRACE(c.name);
        ViewerRaster raster;
        raster.width = c.width;
        raster.height = c.height;
        ASSERT_TRUE(openThroughDialog(writeRaster(std::string(c.name) + ".tif", raster)));
        ASSERT_EQ(subWindows().size(), 1);
        QMdiSubWindow* window = subWindows().front();
        auto* scroll = qobject_cast<QScrollArea*>(window->widget());
        ASSERT_NE(scroll, nullptr);
        auto* view = qobject_cast<Viewer::ImageViewer*>(scroll->widget());
        ASSERT_NE(view, nullptr);
        // From a factor at which the image does not fit, and from one at which it is small.
        for (const char* before : {"actionZoomIn", "actionZoomOut"})
        {
            SCOPED_TRACE(before);
            child<QAction>("actionZoom1To1")->trigger();
            // Four steps of 1.2 give a factor of about 2.07 or 0.48: the 400 x 300 image becomes
            // about 829 x 622 or 193 x 145. The 1:1 step before makes both rounds start from the
            // same factor.
            for (int i = 0; i < 4; ++i)
                before == std::string("actionZoomIn") ? view->zoomIn() : view->zoomOut();
            child<QAction>("actionZoomToExtent")->trigger();
            // Lets the layout settle, so that sizes and scroll bars are those of the new factor.
            QApplication::processEvents();

            const QRect viewport = scroll->viewport()->rect();
            // The view's geometry is relative to the viewport, so being contained in it means that
            // no edge is cut off or scrolled away.
            EXPECT_TRUE(viewport.contains(view->geometry()))
                << view->geometry().width() << "x" << view->geometry().height() << " in "
                << viewport.width() << "x" << viewport.height();
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
            // The largest such step: one more would not fit, or goes beyond the largest factor.
            const float larger = view->getZoomFactor() * view->getZoomStep();
            EXPECT_TRUE(int(view->getContentWidth(larger)) > viewport.width() ||
                        int(view->getContentHeight(larger)) > viewport.height() ||
                        larger > Viewer::GraphicsView::MAX_ZOOM_FACTOR)
                << view->getZoomFactor();
        }
        EXPECT_TRUE(viewer->grab().save(QString::fromStdString(
            artefactPath(std::string("kvviewer-extent-") + c.name + ".png"))));
        // The next case expects its own window to be the only one, so this one has to be gone
        // first.
        window->close();
        ASSERT_TRUE(waitFor([&] { return subWindows().isEmpty(); }));
    }
}

TEST_F(KVViewerTest, GermanShowsTheCatalogueEntriesOfMenusAndTools)
{
    // Set before open(), so the window is already built in this language.
    UTILITIES::setLanguage(UTXT("Deutsch"));
    open();
    QStringList menus;
    for (QAction* action : viewer->menuBar()->actions())
        menus << action->text();
    // The umlauts are compared as written here, so this source has to stay in UTF-8.
    EXPECT_EQ(menus, (QStringList{"Datei", "Fenster", "Über KESTOVA Viewer"}));
    QStringList file;
    for (QAction* action : menu("menuFile")->actions())
        file << action->text();
    EXPECT_EQ(file, (QStringList{"Bild öffnen", "ECWP-Stream öffnen", "Viewer schließen"}));
    EXPECT_EQ(windowMenuTexts(),
              (QStringList{"Alle Fenster schließen", "Fenster nebeneinander anordnen"}));
    EXPECT_EQ(child<QAction>("actionZoomIn")->text(), QStringLiteral("Vergrößern"));
    EXPECT_EQ(child<QLabel>("coordinateLabel")->text(), QStringLiteral("nicht verfügbar"));
    EXPECT_EQ(child<QToolButton>("coordinateModeButton")->text(), QStringLiteral("Geokoordinaten"));
    EXPECT_TRUE(viewer->grab().save(QString::fromStdString(artefactPath("kvviewer-deutsch.png"))));
}
