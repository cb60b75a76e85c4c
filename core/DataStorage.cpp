/*
 * Checks rows against the declared columns and stores those that pass. setColumns must come first,
 * since it empties the storage and supplies the names for checkHeader and the validators for
 * addRecord. A rejected row leaves its reason in the error text and raises the rejection count; a
 * rejected header leaves only the reason.
 */
#include "DataStorage.h"

namespace ORVANE
{
using UTILITIES::String;

// The import-complete flag and the last error text keep their values.
void DataStorage::clear()
{
    m_records.clear();
    m_columnNames.clear();
    m_columnValidators.clear();
    m_headerLines.clear();
    m_rejectedCount = 0;
}

// Names and validators must match in number and order: headers are measured against the names,
// rows against the validators.
bool DataStorage::setColumns(const UTILITIES::StringList& names, ValidatorList validators)
{
    clear();
    m_columnNames = names;
    m_columnValidators = std::move(validators);
    return true;
}

bool DataStorage::checkHeader(const UTILITIES::StringList& values)
{
    if (values.size() != m_columnNames.size())
    {
        m_errorMessage = UTXT("Falsche Anzahl an Spalten in Kopfzeile!");
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (values[i] != m_columnNames[i])
        {
            m_errorMessage =
                UTXT("Wert '") + values[i] + UTXT("'  ist kein gültiger Eintrag für Kopfzeile!");
            return false;
        }
    }
    return true;
}

bool DataStorage::acceptRecord(const UTILITIES::StringList& values)
{
    if (values.size() != m_columnValidators.size())
    {
        m_errorMessage = UTXT("Falsche Anzahl an Spalten!");
        ++m_rejectedCount;
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // A column with a null validator accepts any text.
        UTILITIES::Validator* validator = m_columnValidators[i].get();
        if (validator && !validator->validate(values[i]))
        {
            m_errorMessage = validator->getErrorMessage();
            ++m_rejectedCount;
            return false;
        }
    }
    return true;
}

namespace
{
// One value of "" or "  " is skipped, but two empty values go on to validation. A single-column
// table therefore never stores a blank value.
bool isSkippedRow(const UTILITIES::StringList& values)
{
    return values.empty() ||
           (values.size() == 1 && values.front().find_first_not_of(UTXT(' ')) == String::npos);
}
} // namespace

bool DataStorage::addRecord(const UTILITIES::StringList& values)
{
    if (isSkippedRow(values))
        return true;
    if (!acceptRecord(values))
        return false;
    if (!m_records.append(values))
    {
        m_errorMessage = UTXT("Datensatz ist zu groß für den Datenspeicher!");
        ++m_rejectedCount;
        return false;
    }
    return true;
}

StoredRecord DataStorage::getRecord(std::size_t index) const
{
    Record record;
    return m_records.get(index, record) ? StoredRecord(std::move(record)) : StoredRecord();
}

bool DataStorage::getRecord(std::size_t index, Record& record) const
{
    return m_records.get(index, record);
}

void DataStorage::addHeaderLine(const String& line) { m_headerLines.push_back(line); }

String DataStorage::getHeaderLine(std::size_t index) const
{
    return index < m_headerLines.size() ? m_headerLines[index] : String();
}
} // namespace ORVANE
