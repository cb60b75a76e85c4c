#pragma once

#include <QString>
#include <QUrl>

#include <memory>

class QDialog;
class QWidget;

namespace Viewer
{
// What the viewer asks of the desktop: the file dialog, running its modal dialogs and opening a
// web page. The program uses the toolkit's; a test installs its own answers.
class ViewerDialogProvider
{
public:
    virtual ~ViewerDialogProvider() = default;
    // One existing file; a null text when the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter);
    // Runs the dialog modally and returns its result (QDialog::Accepted or Rejected).
    virtual int exec(QDialog& dialog);
    // Shows a page outside the program in the desktop's web browser.
    virtual void openExternalUrl(const QUrl& url);
};

// Replaces the viewer's provider; null returns to the toolkit's dialogs.
void setViewerDialogProvider(std::unique_ptr<ViewerDialogProvider> provider);
ViewerDialogProvider& getViewerDialogProvider();
} // namespace Viewer
