/*
 * Routes file dialogs, modal dialogs and web pages through one replaceable provider, held in a
 * function-local static and made on first request.
 */
#include "ViewerDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>

namespace Viewer
{
namespace
{
std::unique_ptr<ViewerDialogProvider>& provider()
{
    static std::unique_ptr<ViewerDialogProvider> instance;
    return instance;
}
} // namespace

QString ViewerDialogProvider::openFileName(QWidget* parent, const QString& caption,
                                           const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

int ViewerDialogProvider::exec(QDialog& dialog) { return dialog.exec(); }

void ViewerDialogProvider::openExternalUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

void setViewerDialogProvider(std::unique_ptr<ViewerDialogProvider> replacement)
{
    // This destroys the former provider, so a reference obtained from getViewerDialogProvider()
    // must not be kept across a replacement.
    provider() = std::move(replacement);
}

ViewerDialogProvider& getViewerDialogProvider()
{
    // Empty before first use and again after a null replacement.
    if (!provider())
        provider() = std::make_unique<ViewerDialogProvider>();
    return *provider();
}
} // namespace Viewer
