/*
 * Supplies the CSV-specific steps of the format definition dialog: turning names and validators
 * into column rows, writing the rows to a definition file, and keeping that file's path in the
 * importer's settings group. Validators are cloned on the way in and on the way out.
 */
#include "CSVDataFormatDlg.h"

#include "ColGroupBox.h"
#include "core/DataStorage.h"
#include "core/ProjectSettings.h"
#include "importers/ImporterCSV.h"
#include "utilities/Validator.h"

namespace GUI
{
using ORVANE::ImporterCSV;
using ORVANE::ProjectSettings;

CSVDataFormatDlg::CSVDataFormatDlg(QWidget* parent, ORVANE::ProjectSettings* settings)
    : DataFormatDlg(parent, settings, ImporterCSV::TYPE_KEY)
{
}

QWidget* CSVDataFormatDlg::createColumnWidget(UTILITIES::Validator* validator, QStandardItem*)
{
    return createColumnGroupBox(validator);
}

bool CSVDataFormatDlg::fillColumns(const UTILITIES::StringList& names,
                                   const std::vector<UTILITIES::Validator*>& validators)
{
    // Names and validators belong together by index; lists of different length are refused before
    // a row is added.
    if (names.size() != validators.size())
        return false;
    // Each row gets its own clone, so edits in the dialog leave the validators passed in
    // unchanged. A null validator still yields a row.
    for (std::size_t i = 0; i < names.size(); ++i)
        addColumnItem(createColumnItem(names[i], validators[i] ? validators[i]->clone() : nullptr));
    return true;
}

bool CSVDataFormatDlg::writeDefinition(const UTILITIES::FileName& file,
                                       const UTILITIES::StringList& names,
                                       const std::vector<UTILITIES::Validator*>& validators,
                                       const std::vector<QWidget*>&, bool apply)
{
    // The cast gives null for a missing importer as well as for one of another type.
    auto* importer = dynamic_cast<ImporterCSV*>(m_importer.get());
    if (!importer)
        return false;
    ORVANE::ValidatorList copies;
    // A null entry is kept as null, so that copies[i] still belongs to names[i].
    for (const UTILITIES::Validator* validator : validators)
        copies.push_back(validator ? validator->clone() : nullptr);
    if (!importer->writeFormatDefinition(file, names, copies))
        return false;
    // The project is pointed at the file only once it has been written; without apply the file is
    // written but the setting stays.
    if (apply)
        m_settings->setValue(ProjectSettings::IMPORT_SETTINGS, ImporterCSV::TYPE_KEY,
                             ImporterCSV::DATA_STORAGE_FORMAT_FILE, file.getFullPath(), true);
    return true;
}

UTILITIES::String CSVDataFormatDlg::getDefinitionFile()
{
    // Without a settings group the path is empty.
    UTILITIES::Settings* group = getImporterSettings();
    return group ? group->getValue(ImporterCSV::DATA_STORAGE_FORMAT_FILE) : UTILITIES::String();
}

void CSVDataFormatDlg::setDefinitionFile(UTILITIES::Settings& settings,
                                         const UTILITIES::FileName& file)
{
    // Writes into the settings object passed in, not into the dialog's m_settings.
    settings.setValue(ImporterCSV::DATA_STORAGE_FORMAT_FILE, file.getFullPath(), true);
}

UTILITIES::Settings* CSVDataFormatDlg::getImporterSettings()
{
    return m_settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, ImporterCSV::TYPE_KEY);
}
} // namespace GUI
