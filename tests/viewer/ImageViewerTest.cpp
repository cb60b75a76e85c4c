/*
 * Tests the image viewer from file to screen: small rasters are written with GDAL, opened through
 * the image creator and shown in a real window. Changes made in the tool box widgets alter the
 * band selection or the stretch, which starts a new read in the background. Each such read ends
 * with a status text, and the tests wait for it before they look at pixels. Expected values are
 * computed from the same formulas that filled the rasters, or read from the labels and controls of
 * the tool box.
 */
#include "viewer/ImageViewer.h"

#include "ViewerTestSupport.h"
#include "imaging/ImageCreator.h"
#include "imaging/LookupTable.h"
#include "viewer/GraphicsViewManager.h"
#include "viewer/GraphicsViewerScrollArea.h"
#include "viewer/LinearLUTParameters.h"
#include "viewer/PanningProcessor.h"
#include "viewer/ToolBarContainer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gdal_priv.h>

#include <cmath>

using namespace VIEWER_TEST;
using Selection = IMAGING::ImageInfo::BandSelection;

namespace
{
// Compared as a whole string when statuses are counted, so it has to match the viewer's text
// exactly, including the full stop.
const QString LOADED = QStringLiteral("Image data loaded.");

// An opened image in a view inside a shown scroll area.
struct OpenedView
{
    OpenedView(const std::shared_ptr<IMAGING::Image>& image, int width = 400, int height = 300)
        : area(std::make_unique<Viewer::GraphicsViewerScrollArea>())
    {
        viewer = new Viewer::ImageViewer(image);
        viewer->setEventProcessor(new Viewer::PanningProcessor(nullptr));
        // Connected before the area is shown, so that the message of the first load is recorded.
        // The lambda holds this, so the object has to stay at the address where it was
        // constructed.
        QObject::connect(viewer, &Viewer::GraphicsView::UpdateStatus,
                         [this](const QString& text) { statuses << text; });
        area->setFrameShape(QFrame::NoFrame);
        area->setWidget(viewer);
        viewer->setScrollArea(area.get());
        area->resize(width, height);
        // The size at zoom 1 gives one widget pixel per image pixel. shownPixel(x, y) can
        // therefore be compared directly with the raster's value at x, y.
        viewer->resize(static_cast<int>(viewer->getContentWidth(1.0f)),
                       static_cast<int>(viewer->getContentHeight(1.0f)));
        area->show();
        // A constructor cannot use the ASSERT macros, because they return from the function with a
        // value-less return; a failure is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    }

    // Waits for the next "Image data loaded." after the statuses seen so far.
    bool waitLoaded()
    {
        // Starts from the count stored by the previous call, not from the present one, so a load
        // that finished in between is still noticed.
        const qsizetype seen = loadedCount;
        const bool done =
            waitFor([&] { return statuses.count(LOADED) > seen && !viewer->isReading(); });
        // Takes over all messages received so far. If the count was 1 and two more loads have
        // ended, it becomes 3 and the next call needs a fourth message.
        loadedCount = statuses.count(LOADED);
        return done;
    }

    QRgb shownPixel(int x, int y)
    {
        // Lets pending updates reach the widget before it is drawn into the one-pixel grab.
        QApplication::processEvents();
        return viewer->grab(QRect(x, y, 1, 1)).toImage().pixel(0, 0);
    }

    template <typename T> T* child(const char* name)
    {
        // Gives null when the tool box has no child of that type and object name, which tests also
        // use to prove that a control is absent.
        return viewer->getToolBoxWidget()->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<Viewer::GraphicsViewerScrollArea> area;
    Viewer::ImageViewer* viewer;
    QStringList statuses;
    qsizetype loadedCount = 0;
};

class ImageViewerTest : public ViewerTest
{
protected:
    // Failures are recorded with EXPECT, since ASSERT needs a void function. The returned image
    // can thus be null after a failed write or open.
    std::shared_ptr<IMAGING::Image> open(const ViewerRaster& raster, const std::string& name)
    {
        std::string error;
        EXPECT_TRUE(raster.write(scratch.native(name), error)) << error;
        auto image = IMAGING::ImageCreator::getInstance().createImportImage(scratch.path(name));
        EXPECT_TRUE(image) << name;
        return image;
    }

    static ViewerRaster colours(int bands, std::vector<GDALColorInterp> interpretation)
    {
        ViewerRaster raster;
        raster.bands = bands;
        raster.colours = std::move(interpretation);
        return raster;
    }

    // The linear stretch of a sample over the band's range to 8 bit.
    static int stretched(double value, double lowest, double highest)
    {
        // The two end checks also cover a band with a single value: with lowest equal to highest,
        // one of them always returns before the division below.
        if (value <= lowest)
            return 0;
        if (value >= highest)
            return 255;
        // Uses float and cuts off the fraction instead of rounding. For a range of 20 to 219 the
        // factor is 255 / 199, about 1.281, so a value of 120 gives 128.1 and thus 128.
        const float factor = 255.0f / static_cast<float>(highest - lowest);
        return static_cast<int>(factor * static_cast<float>(value - lowest));
    }

    // Finds the row whose left cell is a label with exactly this text and returns the text of the
    // label to its right. Without such a row the result is a null string, so a comparison with the
    // expected text fails.
    static QString labelAfter(QWidget* box, const QString& name)
    {
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        for (int row = 0; row < grid->rowCount(); ++row)
        {
            auto* left = grid->itemAtPosition(row, 0);
            auto* right = grid->itemAtPosition(row, 1);
            // Cells can be empty or hold something other than a label, so both items and the left
            // widget's type are checked before the text is read.
            if (left && right && qobject_cast<QLabel*>(left->widget()) &&
                static_cast<QLabel*>(left->widget())->text() == name)
                return qobject_cast<QLabel*>(right->widget())->text();
        }
        return QString();
    }
};
} // namespace

TEST_F(ImageViewerTest, DefaultBandsFollowBandCountAlphaAndColours)
{
    using C = GDALColorInterp;
    struct Case
    {
        const char* name;
        ViewerRaster raster;
        Selection expected;
    };
    ViewerRaster rgba;
    rgba.bands = 4;
    rgba.options = {"PHOTOMETRIC=RGB", "ALPHA=YES"};
    ViewerRaster greyAlpha;
    greyAlpha.bands = 2;
    greyAlpha.options = {"PHOTOMETRIC=MINISBLACK", "ALPHA=YES"};
    ViewerRaster twoBands;
    twoBands.bands = 2;
    twoBands.options = {"PHOTOMETRIC=MINISBLACK"};
    // Selections are zero-based and in the order red, green, blue. For the "bgr" raster red is the
    // third band, hence {2, 1, 0}. Where a raster has an alpha band, it is left out of the default
    // selection.
    const Case cases[] = {
        {"four bands without colours", colours(4, std::vector<C>(4, GCI_Undefined)), {3, 2, 1}},
        {"five bands, alpha at 3",
         colours(5, {GCI_Undefined, GCI_Undefined, GCI_Undefined, GCI_AlphaBand, GCI_Undefined}),
         {0, 2, 1}},
        {"bgr colours", colours(3, {GCI_BlueBand, GCI_GreenBand, GCI_RedBand}), {2, 1, 0}},
        {"rgba", rgba, {0, 1, 2}},
        {"grey and alpha", greyAlpha, {0}},
        {"two bands", twoBands, {0}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Rasters with explicit colour interpretations are written as .vrt, the others as .tif.
        // The counter keeps the file names of the cases apart.
        const std::string file =
            "bands" + std::to_string(n++) + (c.raster.colours.empty() ? ".tif" : ".vrt");
        auto image = open(c.raster, file);
        ASSERT_TRUE(image);
        OpenedView view(image);
        // The viewer has chosen its bands as soon as it is built. The image's own info is compared
        // after the load, because the read is what applies the selection to it.
        EXPECT_EQ(view.viewer->getBandSelection(), c.expected);
        ASSERT_TRUE(view.waitLoaded());
        EXPECT_EQ(image->getImageInfo().getBandSelection(), c.expected) << "the read used it";
        EXPECT_NE(view.viewer->getShownImage(), nullptr);
    }
}

TEST_F(ImageViewerTest, AlphaBoxAppendsAndRemovesTheAlphaBand)
{
    ViewerRaster rgba;
    rgba.bands = 4;
    rgba.options = {"PHOTOMETRIC=RGB", "ALPHA=YES"};
    // The alpha band is 0 in the first ten columns and 255 elsewhere. At (3, 4) the colour samples
    // are 19, 79 and 139, so that pixel is black just while alpha is applied; (20, 4) lies in the
    // opaque part.
    rgba.value = [](int x, int y, int b)
    { return b == 3 ? (x < 10 ? 0 : 255) : (x * 5 + y + b * 60) % 256; };
    OpenedView view(open(rgba, "rgba.tif"));
    ASSERT_TRUE(view.waitLoaded());
    auto* alpha = view.child<QCheckBox>("chB_Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->text(), QStringLiteral("Apply\nAlpha channel"));
    alpha->setCheckState(Qt::Checked);
    // Selection and alpha mode change at once with the check box, but the picture follows after
    // the next read. That is why the pixels are looked at after waitLoaded().
    EXPECT_EQ(view.viewer->getBandSelection(), (Selection{0, 1, 2, 3}));
    EXPECT_EQ(view.viewer->getAlphaMode(), 0);
    ASSERT_TRUE(view.waitLoaded());
    // Transparent pixels show the black background; opaque ones their colour.
    EXPECT_EQ(view.shownPixel(3, 4), qRgb(0, 0, 0));
    EXPECT_NE(view.shownPixel(20, 4), qRgb(0, 0, 0));
    alpha->setCheckState(Qt::Unchecked);
    EXPECT_EQ(view.viewer->getBandSelection(), (Selection{0, 1, 2}));
    EXPECT_EQ(view.viewer->getAlphaMode(), 1);
    ASSERT_TRUE(view.waitLoaded());
    EXPECT_NE(view.shownPixel(3, 4), qRgb(0, 0, 0));

    ViewerRaster greyAlpha;
    greyAlpha.bands = 2;
    greyAlpha.options = {"PHOTOMETRIC=MINISBLACK", "ALPHA=YES"};
    // The same transparent strip with a single colour band. Column 30 holds 130 and is opaque, so
    // it has to appear as a grey lighter than black.
    greyAlpha.value = [](int x, int, int b) { return b == 1 ? (x < 10 ? 0 : 255) : 100 + x; };
    OpenedView grey(open(greyAlpha, "grey-alpha.tif"));
    ASSERT_TRUE(grey.waitLoaded());
    grey.child<QCheckBox>("chB_Alpha")->setCheckState(Qt::Checked);
    EXPECT_EQ(grey.viewer->getBandSelection(), (Selection{0, 1}));
    EXPECT_EQ(grey.viewer->getAlphaMode(), 0);
    ASSERT_TRUE(grey.waitLoaded());
    EXPECT_EQ(grey.shownPixel(3, 4), qRgb(0, 0, 0));
    const QRgb shown = grey.shownPixel(30, 4);
    EXPECT_GT(qRed(shown), 0);
    EXPECT_EQ(qRed(shown), qGreen(shown));
}

TEST_F(ImageViewerTest, BandSelectionTabListsTheBandsWithoutAlpha)
{
    OpenedView rgb(open(colours(3, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}), "rgb.vrt"));
    auto* tabs = qobject_cast<QTabWidget*>(rgb.viewer->getToolBoxWidget());
    ASSERT_NE(tabs, nullptr);
    // Asking again returns the same widget; the tool box is not rebuilt for each call.
    EXPECT_EQ(rgb.viewer->getToolBoxWidget(), tabs);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Multispectral Image"));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Data scaling"));
    // In the order red, green, blue, so for an RGB raster combo i starts at entry i.
    const char* names[] = {"cB_Red", "cB_Green", "cB_Blue"};
    for (int i = 0; i < 3; ++i)
    {
        auto* combo = rgb.child<QComboBox>(names[i]);
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->itemText(2), QStringLiteral("Band 3"));
        EXPECT_EQ(combo->currentIndex(), i);
    }
    EXPECT_EQ(rgb.child<QCheckBox>("chB_Alpha"), nullptr);

    OpenedView alphaFirst(open(
        colours(4, {GCI_AlphaBand, GCI_RedBand, GCI_GreenBand, GCI_BlueBand}), "alpha-first.vrt"));
    // Alpha is band 0 here, so the colours start at index 1. The combos leave alpha out and number
    // bands from 1: entry 0 reads "Band 2" and stands for index 1.
    EXPECT_EQ(alphaFirst.viewer->getBandSelection(), (Selection{1, 2, 3}));
    auto* red = alphaFirst.child<QComboBox>("cB_Red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->itemText(0), QStringLiteral("Band 2"));
    EXPECT_EQ(red->itemText(2), QStringLiteral("Band 4"));
    EXPECT_EQ(red->currentIndex(), 0);
    // The first load has to be over and counted, or its message could be taken for the one that
    // follows the change of band.
    ASSERT_TRUE(alphaFirst.waitLoaded());
    // "Band 3" is index 2, which green already uses. The same band may serve two colours, giving
    // {2, 2, 3}.
    red->setCurrentIndex(red->findText(QStringLiteral("Band 3")));
    EXPECT_EQ(alphaFirst.viewer->getBandSelection(), (Selection{2, 2, 3}));
    ASSERT_TRUE(alphaFirst.waitLoaded());
    EXPECT_EQ(alphaFirst.viewer->getImage()->getImageInfo().getBandSelection(),
              (Selection{2, 2, 3}));

    ViewerRaster palette;
    palette.bands = 1;
    palette.palette = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}};
    palette.value = [](int x, int, int) { return x % 4; };
    OpenedView indexed(open(palette, "palette.tif"));
    tabs = qobject_cast<QTabWidget*>(indexed.viewer->getToolBoxWidget());
    // An indexed image has no "Data scaling" tab, since its values are looked up in the palette
    // and not stretched.
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Indexed Image"));
    QStringList labels;
    for (auto* label : tabs->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Index")));
    EXPECT_EQ(indexed.child<QComboBox>("cB_Band")->count(), 1);
}

TEST_F(ImageViewerTest, GeoInformationShowsCodeUnitAndDecimalsByCode)
{
    struct Case
    {
        const char* name;
        int epsg;
        double geo[6];
        QString code;
        QString ul;
        QString pixel;
    };
    // The UL label shows the centre of the first pixel, half a pixel inside the corner: 500000 +
    // 10 / 2 = 500005 and 5400000 - 10 / 2 = 5399995. Pixel sizes are shown without sign. Metres
    // get two decimals, degrees six.
    const Case cases[] = {
        {"UTM 32N",
         32632,
         {500000, 10, 0, 5400000, 0, -10},
         QStringLiteral("32632  Unit: meters"),
         QStringLiteral("500005.00 / 5399995.00"),
         QStringLiteral("10.00 / 10.00")},
        {"geographic",
         4326,
         {8, 0.001, 0, 50, 0, -0.001},
         QStringLiteral("4326  Unit: degrees"),
         QStringLiteral("8.000500 / 49.999500"),
         QStringLiteral("0.001000 / 0.001000")},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ViewerRaster raster;
        raster.epsg = c.epsg;
        raster.georeferenced = true;
        std::copy(c.geo, c.geo + 6, raster.geoTransform);
        OpenedView view(open(raster, "geo" + std::to_string(n++) + ".tif"));
        QWidget* tools = view.viewer->getToolBoxWidget();
        QGroupBox* geo = nullptr;
        for (auto* box : tools->findChildren<QGroupBox*>())
            if (box->title() == QStringLiteral("Geo information"))
                geo = box;
        ASSERT_NE(geo, nullptr);
        EXPECT_EQ(labelAfter(geo, QStringLiteral("EPSG: ")), c.code);
        EXPECT_EQ(labelAfter(geo, QStringLiteral("UL: ")), c.ul);
        EXPECT_EQ(labelAfter(geo, QStringLiteral("Pixel size: ")), c.pixel);

        // The move puts the cursor on a known place over the image before its coordinates are
        // asked for.
        QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), QPointF(0, 0), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewer, &move);
        QString text;
        ASSERT_TRUE(view.viewer->getStatusInfo(L"STATUS_GEO_COORDS", text));
        // Counts the digits after the point in the first coordinate: "500005.00 / 5399995.00" is
        // cut to "500005.00", then to "00", which gives 2.
        const int decimals =
            text.split(QStringLiteral(" / ")).at(0).section(QLatin1Char('.'), 1).size();
        EXPECT_EQ(decimals, c.epsg == 4326 ? 6 : 2) << text.toStdString();
    }
    OpenedView plain(open(ViewerRaster(), "plain.tif"));
    // Without georeferencing the query returns false and leaves the caller's text as it was, which
    // the preset word makes visible.
    QString text = QStringLiteral("kept");
    EXPECT_FALSE(plain.viewer->getStatusInfo(L"STATUS_GEO_COORDS", text));
    EXPECT_EQ(text, QStringLiteral("kept"));
}

TEST_F(ImageViewerTest, LinearStretchBoxEditsTheFormatAndTheViewFollows)
{
    ViewerRaster raster;
    raster.value = [](int x, int y, int b) { return (x * 7 + y * 13 + b * 50) % 256; };
    OpenedView view(open(raster, "stretch.tif"));
    ASSERT_TRUE(view.waitLoaded());
    auto* box = view.viewer->getToolBoxWidget()->findChild<Viewer::LinearLUTParameters*>();
    ASSERT_NE(box, nullptr);
    auto* minimum = view.child<QSlider>("hS_Min");
    auto* maximum = view.child<QSlider>("hS_Max");
    EXPECT_EQ(minimum->minimum(), 0);
    EXPECT_EQ(minimum->maximum(), 255);
    EXPECT_EQ(minimum->value(), 0);
    EXPECT_EQ(maximum->value(), 255);
    // The sliders exist from the start but stay hidden while the limits come from the band;
    // "Custom values" shows them.
    EXPECT_TRUE(minimum->isHidden()) << "Min-Max from band";

    auto* selection = view.child<QComboBox>("cB_MinMax");
    QSignalSpy emitted(box, &Viewer::LinearLUTParameters::pixelModifierFormatChanged);
    selection->setCurrentIndex(selection->findText(QStringLiteral("Custom values")));
    EXPECT_FALSE(minimum->isHidden());
    EXPECT_FALSE(view.child<QSlider>("hS_Max")->isHidden());
    ASSERT_TRUE(view.waitLoaded());
    // Taken after the reload caused by the switch to custom values, so that a later difference
    // comes from the moved slider alone.
    const QImage before = view.viewer->grab().toImage();

    // Drops the signals caused by the combo box. The count of 1 below then proves that one slider
    // step sends one change.
    emitted.clear();
    minimum->setValue(12);
    EXPECT_EQ(emitted.count(), 1);
    EXPECT_EQ(UTILITIES::Settings(box->getFormat().getParameters()).getValue(L"MIN_VALUE"), L"12");
    // The new limit has to reach the reading thread's modifier too, not just the format kept by
    // the box; otherwise the next read would still use the old stretch.
    EXPECT_EQ(view.viewer->getReadThread().getPixelModifierFormat().getParameters().getValue(
                  L"MIN_VALUE"),
              L"12");
    ASSERT_TRUE(view.waitLoaded());
    EXPECT_NE(view.viewer->grab().toImage(), before);
}

TEST_F(ImageViewerTest, PicturePixelsAreTheLinearStretchOfTheSamples)
{
    struct Case
    {
        const char* name;
        ViewerRaster raster;
    };
    ViewerRaster rgb;
    rgb.options = {"PHOTOMETRIC=RGB"};
    // Keeps samples within 20 to 219 and, in the 16-bit raster below, within 1000 to 3999. Neither
    // fills its data type, so copying samples unstretched would not give the expected pixels.
    rgb.value = [](int x, int y, int b) { return 20 + (x * 7 + y * 13 + b * 50) % 200; };
    ViewerRaster deep;
    deep.type = GDT_UInt16;
    deep.bands = 1;
    deep.value = [](int x, int y, int) { return 1000 + (x * 37 + y * 101) % 3000; };
    const Case cases[] = {{"rgb", rgb}, {"16-bit", deep}};
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto image = open(c.raster, "pixels" + std::to_string(n++) + ".tif");
        OpenedView view(image);
        ASSERT_TRUE(view.waitLoaded());
        // The limits come from the opened image, not from the formulas above, so the expected
        // values use the range that the image reports for each band.
        const auto& infos = image->getImageInfo().getBandInfos();
        for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 3}, std::pair{39, 29}, std::pair{17, 11}})
        {
            const QRgb pixel = view.shownPixel(x, y);
            int expected[3];
            for (int k = 0; k < 3; ++k)
            {
                // A single band feeds all three colour channels, so the 16-bit raster is expected
                // to look grey. For "rgb" at (5, 3) the samples are 94, 144 and 194; with limits
                // 20 and 219 they become 94, 158 and 222.
                const int b = c.raster.bands == 1 ? 0 : k;
                expected[k] = stretched(c.raster.value(x, y, b), infos[b].minValue.m_value,
                                        infos[b].maxValue.m_value);
            }
            EXPECT_EQ(pixel, qRgb(expected[0], expected[1], expected[2])) << x << "," << y;
        }
    }

    ViewerRaster palette;
    palette.bands = 1;
    palette.palette = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}};
    palette.value = [](int x, int, int) { return x % 4; };
    OpenedView indexed(open(palette, "palette.tif"));
    ASSERT_TRUE(indexed.waitLoaded());
    // Palette colours appear unchanged. The index is x % 4, so column 3 shows entry 3 and column 6
    // shows entry 2, which is blue.
    EXPECT_EQ(indexed.shownPixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(indexed.shownPixel(3, 7), qRgb(10, 20, 30));
    EXPECT_EQ(indexed.shownPixel(6, 2), qRgb(0, 0, 255));
}

TEST_F(ImageViewerTest, JpegTwoThousandWithEightBitAlphaIsOpaque)
{
    ViewerRaster rgba;
    rgba.bands = 4;
    rgba.options = {"PHOTOMETRIC=RGB", "ALPHA=YES"};
    rgba.value = [](int x, int, int b) { return b == 3 ? 255 : 40 + x; };
    std::string error;
    ASSERT_TRUE(rgba.write(scratch.native("source.tif"), error)) << error;
    // Drivers have to be registered before GDAL can open the source or find the JPEG 2000 driver
    // by name.
    GDALAllRegister();
    GDALDatasetUniquePtr source(GDALDataset::Open(scratch.native("source.tif").c_str()));
    GDALDriver* jp2 = GetGDALDriverManager()->GetDriverByName("JP2OpenJPEG");
    ASSERT_NE(jp2, nullptr);
    // GDAL expects the option list to end with a null pointer. Reversible coding at quality 100 is
    // meant to keep the samples exact.
    const char* options[] = {"REVERSIBLE=YES", "QUALITY=100", nullptr};
    GDALDatasetUniquePtr copy(jp2->CreateCopy(scratch.native("alpha.jp2").c_str(), source.get(),
                                              FALSE, const_cast<char**>(options), nullptr,
                                              nullptr));
    ASSERT_TRUE(copy);
    // Closing the dataset flushes it to disk, so the file is complete before the image creator
    // opens it.
    copy.reset();
    auto image = IMAGING::ImageCreator::getInstance().createImportImage(scratch.path("alpha.jp2"));
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->getImageInfo().hasAlphaChannel());
    // The scale is 255 although the alpha samples already reach 255. The product 255 * 255 has to
    // be capped at 255, or the opaque picture would come out with a wrong alpha.
    EXPECT_EQ(image->getImageInfo().getAlphaScale(), 255.0f);
    OpenedView view(image);
    ASSERT_TRUE(view.waitLoaded());
    view.child<QCheckBox>("chB_Alpha")->setCheckState(Qt::Checked);
    ASSERT_TRUE(view.waitLoaded());
    const QImage* shown = view.viewer->getShownImage();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(qAlpha(shown->pixel(5, 5)), 255);
    EXPECT_NE(view.shownPixel(5, 5), qRgb(0, 0, 0));
}

TEST_F(ImageViewerTest, ScreenshotOfAViewWithItsToolBox)
{
    ViewerRaster raster;
    raster.width = 300;
    raster.height = 200;
    raster.options = {"PHOTOMETRIC=RGB"};
    raster.epsg = 32632;
    raster.georeferenced = true;
    // Origin and pixel size in GDAL's order: x origin, pixel width, row rotation, y origin, column
    // rotation, pixel height. The height is negative because rows run southwards.
    const double geo[6] = {500000, 10, 0, 5400000, 0, -10};
    std::copy(geo, geo + 6, raster.geoTransform);
    auto image = open(raster, "screenshot.tif");
    // The window lives on the stack and owns the widgets added to its layout, so they are deleted
    // with it and need no explicit delete.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* container = new Viewer::ToolBarContainer();
    container->setGeneralWidget(new QLabel(QStringLiteral("Viewer")));
    layout->addWidget(container);
    auto* manager = new Viewer::GraphicsViewManager(nullptr, nullptr);
    layout->addWidget(manager);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* viewer = new Viewer::ImageViewer(image);
    viewer->setWindowTitle(QStringLiteral("screenshot"));
    viewer->setEventProcessor(new Viewer::PanningProcessor(nullptr));
    QStringList statuses;
    // Connected before the viewer is handed to the manager, so a load that starts there cannot end
    // unnoticed.
    QObject::connect(viewer, &Viewer::GraphicsView::UpdateStatus,
                     [&](const QString& text) { statuses << text; });
    manager->addGraphicsView(viewer);
    container->setToolWidget(viewer->getToolBoxWidget());
    // Waits for the message as well as for the reader to stop, so that no read is still running
    // when the window is grabbed.
    ASSERT_TRUE(waitFor([&] { return statuses.contains(LOADED) && !viewer->isReading(); }));
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(artefactPath("image-viewer.png"))));
    QSet<QRgb> colours;
    // Looks at every seventh pixel in both directions, which is enough to tell a drawn window from
    // a blank one at about a fiftieth of the work.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << "not blank";
    EXPECT_EQ(window.findChildren<QTabWidget*>().size(), 1);
    EXPECT_EQ(window.findChildren<QComboBox*>().size() >= 4, true);
    // A widget counts as visible just when its parents are shown too, so this proves that the tool
    // box really sits in the window's container.
    EXPECT_TRUE(viewer->getToolBoxWidget()->isVisible());
}
