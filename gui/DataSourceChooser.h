#pragma once

#include "core/DynamicData.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ORVANE
{
class IOBase;
}

namespace GUI
{
// The dialogs with which the user chooses a run's sources or targets. The program uses the
// toolkit's file dialogs; a test or another front end installs its own provider. Filters and
// start folders are passed as the settings hold them; the toolkit's dialogs convert them
// (toQtFileFilter, toDialogStart).
class FileDialogProvider
{
public:
    virtual ~FileDialogProvider() = default;
    // One existing file; empty when the user cancelled.
    virtual QString openFileName(const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    // Several existing files in the dialog's order; empty when the user cancelled.
    virtual QStringList openFileNames(const QString& caption, const QString& folder,
                                      const QString& filter) = 0;
    // Several folders at once, as the dialog gives them; empty when the user cancelled.
    virtual QStringList existingDirectories(const QString& title, const QString& folder) = 0;
    // One file to write, existing or not, starting at start (a file or a folder); empty when the
    // user cancelled. The toolkit's dialog unless a provider answers itself.
    virtual QString saveFileName(const QString& caption, const QString& start,
                                 const QString& filter);
    // One folder, folders only shown; empty when the user cancelled. The toolkit's dialog unless
    // a provider answers itself.
    virtual QString existingDirectory(const QString& caption, const QString& folder);
};

// The toolkit's dialogs (Qt's own widgets for the folder choice, which allow several folders).
class QtFileDialogProvider : public FileDialogProvider
{
public:
    QString openFileName(const QString& caption, const QString& folder,
                         const QString& filter) override;
    QStringList openFileNames(const QString& caption, const QString& folder,
                              const QString& filter) override;
    QStringList existingDirectories(const QString& title, const QString& folder) override;
};

// Replaces the provider of selectDataSource; null returns to the toolkit's dialogs.
void setFileDialogProvider(std::unique_ptr<FileDialogProvider> provider);
FileDialogProvider& getFileDialogProvider();

// Lets the user choose what element (the project's importer or exporter, may be null) needs by
// its source-selection mode and fills parameters (cleared first) with one "sourceFile" per
// choice. True when the run may start with the parameters as filled; false when the dialog was
// cancelled, nothing was chosen, or the element cannot be started from the window.
bool selectDataSource(ORVANE::IOBase* element, ORVANE::RunParameters& parameters);
} // namespace GUI
