/*
 * Moves column definitions between an ImporterFixedColumn and the frames of the dialog.
 * fillColumns builds one item per column from the importer's lists, and writeDefinition reads the
 * frames back and lets the importer write the file. Both return false when m_importer is not an
 * ImporterFixedColumn. The path of the definition file lives in settings under
 * DATA_STORAGE_FORMAT_FILE, which the remaining methods read or set.
 */
#include "FixedColDataFormatDlg.h"

#include "ColGroupBox.h"
#include "FixedColFrame.h"
#include "core/DataStorage.h"
#include "core/ProjectSettings.h"
#include "importers/ImporterFixedColumn.h"
#include "utilities/Validator.h"

#include <QStandardItem>

namespace GUI
{
using ORVANE::ImporterFixedColumn;
using ORVANE::ProjectSettings;

FixedColDataFormatDlg::FixedColDataFormatDlg(QWidget* parent, ORVANE::ProjectSettings* settings)
    : DataFormatDlg(parent, settings, ImporterFixedColumn::TYPE_KEY)
{
}

QWidget* FixedColDataFormatDlg::createColumnWidget(UTILITIES::Validator* validator,
                                                   QStandardItem* item)
{
    auto* frame = new FixedColFrame(createColumnGroupBox(validator));
    // Without an earlier FixedColFrame the cast gives null, and start and width stay at the spin
    // boxes' lowest value, 1.
    if (const auto* previous = qobject_cast<FixedColFrame*>(widgetOf(item)))
    {
        frame->setColumnStart(previous->getColumnStart());
        frame->setColumnWidth(previous->getColumnWidth());
    }
    return frame;
}

bool FixedColDataFormatDlg::fillColumns(const UTILITIES::StringList& names,
                                        const std::vector<UTILITIES::Validator*>& validators)
{
    const auto* importer = dynamic_cast<ImporterFixedColumn*>(m_importer.get());
    // The loop below reads four lists by one index, so unequal lengths are refused before the
    // first item is added.
    if (!importer || validators.size() != names.size() ||
        importer->getColumnStarts().size() != names.size() ||
        importer->getColumnWidths().size() != names.size())
        return false;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // The column works on a clone, so edits in its settings box leave the validator passed in
        // unchanged. A null validator stays null.
        QStandardItem* item =
            createColumnItem(names[i], validators[i] ? validators[i]->clone() : nullptr);
        if (auto* frame = qobject_cast<FixedColFrame*>(widgetOf(item)))
        {
            // The importer counts starts from 0 and the frame from 1: a start of 0 is shown as 1.
            frame->setColumnStart(importer->getColumnStarts()[i] + 1);
            frame->setColumnWidth(importer->getColumnWidths()[i]);
        }
        addColumnItem(item);
    }
    return true;
}

bool FixedColDataFormatDlg::writeDefinition(const UTILITIES::FileName& file,
                                            const UTILITIES::StringList& names,
                                            const std::vector<UTILITIES::Validator*>& validators,
                                            const std::vector<QWidget*>& widgets, bool apply)
{
    auto* importer = dynamic_cast<ImporterFixedColumn*>(m_importer.get());
    // Both lists get the length of names at once, so a column whose widget is missing or no
    // FixedColFrame keeps start 0 and width 0 instead of shifting the later ones.
    std::vector<std::int32_t> starts(names.size(), 0);
    std::vector<std::int32_t> widths(names.size(), 0);
    for (std::size_t i = 0; i < widgets.size() && i < names.size(); ++i)
        if (const auto* frame = qobject_cast<FixedColFrame*>(widgets[i]))
        {
            starts[i] = frame->getColumnStart();
            widths[i] = frame->getColumnWidth();
        }
    if (!importer)
        return false;
    // Null validators are copied as null, which keeps every copy at the index of its column name.
    ORVANE::ValidatorList copies;
    for (const UTILITIES::Validator* validator : validators)
        copies.push_back(validator ? validator->clone() : nullptr);
    // A failed write returns here, before the project settings could name a file that was not
    // written.
    if (!importer->writeFormatDefinition(file, names, copies, starts, widths))
        return false;
    // Without apply the file is written but the project goes on using its present definition.
    if (apply)
        m_settings->setValue(ProjectSettings::IMPORT_SETTINGS, ImporterFixedColumn::TYPE_KEY,
                             ImporterFixedColumn::DATA_STORAGE_FORMAT_FILE, file.getFullPath(),
                             true);
    return true;
}

// Asks the importer's own settings, not the project's; without an importer the result is empty.
UTILITIES::String FixedColDataFormatDlg::getDefinitionFile()
{
    return m_importer
               ? m_importer->getSettings().getValue(ImporterFixedColumn::DATA_STORAGE_FORMAT_FILE)
               : UTILITIES::String();
}

void FixedColDataFormatDlg::setDefinitionFile(UTILITIES::Settings& settings,
                                              const UTILITIES::FileName& file)
{
    settings.setValue(ImporterFixedColumn::DATA_STORAGE_FORMAT_FILE, file.getFullPath(), true);
}

// This is the same group of the project settings in which writeDefinition stores the file when
// applying.
UTILITIES::Settings* FixedColDataFormatDlg::getImporterSettings()
{
    return m_settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS,
                                        ImporterFixedColumn::TYPE_KEY);
}
} // namespace GUI
