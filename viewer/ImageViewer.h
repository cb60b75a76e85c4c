#pragma once

#include "GraphicsView.h"
#include "ImageDataReadThread.h"
#include "imaging/Image.h"
#include "imaging/ImageInfo.h"
#include "imaging/PixelModifierFormat.h"

#include <QImage>
#include <QStringList>

#include <memory>

class QComboBox;
class QStackedWidget;

namespace Viewer
{
// The view of one opened image. It chooses the bands and the display stretch the image starts
// with, has the visible region read at screen resolution by its reading thread whenever the
// region changes, paints the result, shows a rescaled copy of the last picture while a new zoom
// level is read, reports map coordinates and applies the choices of its tool-box tabs.
//
// The band selection the view shows lives in the view (and in the modifier it hands to the
// reading thread): the image's own selection is changed by the reading thread between reads.
class ImageViewer : public GraphicsView
{
    Q_OBJECT

public:
    explicit ImageViewer(std::shared_ptr<IMAGING::Image> image);
    ~ImageViewer() override;

    bool getStatusInfo(const UTILITIES::String& key, QString& text) override;
    QWidget* getToolBoxWidget() override;
    float getContentWidth(float zoomFactor) const override;
    float getContentHeight(float zoomFactor) const override;
    // Has the visible region read, or remembers it while a read runs (only the latest waits).
    void updateView() override;
    // Shows the last picture rescaled at once (below a ratio of 3) and cancels a running read
    // whose picture the new zoom makes useless.
    void setZoomFactor(float zoomFactor) override;
    void closeEvent(QCloseEvent* event) override;

    // The "LINEAR_LUT" format over the image's value range, to 8 bit.
    IMAGING::PixelModifierFormat createDefaultDisplayFormat() const;
    // False, and the previous modifier in force, when the modifier cannot be made or the reading
    // thread rejects it.
    bool rebuildPixelModifier(const IMAGING::PixelModifierFormat& format);
    // Position in the band selection (0 red or grey, 1 green, 2 blue) and entry of the band
    // lists, which leave out the alpha band.
    void setChannel(int position, int entry);

    QWidget* createBandSelectionTab(QString& title);
    void fillBandComboBox(const QStringList& names, QComboBox* comboBox);
    QWidget* createDataScalingTab();

    const IMAGING::ImageInfo::BandSelection& getBandSelection() const
    {
        return m_info.getBandSelection();
    }
    std::int32_t getAlphaMode() const { return m_alphaMode; }
    const std::shared_ptr<IMAGING::Image>& getImage() const { return m_image; }
    ImageDataReadThread& getReadThread() { return m_readThread; }
    // Null before the first picture arrives. During a zoom preview it is the picture read last;
    // only a part of it may be shown.
    const QImage* getShownImage() const { return m_shownImage.get(); }
    UTILITIES::Point2D getShownPosition() const
    {
        return UTILITIES::Point2D(m_shownTarget.x(), m_shownTarget.y());
    }
    bool isReading() const { return m_reading; }

public slots:
    void readThread_finnished();
    void redChannelChanged(int index);
    void greenChannelChanged(int index);
    void blueChannelChanged(int index);
    void dataScalingTypeChanged(int index);
    void pixelModifierFormatChanged(IMAGING::PixelModifierFormat format);
    void alphaChannelStateChanged(int state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Region
    {
        UTILITIES::Point2D viewTopLeft;
        UTILITIES::Point2D viewBottomRight;
        UTILITIES::Point2D imageTopLeft;
        UTILITIES::Point2D imageBottomRight;

        bool sameAs(const Region& other) const;
    };

    void startRead(const Region& region);
    // Sets the band selection and alpha mode when a modifier for them is accepted; otherwise
    // nothing changes.
    bool changeBands(const IMAGING::ImageInfo::BandSelection& selection, std::int32_t alphaMode,
                     const IMAGING::PixelModifierFormat& format);
    void cancelRead();
    QStringList bandNames() const;
    // The band index of a band-list entry, -1 when there is none.
    int bandOfEntry(int entry) const;
    int entryOfBand(int band) const;
    std::int32_t epsgCode() const;

    std::shared_ptr<IMAGING::Image> m_image;
    IMAGING::ImageInfo m_info;
    ImageDataReadThread m_readThread;
    Region m_pendingRegion;
    Region m_lastRegion;
    bool m_updatePending = false;
    bool m_closing = false;
    bool m_reading = false;
    bool m_zooming = false;
    std::int32_t m_alphaMode = 1;
    std::int32_t m_paletteMode = 1;
    // The last picture read and where it is painted: m_shownSource of it (pixels of the picture)
    // into m_shownTarget (view coordinates). A zoom preview only moves and scales the target
    // and crops the source, so zooming allocates no picture.
    PictureStore m_shownStore;
    std::unique_ptr<QImage> m_shownImage;
    QRectF m_shownSource;
    QRectF m_shownTarget;
    QStackedWidget* m_scalingPages = nullptr;
    bool m_discardResult = false;
};
} // namespace Viewer
