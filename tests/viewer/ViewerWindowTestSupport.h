/*
 * Drives a viewer window from a test without a user at the screen. The fixture installs a scripted
 * dialog provider and a counting image opener before the test body runs. open() then creates the
 * window, and openThroughDialog() queues a file name, triggers the window's own action and polls
 * until the result shows. The widget lookups go through the viewer pointer, so open() has to come
 * first. Provider and opener are set through static calls and outlive a window, so the destructor
 * closes the window first and resets both afterwards.
 */
#pragma once

// The viewer window under test: its dialogs answered by the test, its openings counted, its
// widgets found by name.
#include "ViewerTestSupport.h"
#include "imaging/ImageCreator.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "viewer/KVViewer.h"
#include "viewer/OpenImageWorker.h"
#include "viewer/ViewerDialogs.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QtTest/QTest>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace VIEWER_TEST
{
// The viewer's dialogs answered by the test; every file-dialog call is recorded.
struct ScriptedViewerDialogs : Viewer::ViewerDialogProvider
{
    struct FileCall
    {
        QString caption;
        QString folder;
        QString filter;
    };

    QString openFileName(QWidget*, const QString& caption, const QString& folder,
                         const QString& filter) override
    {
        // Recorded before the check for an answer, so a call that gets none is still counted.
        fileCalls.push_back({caption, folder, filter});
        // A null string is what Qt's own file dialog returns on cancel, so an empty queue plays a
        // user who cancels.
        if (files.empty())
            return QString();
        const QString answer = files.front();
        files.erase(files.begin());
        return answer;
    }
    // Without onExec a dialog counts as rejected and is not shown, so no test hangs in a modal
    // loop.
    int exec(QDialog& dialog) override { return onExec ? onExec(dialog) : QDialog::Rejected; }
    void openExternalUrl(const QUrl& url) override { opened.push_back(url); }

    std::vector<QString> files;
    std::vector<FileCall> fileCalls;
    std::function<int(QDialog&)> onExec;
    std::vector<QUrl> opened;
};

// A viewer window of its own per test, shown offscreen, with scripted dialogs and an opener that
// counts the openings and opens through the image factory.
class ViewerWindowTest : public ViewerTest
{
protected:
    ViewerWindowTest()
    {
        UTILITIES::initLocalisation(UTILITIES::narrowToWide(std::string(ORVANE_PROGRAM_DIR) + "/"));
        auto scripted = std::make_unique<ScriptedViewerDialogs>();
        // Read before the move, after which scripted no longer holds the object. The pointer is
        // good until the destructor resets the provider.
        dialogs = scripted.get();
        Viewer::setViewerDialogProvider(std::move(scripted));
        // The opener captures this, so it must not outlive the fixture; the destructor replaces
        // it.
        Viewer::OpenImageWorker::setImageOpener(
            [this](const UTILITIES::String& location, UTILITIES::Protocol* protocol,
                   UTILITIES::ProgressHandler* handler)
            {
                ++openings;
                return IMAGING::ImageCreator::getInstance().createImportImage(location, protocol,
                                                                              handler);
            });
    }

    ~ViewerWindowTest() override
    {
        if (viewer)
        {
            viewer->close();
            // Waits until the window object is really gone, as the QPointer shows, so that the
            // resets below do not happen under a living window.
            waitFor([&] { return viewer.isNull(); });
        }
        Viewer::OpenImageWorker::setImageOpener(nullptr);
        Viewer::setViewerDialogProvider(nullptr);
        UTILITIES::setLanguage(UTXT("English"));
    }

    Viewer::KVViewer& open(int width = 800, int height = 600)
    {
        viewer = new Viewer::KVViewer();
        viewer->resize(width, height);
        viewer->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer.data()));
        viewer->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(viewer.data()));
        return *viewer;
    }

    template <typename T> T* child(const char* name) const
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        T* found = viewer->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QMdiArea* area() const { return child<QMdiArea>("centralArea"); }
    QLabel* status() const { return child<QLabel>("statusLabel"); }
    QList<QMdiSubWindow*> subWindows() const
    {
        return area()->subWindowList(QMdiArea::CreationOrder);
    }

    std::string writeRaster(const std::string& name, ViewerRaster raster = ViewerRaster())
    {
        std::string error;
        const std::string path = scratch.native(name);
        EXPECT_TRUE(raster.write(path, error)) << error;
        return path;
    }

    // Opens the file through the window's file dialog; true once its sub-window shows the
    // picture.
    bool openThroughDialog(const std::string& path)
    {
        const qsizetype before = subWindows().size();
        dialogs->files.push_back(QString::fromStdString(path));
        child<QAction>("actionOpen_Image")->trigger();
        // Both conditions are needed: the status text may still stand there from an earlier
        // opening.
        return waitFor(
            [&]
            {
                return subWindows().size() == before + 1 &&
                       status()->text() == QStringLiteral("Image data loaded.");
            });
    }

    ScriptedViewerDialogs* dialogs = nullptr;
    std::atomic<int> openings{0};
    QPointer<Viewer::KVViewer> viewer;
};
} // namespace VIEWER_TEST
