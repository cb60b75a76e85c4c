#pragma once

#include "TextLineReader.h"
#include "core/Importer.h"

#include <memory>

namespace ORVANE
{
// Reads delimited text files: a header line with the column names, then one record per line.
// The columns and their validators come from the CSV format definition that a setting names.
class ImporterCSV : public Importer
{
public:
    static const UTILITIES::String TYPE_KEY;                 // "CSV"
    static const UTILITIES::String DATA_STORAGE_FORMAT_FILE; // "dataStorageFormatFile"
    static const UTILITIES::String TOKEN_DELIMITER;          // "tokenDelimiter"

    ImporterCSV();
    ~ImporterCSV() override;
    static Importer* createInstance();

    bool adjustJobSettings(UTILITIES::Settings& jobSettings, const UTILITIES::String& jobFolder,
                           const UTILITIES::String& jobFolderOnNode) override;
    bool collectJobFiles(const UTILITIES::String& jobFolder,
                         std::vector<UTILITIES::FileName>& files) override;
    bool initDataStorage(DataStorage& storage) override;
    // Writes a CSV file of the same layout: the header, then the records in the order of the
    // indices, in UTF-8. The file is replaced whole or not at all. A record that holds the
    // delimiter or a line break cannot be written without corrupting the list: it is left out
    // and named in the protocol, and the result is false because the list is incomplete.
    bool writeFailedDataSets(const UTILITIES::FileName& file, const DataStorage& storage,
                             const std::vector<std::size_t>& indices) override;
    bool canWriteFailedDataSets() override;
    bool setUpAsTextBlockWriter(const UTILITIES::FileName& definitionFile,
                                const UTILITIES::StringList& columnNames) override;
    bool openDataSource(const UTILITIES::String& source) override;
    bool loadData(DataStorage& storage) override;
    bool closeDataSource() override;

    // Writes a CSV format definition for the definition dialog; the validators stay the caller's.
    bool writeFormatDefinition(const UTILITIES::FileName& file, const UTILITIES::StringList& names,
                               const ValidatorList& validators);

private:
    // The setting "tokenDelimiter", in which "\t" stands for a tab.
    UTILITIES::String getDelimiter();

    std::unique_ptr<TextLineReader> m_source;
};
} // namespace ORVANE
