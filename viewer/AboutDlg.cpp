/*
 * Builds the About box in code and runs its small page browser. The constructor registers the
 * resources, builds the form, fills in the fixed texts and only then connects the signals. A
 * clicked link goes to followLink, which either loads a resource page into textBrowser or passes
 * the address to the dialog provider. Loading a page changes the browser's history, whose signals
 * switch the two arrow buttons, and the arrows in turn move through that history.
 */
#include "AboutDlg.h"

#include "ViewerDialogs.h"
#include "ViewerText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QUrl>

// The pages and pictures are compiled into this static library; nothing else refers to them, so
// they are registered by name.
static void registerViewerAboutResources()
{
    // Q_INIT_RESOURCE declares the init function where it is used, so these calls must stay in a
    // function outside any namespace; inside Viewer they would not link.
    Q_INIT_RESOURCE(viewer);
    Q_INIT_RESOURCE(viewer_licences);
}

namespace Viewer
{
const char* const AboutDlg::LICENSES_OVERVIEW =
    "qrc:/licenses/Resources/Licenses/licensesOverview.html";
const UTILITIES::String AboutDlg::REVISION = UTXT("675");
const char* const AboutDlg::BUILD_DATE = "Apr 12 2013";

namespace
{
QLabel* makeLabel(QWidget* parent, const char* name, Qt::Alignment alignment)
{
    auto* widget = new QLabel(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAlignment(alignment);
    return widget;
}

QPushButton* arrowButton(QWidget* parent, const char* name, const char* icon)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    // A new browser has no history to move through, so an arrow stays disabled until the matching
    // availability signal enables it.
    button->setEnabled(false);
    return button;
}
} // namespace

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent)
{
    // Must run before buildForm, which already loads the logo, the arrow icons and the first page
    // from the resources.
    registerViewerAboutResources();
    buildForm();

    lb_Date->setText(QString::fromLatin1(BUILD_DATE));
    lb_Revision_Orvane->setText(toQString(REVISION));
    lb_Licenses->setText(toTranslatedQString("Licenses:"));

    connect(textBrowser, &QTextBrowser::backwardAvailable, this,
            &AboutDlg::textBrowser_backwardAvailable);
    connect(textBrowser, &QTextBrowser::forwardAvailable, this,
            &AboutDlg::textBrowser_forwardAvailable);
    connect(textBrowser, &QTextBrowser::anchorClicked, this, &AboutDlg::followLink);
    // Each step through the history makes the browser emit its availability signals again, so the
    // slots connected above keep both arrows up to date.
    connect(pB_Back, &QPushButton::released, textBrowser, &QTextBrowser::backward);
    connect(pB_Forward, &QPushButton::released, textBrowser, &QTextBrowser::forward);
}

void AboutDlg::buildForm()
{
    setObjectName(QStringLiteral("AboutViewerDlgClass"));
    resize(453, 615);
    setWindowTitle(toTranslatedQString("About KESTOVA Viewer"));
    auto* gridLayout_2 = new QGridLayout(this);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setContentsMargins(11, 11, 11, 11);
    gridLayout_2->setSpacing(6);
    auto* gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);

    label_10 = makeLabel(this, "label_10", Qt::AlignCenter);
    label_10->setPixmap(QPixmap(QStringLiteral(":/images/Resources/images/kestova_logo.png")));
    // Spans rows 0 to 2 of column 0, beside the three centred texts that fill the same rows of
    // column 1.
    gridLayout->addWidget(label_10, 0, 0, 3, 1);
    label = makeLabel(this, "label", Qt::AlignCenter);
    label->setText(toTranslatedQString("Orvane"));
    gridLayout->addWidget(label, 0, 1);
    label_2 = makeLabel(this, "label_2", Qt::AlignCenter);
    label_2->setText(toTranslatedQString("Support: the Orvane team of your organisation"));
    label_2->setWordWrap(true);
    gridLayout->addWidget(label_2, 1, 1);
    label_3 = makeLabel(this, "label_3", Qt::AlignCenter);
    label_3->setText(
        toTranslatedQString("Metadata of geodata and of aerial and satellite imagery"));
    label_3->setWordWrap(true);
    gridLayout->addWidget(label_3, 2, 1);

    const Qt::Alignment caption = Qt::AlignRight | Qt::AlignVCenter;
    label_4 = makeLabel(this, "label_4", caption);
    label_4->setText(toTranslatedQString("Revision number KESTOVA Viewer"));
    gridLayout->addWidget(label_4, 3, 0);
    lb_Revision_Orvane = makeLabel(this, "lb_Revision_Orvane", Qt::AlignLeft | Qt::AlignVCenter);
    gridLayout->addWidget(lb_Revision_Orvane, 3, 1);
    label_6 = makeLabel(this, "label_6", caption);
    label_6->setText(toTranslatedQString("Build date:"));
    gridLayout->addWidget(label_6, 4, 0);
    lb_Date = makeLabel(this, "lb_Date", Qt::AlignLeft | Qt::AlignVCenter);
    gridLayout->addWidget(lb_Date, 4, 1);
    lb_Licenses = makeLabel(this, "lb_Licenses", Qt::AlignLeft | Qt::AlignVCenter);
    gridLayout->addWidget(lb_Licenses, 5, 0);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    pB_Back = arrowButton(this, "pB_Back", ":/icons/Resources/icons/left_arrow.png");
    horizontalLayout->addWidget(pB_Back);
    pB_Forward = arrowButton(this, "pB_Forward", ":/icons/Resources/icons/right_arrow.png");
    horizontalLayout->addWidget(pB_Forward);
    // The expanding spacer takes the spare width and keeps both arrows at the left edge.
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addLayout(horizontalLayout, 7, 0);
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 7,
                        1);

    textBrowser = new QTextBrowser(this);
    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    // Links are followed here: pages of the resources in the browser, others through the
    // desktop's web browser.
    textBrowser->setOpenLinks(false);
    textBrowser->setOpenExternalLinks(false);
    // The availability signals are not connected yet at this point; the arrows are right all the
    // same because arrowButton created them disabled.
    textBrowser->setSource(QUrl(QString::fromLatin1(LICENSES_OVERVIEW)));
    gridLayout->addWidget(textBrowser, 8, 0, 1, 2);

    // The inner grid was created without a parent; adding it here hands it to the dialog's own
    // layout.
    gridLayout_2->addLayout(gridLayout, 0, 0);
}

void AboutDlg::followLink(const QUrl& link)
{
    // A relative link is completed from the current page: on the overview page, "a.html" becomes
    // "qrc:/licenses/Resources/Licenses/a.html". A link with its own scheme keeps it, and a bare
    // "#part" stays on the same page.
    const QUrl target = textBrowser->source().resolved(link);
    // Only qrc pages enter the browser's history. Any other scheme leaves the shown page and the
    // arrows as they are.
    if (target.scheme() == QStringLiteral("qrc"))
        textBrowser->setSource(target);
    else
        getViewerDialogProvider().openExternalUrl(target);
}

void AboutDlg::textBrowser_backwardAvailable(bool available) { pB_Back->setEnabled(available); }

void AboutDlg::textBrowser_forwardAvailable(bool available) { pB_Forward->setEnabled(available); }
} // namespace Viewer
