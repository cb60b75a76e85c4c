/*
 * Runs the main window: it builds menus, tool bar and status bar, opens images in the background
 * and shows each in a sub window. File dialog, stream dialog and dropped files end in
 * startOpenWorker, whose worker reports to openImageFinished, where the ImageViewer is made.
 * Activating a view puts its tool box into the tool bar and enables the zoom tools, which act on
 * the active view directly or by giving it another event processor. The processors' signal
 * refreshes the coordinate display. On destruction the views must go before the actions they use.
 */
#include "KVViewer.h"

#include "AboutDlg.h"
#include "ECWPDlg.h"
#include "GraphicsView.h"
#include "GraphicsViewManager.h"
#include "ImageViewer.h"
#include "OpenImageWorker.h"
#include "PanningProcessor.h"
#include "ToolBarContainer.h"
#include "ToolBarTab.h"
#include "ToolBarTabGroupBox.h"
#include "ToolBoxCreation.h"
#include "ViewerDialogs.h"
#include "ViewerText.h"
#include "ZoomInProcessor.h"
#include "ZoomOutProcessor.h"
#include "utilities/FileSystem.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSignalBlocker>
#include <QSignalMapper>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <vector>

// Stands outside the namespace because Q_INIT_RESOURCE does not work inside one. The explicit call
// matters when the resources are in a static library, where the linker could otherwise leave them
// out.
static void initViewerWindowResources() { Q_INIT_RESOURCE(viewer); }

namespace Viewer
{
namespace
{
const UTILITIES::String GEO_COORDS = UTXT("STATUS_GEO_COORDS");
const UTILITIES::String IMAGE_COORDS = UTXT("STATUS_IMAGE_COORDS");
const char* const APPLICATION_ICON = ":/icons/Resources/icons/application.ico";

// Holds the threads of the openings that still run, so that a program that quits during an
// opening waits for it and releases what is left instead of tearing a running thread down.
// Windows never wait for their openings: a closed window leaves them here.
class OpeningKeeper : public QObject
{
public:
    // Made at the first opening and deleted by a post routine, which Qt runs while the application
    // object is being destroyed. It must be called from the GUI thread, because the keeper becomes
    // the parent of thread objects made there.
    static OpeningKeeper& instance()
    {
        static OpeningKeeper* keeper = nullptr;
        if (keeper == nullptr)
        {
            keeper = new OpeningKeeper();
            qAddPostRoutine(
                []
                {
                    delete keeper;
                    // Cleared so that a later application object in the same process would get a
                    // new keeper with its own post routine.
                    keeper = nullptr;
                });
        }
        return *keeper;
    }

    // Workers that are gone leave null pointers, which are swept out here so that the list does
    // not grow with each opening. Threads need no sweep, since a deleted child drops out of its
    // parent's list.
    void keep(QThread* thread, OpenImageWorker* worker)
    {
        std::erase_if(m_workers, [](const QPointer<OpenImageWorker>& w) { return w.isNull(); });
        thread->setParent(this);
        m_workers.emplace_back(worker);
    }

    // Blocks until the openings still running are done. Their threads can end without an event
    // loop here because quit() is connected directly. The thread objects are then deleted as
    // children by the base class.
    ~OpeningKeeper() override
    {
        for (QThread* thread : findChildren<QThread*>(Qt::FindDirectChildrenOnly))
            thread->wait();
        // A worker that reported after the event loop ended has come back to this thread.
        for (const QPointer<OpenImageWorker>& worker : m_workers)
            delete worker.data();
    }

private:
    std::vector<QPointer<OpenImageWorker>> m_workers;
};

QAction* namedAction(QObject* parent, const char* name)
{
    auto* action = new QAction(parent);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// The default action supplies the icon and the enabled and checked state, so enableViewActions
// reaches the button through its action.
QToolButton* toolButton(QAction* action)
{
    auto* button = new QToolButton();
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(24, 24));
    return button;
}
} // namespace

KVViewer::KVViewer(QWidget* parent, const UTILITIES::String& lastDirectory)
    : QMainWindow(parent), m_lastDirectory(lastDirectory)
{
    init();
}

KVViewer::KVViewer() : QMainWindow(nullptr) { init(); }

KVViewer::~KVViewer()
{
    // The views go first: their interactions have this window as parent object, and no
    // activation of the going views may reach this window.
    disconnect(m_viewManager, nullptr, this, nullptr);
    delete m_windowMapper;
    delete m_viewManager;
    delete m_coordinateButton;
    delete m_coordinateLabel;
    // Made without a parent, and the button does not own it, so it has to be deleted here. The
    // other objects are children; deleting them early takes them out of their parent's list.
    delete m_coordinateMenu;
    delete m_zoomInAction;
    delete m_zoomOutAction;
    delete m_zoomToExtentAction;
    delete m_zoom1To1Action;
}

// Order matters: the resources must be there before buildForm loads icons, buildForm makes the
// layout and status bar used here, and translateTexts comes last because it writes to the menu,
// button and label made in between.
void KVViewer::init()
{
    initViewerWindowResources();
    buildForm();
    setAcceptDrops(true);
    setWindowModality(Qt::WindowModal);
    // Closing deletes the window, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);

    m_viewManager = new GraphicsViewManager(this, this);
    m_viewManager->setObjectName(QStringLiteral("centralArea"));
    m_viewManager->setFrameShape(QFrame::NoFrame);
    m_viewManager->setFrameShadow(QFrame::Plain);
    gridLayout->addWidget(m_viewManager, 0, 0);
    connect(m_viewManager, &GraphicsViewManager::activeGraphicsViewChanged, this,
            &KVViewer::activeGraphicsViewChanged);

    m_windowMapper = new QSignalMapper(this);

    m_coordinateButton = new QToolButton(statusBar_);
    m_coordinateButton->setObjectName(QStringLiteral("coordinateModeButton"));
    m_coordinateButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_coordinateMenu = new QMenu();
    QAction* geo = m_coordinateMenu->addAction(toTranslatedQString("geo coordinates"));
    geo->setData(toQString(GEO_COORDS));
    geo->setCheckable(true);
    // Checked before toggled is connected, so showCoordinatesToggled does not run for it. The mode
    // is therefore set by hand below, and the button's text in translateTexts.
    geo->setChecked(true);
    QAction* image = m_coordinateMenu->addAction(toTranslatedQString("image coordinates"));
    image->setData(toQString(IMAGE_COORDS));
    image->setCheckable(true);
    m_coordinateMode = GEO_COORDS;
    for (QAction* mode : {geo, image})
        connect(mode, &QAction::toggled, this, &KVViewer::showCoordinatesToggled);
    m_coordinateButton->setMenu(m_coordinateMenu);

    m_coordinateLabel = new QLabel(statusBar_);
    m_coordinateLabel->setObjectName(QStringLiteral("coordinateLabel"));
    m_coordinateLabel->setMinimumWidth(1);
    m_coordinateLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_coordinateLabel->setAlignment(Qt::AlignHCenter);
    m_statusLabel = new QLabel(statusBar_);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setMinimumWidth(100);
    m_statusLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar_->addWidget(m_statusLabel, 0);
    statusBar_->addPermanentWidget(m_coordinateButton);
    statusBar_->addPermanentWidget(m_coordinateLabel);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    // Has to exist before createZoomTools, which puts the general tab into it, and before
    // enableViewActions, which asks it for the tool widget.
    m_toolBarContainer = new ToolBarContainer(m_toolBar);
    m_toolBarContainer->setObjectName(QStringLiteral("toolBarContainer"));

    createZoomTools();
    enableViewActions(nullptr);
    m_toolBar->addWidget(m_toolBarContainer);

    connect(actionOpen_Image, &QAction::triggered, this, &KVViewer::actionOpen_Image_triggered);
    connect(actionOpen_ecwp_stream, &QAction::triggered, this,
            qOverload<bool>(&KVViewer::actionOpen_ecwp_stream_triggered));
    connect(actionKESTOVA_Viewer, &QAction::triggered, this,
            qOverload<bool>(&KVViewer::actionAbout_Viewer_triggered));
    connect(actionClose, &QAction::triggered, this,
            qOverload<bool>(&KVViewer::actionClose_triggered));
    connect(actionTile_Views, &QAction::triggered, m_viewManager, &QMdiArea::tileSubWindows);
    connect(actionClose_All, &QAction::triggered, m_viewManager, &QMdiArea::closeAllSubWindows);
    connect(menuWindow, &QMenu::aboutToShow, this, &KVViewer::updateWindowMenu);
    // The mapper hands over the sub window that updateWindowMenu assigned to the chosen entry, so
    // one handler serves a list that keeps changing.
    connect(m_windowMapper, &QSignalMapper::mappedObject, this,
            [this](QObject* window) { setActiveSubWindow(qobject_cast<QWidget*>(window)); });

    translateTexts();
}

// Makes the named actions, menus, layout and status bar as children of the window. Apart from the
// window title, the texts are left for translateTexts.
void KVViewer::buildForm()
{
    setObjectName(QStringLiteral("KVViewer"));
    resize(471, 368);
    setWindowTitle(QCoreApplication::translate("KVViewer", "KESTOVA Viewer"));
    setWindowIcon(QIcon(QString::fromLatin1(APPLICATION_ICON)));

    actionOpen_Image = namedAction(this, "actionOpen_Image");
    actionOpen_Image->setIcon(QIcon(QStringLiteral(":/icons/Resources/icons/openFile.png")));
    actionOpen_ecwp_stream = namedAction(this, "actionOpen_ecwp_stream");
    actionOpen_ecwp_stream->setIcon(
        QIcon(QStringLiteral(":/icons/Resources/icons/openStream.png")));
    actionClose = namedAction(this, "actionClose");
    actionClose_All = namedAction(this, "actionClose_All");
    actionTile_Views = namedAction(this, "actionTile_Views");
    actionKESTOVA_Viewer = namedAction(this, "actionKESTOVA_Viewer");
    actionKESTOVA_Viewer->setIcon(QIcon(QString::fromLatin1(APPLICATION_ICON)));

    centralWidget = new QWidget(this);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(centralWidget);

    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    menuFile = new QMenu(menuBar_);
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuWindow = new QMenu(menuBar_);
    menuWindow->setObjectName(QStringLiteral("menuWindow"));
    menuAbout = new QMenu(menuBar_);
    menuAbout->setObjectName(QStringLiteral("menuAbout"));
    setMenuBar(menuBar_);
    for (QMenu* menu : {menuFile, menuWindow, menuAbout})
        menuBar_->addAction(menu->menuAction());
    menuFile->addAction(actionOpen_Image);
    menuFile->addAction(actionOpen_ecwp_stream);
    menuFile->addAction(actionClose);
    menuWindow->addAction(actionClose_All);
    menuWindow->addAction(actionTile_Views);
    menuAbout->addAction(actionKESTOVA_Viewer);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(statusBar_);
    // Drops are taken by the window itself once it is built.
    setAcceptDrops(false);
}

void KVViewer::createZoomTools()
{
    const auto zoomAction = [this](const char* name, const char* icon, const char* text)
    {
        // Deleted by the window itself, after the views whose interactions check them.
        QAction* action = namedAction(this, name);
        action->setIcon(QIcon(QString::fromLatin1(icon)));
        action->setText(toTranslatedQString(text));
        return action;
    };
    m_zoomToExtentAction = zoomAction("actionZoomToExtent",
                                      ":/icons/Resources/icons/zoomExtent.png", "Zoom to extent");
    m_zoom1To1Action =
        zoomAction("actionZoom1To1", ":/icons/Resources/icons/zoom1To1.png", "Zoom 1:1");
    m_zoomInAction = zoomAction("actionZoomIn", ":/icons/Resources/icons/zoomIn.png", "Zoom in");
    m_zoomOutAction =
        zoomAction("actionZoomOut", ":/icons/Resources/icons/zoomOut.png", "Zoom out");

    ToolBarTab* tab = createToolBarTab();
    tab->setObjectName(QStringLiteral("generalTab"));
    ToolBarTabGroupBox* file = createToolBarTabGroupBox(toTranslatedQString("File"));
    file->setObjectName(QStringLiteral("fileGroupBox"));
    file->getLayout()->addWidget(toolButton(actionOpen_Image), 0, 0);
    file->getLayout()->addWidget(toolButton(actionOpen_ecwp_stream), 1, 0);
    ToolBarTabGroupBox* zoom = createToolBarTabGroupBox(toTranslatedQString("Zoom"));
    zoom->setObjectName(QStringLiteral("zoomGroupBox"));
    zoom->getLayout()->addWidget(toolButton(m_zoomToExtentAction), 0, 0);
    zoom->getLayout()->addWidget(toolButton(m_zoom1To1Action), 0, 1);
    zoom->getLayout()->addWidget(toolButton(m_zoomInAction), 1, 0);
    zoom->getLayout()->addWidget(toolButton(m_zoomOutAction), 1, 1);
    tab->getLayout()->addWidget(file, 0, 0);
    tab->getLayout()->addWidget(zoom, 0, 1);

    // Zoom in and zoom out are modes that stay on, so they are checkable; the other two act once.
    // triggered is sent for the user's clicks and not for setChecked, so code that changes the
    // check mark does not install another processor.
    m_zoomInAction->setCheckable(true);
    m_zoomOutAction->setCheckable(true);
    connect(m_zoomInAction, &QAction::triggered, this,
            qOverload<bool>(&KVViewer::actionZoomIn_triggered));
    connect(m_zoomOutAction, &QAction::triggered, this,
            qOverload<bool>(&KVViewer::actionZoomOut_triggered));
    connect(m_zoomToExtentAction, &QAction::triggered, this,
            qOverload<bool>(&KVViewer::actionZoomToExtent_triggered));
    connect(m_zoom1To1Action, &QAction::triggered, this,
            qOverload<bool>(&KVViewer::actionZoom1To1_triggered));

    QTabWidget* tabs = createToolBoxTabWidget();
    tabs->setObjectName(QStringLiteral("generalToolBox"));
    tabs->addTab(tab, toTranslatedQString("General"));
    m_toolBarContainer->setGeneralWidget(tabs);
}

void KVViewer::translateTexts()
{
    menuFile->setTitle(toTranslatedQString("File"));
    menuWindow->setTitle(toTranslatedQString("Windows"));
    menuAbout->setTitle(toTranslatedQString("About KESTOVA Viewer"));
    actionOpen_Image->setText(toTranslatedQString("Open Image"));
    actionOpen_ecwp_stream->setText(toTranslatedQString("Open ECWP Stream"));
    actionClose->setText(toTranslatedQString("Close Viewer"));
    actionClose_All->setText(toTranslatedQString("Close All Windows"));
    actionTile_Views->setText(toTranslatedQString("Tile Windows"));
    actionKESTOVA_Viewer->setText(toTranslatedQString("KESTOVA Viewer"));
    for (QAction* mode : m_coordinateMenu->actions())
    {
        // The modes are told apart by the key in their data, since their texts are what changes
        // here.
        const UTILITIES::String key = toWString(mode->data().toString());
        if (key == GEO_COORDS)
            mode->setText(toTranslatedQString("geo coordinates"));
        else if (key == IMAGE_COORDS)
            mode->setText(toTranslatedQString("image coordinates"));
        if (mode->isChecked())
            m_coordinateButton->setText(mode->text());
    }
    m_coordinateLabel->setText(toTranslatedQString("not available"));
}

void KVViewer::enableViewActions(GraphicsView* view)
{
    const bool enabled = view != nullptr;
    for (QAction* action :
         {m_zoomInAction, m_zoomOutAction, m_zoomToExtentAction, m_zoom1To1Action})
        action->setEnabled(enabled);
    if (QWidget* tools = m_toolBarContainer->getToolWidget())
        tools->setEnabled(enabled);
}

// Takes charge of the processor: it goes to the view, or is deleted when there is no view to take
// it. The signal is connected each time because each change of tool brings a new processor.
void KVViewer::setEventProcessor(GraphicsViewEventProcessor* processor, GraphicsView* view)
{
    if (processor == nullptr)
        return;
    if (view == nullptr)
    {
        delete processor;
        return;
    }
    view->setEventProcessor(processor);
    connect(processor, &GraphicsViewEventProcessor::updateStatusBarInfo, this,
            &KVViewer::updateStatusBarInfo);
}

GraphicsViewEventProcessor* KVViewer::createPanningProcessor()
{
    return new PanningProcessor(this);
}

void KVViewer::actionOpen_Image_triggered(bool)
{
    // Every file: a filter of "*.*" would hide the files without a dot in their name.
    openImageFile(getViewerDialogProvider().openFileName(
        this, toTranslatedQString("Open Image"), toQString(m_lastDirectory), QStringLiteral("*")));
}

void KVViewer::openImageFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // The path is opened as it is given: a file without an extension is no folder.
    const UTILITIES::String location = toWString(path);
    showStatus(toTranslatedQString("Opening image ... "));
    startOpenWorker(location);
    // Keeps the folder with its separator for the next dialog: "/data/a.tif" leaves "/data/". A
    // bare file name has no separator and leaves the old folder. This does not depend on whether
    // the opening succeeds.
    const auto cut = location.find_last_of(UTXT("/\\"));
    if (cut != UTILITIES::String::npos)
        m_lastDirectory = location.substr(0, cut + 1);
}

void KVViewer::actionOpen_ecwp_stream_triggered(bool) { actionOpen_ecwp_stream_triggered(); }

// A cancelled dialog or an empty address ends here. Unlike a file, a stream leaves m_lastDirectory
// as it is.
void KVViewer::actionOpen_ecwp_stream_triggered()
{
    ECWPDlg dialog(this);
    if (getViewerDialogProvider().exec(dialog) != QDialog::Accepted)
        return;
    const UTILITIES::String location = dialog.streamString();
    if (location.empty())
        return;
    showStatus(toTranslatedQString("Opening stream ... "));
    startOpenWorker(location);
}

// Starts a thread of its own for each opening, so several can run at once. The signals connected
// here drive both objects: started runs openImage, openFinished ends the thread's event loop, and
// deleteLater removes worker and thread.
void KVViewer::startOpenWorker(const UTILITIES::String& location)
{
    auto* thread = new QThread();
    auto* worker = new OpenImageWorker(location);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &OpenImageWorker::openImage);
    // quit() is safe from any thread; it must not wait for an event loop that may have ended.
    connect(worker, &OpenImageWorker::openFinished, thread, &QThread::quit, Qt::DirectConnection);
    // Qt drops this connection when the window is destroyed, so an opening that ends later makes
    // no view.
    connect(worker, &OpenImageWorker::openFinished, this, &KVViewer::openImageFinished);
    connect(worker, &OpenImageWorker::statusUpdate, this, &KVViewer::updateViewStatus,
            Qt::QueuedConnection);
    // Reaches the worker after this window took it; a window gone by then takes nothing.
    connect(worker, &OpenImageWorker::openFinished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Done before the start, so that a program that quits early finds the running thread in the
    // keeper.
    OpeningKeeper::instance().keep(thread, worker);
    thread->start(QThread::InheritPriority);
}

// Makes the view in the GUI thread, as widgets require. It finds the worker through sender(), so
// it has to be reached by the worker's signal; a direct call counts as a failed opening.
void KVViewer::openImageFinished(bool opened)
{
    auto* worker = qobject_cast<OpenImageWorker*>(sender());
    // This shared pointer, and later the view's own, keep the image when the worker is deleted.
    std::shared_ptr<IMAGING::Image> image = worker != nullptr ? worker->getImage() : nullptr;
    if (!opened || !image)
    {
        QStringList lines;
        if (worker != nullptr)
            for (const UTILITIES::String& line : worker->getMessages())
                lines << toQString(line);
        showStatus(toTranslatedQString("Opening failed."), lines.join(QLatin1Char('\n')));
        return;
    }
    const QString title = toQString(image->getFormatKey(worker->getLocation()));

    auto* view = new ImageViewer(image);
    // Processor and title are set before the view is added, so that an activation by the view
    // manager meets a finished view.
    setEventProcessor(createPanningProcessor(), view);
    view->setWindowTitle(title);
    m_statusLabel->setToolTip(QString());
    m_viewManager->addGraphicsView(view);
}

void KVViewer::showStatus(const QString& text, const QString& hint)
{
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(hint);
}

// Replaces the text alone; a tool tip with the messages of a failed opening stays.
void KVViewer::updateViewStatus(QString status) { m_statusLabel->setText(status); }

void KVViewer::actionAbout_Viewer_triggered(bool) { actionAbout_Viewer_triggered(); }

void KVViewer::actionAbout_Viewer_triggered()
{
    AboutDlg dialog(this);
    getViewerDialogProvider().exec(dialog);
}

void KVViewer::actionClose_triggered(bool) { actionClose_triggered(); }

void KVViewer::actionClose_triggered() { close(); }

void KVViewer::actionZoomIn_triggered() { actionZoomIn_triggered(true); }

// Checked gives the active view the zoom tool, unchecked brings panning back. The version without
// a parameter stands for checked.
void KVViewer::actionZoomIn_triggered(bool checked)
{
    GraphicsView* view = m_viewManager->getActiveGraphicsView();
    if (view == nullptr)
        return;
    if (checked)
        setEventProcessor(new ZoomInProcessor(this), view);
    else
        setEventProcessor(createPanningProcessor(), view);
}

void KVViewer::actionZoomOut_triggered() { actionZoomOut_triggered(true); }

void KVViewer::actionZoomOut_triggered(bool checked)
{
    GraphicsView* view = m_viewManager->getActiveGraphicsView();
    if (view == nullptr)
        return;
    if (checked)
        setEventProcessor(new ZoomOutProcessor(this), view);
    else
        setEventProcessor(createPanningProcessor(), view);
}

void KVViewer::actionZoomToExtent_triggered(bool) { actionZoomToExtent_triggered(); }

void KVViewer::actionZoomToExtent_triggered()
{
    if (GraphicsView* view = m_viewManager->getActiveGraphicsView())
        view->zoomToExtent();
}

void KVViewer::actionZoom1To1_triggered(bool) { actionZoom1To1_triggered(); }

void KVViewer::actionZoom1To1_triggered()
{
    if (GraphicsView* view = m_viewManager->getActiveGraphicsView())
        view->zoom1To1();
}

// Rebuilds the menu each time it is about to open, so it needs no notice of opened, closed or
// renamed windows. clear() deletes the entries the menu owns; the two fixed actions belong to the
// window, survive it and are put back.
void KVViewer::updateWindowMenu()
{
    menuWindow->clear();
    menuWindow->addAction(actionClose_All);
    menuWindow->addAction(actionTile_Views);
    const QList<QMdiSubWindow*> windows = m_viewManager->subWindowList(QMdiArea::CreationOrder);
    GraphicsView* active = nullptr;
    if (!windows.isEmpty())
    {
        menuWindow->addSeparator();
        active = m_viewManager->getActiveGraphicsView();
    }
    for (qsizetype i = 0; i < windows.size(); ++i)
    {
        GraphicsView* view = m_viewManager->getGraphicsView(windows.at(i));
        if (view == nullptr)
            continue;
        // The ampersand makes the first digit the keyboard mnemonic. The title is filled in last,
        // so a percent sign in it is not taken for a placeholder.
        QAction* entry =
            menuWindow->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(view->windowTitle()));
        entry->setCheckable(true);
        if (active != nullptr)
            entry->setChecked(view == active);
        connect(entry, &QAction::triggered, m_windowMapper, qOverload<>(&QSignalMapper::map));
        // The mapper forgets an entry when it is destroyed, so mappings of earlier menus need no
        // removal.
        m_windowMapper->setMapping(entry, windows.at(i));
    }
}

void KVViewer::setActiveSubWindow(QWidget* window)
{
    if (auto* subWindow = qobject_cast<QMdiSubWindow*>(window))
        m_viewManager->setActiveSubWindow(subWindow);
}

// There can be no active view while windows are still open; the last tool box then stays in place
// but disabled. It is taken out when no sub window is left.
void KVViewer::activeGraphicsViewChanged(GraphicsView* view)
{
    if (view != nullptr)
        m_toolBarContainer->setToolWidget(view->getToolBoxWidget());
    else if (m_viewManager->subWindowList().isEmpty())
        m_toolBarContainer->setToolWidget(nullptr);
    // Comes after the swap, so that it reaches the new tool widget.
    enableViewActions(view);
}

void KVViewer::updateStatusBarInfo(GraphicsView* view, GraphicsViewEventProcessor*)
{
    if (view == nullptr)
        return;
    QString text;
    // The second question tells apart two failures: if image coordinates exist but the chosen mode
    // has none, the label says so; if there are no coordinates at all, it is cleared.
    if (!view->getStatusInfo(m_coordinateMode, text))
    {
        QString imageText;
        if (view->getStatusInfo(IMAGE_COORDS, imageText))
            text = toTranslatedQString("not available");
    }
    m_coordinateLabel->setText(text);
}

void KVViewer::showCoordinatesToggled(bool checked)
{
    auto* mode = qobject_cast<QAction*>(sender());
    if (mode == nullptr)
        return;
    if (!checked)
    {
        // One mode is always chosen: clicking the chosen one keeps it.
        const QSignalBlocker blocker(mode);
        mode->setChecked(true);
        return;
    }
    m_coordinateButton->setText(mode->text());
    m_coordinateMode = toWString(mode->data().toString());
    for (QAction* other : m_coordinateMenu->actions())
        if (other != mode)
        {
            // Without the blocker, unchecking would call this slot again, and that call would
            // check the entry once more.
            const QSignalBlocker blocker(other);
            other->setChecked(false);
        }
}

// The signal goes out while the window still exists; accepting the event then leads to its
// deletion through WA_DeleteOnClose.
void KVViewer::closeEvent(QCloseEvent* event)
{
    emit closing(this);
    event->accept();
}

void KVViewer::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() != nullptr && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void KVViewer::dropEvent(QDropEvent* event)
{
    if (event->mimeData() == nullptr || !event->mimeData()->hasUrls())
        return;
    for (const QUrl& url : event->mimeData()->urls())
    {
        // toLocalFile gives an empty string for a URL that is not a local file, such as a web
        // address. Each existing file starts an opening of its own, so the views appear in the
        // order in which the openings finish.
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && UTILITIES::fileExists(toWString(path)))
            openImageFile(path);
    }
    event->acceptProposedAction();
}
} // namespace Viewer
