/*
 * Drives the background image reader without any widget, using an in-memory image whose samples,
 * band ranges and failures the tests choose. The order of calls matters: a band selection on the
 * image, then a pixel modifier built from that image's info, then a region, then a read request
 * and a wait for idle. The region fixes the size and position of the picture, and the read fills
 * it through the modifier. The static conversion to ARGB is also tested alone, on hand-made sample
 * buffers.
 */
#include "viewer/ImageDataReadThread.h"

#include "ViewerTestSupport.h"
#include "imaging/LookupTable.h"
#include "imaging/PixelModifierInput.h"
#include "imaging/PixelModifierRegistry.h"

using namespace VIEWER_TEST;
using UTILITIES::Point2D;

namespace
{
// Builds a linear stretch for the current band selection in info, so callers select bands first.
// With target "1" the thread accepts the modifier, while "3" gives the 16-bit output that it
// refuses. The format is changed before the modifier is created from it.
std::shared_ptr<IMAGING::PixelModifier>
stretch(const IMAGING::ImageInfo& info, std::int32_t alphaMode, const std::wstring& target = L"1")
{
    IMAGING::PixelModifierFormat format =
        IMAGING::getPixelModifierFormats().at(IMAGING::LookupTable::FORMAT_NAME);
    format.getParameters().setValue(IMAGING::LookupTable::TARGET_DATATYPE, target, true);
    const std::int32_t palette = 1;
    return IMAGING::createPixelModifier(
        IMAGING::PixelModifierInput(info, format, &alphaMode, &palette));
}

class ImageDataReadThreadTest : public ViewerTest
{
protected:
    // The default initializer of image runs before this body, although the member is declared
    // below it, so the pointer is already set here.
    ImageDataReadThreadTest() { image->define(1000, 800, 4, IMAGING::DT_UNSIGNED_8BIT); }

    std::shared_ptr<IMAGING_TEST::MemoryImage> image =
        std::make_shared<IMAGING_TEST::MemoryImage>();
};
} // namespace

TEST_F(ImageDataReadThreadTest, RegionGivesAPictureOfItsScreenSizeKeptWhileTheSizeStays)
{
    Viewer::ImageDataReadThread thread(image);
    // The first two points are the screen corners, the last two the image corners. The screen size
    // here is 100.4 x 50.6.
    thread.setRegion(Point2D(0, 0), Point2D(100.4, 50.6), Point2D(0, 0), Point2D(50, 25));
    EXPECT_EQ(thread.getImage(), nullptr) << "without a modifier nothing is stored";

    image->setBandSelection({0});
    ASSERT_TRUE(thread.setPixelModifier(stretch(image->getImageInfo(), 1)));
    // The region is set again because the first call, made without a modifier, stored no picture.
    thread.setRegion(Point2D(0, 0), Point2D(100.4, 50.6), Point2D(0, 0), Point2D(50, 25));
    QImage* first = thread.getImage();
    ASSERT_NE(first, nullptr);
    // Sizes are rounded to the nearest whole pixel: 100.4 becomes 100 and 50.6 becomes 51.
    EXPECT_EQ(first->size(), QSize(100, 51));
    EXPECT_EQ(first->format(), QImage::Format_ARGB32_Premultiplied) << "painted unconverted";
    EXPECT_EQ(first->pixel(3, 3), qRgba(0, 0, 0, 0)) << "a new picture starts cleared";

    // Both corners move by 10, so the size stays 100.4 x 50.6. The same QImage is kept and just
    // its position changes; a width of 200 below needs a picture of another size.
    thread.setRegion(Point2D(10, 10), Point2D(110.4, 60.6), Point2D(5, 5), Point2D(55, 30));
    EXPECT_EQ(thread.getImage(), first);
    EXPECT_EQ(thread.getImagePosition().x(), 10.0);
    thread.setRegion(Point2D(0, 0), Point2D(200, 50.6), Point2D(0, 0), Point2D(100, 25));
    EXPECT_EQ(thread.getImage()->size(), QSize(200, 51));
}

TEST_F(ImageDataReadThreadTest, ReadsTheImageWindowIntoTheScreenSizedPicture)
{
    // The worked example of a view at zoom 2: image (49, 24)-(250, 175) into 402 x 302.
    for (std::uint32_t y = 0; y < 800; ++y)
        for (std::uint32_t x = 0; x < 1000; ++x)
            image->pixels().writeSample(image->pixels().sampleIndex(x, y, 0),
                                        static_cast<float>((x + y) % 256));
    // A range of 0 to 255 makes the stretch to 8 bit an identity, so picture values can be
    // compared with the raw samples. It is set before the modifier is built from the image info.
    IMAGING::BandInfo band;
    band.minValue.setValue(0.0f);
    band.maxValue.setValue(255.0f);
    image->setBandInfo(0, band);
    image->setBandSelection({0});
    Viewer::ImageDataReadThread thread(image);
    ASSERT_TRUE(thread.setPixelModifier(stretch(image->getImageInfo(), 1)));
    // The screen window is 500 - 98 = 402 by 350 - 48 = 302 pixels, and the image window 201 x
    // 151, which gives two screen pixels per image pixel.
    thread.setRegion(Point2D(98, 48), Point2D(500, 350), Point2D(49, 24), Point2D(250, 175));
    thread.requestRead();
    ASSERT_TRUE(thread.waitForIdle(QDeadlineTimer(60000)));
    ASSERT_TRUE(thread.hasSucceeded());
    ASSERT_EQ(image->readSizes.size(), 1u);
    EXPECT_EQ(image->readSizes[0], std::make_pair(402u, 302u));
    const QImage* picture = thread.getImage();
    ASSERT_EQ(picture->size(), QSize(402, 302));
    // Screen pixel (0, 0) shows image pixel (49, 24); (2, 0) shows (50, 24).
    EXPECT_EQ(picture->pixel(0, 0), qRgba(73, 73, 73, 255));
    EXPECT_EQ(picture->pixel(2, 0), qRgba(74, 74, 74, 255));
    EXPECT_EQ(thread.getImagePosition().x(), 98.0);
    EXPECT_EQ(thread.getImagePosition().y(), 48.0);
}

TEST_F(ImageDataReadThreadTest, ConversionByAlphaModeAndBandCount)
{
    struct Case
    {
        const char* name;
        std::uint16_t bands;
        std::int32_t alphaMode;
        float alphaScale;
        std::vector<unsigned char> samples; // one pixel, band by band
        QRgb expected;
    };
    // Alpha mode 0 takes the last band as alpha, mode 1 makes the pixel opaque. The scale
    // multiplies alpha and the result is capped at 255: 1 * 255 gives 255, and 255 * 255 is also
    // held at 255.
    const Case cases[] = {
        {"grey", 1, 1, 1.0f, {17}, qRgba(17, 17, 17, 255)},
        {"colour", 3, 1, 1.0f, {10, 20, 30}, qRgba(10, 20, 30, 255)},
        {"grey and alpha", 2, 0, 1.0f, {40, 99}, qRgba(40, 40, 40, 99)},
        {"1-bit alpha scaled", 4, 0, 255.0f, {1, 2, 3, 1}, qRgba(1, 2, 3, 255)},
        {"alpha 0 stays 0", 4, 0, 255.0f, {1, 2, 3, 0}, qRgba(1, 2, 3, 0)},
        {"8-bit alpha saturates", 4, 0, 255.0f, {1, 2, 3, 255}, qRgba(1, 2, 3, 255)},
        {"alpha unscaled", 4, 0, 1.0f, {1, 2, 3, 77}, qRgba(1, 2, 3, 77)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IMAGING::ImageBuffer buffer(2, 1, c.bands, IMAGING::DT_UNSIGNED_8BIT,
                                    IMAGING::BAND_SEQUENTIAL);
        for (std::uint16_t b = 0; b < c.bands; ++b)
            for (std::uint32_t x = 0; x < 2; ++x)
                buffer.writeSample(buffer.sampleIndex(x, 0, b), c.samples[b]);
        QImage picture(2, 1, QImage::Format_ARGB32);
        ASSERT_TRUE(
            Viewer::ImageDataReadThread::convertToArgb(buffer, picture, c.alphaMode, c.alphaScale));
        EXPECT_EQ(picture.pixel(1, 0), c.expected);
        // The thread's own pictures are premultiplied: the raw pixel carries the product.
        QImage premultiplied(2, 1, QImage::Format_ARGB32_Premultiplied);
        ASSERT_TRUE(Viewer::ImageDataReadThread::convertToArgb(buffer, premultiplied, c.alphaMode,
                                                               c.alphaScale));
        // QImage::pixel() would undo the premultiplication, so the scan line is read directly. For
        // "grey and alpha", 40 with alpha 99 is stored as 16 in each colour channel.
        EXPECT_EQ(reinterpret_cast<const QRgb*>(premultiplied.constScanLine(0))[1],
                  qPremultiply(c.expected));
    }
    // Three bands with alpha mode 0 would leave two colour bands, which is neither grey nor RGB,
    // so the conversion reports failure.
    IMAGING::ImageBuffer three(1, 1, 3, IMAGING::DT_UNSIGNED_8BIT, IMAGING::BAND_SEQUENTIAL);
    QImage picture(1, 1, QImage::Format_ARGB32);
    EXPECT_FALSE(Viewer::ImageDataReadThread::convertToArgb(three, picture, 0, 1.0f));
}

TEST_F(ImageDataReadThreadTest, AcceptsOnly8BitModifiersWhoseBandsFitTheAlphaMode)
{
    Viewer::ImageDataReadThread thread(image);
    EXPECT_EQ(thread.getPixelModifierName(), L"");
    EXPECT_EQ(thread.getPixelModifierFormat().getModifierName(), L"NO_MODIFIER");

    image->setBandSelection({0, 1, 2});
    EXPECT_FALSE(thread.setPixelModifier(stretch(image->getImageInfo(), 1, L"3")))
        << "16-bit output";
    EXPECT_FALSE(thread.setPixelModifier(stretch(image->getImageInfo(), 0))) << "3 bands, alpha";
    EXPECT_FALSE(thread.setPixelModifier(nullptr));
    // The three refused calls leave the thread as it was before them, with no modifier name taken
    // over.
    EXPECT_EQ(thread.getPixelModifierName(), L"");

    ASSERT_TRUE(thread.setPixelModifier(stretch(image->getImageInfo(), 1)));
    EXPECT_EQ(thread.getPixelModifierName(), L"LINEAR_LUT");
    EXPECT_EQ(thread.getPixelModifierFormat().getFormatName(), L"LINEAR_LUT");
    // A fourth band makes alpha mode 0 acceptable: three colours and one alpha. The new modifier
    // replaces the one already set.
    image->setBandSelection({0, 1, 2, 3});
    EXPECT_TRUE(thread.setPixelModifier(stretch(image->getImageInfo(), 0)));
}

TEST_F(ImageDataReadThreadTest, AFailedReadIsNoSuccess)
{
    image->setBandSelection({0});
    image->failReads = true;
    Viewer::ImageDataReadThread thread(image);
    ASSERT_TRUE(thread.setPixelModifier(stretch(image->getImageInfo(), 1)));
    thread.setRegion(Point2D(0, 0), Point2D(10, 10), Point2D(0, 0), Point2D(10, 10));
    thread.requestRead();
    // Becoming idle says just that the read has ended, even when it failed. Success has to be
    // asked for separately.
    ASSERT_TRUE(thread.waitForIdle(QDeadlineTimer(60000)));
    EXPECT_FALSE(thread.hasSucceeded());
}
