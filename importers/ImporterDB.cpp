#include "ImporterDB.h"

#include "CSVInputMapper.h"
#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <exception>
#include <string>

namespace ORVANE
{
using UTILITIES::String;

const String ImporterDB::TYPE_KEY = UTXT("Database");
const String ImporterDB::DATA_STORAGE_FORMAT_FILE = UTXT("dataStorageFormatFile");

namespace
{
const String ERROR_DETAIL = UTXT("Fehlermeldung: ");
const String DATABASE_ACCESS_FAILED = UTXT("Fehler beim Zugriff auf die Datenbank.");
} // namespace

ImporterDB::ImporterDB() : Importer(TYPE_KEY, TYPE_KEY, &ImporterDB::create)
{
    // Parameters of the path validator: UNC form not required, the file must exist, no folder.
    m_settings.addItem(DATA_STORAGE_FORMAT_FILE, 100, UTXT("File with DB-Definition"), String(),
                       UTXT("Select file with DB-Definition."), false, false, false,
                       UTILITIES::createValidator(UTILITIES::Validator::PATH_TYPE, true,
                                                  {UTXT("false"), UTXT("true"), UTXT("false")}));
    ConnectionParameterHelper().declareDBParameters(m_settings, 200);
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA,
                        UTXT("DB Files (*.sql);;All files (*.*)"), true);
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_SETTINGS,
                        UTXT("XML Files (*.xml);;All files (*.*)"), true);
}

ImporterDB::~ImporterDB()
{
    try
    {
        ImporterDB::closeDataSource();
    }
    catch (...)
    {
        // Closing reports its own failures; nothing may leave a destructor.
    }
}

bool ImporterDB::adjustJobSettings(UTILITIES::Settings& jobSettings, const String& jobFolder,
                                   const String& jobFolderOnNode)
{
    adjustPathSettingForJob(jobSettings, DATA_STORAGE_FORMAT_FILE);
    return Importer::adjustJobSettings(jobSettings, jobFolder, jobFolderOnNode);
}

bool ImporterDB::collectJobFiles(const String& jobFolder, std::vector<UTILITIES::FileName>& files)
{
    copyJobFile(jobFolder, DATA_STORAGE_FORMAT_FILE, files);
    return true;
}

String ImporterDB::getActionCaption() { return UTILITIES::translate("Open SQL File"); }

String ImporterDB::getActionToolTip()
{
    return UTILITIES::translate("Select SQL file and import data from database.");
}

bool ImporterDB::initDataStorage(DataStorage& storage)
{
    const UTILITIES::FileName definition =
        UTILITIES::fileNameOnDisk(m_settings.getValue(DATA_STORAGE_FORMAT_FILE));
    CSVInputMapper mapper;
    UTILITIES::StringList names;
    ValidatorList validators;
    if (mapper.readDefinition(definition, names, validators))
        return storage.setColumns(names, std::move(validators));
    writeProtocol(translateFormat("Error reading format definition file {1}. Error: {2}.") %
                  definition.getFullPath() % mapper.getErrorMessage());
    return false;
}

String ImporterDB::maskedConnectionString()
{
    const DatabaseConnectionInfo info = ConnectionParameterHelper().readDBParameters(m_settings);
    return SAMaskPassword(SAString(info.m_connectionString)).wide();
}

bool ImporterDB::openDataSource(const String& source)
{
    if (!closeDataSource())
        return false;

    std::string path;
    if (!UTILITIES::tryWideToNarrow(source, path) || !UTILITIES::fileExists(source))
        return false;
    m_statementFile = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    if (!m_statementFile->is_open())
    {
        m_statementFile.reset();
        return false;
    }

    getProgressHandler()->setStatus(String(UTXT("Datenbankverbindung wird aufgebaut...")));
    String errorText;
    try
    {
        if (m_connection.isConnected())
            m_connection.Disconnect();
        const DatabaseConnectionInfo info =
            ConnectionParameterHelper().readDBParameters(m_settings);
        writeProtocol(String(UTXT("connecting to DB")), UTILITIES::Protocol::DEBUG_OUTPUT);
        m_connection.Connect(SAString(info.m_connectionString), SAString(info.m_userName),
                             SAString(info.m_password), dbClientFromTypeName(info.m_dbType));
        // The statement runs in a read-only transaction that closeDataSource rolls back: a
        // statement file is a query, and must not change the database, whatever it holds.
        m_connection.setAutoCommit(SA_AutoCommitOff);
        m_command.setConnection(&m_connection);
        m_command.setCommandText(SAString("SET TRANSACTION READ ONLY"));
        m_command.Execute();
        writeProtocol(UTXT("Verbindung zu Datenbank: '") +
                      SAMaskPassword(SAString(info.m_connectionString)).wide() +
                      UTXT("' hergestellt."));
        return true;
    }
    catch (const SAException& error)
    {
        errorText = error.ErrText().wide();
    }
    catch (const std::exception& error)
    {
        errorText = UTILITIES::narrowToWide(error.what());
    }
    try
    {
        m_connection.Rollback();
    }
    catch (const SAException&)
    {
        // The connection may never have been made; there is nothing to roll back then.
    }
    writeProtocol(UTXT("Fehler beim Verbinden zur Datenbank:") + maskedConnectionString());
    writeProtocol(ERROR_DETAIL + errorText);
    return false;
}

std::vector<int> ImporterDB::fieldPositions(const UTILITIES::StringList& columns)
{
    std::vector<int> positions;
    for (const String& column : columns)
    {
        // Throws, as a look-up per row did, when the result lacks the column.
        const SAField& wanted = m_command.Field(SAString(column));
        for (int position = 1; position <= m_command.FieldCount(); ++position)
            if (&m_command.Field(position) == &wanted)
            {
                positions.push_back(position);
                break;
            }
    }
    return positions;
}

bool ImporterDB::loadData(DataStorage& storage)
{
    if (!m_statementFile || m_statementFile->fail())
    {
        setErrorMessage(UTXT("Unerwarteter Fehler beim lesen der Daten aus der Datenbank!"));
        return false;
    }

    // Lines are joined with line feeds: SQL reads them as blanks, and a "--" comment ends at its
    // line instead of taking the rest of the statement with it.
    String statement;
    std::string line;
    bool first = true;
    while (!m_statementFile->eof() && !m_statementFile->fail())
    {
        if (isCanceled())
            // A statement read in part must never run.
            return true;
        std::getline(*m_statementFile, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!first)
            statement += UTXT('\n');
        statement += UTILITIES::narrowToWide(line);
        first = false;
    }

    const UTILITIES::StringList& columns = storage.getColumnNames();
    try
    {
        m_command.setCommandText(SAString(statement));
        m_command.Execute();
        // The result's field of each column, looked up by name once, at the first row.
        std::vector<int> positions;
        // Each row's fields are decoded into the same record; the storage copies the text.
        UTILITIES::StringList record(columns.size());
        std::size_t row = 0;
        while (m_command.FetchNext())
        {
            ++row;
            if (positions.empty())
                positions = fieldPositions(columns);
            for (std::size_t i = 0; i < columns.size(); ++i)
                m_command.Field(positions[i]).readWideString(record[i]);
            if (storage.addRecord(record))
                reportRecordProgress(storage.getRecordCount());
            else
                writeProtocol(UTXT("Fehler in Zeile '") + UTILITIES::toString(row) + UTXT("': ") +
                              storage.getErrorMessage());
        }
        return true;
    }
    catch (const SAException& error)
    {
        writeProtocol(DATABASE_ACCESS_FAILED);
        writeProtocol(ERROR_DETAIL + error.ErrText().wide());
    }
    catch (const std::exception& error)
    {
        writeProtocol(DATABASE_ACCESS_FAILED);
        if (error.what() && *error.what())
            writeProtocol(ERROR_DETAIL + UTILITIES::narrowToWide(error.what()));
    }
    catch (...)
    {
        writeProtocol(DATABASE_ACCESS_FAILED);
        writeProtocol(String(UTXT("Unbekannter Fehler")));
    }
    closeConnectionAfterError(m_connection, *m_protocol, false);
    return false;
}

bool ImporterDB::closeDataSource()
{
    if (m_statementFile)
    {
        m_statementFile->close();
        m_statementFile.reset();
    }
    if (!m_connection.isConnected())
        return true;
    try
    {
        // Ends the read-only transaction of the source.
        m_connection.Rollback();
        m_connection.Disconnect();
        return true;
    }
    catch (const SAException& error)
    {
        writeProtocol(String(UTXT("Fehler beim Schließen der Datenbankverbindung")));
        writeProtocol(ERROR_DETAIL + error.ErrText().wide());
    }
    // A link that cannot be closed cleanly is dropped, so that the next source can connect.
    m_connection.Destroy();
    return false;
}
} // namespace ORVANE
