/*
 * Drives the importer registered as "Database" from its settings through an import to the text in
 * the protocol, first without a server and then against a test database through two client
 * libraries. For each server test the fixture makes a table of two rows, a fresh importer and its
 * settings. The test then writes an SQL file, runs it through importData and compares the records
 * in the data storage and the lines in the recording protocol. The protocol must be attached and
 * the definition file set before the import starts. The last fixture has the server return the
 * text of the running statement, which shows how the lines of a file are joined.
 */
#include "importers/ImporterDB.h"

#include "importers/CSVInputMapper.h"
#include "importers/ImporterPrototypes.h"
#include "platform/sqlapi/DatabaseTest.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using ORVANE::DataStorage;
using ORVANE::Importer;
using ORVANE::RunParameters;
using TESTING::RecordingProtocol;
using TESTING::ScratchFolder;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
// A definition of the columns "id" (integer 1 to 100) and "name" (any text, may be empty).
const std::string ID_AND_NAME = R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte>
		<name>id</name>
		<optional>false</optional>
		<datentyp>
			<integer>
				<minWert>1</minWert>
				<maxWert>100</maxWert>
			</integer>
		</datentyp>
	</spalte>
	<spalte>
		<name>name</name>
		<optional>true</optional>
		<datentyp>
			<string></string>
		</datentyp>
	</spalte>
</CSVInputXML>
)";

// One text column "q".
const std::string QUERY_TEXT = R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte>
		<name>q</name>
		<optional>false</optional>
		<datentyp>
			<string></string>
		</datentyp>
	</spalte>
</CSVInputXML>
)";

// Registers the prototypes before each lookup, so a test does not depend on another having run
// first. The caller owns the returned importer.
std::unique_ptr<Importer> createDatabaseImporter()
{
    ORVANE::createImporterPrototypes();
    return std::unique_ptr<Importer>(ORVANE::createImporter(L"Database"));
}

// Searches for a part of a line, for messages whose full wording comes from elsewhere and for
// secrets that must not appear. An empty part is found in any line, so the result is then true as
// soon as the protocol holds one line.
bool anyLineContains(const RecordingProtocol& protocol, const std::string& part)
{
    for (const RecordingProtocol::Line& line : protocol.lines)
        if (line.text.find(part) != std::string::npos)
            return true;
    return false;
}

// Copies the records out in storage order, so that a test can compare content and order with one
// vector comparison and gtest can print both sides.
std::vector<StringList> records(const DataStorage& storage)
{
    std::vector<StringList> result;
    for (std::size_t i = 0; i < storage.getRecordCount(); ++i)
        result.push_back(*storage.getRecord(i));
    return result;
}
} // namespace

TEST(ImporterDB, RegistersUnderDatabaseWithItsSettings)
{
    const std::unique_ptr<Importer> importer = createDatabaseImporter();
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->getTypeKey(), L"Database");
    EXPECT_EQ(importer->getDisplayName(), L"Database");
    EXPECT_EQ(importer->getActionCaption(), L"Open SQL File");
    EXPECT_EQ(importer->getActionToolTip(), L"Select SQL file and import data from database.");
    EXPECT_FALSE(importer->canWriteFailedDataSets());
    EXPECT_EQ(importer->getSourceSelectionMode(), ORVANE::SOURCE_SEVERAL_FILES);

    UTILITIES::Settings& settings = importer->getSettings();
    // The settings are walked by order number, and only numbers from 100 to 999 are kept. Settings
    // numbered outside that range can therefore change without touching this test.
    std::vector<std::pair<int, String>> numbered;
    for (auto it = settings.beginOrder(); it != settings.endOrder(); ++it)
        if (it->first >= 100 && it->first < 1000)
            numbered.emplace_back(it->first, it->second);
    // The comparison fixes number, name and sequence together: a new setting in this range, or one
    // that changes its number, fails here.
    EXPECT_EQ(numbered, (std::vector<std::pair<int, String>>{{100, L"dataStorageFormatFile"},
                                                             {201, L"DBType"},
                                                             {202, L"DBConnectionString"},
                                                             {203, L"DBUsername"},
                                                             {204, L"DBPassword"}}));
    EXPECT_EQ(settings.getValue(L"fileFilter_LoadData"), L"DB Files (*.sql);;All files (*.*)");
    EXPECT_EQ(settings.getValue(L"fileFilter_Settings"), L"XML Files (*.xml);;All files (*.*)");
    EXPECT_TRUE(settings.isEncrypted(L"DBPassword"));
    // The definition file must exist.
    EXPECT_FALSE(settings.setValue(L"dataStorageFormatFile", L"/no/such/definition.xml", true));
    // An empty path passes the same check that refuses a missing file, so the definition can be
    // left unset.
    EXPECT_TRUE(settings.setValue(L"dataStorageFormatFile", L"", true));
}

// The import has to stop at the definition although the statement file exists and could be opened.
TEST(ImporterDB, MissingDefinitionFailsTheImport)
{
    ScratchFolder folder;
    RecordingProtocol protocol;
    const std::unique_ptr<Importer> importer = createDatabaseImporter();
    importer->setProtocol(&protocol);
    const String statement = folder.write("query.sql", "SELECT 1 AS id");
    const String definition = folder.path("missing.xml");
    // The last argument switches the check of the value off. With true the missing path would be
    // refused and the test could not reach the import with it.
    importer->getSettings().setValue(L"dataStorageFormatFile", definition, false);

    DataStorage storage;
    EXPECT_FALSE(importer->importData({{L"sourceFile", statement}}, storage));

    // The expected reason comes from a mapper that reads the same missing file, not from a copied
    // wording. The test thus follows the mapper when its message changes and still checks the
    // sentence the importer puts around it.
    ORVANE::CSVInputMapper mapper;
    StringList names;
    ORVANE::ValidatorList validators;
    ASSERT_FALSE(mapper.readDefinition(UTILITIES::FileName(definition), names, validators));
    const std::string expected =
        "Error reading format definition file " + folder.native("missing.xml") +
        ". Error: " + UTILITIES::wideToNarrow(mapper.getErrorMessage()) + ".";
    EXPECT_TRUE(protocol.contains(expected)) << ::testing::PrintToString(protocol.texts());
    // The messages about connecting contain "Datenbank". Their absence shows that the definition
    // is read before a connection is tried.
    EXPECT_FALSE(anyLineContains(protocol, "Datenbank"));
}

// Calls loadData without openDataSource before it. That order must give false and an error text in
// the importer, not a crash or an empty success.
TEST(ImporterDB, LoadWithoutOpenStatementFileFails)
{
    const std::unique_ptr<Importer> importer = createDatabaseImporter();
    DataStorage storage;
    EXPECT_FALSE(importer->loadData(storage));
    EXPECT_EQ(importer->getErrorMessage(),
              L"Unerwarteter Fehler beim lesen der Daten aus der Datenbank!");
}

// The caller learns of the missing file from the return value; the attached protocol gets no line.
TEST(ImporterDB, MissingStatementFileFailsSilently)
{
    ScratchFolder folder;
    RecordingProtocol protocol;
    const std::unique_ptr<Importer> importer = createDatabaseImporter();
    importer->setProtocol(&protocol);
    EXPECT_FALSE(importer->openDataSource(folder.path("missing.sql")));
    EXPECT_TRUE(protocol.lines.empty());
}

// Needs no server, because the failure is expected while connecting. The password stands both in
// the connection string and in its own setting, and the same word is used for both so that one
// search covers them.
TEST(ImporterDB, OracleIsReportedAsConnectionFailureWithMaskedPassword)
{
    ScratchFolder folder;
    RecordingProtocol protocol;
    const std::unique_ptr<Importer> importer = createDatabaseImporter();
    importer->setProtocol(&protocol);
    UTILITIES::Settings& settings = importer->getSettings();
    settings.setValue(L"DBType", L"ORACLE", true);
    settings.setValue(L"DBConnectionString", L"host=orcl password=geheim", true);
    settings.setValue(L"DBPassword", L"geheim", true);

    EXPECT_FALSE(importer->openDataSource(folder.write("query.sql", "SELECT 1")));
    // Stops the test unless there are exactly two lines, since both are read by index below.
    ASSERT_EQ(protocol.lines.size(), 2u) << ::testing::PrintToString(protocol.texts());
    // rfind with position 0 can match only at the start of the text, so comparing its result with
    // 0 is a test for a prefix.
    EXPECT_EQ(protocol.lines[0].text.rfind("Fehler beim Verbinden zur Datenbank:host=orcl ", 0), 0u)
        << protocol.lines[0].text;
    EXPECT_NE(protocol.lines[0].text.find("password=********"), std::string::npos)
        << protocol.lines[0].text;
    EXPECT_EQ(protocol.lines[1].text.rfind("Fehlermeldung: ", 0), 0u);
    EXPECT_NE(protocol.lines[1].text.find("Oracle client"), std::string::npos);
    EXPECT_FALSE(anyLineContains(protocol, "geheim"));
    // Closing after a failed open must succeed, so a caller can close without knowing how far the
    // opening got.
    EXPECT_TRUE(importer->closeDataSource());
}

// A job gets its own copy of the definition: its settings hold the bare file name, and the file
// itself is put into the job folder. Both halves have to agree on the name "columns.xml".
TEST(ImporterDB, JobSettingsNameTheDefinitionByFileNameAndCopyIt)
{
    ScratchFolder folder;
    const std::unique_ptr<Importer> importer = createDatabaseImporter();
    const String definition = folder.write("defs/columns.xml", ID_AND_NAME);
    importer->getSettings().setValue(L"dataStorageFormatFile", definition, true);

    // adjustJobSettings gets a copy, so the importer's own settings are not the object whose path
    // is shortened.
    UTILITIES::Settings job = importer->getSettings();
    EXPECT_TRUE(importer->adjustJobSettings(job, folder.path("job"), L"/node/job"));
    EXPECT_EQ(job.getValue(L"dataStorageFormatFile"), L"columns.xml");

    // The job folder has to be there before collectJobFiles copies the definition into it.
    std::filesystem::create_directories(folder.native("job"));
    std::vector<UTILITIES::FileName> files;
    EXPECT_TRUE(importer->collectJobFiles(folder.path("job"), files));
    ASSERT_EQ(files.size(), 1u);
    // The returned entry names the copy in the job folder, not the source in "defs", and the copy
    // must match the source text in full.
    EXPECT_EQ(files[0].getFullPath(), folder.path("job/columns.xml"));
    EXPECT_EQ(folder.read("job/columns.xml"), ID_AND_NAME);
}

// The importer against the test server, once through libpq and once through ODBC.
class ImporterDBOnServer : public DatabaseTest
{
protected:
    // Builds in order of need: the base fixture, the table, the importer and then its settings.
    // The table is filled over a connection of its own, apart from the one the importer opens
    // later.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // A skip or a fatal failure in the base leaves only the base method, so it has to be asked
        // for here. Returning now keeps m_table empty, which TearDown takes to mean that there is
        // no table to drop.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The process number keeps test processes that share a database apart. A table left by an
        // earlier process with the same number is dropped first, or the CREATE would fail.
        m_table = "importer_db_" + std::to_string(::getpid());
        SAConnection connection;
        connect(connection);
        run(connection, "DROP TABLE IF EXISTS " + m_table);
        run(connection, "CREATE TABLE " + m_table + " (id integer, name text)");
        run(connection, "INSERT INTO " + m_table + " VALUES (1, 'eins'), (2, 'zwei')");

        m_importer = createDatabaseImporter();
        ASSERT_NE(m_importer, nullptr);
        m_importer->setProtocol(&m_protocol);
        useDefinition(ID_AND_NAME);
        UTILITIES::Settings& settings = m_importer->getSettings();
        // The test parameter chooses the client: SA_ODBC_Client gives "ODBC", any other value
        // "PostgreSQL". These values are checked when set, so a refused one ends the set-up here
        // and not later as a puzzling connection error.
        ASSERT_TRUE(settings.setValue(
            L"DBType", GetParam() == SA_ODBC_Client ? L"ODBC" : L"PostgreSQL", true));
        ASSERT_TRUE(settings.setValue(L"DBConnectionString",
                                      UTILITIES::narrowToWide(connectionString()), true));
        settings.setValue(L"DBUsername", UTILITIES::narrowToWide(TESTSUPPORT::TestDatabase::user()),
                          true);
        // The password goes into its own setting, apart from the connection string, which the
        // importer writes to the protocol.
        settings.setValue(L"DBPassword", password(), true);
    }

    // The importer goes first, so that a connection it still holds is released before the table is
    // dropped. In PostgreSQL an open transaction that has read the table would make DROP TABLE
    // wait for its lock.
    void TearDown() override
    {
        m_importer.reset();
        if (!m_table.empty())
        {
            SAConnection connection;
            connect(connection);
            run(connection, "DROP TABLE IF EXISTS " + m_table);
        }
        DatabaseTest::TearDown();
    }

    static String password()
    {
        return UTILITIES::narrowToWide(TESTSUPPORT::TestDatabase::password());
    }

    // Writes to the same "definition.xml" on each call, so a later definition replaces the one
    // from SetUp. The file is written while the arguments are evaluated, before the checked
    // setting looks for it.
    void useDefinition(const std::string& xml)
    {
        ASSERT_TRUE(m_importer->getSettings().setValue(
            L"dataStorageFormatFile", m_scratch.write("definition.xml", xml), true));
    }

    // Calls without a name overwrite the same "query.sql". A test that needs two statements at
    // once has to give two names.
    String statementFile(const std::string& text, const std::string& name = "query.sql")
    {
        return m_scratch.write(name, text);
    }

    // Puts the sources under the one key "sourceFile", repeated per file and in the order given.
    // The records end up in m_storage, which this helper does not clear.
    bool import(const StringList& sources)
    {
        RunParameters parameters;
        for (const String& source : sources)
            parameters.emplace(L"sourceFile", source);
        return m_importer->importData(parameters, m_storage);
    }

    // Counts over a fresh connection, which sees committed data only. Changes that another open
    // transaction has not committed do not show in the result.
    std::string count()
    {
        SAConnection connection;
        connect(connection);
        return firstValue(connection, "SELECT count(*) FROM " + m_table);
    }

    bool protocolShowsPassword() const
    {
        return anyLineContains(m_protocol, TESTSUPPORT::TestDatabase::password());
    }

    ScratchFolder m_scratch;
    // Stays empty until SetUp has found a usable server.
    std::string m_table;
    // Declared before the importer, which is given a pointer to it, so the protocol is destroyed
    // after the importer.
    RecordingProtocol m_protocol;
    std::unique_ptr<Importer> m_importer;
    DataStorage m_storage;
};

// Columns are matched by name, ignoring case and position. The first row arrives as 'x', 'eins', 1
// and must be stored as "1", "eins", the order of the definition. The quotes around "NAME" matter,
// because PostgreSQL turns unquoted names into lower case and the case difference would be lost.
TEST_P(ImporterDBOnServer, ImportsRowsByColumnName)
{
    // Result columns in another order and letter case, and one the definition does not name.
    const String file = statementFile("SELECT 'x' AS unused, name AS \"NAME\", id\n"
                                      "FROM " +
                                      m_table + " ORDER BY id");
    EXPECT_TRUE(import({file})) << ::testing::PrintToString(m_protocol.texts());
    EXPECT_EQ(records(m_storage), (std::vector<StringList>{{L"1", L"eins"}, {L"2", L"zwei"}}));
    EXPECT_TRUE(m_storage.isImportComplete());
    // The success message repeats the connection string, so the check below makes sure the
    // password has not come along with it.
    EXPECT_TRUE(
        m_protocol.contains("Verbindung zu Datenbank: '" + connectionString() + "' hergestellt."));
    EXPECT_FALSE(protocolShowsPassword());
}

// If the lines were joined with blanks, the first "--" would turn the whole statement into a
// comment. Getting both rows shows that the line ends reach the server.
TEST_P(ImporterDBOnServer, CommentLinesEndAtTheirLineEnd)
{
    const String file = statementFile("-- all names\nSELECT name, id -- both columns\nFROM " +
                                      m_table + "\n-- in order\nORDER BY id\n");
    EXPECT_TRUE(import({file})) << ::testing::PrintToString(m_protocol.texts());
    EXPECT_EQ(records(m_storage), (std::vector<StringList>{{L"1", L"eins"}, {L"2", L"zwei"}}));
}

// The value 200 is above the maximum of 100, so that row is refused while the rows around it are
// stored and the import still succeeds. The NULL of the third row becomes an empty text, which the
// optional column "name" accepts. Row numbers in messages start at 1, so the refused row is '2'.
TEST_P(ImporterDBOnServer, ReportsRejectedRowAndGoesOn)
{
    const String file =
        statementFile("SELECT * FROM (VALUES (1, 'a'), (200, 'b'), (3, NULL)) AS v(id, name)");
    EXPECT_TRUE(import({file})) << ::testing::PrintToString(m_protocol.texts());
    EXPECT_EQ(records(m_storage), (std::vector<StringList>{{L"1", L"a"}, {L"3", L""}}));

    // The reason is the data storage's own.
    DataStorage reference;
    // "definition.xml" is the file the fixture wrote, so the reference storage gets the same
    // columns and limits as the importer's. Adding the same bad record to it yields the reason to
    // expect.
    ORVANE::CSVInputMapper mapper;
    StringList names;
    ORVANE::ValidatorList validators;
    ASSERT_TRUE(mapper.readDefinition(UTILITIES::FileName(m_scratch.path("definition.xml")), names,
                                      validators));
    // The validators are moved into the storage; the local list must not be used after this.
    reference.setColumns(names, std::move(validators));
    ASSERT_FALSE(reference.addRecord({L"200", L"b"}));
    ASSERT_FALSE(reference.getErrorMessage().empty());
    EXPECT_TRUE(m_protocol.contains("Fehler in Zeile '2': " +
                                    UTILITIES::wideToNarrow(reference.getErrorMessage())))
        << ::testing::PrintToString(m_protocol.texts());
}

// The only valid value is "a", so the blank second row would be reported if it were validated.
// That it is not shows the skip, and the number '3' for the refused 'c' shows that the skipped row
// was still counted.
TEST_P(ImporterDBOnServer, BlankRowOfOneColumnIsSkippedButCounted)
{
    useDefinition(R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte>
		<name>q</name>
		<optional>false</optional>
		<datentyp>
			<string>
				<gueltigerWert>a</gueltigerWert>
			</string>
		</datentyp>
	</spalte>
</CSVInputXML>
)");
    EXPECT_TRUE(import({statementFile("SELECT * FROM (VALUES ('a'), ('  '), ('c')) AS v(q)")}));
    EXPECT_EQ(records(m_storage), (std::vector<StringList>{{L"a"}}));
    EXPECT_TRUE(anyLineContains(m_protocol, "Fehler in Zeile '3': "))
        << ::testing::PrintToString(m_protocol.texts());
    EXPECT_FALSE(anyLineContains(m_protocol, "Fehler in Zeile '2'"));
}

// A result with columns but no rows is a success, and the protocol still states the number of data
// sets.
TEST_P(ImporterDBOnServer, EmptyResultSucceedsWithoutRecords)
{
    EXPECT_TRUE(import({statementFile("SELECT id, name FROM " + m_table + " WHERE false")}));
    EXPECT_EQ(m_storage.getRecordCount(), 0u);
    EXPECT_TRUE(m_protocol.contains("0 data sets read and validated!"));
}

// Uses two different secrets, one inside the connection string and one in the password setting, so
// that a leak can be traced to its source. The first has to be masked in the printed string, and
// the second must not appear at all.
TEST_P(ImporterDBOnServer, WrongPasswordIsReportedWithMaskedConnectionString)
{
    const std::string secretInString = "in-string-secret";
    // The two clients write connection strings differently: ODBC parts the entries with ";" and
    // calls the password PWD, while libpq parts them with blanks and calls it password.
    const std::string connection = GetParam() == SA_ODBC_Client
                                       ? connectionString() + ";PWD=" + secretInString
                                       : connectionString() + " password=" + secretInString;
    UTILITIES::Settings& settings = m_importer->getSettings();
    settings.setValue(L"DBConnectionString", UTILITIES::narrowToWide(connection), true);
    settings.setValue(L"DBPassword", L"wrong-password", true);

    EXPECT_FALSE(import({statementFile("SELECT id, name FROM " + m_table)}));
    // The expected line is built with SAMaskPassword. The two checks after it make sure that this
    // call really replaced the secret, as otherwise the comparison would prove nothing.
    const std::string masked = SAMaskPassword(SAString(connection)).utf8();
    ASSERT_EQ(masked.find(secretInString), std::string::npos);
    ASSERT_NE(masked.find("********"), std::string::npos);
    const std::vector<std::string> lines = m_protocol.texts();
    const auto failure =
        std::find(lines.begin(), lines.end(), "Fehler beim Verbinden zur Datenbank:" + masked);
    ASSERT_NE(failure, lines.end()) << ::testing::PrintToString(lines);
    // The reason is read from the line after the failure, so that line has to exist before
    // failure[1] is used.
    ASSERT_NE(failure + 1, lines.end());
    EXPECT_EQ(failure[1].rfind("Fehlermeldung: ", 0), 0u);
    // A longer text than the label alone means that a reason follows it.
    EXPECT_GT(failure[1].size(), std::string("Fehlermeldung: ").size());
    EXPECT_FALSE(anyLineContains(m_protocol, secretInString));
    EXPECT_FALSE(anyLineContains(m_protocol, "wrong-password"));
    EXPECT_EQ(m_storage.getRecordCount(), 0u);
}

// The result lacks the column "name" that the definition asks for. This must end the import with
// no record stored, although the "id" values alone would have been valid.
TEST_P(ImporterDBOnServer, DefinitionColumnMissingFromResultClosesConnection)
{
    EXPECT_FALSE(import({statementFile("SELECT id FROM " + m_table + " ORDER BY id")}));
    const std::vector<std::string> lines = m_protocol.texts();
    const auto failure =
        std::find(lines.begin(), lines.end(), "Fehler beim Zugriff auf die Datenbank.");
    ASSERT_NE(failure, lines.end()) << ::testing::PrintToString(lines);
    // Three entries from the match onwards are read below. With four lines and the match at index
    // 1, the distance is 3 and index 2 after the match is the last line.
    ASSERT_GE(lines.end() - failure, 3);
    EXPECT_EQ(failure[1].rfind("Fehlermeldung: ", 0), 0u);
    EXPECT_NE(failure[1].find("name"), std::string::npos) << failure[1];
    EXPECT_EQ(failure[2], "Closing database connection due to an error.");
    EXPECT_EQ(m_storage.getRecordCount(), 0u);
    EXPECT_FALSE(m_storage.isImportComplete());
    // The connection is gone; closing finds nothing left to close.
    EXPECT_TRUE(m_importer->closeDataSource());
}

// The name of the unknown table must turn up in the protocol, so that a user can see which
// statement part failed.
TEST_P(ImporterDBOnServer, FailingStatementIsReportedAsAccessError)
{
    EXPECT_FALSE(import({statementFile("SELECT id, name FROM no_such_table_here")}));
    EXPECT_TRUE(m_protocol.contains("Fehler beim Zugriff auf die Datenbank."));
    EXPECT_TRUE(anyLineContains(m_protocol, "no_such_table_here"));
    EXPECT_TRUE(m_protocol.contains("Closing database connection due to an error."));
}

// Each statement tries to write in a different way. The delete inside WITH also returns the
// columns "id" and "name", so neither its first word nor the shape of its result gives it away.
// The last case tries to end the surrounding transaction before it deletes. The import must fail
// each time and the two rows must still be there.
TEST_P(ImporterDBOnServer, StatementFilesNeverChangeTheDatabase)
{
    struct Case
    {
        const char* name;
        std::string sql;
    };
    const Case cases[] = {
        {"delete", "DELETE FROM " + m_table},
        {"update", "UPDATE " + m_table + " SET id = 50"},
        {"delete inside a query",
         "WITH gone AS (DELETE FROM " + m_table + " RETURNING id, name) SELECT * FROM gone"},
        {"drop", "DROP TABLE " + m_table},
        {"commit first", "COMMIT; DELETE FROM " + m_table},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, the access error of the case before would satisfy the check for the
        // current one.
        m_protocol.lines.clear();
        EXPECT_FALSE(import({statementFile(c.sql)}));
        EXPECT_TRUE(m_protocol.contains("Fehler beim Zugriff auf die Datenbank."))
            << ::testing::PrintToString(m_protocol.texts());
        EXPECT_EQ(count(), "2");
    }
}

// Each statement file gets a connection of its own, and the records of the second follow those of
// the first in the same storage. The connections are counted by their success messages.
TEST_P(ImporterDBOnServer, TwoStatementFilesConnectTwice)
{
    const String first =
        statementFile("SELECT id, name FROM " + m_table + " WHERE id = 1", "a.sql");
    const String second =
        statementFile("SELECT id, name FROM " + m_table + " WHERE id = 2", "b.sql");
    EXPECT_TRUE(import({first, second})) << ::testing::PrintToString(m_protocol.texts());
    EXPECT_EQ(records(m_storage), (std::vector<StringList>{{L"1", L"eins"}, {L"2", L"zwei"}}));
    int connections = 0;
    for (const std::string& line : m_protocol.texts())
        if (line.rfind("Verbindung zu Datenbank: '", 0) == 0)
            ++connections;
    EXPECT_EQ(connections, 2);
}

// Calls the single steps instead of importData, because the cancel has to fall between opening and
// loading. A canceled load counts as success and leaves the storage empty.
TEST_P(ImporterDBOnServer, CanceledBeforeReadingRunsNothing)
{
    UTILITIES::ProgressHandler progress;
    m_importer->setProgressHandler(&progress);
    ASSERT_TRUE(m_importer->openDataSource(statementFile("SELECT id, name FROM " + m_table)));
    progress.setCanceled(true);
    EXPECT_TRUE(m_importer->loadData(m_storage));
    EXPECT_EQ(m_storage.getRecordCount(), 0u);
    EXPECT_TRUE(m_importer->closeDataSource());
    // The handler is a local object that ends with this test, while the importer lives on until
    // TearDown. It has to be detached before that.
    m_importer->resetProgressHandler();
}

INSTANTIATE_FOR_BOTH_CLIENTS(ImporterDBOnServer);

// The statement text as the server receives it: only libpq passes it on unchanged.
class ImporterDBStatementText : public ImporterDBOnServer
{
};

// current_query() makes PostgreSQL return the statement it is running, so the one record holds the
// text as it arrived. Windows line ends become single line feeds, and a final line end is kept. In
// the umlaut case the server appends "ä" to its own text, so the expected value ends in "AS qä"
// and the character is checked both on the way in and on the way back.
TEST_P(ImporterDBStatementText, JoinsLinesWithLineFeeds)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"two lines", "SELECT current_query()\nAS q", "SELECT current_query()\nAS q"},
        {"final line end", "SELECT current_query()\nAS q\n", "SELECT current_query()\nAS q\n"},
        {"windows line ends", "SELECT current_query()\r\nAS q\r\n",
         "SELECT current_query()\nAS q\n"},
        {"umlaut", "SELECT current_query() || 'ä'\nAS q", "SELECT current_query() || 'ä'\nAS qä"},
        {"comment line first", "-- the query\nSELECT current_query() AS q",
         "-- the query\nSELECT current_query() AS q"},
    };
    // The definition for this test has one text column "q" without a list of valid values, so the
    // validator does not refuse the statement text.
    useDefinition(QUERY_TEXT);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Leaves exactly one record per case, so index 0 belongs to the current one.
        m_storage.clear();
        ASSERT_TRUE(import({statementFile(c.file)}))
            << ::testing::PrintToString(m_protocol.texts());
        ASSERT_EQ(m_storage.getRecordCount(), 1u);
        EXPECT_EQ(UTILITIES::wideToNarrow(m_storage.getRecord(0)->at(0)), c.expected);
    }
}

// Tests written for the base fixture are not repeated here, since gtest ties a test to the fixture
// it names.
INSTANTIATE_TEST_SUITE_P(Clients, ImporterDBStatementText, ::testing::Values(SA_PostgreSQL_Client),
                         clientName);
