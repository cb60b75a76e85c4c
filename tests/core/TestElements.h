#pragma once

#include "core/Exporter.h"
#include "core/Importer.h"

#include <map>
#include <string>
#include <vector>

namespace TESTING
{
// An importer over in-memory sources, for driving the import without files. Its columns come
// from the setting "columns" ("A:int;B:string"); a source is a list of lines whose values are
// separated by ";". Never registered in the program.
class TestImporter : public ORVANE::Importer
{
public:
    static const UTILITIES::String TYPE_KEY; // "TestSource"
    static std::map<UTILITIES::String, std::vector<UTILITIES::String>> s_sources;

    TestImporter();
    static ORVANE::Importer* create() { return new TestImporter(); }

    bool initDataStorage(ORVANE::DataStorage& storage) override;
    bool openDataSource(const UTILITIES::String& source) override;
    bool loadData(ORVANE::DataStorage& storage) override;
    bool closeDataSource() override;
    bool canWriteFailedDataSets() override { return m_canWriteFailed; }
    // Writes the failed records as lines of values joined by ";".
    bool writeFailedDataSets(const UTILITIES::FileName& file, const ORVANE::DataStorage& storage,
                             const std::vector<std::size_t>& indices) override;

    bool m_canWriteFailed = false;
    // Asks the progress handler to cancel once this many lines were read.
    int m_cancelAfterLines = -1;
    std::vector<UTILITIES::String> m_closed;

private:
    const std::vector<UTILITIES::String>* m_open = nullptr;
    UTILITIES::String m_openName;
};

// An exporter that appends every record it receives to the file named by "recordFile" (one
// line per record, values joined by ";") and fails the records whose element "A" equals the
// setting "failValue". Element "A" is required, "B" optional. Never registered in the program.
class TestExporter : public ORVANE::Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "TestRecorder"

    TestExporter();
    static ORVANE::Exporter* create() { return new TestExporter(); }

    bool exportDataSet(const UTILITIES::StringList& columnNames,
                       const ORVANE::Record& record) override;
    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool finishExport() override;

    bool m_failInit = false;
    // Asks the progress handler to cancel while exporting this record index.
    int m_cancelAtRecord = -1;
    std::vector<UTILITIES::StringList> m_received;
    UTILITIES::StringList m_headerLines;
    bool m_finished = false;
};

// Registers one prototype of each test element (function-local statics).
void registerTestElements();
} // namespace TESTING
