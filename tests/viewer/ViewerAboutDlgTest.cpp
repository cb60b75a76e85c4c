/*
 * Drives the viewer's About dialog with mouse clicks and checks its texts, licence pages and
 * navigation. clickLink finds a link in the shown page and clicks it; the test then reads the
 * browser's source and the state of the two buttons, so a step depends on the page the step before
 * left open. Web links are expected in the fixture's dialogs->opened list instead of in the
 * browser. A second test compares the versions named on the overview page with the libraries in
 * use.
 */
#include "ViewerWindowTestSupport.h"
#include "viewer/AboutDlg.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextBrowser>

using namespace VIEWER_TEST;

namespace
{
// The link of the page whose target ends with the text, clicked as a user would.
bool clickLink(QTextBrowser* browser, const QString& ending)
{
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
        {
            const QTextCharFormat format = it.fragment().charFormat();
            // Matching by ending lets callers name just the file, whatever path the link has
            // before it.
            if (!format.isAnchor() || !format.anchorHref().endsWith(ending))
                continue;
            QTextCursor cursor(browser->document());
            cursor.setPosition(it.fragment().position() + it.fragment().length() / 2);
            browser->setTextCursor(cursor);
            // Scrolls first, because cursorRect gives viewport coordinates, which change with
            // scrolling.
            browser->ensureCursorVisible();
            const QRect rect = browser->cursorRect(cursor);
            // The cursor stands in the middle of the link's text, so one pixel to its right is
            // still on the link. The true below means that a click was sent, not that a page
            // changed.
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(rect.x() + 1, rect.center().y()));
            return true;
        }
    return false;
}

class ViewerAboutDlgTest : public ViewerWindowTest
{
};
} // namespace

TEST_F(ViewerAboutDlgTest, ShowsTheViewersRevisionDateAndLicencePagesWithNavigation)
{
    Viewer::AboutDlg dialog(nullptr);
    dialog.show();
    // The clicks below are aimed at text positions, so the page has to be laid out on a visible
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About KESTOVA Viewer"));
    EXPECT_EQ(dialog.findChild<QLabel*>("lb_Date")->text(), QStringLiteral("Apr 12 2013"));
    EXPECT_EQ(dialog.findChild<QLabel*>("lb_Revision_Orvane")->text(), QStringLiteral("675"));
    EXPECT_EQ(dialog.findChild<QLabel*>("label_4")->text(),
              QStringLiteral("Revision number KESTOVA Viewer"));
    EXPECT_EQ(dialog.findChild<QLabel*>("lb_Licenses")->text(), QStringLiteral("Licenses:"));
    EXPECT_FALSE(dialog.findChild<QLabel*>("label_10")->pixmap().isNull());
    auto* back = dialog.findChild<QPushButton*>("pB_Back");
    auto* forward = dialog.findChild<QPushButton*>("pB_Forward");
    auto* browser = dialog.findChild<QTextBrowser*>("textBrowser");
    ASSERT_TRUE(back && forward && browser);
    EXPECT_FALSE(back->icon().isNull());
    EXPECT_FALSE(forward->icon().isNull());
    const QUrl overview(QStringLiteral("qrc:/licenses/Resources/Licenses/licensesOverview.html"));
    EXPECT_EQ(browser->source(), overview);
    EXPECT_FALSE(browser->document()->isEmpty());
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    ASSERT_TRUE(clickLink(browser, QStringLiteral("licenseAgreement_en.html")));
    EXPECT_EQ(browser->source().fileName(), QStringLiteral("licenseAgreement_en.html"));
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(browser->source(), overview);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());
    QTest::mouseClick(forward, Qt::LeftButton);
    EXPECT_EQ(browser->source().fileName(), QStringLiteral("licenseAgreement_en.html"));

    // A published licence opens in the desktop's browser; the page stays.
    browser->setSource(overview);
    // Cleared so that the size of 1 below counts this click alone.
    dialogs->opened.clear();
    ASSERT_TRUE(clickLink(browser, QStringLiteral("https://gdal.org/license.html")));
    ASSERT_EQ(dialogs->opened.size(), 1u);
    EXPECT_EQ(dialogs->opened.front(), QUrl(QStringLiteral("https://gdal.org/license.html")));
    EXPECT_EQ(browser->source(), overview);
    ASSERT_TRUE(clickLink(browser, QStringLiteral("license_gdal.html")));
    EXPECT_EQ(browser->source(),
              QUrl(QStringLiteral("qrc:/licenses/Resources/Licenses/license_gdal.html")));
    EXPECT_FALSE(browser->document()->isEmpty());
    EXPECT_EQ(dialogs->opened.size(), 1u);

    const QImage shot = dialog.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(artefactPath("viewer-about-dialog.png"))));
    QSet<QRgb> colours;
    // Every third pixel both ways is enough: a window filled with one colour would give a set of
    // size 1.
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 5) << "not blank";
}

TEST_F(ViewerAboutDlgTest, OverviewNamesTheGdalAndQtVersionsOfThisBuild)
{
    Viewer::AboutDlg dialog(nullptr);
    QFile file(QStringLiteral(":/licenses/Resources/Licenses/licensesOverview.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString overview = QString::fromUtf8(file.readAll());
    const auto shown = [&](const char* key)
    {
        // Takes the text between the tag with this id and the next one. Without a match
        // captured(1) is empty and the comparison fails.
        return QRegularExpression(QStringLiteral("id=\"version-%1\">([^<]*)<").arg(key))
            .match(overview)
            .captured(1);
    };
    // Both calls report the library loaded at run time, while the page is a compiled-in resource,
    // so a changed library fails here until the page names it too.
    EXPECT_EQ(shown("gdal"), QString::fromLatin1(GDALVersionInfo("RELEASE_NAME")));
    EXPECT_EQ(shown("qt"), QString::fromLatin1(qVersion()));
}
