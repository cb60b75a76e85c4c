#pragma once

#include "DataFormatDlg.h"

namespace GUI
{
// The definition dialog of the importer "FixedColumns": column names, data types, starts and
// widths.
class FixedColDataFormatDlg : public DataFormatDlg
{
    Q_OBJECT

public:
    FixedColDataFormatDlg(QWidget* parent, ORVANE::ProjectSettings* settings);

protected:
    // A frame with start and width; the item's previous frame hands its start and width on.
    QWidget* createColumnWidget(UTILITIES::Validator* validator, QStandardItem* item) override;
    bool fillColumns(const UTILITIES::StringList& names,
                     const std::vector<UTILITIES::Validator*>& validators) override;
    bool writeDefinition(const UTILITIES::FileName& file, const UTILITIES::StringList& names,
                         const std::vector<UTILITIES::Validator*>& validators,
                         const std::vector<QWidget*>& widgets, bool apply) override;
    UTILITIES::String getDefinitionFile() override;
    void setDefinitionFile(UTILITIES::Settings& settings, const UTILITIES::FileName& file) override;
    UTILITIES::Settings* getImporterSettings() override;
};
} // namespace GUI
