/*
 * Imports delimited text into a data storage and writes rejected records back out in the same
 * layout. The format definition file supplies the column names and validators, which must be in
 * the storage before loading, because the first line of the source is checked against them. A
 * source has to be opened before it is loaded, and the reader lives in m_source until it is closed
 * or another source is opened. Loading and the list of failed records take the separator from the
 * same setting, so both use the same one.
 */
#include "ImporterCSV.h"

#include "CSVInputMapper.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

namespace ORVANE
{
using UTILITIES::String;

const String ImporterCSV::TYPE_KEY = UTXT("CSV");
const String ImporterCSV::DATA_STORAGE_FORMAT_FILE = UTXT("dataStorageFormatFile");
const String ImporterCSV::TOKEN_DELIMITER = UTXT("tokenDelimiter");

namespace
{
// Two characters, a backslash and a t, as the setting holds them; getDelimiter() turns them into a
// real tab.
const String TAB_SETTING = UTXT("\\t");
const String LINE_END = UTXT("\n");

// Either character alone counts, since a record must stay on one line.
bool holdsLineBreak(const String& value)
{
    return value.find_first_of(UTXT("\r\n")) != String::npos;
}
} // namespace

ImporterCSV::ImporterCSV() : Importer(UTXT("CSV files"), TYPE_KEY, &ImporterCSV::createInstance)
{
    m_settings.addItem(DATA_STORAGE_FORMAT_FILE, 100, UTXT("File with CSV-Definition"), String(),
                       UTXT("Select file with CSV-Definition."), false, false, false,
                       UTILITIES::createValidator(UTILITIES::Validator::PATH_TYPE, true,
                                                  {UTXT("false"), UTXT("true"), UTXT("false")}));
    m_settings.addItem(TOKEN_DELIMITER, 101, UTXT("Separator for CSV-Data"), UTXT(";"),
                       UTXT("Provide character separating the CSV-Data."), false, false, false,
                       nullptr);
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA,
                        UTXT("CSV Files (*.csv);;All files (*.*)"), true);
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_SETTINGS,
                        UTXT("XML Files (*.xml);;All files (*.*)"), true);
    m_settings.setValue(LAST_SELECTED_EXPORTER, UTXT("ERDAS Apollo Image Manager"), true);
}

// During destruction this call reaches the version in this class, even if a derived class has its
// own.
ImporterCSV::~ImporterCSV() { closeDataSource(); }

// The object comes from new, so whoever receives it has to see to its deletion.
Importer* ImporterCSV::createInstance() { return new ImporterCSV(); }

bool ImporterCSV::adjustJobSettings(UTILITIES::Settings& jobSettings, const String& jobFolder,
                                    const String& jobFolderOnNode)
{
    Importer::adjustJobSettings(jobSettings, jobFolder, jobFolderOnNode);
    // The job folder holds the definition file.
    adjustPathSettingForJob(jobSettings, DATA_STORAGE_FORMAT_FILE);
    return true;
}

// Counterpart of adjustJobSettings(): this copies the definition file for the job, the other
// adjusts the path setting. Both must name the same setting.
bool ImporterCSV::collectJobFiles(const String& jobFolder, std::vector<UTILITIES::FileName>& files)
{
    copyJobFile(jobFolder, DATA_STORAGE_FORMAT_FILE, files);
    return true;
}

bool ImporterCSV::initDataStorage(DataStorage& storage)
{
    const UTILITIES::FileName file =
        UTILITIES::fileNameOnDisk(m_settings.getValue(DATA_STORAGE_FORMAT_FILE));
    CSVInputMapper mapper;
    UTILITIES::StringList names;
    ValidatorList validators;
    if (mapper.readDefinition(file, names, validators))
        return storage.setColumns(names, std::move(validators));
    setErrorMessage(mapper.getErrorMessage());
    writeProtocol(translateFormat("Error reading format definition file {1}. Error: {2}.") %
                  file.getFullPath() % mapper.getErrorMessage());
    return false;
}

// The indices count from 0. The result is true only if no record had to be left out, so false can
// also mean that a file was written but lacks some records.
bool ImporterCSV::writeFailedDataSets(const UTILITIES::FileName& file, const DataStorage& storage,
                                      const std::vector<std::size_t>& indices)
{
    const String path = file.getFullPath();
    const String cannotCreate = UTXT("Datei '") + path + UTXT("' kann nicht erzeugt werden.");
    // No file is written in this case, not even one with just the header.
    if (storage.getColumnNames().empty() || indices.empty())
    {
        writeProtocol(cannotCreate);
        // Without failed records nothing is missing.
        return indices.empty();
    }

    const String delimiter = getDelimiter();
    String header;
    // The separator goes before each name but the first: A and B with ";" give "A;B".
    for (std::size_t column = 0; column < storage.getColumnNames().size(); ++column)
        header += (column == 0 ? String() : delimiter) + storage.getColumnNames()[column];
    std::string content;
    UTILITIES::tryWideToNarrow(header + LINE_END, content);

    bool complete = true;
    for (const std::size_t index : indices)
    {
        const StoredRecord record = storage.getRecord(index);
        if (!record)
            continue;
        String line;
        bool writable = true;
        // Stops at the first value that cannot be written; the partial line is then discarded.
        for (std::size_t column = 0; column < record->size() && writable; ++column)
        {
            const String& value = (*record)[column];
            // Values are written without quotes, so with ";" as separator the value "a;b" would
            // look like two fields.
            writable = value.find(delimiter) == String::npos && !holdsLineBreak(value);
            line += (column == 0 ? String() : delimiter) + value;
        }
        std::string bytes;
        // Bytes are added only once the whole line has been converted, so content never receives
        // part of a record.
        if (writable && UTILITIES::tryWideToNarrow(line + LINE_END, bytes))
            content += bytes;
        else
        {
            complete = false;
            writeProtocol(
                translateFormat("Data set {1} holds the separator or a line break and is not "
                                "written to the list of failed data sets {2}.") %
                UTILITIES::toString(index + 1) % path);
        }
    }

    // The text is gathered in memory first and handed over in one call, after all records have
    // been examined.
    if (!UTILITIES::replaceFile(path, content))
    {
        writeProtocol(cannotCreate);
        setErrorMessage(cannotCreate);
        return false;
    }
    if (!complete)
    {
        setErrorMessage(
            (translateFormat("The list of failed data sets {1} is incomplete.") % path).str());
        return false;
    }
    return true;
}

bool ImporterCSV::canWriteFailedDataSets() { return true; }

// The reader stays in m_source even if opening fails, which is why loadData() asks for its state
// as well as for its existence.
bool ImporterCSV::openDataSource(const String& source)
{
    closeDataSource();
    m_source = std::make_unique<TextLineReader>();
    return m_source->open(source);
}

// Reads the header line, then one record per line. A refused record is noted in the protocol and
// does not end the import, so true does not mean that every line was stored.
bool ImporterCSV::loadData(DataStorage& storage)
{
    if (!m_source || !m_source->good())
    {
        setErrorMessage(UTXT("Unerwarteter Fehler beim lesen aus CSV Quelle!"));
        return false;
    }
    String line;
    m_source->readLine(line);
    // A mark left in place would become part of the first column name and spoil the header check.
    UTILITIES::removeByteOrderMark(line);
    const String delimiter = getDelimiter();
    UTILITIES::StringList fields;
    UTILITIES::split(line, fields, delimiter);
    // Only the header names are trimmed here; the fields of the data lines are passed on as split.
    for (String& field : fields)
        UTILITIES::trim(field);
    if (!storage.checkHeader(fields))
    {
        setErrorMessage(storage.getErrorMessage());
        return false;
    }

    std::size_t lineNumber = 1;
    // Cancelling takes effect between two lines; records added so far stay in the storage and the
    // result is still true.
    while (m_source->good() && !isCanceled())
    {
        ++lineNumber;
        m_source->readLine(line);
        UTILITIES::split(line, fields, delimiter);
        const bool emptyLine = fields.empty();
        // The storage copies the text: fields keeps its storage for the next line.
        if (storage.addRecord(fields))
        {
            if (!emptyLine)
                reportRecordProgress(storage.getRecordCount());
        }
        else
            writeProtocol(UTXT("Fehler in Zeile '") + UTILITIES::toString(lineNumber) +
                          UTXT("': ") + storage.getErrorMessage());
    }
    return true;
}

// Works without an open source too, so openDataSource() and the destructor call it
// unconditionally.
bool ImporterCSV::closeDataSource()
{
    m_source.reset();
    return true;
}

bool ImporterCSV::writeFormatDefinition(const UTILITIES::FileName& file,
                                        const UTILITIES::StringList& names,
                                        const ValidatorList& validators)
{
    CSVInputMapper mapper;
    if (mapper.writeDefinition(file, names, validators))
        return true;
    setErrorMessage(mapper.getErrorMessage());
    return false;
}

// Prepares the importer for tab-separated text in which each column is a plain string. The
// settings change only after the definition has been written, so a failure leaves them as they
// were.
bool ImporterCSV::setUpAsTextBlockWriter(const UTILITIES::FileName& definitionFile,
                                         const UTILITIES::StringList& columnNames)
{
    ValidatorList validators;
    // One validator per name, so that both lists match by index.
    for (std::size_t c = 0; c < columnNames.size(); ++c)
        validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    if (!writeFormatDefinition(definitionFile, columnNames, validators))
        return false;
    m_settings.setValue(DATA_STORAGE_FORMAT_FILE, definitionFile.getFullPath(), false);
    m_settings.setValue(TOKEN_DELIMITER, TAB_SETTING, false);
    return true;
}

// Only the exact two-character setting is converted; any other text, such as the default ";", is
// used as it stands.
String ImporterCSV::getDelimiter()
{
    const String delimiter = m_settings.getValue(TOKEN_DELIMITER);
    return delimiter == TAB_SETTING ? String(UTXT("\t")) : delimiter;
}
} // namespace ORVANE
