#pragma once

#include "RecordStore.h"
#include "StoredRecord.h"
#include "utilities/ErrorHandler.h"
#include "utilities/String.h"
#include "utilities/Validator.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace ORVANE
{
using ValidatorList = std::vector<std::unique_ptr<UTILITIES::Validator>>;

// The in-memory table between importer and exporter: column names with one validator each, the
// accepted records, and the header lines that a source carried before its data. The error text
// holds the reason why the last row or header was rejected. Records are kept compactly (see
// RecordStore) and read out as a Record on request.
class DataStorage : public UTILITIES::ErrorHandler
{
public:
    DataStorage() = default;
    DataStorage(const DataStorage&) = delete;
    DataStorage& operator=(const DataStorage&) = delete;

    void clear();
    // Empties the storage and declares the columns; the storage owns the validators.
    bool setColumns(const UTILITIES::StringList& names, ValidatorList validators);
    bool checkHeader(const UTILITIES::StringList& values);
    // Appends the row when it has one value per column and every value passes its column's
    // validator. A row without values, or with one blank value, is skipped as success. The
    // storage keeps the text in its own compact form: the list stays as it was, so that an
    // importer can fill it again for the next row without new allocations.
    bool addRecord(const UTILITIES::StringList& values);

    // The record at index, null past the last record.
    StoredRecord getRecord(std::size_t index) const;
    // The same into record, reusing its texts' storage (the form for loops over many records).
    // False, record unchanged, past the last record.
    bool getRecord(std::size_t index, Record& record) const;
    std::size_t getRecordCount() const { return m_records.size(); }
    void addHeaderLine(const UTILITIES::String& line);
    UTILITIES::String getHeaderLine(std::size_t index) const;

    const UTILITIES::StringList& getColumnNames() const { return m_columnNames; }
    const ValidatorList& getColumnValidators() const { return m_columnValidators; }
    const UTILITIES::StringList& getHeaderLines() const { return m_headerLines; }

    // Whether the records come from an import that finished without failure. The import driver
    // clears it when an import starts; an export refuses a table whose import failed.
    bool isImportComplete() const { return m_importComplete; }
    // Rows that addRecord rejected since the storage was last cleared.
    std::size_t getRejectedCount() const { return m_rejectedCount; }
    void setImportComplete(bool complete) { m_importComplete = complete; }

private:
    // Whether addRecord appends the row; false leaves the reason and counts the rejection.
    bool acceptRecord(const UTILITIES::StringList& values);

    RecordStore m_records;
    UTILITIES::StringList m_columnNames;
    ValidatorList m_columnValidators;
    UTILITIES::StringList m_headerLines;
    bool m_importComplete = true;
    std::size_t m_rejectedCount = 0;
};
} // namespace ORVANE
