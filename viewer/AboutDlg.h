#pragma once

#include "utilities/String.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTextBrowser;
class QUrl;

namespace Viewer
{
// The viewer's own About box: publisher, the viewer's revision and build date, and the program's
// licence pages from the viewer's resources with back and forward. Pages outside the resources
// open in the desktop's web browser.
class AboutDlg : public QDialog
{
    Q_OBJECT

public:
    // Where the browser starts.
    static const char* const LICENSES_OVERVIEW;
    // The viewer's revision and build date, fixed texts of the viewer.
    static const UTILITIES::String REVISION;
    static const char* const BUILD_DATE;

    explicit AboutDlg(QWidget* parent);

public slots:
    void textBrowser_backwardAvailable(bool available);
    void textBrowser_forwardAvailable(bool available);

private:
    void buildForm();
    void followLink(const QUrl& link);

    QLabel* label_10 = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* label_4 = nullptr;
    QLabel* lb_Revision_Orvane = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* lb_Date = nullptr;
    QLabel* lb_Licenses = nullptr;
    QPushButton* pB_Back = nullptr;
    QPushButton* pB_Forward = nullptr;
    QTextBrowser* textBrowser = nullptr;
};
} // namespace Viewer
