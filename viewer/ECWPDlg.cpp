/*
 * Collects a stream address and optional credentials in line edits and joins them on request. The
 * constructor builds the form, sets the visible texts and connects the signals. The check box then
 * governs both whether the credential fields accept input and whether streamString uses them. The
 * input is held in the widgets alone, so streamString has to be called while the dialog object
 * still exists.
 */
#include "ECWPDlg.h"

#include "ViewerText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

namespace Viewer
{
namespace
{
template <typename T> T* named(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QSpacerItem* horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
} // namespace

ECWPDlg::ECWPDlg(QWidget* parent) : QDialog(parent)
{
    buildForm();
    setWindowTitle(toTranslatedQString("Select ECWP Stream to open"));
    lB_Stream->setText(toTranslatedQString("ECWP Stream: "));
    lB_UserName->setText(toTranslatedQString("Username: "));
    lB_Password->setText(toTranslatedQString("Password: "));
    pB_Open->setText(toTranslatedQString("Open Stream"));
    pB_Cancel->setText(toTranslatedQString("Cancel"));
    cb_Credentials->setText(toTranslatedQString("Use credentials"));

    // Connected before the box is first checked, so that this change already runs
    // useCredentialsState and the fields follow the box from the start.
    connect(cb_Credentials, &QCheckBox::stateChanged, this, &ECWPDlg::useCredentialsState);
    cb_Credentials->setChecked(true);
    // Closing a visible QDialog rejects it, so Cancel ends with the Rejected result.
    connect(pB_Cancel, &QPushButton::released, this, &QDialog::close);
    connect(pB_Open, &QPushButton::released, this, &ECWPDlg::pBOpen_released);
}

void ECWPDlg::buildForm()
{
    setObjectName(QStringLiteral("ECWPDlg"));
    resize(302, 163);
    auto* gridLayout_2 = new QGridLayout(this);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setContentsMargins(11, 11, 11, 11);
    gridLayout_2->setSpacing(6);
    auto* gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);

    lB_Stream = named<QLabel>(this, "lB_Stream");
    gridLayout->addWidget(lB_Stream, 0, 0);
    lE_Stream = named<QLineEdit>(this, "lE_Stream");
    gridLayout->addWidget(lE_Stream, 0, 1, 1, 2);
    cb_Credentials = named<QCheckBox>(this, "cb_Credentials");
    gridLayout->addWidget(cb_Credentials, 1, 0);
    lB_UserName = named<QLabel>(this, "lB_UserName");
    gridLayout->addWidget(lB_UserName, 2, 0);
    lE_UserName = named<QLineEdit>(this, "lE_UserName");
    gridLayout->addWidget(lE_UserName, 2, 1);
    gridLayout->addItem(horizontalSpacer(), 2, 2);
    lB_Password = named<QLabel>(this, "lB_Password");
    gridLayout->addWidget(lB_Password, 3, 0);
    lE_Passowrd = named<QLineEdit>(this, "lE_Passowrd");
    // Masks the display only; text() still returns the password as typed.
    lE_Passowrd->setEchoMode(QLineEdit::Password);
    gridLayout->addWidget(lE_Passowrd, 3, 1);
    gridLayout->addItem(horizontalSpacer(), 3, 2);
    gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0,
                        1, 2);
    gridLayout_2->addLayout(gridLayout, 0, 0);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    horizontalLayout->addItem(horizontalSpacer());
    pB_Open = named<QPushButton>(this, "pB_Open");
    horizontalLayout->addWidget(pB_Open);
    pB_Cancel = named<QPushButton>(this, "pB_Cancel");
    horizontalLayout->addWidget(pB_Cancel);
    horizontalLayout->addItem(horizontalSpacer());
    gridLayout_2->addLayout(horizontalLayout, 1, 0);

    // Each call places its second widget right behind its first, so the pairs must run in this
    // order. The check box comes after Open, although it stands above the credential fields.
    setTabOrder(lE_Stream, lE_UserName);
    setTabOrder(lE_UserName, lE_Passowrd);
    setTabOrder(lE_Passowrd, pB_Open);
    setTabOrder(pB_Open, cb_Credentials);
    setTabOrder(cb_Credentials, pB_Cancel);
}

UTILITIES::String ECWPDlg::streamString() const
{
    UTILITIES::String location = toWString(lE_Stream->text());
    // With stream S, user U and password P the result is S|U|P, and S|U when the password is
    // empty. Without a user name a typed password is left out too and only S remains, so a
    // password can't end up in the user's place.
    if (cb_Credentials->isChecked() && !lE_UserName->text().isEmpty())
    {
        location += UTXT("|") + toWString(lE_UserName->text());
        if (!lE_Passowrd->text().isEmpty())
            location += UTXT("|") + toWString(lE_Passowrd->text());
    }
    return location;
}

void ECWPDlg::pBOpen_released()
{
    // accept comes first: it sets the Accepted result and hides the dialog, so close finds it
    // hidden and does not reject it. In the opposite order the dialog would be rejected first.
    accept();
    close();
}

void ECWPDlg::useCredentialsState(int state)
{
    // Disabling keeps the typed text, so checking the box again brings the earlier entries back
    // into use.
    const bool enabled = state == Qt::Checked;
    lE_UserName->setEnabled(enabled);
    lE_Passowrd->setEnabled(enabled);
}
} // namespace Viewer
