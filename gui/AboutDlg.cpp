/*
 * Shows program information above a small browser for the compiled-in licence pages. The
 * constructor registers the page resources, has buildForm create the widgets and layouts, fills in
 * the build values and then connects the arrows to the browser. From then on control runs in a
 * circle: an arrow moves the browser through its history, and the browser's availability signals
 * switch the arrows on or off. The widgets are children of the dialog, which deletes them with
 * itself.
 */
#include "AboutDlg.h"

#include "BuildInfo.h"
#include "QtTextHelpers.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/StringHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBrowser>

// The licence pages are compiled into this static library; nothing else refers to them, so they
// are registered by name.
static void registerLicencePages() { Q_INIT_RESOURCE(gui_licences); }

namespace GUI
{
// The qrc scheme makes QTextBrowser load the page from the compiled-in resources, not from disk.
const char* const AboutDlg::LICENSES_OVERVIEW = "qrc:/licenses/Licenses/licensesOverview.html";

namespace
{
QLabel* makeLabel(QWidget* parent, const char* name, Qt::Alignment alignment)
{
    auto* widget = new QLabel(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAlignment(alignment);
    return widget;
}

// The form's texts go through the program's message catalogue like every other text of ours.
QString formText(const char* text) { return toTranslatedQString(text); }

// The arrow starts disabled because a fresh browser has no history; the browser's signals enable
// it later.
QPushButton* arrowButton(QWidget* parent, const char* name, const char* icon)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setEnabled(false);
    return button;
}
} // namespace

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent)
{
    // Must come before buildForm, which already loads the first page from these resources through
    // setSource.
    registerLicencePages();
    buildForm();

    // QStringLiteral needs the build macros to expand to string literals; a macro holding a bare
    // number would not compile.
    lb_Date->setText(QStringLiteral(ORVANE_BUILD_DATE));
    lb_Revision_Orvane->setText(QStringLiteral(ORVANE_BUILD_REVISION));
    lb_Revison_KVBatch->setText(
        toQString(UTILITIES::narrowToWide(IMGJOBS::BatchProgramFactory::getRevision())));
    lb_Licenses->setText(toTranslatedQString("Licenses:"));

    // The connections can follow setSource in buildForm: the first page leaves nothing to go back
    // or forward to, which the disabled arrows already show.
    connect(textBrowser, &QTextBrowser::backwardAvailable, this,
            &AboutDlg::textBrowser_backwardAvailable);
    connect(textBrowser, &QTextBrowser::forwardAvailable, this,
            &AboutDlg::textBrowser_forwardAvailable);
    connect(pB_Back, &QPushButton::released, textBrowser, &QTextBrowser::backward);
    connect(pB_Forward, &QPushButton::released, textBrowser, &QTextBrowser::forward);
}

void AboutDlg::buildForm()
{
    setObjectName(QStringLiteral("AboutDlgClass"));
    resize(442, 615);
    setWindowTitle(formText("AboutDlg"));
    // Passing this makes gridLayout_2 the dialog's own layout; the inner gridLayout is made
    // without a parent and gets one when it is added at the end.
    auto* gridLayout_2 = new QGridLayout(this);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(6);
    gridLayout_2->setContentsMargins(11, 11, 11, 11);
    auto* gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);

    label_10 = makeLabel(this, "label_10", Qt::AlignCenter);
    label_10->setPixmap(QPixmap(QStringLiteral(":/gui/Resources/orvane_logo.png")));
    // The logo covers rows 0 to 2 of columns 0 and 1; the three text labels stand beside it in
    // columns 2 and 3.
    gridLayout->addWidget(label_10, 0, 0, 3, 2);
    label = makeLabel(this, "label", Qt::AlignCenter);
    label->setText(formText("Orvane"));
    gridLayout->addWidget(label, 0, 2, 1, 2);
    label_2 = makeLabel(this, "label_2", Qt::AlignCenter);
    label_2->setText(formText("Metadata of geodata and of aerial and satellite imagery"));
    label_2->setWordWrap(true);
    gridLayout->addWidget(label_2, 1, 2, 1, 2);
    label_3 = makeLabel(this, "label_3", Qt::AlignCenter);
    label_3->setText(formText("Support: the Orvane team of your organisation"));
    label_3->setWordWrap(true);
    gridLayout->addWidget(label_3, 2, 2, 1, 2);

    // Captions end at the right edge of column 0 and values begin at the left edge of column 1, so
    // that a pair reads as one line.
    const Qt::Alignment caption = Qt::AlignRight | Qt::AlignVCenter;
    label_4 = makeLabel(this, "label_4", caption);
    label_4->setText(formText("Revision number Orvane"));
    gridLayout->addWidget(label_4, 3, 0);
    lb_Revision_Orvane = makeLabel(this, "lb_Revision_Orvane", Qt::AlignLeft | Qt::AlignVCenter);
    gridLayout->addWidget(lb_Revision_Orvane, 3, 1);
    label_5 = makeLabel(this, "label_5", caption);
    label_5->setText(formText("Revision number imgjobs:"));
    gridLayout->addWidget(label_5, 4, 0);
    lb_Revison_KVBatch = makeLabel(this, "lb_Revison_KVBatch", Qt::AlignLeft | Qt::AlignVCenter);
    gridLayout->addWidget(lb_Revison_KVBatch, 4, 1);
    label_6 = makeLabel(this, "label_6", caption);
    label_6->setText(formText("Build date:"));
    gridLayout->addWidget(label_6, 5, 0);
    lb_Date = makeLabel(this, "lb_Date", Qt::AlignLeft | Qt::AlignVCenter);
    gridLayout->addWidget(lb_Date, 5, 1);
    lb_Licenses = makeLabel(this, "lb_Licenses", Qt::AlignLeft | Qt::AlignVCenter);
    lb_Licenses->setText(formText("Licenses:"));
    gridLayout->addWidget(lb_Licenses, 6, 0);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    pB_Back = arrowButton(this, "pB_Back", ":/gui/Resources/left_16.png");
    horizontalLayout->addWidget(pB_Back);
    pB_Forward = arrowButton(this, "pB_Forward", ":/gui/Resources/right_16.png");
    horizontalLayout->addWidget(pB_Forward);
    // The expanding spacer takes the spare width and so keeps the arrows together at the left.
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addLayout(horizontalLayout, 8, 0);
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 8,
                        3);

    textBrowser = new QTextBrowser(this);
    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    // Links with a scheme other than file or qrc open in the desktop's browser; links between the
    // licence pages stay in this widget.
    textBrowser->setOpenExternalLinks(true);
    textBrowser->setSource(QUrl(QString::fromLatin1(LICENSES_OVERVIEW)));
    gridLayout->addWidget(textBrowser, 9, 0, 1, 4);

    gridLayout_2->addLayout(gridLayout, 0, 0);
}

void AboutDlg::textBrowser_backwardAvailable(bool available) { pB_Back->setEnabled(available); }

void AboutDlg::textBrowser_forwardAvailable(bool available) { pB_Forward->setEnabled(available); }
} // namespace GUI
