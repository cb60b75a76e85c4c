#pragma once

#include "TextLineReader.h"
#include "core/Importer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ORVANE
{
// Reads text files whose columns occupy fixed character positions on every line, after a
// configurable number of header lines. Columns, positions and validators come from the
// fixed-column format definition that a setting names.
class ImporterFixedColumn : public Importer
{
public:
    static const UTILITIES::String TYPE_KEY;                 // "FixedColumns"
    static const UTILITIES::String DATA_STORAGE_FORMAT_FILE; // "dataStorageFormatFile"
    static const UTILITIES::String HEADER_COUNT;             // "headerCount"

    ImporterFixedColumn();
    ~ImporterFixedColumn() override;
    static Importer* createInstance();

    bool adjustJobSettings(UTILITIES::Settings& jobSettings, const UTILITIES::String& jobFolder,
                           const UTILITIES::String& jobFolderOnNode) override;
    bool collectJobFiles(const UTILITIES::String& jobFolder,
                         std::vector<UTILITIES::FileName>& files) override;
    // Reads the definition, keeps the column positions and declares the columns.
    bool initDataStorage(DataStorage& storage) override;
    // Writes the kept header lines, then each record with its values at their column positions,
    // in UTF-8. The file is replaced whole or not at all.
    bool writeFailedDataSets(const UTILITIES::FileName& file, const DataStorage& storage,
                             const std::vector<std::size_t>& indices) override;
    bool canWriteFailedDataSets() override;
    bool openDataSource(const UTILITIES::String& source) override;
    // A line that ends before the last column is rejected unless it is blank.
    bool loadData(DataStorage& storage) override;
    bool closeDataSource() override;

    // Writes a fixed-column format definition for the definition dialog and keeps the columns'
    // positions. Starts count from 1; starts and widths must be at least 1. The validators stay
    // the caller's.
    bool writeFormatDefinition(const UTILITIES::FileName& file, const UTILITIES::StringList& names,
                               const ValidatorList& validators,
                               const std::vector<std::int32_t>& starts,
                               const std::vector<std::int32_t>& widths);

    // The first character of each column, counted from 0, and the widths, in column order.
    const std::vector<std::int32_t>& getColumnStarts() const { return m_columnStarts; }
    const std::vector<std::int32_t>& getColumnWidths() const { return m_columnWidths; }

private:
    std::unique_ptr<TextLineReader> m_source;
    std::vector<std::int32_t> m_columnStarts;
    std::vector<std::int32_t> m_columnWidths;
};
} // namespace ORVANE
