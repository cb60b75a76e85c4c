/*
 * Runs ImporterCSV from end to end: a format definition and CSV sources are written to the scratch
 * folder, import is called, and the tests look at the stored records and at the lines of the
 * protocol. The definition has to be set before the import, which SetUp does with two mandatory
 * columns A and B; tests that need another one replace it. A faulty data line is reported with its
 * number and skipped, while a faulty header, definition or source makes the import fail. Further
 * tests cover the way back, writing failed records and format definitions, and the files and
 * settings handed to a job.
 */
#include "importers/ImporterCSV.h"

#include "ImporterFixture.h"
#include "utilities/ValidatorInt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;

namespace
{
// A: whole numbers, B: texts.
const char* const DEFINITION_AB = R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte><name>A</name><optional>false</optional><datentyp><integer/></datentyp></spalte>
	<spalte><name>B</name><optional>false</optional><datentyp><string/></datentyp></spalte>
</CSVInputXML>
)";

// Prepares each test with an importer that already knows the columns A and B, so a test normally
// supplies only its data.
class ImporterCSVTest : public TESTING::ImporterFixture<ImporterCSV>
{
protected:
    ImporterCSVTest() : ImporterFixture(UTXT("CSV")) {}

    void SetUp() override
    {
        ImporterFixture::SetUp();
        // A failed ASSERT leaves only the function it stands in. Without this check the code would
        // go on to use an importer that the base class may not have set up.
        if (HasFatalFailure())
            return;
        useDefinition(DEFINITION_AB);
    }

    // Returns void because ASSERT macros require it. A second call in the same test overwrites
    // format.xml and so replaces the definition from SetUp.
    void useDefinition(const std::string& xml)
    {
        ASSERT_TRUE(importer->getSettings().setValue(ImporterCSV::DATA_STORAGE_FORMAT_FILE,
                                                     scratch.write("format.xml", xml), true));
    }

    // The protocol lines that report rejected lines.
    std::vector<std::string> lineErrors() const
    {
        return protocol.textsStartingWith("Fehler in Zeile");
    }
};

// Takes the expected text from the validator itself, so the tests do not depend on its wording.
// The value has to be an invalid one, since the message is the result of a failed validation.
std::string intMessage(const String& value)
{
    UTILITIES::ValidatorInt validator(UTILITIES::Validator::INTEGER_TYPE, false);
    EXPECT_FALSE(validator.validate(value));
    return UTILITIES::wideToNarrow(validator.getErrorMessage());
}
} // namespace

TEST_F(ImporterCSVTest, ReportsRejectedLinesWithTheirNumbersAndGoesOn)
{
    // The byte order mark must be dropped, or the first header field would not equal A. The
    // literal is split after it because the A would otherwise be read as another digit of the hex
    // escape.
    const String source = scratch.write("data.csv", "\xEF\xBB\xBF"
                                                    "A;B\n1;x\n2\ny;z\n");
    EXPECT_TRUE(import({source}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"1", L"x"}}));
    EXPECT_EQ(lineErrors(), (std::vector<std::string>{
                                "Fehler in Zeile '3': Falsche Anzahl an Spalten!",
                                "Fehler in Zeile '4': " + intMessage(L"y"),
                            }));
}

// Both encodings occur in one file, so the choice cannot be made once for the whole source: the
// byte FC is not valid UTF-8, while the bytes in the next line are. The carriage return has to be
// removed too, or it would end up in the header field B and in the values.
TEST_F(ImporterCSVTest, ReadsCrLfAndKeepsWindows1252Umlauts)
{
    // "Müller" saved as Windows-1252 by a legacy program, next to proper UTF-8 "Größe".
    const String source = scratch.write("data.csv", "A;B\r\n1;M\xFCller\r\n2;Gr\xC3\xB6\xC3\x9F"
                                                    "e\r\n");
    EXPECT_TRUE(import({source}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"1", L"M\u00FCller"}, {L"2", L"Gr\u00F6\u00DFe"}}));
    EXPECT_TRUE(lineErrors().empty());
}

TEST_F(ImporterCSVTest, TrimsHeaderFieldsButNotDataFields)
{
    const String source = scratch.write("data.csv", " A ; B\n1; x \n");
    EXPECT_TRUE(import({source}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"1", L" x "}}));
}

TEST_F(ImporterCSVTest, SkipsEmptyLinesSilentlyButCountsThem)
{
    const String source = scratch.write("data.csv", "A;B\n1;x\n\n   \nq;r\n");
    EXPECT_TRUE(import({source}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"1", L"x"}}));
    EXPECT_EQ(lineErrors(), std::vector<std::string>{"Fehler in Zeile '5': " + intMessage(L"q")});
}

TEST_F(ImporterCSVTest, SplitsAtTheConfiguredDelimiter)
{
    struct Case
    {
        const char* name;
        String delimiter;
        std::string content;
        std::vector<Record> expected;
    };
    // The tab is configured as the two characters backslash and t. With ";;" as delimiter a single
    // semicolon is ordinary data, so "1;;x;y" gives the fields 1 and "x;y".
    const Case cases[] = {
        {"backslash t means tab", L"\\t", "A\tB\n1\tx;y\n", {{L"1", L"x;y"}}},
        {"two characters", L";;", "A;;B\n1;;x;y\n", {{L"1", L"x;y"}}},
        {"quotes are not special", L";", "A;B\n1;\"x\"\n", {{L"1", L"\"x\""}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            importer->getSettings().setValue(ImporterCSV::TOKEN_DELIMITER, c.delimiter, true));
        EXPECT_TRUE(import({scratch.write("data.csv", c.content)}));
        // One record per case is expected, so each import must start with an empty table and not
        // add to the previous one.
        EXPECT_EQ(records(), c.expected);
        EXPECT_TRUE(lineErrors().empty());
    }
}

// The line splits into 1, "x and y", three fields for two columns, and is rejected as a whole.
TEST_F(ImporterCSVTest, QuotedDelimiterStillSeparatesFields)
{
    const String source = scratch.write("data.csv", "A;B\n1;\"x;y\"\n");
    EXPECT_TRUE(import({source}));
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(lineErrors(),
              std::vector<std::string>{"Fehler in Zeile '2': Falsche Anzahl an Spalten!"});
}

TEST_F(ImporterCSVTest, HeaderThatDoesNotMatchFailsTheImport)
{
    struct Case
    {
        const char* name;
        std::string content;
        std::string reason;
    };
    // Names are compared by position and with case. An empty file already fails on the number of
    // header fields. The two blanks after the quoted value belong to the message.
    const Case cases[] = {
        {"empty file", "", "Falsche Anzahl an Spalten in Kopfzeile!"},
        {"other order", "B;A\n1;x\n", "Wert 'B'  ist kein gültiger Eintrag für Kopfzeile!"},
        {"other case", "a;B\n1;x\n", "Wert 'a'  ist kein gültiger Eintrag für Kopfzeile!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The protocol collects lines over several imports; without clearing it, a message from an
        // earlier case could satisfy the check.
        protocol.lines.clear();
        EXPECT_FALSE(import({scratch.write("data.csv", c.content)}));
        EXPECT_EQ(storage.getRecordCount(), 0u);
        EXPECT_TRUE(protocol.contains("Error while reading data!" + c.reason));
    }
}

TEST_F(ImporterCSVTest, BrokenDefinitionStopsTheImportBeforeAnySource)
{
    useDefinition("<CSVInputXML></CSVInputXML>");
    const String definition =
        importer->getSettings().getValue(ImporterCSV::DATA_STORAGE_FORMAT_FILE);
    EXPECT_FALSE(import({scratch.write("data.csv", "A;B\n1;x\n")}));
    const std::string path = UTILITIES::wideToNarrow(definition);
    const std::string mapperText =
        "Error reading format definition file " + path + ". Error Mandatory element missing.";
    // The importer wraps the message of the reader in its own, so the path appears twice, first
    // followed by "Error:" and then by "Error" without a colon.
    EXPECT_TRUE(protocol.contains("Error reading format definition file " + path +
                                  ". Error: " + mapperText + "."));
    // The absence of this line shows that the import gave up before it turned to its sources.
    EXPECT_FALSE(protocol.contains("1 data source provided."));
}

// Each source brings its own header line. The second one ends without a line break, and its last
// line must still be read.
TEST_F(ImporterCSVTest, ReadsSeveralSourcesIntoOneTable)
{
    const String first = scratch.write("one.csv", "A;B\n1;x\n");
    const String second = scratch.write("two.csv", "A;B\n2;y");
    EXPECT_TRUE(import({first, second}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"1", L"x"}, {L"2", L"y"}}));
}

TEST_F(ImporterCSVTest, CancelStopsBeforeTheNextLineAndKeepsWhatWasRead)
{
    // Asks for the cancel when the second record is reported.
    class CancelingProgress : public UTILITIES::ProgressHandler
    {
    public:
        void updateProgress(std::uint32_t percent) override
        {
            if (percent == 2)
                setCanceled(true);
        }
    } progress;
    importer->setProgressHandler(&progress);
    const String source = scratch.write("data.csv", "A;B\n1;a\n2;b\n3;c\n");
    // A cancel is not a failure: import returns true. The record that triggered it stays, while
    // the third line and the whole second source are left unread.
    EXPECT_TRUE(import({source, scratch.write("other.csv", "A;B\n9;z\n")}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"1", L"a"}, {L"2", L"b"}}));
    EXPECT_TRUE(protocol.contains("Import canceled"));
    // The handler is a local object and the importer lives on in the fixture, so the pointer has
    // to be taken back before the handler is destroyed.
    importer->setProgressHandler(nullptr);
}

TEST_F(ImporterCSVTest, FolderAsSourceCannotBeOpened)
{
    // The file inside only serves to make the folder exist.
    scratch.write("folder/inside.csv", "A;B\n");
    EXPECT_FALSE(import({scratch.path("folder")}));
    EXPECT_TRUE(
        protocol.contains("Data source " + scratch.native("folder") + " cannot be opened."));
}

// Preparing the storage needs no source, but loading does. Calling loadData out of order must give
// a message and not an empty success.
TEST_F(ImporterCSVTest, LoadWithoutOpenSourceFails)
{
    ASSERT_TRUE(importer->initDataStorage(storage));
    EXPECT_FALSE(importer->loadData(storage));
    EXPECT_EQ(importer->getErrorMessage(), L"Unerwarteter Fehler beim lesen aus CSV Quelle!");
}

TEST_F(ImporterCSVTest, FailedListHoldsHeaderAndRecordsInIndexOrderAndImportsAgain)
{
    const String source = scratch.write("data.csv", "A;B\n1;a\n2;b\n3;c\n4;d\n5;\u00E4\n");
    ASSERT_TRUE(import({source}));
    ASSERT_EQ(storage.getRecordCount(), 5u);

    const String list = scratch.path("failed.csv");
    // Indices count from 0 and are written in the order given, not sorted: 3, 0, 4 gives the
    // records 4, 1 and 5. The list starts with the header line, which lets it serve as a source
    // again below.
    EXPECT_TRUE(importer->writeFailedDataSets(list, storage, {3, 0, 4}));
    EXPECT_EQ(scratch.read("failed.csv"), "A;B\n4;d\n1;a\n5;\xC3\xA4\n");

    EXPECT_TRUE(import({list}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"4", L"d"}, {L"1", L"a"}, {L"5", L"\u00E4"}}));
}

TEST_F(ImporterCSVTest, FailedListLeavesOutRecordsThatWouldCorruptIt)
{
    // Records of another source (a database, say) may hold the delimiter or a line break.
    ValidatorList validators;
    for (int i = 0; i < 2; ++i)
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}));
    // The storage is filled directly, because an import with these settings could never produce
    // such values. It takes one validator per column, hence the two made in the loop.
    storage.setColumns({L"A", L"B"}, std::move(validators));
    ASSERT_TRUE(storage.addRecord({L"1", L"a;b"}));
    ASSERT_TRUE(storage.addRecord({L"2", L"line\nbreak"}));
    ASSERT_TRUE(storage.addRecord({L"3", L"ok"}));
    ASSERT_TRUE(storage.addRecord({L"4", L"carriage\rreturn"}));

    const String list = scratch.path("failed.csv");
    // The result is false although the list is written: the record that can be represented is
    // kept, and the caller learns from the error message that the others are missing.
    EXPECT_FALSE(importer->writeFailedDataSets(list, storage, {0, 1, 2, 3}));
    EXPECT_EQ(scratch.read("failed.csv"), "A;B\n3;ok\n");
    const std::string path = scratch.native("failed.csv");
    EXPECT_EQ(UTILITIES::wideToNarrow(importer->getErrorMessage()),
              "The list of failed data sets " + path + " is incomplete.");
    // The messages count data sets from 1, so the indices 0, 1 and 3 appear as 1, 2 and 4.
    for (const char* number : {"1", "2", "4"})
        EXPECT_TRUE(protocol.contains(std::string("Data set ") + number +
                                      " holds the separator or a line break and is not written "
                                      "to the list of failed data sets " +
                                      path + "."))
            << number;
}

// The missing folder is not created as a side effect of the attempt.
TEST_F(ImporterCSVTest, FailedListThatCannotBeCreatedIsAFailure)
{
    ASSERT_TRUE(import({scratch.write("data.csv", "A;B\n1;a\n")}));
    const String list = scratch.path("missing/failed.csv");
    EXPECT_FALSE(importer->writeFailedDataSets(list, storage, {0}));
    EXPECT_TRUE(protocol.contains("Datei '" + scratch.native("missing/failed.csv") +
                                  "' kann nicht erzeugt werden."));
    EXPECT_FALSE(std::filesystem::exists(scratch.native("missing")));
}

// Having nothing to write counts as success, and not even the header line is put out.
TEST_F(ImporterCSVTest, FailedListWithoutIndicesWritesNothing)
{
    ASSERT_TRUE(import({scratch.write("data.csv", "A;B\n1;a\n")}));
    EXPECT_TRUE(importer->writeFailedDataSets(scratch.path("failed.csv"), storage, {}));
    EXPECT_EQ(scratch.read("failed.csv"), "");
    EXPECT_TRUE(importer->canWriteFailedDataSets());
}

// Checks the written definition by using it: the limits, the allowed values and the optional flag
// must all survive the round trip.
TEST_F(ImporterCSVTest, WritesDefinitionThatReadsBackIntoTheSameColumns)
{
    ValidatorList validators;
    validators.push_back(
        UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false, {L"1", L"9"}));
    validators.push_back(
        UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {L"x", L"y"}));
    const String file = scratch.path("written.xml");
    ASSERT_TRUE(importer->writeFormatDefinition(file, {L"A", L"B"}, validators));
    ASSERT_TRUE(
        importer->getSettings().setValue(ImporterCSV::DATA_STORAGE_FORMAT_FILE, file, true));

    // A takes 1 to 9 and B takes x, y or nothing. So 10 is above the limit and z is not an allowed
    // value, which makes two errors, while the empty B in the last line passes because the column
    // is optional.
    EXPECT_TRUE(import({scratch.write("data.csv", "A;B\n5;x\n10;y\n6;z\n7;\n")}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"5", L"x"}, {L"7", L""}}));
    EXPECT_EQ(lineErrors().size(), 2u);
}

// The definition format has no boolean kind, so the column is refused with a message and no
// partial definition is left in the file.
TEST_F(ImporterCSVTest, RefusesToWriteDefinitionWithBooleanColumn)
{
    ValidatorList validators;
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::BOOLEAN_TYPE, true, {}));
    EXPECT_FALSE(importer->writeFormatDefinition(scratch.path("written.xml"), {L"A"}, validators));
    EXPECT_EQ(importer->getErrorMessage(), L"Boolean wird nicht unterstützt!");
    EXPECT_EQ(scratch.read("written.xml"), "");
}

TEST_F(ImporterCSVTest, DeclaresItsSettingsAndRegistersUnderCSV)
{
    UTILITIES::Settings& settings = importer->getSettings();
    EXPECT_EQ(settings.getValue(ImporterCSV::TOKEN_DELIMITER), L";");
    EXPECT_EQ(settings.getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA),
              L"CSV Files (*.csv);;All files (*.*)");
    EXPECT_EQ(settings.getValue(UTILITIES::Settings::FILE_FILTER_SETTINGS),
              L"XML Files (*.xml);;All files (*.*)");
    EXPECT_EQ(settings.getValue(Importer::LAST_SELECTED_EXPORTER), L"ERDAS Apollo Image Manager");
    // An empty delimiter is refused.
    EXPECT_FALSE(settings.setValue(ImporterCSV::TOKEN_DELIMITER, L"", true));
    EXPECT_EQ(getImporterDisplayName(UTXT("CSV")), L"CSV files");
}

// A job refers to the definition by its bare file name, and a copy of the file goes into the job
// folder. The dot in "formats v1.2" belongs to the folder, so it must not be taken for the start
// of an extension, and "ab" has to stay as it is.
TEST_F(ImporterCSVTest, JobSettingsNameTheDefinitionFileInTheJobFolder)
{
    // Named with or without extension, in a folder whose name may hold a dot.
    for (const auto& [relative, name] :
         {std::pair<std::string, std::string>{"format.xml", "format.xml"},
          {"formats v1.2/ab", "ab"}})
    {
        SCOPED_TRACE(relative);
        ASSERT_TRUE(importer->getSettings().setValue(ImporterCSV::DATA_STORAGE_FORMAT_FILE,
                                                     scratch.write(relative, DEFINITION_AB), true));
        // Works on a copy, so that the importer keeps the full path. collectJobFiles is not given
        // the job settings and has to find the file to copy through the importer.
        UTILITIES::Settings job = importer->getSettings();
        EXPECT_TRUE(importer->adjustJobSettings(job, scratch.path("job"), L"node"));
        EXPECT_EQ(job.getValue(ImporterCSV::DATA_STORAGE_FORMAT_FILE),
                  UTILITIES::narrowToWide(name));

        // The job folder is created only now, so in the first round adjustJobSettings has to
        // manage without it, while collectJobFiles finds it in place.
        std::filesystem::create_directories(scratch.native("job"));
        std::vector<UTILITIES::FileName> files;
        EXPECT_TRUE(importer->collectJobFiles(scratch.path("job"), files));
        ASSERT_EQ(files.size(), 1u);
        // The list names the copy in the job folder, not the original file.
        EXPECT_EQ(files[0].getFullPath(), scratch.path("job/" + name));
        EXPECT_EQ(scratch.read("job/" + name), DEFINITION_AB);
    }
}

// The reader must open exactly the name that was set, without adding an extension, so that it
// agrees with the name used for jobs.
TEST_F(ImporterCSVTest, DefinitionNamedWithoutExtensionIsRead)
{
    ASSERT_TRUE(importer->getSettings().setValue(ImporterCSV::DATA_STORAGE_FORMAT_FILE,
                                                 scratch.write("formats v1.2/ab", DEFINITION_AB),
                                                 true));
    EXPECT_TRUE(import(scratch.write("data.csv", "A;B\n1;x\n")));
    EXPECT_EQ(records(), (std::vector<Record>{{L"1", L"x"}}));
}
