// The main window's viewer entry, offscreen: the window-modal viewer at its stored size, and its
// size and last folder stored when it closes.
#include "MainWindowTestSupport.h"
#include "viewer/KVViewer.h"
#include "viewer/ViewerDialogs.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest/QTest>
#include <gdal_priv.h>

namespace
{
using TESTING::waitFor;
using TESTING::wide;

// The viewer's file dialog answered by the test; the folders it was started in are recorded.
struct ViewerFileDialog : Viewer::ViewerDialogProvider
{
    QString openFileName(QWidget*, const QString&, const QString& folder, const QString&) override
    {
        // Recorded before the queue is looked at, so a dialog without an answer leaves its start
        // folder too. The null string returned then acts like a cancelled dialog.
        folders.push_back(folder);
        if (answers.empty())
            return QString();
        const QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<QString> answers;
    std::vector<QString> folders;
};

class MainWindowViewerTest : public TESTING::MainWindowFixture
{
protected:
    MainWindowViewerTest()
    {
        auto provider = std::make_unique<ViewerFileDialog>();
        fileDialog = provider.get();
        Viewer::setViewerDialogProvider(std::move(provider));
    }
    // Runs before the base fixture's destructor, so the provider is withdrawn while the main
    // window still exists.
    ~MainWindowViewerTest() override { Viewer::setViewerDialogProvider(nullptr); }

    Viewer::KVViewer* openViewer()
    {
        // The viewers present beforehand are remembered, so that the new one is recognised even if
        // an earlier one has not been deleted yet. Null means that the action created none.
        const auto before = window->findChildren<Viewer::KVViewer*>();
        child<QAction>("actionOpen_Viewer")->trigger();
        QCoreApplication::processEvents();
        for (Viewer::KVViewer* viewer : window->findChildren<Viewer::KVViewer*>())
            if (!before.contains(viewer))
                return viewer;
        return nullptr;
    }

    // Writes a one-band byte image of 6 by 4 pixels. The 24 values run from 0 to 23 * 10 = 230 and
    // so fit into a byte. The dataset is closed when its pointer leaves scope, which completes the
    // file before the viewer opens it.
    void writeTiff(const std::string& path)
    {
        GDALAllRegister();
        GDALDatasetUniquePtr dataset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            path.c_str(), 6, 4, 1, GDT_Byte, nullptr));
        ASSERT_TRUE(dataset);
        std::vector<unsigned char> values(24);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<unsigned char>(i * 10);
        ASSERT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 6, 4, values.data(), 6, 4,
                                                      GDT_Byte, 0, 0),
                  CE_None);
    }

    ViewerFileDialog* fileDialog = nullptr;
};
} // namespace

TEST_F(MainWindowViewerTest, ViewerIsWindowModalAtItsSizeAndStoresSizeAndFolderWhenClosed)
{
    ASSERT_TRUE(settings->setValue(ORVANE::ProjectSettings::DIMENSION_VIEWER_WINDOW,
                                   UTXT("700#500"), true));
    open();
    QAction* entry = child<QAction>("actionOpen_Viewer");
    ASSERT_TRUE(entry->isEnabled());
    EXPECT_EQ(entry->text().toStdString(), "Open Image viewer");

    // A QPointer turns null when its object is deleted, which is what the waits after close() look
    // for.
    QPointer<Viewer::KVViewer> viewer = openViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_EQ(viewer->windowModality(), Qt::WindowModal);
    EXPECT_EQ(viewer->size(), QSize(700, 500));
    EXPECT_EQ(viewer->pos(), QPoint(10, 30));
    EXPECT_EQ(viewer->windowTitle().toStdString(), "KESTOVA Viewer");

    std::filesystem::create_directories(folder.native("IN"));
    writeTiff(folder.native("IN/a.tif"));
    // The answer must be queued before the action is triggered, because the dialog is asked during
    // the action.
    fileDialog->answers.push_back(QString::fromStdString(folder.native("IN/a.tif")));
    viewer->findChild<QAction*>("actionOpen_Image")->trigger();
    auto* area = viewer->findChild<QMdiArea*>("centralArea");
    ASSERT_TRUE(waitFor([&] { return area->subWindowList().size() == 1; }));
    EXPECT_EQ(area->subWindowList().at(0)->widget()->windowTitle().toStdString(), "a");
    // Another size than the 700 by 500 at the start, so the stored value shows that closing wrote
    // it.
    viewer->resize(720, 520);
    viewer->close();
    // Deletion may need further turns of the event loop; the settings are read only after it.
    ASSERT_TRUE(waitFor([&] { return viewer.isNull(); }));
    EXPECT_EQ(settings->getValue(ORVANE::ProjectSettings::VIEWER_LAST_DIR),
              wide(folder.native("IN") + "/"));
    EXPECT_EQ(settings->getValue(ORVANE::ProjectSettings::DIMENSION_VIEWER_WINDOW),
              UTXT("720#520"));

    // A new viewer has to take its size and folder from the settings, as the first one is gone.
    viewer = openViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->size(), QSize(720, 520));
    EXPECT_EQ(viewer->getLastDirectory(), wide(folder.native("IN") + "/"));
    // No answer is left in the queue, so this opening counts as cancelled and serves only to
    // record the start folder.
    viewer->findChild<QAction*>("actionOpen_Image")->trigger();
    ASSERT_EQ(fileDialog->folders.size(), 2u);
    // The first viewer had no last folder to start in; the second starts in the one stored on
    // closing, with its trailing slash.
    EXPECT_EQ(fileDialog->folders[0].toStdString(), "");
    EXPECT_EQ(fileDialog->folders[1].toStdString(), folder.native("IN") + "/");
    viewer->close();
    ASSERT_TRUE(waitFor([&] { return viewer.isNull(); }));
}
