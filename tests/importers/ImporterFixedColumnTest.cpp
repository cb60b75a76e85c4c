/*
 * Tests an importer that cuts text lines into fields by character position, as laid down in an XML
 * definition. The helpers at the top build such definitions, and the fixture gives each test one
 * with two text columns, which a test can replace before it imports. From there the tests follow
 * the data: cutting and decoding, reports on bad lines, header lines, the list of failed records
 * and its re-import, and writing a definition and reading it back. Positions count from 1 in the
 * XML and from 0 in the importer, so the same column shows up with two different starts.
 */
#include "importers/ImporterFixedColumn.h"

#include "ImporterFixture.h"
#include "utilities/ValidatorDouble.h"
#include "utilities/ValidatorInt.h"
#include "utilities/ValidatorString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;

namespace
{
// Builds one column entry. The start counts from 1, so start 6 and width 3 cover characters 6 to
// 8. The type is inserted as XML, limits included, and nothing is escaped, so names and types must
// already be valid XML.
std::string column(const std::string& name, int start, int width, const std::string& type)
{
    return "\t<spalte><name>" + name + "</name><optional>false</optional><spaltenBeginn>" +
           std::to_string(start) + "</spaltenBeginn><spaltenLaenge>" + std::to_string(width) +
           "</spaltenLaenge><datentyp>" + type + "</datentyp></spalte>\n";
}

// Puts the entries into the root element the importer expects; a definition with another root is
// refused, as a test below shows.
std::string definition(const std::string& columns)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FixedColumnXML>\n" + columns +
           "</FixedColumnXML>\n";
}

// Texts at 1 to 3 and 6 to 8.
const std::string TWO_COLUMNS =
    definition(column("A", 1, 3, "<string/>") + column("B", 6, 3, "<string/>"));

// Holds the typed importer, so the tests can reach its column positions and its writer for
// definitions without a cast.
class ImporterFixedColumnTest : public TESTING::ImporterFixture<ImporterFixedColumn>
{
protected:
    ImporterFixedColumnTest() : ImporterFixture(UTXT("FixedColumns")) {}

    void SetUp() override
    {
        ImporterFixture::SetUp();
        // A failed ASSERT in the base leaves only the base method. Without this check the code
        // would go on and use an importer that may not be there.
        if (HasFatalFailure())
            return;
        useDefinition(TWO_COLUMNS);
    }

    // Rewrites the same "format.xml" and sets its path again. The file is written first, as the
    // checked setting wants an existing one.
    void useDefinition(const std::string& xml)
    {
        ASSERT_TRUE(importer->getSettings().setValue(ImporterFixedColumn::DATA_STORAGE_FORMAT_FILE,
                                                     scratch.write("format.xml", xml), true));
    }

    // The protocol lines that report rejected lines.
    std::vector<std::string> lineErrors() const
    {
        return protocol.textsStartingWith("Fehler in Zeile");
    }
};
} // namespace

// In "ABCxxDEFyy" characters 1 to 3 give "ABC" and 6 to 8 give "DEF"; what lies between and behind
// the columns is dropped. The two lines end differently, and neither line end gets into a field.
// The starts 1 and 6 of the definition are held as 0 and 5.
TEST_F(ImporterFixedColumnTest, CutsFieldsAtTheirPositions)
{
    EXPECT_TRUE(import({scratch.write("data.txt", "ABCxxDEFyy\r\nGHI  JKL\n")}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"ABC", L"DEF"}, {L"GHI", L"JKL"}}));
    EXPECT_EQ(importer->getColumnStarts(), (std::vector<std::int32_t>{0, 5}));
    EXPECT_EQ(importer->getColumnWidths(), (std::vector<std::int32_t>{3, 3}));
}

// Counted in bytes, the two-byte "Ä" would shift the fields behind it by one, and the byte order
// mark by three more. The literal is split because a hex escape takes in any hex digits that
// follow, so "\x84BC" would be read as one escape.
TEST_F(ImporterFixedColumnTest, PositionsCountDecodedCharactersAndIgnoreTheByteOrderMark)
{
    // "Ä" in UTF-8 and "ü" in Windows-1252 are one character each.
    EXPECT_TRUE(import({scratch.write("data.txt", "\xEF\xBB\xBF"
                                                  "\xC3\x84"
                                                  "BCxxD\xFC"
                                                  "F\n")}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"\u00C4BC", L"D\u00FCF"}}));
}

// A line has to reach the end of the last column, here character 8. "ABCxxDE" has seven characters
// and is reported, while the blank lines are shorter still and give no message. The import goes on
// after each of them and succeeds.
TEST_F(ImporterFixedColumnTest, ReportsShortLinesButSkipsBlankOnes)
{
    // Line 2 ends before the first column, line 3 inside the second, lines 4 and 5 are blank.
    EXPECT_TRUE(import({scratch.write("data.txt", "ABCxxDEF\nAB\nABCxxDE\n\n  \nGHIxxJKL\n")}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"ABC", L"DEF"}, {L"GHI", L"JKL"}}));
    EXPECT_EQ(lineErrors(), (std::vector<std::string>{
                                "Fehler in Zeile '2': Falsche Anzahl an Spalten!",
                                "Fehler in Zeile '3': Falsche Anzahl an Spalten!",
                            }));
}

// The column takes whole numbers up to 50, so "99" is too large and "xx" is no number. Neither
// stops the import.
TEST_F(ImporterFixedColumnTest, ReportsValuesThatTheirValidatorRefuses)
{
    useDefinition(definition(column("N", 1, 2, "<integer><maxWert>50</maxWert></integer>")));
    EXPECT_TRUE(import({scratch.write("data.txt", "12\n99\nxx\n")}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"12"}}));
    // Built with the limits the importer should use, to get the exact error texts. The definition
    // names no minimum, so the lowest 32-bit number stands for it.
    UTILITIES::ValidatorInt validator(UTILITIES::Validator::INTEGER_TYPE, L"-2147483648", L"50",
                                      false);
    std::vector<std::string> expected;
    for (const char* value : {"99", "xx"})
    {
        EXPECT_FALSE(validator.validate(UTILITIES::narrowToWide(value)));
        expected.push_back("Fehler in Zeile '" + std::to_string(expected.size() + 2) +
                           "': " + UTILITIES::wideToNarrow(validator.getErrorMessage()));
    }
    EXPECT_EQ(lineErrors(), expected);
}

TEST_F(ImporterFixedColumnTest, HeaderLinesAreKeptAndCountInLineNumbers)
{
    ASSERT_TRUE(importer->getSettings().setValue(ImporterFixedColumn::HEADER_COUNT, L"2", true));
    EXPECT_TRUE(import({scratch.write("data.txt", "first header\nsecond\nAB\nABCxxDEF\n")}));
    EXPECT_EQ(storage.getHeaderLines(), (UTILITIES::StringList{L"first header", L"second"}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"ABC", L"DEF"}}));
    EXPECT_EQ(lineErrors(),
              std::vector<std::string>{"Fehler in Zeile '3': Falsche Anzahl an Spalten!"});
}

// With three header lines set and two in the file, both lines are taken as headers. Running out of
// lines there is neither a failure nor a reported line.
TEST_F(ImporterFixedColumnTest, MoreHeaderLinesThanTheFileHoldsReadNoRecord)
{
    ASSERT_TRUE(importer->getSettings().setValue(ImporterFixedColumn::HEADER_COUNT, L"3", true));
    EXPECT_TRUE(import({scratch.write("data.txt", "ABCxxDEF\nGHIxxJKL\n")}));
    EXPECT_EQ(storage.getRecordCount(), 0u);
    EXPECT_TRUE(lineErrors().empty());
}

TEST_F(ImporterFixedColumnTest, FailedListRepeatsHeaderLinesAndPlacesValuesAtTheirColumns)
{
    ASSERT_TRUE(importer->getSettings().setValue(ImporterFixedColumn::HEADER_COUNT, L"2", true));
    ASSERT_TRUE(import({scratch.write("data.txt", "H1\nH2\nABCxxDEFyy\nGHIxxJKLzz\nMNOxxPQR\n")}));
    ASSERT_EQ(storage.getRecordCount(), 3u);

    const String list = scratch.path("failed.txt");
    // The numbers are record indexes, and the list follows their order: record 2 comes before
    // record 0. The gap at characters 4 and 5 is filled with blanks, because the text between and
    // behind the columns was not stored.
    EXPECT_TRUE(importer->writeFailedDataSets(list, storage, {2, 0}));
    EXPECT_EQ(scratch.read("failed.txt"), "H1\nH2\nMNO  PQR\nABC  DEF\n");

    // The list is itself a valid input for the same settings: the repeated header lines are
    // skipped again and the values stand at their places.
    EXPECT_TRUE(import({list}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"MNO", L"PQR"}, {L"ABC", L"DEF"}}));
    EXPECT_EQ(storage.getHeaderLines(), (UTILITIES::StringList{L"H1", L"H2"}));
}

// Column A covers characters 1 to 4 and B covers 3 to 5, so "cd" belongs to both. When the record
// is written, "abcd" already fills the line up to character 4, and only the "e" of "cde" is added.
// This restores the original text instead of "abcdcde".
TEST_F(ImporterFixedColumnTest, FailedListCutsTheOverlapOfOverlappingColumns)
{
    useDefinition(definition(column("A", 1, 4, "<string/>") + column("B", 3, 3, "<string/>")));
    ASSERT_TRUE(import({scratch.write("data.txt", "abcdefg\n")}));
    EXPECT_EQ(records(), (std::vector<Record>{{L"abcd", L"cde"}}));
    EXPECT_TRUE(importer->writeFailedDataSets(scratch.path("failed.txt"), storage, {0}));
    EXPECT_EQ(scratch.read("failed.txt"), "abcde\n");
}

// The folder "missing" does not exist and is not created for the list. The call returns false and
// names the file in the protocol.
TEST_F(ImporterFixedColumnTest, FailedListThatCannotBeCreatedIsAFailure)
{
    ASSERT_TRUE(import({scratch.write("data.txt", "ABCxxDEF\n")}));
    EXPECT_FALSE(importer->writeFailedDataSets(scratch.path("missing/failed.txt"), storage, {0}));
    EXPECT_TRUE(protocol.contains("Datei '" + scratch.native("missing/failed.txt") +
                                  "' kann nicht erzeugt werden."));
}

// Covers three ways a definition can fail: no file, a start below the smallest position 1, and a
// root element of another kind of definition. Each stops the import before data is read, and the
// reason follows the importer's sentence directly.
TEST_F(ImporterFixedColumnTest, DefinitionThatCannotBeReadStopsTheImport)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::string reason;
    };
    const String missing = scratch.path("nowhere.xml");
    const std::string format = scratch.native("format.xml");
    const Case cases[] = {
        {"missing file", "",
         "Initialisierung fehlgeschlagen! Kann Datei '" + scratch.native("nowhere.xml") +
             "' nicht lesen!"},
        {"start zero", definition(column("A", 0, 3, "<string/>")),
         "Initialisierung fehlgeschlagen! Datei '" + format +
             "' entspricht nicht dem benötigtem Schema!\nValue less than specified minimum"},
        {"CSV definition",
         "<CSVInputXML><spalte><name>A</name><optional>0</optional>"
         "<datentyp><string/></datentyp></spalte></CSVInputXML>",
         "Initialisierung fehlgeschlagen! Datei '" + format +
             "' entspricht nicht dem benötigtem Schema!\nElement not found"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An empty text marks the case of the missing file. Its path can be stored only with the
        // check switched off, so it does not go through useDefinition.
        if (c.file.empty())
            ASSERT_TRUE(importer->getSettings().setValue(
                ImporterFixedColumn::DATA_STORAGE_FORMAT_FILE, missing, false));
        else
            useDefinition(c.file);
        protocol.lines.clear();
        EXPECT_FALSE(import({scratch.write("data.txt", "ABCxxDEF\n")}));
        EXPECT_TRUE(protocol.contains("Data storage couldn't be initialised!" + c.reason));
    }
}

// Writes six columns of different types, whose starts neither rise steadily nor keep the columns
// apart, and reads them back. Names, positions and types must keep their order in the file, not be
// sorted by start.
TEST_F(ImporterFixedColumnTest, WrittenDefinitionReadsBackWithPositionsAndValidators)
{
    ValidatorList validators;
    validators.push_back(
        UTILITIES::createValidator(UTILITIES::Validator::DOUBLE_TYPE, true, {L"-2.5", L"7.25"}));
    validators.push_back(
        UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false, {L"3", L"12"}));
    validators.push_back(
        UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {L"b", L"a#Alpha"}));
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::PATH_TYPE, true,
                                                    {L"false", L"false", L"true"}));
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::DATE_TYPE, false, {}));
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::TIME_TYPE, true, {}));
    const UTILITIES::StringList names{L"D", L"I", L"S", L"P", L"Datum", L"Zeit"};
    const std::vector<std::int32_t> starts{1, 11, 5, 20, 30, 41};
    const std::vector<std::int32_t> widths{10, 2, 4, 8, 10, 8};
    const String file = scratch.path("written.xml");
    ASSERT_TRUE(importer->writeFormatDefinition(file, names, validators, starts, widths));
    // Writing already takes over the positions, turned from 1-based to 0-based: 11 becomes 10 and
    // 5 becomes 4. The same check after the reading shows that the file gives the same values.
    EXPECT_EQ(importer->getColumnStarts(), (std::vector<std::int32_t>{0, 10, 4, 19, 29, 40}));

    ASSERT_TRUE(importer->getSettings().setValue(ImporterFixedColumn::DATA_STORAGE_FORMAT_FILE,
                                                 file, true));
    ASSERT_TRUE(importer->initDataStorage(storage));
    EXPECT_EQ(storage.getColumnNames(), names);
    EXPECT_EQ(importer->getColumnStarts(), (std::vector<std::int32_t>{0, 10, 4, 19, 29, 40}));
    EXPECT_EQ(importer->getColumnWidths(), widths);

    const ValidatorList& read = storage.getColumnValidators();
    // Ends the test if the counts differ, as both lists are read by index from here on.
    ASSERT_EQ(read.size(), validators.size());
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i]->getType(), validators[i]->getType());
        EXPECT_EQ(read[i]->isOptional(), validators[i]->isOptional());
    }
    // The common validator type does not offer the limits, so the cast reaches the concrete one
    // and also proves that the right kind was created.
    const auto* d = dynamic_cast<const UTILITIES::ValidatorDouble*>(read[0].get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getMinValue(), -2.5);
    EXPECT_EQ(d->getMaxValue(), 7.25);
    const auto* n = dynamic_cast<const UTILITIES::ValidatorInt*>(read[1].get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getMinValue(), 3);
    EXPECT_EQ(n->getMaxValue(), 12);
    // Labels are not kept in the file.
    EXPECT_EQ(read[2]->getProperties(),
              (UTILITIES::Validator::PropertyMap{{L"a", L"a"}, {L"b", L"b"}}));
    // Path columns come back with the path validator's defaults.
    EXPECT_EQ(read[3]->getProperties(),
              (UTILITIES::Validator::PropertyMap{{L"onlyUNCFormat", L"true"},
                                                 {L"fileDirMustExist", L"true"},
                                                 {L"isDirectory", L"false"}}));
}

// Each case breaks one rule: equal counts, positions from 1 and a type the format can express. The
// target is the definition already in use, which has to stay unchanged when the writing is
// refused.
TEST_F(ImporterFixedColumnTest, WritingDefinitionRefusesWhatCannotBeReadBack)
{
    struct Case
    {
        const char* name;
        std::vector<std::int32_t> starts;
        std::vector<std::int32_t> widths;
        String validatorType;
        std::string message;
    };
    const Case cases[] = {
        {"three names, two widths",
         {1, 4, 7},
         {3, 3},
         UTILITIES::Validator::STRING_TYPE,
         "Column names, data types, starts and widths differ in number."},
        {"start zero",
         {0, 4, 7},
         {3, 3, 3},
         UTILITIES::Validator::STRING_TYPE,
         "Column A needs a start and a width of at least 1."},
        {"boolean",
         {1, 4, 7},
         {3, 3, 3},
         UTILITIES::Validator::BOOLEAN_TYPE,
         "Boolean wird nicht unterstützt!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Comparing with this text afterwards shows that the checks come before the file is opened
        // for writing. An existing definition would otherwise be lost to a failed attempt.
        const std::string before = scratch.read("format.xml");
        ValidatorList validators;
        // There are three validators in each case, matching the three names, so in the first case
        // the widths alone are out of step.
        for (int i = 0; i < 3; ++i)
            validators.push_back(UTILITIES::createValidator(c.validatorType, false, {}));
        EXPECT_FALSE(importer->writeFormatDefinition(scratch.path("format.xml"), {L"A", L"B", L"C"},
                                                     validators, c.starts, c.widths));
        EXPECT_EQ(UTILITIES::wideToNarrow(importer->getErrorMessage()), c.message);
        EXPECT_EQ(scratch.read("format.xml"), before);
    }
}

// Fixes the defaults and names that other parts rely on: no header lines, the two file filters,
// the exporter chosen at first and the key under which the importer is found. The header count has
// an upper limit, and 1001 lies above it.
TEST_F(ImporterFixedColumnTest, DeclaresItsSettingsAndRegistersUnderFixedColumns)
{
    UTILITIES::Settings& settings = importer->getSettings();
    EXPECT_EQ(settings.getValue(ImporterFixedColumn::HEADER_COUNT), L"0");
    EXPECT_FALSE(settings.setValue(ImporterFixedColumn::HEADER_COUNT, L"1001", true));
    EXPECT_EQ(settings.getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA),
              L"Files with 'Fixed-Columns' (*.txt);;All files (*.*)");
    EXPECT_EQ(settings.getValue(UTILITIES::Settings::FILE_FILTER_SETTINGS),
              L"XML Files (*.xml);;All files (*.*)");
    EXPECT_EQ(settings.getValue(Importer::LAST_SELECTED_EXPORTER),
              L"Veska Metadateninitialisierung");
    EXPECT_EQ(getImporterDisplayName(UTXT("FixedColumns")), L"Fixed Columns");
    EXPECT_TRUE(importer->canWriteFailedDataSets());
}
