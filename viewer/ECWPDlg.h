#pragma once

#include "utilities/String.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Viewer
{
// Asks for the address of an ECWP stream and, optionally, a user name and a password, and
// composes the one location text the imaging layer takes apart at "|". Every use starts empty.
class ECWPDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ECWPDlg(QWidget* parent);

    // The address as typed; "|" user, then "|" password, appended only while "Use credentials"
    // is checked and the user name is given. Holds the password: never show or log it.
    UTILITIES::String streamString() const;

public slots:
    void pBOpen_released();
    void useCredentialsState(int state);

private:
    void buildForm();

    QLabel* lB_Stream = nullptr;
    QLineEdit* lE_Stream = nullptr;
    QCheckBox* cb_Credentials = nullptr;
    QLabel* lB_UserName = nullptr;
    QLineEdit* lE_UserName = nullptr;
    QLabel* lB_Password = nullptr;
    QLineEdit* lE_Passowrd = nullptr;
    QPushButton* pB_Open = nullptr;
    QPushButton* pB_Cancel = nullptr;
};
} // namespace Viewer
