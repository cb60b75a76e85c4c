// Quits while a viewer opening runs: the opening takes 3 s, the viewer is closed at once and the
// program quits right after. It must end with status 0 once the opening came to its end.
#include "imaging/ImagingTestSupport.h"
#include "utilities/StringHelpers.h"
#include "viewer/KVViewer.h"
#include "viewer/OpenImageWorker.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    static std::atomic<bool> started{false};
    Viewer::OpenImageWorker::setImageOpener(
        [](const UTILITIES::String&, UTILITIES::Protocol*, UTILITIES::ProgressHandler*)
        {
            started = true;
            std::this_thread::sleep_for(std::chrono::seconds(3));
            auto image = std::make_shared<IMAGING_TEST::MemoryImage>();
            image->define(8, 6, 1, IMAGING::DT_UNSIGNED_8BIT);
            std::printf("opening finished\n");
            std::fflush(stdout);
            return image;
        });

    // The main window the viewer belongs to.
    QWidget mainWindow;
    mainWindow.show();
    auto* viewer = new Viewer::KVViewer(&mainWindow, UTILITIES::String());
    viewer->show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]))});
    // A drop reaches the widget that took the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer, &drop);

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         if (!started)
                             return;
                         poll.stop();
                         viewer->close();
                         std::printf("closed\n");
                         std::fflush(stdout);
                         QCoreApplication::quit();
                     });
    poll.start(5);
    const int status = application.exec();
    std::printf("quit\n");
    std::fflush(stdout);
    return status;
}
