/*
 * Supplies an importer that reads lines held in memory and an exporter that records what it is
 * given, so that runs can be driven and checked without real sources or targets. The importer
 * works on one entry of a static map: opening picks the entry, loading walks its lines into the
 * storage, closing notes its name. The exporter keeps the values of A and B for each record and
 * can be told to refuse the start, fail a record or ask for a cancel. loadData dereferences the
 * pointer that openDataSource stores, so a successful open has to come first.
 */
#include "TestElements.h"

#include "utilities/StringHelpers.h"

#include <fstream>

namespace TESTING
{
using UTILITIES::String;

const String TestImporter::TYPE_KEY = UTXT("TestSource");
std::map<String, std::vector<String>> TestImporter::s_sources;

TestImporter::TestImporter() : Importer(UTXT("Test source"), TYPE_KEY, &TestImporter::create)
{
    m_settings.addItem(UTXT("columns"), 2, UTXT("Columns"), UTXT("A:string;B:string"), String(),
                       false, false, false, nullptr);
}

bool TestImporter::initDataStorage(ORVANE::DataStorage& storage)
{
    UTILITIES::StringList columns;
    if (!UTILITIES::split(m_settings.getValue(UTXT("columns")), columns, UTXT(";")))
    {
        m_errorMessage = UTXT("no columns");
        return false;
    }
    UTILITIES::StringList names;
    ORVANE::ValidatorList validators;
    // "A:int;B" gives an integer column A and a text column B: a missing type, or a type other
    // than "int", becomes text.
    for (const String& column : columns)
    {
        UTILITIES::StringList parts;
        UTILITIES::split(column, parts, UTXT(":"));
        names.push_back(parts[0]);
        const String type = parts.size() > 1 && parts[1] == UTXT("int")
                                ? UTILITIES::Validator::INTEGER_TYPE
                                : UTILITIES::Validator::STRING_TYPE;
        validators.push_back(UTILITIES::createValidator(type, false, {}));
    }
    return storage.setColumns(names, std::move(validators));
}

bool TestImporter::openDataSource(const String& source)
{
    const auto found = s_sources.find(source);
    if (found == s_sources.end())
        return false;
    // The pointer refers to the lines inside s_sources, not to a copy, so the entry must stay in
    // the map until the source is closed.
    m_open = &found->second;
    m_openName = source;
    return true;
}

bool TestImporter::loadData(ORVANE::DataStorage& storage)
{
    int lineNumber = 0;
    for (const String& line : *m_open)
    {
        if (m_cancelAfterLines >= 0 && lineNumber >= m_cancelAfterLines)
            getProgressHandler()->setCanceled(true);
        if (isCanceled())
            break;
        ++lineNumber;
        UTILITIES::StringList values;
        UTILITIES::split(line, values, UTXT(";"));
        // A refused line is only reported, under its number counted from 1. Loading goes on and
        // still returns true.
        if (!storage.addRecord(values))
            writeProtocol(UTXT("line ") + UTILITIES::toString(lineNumber) + UTXT(": ") +
                          storage.getErrorMessage());
    }
    return true;
}

bool TestImporter::closeDataSource()
{
    // Only an open source is noted, so closing twice in a row adds its name once.
    if (m_open)
        m_closed.push_back(m_openName);
    m_open = nullptr;
    return true;
}

bool TestImporter::writeFailedDataSets(const UTILITIES::FileName& file,
                                       const ORVANE::DataStorage& storage,
                                       const std::vector<std::size_t>& indices)
{
    std::ofstream out(UTILITIES::wideToNarrow(file.getFullPath()));
    for (std::size_t index : indices)
    {
        const ORVANE::StoredRecord record = storage.getRecord(index);
        String line;
        // A record that cannot be fetched leaves the line empty, so the file still has one line
        // per index.
        for (std::size_t i = 0; record && i < record->size(); ++i)
            line += (i ? UTXT(";") : UTXT("")) + (*record)[i];
        out << UTILITIES::wideToNarrow(line) << '\n';
    }
    // The stream state also covers a file that could not be opened.
    return static_cast<bool>(out);
}

const String TestExporter::TYPE_KEY = UTXT("TestRecorder");

// Both settings start empty, which switches off the file output and the forced failure.
TestExporter::TestExporter() : Exporter(UTXT("Test recorder"), TYPE_KEY, &TestExporter::create)
{
    m_settings.addItem(UTXT("recordFile"), 2, UTXT("Record file"), String(), String(), false,
                       false, false,
                       UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    m_settings.addItem(UTXT("failValue"), 3, UTXT("Fail value"), String(), String(), false, false,
                       false,
                       UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    declareExportElement(UTXT("A"),
                         UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}),
                         false);
    declareExportElement(UTXT("B"),
                         UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}),
                         false);
}

bool TestExporter::initExport(const UTILITIES::StringList& headerLines)
{
    // Stored before the result is decided, so the header lines can be checked even when the start
    // is refused.
    m_headerLines = headerLines;
    return !m_failInit;
}

bool TestExporter::finishExport()
{
    m_finished = true;
    return true;
}

bool TestExporter::exportDataSet(const UTILITIES::StringList&, const ORVANE::Record& record)
{
    // The record is not yet in m_received, so the size is its index from 0. The record during
    // which the cancel is requested is still recorded below.
    if (m_cancelAtRecord >= 0 && static_cast<int>(m_received.size()) == m_cancelAtRecord)
        getProgressHandler()->setCanceled(true);
    String a;
    String b;
    getValue(a, UTXT("A"), record);
    getValue(b, UTXT("B"), record);
    // Recording comes before the failure check, so a failed record shows up in m_received but not
    // in the record file.
    m_received.push_back({a, b});
    if (!m_settings.getValue(UTXT("failValue")).empty() && a == m_settings.getValue(UTXT("failValue")))
        return false;
    const String file = m_settings.getValue(UTXT("recordFile"));
    if (!file.empty())
    {
        // The file is reopened in append mode for each record, so lines gather over records and
        // over exporter instances that share the file name.
        std::ofstream out(UTILITIES::wideToNarrow(file), std::ios::app);
        out << UTILITIES::wideToNarrow(a + UTXT(";") + b) << '\n';
        if (!out)
            return false;
    }
    return true;
}

void registerTestElements()
{
    // Static objects are built on the first call only and live until the program ends; later calls
    // change nothing.
    static TestImporter importerPrototype;
    static TestExporter exporterPrototype;
}
} // namespace TESTING
