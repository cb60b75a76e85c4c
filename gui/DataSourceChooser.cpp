/*
 * Turns an element's source-selection mode into the matching file or folder dialog and records the
 * chosen paths as run parameters. selectDataSource() gets its dialogs from
 * getFileDialogProvider(), so a provider installed with setFileDialogProvider() answers in place
 * of Qt. Both functions share one provider slot, which is filled on first use. A cancelled dialog
 * comes back as an empty result, adds no parameter and so ends in false.
 */
#include "DataSourceChooser.h"

#include "FileDialogText.h"
#include "QtTextHelpers.h"
#include "core/IOBase.h"
#include "core/Importer.h"
#include "utilities/Settings.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>

namespace GUI
{
namespace
{
// The slot is returned by reference so that the setter and the getter below work on the same
// pointer; it starts out null.
std::unique_ptr<FileDialogProvider>& provider()
{
    static std::unique_ptr<FileDialogProvider> instance;
    return instance;
}

void addSources(ORVANE::RunParameters& parameters, const QStringList& paths)
{
    // A cancelled single-file dialog yields a list with one empty path; skipping it keeps the
    // parameters empty, which selectDataSource() takes as nothing chosen.
    for (const QString& path : paths)
        if (!path.isEmpty())
            parameters.emplace(ORVANE::Importer::SOURCE_FILE, toWString(path));
}
} // namespace

QString FileDialogProvider::saveFileName(const QString& caption, const QString& start,
                                         const QString& filter)
{
    return QFileDialog::getSaveFileName(nullptr, caption, toDialogStart(start),
                                        toQtFileFilter(filter));
}

QString FileDialogProvider::existingDirectory(const QString& caption, const QString& folder)
{
    return QFileDialog::getExistingDirectory(nullptr, caption, toDialogStart(folder),
                                             QFileDialog::ShowDirsOnly);
}

QString QtFileDialogProvider::openFileName(const QString& caption, const QString& folder,
                                           const QString& filter)
{
    return QFileDialog::getOpenFileName(nullptr, caption, toDialogStart(folder),
                                        toQtFileFilter(filter));
}

QStringList QtFileDialogProvider::openFileNames(const QString& caption, const QString& folder,
                                                const QString& filter)
{
    return QFileDialog::getOpenFileNames(nullptr, caption, toDialogStart(folder),
                                         toQtFileFilter(filter));
}

QStringList QtFileDialogProvider::existingDirectories(const QString& title, const QString& folder)
{
    QFileDialog dialog(nullptr);
    dialog.setDirectory(toDialogStart(folder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Only Qt's own dialog offers its views for choosing several folders at once.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(title);
    // The views exist only once the native dialog is switched off, so both lookups have to follow
    // that option. If a view is not found, its selection mode stays as it was.
    if (auto* list = dialog.findChild<QListView*>(QStringLiteral("listView")))
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (auto* tree = dialog.findChild<QTreeView*>())
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void setFileDialogProvider(std::unique_ptr<FileDialogProvider> replacement)
{
    // Destroys the previous provider, so a reference obtained earlier from getFileDialogProvider()
    // must not be used afterwards. After null, the next call there creates the Qt provider.
    provider() = std::move(replacement);
}

FileDialogProvider& getFileDialogProvider()
{
    if (!provider())
        provider() = std::make_unique<QtFileDialogProvider>();
    return *provider();
}

bool selectDataSource(ORVANE::IOBase* element, ORVANE::RunParameters& parameters)
{
    // Cleared before the null check, so that a false result never leaves the paths of an earlier
    // run behind.
    parameters.clear();
    if (!element)
        return false;
    const QString filter = toTranslatedQString(element->getLoadDataFileFilter());
    const QString folder =
        toQString(element->getSettings().getValue(UTILITIES::Settings::FILE_DIRECTORY_LOAD_DATA));
    FileDialogProvider& dialogs = getFileDialogProvider();
    switch (element->getSourceSelectionMode())
    {
    case ORVANE::SOURCE_ONE_FILE:
    {
        const QString caption =
            toQString(element->getDynamicDataElement(ORVANE::Importer::SOURCE_FILE).m_label);
        // The path as the dialog gives it: it is absolute already, and a file without an
        // extension must not turn into a folder.
        addSources(parameters, {dialogs.openFileName(caption, folder, filter)});
        return !parameters.empty();
    }
    case ORVANE::SOURCE_SEVERAL_FILES:
    {
        const QString caption =
            toQString(element->getDynamicDataElement(ORVANE::Importer::SOURCE_FILE).m_label);
        addSources(parameters, dialogs.openFileNames(caption, folder, filter));
        return !parameters.empty();
    }
    case ORVANE::SOURCE_FOLDERS:
        addSources(parameters,
                   dialogs.existingDirectories(toQString(element->getActionCaption()), folder));
        return !parameters.empty();
    case ORVANE::SOURCE_NONE_WITHOUT_PARAMETERS:
        // No dialog is shown in this mode, so the run may start only if the element names no
        // dynamic data that would still need a value.
        return element->getDynamicDataNames().empty();
    case ORVANE::SOURCE_NOT_NEEDED:
        return true;
    default:
        return false;
    }
}
} // namespace GUI
