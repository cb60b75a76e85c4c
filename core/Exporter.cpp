/*
 * Runs an export from stored records to a concrete exporter, and keeps the registry through which
 * exporters are found by type key. exportData checks the run-time parameters, has
 * checkMappedColumns turn the element-to-column names of the mapping file into column indices, and
 * then passes the records one at a time to exportDataSet. Concrete exporters fetch their values
 * through getValue and its relatives, which depend on those indices, so the mapping must be
 * resolved first. The declared elements live in three parallel vectors that share one index.
 */
#include "Exporter.h"

#include "ElementRegistry.h"
#include "ExporterMappingXML.h"

#include "utilities/FileSystem.h"
#include "utilities/ProgressInterval.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <algorithm>

namespace ORVANE
{
using UTILITIES::String;

const String Exporter::MAPPING_FILE = UTXT("exporterMappingFile");

namespace
{
// The registry is built on first use, so an exporter constructed during static initialisation can
// already register. Because it is complete before that exporter's constructor ends, it is also
// destroyed later, and the exporter's destructor can still reach it.
ElementRegistry<Exporter>& registry()
{
    static ElementRegistry<Exporter> instance;
    return instance;
}

// Kept untranslated and passed to translate at each use, since a static initialiser would fix the
// text at start-up.
const char* const INIT_FAILED = "Initialisation of export process failed.";

String describeMappingError(const String& path, lmx::elmx_error code)
{
    return (translateFormat("File {1} is not a valid exporter mapping file. Error {2}") % path %
            UTILITIES::narrowToWide(lmx::get_error_description(code)))
        .str();
}
} // namespace

Exporter::Exporter(const String& displayName, const String& typeKey, CreateFunction create)
    : IOBase(displayName, typeKey)
{
    // Every instance passes through here, including those made by createExporter. The registry
    // ignores a key it already has, so later instances do not replace the prototype. Only the
    // pointer is stored, so it does not matter that the derived part is not constructed yet.
    registerExporter(typeKey, this, create);
    m_settings.addItem(MAPPING_FILE, 1, UTXT("Exporter Mapping File"), String(),
                       UTXT("Select file with exporter mapping definition."), false, false, false,
                       UTILITIES::createValidator(UTILITIES::Validator::PATH_TYPE, true,
                                                  {UTXT("false"), UTXT("true"), UTXT("false")}));
    const String filter = UTXT("XML Files (*.xml);;All files (*.*)");
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_SETTINGS, filter, true);
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA, filter, true);
}

// Removal compares object addresses, so destroying an ordinary instance leaves the prototype of
// the same type key registered.
Exporter::~Exporter()
{
    // A prototype that goes away (in tests, or at program exit) must not stay registered.
    registry().remove(this);
}

bool Exporter::adjustJobSettings(UTILITIES::Settings& jobSettings, const String&, const String&)
{
    adjustPathSettingForJob(jobSettings, MAPPING_FILE);
    return true;
}

bool Exporter::collectJobFiles(const String& jobFolder, std::vector<UTILITIES::FileName>& files)
{
    copyJobFile(jobFolder, MAPPING_FILE, files);
    return true;
}

String Exporter::getActionCaption() { return UTILITIES::translate("&Export Data"); }

String Exporter::getActionToolTip()
{
    return UTILITIES::translate("Exports data using selecetd format.");
}

int Exporter::getSourceSelectionMode() { return SOURCE_NONE_WITHOUT_PARAMETERS; }

void Exporter::reportInitialisationFailure(const String& message)
{
    const String text = UTILITIES::translate(INIT_FAILED) + message;
    writeProtocol(text);
    m_errorMessage = text;
}

bool Exporter::readMappingFile(const String& path)
{
    // Cleared first so that repeated reads do not pile up. A failure further down can leave
    // entries already read in m_mapping, so its content counts only after a true result.
    m_mapping.clear();
    if (path.empty())
    {
        // Mapping each element to its own name does not prove that such a column exists;
        // checkMappedColumns decides that later.
        for (const String& name : m_elementNames)
            m_mapping.emplace(name, name);
        return true;
    }
    if (!UTILITIES::fileExists(path))
    {
        reportInitialisationFailure((translateFormat("File {1} cannot be read!") % path).str());
        return false;
    }
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_ExporterMappingXML document(path, code);
    if (code != lmx::ELMX_OK)
    {
        reportInitialisationFailure(describeMappingError(path, code));
        return false;
    }
    // Entries for undeclared elements are kept too, but they have no effect on the column lookup,
    // which walks m_elementNames. Equal keys keep their file order, and this later fixes the order
    // of an element's columns.
    for (std::size_t i = 0; i < document.size_map(); ++i)
    {
        const c_ExporterMappingXML::c_map& entry = document.get_map(i);
        writeProtocol(entry.get_exporterElement() + UTXT(" ") + entry.get_accordingUserMapping(),
                      3);
        m_mapping.emplace(entry.get_exporterElement(), entry.get_accordingUserMapping());
    }
    for (std::size_t i = 0; i < m_elementNames.size(); ++i)
    {
        const String& name = m_elementNames[i];
        std::size_t count = m_mapping.count(name);
        if (count == 0)
        {
            // An optional element left out of the file is tried under its own name, and a missing
            // column is tolerated later. An element without a validator counts as required and
            // fails here.
            if (m_elementValidators[i] && m_elementValidators[i]->isOptional())
            {
                m_mapping.emplace(name, name);
                count = 1;
            }
            else
            {
                reportInitialisationFailure(
                    (translateFormat("The XML element {1} could not be mapped to any data field.") %
                     name)
                        .str());
                return false;
            }
        }
        // Zero has been dealt with above, so this catches two or more. An element listed twice
        // passes only if it was declared with several columns allowed.
        if (count != 1 && !m_severalColumns[i])
        {
            reportInitialisationFailure(
                (translateFormat("The XML element {1} was mapped to several data fields.") % name)
                    .str());
            return false;
        }
    }
    return true;
}

bool Exporter::checkMappedColumns(const DataStorage& storage)
{
    m_columnIndices.clear();
    if (!readMappingFile(m_settings.getValue(MAPPING_FILE)))
        return false;
    std::map<String, int> columns;
    const UTILITIES::StringList& names = storage.getColumnNames();
    // If a column name occurs twice, the later one wins: for the names A, B, A the map holds A at
    // 2 and B at 1.
    for (std::size_t i = 0; i < names.size(); ++i)
        columns[names[i]] = static_cast<int>(i);

    for (std::size_t i = 0; i < m_elementNames.size(); ++i)
    {
        const String& element = m_elementNames[i];
        const bool optional = m_elementValidators[i] && m_elementValidators[i]->isOptional();
        const auto range = m_mapping.equal_range(element);
        for (auto it = range.first; it != range.second; ++it)
        {
            const auto column = columns.find(it->second);
            if (column != columns.end())
                m_columnIndices.emplace(element, column->second);
            else if (optional)
                m_columnIndices.emplace(element, -1);
            else
            {
                writeProtocol(UTILITIES::translate(INIT_FAILED) +
                              (translateFormat("Column {1}({2}) could not be found in imported "
                                               "data.") %
                               it->second % element)
                                  .str());
                // Drops the indices of elements resolved earlier in the loop, so a failed check
                // leaves no half-resolved mapping behind.
                m_columnIndices.clear();
                return false;
            }
        }
    }
    return true;
}

bool Exporter::exportData(const RunParameters& parameters, DataStorage& storage)
{
    // A cancel before the start counts as success, and neither initExport nor finishExport is
    // called.
    if (isCanceled())
        return true;
    setStatus("Initialising Export ...");
    bool result = false;
    // An incomplete import is rejected before parameters and mapping are looked at, so its message
    // is the only one reported.
    if (!storage.isImportComplete())
        writeProtocol("The last import failed or was not completed; its data is not exported.");
    else if (m_dynamicData.initialise(parameters))
        result = checkMappedColumns(storage);
    else
    {
        writeProtocol("Initialisation of dynamic data failed!");
        writeProtocol(m_dynamicData.getErrorMessage());
    }
    // Reset before the early return, so a run that fails to initialise does not show the failures
    // of the run before.
    m_failedDataSets.clear();
    m_failedCount = 0;
    if (!result)
        return false;

    writeProtocol(UTILITIES::translate("Export process initialised.") + UTXT(" ") +
                  UTILITIES::translate("Mapping of imported data successful."));
    setStatus("Processing Data ...");
    // If initExport fails, the record loop is skipped but finishExport is still called. An
    // override of finishExport must therefore cope with a set-up that did not succeed.
    result = initExport(storage.getHeaderLines());

    std::size_t exported = 0;
    {
        UTILITIES::ProgressInterval interval(0, 100, getProgressHandler());
        const std::size_t count = storage.getRecordCount();
        // Limits progress updates to roughly fifty: 1000 records give a step of 20. For 30 records
        // the division yields 0, and the lower bound of 1 keeps the modulo below from dividing by
        // zero.
        const std::size_t stepWidth = std::max<std::size_t>(count / 50, 1);
        // Read into one record again and again: its texts keep their storage.
        Record record;
        for (std::size_t i = 0; result && i < count && !isCanceled(); ++i)
        {
            // Multiplying before the integer division keeps the percentage: record 500 of 1000
            // gives 50, whereas 500 / 1000 would give 0.
            if (i % stepWidth == 0)
                interval.setInterval(static_cast<double>(i * 100 / count),
                                     static_cast<double>((i + 1) * 100 / count));
            // A record that was written counts as exported even when the user cancelled
            // meanwhile: listing it as failed would export it twice on the next run.
            if (storage.getRecord(i, record) && exportDataSet(storage.getColumnNames(), record))
                ++exported;
            else
            {
                // Also reached when getRecord fails, in which case exportDataSet is not called.
                // The protocol counts records from 1, while the failed list stores the index from
                // 0, so index 4 is reported as 5.
                writeProtocol(UTILITIES::translate("Error while exporting dataset:") + UTXT(" ") +
                              UTILITIES::toString(i + 1));
                // The count goes up whether or not the list is switched on, which is why
                // hadFailedRecords relies on it and not on the list.
                ++m_failedCount;
                if (m_writeFailedDataSets)
                    addFailedDataSet(i);
            }
        }
        // A run whose closing step failed (results not handed on, connection not committed)
        // has failed as a whole.
        if (!finishExport())
            result = false;
        String summary = UTILITIES::translate("Export process finished.") + UTXT(" ") +
                         (translateFormat(exported == 1 ? "{1} dataset exported."
                                                        : "{1} datasets exported.") %
                          UTILITIES::toString(exported))
                             .str();
        // Cancelling only adds a line to the summary: the result stays as it was, and finishExport
        // has already run for the records written so far.
        if (isCanceled())
            summary += UTXT("\n") + UTILITIES::translate("Export canceled.");
        writeProtocol(summary);
    }
    return result;
}

// Drops the declarations along with the mapping, so the elements must be declared again before the
// next export. The three element vectors have to be cleared together. The failure list and count
// of the last run remain.
void Exporter::reset()
{
    m_elementValidators.clear();
    m_elementNames.clear();
    m_severalColumns.clear();
    m_fixedValues.clear();
    m_mapping.clear();
    m_columnIndices.clear();
    m_writeFailedDataSets = false;
}

// Stops at the first invalid value and writes the validator's reason to the protocol. exportData
// does not call this itself, so an exporter that wants the check has to call it for each record.
bool Exporter::validateData(const Record& record)
{
    for (std::size_t i = 0; i < m_elementNames.size(); ++i)
    {
        UTILITIES::Validator* validator = m_elementValidators[i].get();
        if (!validator)
            continue;
        const auto range = m_columnIndices.equal_range(m_elementNames[i]);
        for (auto it = range.first; it != range.second; ++it)
        {
            // An absent column, or one beyond the end of a short record, is passed over and not
            // treated as invalid.
            if (it->second < 0 || static_cast<std::size_t>(it->second) >= record.size())
                continue;
            if (!validator->validate(record[it->second]))
            {
                writeProtocol(UTILITIES::translate("Error while validating data to export! ") +
                              validator->getErrorMessage());
                return false;
            }
        }
    }
    return true;
}

bool Exporter::initExport(const UTILITIES::StringList&) { return true; }

bool Exporter::finishExport() { return true; }

// The three vectors must grow together, because the loops above use one index for all of them.
// Declare a name only once: checkMappedColumns enters an element's columns once per declaration.
void Exporter::declareExportElement(const String& name,
                                    std::unique_ptr<UTILITIES::Validator> validator,
                                    bool severalColumnsAllowed)
{
    m_elementNames.push_back(name);
    m_elementValidators.push_back(std::move(validator));
    m_severalColumns.push_back(severalColumnsAllowed);
}

void Exporter::setFixedValue(const String& name, const String& value)
{
    m_fixedValues[name].setValue(value);
}

bool Exporter::getColumnIndex(const String& name, int& index) const
{
    const auto found = m_columnIndices.find(name);
    if (found == m_columnIndices.end() || found->second < 0)
        return false;
    index = found->second;
    return true;
}

bool Exporter::getValue(String& value, const String& name, const Record& record) const
{
    int index = -1;
    // A column index beyond the record falls through to the fixed value as well: index 5 in a
    // record of 3 texts is treated like an unmapped element.
    if (getColumnIndex(name, index) && static_cast<std::size_t>(index) < record.size())
    {
        value = record[index];
        return true;
    }
    const auto fixed = m_fixedValues.find(name);
    if (fixed != m_fixedValues.end() && fixed->second.m_isSet)
    {
        value = fixed->second.m_value;
        return true;
    }
    return false;
}

bool Exporter::getValues(UTILITIES::StringList& values, const String& name,
                         const Record& record) const
{
    std::vector<int> columns;
    return getValuesWithColumns(values, columns, name, record);
}

// Fills two parallel lists, so values[i] was read from columns[i]. The columns follow the
// mapping's order, not their position: entries resolving to 4 and then 1 give columns 4, 1. The
// result is true even when nothing was found, so callers must check whether values is empty.
bool Exporter::getValuesWithColumns(UTILITIES::StringList& values, std::vector<int>& columns,
                                    const String& name, const Record& record) const
{
    values.clear();
    columns.clear();
    const auto range = m_columnIndices.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second < 0 || static_cast<std::size_t>(it->second) >= record.size())
            continue;
        values.push_back(record[it->second]);
        columns.push_back(it->second);
    }
    return true;
}

void Exporter::addFailedDataSet(std::size_t index) { m_failedDataSets.push_back(index); }

bool Exporter::saveMapping(const UTILITIES::FileName& file, const ExporterMapping& mapping,
                           String* errorMessage)
{
    if (mapping.empty())
        return true;
    c_ExporterMappingXML document;
    for (const auto& [element, column] : mapping)
    {
        c_ExporterMappingXML::c_map entry;
        entry.set_exporterElement(element);
        entry.set_accordingUserMapping(column);
        // Appends an empty entry and overwrites it: after the first append the size is 1 and the
        // index is 0. The multimap is sorted by element, so the file is grouped by element name,
        // with each element's columns in their given order.
        document.append_map();
        document.assign_map(document.size_map() - 1, entry);
    }
    const lmx::elmx_error code = document.marshal(file.getFullPath());
    if (code != lmx::ELMX_OK)
    {
        if (errorMessage)
            *errorMessage = (translateFormat("File {1} cannot be written. Error {2}") %
                             file.getFullPath() %
                             UTILITIES::narrowToWide(lmx::get_error_description(code)))
                                .str();
        return false;
    }
    return true;
}

bool Exporter::loadMapping(const UTILITIES::FileName& file, ExporterMapping& mapping,
                           String* errorMessage)
{
    // Emptied before reading, so the caller's old mapping is gone even when the load fails. Unlike
    // readMappingFile, this does not compare the entries with any declared elements.
    mapping.clear();
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_ExporterMappingXML document(file.getFullPath(), code);
    if (code != lmx::ELMX_OK)
    {
        if (errorMessage)
            *errorMessage = describeMappingError(file.getFullPath(), code);
        return false;
    }
    for (std::size_t i = 0; i < document.size_map(); ++i)
        mapping.emplace(document.get_map(i).get_exporterElement(),
                        document.get_map(i).get_accordingUserMapping());
    return true;
}

void registerExporter(const String& typeKey, Exporter* prototype, Exporter::CreateFunction create)
{
    registry().add(typeKey, prototype, create);
}

Exporter* createExporter(const String& typeKey) { return registry().create(typeKey); }

UTILITIES::StringList getExporterTypeKeys() { return registry().getTypeKeys(); }

Exporter* getExporterPrototype(const String& typeKey) { return registry().getPrototype(typeKey); }

String getExporterDisplayName(const String& typeKey)
{
    // Asks the prototype, so no exporter has to be created; an unknown key gives an empty name.
    const Exporter* prototype = registry().getPrototype(typeKey);
    return prototype ? prototype->getDisplayName() : String();
}

UTILITIES::StringList getExporterDynamicDataNames(const String& typeKey)
{
    Exporter* prototype = registry().getPrototype(typeKey);
    return prototype ? prototype->getDynamicDataNames() : UTILITIES::StringList();
}

const DynamicDataElement* getExporterDynamicDataElement(const String& typeKey, const String& name)
{
    // Null stands for an unknown type key only; an unknown parameter name is not signalled by
    // null.
    Exporter* prototype = registry().getPrototype(typeKey);
    return prototype ? &prototype->getDynamicDataElement(name) : nullptr;
}
} // namespace ORVANE
