/*
 * Shows one image in a zoomable view by reading the visible part of it on a worker thread.
 * updateView turns the scroll position into a whole-pixel region and passes it to startRead, or
 * parks it while a read runs; the finished signal comes back queued to readThread_finnished, which
 * swaps in the picture and starts the parked region. paintEvent draws the picture held at the
 * moment, and setZoomFactor stretches it until the new read is in. Band, alpha and scaling choices
 * reach the read thread as a new pixel modifier, followed by updateView.
 */
#include "ImageViewer.h"

#include "LinearLUTParameters.h"
#include "ToolBarTab.h"
#include "ToolBarTabGroupBox.h"
#include "ToolBoxCreation.h"
#include "ViewerText.h"
#include "imaging/DataTypes.h"
#include "imaging/GeoHelper.h"
#include "imaging/LookupTable.h"
#include "imaging/PixelModifierInput.h"
#include "imaging/PixelModifierRegistry.h"
#include "utilities/StringHelpers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

namespace Viewer
{
namespace
{
const UTILITIES::String STATUS_GEO_COORDS = UTXT("STATUS_GEO_COORDS");

// EPSG 4326 counts in degrees, where the sixth decimal is about 0.11 m on the ground. Other codes,
// and an unknown one, get two decimals.
int decimalsFor(std::int32_t epsg) { return epsg == 4326 ? 6 : 2; }

bool samePoint(const UTILITIES::Point2D& a, const UTILITIES::Point2D& b)
{
    return a.x() == b.x() && a.y() == b.y();
}

double cutAndLimit(double value, std::uint32_t limit)
{
    const double whole = std::trunc(value);
    return std::min(std::max(whole, 0.0), static_cast<double>(limit));
}

QLabel* valueLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel* nameLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}
} // namespace

ImageViewer::ImageViewer(std::shared_ptr<IMAGING::Image> image)
    : m_image(image), m_info(image->getImageInfo()), m_readThread(image)
{
    m_image->setProgressHandler(this);

    IMAGING::ImageInfo::BandSelection selection = m_info.getBandSelection();
    const std::int32_t alpha = m_info.getAlphaBandIndex();
    // firstColour becomes the lowest band that is not alpha: 0 as a rule, 1 when alpha is band 0.
    // It stands in for alpha wherever the default choice below would show alpha as a colour.
    std::uint16_t firstColour = 0;
    if (m_info.hasAlphaChannel())
        while (firstColour < m_info.getBandCount() && firstColour == alpha)
            ++firstColour;
    // More than three bands cannot be shown as three colours, so the zero-based bands 3, 2 and 1
    // are taken for red, green and blue. If alpha is band 3, the choice becomes {0, 2, 1}.
    if (selection.size() > 3)
    {
        selection = {3, 2, 1};
        for (auto& band : selection)
            if (band == alpha)
                band = firstColour;
    }
    // Bands that carry a colour interpretation override the positions set so far; bands without
    // one leave them alone. Bands marked blue, green and red in this order end as {2, 1, 0}. If
    // two bands claim the same colour, the later one wins.
    if (selection.size() == 3)
    {
        const auto& bands = m_info.getBandInfos();
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            if (!bands[b].colorInterpretation.m_isSet)
                continue;
            switch (bands[b].colorInterpretation.m_value)
            {
            case IMAGING::CI_RED:
                selection[0] = static_cast<std::uint16_t>(b);
                break;
            case IMAGING::CI_GREEN:
                selection[1] = static_cast<std::uint16_t>(b);
                break;
            case IMAGING::CI_BLUE:
                selection[2] = static_cast<std::uint16_t>(b);
                break;
            default:
                break;
            }
        }
    }
    else if (selection.size() == 2)
        // Two bands without the alpha channel applied make no picture: show the first band.
        selection = {firstColour};
    if (selection != m_info.getBandSelection())
    {
        m_image->setBandSelection(selection);
        m_info.setBandSelection(m_image->getImageInfo().getBandSelection());
    }

    rebuildPixelModifier(createDefaultDisplayFormat());
    // Queued, so the slot runs in the view's thread between its other events, and the members it
    // shares with updateView need no lock.
    connect(&m_readThread, &ImageDataReadThread::readFinished, this,
            &ImageViewer::readThread_finnished, Qt::QueuedConnection);
}

ImageViewer::~ImageViewer()
{
    // A view destroyed without a close (its window went) still must not leave a read running on
    // the image it shares.
    disconnect(&m_readThread, &ImageDataReadThread::readFinished, this,
               &ImageViewer::readThread_finnished);
    // Cancelling first shortens the wait. The thread must be idle before the members it works with
    // are destroyed.
    cancelRead();
    m_readThread.waitForIdle();
    // Another view of the same image may have registered itself since; its registration must stay.
    if (m_image->getProgressHandler() == this)
        m_image->resetProgressHandler();
}

float ImageViewer::getContentWidth(float zoomFactor) const
{
    return static_cast<float>(m_info.getWidth()) * zoomFactor;
}

float ImageViewer::getContentHeight(float zoomFactor) const
{
    return static_cast<float>(m_info.getHeight()) * zoomFactor;
}

std::int32_t ImageViewer::epsgCode() const
{
    const auto& mapInfo = m_info.getMapInfo();
    if (mapInfo.m_isSet && mapInfo.m_value.epsgCode.m_isSet)
        return mapInfo.m_value.epsgCode.m_value;
    return m_info.getEpsgCode().m_isSet ? m_info.getEpsgCode().m_value : IMAGING::NO_EPSG_CODE;
}

// Answers false and leaves text untouched when the image cannot turn the mouse position into map
// coordinates, so the caller can show something else.
bool ImageViewer::getStatusInfo(const UTILITIES::String& key, QString& text)
{
    if (key != STATUS_GEO_COORDS)
        return GraphicsView::getStatusInfo(key, text);
    UTILITIES::Point2D map;
    if (!m_image->pixelToMap(getMousePosition().imagePos, map))
        return false;
    const int decimals = decimalsFor(epsgCode());
    text = QStringLiteral("%1 / %2").arg(map.x(), 0, 'f', decimals).arg(map.y(), 0, 'f', decimals);
    return true;
}

// Builds the tabs on the first call and returns the same widget afterwards, so the choices made in
// it last. A palette image gets no scaling tab, which leaves m_scalingPages null.
QWidget* ImageViewer::getToolBoxWidget()
{
    if (m_toolBoxWidget != nullptr)
        return m_toolBoxWidget;
    QTabWidget* tabs = createToolBoxTabWidget();
    QString title;
    QWidget* bands = createBandSelectionTab(title);
    tabs->addTab(bands, title);
    if (!m_info.isPaletteImage())
        tabs->addTab(createDataScalingTab(), toTranslatedQString("Data scaling"));
    m_toolBoxWidget = tabs;
    return m_toolBoxWidget;
}

void ImageViewer::updateView()
{
    // While setZoomFactor runs, the shown picture still lies in the old zoom's coordinates, so an
    // update asked for by the base class is ignored. setZoomFactor calls this method itself once
    // the preview is in place.
    if (m_closing || m_zooming)
        return;
    const double z = getZoomFactor();
    if (!(z > 0.0))
        return;
    const UTILITIES::Point2D scroll = getScrollPosition();
    Region region;
    region.viewTopLeft = scroll;
    region.viewBottomRight =
        UTILITIES::Point2D(scroll.x() + getViewportWidth(), scroll.y() + getViewportHeight());
    const UTILITIES::Point2D topLeft = viewToImage(region.viewTopLeft);
    const UTILITIES::Point2D bottomRight = viewToImage(region.viewBottomRight);
    region.imageTopLeft = UTILITIES::Point2D(cutAndLimit(topLeft.x(), m_info.getWidth()),
                                             cutAndLimit(topLeft.y(), m_info.getHeight()));
    // Adding 1 before the cut makes the end exclusive and takes in a partly visible last pixel:
    // corners at 50.5 and 150.5 give the range 50 to 151, so pixels 50 to 150 are read.
    region.imageBottomRight =
        UTILITIES::Point2D(cutAndLimit(bottomRight.x() + 1.0, m_info.getWidth()),
                           cutAndLimit(bottomRight.y() + 1.0, m_info.getHeight()));
    // The view corners are derived again from the whole-pixel image corners, so that the picture
    // starts and ends at pixel edges and not inside a pixel.
    region.viewTopLeft = imageToView(region.imageTopLeft);
    region.viewBottomRight = imageToView(region.imageBottomRight);
    // A later call overwrites a region that is still waiting, so scrolling during a read leaves
    // one region to catch up with, not a queue.
    if (m_reading)
    {
        m_pendingRegion = region;
        m_updatePending = true;
    }
    else
    {
        m_updatePending = false;
        startRead(region);
    }
    update();
}

// All four corners count: the same image pixels at another zoom have other view corners and need a
// new picture. Exact comparison will do, because an unchanged view repeats the same calculation.
bool ImageViewer::Region::sameAs(const Region& other) const
{
    return samePoint(viewTopLeft, other.viewTopLeft) &&
           samePoint(viewBottomRight, other.viewBottomRight) &&
           samePoint(imageTopLeft, other.imageTopLeft) &&
           samePoint(imageBottomRight, other.imageBottomRight);
}

void ImageViewer::startRead(const Region& region)
{
    m_lastRegion = region;
    // An empty region arises when the view lies wholly beside the image and both corners are
    // clamped to the same edge. It is remembered as the last region but starts no read, so
    // m_reading stays false.
    if (region.imageBottomRight.x() <= region.imageTopLeft.x() ||
        region.imageBottomRight.y() <= region.imageTopLeft.y())
        return;
    setCanceled(false);
    setStatus(UTILITIES::translate("Reading image data ... "));
    m_readThread.setRegion(region.viewTopLeft, region.viewBottomRight, region.imageTopLeft,
                           region.imageBottomRight);
    m_reading = true;
    m_readThread.requestRead();
}

// Raises the flag just while a read runs; otherwise it would stay up with no finished read to
// clear it. It returns without waiting for the read to end.
void ImageViewer::cancelRead()
{
    if (m_reading)
        setCanceled(true);
}

void ImageViewer::readThread_finnished()
{
    // A call queued before closeEvent disconnected the signal can still be delivered; m_closing
    // turns it away.
    if (m_closing)
        return;
    m_reading = false;
    const bool succeeded = m_readThread.hasSucceeded();
    const bool canceled = isCanceled();
    setCanceled(false);
    // The picture is dropped if the zoom was changed since the last finished read and a newer
    // region waits to replace it. With nothing waiting it is shown.
    const bool shown = succeeded && !(m_updatePending && m_discardResult);
    // A window shown or resized during the read may ask again for the region just read, with
    // nothing else changed: no need to read it twice.
    if (shown && m_updatePending && m_pendingRegion.sameAs(m_lastRegion) &&
        !m_readThread.hasNewModifier())
        m_updatePending = false;
    if (shown)
    {
        // The read's picture and its memory become the shown one; the picture shown so far
        // goes back to the thread for its next read. Nothing is copied.
        if (m_readThread.exchangePicture(m_shownStore, m_shownImage) && m_shownImage)
        {
            const UTILITIES::Point2D position = m_readThread.getImagePosition();
            m_shownSource = QRectF(QPointF(0.0, 0.0), QSizeF(m_shownImage->size()));
            m_shownTarget = QRectF(QPointF(position.x(), position.y()),
                                   QSizeF(m_shownImage->size()));
        }
    }
    if (m_updatePending)
    {
        m_updatePending = false;
        startRead(m_pendingRegion);
    }
    else if (canceled && !succeeded)
        // A cancelled read with nothing newer waiting: the region on screen is still unread.
        startRead(m_lastRegion);
    else
        setStatus(
            UTILITIES::translate(succeeded ? "Image data loaded." : "Reading image data failed."));
    m_discardResult = false;
    update();
}

void ImageViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const UTILITIES::Point2D scroll = getScrollPosition();
    const QRect visible(static_cast<int>(scroll.x()), static_cast<int>(scroll.y()),
                        static_cast<int>(getViewportWidth()),
                        static_cast<int>(getViewportHeight()));
    // Transparent pixels show the background.
    painter.fillRect(visible, getBackgroundColor());
    if (!m_shownImage)
        return;
    // Equal sizes, as after a read, are drawn pixel for pixel at a whole position. A zoom preview
    // has different sizes and is scaled by the painter.
    if (m_shownSource.size() == m_shownTarget.size())
        painter.drawImage(m_shownTarget.topLeft().toPoint(), *m_shownImage,
                          m_shownSource.toRect());
    else
        painter.drawImage(m_shownTarget, *m_shownImage, m_shownSource);
}

// Changes the zoom and bridges the time until the new read with a scaled part of the old picture.
// The previous factor has to be taken before the base class replaces it.
void ImageViewer::setZoomFactor(float zoomFactor)
{
    const float previous = getZoomFactor();
    const float ratio = zoomFactor / previous;
    // The running read's picture is of the old zoom: no use waiting for it.
    cancelRead();
    m_discardResult = true;
    m_zooming = true;
    GraphicsView::setZoomFactor(zoomFactor);
    m_zooming = false;
    if (m_shownImage)
    {
        // The preview crops what lands in the viewport out of the shown part and scales it with
        // the zoom; beyond a factor of 3 it would be too coarse to be of use.
        const UTILITIES::Point2D scroll = getScrollPosition();
        // The scroll position is already that of the new zoom. Dividing by the ratio takes the
        // viewport back to the old view coordinates, in which m_shownTarget still lies.
        const QRectF viewport(scroll.x() / ratio, scroll.y() / ratio,
                              getViewportWidth() / ratio, getViewportHeight() / ratio);
        const QRectF part = viewport.intersected(m_shownTarget);
        // Without a usable part the picture is dropped and the background shows until the read
        // ends. The test for an empty target also protects the divisions below from a zero width
        // or height.
        if (ratio >= 3.0f || part.isEmpty() || m_shownTarget.isEmpty())
            m_shownImage.reset();
        else
        {
            // Example: zoom 1 to 2, a picture 400 wide at x 100, new scroll x 300, viewport width
            // 400. In old coordinates the viewport is 150 to 350 and sx is 1, so the source
            // becomes x 50, width 200, and the target x 300, width 400. After this sx would be 0.5
            // for the next zoom, which keeps the mapping right when several zooms follow each
            // other without a read between them.
            const double sx = m_shownSource.width() / m_shownTarget.width();
            const double sy = m_shownSource.height() / m_shownTarget.height();
            m_shownSource = QRectF(m_shownSource.x() + (part.x() - m_shownTarget.x()) * sx,
                                   m_shownSource.y() + (part.y() - m_shownTarget.y()) * sy,
                                   part.width() * sx, part.height() * sy);
            m_shownTarget = QRectF(part.x() * ratio, part.y() * ratio, part.width() * ratio,
                                   part.height() * ratio);
        }
    }
    updateView();
}

// A running read has to be over before the close is accepted, since the view may be destroyed
// after that. m_closing is set first so that updateView starts nothing new in the meantime.
void ImageViewer::closeEvent(QCloseEvent* event)
{
    m_updatePending = false;
    m_closing = true;
    if (m_reading)
    {
        disconnect(&m_readThread, &ImageDataReadThread::readFinished, this,
                   &ImageViewer::readThread_finnished);
        setStatus(UTILITIES::translate("Closing, please wait ... "));
        setCanceled(true);
        m_readThread.waitForIdle();
        // With the signal cut, readThread_finnished no longer clears this, so it is done here once
        // the thread is idle.
        m_reading = false;
    }
    event->accept();
}

// Fills the parameters in a copy of the registered lookup-table format, so the registry keeps its
// own values. If the registry has no such entry, a default-constructed format is returned.
IMAGING::PixelModifierFormat ImageViewer::createDefaultDisplayFormat() const
{
    const auto& formats = IMAGING::getPixelModifierFormats();
    auto found = formats.find(IMAGING::LookupTable::FORMAT_NAME);
    if (found == formats.end())
        return IMAGING::PixelModifierFormat();
    IMAGING::PixelModifierFormat format = found->second;
    UTILITIES::Settings& parameters = format.getParameters();
    parameters.setValue(IMAGING::LookupTable::TARGET_DATATYPE, UTXT("1"), true);
    parameters.setValue(IMAGING::LookupTable::MIN_VALUE,
                        UTILITIES::toString(static_cast<double>(m_info.getMinValue())), true);
    parameters.setValue(IMAGING::LookupTable::MAX_VALUE,
                        UTILITIES::toString(static_cast<double>(m_info.getMaxValue())), true);
    return format;
}

bool ImageViewer::rebuildPixelModifier(const IMAGING::PixelModifierFormat& format)
{
    const IMAGING::PixelModifierInput input(m_info, format, &m_alphaMode, &m_paletteMode);
    return m_readThread.setPixelModifier(IMAGING::createPixelModifier(input));
}

// Builds the modifier from a changed copy of m_info and takes over the selection and alpha mode
// after the thread has accepted it. A refusal therefore leaves m_info, m_alphaMode and the
// modifier in use in agreement.
bool ImageViewer::changeBands(const IMAGING::ImageInfo::BandSelection& selection,
                              std::int32_t alphaMode, const IMAGING::PixelModifierFormat& format)
{
    IMAGING::ImageInfo info = m_info;
    info.setBandSelection(selection);
    const IMAGING::PixelModifierInput input(info, format, &alphaMode, &m_paletteMode);
    if (!m_readThread.setPixelModifier(IMAGING::createPixelModifier(input)))
        return false;
    m_info = info;
    m_alphaMode = alphaMode;
    return true;
}

// Names carry the band's own number counted from 1, so a skipped alpha band leaves a gap: three
// bands with alpha at index 1 give "Band 1" and "Band 3".
QStringList ImageViewer::bandNames() const
{
    QStringList names;
    const QString band = toTranslatedQString("Band");
    for (std::uint32_t i = 0; i < m_info.getBandCount(); ++i)
        if (static_cast<std::int32_t>(i) != m_info.getAlphaBandIndex())
            names << band + QStringLiteral(" %1").arg(i + 1);
    return names;
}

// With three bands and alpha at index 1, entry 0 is band 0, entry 1 is band 2, and entry 2 gives
// -1.
int ImageViewer::bandOfEntry(int entry) const
{
    if (entry < 0)
        return -1;
    int seen = 0;
    for (std::uint32_t i = 0; i < m_info.getBandCount(); ++i)
    {
        if (static_cast<std::int32_t>(i) == m_info.getAlphaBandIndex())
            continue;
        if (seen++ == entry)
            return static_cast<int>(i);
    }
    return -1;
}

// The reverse of bandOfEntry. The alpha band and a band outside the image have no entry and give
// -1, which clears a combo box when set as its index.
int ImageViewer::entryOfBand(int band) const
{
    int entry = 0;
    for (int i = 0; i < static_cast<int>(m_info.getBandCount()); ++i)
    {
        if (i == m_info.getAlphaBandIndex())
            continue;
        if (i == band)
            return entry;
        ++entry;
    }
    return -1;
}

void ImageViewer::setChannel(int position, int entry)
{
    const int band = bandOfEntry(entry);
    const auto& current = m_info.getBandSelection();
    // A cleared combo box sends entry -1, and a selection of one band has no position 1 or 2. Both
    // end here without a change.
    if (band < 0 || position < 0 || static_cast<std::size_t>(position) >= current.size())
        return;
    IMAGING::ImageInfo::BandSelection selection = current;
    selection[static_cast<std::size_t>(position)] = static_cast<std::uint16_t>(band);
    if (changeBands(selection, m_alphaMode, m_readThread.getPixelModifierFormat()))
        updateView();
}

void ImageViewer::redChannelChanged(int index) { setChannel(0, index); }

void ImageViewer::greenChannelChanged(int index) { setChannel(1, index); }

void ImageViewer::blueChannelChanged(int index) { setChannel(2, index); }

// Mode 0 means that the alpha band is applied, 1 that it is not. Checking the box puts alpha at
// the end of the selection: {0, 1, 2} with alpha band 3 becomes {0, 1, 2, 3}. Unchecking takes the
// last entry off again, so alpha has to stay last.
void ImageViewer::alphaChannelStateChanged(int state)
{
    if (!m_info.hasAlphaChannel())
        return;
    IMAGING::ImageInfo::BandSelection selection = m_info.getBandSelection();
    std::int32_t alphaMode = 1;
    if (state == Qt::Checked)
    {
        if (m_alphaMode == 0)
            return;
        alphaMode = 0;
        selection.push_back(static_cast<std::uint16_t>(m_info.getAlphaBandIndex()));
    }
    else
    {
        if (m_alphaMode != 0 || selection.size() < 2)
            return;
        selection.pop_back();
    }
    if (changeBands(selection, alphaMode, m_readThread.getPixelModifierFormat()))
        updateView();
}

// Page numbers and combo box entries match because createDataScalingTab adds both in the same
// loop. Images without that tab have no pages and return here.
void ImageViewer::dataScalingTypeChanged(int index)
{
    if (m_scalingPages == nullptr)
        return;
    m_scalingPages->setCurrentIndex(index);
    updateView();
}

void ImageViewer::pixelModifierFormatChanged(IMAGING::PixelModifierFormat format)
{
    rebuildPixelModifier(format);
    updateView();
}

void ImageViewer::fillBandComboBox(const QStringList& names, QComboBox* comboBox)
{
    for (const QString& name : names)
        comboBox->addItem(name, QVariant());
}

QWidget* ImageViewer::createBandSelectionTab(QString& title)
{
    ToolBarTab* tab = createToolBarTab();
    QGridLayout* grid = tab->getLayout();
    const QStringList names = bandNames();
    const auto& selection = m_info.getBandSelection();

    ToolBarTabGroupBox* bandBox = createToolBarTabGroupBox(toTranslatedQString("Band selection"));
    QGridLayout* bandGrid = bandBox->getLayout();
    // Adds one labelled combo box and ties it to a slot. A position past the end of the selection,
    // such as the 99 below, sets no entry, so the box stays on the first item added.
    auto addCombo = [&](int row, const QString& label, const char* style, const char* name,
                        std::size_t position, void (ImageViewer::*slot)(int))
    {
        auto* text = new QLabel(label);
        text->setStyleSheet(QString::fromLatin1(style));
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        bandGrid->addWidget(text, row, 0);
        auto* combo = new QComboBox();
        combo->setObjectName(QString::fromLatin1(name));
        combo->setMaximumHeight(15);
        fillBandComboBox(names, combo);
        if (position < selection.size())
            combo->setCurrentIndex(entryOfBand(selection[position]));
        bandGrid->addWidget(combo, row, 1);
        // Connected after the entry is set, so that building the tab does not change the bands.
        connect(combo, &QComboBox::currentIndexChanged, this, slot);
    };
    // One or two bands give a single choice. It uses the red slot because grey sits at position 0
    // of the selection.
    if (m_info.getBandCount() <= 2)
    {
        const bool palette = m_info.isPaletteImage();
        title = toTranslatedQString(palette ? "Indexed Image" : "Panchromatic Image");
        addCombo(0, toTranslatedQString(palette ? "Index" : "Pan"), "color:black;", "cB_Band", 0,
                 &ImageViewer::redChannelChanged);
    }
    else
    {
        title = toTranslatedQString("Multispectral Image");
        const bool three = selection.size() == 3;
        addCombo(0, toTranslatedQString("Red"), "color:red;", "cB_Red", three ? 0 : 99,
                 &ImageViewer::redChannelChanged);
        addCombo(1, toTranslatedQString("Green"), "color:green;", "cB_Green", three ? 1 : 99,
                 &ImageViewer::greenChannelChanged);
        addCombo(2, toTranslatedQString("Blue"), "color:blue;", "cB_Blue", three ? 2 : 99,
                 &ImageViewer::blueChannelChanged);
    }
    if (m_info.hasAlphaChannel())
    {
        auto* alpha = new QCheckBox(toTranslatedQString("Apply\nAlpha channel"));
        alpha->setObjectName(QStringLiteral("chB_Alpha"));
        alpha->setCheckState(Qt::Unchecked);
        bandGrid->addWidget(alpha, 0, 2, 2, 1);
        m_alphaMode = 1;
        connect(alpha, &QCheckBox::stateChanged, this, &ImageViewer::alphaChannelStateChanged);
    }
    grid->addWidget(bandBox, 0, 0);

    ToolBarTabGroupBox* infoBox = createToolBarTabGroupBox(
        toTranslatedQString("Image information") +
        QStringLiteral(" (%1)").arg(toQString(m_info.getFormatDescription())));
    QGridLayout* infoGrid = infoBox->getLayout();
    infoGrid->addWidget(nameLabel(toTranslatedQString("Width x Height:")), 0, 0);
    infoGrid->addWidget(
        valueLabel(QStringLiteral("%1 x %2").arg(m_info.getWidth()).arg(m_info.getHeight())), 0, 1);
    infoGrid->addWidget(nameLabel(toTranslatedQString("Number of Bands:")), 1, 0);
    const QString bandCount = m_info.hasAlphaChannel()
                                  ? QStringLiteral("%1 %2")
                                        .arg(m_info.getBandCount() - 1)
                                        .arg(toTranslatedQString("( + Alpha channel)"))
                                  : QStringLiteral("%1").arg(m_info.getBandCount());
    infoGrid->addWidget(valueLabel(bandCount), 1, 1);
    infoGrid->addWidget(nameLabel(toTranslatedQString("Data type:")), 2, 0);
    infoGrid->addWidget(
        valueLabel(toTranslatedQString(IMAGING::getDataTypeName(m_info.getDataType()))), 2, 1);
    grid->addWidget(infoBox, 0, 1);

    ToolBarTabGroupBox* geoBox = createToolBarTabGroupBox(toTranslatedQString("Geo information"));
    QGridLayout* geoGrid = geoBox->getLayout();
    const IMAGING::MapInfoStruct mapInfo = m_info.getMapInfo().m_value;
    const std::int32_t epsg = epsgCode();
    const int decimals = decimalsFor(epsg);
    auto pair = [decimals](double x, double y)
    { return QStringLiteral("%1 / %2").arg(x, 0, 'f', decimals).arg(y, 0, 'f', decimals); };
    geoGrid->addWidget(nameLabel(toTranslatedQString("EPSG: ")), 0, 0);
    const QString epsgText = epsg != IMAGING::NO_EPSG_CODE
                                 ? QStringLiteral("%1").arg(epsg) + QStringLiteral("  ") +
                                       toTranslatedQString("Unit: ") +
                                       toQString(IMAGING::getMapUnitName(mapInfo.mapUnit))
                                 : toTranslatedQString("Unknown");
    geoGrid->addWidget(valueLabel(epsgText), 0, 1);
    // The lower right is taken from the index of the last pixel, so a 100 x 50 image converts (99,
    // 49) and not (100, 50).
    UTILITIES::Point2D lowerRight;
    IMAGING::GeoHelper::pixelToMap(
        UTILITIES::Point2D(static_cast<double>(m_info.getWidth()) - 1.0,
                           static_cast<double>(m_info.getHeight()) - 1.0),
        lowerRight, mapInfo);
    geoGrid->addWidget(nameLabel(toTranslatedQString("UL: ")), 1, 0);
    geoGrid->addWidget(valueLabel(pair(mapInfo.originX, mapInfo.originY)), 1, 1);
    geoGrid->addWidget(nameLabel(toTranslatedQString("LR: ")), 2, 0);
    geoGrid->addWidget(valueLabel(pair(lowerRight.x(), lowerRight.y())), 2, 1);
    geoGrid->addWidget(nameLabel(toTranslatedQString("Pixel size: ")), 3, 0);
    geoGrid->addWidget(
        valueLabel(pair(std::fabs(mapInfo.pixelSizeX), std::fabs(mapInfo.pixelSizeY))), 3, 1);
    grid->addWidget(geoBox, 0, 2);
    grid->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    return tab;
}

QWidget* ImageViewer::createDataScalingTab()
{
    ToolBarTab* tab = createToolBarTab();
    auto* combo = new QComboBox();
    combo->setObjectName(QStringLiteral("cB_DataScaling"));
    combo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_scalingPages = new QStackedWidget();
    for (const auto& [name, format] : IMAGING::getPixelModifierFormats())
    {
        if (name != IMAGING::LookupTable::FORMAT_NAME)
            continue;
        combo->addItem(toTranslatedQString(format.getDisplayName()), toQString(name));
        auto* parameters = new LinearLUTParameters(toTranslatedQString("Parameters"),
                                                   createDefaultDisplayFormat(), m_info);
        m_scalingPages->addWidget(parameters);
        connect(parameters, &LinearLUTParameters::pixelModifierFormatChanged, this,
                &ImageViewer::pixelModifierFormatChanged);
    }
    // The entry's data holds the untranslated format name, so the modifier in use is found
    // whatever language the displayed name is in.
    const int current = combo->findData(toQString(m_readThread.getPixelModifierName()),
                                        Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (current >= 0)
    {
        combo->setCurrentIndex(current);
        // The signal is not connected yet, so the page is switched by hand.
        dataScalingTypeChanged(current);
    }
    connect(combo, &QComboBox::currentIndexChanged, this, &ImageViewer::dataScalingTypeChanged);
    QGridLayout* grid = tab->getLayout();
    grid->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
    grid->addWidget(combo, 1, 0);
    grid->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    grid->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    grid->addWidget(m_scalingPages, 0, 1, 3, 1);
    return tab;
}
} // namespace Viewer
