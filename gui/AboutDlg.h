#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace GUI
{
// The program's About box: publisher, revisions of the program and of imgjobs, the build date,
// and the compiled-in licence pages of the libraries this build links, with back and forward.
class AboutDlg : public QDialog
{
    Q_OBJECT

public:
    // The overview of the licence pages, where the browser starts.
    static const char* const LICENSES_OVERVIEW; // "qrc:/licenses/Licenses/licensesOverview.html"

    explicit AboutDlg(QWidget* parent);

public slots:
    void textBrowser_backwardAvailable(bool available);
    void textBrowser_forwardAvailable(bool available);

private:
    void buildForm();

    QLabel* label_10 = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* label_4 = nullptr;
    QLabel* lb_Revision_Orvane = nullptr;
    QLabel* label_5 = nullptr;
    QLabel* lb_Revison_KVBatch = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* lb_Date = nullptr;
    QLabel* lb_Licenses = nullptr;
    QPushButton* pB_Back = nullptr;
    QPushButton* pB_Forward = nullptr;
    QTextBrowser* textBrowser = nullptr;
};
} // namespace GUI
