/*
 * Imports text files whose fields sit at fixed character positions, and writes definitions for
 * such files. The layout (names, starts, widths, validators) comes from an XML definition:
 * initDataStorage turns it into storage columns and into the members m_columnStarts and
 * m_columnWidths, which loadData later uses to cut lines and writeFailedDataSets to place values.
 * So initDataStorage has to run before loadData, and openDataSource too, since loadData reads
 * through m_source. Starts count from 1 in the definition file but from 0 in the members; both
 * places that fill the members subtract 1. writeFormatDefinition goes the other way, from columns
 * to XML, and then adopts the layout it wrote.
 */
#include "ImporterFixedColumn.h"

#include "CSVInputMapper.h"
#include "FixedColumnXML.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

namespace ORVANE
{
using UTILITIES::String;

const String ImporterFixedColumn::TYPE_KEY = UTXT("FixedColumns");
const String ImporterFixedColumn::DATA_STORAGE_FORMAT_FILE = UTXT("dataStorageFormatFile");
const String ImporterFixedColumn::HEADER_COUNT = UTXT("headerCount");

namespace
{
// True for an empty line too, because the search then finds nothing. Only the space character
// counts as blank: a line holding just a tab has content.
bool isBlank(const String& line) { return line.find_first_not_of(UTXT(' ')) == String::npos; }
} // namespace

ImporterFixedColumn::ImporterFixedColumn()
    : Importer(UTXT("Fixed Columns"), TYPE_KEY, &ImporterFixedColumn::createInstance)
{
    // The path validator's parameters are the same as for the database importer: no UNC form
    // required, the file must exist, no folder.
    m_settings.addItem(DATA_STORAGE_FORMAT_FILE, 100, UTXT("File with Format definition"), String(),
                       UTXT("Select file with 'Fixed-Column' format definition."), false, false,
                       false,
                       UTILITIES::createValidator(UTILITIES::Validator::PATH_TYPE, true,
                                                  {UTXT("false"), UTXT("true"), UTXT("false")}));
    // The number of lines, 0 to 1000, that loadData sets aside as header lines before it reads the
    // first record.
    m_settings.addItem(HEADER_COUNT, 101, UTXT("Number of Headerlines"), UTXT("0"),
                       UTXT("Provide number of lines to skip at the beginning of the file."), false,
                       false, false,
                       UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, true,
                                                  {UTXT("0"), UTXT("1000")}));
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA,
                        UTXT("Files with 'Fixed-Columns' (*.txt);;All files (*.*)"), true);
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_SETTINGS,
                        UTXT("XML Files (*.xml);;All files (*.*)"), true);
    m_settings.setValue(LAST_SELECTED_EXPORTER, UTXT("Veska Metadateninitialisierung"), true);
}

// Called from a destructor, closeDataSource resolves to this class's version, even for an object
// of a derived class.
ImporterFixedColumn::~ImporterFixedColumn() { closeDataSource(); }

Importer* ImporterFixedColumn::createInstance() { return new ImporterFixedColumn(); }

// The result of the base class is not passed on; this returns true in any case.
bool ImporterFixedColumn::adjustJobSettings(UTILITIES::Settings& jobSettings,
                                            const String& jobFolder, const String& jobFolderOnNode)
{
    Importer::adjustJobSettings(jobSettings, jobFolder, jobFolderOnNode);
    // The job folder holds the definition file.
    adjustPathSettingForJob(jobSettings, DATA_STORAGE_FORMAT_FILE);
    return true;
}

bool ImporterFixedColumn::collectJobFiles(const String& jobFolder,
                                          std::vector<UTILITIES::FileName>& files)
{
    copyJobFile(jobFolder, DATA_STORAGE_FORMAT_FILE, files);
    return true;
}

// Reads the definition and declares its columns in the storage. Names, starts, widths and
// validators are filled in step, so one index means the same column in all four, and also in the
// fields that loadData cuts from a line.
bool ImporterFixedColumn::initDataStorage(DataStorage& storage)
{
    const String path = m_settings.getValue(DATA_STORAGE_FORMAT_FILE);
    if (!UTILITIES::fileExists(path))
    {
        setErrorMessage(UTXT("Initialisierung fehlgeschlagen! Kann Datei '") + path +
                        UTXT("' nicht lesen!"));
        return false;
    }
    c_FixedColumnXML definition;
    // The generated reader returns zero on success, so the branch is entered only with an error
    // code.
    if (const lmx::elmx_error code = definition.unmarshal(path))
    {
        setErrorMessage(UTXT("Initialisierung fehlgeschlagen! Datei '") + path +
                        UTXT("' entspricht nicht dem benötigtem Schema!\n") +
                        UTILITIES::narrowToWide(lmx::get_error_description(code)));
        return false;
    }
    // The old layout is dropped only after the new definition has been read; a missing or
    // malformed file leaves the previous positions in place.
    m_columnStarts.clear();
    m_columnWidths.clear();
    UTILITIES::StringList names;
    ValidatorList validators;
    for (std::size_t i = 0; i < definition.size_spalte(); ++i)
    {
        const c_FixedColumnXML::c_spalte& spalte = definition.get_spalte(i);
        names.push_back(spalte.get_name());
        // The reader admits positions and widths from 1 to the 32-bit maximum only.
        m_columnStarts.push_back(UTILITIES::toInt(spalte.get_spaltenBeginn()) - 1);
        m_columnWidths.push_back(UTILITIES::toInt(spalte.get_spaltenLaenge()));
        validators.push_back(
            CSVInputMapper::createColumnValidator(spalte.get_datentyp(), spalte.get_optional()));
    }
    return storage.setColumns(names, std::move(validators));
}

bool ImporterFixedColumn::writeFailedDataSets(const UTILITIES::FileName& file,
                                              const DataStorage& storage,
                                              const std::vector<std::size_t>& indices)
{
    const String path = file.getFullPath();
    const String cannotCreate = UTXT("Datei '") + path + UTXT("' kann nicht erzeugt werden.");
    const std::size_t columns = storage.getColumnNames().size();
    // Positions belong to the definition that declared the storage's columns; without them the
    // values cannot be placed.
    if (columns == 0 || indices.empty() || m_columnStarts.size() != columns ||
        m_columnWidths.size() != columns)
    {
        writeProtocol(cannotCreate);
        // With no indices there is nothing to write, which counts as success although no file is
        // created; a missing or mismatched layout is a failure.
        return indices.empty();
    }

    // The header lines kept by loadData go first, so the file can be imported again with the same
    // header count.
    String text;
    for (const String& headerLine : storage.getHeaderLines())
        text += headerLine + UTXT("\n");

    // Gaps between columns become blanks; where a column overlaps an earlier one, the overlap is
    // cut from its value.
    std::vector<String> gaps(columns);
    std::vector<std::size_t> cuts(columns, 0);
    long long end = 0;
    // Example: starts 0, 8, 10 with widths 5, 4, 6. The first column ends at 5; the second lies 3
    // further on and gets a gap of 3 blanks, ending at 12; the third starts 2 before that end, so
    // its first 2 characters are cut.
    for (std::size_t column = 0; column < columns; ++column)
    {
        // Wide arithmetic, because a start and a width near the 32-bit maximum would overflow when
        // added.
        const long long start = m_columnStarts[column];
        const long long distance = start - end;
        if (distance >= 1)
            gaps[column] = String(static_cast<std::size_t>(distance), UTXT(' '));
        else
            cuts[column] = static_cast<std::size_t>(-distance);
        // The maximum keeps the end from moving back when a column lies wholly inside an earlier
        // one.
        end = std::max(end, start + m_columnWidths[column]);
    }

    for (const std::size_t index : indices)
    {
        const StoredRecord record = storage.getRecord(index);
        if (!record)
            continue;
        // The second bound covers a record with fewer fields than there are columns.
        for (std::size_t column = 0; column < columns && column < record->size(); ++column)
        {
            const String& value = (*record)[column];
            text += gaps[column];
            // A value no longer than its cut adds nothing; without this test, append would throw
            // for a position beyond the end of the value.
            if (value.size() > cuts[column])
                text.append(value, cuts[column], String::npos);
        }
        text += UTXT("\n");
    }

    std::string content;
    // The conversion comes first, so text that cannot be converted never reaches the file.
    if (!UTILITIES::tryWideToNarrow(text, content) || !UTILITIES::replaceFile(path, content))
    {
        writeProtocol(cannotCreate);
        setErrorMessage(cannotCreate);
        return false;
    }
    return true;
}

bool ImporterFixedColumn::canWriteFailedDataSets() { return true; }

bool ImporterFixedColumn::openDataSource(const String& source)
{
    // Releases the reader of an earlier source. If opening fails, the new reader stays in
    // m_source, and loadData decides by good() whether it can be used.
    closeDataSource();
    m_source = std::make_unique<TextLineReader>();
    return m_source->open(source);
}

// Sets aside the header lines, then cuts each further line into fields and adds them as a record.
// A rejected line is written to the protocol and does not stop the import, so the result is true
// even if some lines were refused or the user canceled; records added before that stay.
bool ImporterFixedColumn::loadData(DataStorage& storage)
{
    if (!m_source || !m_source->good())
    {
        setErrorMessage(UTXT("Unerwarteter Fehler beim lesen!"));
        return false;
    }
    const int headerCount = UTILITIES::toInt(m_settings.getValue(HEADER_COUNT));
    String line;
    for (int i = 0; i < headerCount; ++i)
    {
        m_source->readLine(line);
        storage.addHeaderLine(line);
    }

    // The splitter takes unsigned numbers. The conversion loses nothing, as stored starts are at
    // least 0 and widths at least 1.
    std::vector<std::uint32_t> starts(m_columnStarts.begin(), m_columnStarts.end());
    std::vector<std::uint32_t> widths(m_columnWidths.begin(), m_columnWidths.end());
    const std::size_t columns = storage.getColumnNames().size();
    UTILITIES::StringList fields;
    // Messages give the line's number in the file: with 2 header lines, the first data line is 3.
    // Skipped blank lines are counted as well, since the number rises before the line is examined.
    std::size_t lineNumber = headerCount > 0 ? static_cast<std::size_t>(headerCount) : 0;
    while (m_source->good() && !isCanceled())
    {
        m_source->readLine(line);
        ++lineNumber;
        UTILITIES::splitFixedColumns(line, fields, starts, widths);
        bool accepted = false;
        String reason;
        if (fields.size() != columns)
        {
            // A short line is skipped silently only when it holds nothing; anything else that
            // ends before the last column is reported, so that no data line vanishes unnoticed.
            if (isBlank(line))
                continue;
            reason = UTXT("Falsche Anzahl an Spalten!");
        }
        else if (storage.addRecord(fields))
            accepted = true;
        else
            reason = storage.getErrorMessage();
        if (accepted)
            reportRecordProgress(storage.getRecordCount());
        else
            writeProtocol(UTXT("Fehler in Zeile '") + UTILITIES::toString(lineNumber) +
                          UTXT("': ") + reason);
    }
    return true;
}

bool ImporterFixedColumn::closeDataSource()
{
    m_source.reset();
    return true;
}

// Checks and describes all columns before anything is written, so an invalid column leaves the
// file untouched. Starts are passed and stored counting from 1.
bool ImporterFixedColumn::writeFormatDefinition(const UTILITIES::FileName& file,
                                                const UTILITIES::StringList& names,
                                                const ValidatorList& validators,
                                                const std::vector<std::int32_t>& starts,
                                                const std::vector<std::int32_t>& widths)
{
    if (validators.size() != names.size() || starts.size() != names.size() ||
        widths.size() != names.size())
    {
        setErrorMessage(
            UTILITIES::translate("Column names, data types, starts and widths differ in number."));
        return false;
    }
    c_FixedColumnXML definition;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // The reader refuses smaller numbers, so such a definition could never be used.
        if (starts[i] < 1 || widths[i] < 1)
        {
            setErrorMessage(
                (translateFormat("Column {1} needs a start and a width of at least 1.") % names[i])
                    .str());
            return false;
        }
        c_FixedColumnXML::c_spalte::c_datentyp type;
        String error;
        // Translates the validator back into the data type of the schema, the reverse of
        // createColumnValidator in initDataStorage; a column that cannot be described ends the
        // whole write.
        if (!CSVInputMapper::describeColumn(names[i], validators[i].get(), type, error))
        {
            setErrorMessage(error);
            return false;
        }
        c_FixedColumnXML::c_spalte& spalte = definition.get_spalte(i);
        spalte.set_name(names[i]);
        spalte.set_spaltenBeginn(UTILITIES::toString(starts[i]));
        spalte.set_spaltenLaenge(UTILITIES::toString(widths[i]));
        spalte.set_optional(validators[i]->isOptional());
        spalte.set_datentyp(type);
    }
    const String path = file.getFullPath();
    if (const lmx::elmx_error code = definition.marshal(path))
    {
        setErrorMessage((translateFormat("Error writing format definition file {1}. Error {2}.") %
                         path % UTILITIES::narrowToWide(lmx::get_error_description(code)))
                            .str());
        return false;
    }
    // Adopted only after the file was written, so a failed write keeps the current layout. A start
    // of 1 becomes 0 here, the same form that initDataStorage stores.
    m_columnStarts.clear();
    m_columnWidths.clear();
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        m_columnStarts.push_back(starts[i] - 1);
        m_columnWidths.push_back(widths[i]);
    }
    return true;
}
} // namespace ORVANE
