#pragma once

#include "core/DataStorage.h"
#include "utilities/ErrorHandler.h"

#include <cstddef>
#include <map>
#include <memory>

namespace UTILITIES
{
class Protocol;
class Settings;
} // namespace UTILITIES

namespace ORVANE
{
class Exporter;

// Writes ISO 19115 documents for single images while a customer workflow processes its own
// records: a one-row table of fixed columns whose values the workflow sets by name, handed to
// the catalogue exporter, whose mapping file maps these columns to its export elements exactly
// as it maps imported columns. Subclasses define the columns.
class ISOXMLCreator : public UTILITIES::ErrorHandler
{
public:
    ISOXMLCreator();
    ISOXMLCreator(const ISOXMLCreator&) = delete;
    ISOXMLCreator& operator=(const ISOXMLCreator&) = delete;
    virtual ~ISOXMLCreator();

    // Creates the catalogue exporter (replacing one of an earlier call), gives it the mapping
    // file and the contact values of contactSettings, and checks the mapping against the
    // columns. The exporter writes its messages to protocol (not owned; null: its own, which
    // discards them). False with the reason in the error text; records are exported only after
    // a call that succeeded.
    virtual bool init(const UTILITIES::String& mappingFile, UTILITIES::Settings& contactSettings,
                      UTILITIES::Protocol* protocol);
    // Defines the columns anew through defineColumns; every value starts as defineColumns
    // leaves it.
    bool initColumns();
    // Appends a column with an empty value; a null validator stands for an optional text. A
    // repeated name refers to its last column.
    void addColumn(const UTILITIES::String& name,
                   std::unique_ptr<UTILITIES::Validator> validator = nullptr);
    // False, row unchanged, when there is no such column. Values stay until they are set again.
    bool setValue(const UTILITIES::String& name, const UTILITIES::String& value);
    // Hands the row to the exporter, which writes "<IMAGE_NAME>.xml". False before a successful
    // init, and when the exporter fails the record (its reasons go to its protocol).
    bool exportRecord();

    const UTILITIES::StringList& getColumnNames() const { return m_table.getColumnNames(); }
    const UTILITIES::StringList& getValues() const { return m_values; }
    // False when there is no such column.
    bool getValue(const UTILITIES::String& name, UTILITIES::String& value) const;

protected:
    // Declares the columns with addColumn and may preset their values with setValue.
    virtual void defineColumns() = 0;

private:
    std::unique_ptr<Exporter> m_exporter;
    // Column names and validators only; the row lives in m_values.
    DataStorage m_table;
    UTILITIES::StringList m_columnNames;
    ValidatorList m_columnValidators;
    UTILITIES::StringList m_values;
    std::map<UTILITIES::String, std::size_t> m_columnIndex;
    // Whether the last init succeeded: the exporter exists and its mapping fits the columns.
    bool m_ready = false;
};
} // namespace ORVANE
