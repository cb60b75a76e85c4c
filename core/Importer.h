#pragma once

#include "DataStorage.h"
#include "IOBase.h"

#include <cstddef>
#include <vector>

namespace ORVANE
{
// Base of every importer. A concrete importer declares its columns and opens, loads and closes
// one source; importData drives those steps over every "sourceFile" of the run.
class Importer : public IOBase
{
public:
    using CreateFunction = Importer* (*)();

    static const UTILITIES::String SOURCE_FILE;            // "sourceFile"
    static const UTILITIES::String LAST_SELECTED_EXPORTER; // "lastSelectedExporter"

    Importer(const UTILITIES::String& displayName, const UTILITIES::String& typeKey,
             CreateFunction create);
    ~Importer() override;

    UTILITIES::String getActionCaption() override;
    UTILITIES::String getActionToolTip() override;
    int getSourceSelectionMode() override;

    // The import driver. False when the parameters, the columns or a source failed; records
    // read before a failure stay in the storage.
    virtual bool importData(const RunParameters& parameters, DataStorage& storage);
    virtual bool initDataStorage(DataStorage& storage) = 0;
    // Writes the records at the given indices back in the source's format.
    virtual bool writeFailedDataSets(const UTILITIES::FileName& file, const DataStorage& storage,
                                     const std::vector<std::size_t>& indices);
    virtual bool canWriteFailedDataSets();
    // Makes this importer a writer of tab-separated text blocks of the given columns, all
    // optional texts: writes their definition to the given file and selects it. False, with the
    // reason, for an importer that cannot write such blocks.
    virtual bool setUpAsTextBlockWriter(const UTILITIES::FileName& definitionFile,
                                        const UTILITIES::StringList& columnNames);
    virtual bool openDataSource(const UTILITIES::String& source) = 0;
    virtual bool loadData(DataStorage& storage) = 0;
    virtual bool closeDataSource() = 0;

    // Reports a record count as the progress value (the count itself, unmapped): every record
    // up to 500, every tenth up to 5000, every thousandth above.
    void reportRecordProgress(std::size_t count);
};

// The importer registry. Keys sort by plain code-unit order.
void registerImporter(const UTILITIES::String& typeKey, Importer* prototype,
                      Importer::CreateFunction create);
// A new importer owned by the caller, or null for an unknown key.
Importer* createImporter(const UTILITIES::String& typeKey);
UTILITIES::StringList getImporterTypeKeys();
Importer* getImporterPrototype(const UTILITIES::String& typeKey);
UTILITIES::String getImporterDisplayName(const UTILITIES::String& typeKey);
UTILITIES::StringList getImporterDynamicDataNames(const UTILITIES::String& typeKey);
// Null for an unknown key; the empty declaration for an undeclared name.
const DynamicDataElement* getImporterDynamicDataElement(const UTILITIES::String& typeKey,
                                                        const UTILITIES::String& name);
} // namespace ORVANE
