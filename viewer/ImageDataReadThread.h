#pragma once

#include "PictureStore.h"
#include "imaging/Image.h"
#include "imaging/ImageBuffer.h"
#include "imaging/PixelModifier.h"
#include "imaging/PixelModifierFormat.h"
#include "utilities/Point2D.h"

#include <QImage>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <memory>

namespace Viewer
{
// Reads the region a view shows, at screen resolution, passes it through the view's display
// stretch and converts the 8-bit result into the ARGB picture the view paints. One read per
// region, asked for by requestRead(); the view takes the picture when readFinished() arrives.
// The thread lives as long as the object and waits between reads, so that a pan does not pay
// for a new thread and the buffers stay in memory that has been touched before.
//
// The lock guards only short exchanges (region, modifier, picture pointer, outcome), never a
// read, so the GUI thread does not wait for a running read. A modifier carries the band
// selection it was made for; the run applies both to the image before it sizes its buffers, so a
// run never reads or converts more bands than its buffers hold.
class ImageDataReadThread : public QThread
{
    Q_OBJECT

public:
    explicit ImageDataReadThread(std::shared_ptr<IMAGING::Image> image);
    ~ImageDataReadThread() override;

    // Ignored without a modifier and while a run is in progress. Keeps the picture when the
    // region's size in screen pixels stays the same; a new picture starts cleared.
    void setRegion(const UTILITIES::PointBase& viewTopLeft,
                   const UTILITIES::PointBase& viewBottomRight,
                   const UTILITIES::PointBase& imageTopLeft,
                   const UTILITIES::PointBase& imageBottomRight);
    // Takes an 8-bit modifier whose band count fits its alpha mode (1 or 3 bands without alpha,
    // 2 or 4 with it); it and its band selection are used from the next run on. False, and the
    // previous modifier stays, otherwise.
    bool setPixelModifier(std::shared_ptr<IMAGING::PixelModifier> modifier);
    // Starts the thread when it is not running yet and reads the region set last, once.
    void requestRead();
    // Whether no read is asked for or running; waits for that until the deadline.
    bool waitForIdle(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The thread keeps ownership; its pixels are valid between runs.
    QImage* getImage() const;
    // Between reads: hands the picture read last, with its memory, to the view and takes the
    // view's previous picture and memory for the next read, so that nothing is copied and the
    // pages a grown picture needs are first touched by the thread. False during a read.
    bool exchangePicture(PictureStore& store, std::unique_ptr<QImage>& picture);
    UTILITIES::Point2D getImagePosition() const;
    // Of the modifier accepted last; empty, and "NO_MODIFIER", before any.
    UTILITIES::String getPixelModifierName() const;
    IMAGING::PixelModifierFormat getPixelModifierFormat() const;
    // Whether a modifier was accepted after the last read started: that read is out of date.
    bool hasNewModifier() const;
    // Whether the last run read, stretched and converted its whole region.
    bool hasSucceeded() const;

    // Writes every pixel of the 8-bit band-sequential buffer into the picture (same size, ARGB32
    // or its premultiplied form, which the thread's own picture has so that painting does not
    // convert it) by the alpha mode and band count; alpha times the alpha scale saturates at 255. False, nothing
    // written, for a combination that is not shown.
    static bool convertToArgb(const IMAGING::ImageBuffer& buffer, QImage& picture,
                              std::int32_t alphaMode, float alphaScale);

signals:
    // Emitted from the thread after each read; hasSucceeded() tells its outcome.
    void readFinished();

protected:
    void run() override;

private:
    bool readRegion(IMAGING::PixelModifier& modifier, QImage& picture);

    IMAGING::ImageBuffer m_input;
    IMAGING::ImageBuffer m_output;
    UTILITIES::Point2D m_viewTopLeft;
    UTILITIES::Point2D m_viewBottomRight;
    UTILITIES::Point2D m_imageTopLeft;
    UTILITIES::Point2D m_imageBottomRight;
    // Accepted last, and the one the image's band selection follows (set by the run).
    std::shared_ptr<IMAGING::PixelModifier> m_pixelModifier;
    std::shared_ptr<IMAGING::PixelModifier> m_appliedModifier;
    std::shared_ptr<IMAGING::Image> m_image;
    PictureStore m_pictureStore;
    std::unique_ptr<QImage> m_targetImage;
    bool m_inRun = false;
    bool m_requested = false;
    bool m_quit = false;
    QWaitCondition m_wake;
    QWaitCondition m_idle;
    bool m_succeeded = false;
    mutable QMutex m_lock;
    IMAGING::PixelModifierFormat m_defaultFormat;
};
} // namespace Viewer
