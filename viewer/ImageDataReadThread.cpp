/*
 * Runs a long-lived worker that turns a requested image region into a screen-sized ARGB picture. A
 * caller sets a modifier, then a region, then requests a read; run() wakes, applies the modifier's
 * band selection, reads, stretches and converts, then emits readFinished. One mutex guards the
 * shared state, and m_inRun reserves the buffers, corners and picture for the worker while the
 * lock is released. The finished picture is swapped out between reads, and two wait conditions
 * separate waking the worker from reporting that it is idle.
 */
#include "ImageDataReadThread.h"

#include <QMutexLocker>

#include <algorithm>
#include <new>

namespace Viewer
{
namespace
{
// Rounds the distance to the nearest whole pixel: 10.2 to 110.0 gives 99.8 + 0.5, truncated to
// 100. Reversed corners give 0 instead of a negative value cast to unsigned.
std::uint32_t screenPixels(double from, double to)
{
    const double size = to - from + 0.5;
    return size > 0.0 ? static_cast<std::uint32_t>(size) : 0;
}

// Truncates to the pixel that contains the coordinate, 7.9 to 7, and clamps positions left of or
// above the image to 0.
std::uint32_t imagePixel(double coordinate)
{
    return coordinate > 0.0 ? static_cast<std::uint32_t>(coordinate) : 0;
}
} // namespace

// The image must not be null. m_input is declared before m_image and so is initialised first,
// while the argument has not been moved from yet.
ImageDataReadThread::ImageDataReadThread(std::shared_ptr<IMAGING::Image> image)
    : m_input(0, 0, 0, image->getImageInfo().getDataType(), IMAGING::BAND_SEQUENTIAL),
      m_output(0, 0, 0, IMAGING::DT_UNSIGNED_8BIT, IMAGING::BAND_SEQUENTIAL),
      m_image(std::move(image))
{
}

ImageDataReadThread::~ImageDataReadThread()
{
    {
        // The flag is set under the lock, so the worker cannot miss the wake between testing it
        // and going to sleep. The lock is released before wait(), because the worker needs it to
        // finish.
        QMutexLocker locker(&m_lock);
        m_quit = true;
        m_wake.wakeAll();
    }
    wait();
}

void ImageDataReadThread::requestRead()
{
    QMutexLocker locker(&m_lock);
    // Requests made before the worker picks one up merge into a single read; one made during a
    // read leads to another read afterwards. A thread just started tests the flag before it first
    // waits, so it needs no wake.
    m_requested = true;
    if (!isRunning())
        start(QThread::InheritPriority);
    m_wake.wakeAll();
}

bool ImageDataReadThread::waitForIdle(QDeadlineTimer deadline)
{
    QMutexLocker locker(&m_lock);
    // The loop rechecks after each wake, because a new request may already have come in. On a
    // timeout the state at that moment decides the result.
    while (m_inRun || m_requested)
        if (!m_idle.wait(&m_lock, deadline))
            return !m_inRun && !m_requested;
    return true;
}

void ImageDataReadThread::setRegion(const UTILITIES::PointBase& viewTopLeft,
                                    const UTILITIES::PointBase& viewBottomRight,
                                    const UTILITIES::PointBase& imageTopLeft,
                                    const UTILITIES::PointBase& imageBottomRight)
{
    QMutexLocker locker(&m_lock);
    if (!m_pixelModifier || m_inRun)
        return;
    m_viewTopLeft = UTILITIES::Point2D(viewTopLeft);
    m_viewBottomRight = UTILITIES::Point2D(viewBottomRight);
    m_imageTopLeft = UTILITIES::Point2D(imageTopLeft);
    m_imageBottomRight = UTILITIES::Point2D(imageBottomRight);
    const auto width = static_cast<int>(screenPixels(m_viewTopLeft.x(), m_viewBottomRight.x()));
    const auto height = static_cast<int>(screenPixels(m_viewTopLeft.y(), m_viewBottomRight.y()));
    // After an exchange the target is the view's former picture, which may be null or of another
    // size; this check makes it fit the new region.
    if (m_targetImage && m_targetImage->width() == width && m_targetImage->height() == height)
        return;
    m_targetImage.reset();
    QImage picture = m_pictureStore.picture(width, height, QImage::Format_ARGB32_Premultiplied);
    // If no picture could be had, the target stays null and the next run reports failure.
    if (!picture.isNull())
        m_targetImage = std::make_unique<QImage>(std::move(picture));
}

bool ImageDataReadThread::setPixelModifier(std::shared_ptr<IMAGING::PixelModifier> modifier)
{
    if (!modifier || modifier->getOutputDataType() != IMAGING::DT_UNSIGNED_8BIT)
        return false;
    // Alpha mode 1 means alpha is ignored and 0 means the last band is alpha; every other value is
    // refused.
    const std::int32_t alphaMode = modifier->isAlphaIgnored();
    const std::uint16_t bands = modifier->getOutputBandCount();
    const bool fits = (alphaMode == 1 && (bands == 1 || bands == 3)) ||
                      (alphaMode == 0 && (bands == 2 || bands == 4));
    if (!fits)
        return false;
    QMutexLocker locker(&m_lock);
    m_pixelModifier = std::move(modifier);
    return true;
}

QImage* ImageDataReadThread::getImage() const
{
    QMutexLocker locker(&m_lock);
    return m_targetImage.get();
}

bool ImageDataReadThread::exchangePicture(PictureStore& store, std::unique_ptr<QImage>& picture)
{
    QMutexLocker locker(&m_lock);
    // A pending request counts as busy too, since the worker may start on the picture at any
    // moment.
    if (m_inRun || m_requested)
        return false;
    // Store and picture change hands together, because the picture lies in memory its store
    // provides.
    m_pictureStore.swap(store);
    m_targetImage.swap(picture);
    return true;
}

UTILITIES::Point2D ImageDataReadThread::getImagePosition() const
{
    QMutexLocker locker(&m_lock);
    return m_viewTopLeft;
}

UTILITIES::String ImageDataReadThread::getPixelModifierName() const
{
    QMutexLocker locker(&m_lock);
    return m_pixelModifier ? m_pixelModifier->getFormatName() : UTILITIES::String();
}

IMAGING::PixelModifierFormat ImageDataReadThread::getPixelModifierFormat() const
{
    QMutexLocker locker(&m_lock);
    return m_pixelModifier ? m_pixelModifier->getFormat() : m_defaultFormat;
}

bool ImageDataReadThread::hasNewModifier() const
{
    QMutexLocker locker(&m_lock);
    // Compares the pointers, not the settings: an equal but separate modifier counts as new.
    return m_pixelModifier != m_appliedModifier;
}

bool ImageDataReadThread::hasSucceeded() const
{
    QMutexLocker locker(&m_lock);
    return m_succeeded;
}

bool ImageDataReadThread::convertToArgb(const IMAGING::ImageBuffer& buffer, QImage& picture,
                                        std::int32_t alphaMode, float alphaScale)
{
    const std::uint16_t bands = buffer.getBandCount();
    const bool shown = (alphaMode == 1 && (bands == 1 || bands == 3)) ||
                       (alphaMode == 0 && (bands == 2 || bands == 4));
    if (!shown || buffer.getDataType() != IMAGING::DT_UNSIGNED_8BIT ||
        buffer.getLayout() != IMAGING::BAND_SEQUENTIAL ||
        (picture.format() != QImage::Format_ARGB32 &&
         picture.format() != QImage::Format_ARGB32_Premultiplied) ||
        static_cast<std::uint32_t>(picture.width()) != buffer.getWidth() ||
        static_cast<std::uint32_t>(picture.height()) != buffer.getHeight())
        return false;
    // The alpha scale lifts 1-bit alpha to 0 or 255; an 8-bit alpha of a type with scale 255
    // would otherwise wrap.
    const auto factor = static_cast<unsigned>(static_cast<std::int64_t>(alphaScale) & 0xFF);
    const bool colour = bands >= 3;
    // Alpha is the last band: index 1 of 2 or index 3 of 4. With alpha ignored the index is 0 and
    // the pointer made from it is not read.
    const std::uint32_t alphaBand = alphaMode == 0 ? bands - 1u : 0u;
    const unsigned char* data = buffer.getData();
    const std::uint32_t width = buffer.getWidth();
    for (std::uint32_t y = 0; y < buffer.getHeight(); ++y)
    {
        // The bands lie one after another, so the same row of band n starts n band strides further
        // on. For grey data, green and blue point at the red row.
        const unsigned char* line = data + y * buffer.getLineStride();
        const unsigned char* red = line;
        const unsigned char* green = colour ? line + buffer.getBandStride() : red;
        const unsigned char* blue = colour ? line + 2 * buffer.getBandStride() : red;
        const unsigned char* alpha = line + alphaBand * buffer.getBandStride();
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(static_cast<int>(y)));
        // With alpha ignored, pixels are opaque. Otherwise a factor of 255 turns alpha 1 into 255,
        // and alpha 2 gives 510, cut to 255. The premultiplied form also scales the colours: red
        // 200 at alpha 128 is stored as 100.
        if (alphaMode == 1)
            for (std::uint32_t x = 0; x < width; ++x)
                target[x] = qRgba(red[x], green[x], blue[x], 255);
        else if (picture.format() == QImage::Format_ARGB32)
            for (std::uint32_t x = 0; x < width; ++x)
                target[x] = qRgba(red[x], green[x], blue[x], std::min(255u, alpha[x] * factor));
        else
            for (std::uint32_t x = 0; x < width; ++x)
                target[x] = qPremultiply(
                    qRgba(red[x], green[x], blue[x], std::min(255u, alpha[x] * factor)));
    }
    return true;
}

bool ImageDataReadThread::readRegion(IMAGING::PixelModifier& modifier, QImage& picture)
{
    const auto width = static_cast<std::uint32_t>(picture.width());
    const auto height = static_cast<std::uint32_t>(picture.height());
    const auto& selection = modifier.getInputInfo().getBandSelection();
    if (width == 0 || height == 0 || selection.empty())
        return false;
    // The stretch writes over the samples it read where it can: one buffer less to touch.
    bool inPlace = false;
    try
    {
        // The input gets one band per selected band and the picture's size, which convertToArgb
        // later demands. It is sized first because canModifyInPlace judges the actual buffer.
        m_input.resize(width, height, static_cast<std::uint16_t>(selection.size()));
        inPlace = modifier.canModifyInPlace(m_input);
        if (!inPlace)
            m_output.resize(width, height, modifier.getOutputBandCount());
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    m_input.setWindow(imagePixel(m_imageTopLeft.x()), imagePixel(m_imageTopLeft.y()),
                      imagePixel(m_imageBottomRight.x()), imagePixel(m_imageBottomRight.y()));
    // A region entirely left of or above the image has both its corners clamped to 0, which leaves
    // nothing to read.
    if (m_input.getWindowWidth() == 0 || m_input.getWindowHeight() == 0)
        return false;
    // A cancelled read counts as failed even if readBlock returned true, so a partly filled buffer
    // is not shown.
    if (!m_image->readBlock(m_input) || m_image->getProgressHandler()->isCanceled())
        return false;
    IMAGING::ImageBuffer& stretched = inPlace ? m_input : m_output;
    if (!modifier.process(m_input, stretched))
        return false;
    return convertToArgb(stretched, picture, modifier.isAlphaIgnored(),
                         m_image->getImageInfo().getAlphaScale());
}

void ImageDataReadThread::run()
{
    QMutexLocker locker(&m_lock);
    for (;;)
    {
        // The loop guards against spurious wakes and skips the wait when a request came in during
        // the last read.
        while (!m_requested && !m_quit)
            m_wake.wait(&m_lock);
        if (m_quit)
            break;
        // Cleared before the read starts, so a request arriving meanwhile is kept for the next
        // round.
        m_requested = false;
        m_inRun = true;
        m_succeeded = false;
        if (m_pixelModifier && m_pixelModifier != m_appliedModifier)
        {
            m_image->setBandSelection(m_pixelModifier->getInputInfo().getBandSelection());
            m_appliedModifier = m_pixelModifier;
        }
        // The read uses the applied modifier, not the accepted one: setPixelModifier may replace
        // the latter during the read, while the image still follows the former's bands.
        const std::shared_ptr<IMAGING::PixelModifier> modifier = m_appliedModifier;
        QImage* picture = m_targetImage.get();
        locker.unlock();
        // The buffers, the corners and the picture are not changed by anyone else while m_inRun
        // is set: setRegion refuses, and the modifier reaches the image only at the next read's
        // start.
        const bool succeeded = modifier && picture != nullptr && readRegion(*modifier, *picture);
        locker.relock();
        m_succeeded = succeeded;
        m_inRun = false;
        m_idle.wakeAll();
        // Emitted without the lock, so a directly connected slot can call the locking methods
        // without deadlock. m_inRun is already false, so setRegion is accepted and, unless another
        // read is requested, exchangePicture too.
        locker.unlock();
        emit readFinished();
        locker.relock();
    }
    // Nobody waits on a thread that ends with a read still asked for.
    m_requested = false;
    m_idle.wakeAll();
}
} // namespace Viewer
