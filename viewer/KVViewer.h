#pragma once

#include "ZoomActionProvider.h"
#include "utilities/String.h"

#include <QMainWindow>
#include <QString>

class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QSignalMapper;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace Viewer
{
class GraphicsView;
class GraphicsViewEventProcessor;
class GraphicsViewManager;
class ToolBarContainer;

// The image viewer's window: one sub-window per opened image or ECWP stream, the "General" tool
// box with the file and zoom tools beside the tool box of the active view, and a status bar with
// messages and the coordinate readout. Images open in a worker thread each; the window is
// window-modal towards its parent and deletes itself when closed.
class KVViewer : public QMainWindow, public ZoomActionProvider
{
    Q_OBJECT

public:
    // The last directory is where the file dialog starts.
    KVViewer(QWidget* parent, const UTILITIES::String& lastDirectory);
    KVViewer();
    ~KVViewer() override;

    // The folder of the last image opened through the file dialog or by a drop.
    UTILITIES::String getLastDirectory() const { return m_lastDirectory; }
    QAction* getZoomInAction() override { return m_zoomInAction; }
    QAction* getZoomOutAction() override { return m_zoomOutAction; }

    // Enables the zoom tools and the active view's tool box for a view, disables them for null.
    void enableViewActions(GraphicsView* view);
    // Installs the processor (owned by the view from then on) and connects its readout; a
    // processor without a view is deleted.
    void setEventProcessor(GraphicsViewEventProcessor* processor, GraphicsView* view);
    GraphicsViewEventProcessor* createPanningProcessor();
    void translateTexts();

signals:
    void closing(const KVViewer* viewer);

public slots:
    void actionOpen_Image_triggered(bool checked);
    void actionOpen_ecwp_stream_triggered(bool checked);
    void actionOpen_ecwp_stream_triggered();
    void actionAbout_Viewer_triggered(bool checked);
    void actionAbout_Viewer_triggered();
    void actionClose_triggered(bool checked);
    void actionClose_triggered();
    void actionZoomIn_triggered(bool checked);
    void actionZoomIn_triggered();
    void actionZoomOut_triggered(bool checked);
    void actionZoomOut_triggered();
    void actionZoomToExtent_triggered(bool checked);
    void actionZoomToExtent_triggered();
    void actionZoom1To1_triggered(bool checked);
    void actionZoom1To1_triggered();
    void updateWindowMenu();
    void setActiveSubWindow(QWidget* window);
    void activeGraphicsViewChanged(GraphicsView* view);
    void updateStatusBarInfo(GraphicsView* view, GraphicsViewEventProcessor* processor);
    void updateViewStatus(QString status);
    void showCoordinatesToggled(bool checked);
    void openImageFinished(bool opened);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void init();
    void buildForm();
    void createZoomTools();
    // A null path (dialog cancelled) opens nothing.
    void openImageFile(const QString& path);
    void startOpenWorker(const UTILITIES::String& location);
    void showStatus(const QString& text, const QString& hint = QString());

    // Form.
    QAction* actionOpen_Image = nullptr;
    QAction* actionOpen_ecwp_stream = nullptr;
    QAction* actionClose = nullptr;
    QAction* actionClose_All = nullptr;
    QAction* actionTile_Views = nullptr;
    QAction* actionKESTOVA_Viewer = nullptr;
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuWindow = nullptr;
    QMenu* menuAbout = nullptr;
    QStatusBar* statusBar_ = nullptr;

    GraphicsViewManager* m_viewManager = nullptr;
    QSignalMapper* m_windowMapper = nullptr;
    QToolBar* m_toolBar = nullptr;
    ToolBarContainer* m_toolBarContainer = nullptr;
    QToolButton* m_coordinateButton = nullptr;
    QMenu* m_coordinateMenu = nullptr;
    UTILITIES::String m_coordinateMode;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_coordinateLabel = nullptr;
    QAction* m_zoomInAction = nullptr;
    QAction* m_zoomOutAction = nullptr;
    QAction* m_zoomToExtentAction = nullptr;
    QAction* m_zoom1To1Action = nullptr;
    UTILITIES::String m_lastDirectory;
};
} // namespace Viewer
