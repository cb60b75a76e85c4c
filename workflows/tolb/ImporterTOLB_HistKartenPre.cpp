/*
 * Loads those maps of an archive database that the project database does not know yet and whose
 * image file occurs exactly once below the source folder, one storage record per map. The
 * constructor declares the connection parameters and SQL statements as settings, and
 * openDataSource binds the commands to three connections. loadData then reads the known names
 * first, because the archive pass checks its rows against them. That pass is split in two:
 * readAhead sorts archive rows into a queue, and readArchive takes them out in order, adding
 * detail data, file path and sheet number. initDataStorage must have run before loadData, since it
 * builds the column index that places the values in a record.
 */
#include "ImporterTOLB_HistKartenPre.h"

#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"
#include "workflows/WorkflowDatabase.h"

#include <exception>

namespace ORVANE
{
using UTILITIES::Char;
using UTILITIES::String;
using UTILITIES::StringList;
using UTILITIES::Validator;

// The constructor also stores this key as the last selected exporter, so it has to equal the type
// key of the exporter that belongs to this importer.
const String ImporterTOLB_HistKartenPre::TYPE_KEY = UTXT("TOLB_HistKartenPre");

namespace
{
const String DISPLAY_NAME = UTXT("TOLB Historische Karten - Initialisierung");
// The three prefixes tie a connection to its parameters: the constructor declares the parameters
// under them, and connect and closeDataSource read them back under the same ones.
const String ARCHIVE_PREFIX = UTXT("MDB_Karten");
const String SHEET_PREFIX = UTXT("MDB_Nomenklatur");
const String PROJECT_PREFIX = UTXT("Projekt");
// Keys of the four statements in the settings; the constructor declares them, and readKnownMaps
// and readArchive fetch the text at the start of a load.
const String ARCHIVE_SEARCH_KEY = UTXT("SQLCommandMDB_Karten1");
const String ARCHIVE_DETAIL_KEY = UTXT("SQLCommandMDB_Karten2");
const String SHEET_NAME_KEY = UTXT("SQLCommandMDB_Nomenklatur");
const String PROJECT_QUERY_KEY = UTXT("SQLCommandProject");
const String DATEINAME = UTXT("Dateiname");
const String DATEITYP = UTXT("Dateityp");
const String ARCHNR = UTXT("Archnr");
const String NOMINDEX = UTXT("nomindex");
const String DATEIPFAD = UTXT("Dateipfad");
const String NOMNR = UTXT("nomnr");

// Reads from the row the command stands on, so a FetchNext that returned true must come first.
String fieldText(SACommand& command, const String& name)
{
    return command.Field(SAString(name)).asWideString();
}
} // namespace

ImporterTOLB_HistKartenPre::ImporterTOLB_HistKartenPre()
    : Importer(DISPLAY_NAME, TYPE_KEY, &ImporterTOLB_HistKartenPre::create)
{
    // A name in these lists serves twice: as the column in the storage and as the field that
    // readColumns asks the query result for. Renaming an entry therefore also changes what the SQL
    // statement has to deliver.
    const auto column = [](ColumnList& list, const Char* name, const String& type, bool optional)
    { list.emplace_back(String(name), UTILITIES::createValidator(type, optional, {})); };
    column(m_archiveColumns, UTXT("Dateiname"), Validator::STRING_TYPE, false);
    column(m_archiveColumns, UTXT("Dateityp"), Validator::STRING_TYPE, false);
    column(m_archiveColumns, UTXT("Archnr"), Validator::STRING_TYPE, false);
    column(m_archiveColumns, UTXT("Bearbeitungsstand"), Validator::DATE_TYPE, false);
    column(m_archiveColumns, UTXT("Erstellungsdatum"), Validator::DATE_TYPE, false);
    // The detail columns are optional because the detail statement may find no row for a map; they
    // then stay empty and do not cause the record to be refused.
    column(m_detailColumns, UTXT("MZ"), Validator::INTEGER_TYPE, true);
    column(m_detailColumns, UTXT("KArt"), Validator::STRING_TYPE, true);
    column(m_detailColumns, UTXT("Gebiet"), Validator::STRING_TYPE, true);
    column(m_detailColumns, UTXT("Herst"), Validator::STRING_TYPE, true);
    column(m_detailColumns, UTXT("Stand_FE"), Validator::DATE_TYPE, true);

    const auto only = [](const Char* value)
    { return UTILITIES::createValidator(Validator::STRING_TYPE, false, {String(value)}); };
    const auto text = [] { return UTILITIES::createValidator(Validator::STRING_TYPE, false, {}); };
    ConnectionParameterHelper parameters;
    // Adds a heading item and, under the same id and key, the connection parameters for one
    // database. The prefix has to be the one later passed to connect.
    const auto group = [&](const Char* key, int id, const Char* value, const Char* description,
                           const String& prefix)
    {
        m_settings.addItem(key, id, UTXT("DB Parameter"), value, description, false, false, false,
                           only(value));
        parameters.declareDBParameterGroup(m_settings, id, key, value, prefix);
    };
    group(UTXT("MDB_Karten_DB_ParameterGroup"), 100, UTXT("MDB-Karten-Verbindung"),
          UTXT("Verbindungsparameter für die MDB-Karten-Datenbank (Arch_Daten.mdb)."),
          ARCHIVE_PREFIX);
    group(UTXT("MDB_DB_ParameterGroup"), 150, UTXT("MDB-Kartennomenklatur-Verbindung"),
          UTXT("Verbindungsparameter für die MDB-Kartenblattnomenklatur-Datenbank "
               "(Arch_ref.mdb)."),
          SHEET_PREFIX);
    group(UTXT("Project_DB_ParameterGroup"), 200, UTXT("Projektdatenbank-Verbindung"),
          UTXT("Verbindungsparameter für die Projekt-Datenbank."), PROJECT_PREFIX);
    const String mdbDescription = UTXT("SQL-Statement für Datenbankabfrage der MDB über ODBC.");
    // The result must contain Dateiname, Dateityp, Archnr, nomindex and the two date columns,
    // since readAhead reads them all by name. A narrower column list has to keep them.
    m_settings.addItem(ARCHIVE_SEARCH_KEY, 300, UTXT("SQL-Statement 1 für MDB (Karten)"),
                       UTXT("select * from Karten where Dateiname IS NOT NULL"), mdbDescription,
                       false, false, false, text());
    // readArchive binds the archive number to the parameter of this statement for each new map, so
    // a changed statement must keep the parameter. Just the first row of a result is used.
    m_settings.addItem(ARCHIVE_DETAIL_KEY, 301, UTXT("SQL-Statement 2 für MDB (Karten)"),
                       UTXT("select * from Karten where Archnr=:ARCHNR and DokuArt='KAR'"),
                       mdbDescription, false, false, false, text());
    // Needs the parameter for the sheet index and a result field nomnr; readArchive uses the first
    // row.
    m_settings.addItem(SHEET_NAME_KEY, 305, UTXT("SQL-Statement für MDB (Kartenblattnomenklatur)"),
                       UTXT("select nomnr from Ref_Kartenblattnomenklatur where "
                            "nomindex=:NOMINDEX"),
                       mdbDescription, false, false, false, text());
    // The fields name and status are read by name. The condition also decides what counts as
    // known: a map with status -1 is not returned here, so the archive pass treats it as new.
    m_settings.addItem(PROJECT_QUERY_KEY, 310, UTXT("SQL-Statement für Projekt"),
                       UTXT("select name,status from Karten where status >= 0"),
                       UTXT("SQL-Statement für Datenbankabfrage der Projektdatenbank."), true,
                       false, false, text());

    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA,
                        UTXT("DB Files (*.sql);;All files (*.*)"), true);
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_SETTINGS,
                        UTXT("XML Files (*.xml);;All files (*.*)"), true);
    m_settings.setValue(LAST_SELECTED_EXPORTER, TYPE_KEY, true);
}

// closeDataSource handles database errors itself; the catch here is for other exceptions, for
// example from reading the parameters for its message.
ImporterTOLB_HistKartenPre::~ImporterTOLB_HistKartenPre()
{
    try
    {
        closeDataSource();
    }
    catch (...)
    {
        // A destructor must not throw; the connections go with their members.
    }
}

String ImporterTOLB_HistKartenPre::getActionCaption() { return UTXT("Neue Karten laden"); }

String ImporterTOLB_HistKartenPre::getActionToolTip()
{
    return UTXT("Lädt Karten die neu zur MDB-Datenbank hinzugefügt wurden");
}

// Fixes the order of the columns and records it in m_columnIndex: five archive columns at 0 to 4,
// five detail columns at 5 to 9, Dateipfad at 10 and nomnr at 11. Records are filled through this
// index, so names, validators and index must grow together, which the add helper ensures.
bool ImporterTOLB_HistKartenPre::initDataStorage(DataStorage& storage)
{
    m_columnIndex.clear();
    StringList names;
    ValidatorList validators;
    const auto add = [&](const String& name, std::unique_ptr<Validator> validator)
    {
        names.push_back(name);
        validators.push_back(std::move(validator));
        m_columnIndex[name] = names.size() - 1;
    };
    // The validators are cloned because the storage takes ownership of what it is given, while the
    // lists are still needed by readColumns and by a later call.
    for (const ColumnList* list : {&m_archiveColumns, &m_detailColumns})
        for (const auto& [name, validator] : *list)
            add(name, validator->clone());
    // The path is required because readArchive sets it for every record; the sheet number is
    // optional because a map may have no sheet index or one without a match.
    add(DATEIPFAD, UTILITIES::createValidator(Validator::STRING_TYPE, false, {}));
    add(NOMNR, UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    return storage.setColumns(names, std::move(validators));
}

// Opens one connection with the settings stored under the prefix and attaches the commands to it.
// The commands are attached after Connect has succeeded, and a database error is written to the
// protocol and returned as false.
bool ImporterTOLB_HistKartenPre::connect(SAConnection& connection, const String& prefix,
                                         const std::vector<SACommand*>& commands)
{
    try
    {
        // An open connection is dropped first, so that the new one uses the settings as they stand
        // now.
        if (connection.isConnected())
            connection.Disconnect();
        const DatabaseConnectionInfo info =
            ConnectionParameterHelper().readDBParametersWithPrefix(m_settings, prefix);
        connection.Connect(SAString(info.m_connectionString), SAString(info.m_userName),
                           SAString(info.m_password), dbClientFromTypeName(info.m_dbType));
        connection.setAutoCommit(SA_AutoCommitOn);
        // The connection string may contain a password, so it is masked before it goes to the
        // protocol, here as in the error branch.
        writeProtocol(UTXT("Verbindung zu Datenbank: '") +
                      SAMaskPassword(SAString(info.m_connectionString)).wide() +
                      UTXT("' hergestellt."));
        for (SACommand* command : commands)
            command->setConnection(&connection);
        return true;
    }
    catch (const SAException& error)
    {
        // The parameters are read a second time because the variable of the try block is out of
        // scope in the handler.
        const DatabaseConnectionInfo info =
            ConnectionParameterHelper().readDBParametersWithPrefix(m_settings, prefix);
        writeProtocol(UTXT("Fehler beim Verbinden zur Datenbank:") +
                      SAMaskPassword(SAString(info.m_connectionString)).wide());
        writeProtocol(WorkflowDatabase::ERROR_DETAIL + error.ErrText().wide());
    }
    return false;
}

// Remembers the source as the folder that indexSourceFolder walks later and discards the index of
// an earlier folder. Old connections are closed before new ones are opened; if that fails, nothing
// is opened.
bool ImporterTOLB_HistKartenPre::openDataSource(const String& source)
{
    m_sourceDirectory = source;
    m_sourceFiles.clear();
    if (!closeDataSource())
        return false;
    setStatus("Verbindung zur MDB-Datenbank wird aufgebaut...");
    connect(m_archiveConnection, ARCHIVE_PREFIX, {&m_archiveSearch, &m_archiveDetail});
    connect(m_sheetConnection, SHEET_PREFIX, {&m_sheetName});
    setStatus("Verbindung zur Projektdatenbank wird aufgebaut...");
    return connect(m_projectConnection, PROJECT_PREFIX, {&m_projectQuery});
}

// Connections that are not open are skipped, so the method can be called before the first opening
// and repeatedly, as openDataSource and the destructor do.
bool ImporterTOLB_HistKartenPre::closeDataSource()
{
    const Link links[] = {{&m_archiveConnection, ARCHIVE_PREFIX.c_str()},
                          {&m_sheetConnection, SHEET_PREFIX.c_str()},
                          {&m_projectConnection, PROJECT_PREFIX.c_str()}};
    try
    {
        for (const Link& link : links)
        {
            if (!link.connection->isConnected())
                continue;
            link.connection->Disconnect();
            const DatabaseConnectionInfo info =
                ConnectionParameterHelper().readDBParametersWithPrefix(m_settings, link.prefix);
            writeProtocol(UTXT("Verbindung zu Datenbank: '") +
                          SAMaskPassword(SAString(info.m_connectionString)).wide() +
                          UTXT("' geschlossen."));
        }
        return true;
    }
    catch (const SAException& error)
    {
        writeProtocol(String(UTXT("Fehler beim Schließen der Datenbankverbindungen")));
        writeProtocol(WorkflowDatabase::ERROR_DETAIL + error.ErrText().wide());
    }
    return false;
}

// Shared ending of the catch branches: writes the general message, then the detail, then has the
// affected connection closed. The callers return false afterwards.
void ImporterTOLB_HistKartenPre::reportAccessError(const char* first, const String& detail,
                                                   SAConnection& connection)
{
    writeProtocol(first);
    writeProtocol(detail);
    closeConnectionAfterError(connection, *m_protocol, false);
}

// Cancelling is not an error: the method returns true, and false is left for a failed database
// access.
bool ImporterTOLB_HistKartenPre::loadData(DataStorage& storage)
{
    if (isCanceled())
        return true;
    std::map<String, long> known;
    if (!readKnownMaps(known))
        return false;
    if (isCanceled())
        return true;
    return readArchive(storage, known);
}

// Fills the map with the names the project query returns. readAhead tests just whether a name is
// present; the status serves the statistics written here.
bool ImporterTOLB_HistKartenPre::readKnownMaps(std::map<String, long>& known)
{
    const char* failure = "Fehler beim Zugriff auf die Projektdatenbank.";
    try
    {
        setStatus("Bestehende Karten werden aus Projektdatenbank gelesen...");
        const String statement = m_settings.getValue(PROJECT_QUERY_KEY);
        writeProtocol(UTXT("SQL-Statement Projektabfrage: ") + statement,
                      UTILITIES::Protocol::DEBUG_OUTPUT);
        // Asks the client to fetch 100 rows at a time, which saves round trips on a long result.
        m_projectQuery.setOption(SAString("PreFetchRows")) = SAString("100");
        m_projectQuery.setCommandText(SAString(statement));
        m_projectQuery.Execute();
        // Without the higher protocol level byStatus stays empty, and the loop that writes it has
        // nothing to do.
        const bool statistics = m_protocol->getLevel() > UTILITIES::Protocol::NORMAL_OUTPUT;
        std::map<long, unsigned long> byStatus;
        unsigned long rows = 0;
        while (m_projectQuery.FetchNext())
        {
            ++rows;
            const String name = fieldText(m_projectQuery, UTXT("name"));
            const long status = m_projectQuery.Field(SAString("status")).asLong();
            if (statistics)
                ++byStatus[status];
            // A name that occurs twice keeps the last status: rows with status 1 and then 3 give
            // one entry with 3, while the row count still rises by two.
            known[name] = status;
        }
        m_projectQuery.Close();
        writeProtocol(UTILITIES::toString(rows) + UTXT(" Karte(n) in Projektdatenbank gefunden."));
        for (const auto& [status, count] : byStatus)
            writeProtocol(UTXT("Projektkarten mit Status '") + UTILITIES::toString(status) +
                              UTXT("': ") + UTILITIES::toString(count),
                          UTILITIES::Protocol::EXTENDED_OUTPUT);
        return true;
    }
    catch (const SAException& error)
    {
        reportAccessError(failure, WorkflowDatabase::ERROR_DETAIL + error.ErrText().wide(),
                          m_projectConnection);
    }
    catch (const std::exception& error)
    {
        reportAccessError(failure,
                          WorkflowDatabase::ERROR_DETAIL + UTILITIES::narrowToWide(error.what()),
                          m_projectConnection);
    }
    catch (...)
    {
        reportAccessError(failure, UTXT("Unbekannter Fehler"), m_projectConnection);
    }
    return false;
}

// Copies the listed fields of the current row to their places in values. The caller must have
// sized values to m_columnIndex; a name missing from that index makes at() throw.
void ImporterTOLB_HistKartenPre::readColumns(SACommand& command, const ColumnList& columns,
                                             StringList& values)
{
    for (const auto& [name, validator] : columns)
    {
        String& value = values[m_columnIndex.at(name)];
        const SAField& field = command.Field(SAString(name));
        if (validator->getType() == Validator::DATE_TYPE)
        {
            // The client reads NULL as 1900-01-01; a missing date must stay missing, so that a
            // required one refuses the record.
            value.clear();
            if (field.isNull())
                continue;
            const SADateTime date = field.asDateTime();
            // A date with day 0 counts as missing too and leaves the value empty.
            if (date.GetDay() != 0)
                value = UTILITIES::toDateString(date.GetDay(), date.GetMonth(), date.GetYear());
        }
        else
            value = field.asWideString();
    }
}

// Groups all paths below the source folder by their bare file name, so that finding a map's file
// is one lookup instead of a walk through the folders.
void ImporterTOLB_HistKartenPre::indexSourceFolder()
{
    m_sourceFiles.clear();
    StringList entries;
    UTILITIES::listFilesRecursive(entries, m_sourceDirectory, String(UTXT("*")));
    // Folders are listed too; they are told from files only for the names a map asks for.
    for (String& entry : entries)
    {
        // Both kinds of slash separate folders: "maps/a/K1.tif" is stored under "K1.tif". An entry
        // without a slash is its own key.
        const std::size_t slash = entry.find_last_of(UTXT("/\\"));
        // std::move is just a cast here; the entry is emptied inside push_back, after substr has
        // cut the key from it.
        m_sourceFiles[entry.substr(slash == String::npos ? 0 : slash + 1)].push_back(
            std::move(entry));
    }
}

// Succeeds if exactly one existing file has the name. With K1.tif in two folders the count is 2
// and the result false, because nothing tells which one belongs to the map. The path may have been
// set even then, so the caller must go by the return value.
bool ImporterTOLB_HistKartenPre::findSourceFile(const String& fileName, String& path) const
{
    const auto found = m_sourceFiles.find(fileName);
    if (found == m_sourceFiles.end())
        return false;
    std::size_t count = 0;
    for (const String& candidate : found->second)
        if (UTILITIES::fileExists(candidate) && ++count == 1)
            path = candidate;
    return count == 1;
}

// Appends rows to the queue until it has added the given number of new maps; known and missing
// rows are queued too but do not count. With a limit of 100 and 250 known rows in between, 350
// rows are queued. Returns false when the result is exhausted or a row failed, and must not be
// called again after that; rows already queued remain to be handled.
bool ImporterTOLB_HistKartenPre::readAhead(std::deque<ArchiveRow>& rows, std::size_t maps,
                                           const std::map<String, long>& known, bool& indexed)
{
    std::size_t newMaps = 0;
    while (newMaps < maps)
    {
        ArchiveRow row;
        try
        {
            // Separates a failed fetch from a failure while reading a fetched row: readArchive
            // counts the row in the second case but not in the first.
            row.fetched = false;
            if (!m_archiveSearch.FetchNext())
                return false;
            row.fetched = true;
            const String name = fieldText(m_archiveSearch, DATEINAME);
            if (known.count(name) != 0)
                row.kind = ArchiveRow::Kind::Known;
            else
            {
                // The tree is walked once, when the first map needs it, not once per map.
                if (!indexed)
                {
                    indexSourceFolder();
                    indexed = true;
                }
                if (!findSourceFile(name + UTXT(".") + fieldText(m_archiveSearch, DATEITYP),
                                    row.path))
                    row.kind = ArchiveRow::Kind::Missing;
                else
                {
                    // Sized for all columns at once, so the detail, path and sheet values that
                    // readArchive adds later are empty until then.
                    row.values.resize(m_columnIndex.size());
                    readColumns(m_archiveSearch, m_archiveColumns, row.values);
                    // The number is kept as a long besides the text column, because it becomes the
                    // parameter of the detail statement.
                    row.archiveNumber = m_archiveSearch.Field(SAString(ARCHNR)).asLong();
                    row.sheetIndex = fieldText(m_archiveSearch, NOMINDEX);
                    ++newMaps;
                }
            }
        }
        catch (...)
        {
            // Nothing after this row is read: the run ends at its turn.
            row.kind = ArchiveRow::Kind::Failed;
            // The exception is stored, not thrown, so that the rows queued before it are still
            // imported; readArchive rethrows it when this row's turn comes.
            row.failure = std::current_exception();
            rows.push_back(std::move(row));
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

// Takes the queued rows one by one, counts them by outcome and completes the new ones to storage
// records. Errors from either phase, reading ahead or completing, end in the catch branches below.
// Records added before an error stay in the storage.
bool ImporterTOLB_HistKartenPre::readArchive(DataStorage& storage,
                                             const std::map<String, long>& known)
{
    const char* failure = "Fehler beim Zugriff auf die MDB-Datenbank.";
    unsigned long rows = 0, knownCount = 0, missing = 0, imported = 0;
    try
    {
        setStatus("Karten aus MDB werden mit Projektdatenbank abgeglichen...");
        const String search = m_settings.getValue(ARCHIVE_SEARCH_KEY);
        const String detail = m_settings.getValue(ARCHIVE_DETAIL_KEY);
        const String sheet = m_settings.getValue(SHEET_NAME_KEY);
        const unsigned int debug = UTILITIES::Protocol::DEBUG_OUTPUT;
        writeProtocol(UTXT("SQL-Statement MDB (Suche nach Dateinamen): ") + search, debug);
        writeProtocol(UTXT("SQL-Statement MDB (Suche nach Archnr): ") + detail, debug);
        writeProtocol(UTXT("SQL-Statement MDB (Kartenblattnomenklatur): ") + sheet, debug);
        m_archiveSearch.setOption(SAString("PreFetchRows")) = SAString("100");
        m_archiveSearch.setCommandText(SAString(search));
        m_archiveSearch.Execute();
        m_archiveDetail.setCommandText(SAString(detail));
        m_sheetName.setCommandText(SAString(sheet));

        // Rows are read a block ahead, so that the detail statement runs for the block's new maps
        // in one exchange with the archive (where its driver can) rather than one per map. Each
        // row's turn still comes in order: its counts, its record, its messages, and a failure
        // met while reading it ahead.
        constexpr std::size_t BLOCK = 100;
        std::deque<ArchiveRow> ahead;
        bool searching = true, indexed = false;
        // Result i of the detail batch belongs to archiveNumbers[i], and detailSet is the number
        // of results already used. This holds because both follow the order of the new maps in the
        // queue.
        std::vector<long> archiveNumbers;
        std::size_t detailSet = 0;
        std::map<String, String> sheetNumbers;
        const SAString archnr(ARCHNR);
        while (!isCanceled())
        {
            if (ahead.empty())
            {
                // Once readAhead has returned false it is not called again, but what it queued in
                // that last call is still worked off.
                if (searching)
                    searching = readAhead(ahead, BLOCK, known, indexed);
                if (ahead.empty())
                    break;
                archiveNumbers.clear();
                for (const ArchiveRow& row : ahead)
                    if (row.kind == ArchiveRow::Kind::New)
                        archiveNumbers.push_back(row.archiveNumber);
                detailSet = 0;
            }
            ArchiveRow row = std::move(ahead.front());
            ahead.pop_front();
            if (row.kind == ArchiveRow::Kind::Failed)
            {
                if (row.fetched)
                    ++rows;
                std::rethrow_exception(row.failure);
            }
            // Counted before the row is sorted, so the number in an error message is the row's
            // position in the search result, known and missing rows included.
            ++rows;
            if (row.kind == ArchiveRow::Kind::Known)
            {
                ++knownCount;
                continue;
            }
            if (row.kind == ArchiveRow::Kind::Missing)
            {
                ++missing;
                continue;
            }

            // The detail statement runs for this map when its first map comes, then each map
            // takes the next result.
            StringList& values = row.values;
            // With 100 new maps in a block, the first runs the batch and the other 99 move on with
            // NextResult. Every new map must take its result, even if it is empty; skipping one
            // would give the following maps the details of their predecessors.
            if (detailSet == 0)
                m_archiveDetail.ExecuteBatch(
                    archiveNumbers.size(), [&](std::size_t set)
                    { m_archiveDetail.Param(archnr).setAsLong() = archiveNumbers[set]; });
            else
                m_archiveDetail.NextResult();
            if (m_archiveDetail.FetchNext())
                readColumns(m_archiveDetail, m_detailColumns, values);
            // After the last result the command is closed, ready for the batch of the next block.
            if (++detailSet == archiveNumbers.size())
                m_archiveDetail.Close();
            values[m_columnIndex.at(DATEIPFAD)] = row.path;

            const String& index = row.sheetIndex;
            if (!index.empty())
            {
                // Many maps share a sheet index; the archive does not change during a load.
                const auto found = sheetNumbers.find(index);
                if (found != sheetNumbers.end())
                    values[m_columnIndex.at(NOMNR)] = found->second;
                else
                {
                    m_sheetName.Param(SAString(NOMINDEX)).setAsString() = SAString(index);
                    m_sheetName.Execute();
                    String number;
                    if (m_sheetName.FetchNext())
                        number = fieldText(m_sheetName, NOMNR);
                    m_sheetName.Close();
                    values[m_columnIndex.at(NOMNR)] = number;
                    // An index without a match is remembered with an empty number, so it is not
                    // queried again either.
                    sheetNumbers.emplace(index, number);
                }
            }

            // A refused record is reported and the load goes on. Such a row is in none of the
            // three partial counts: of 10 rows with 4 known, 1 missing and 1 refused, 4 are
            // imported.
            if (storage.addRecord(values))
            {
                ++imported;
                reportRecordProgress(storage.getRecordCount());
            }
            else
                writeProtocol(UTXT("Fehler in Zeile '") + UTILITIES::toString(rows) + UTXT("': ") +
                              storage.getErrorMessage());
        }
        // Cancelling can leave the loop in the middle of a block, with results of the detail batch
        // still open.
        m_archiveDetail.Close();
        m_archiveSearch.Close();
    }
    catch (const SAException& error)
    {
        reportAccessError(failure, WorkflowDatabase::ERROR_DETAIL + error.ErrText().wide(),
                          m_archiveConnection);
        return false;
    }
    catch (const std::exception& error)
    {
        reportAccessError(failure,
                          WorkflowDatabase::ERROR_DETAIL + UTILITIES::narrowToWide(error.what()),
                          m_archiveConnection);
        return false;
    }
    catch (...)
    {
        reportAccessError(failure, UTXT("Unbekannter Fehler"), m_archiveConnection);
        return false;
    }
    // A cancelled run gets here as well; the counts then cover the rows handled up to that point.
    const unsigned int extended = UTILITIES::Protocol::EXTENDED_OUTPUT;
    writeProtocol(UTXT("Karten in MDB gefunden:") + UTILITIES::toString(rows), extended);
    writeProtocol(UTXT("  davon bereits in Projektdatenbank vorhanden : ") +
                      UTILITIES::toString(knownCount),
                  extended);
    writeProtocol(UTXT("  davon nicht als Datei gefunden: ") + UTILITIES::toString(missing),
                  extended);
    writeProtocol(UTXT("  davon erfolgreich importiert: ") + UTILITIES::toString(imported),
                  extended);
    return true;
}
} // namespace ORVANE
