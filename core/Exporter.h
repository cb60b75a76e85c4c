#pragma once

#include "DataStorage.h"
#include "IOBase.h"

#include "utilities/ItemTemplate.h"

#include <cstddef>
#include <map>
#include <vector>

namespace UTILITIES
{
class Settings;
}

namespace ORVANE
{
// Export element name to imported column name; the columns of one element keep their order.
using ExporterMapping = std::multimap<UTILITIES::String, UTILITIES::String>;

// Base of every exporter. An exporter declares export elements; the mapping file named by
// "exporterMappingFile" assigns imported columns to them, and exportData hands every record to
// the concrete exportDataSet.
class Exporter : public IOBase
{
public:
    using CreateFunction = Exporter* (*)();

    static const UTILITIES::String MAPPING_FILE; // "exporterMappingFile"

    Exporter(const UTILITIES::String& displayName, const UTILITIES::String& typeKey,
             CreateFunction create);
    ~Exporter() override;

    bool adjustJobSettings(UTILITIES::Settings& jobSettings, const UTILITIES::String& jobFolder,
                           const UTILITIES::String& jobFolderOnNode) override;
    bool collectJobFiles(const UTILITIES::String& jobFolder,
                         std::vector<UTILITIES::FileName>& files) override;
    UTILITIES::String getActionCaption() override;
    UTILITIES::String getActionToolTip() override;
    int getSourceSelectionMode() override;

    // The export driver. True when the run-time parameters, the mapping and initExport
    // succeeded; failed records are reported and listed, they do not change the result.
    virtual bool exportData(const RunParameters& parameters, DataStorage& storage);
    // Reads the element-to-column mapping; an empty path maps every element to the column of
    // its own name.
    virtual bool readMappingFile(const UTILITIES::String& path);
    // Reads the mapping file of the settings and resolves it against the storage's columns.
    virtual bool checkMappedColumns(const DataStorage& storage);
    virtual bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) = 0;
    virtual void reset();
    // Checks every mapped value with its element's validator.
    virtual bool validateData(const Record& record);
    virtual bool initExport(const UTILITIES::StringList& headerLines);
    virtual bool finishExport();

    // Appends an export element; the exporter owns the validator. An element is required
    // exactly when its validator is not optional.
    void declareExportElement(const UTILITIES::String& name,
                              std::unique_ptr<UTILITIES::Validator> validator,
                              bool severalColumnsAllowed);
    // The value getValue falls back to when the element has no usable column.
    void setFixedValue(const UTILITIES::String& name, const UTILITIES::String& value);

    bool getColumnIndex(const UTILITIES::String& name, int& index) const;
    // The record's value of the element's first column, else its fixed value; false, value
    // untouched, when there is neither.
    bool getValue(UTILITIES::String& value, const UTILITIES::String& name,
                  const Record& record) const;
    bool getValues(UTILITIES::StringList& values, const UTILITIES::String& name,
                   const Record& record) const;
    bool getValuesWithColumns(UTILITIES::StringList& values, std::vector<int>& columns,
                              const UTILITIES::String& name, const Record& record) const;

    const UTILITIES::StringList& getExportElements() const { return m_elementNames; }
    const ValidatorList& getElementValidators() const { return m_elementValidators; }
    const std::vector<bool>& getElementSeveralColumnsFlags() const { return m_severalColumns; }

    void addFailedDataSet(std::size_t index);
    const std::vector<std::size_t>& getFailedDataSets() const { return m_failedDataSets; }
    // Whether the last export failed any record, whether or not the list was switched on.
    bool hadFailedRecords() const { return m_failedCount > 0; }
    std::size_t getFailedCount() const { return m_failedCount; }
    void setWriteFailedDataSets(bool write) { m_writeFailedDataSets = write; }
    void setFailedDataSetsFile(const UTILITIES::FileName& file) { m_failedDataSetsFile = file; }

    // Writes a mapping file; an empty mapping writes nothing. False when the file cannot be
    // written, in which case a previous file stays as it was.
    static bool saveMapping(const UTILITIES::FileName& file, const ExporterMapping& mapping,
                            UTILITIES::String* errorMessage = nullptr);
    // Reads a mapping file in file order. False with the reason in errorMessage.
    static bool loadMapping(const UTILITIES::FileName& file, ExporterMapping& mapping,
                            UTILITIES::String* errorMessage = nullptr);

protected:
    UTILITIES::StringList m_elementNames;
    ValidatorList m_elementValidators;
    std::vector<bool> m_severalColumns;
    std::map<UTILITIES::String, UTILITIES::ItemTemplate<UTILITIES::String>> m_fixedValues;
    ExporterMapping m_mapping;
    std::multimap<UTILITIES::String, int> m_columnIndices;
    std::vector<std::size_t> m_failedDataSets;
    std::size_t m_failedCount = 0;
    bool m_writeFailedDataSets = false;
    UTILITIES::FileName m_failedDataSetsFile;

private:
    void reportInitialisationFailure(const UTILITIES::String& message);
};

// The exporter registry. Keys sort by plain code-unit order.
void registerExporter(const UTILITIES::String& typeKey, Exporter* prototype,
                      Exporter::CreateFunction create);
// A new exporter owned by the caller, or null for an unknown key.
Exporter* createExporter(const UTILITIES::String& typeKey);
UTILITIES::StringList getExporterTypeKeys();
Exporter* getExporterPrototype(const UTILITIES::String& typeKey);
UTILITIES::String getExporterDisplayName(const UTILITIES::String& typeKey);
UTILITIES::StringList getExporterDynamicDataNames(const UTILITIES::String& typeKey);
const DynamicDataElement* getExporterDynamicDataElement(const UTILITIES::String& typeKey,
                                                        const UTILITIES::String& name);
} // namespace ORVANE
