/*
 * Tests the About dialog and the licence pages built into the program's resources. The first test
 * opens the dialog from the menu and checks it from a timer, since the modal dialog blocks the
 * test until it is closed. The next two show the dialog themselves and click real links, first to
 * follow the browser history and then to crawl all pages reachable from the overview, with web
 * links caught by a recorder. The last two read the resource pages without a dialog and compare
 * them with the versions of the libraries and with expected licence phrases.
 */
#include "gui/AboutDlg.h"

#include "MainWindowTestSupport.h"
#include "imgjobs/BatchProgramFactory.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <boost/version.hpp>
#include <curl/curl.h>
#include <gdal.h>
#include <json/version.h>
#include <libpq-fe.h>
#include <ogr_srs_api.h>
#include <pugixml.hpp>

#include <deque>
#include <openjpeg.h>
#include <set>
#include <unicode/uversion.h>

namespace TESTING
{
// Takes the desktop's web-browser requests, so that no browser is started.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Requests in order of arrival; the crawl compares the size before and after a click to see
    // whether that click sent one.
    std::vector<QUrl> urls;

public slots:
    // Called by its name, "record", through QDesktopServices::setUrlHandler, so it has to stay a
    // slot that takes one QUrl.
    void record(const QUrl& url) { urls.push_back(url); }
};

namespace
{
// A link as it lies in the document: position and length count characters, not pixels.
struct Anchor
{
    QString href;
    int position;
    int length;
};

// Goes through the text fragments of each block. A fragment has one format throughout, so a link
// whose text changes its format yields several entries with the same href.
std::vector<Anchor> anchorsOf(const QTextDocument* document)
{
    std::vector<Anchor> anchors;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                anchors.push_back({it.fragment().charFormat().anchorHref(),
                                   it.fragment().position(), it.fragment().length()});
    return anchors;
}

// Clicks the middle of the anchor as a user would.
void click(QTextBrowser* browser, const Anchor& anchor)
{
    QTextCursor cursor(browser->document());
    // Position 10 and length 7 give character 13, well inside the link text.
    cursor.setPosition(anchor.position + anchor.length / 2);
    browser->setTextCursor(cursor);
    // Scrolls first, because cursorRect is in viewport coordinates and a link outside the visible
    // part could not be hit.
    browser->ensureCursorVisible();
    const QRect rect = browser->cursorRect(cursor);
    // The cursor stands between two characters; one pixel to the right lies on the character after
    // it.
    const QPoint point(rect.x() + 1, rect.center().y());
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

// Runs git in the source directory and returns the trimmed output. A git that is absent, fails or
// needs more than 60 seconds gives an empty string, which the caller takes as having no history to
// compare with.
std::string git(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("git"),
                  QStringList{QStringLiteral("-C"), QStringLiteral(ORVANE_SOURCE_DIR)} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::string();
    return process.readAllStandardOutput().trimmed().toStdString();
}

class AboutDlgTest : public MainWindowFixture
{
protected:
    // ASSERT cannot be used in a function that returns a value, so a missing part is reported by
    // name and null is returned.
    template <typename T> T* part(QWidget* dialog, const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::string text(QWidget* dialog, const char* name)
    {
        QLabel* label = part<QLabel>(dialog, name);
        return label ? label->text().toStdString() : std::string();
    }
};
} // namespace

TEST_F(AboutDlgTest, HelpEntryOpensTheModalBoxWithBuildDateAndRevisions)
{
    open();
    QAction* about = child<QAction>("actionAbout");
    ASSERT_TRUE(about->isEnabled());
    EXPECT_EQ(about->text().toStdString(), "About Zentrio");
    bool seen = false;
    // Has to be running before the action is triggered: trigger returns only after the modal
    // dialog is closed, and until then the timer's callback is the place where the test can act.
    auto* timer = new QTimer();
    timer->setInterval(5);
    QObject::connect(
        timer, &QTimer::timeout,
        [&, timer]
        {
            // Null until the dialog is the active modal widget; the callback then returns and
            // tries again 5 ms later.
            auto* dialog = qobject_cast<GUI::AboutDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped first, so that the checks run once even if one of the steps below lets
            // events through.
            timer->stop();
            seen = true;
            EXPECT_TRUE(dialog->isModal());
            EXPECT_EQ(dialog->windowTitle().toStdString(), "About Zentrio");
            EXPECT_EQ(text(dialog, "label_4"), "Revision number Orvane");
            EXPECT_EQ(text(dialog, "label_5"), "Revision number imgjobs:");
            EXPECT_EQ(text(dialog, "label_6"), "Build date:");
            EXPECT_EQ(text(dialog, "lb_Licenses"), "Licenses:");

            // The date on which the build wrote its date, in the form "Mmm dd yyyy".
            const QDate written =
                QFileInfo(QStringLiteral(ORVANE_BUILD_INFO_HEADER)).lastModified().date();
            // The C locale keeps the month names English, whatever the locale of the machine is.
            EXPECT_EQ(text(dialog, "lb_Date"),
                      QLocale::c().toString(written, QStringLiteral("MMM dd yyyy")).toStdString());
            // The commit count and commit of the checkout the build was made from: the commit
            // must be in the repository with that count (later commits do not change it).
            const QRegularExpressionMatch revision =
                QRegularExpression(QStringLiteral("^(\\d+) \\(([0-9a-f]{7,})\\)$"))
                    .match(QString::fromStdString(text(dialog, "lb_Revision_Orvane")));
            // Without a usable git history the revision text cannot be compared, so this part is
            // left out.
            if (!git({"rev-parse", "HEAD"}).empty())
            {
                // No assertion here: the dialog must still be closed.
                EXPECT_TRUE(revision.hasMatch()) << text(dialog, "lb_Revision_Orvane");
                // For a text such as "812 (3f2a9c1)", group 1 is 812 and group 2 is 3f2a9c1; the
                // number of commits reachable from 3f2a9c1 must then be 812.
                EXPECT_EQ(git({"rev-list", "--count", revision.captured(2)}),
                          revision.captured(1).toStdString());
            }
            EXPECT_NE(text(dialog, "lb_Revision_Orvane"), "675");
            EXPECT_EQ(text(dialog, "lb_Revison_KVBatch"),
                      IMGJOBS::BatchProgramFactory::getRevision());

            EXPECT_FALSE(part<QPushButton>(dialog, "pB_Back")->isEnabled());
            EXPECT_FALSE(part<QPushButton>(dialog, "pB_Forward")->isEnabled());
            EXPECT_FALSE(part<QPushButton>(dialog, "pB_Back")->icon().isNull());
            EXPECT_EQ(part<QTextBrowser>(dialog, "textBrowser")->source().toString().toStdString(),
                      "qrc:/licenses/Licenses/licensesOverview.html");
            EXPECT_FALSE(part<QLabel>(dialog, "label_10")->pixmap().isNull());
            EXPECT_TRUE(grabToArtefact(dialog, "about-dialog.png"));
            // Ends the modal loop, so that trigger returns to the test.
            dialog->close();
        });
    timer->start();
    about->trigger();
    // The callback refers to local variables of this test, so the timer goes before they do.
    delete timer;
    // Without this check the test would pass when the dialog never appeared, because the other
    // checks are inside the callback.
    EXPECT_TRUE(seen);
}

TEST_F(AboutDlgTest, BackAndForwardFollowTheBrowsersHistory)
{
    GUI::AboutDlg dialog(nullptr);
    dialog.show();
    auto* browser = part<QTextBrowser>(&dialog, "textBrowser");
    auto* back = part<QPushButton>(&dialog, "pB_Back");
    auto* forward = part<QPushButton>(&dialog, "pB_Forward");
    const QUrl overview(QStringLiteral("qrc:/licenses/Licenses/licensesOverview.html"));
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    const std::vector<Anchor> anchors = anchorsOf(browser->document());
    const auto english =
        std::find_if(anchors.begin(), anchors.end(),
                     [](const Anchor& a) { return a.href == "licenseAgreement_en.html"; });
    // Guards the dereference below, should the overview no longer link to this page.
    ASSERT_NE(english, anchors.end());
    click(browser, *english);
    EXPECT_EQ(browser->source().fileName().toStdString(), "licenseAgreement_en.html");
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    back->click();
    EXPECT_EQ(browser->source(), overview);
    // Back at the start of the history: nothing lies before the overview, while the agreement page
    // is still ahead.
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());
    forward->click();
    EXPECT_EQ(browser->source().fileName().toStdString(), "licenseAgreement_en.html");
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
}

TEST_F(AboutDlgTest, EveryLinkOfEveryPageLeadsToAPageOrToTheDesktopsBrowser)
{
    UrlRecorder recorder;
    for (const char* scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "record");
    GUI::AboutDlg dialog(nullptr);
    dialog.resize(442, 615);
    dialog.show();
    auto* browser = part<QTextBrowser>(&dialog, "textBrowser");

    // Queue of a breadth-first walk. The start page is entered as visited at once, so links back
    // to it do not queue it again.
    std::deque<QUrl> pages{QUrl(QStringLiteral("qrc:/licenses/Licenses/licensesOverview.html"))};
    std::set<QString> visited{pages.front().toString()};
    std::set<QString> external;
    while (!pages.empty())
    {
        const QUrl page = pages.front();
        pages.pop_front();
        SCOPED_TRACE(page.toString().toStdString());
        browser->setSource(page);
        ASSERT_FALSE(browser->document()->isEmpty());
        // The anchors are a copy taken before the clicks, so they stay valid when a click loads
        // another document.
        for (const Anchor& anchor : anchorsOf(browser->document()))
        {
            SCOPED_TRACE(anchor.href.toStdString());
            // The click before may have left the page, and the anchor positions fit this page's
            // text only.
            browser->setSource(page);
            const std::size_t recorded = recorder.urls.size();
            click(browser, anchor);
            // Relative links are resolved against the page: licenseAgreement_en.html on the
            // overview becomes qrc:/licenses/Licenses/licenseAgreement_en.html.
            const QUrl target = page.resolved(QUrl(anchor.href));
            // The prefix also covers https.
            if (target.scheme().startsWith(QStringLiteral("http")))
            {
                ASSERT_EQ(recorder.urls.size(), recorded + 1);
                EXPECT_EQ(recorder.urls.back(), target);
                // A web link goes to the desktop and must leave the browser on its page.
                EXPECT_EQ(browser->source(), page);
                external.insert(target.toString());
                continue;
            }
            ASSERT_EQ(target.scheme().toStdString(), "qrc");
            // QFile expects the form ":/path" for a resource, where the browser uses the URL
            // "qrc:/path".
            EXPECT_TRUE(QFile::exists(QStringLiteral(":") + target.path()));
            EXPECT_EQ(browser->source(), target);
            // insert reports true for a new page only, so pages that link to each other are queued
            // once and the walk ends.
            if (visited.insert(target.toString()).second)
                pages.push_back(target);
        }
    }
    for (const char* scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));

    // The overview, two agreement pages and one licence page per library.
    EXPECT_EQ(visited.size(), 3u + 13u);
    // One published copy per library; pugixml and JsonCpp share the MIT licence's.
    EXPECT_EQ(external.size(), 12u);
    EXPECT_EQ(visited.count(QStringLiteral("qrc:/licenses/Licenses/license_gdal.html")), 1u);
}

TEST(AboutDlgLicences, OverviewShowsTheVersionsTheLinkedLibrariesReport)
{
    QFile file(QStringLiteral(":/licenses/Licenses/licensesOverview.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString overview = QString::fromUtf8(file.readAll());
    // Returns the text of the element whose id is "version-" and the key. Without a match the
    // result is empty, so a missing entry fails the comparison.
    const auto shown = [&](const char* key)
    {
        const QRegularExpression pattern(QStringLiteral("id=\"version-%1\">([^<]*)<").arg(key));
        return pattern.match(overview).captured(1).toStdString();
    };
    int projMajor = 0, projMinor = 0, projPatch = 0;
    OSRGetPROJVersion(&projMajor, &projMinor, &projPatch);
    const int pq = PQlibVersion();
    struct Case
    {
        const char* key;
        std::string reported;
    };
    // Packed numbers are split into their parts: for libpq 120007 gives 12.7, for Boost 107400
    // gives 1.74.0 and for pugixml 1130 gives 1.13. Boost, pugixml, JsonCpp and ICU report through
    // macros of the headers, the others through a call into the library.
    for (const Case& c : {
             Case{"qt", qVersion()},
             Case{"gdal", GDALVersionInfo("RELEASE_NAME")},
             Case{"proj", std::to_string(projMajor) + "." + std::to_string(projMinor) + "." +
                              std::to_string(projPatch)},
             Case{"openjpeg", opj_version()},
             Case{"curl", curl_version_info(CURLVERSION_NOW)->version},
             Case{"libpq", std::to_string(pq / 10000) + "." + std::to_string(pq % 10000)},
             Case{"boost", std::to_string(BOOST_VERSION / 100000) + "." +
                               std::to_string(BOOST_VERSION / 100 % 1000) + "." +
                               std::to_string(BOOST_VERSION % 100)},
             Case{"pugixml", std::to_string(PUGIXML_VERSION / 1000) + "." +
                                 std::to_string(PUGIXML_VERSION % 1000 / 10)},
             Case{"jsoncpp", JSONCPP_VERSION_STRING},
             Case{"icu", U_ICU_VERSION},
         })
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(shown(c.key), c.reported);
    }
    // The rest have no run-time version call here; they are listed with the build's version.
    for (const char* key : {"unixodbc", "python", "pybind11"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+"))
                        .match(QString::fromStdString(shown(key)))
                        .hasMatch())
            << key;
    // Nothing this build does not link.
    for (const char* unused : {"ECW", "Python 2", "Qt 4", "Oxygen"})
        EXPECT_FALSE(overview.contains(QString::fromLatin1(unused))) << unused;
}

TEST(AboutDlgLicences, LicencePagesHoldTheTextsOfDebiansCopyrightFiles)
{
    struct Case
    {
        const char* page;
        const char* text;
    };
    // A page may stand here more than once, with a different phrase each time, as license_qt.html
    // does.
    for (const Case& c : {Case{"license_gdal.html", "Permission is hereby granted"},
                          Case{"license_boost.html", "Boost Software License - Version 1.0"},
                          Case{"license_qt.html", "GNU LESSER GENERAL PUBLIC LICENSE"},
                          Case{"license_qt.html", "The Qt Company Ltd"},
                          Case{"license_libpq.html", "PostgreSQL Global Development Group"}})
    {
        SCOPED_TRACE(c.page);
        QFile file(QStringLiteral(":/licenses/Licenses/") + QString::fromLatin1(c.page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(page.contains(QString::fromLatin1(c.text))) << c.text;
        EXPECT_TRUE(page.contains(QStringLiteral("/usr/share/doc/")));
    }
}
} // namespace TESTING

#include "AboutDlgTest.moc"
