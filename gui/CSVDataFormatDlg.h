/*
 * Declares what the definition dialog needs to know about CSV: how a column is edited, filled in
 * and written, and where the path of the definition file is kept.
 */
#pragma once

#include "DataFormatDlg.h"

namespace GUI
{
// The definition dialog of the importer "CSV": column names and data types.
class CSVDataFormatDlg : public DataFormatDlg
{
    Q_OBJECT

public:
    CSVDataFormatDlg(QWidget* parent, ORVANE::ProjectSettings* settings);

protected:
    QWidget* createColumnWidget(UTILITIES::Validator* validator, QStandardItem* item) override;
    // False, with no row added, when the two lists differ in length.
    bool fillColumns(const UTILITIES::StringList& names,
                     const std::vector<UTILITIES::Validator*>& validators) override;
    // The widgets are not read: the column boxes edit their validators in place, so the validators
    // already hold the entries.
    bool writeDefinition(const UTILITIES::FileName& file, const UTILITIES::StringList& names,
                         const std::vector<UTILITIES::Validator*>& validators,
                         const std::vector<QWidget*>& widgets, bool apply) override;
    UTILITIES::String getDefinitionFile() override;
    void setDefinitionFile(UTILITIES::Settings& settings, const UTILITIES::FileName& file) override;
    UTILITIES::Settings* getImporterSettings() override;
};
} // namespace GUI
