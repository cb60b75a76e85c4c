/*
 * Runs a test exporter against small in-memory tables and checks the return value, the protocol
 * lines, the rows received and the indexes of failed records. The ExportDriver fixture creates a
 * fresh exporter for each test and connects it to a recording protocol; the test then fills the
 * table, sets a mapping file or a fault switch where it needs one, and calls exportData. Tests
 * outside the fixture cover reading several columns into one element, saving and loading mapping
 * files, and ownership in the exporter registry. Cell values combine column name and record
 * number, so an expected string shows which cell it came from.
 */
#include "TestElements.h"
#include "support/MappingFileText.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ORVANE;
using TESTING::mappingFileText;
using TESTING::RecordingProtocol;
using TESTING::TestExporter;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
// Builds each cell from the column name and the 1-based record number: columns A and B with two
// records give the rows A1, B1 and A2, B2.
void fillStorage(DataStorage& storage, const StringList& columns, int records)
{
    ValidatorList validators;
    for (std::size_t i = 0; i < columns.size(); ++i)
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    // There must be one validator per column in the same order, which is why the loop above runs
    // over columns. The list is moved from and not used again.
    storage.setColumns(columns, std::move(validators));
    for (int i = 1; i <= records; ++i)
    {
        StringList row;
        for (std::size_t c = 0; c < columns.size(); ++c)
            row.push_back(columns[c] + UTILITIES::toString(i));
        storage.addRecord(row);
    }
}

// Holds one exporter and the objects it reports to. Tests fill storage themselves, because column
// names and record counts decide the expected texts.
class ExportDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TESTING::registerTestElements();
        // Registration has to come first, since createExporter returns null for an unknown key.
        // The cast is unchecked and relies on TYPE_KEY creating a TestExporter.
        exporter.reset(static_cast<TestExporter*>(createExporter(TestExporter::TYPE_KEY)));
        // A fatal failure in SetUp keeps the test body from running, so the tests use exporter
        // without checking it again.
        ASSERT_NE(exporter, nullptr);
        exporter->setProtocol(&protocol);
        exporter->setProgressHandler(&progress);
    }

    // Writes the content into the scratch folder and points the exporter's mapping setting at that
    // file. Call it before exportData.
    void useMapping(const std::string& content)
    {
        exporter->getSettings().setValue(Exporter::MAPPING_FILE,
                                         folder.write("mapping.xml", content), true);
    }

    TESTING::ScratchFolder folder;
    RecordingProtocol protocol;
    UTILITIES::ProgressHandler progress;
    // Declared after protocol and progress, so it is destroyed before them. It holds their
    // addresses and must not outlive them.
    std::unique_ptr<TestExporter> exporter;
    DataStorage storage;
};
} // namespace

// Numbers in messages are 1-based while the failed list is 0-based: the record holding A4 is
// reported as 4 and listed as 3. One failing record neither stops the run nor makes exportData
// return false.
TEST_F(ExportDriver, ReportsFailedRecordByNumberAndListsItsIndex)
{
    fillStorage(storage, {L"A", L"B"}, 6);
    exporter->getSettings().setValue(L"failValue", L"A4", true);
    exporter->setWriteFailedDataSets(true);

    EXPECT_TRUE(exporter->exportData({}, storage));
    EXPECT_EQ(protocol.texts(), (std::vector<std::string>{
                                    "Export process initialised. Mapping of imported data "
                                    "successful.",
                                    "Error while exporting dataset: 4",
                                    "Export process finished. 5 datasets exported.",
                                }));
    EXPECT_EQ(exporter->getFailedDataSets(), std::vector<std::size_t>{3});
    // The failing record was handed to the exporter as well, so six are received although the
    // summary counts five.
    EXPECT_EQ(exporter->m_received.size(), 6u);
    EXPECT_TRUE(exporter->m_finished);
}

TEST_F(ExportDriver, SingularSummaryAndNoListWhenSwitchedOff)
{
    // Two records minus the failing A2 leave one exported, which selects the singular wording.
    // Without setWriteFailedDataSets(true) the failure is not listed.
    fillStorage(storage, {L"A"}, 2);
    exporter->getSettings().setValue(L"failValue", L"A2", true);
    EXPECT_TRUE(exporter->exportData({}, storage));
    EXPECT_TRUE(protocol.contains("Export process finished. 1 dataset exported."));
    EXPECT_TRUE(exporter->getFailedDataSets().empty());
}

TEST_F(ExportDriver, RecordWrittenWhileCancelledIsNotListedAsFailed)
{
    fillStorage(storage, {L"A"}, 5);
    exporter->setWriteFailedDataSets(true);
    // The value works as a 0-based index: the records at 0 and 1 still arrive, the other three do
    // not. The record during which the cancel happens counts as exported, hence 2 in the summary.
    exporter->m_cancelAtRecord = 1;
    EXPECT_TRUE(exporter->exportData({}, storage));
    EXPECT_EQ(exporter->m_received.size(), 2u);
    EXPECT_TRUE(exporter->getFailedDataSets().empty());
    // Summary and cancel notice form a single protocol entry joined by a line break, so back()
    // returns both.
    EXPECT_EQ(protocol.texts().back(),
              "Export process finished. 2 datasets exported.\nExport canceled.");
}

TEST_F(ExportDriver, FailedInitialisationExportsNothingButFinishes)
{
    fillStorage(storage, {L"A"}, 3);
    // A failure in the exporter's own initialisation still runs the finishing step and writes a
    // summary with 0. Only the return value and the empty row list show that nothing was exported.
    exporter->m_failInit = true;
    EXPECT_FALSE(exporter->exportData({}, storage));
    EXPECT_TRUE(exporter->m_received.empty());
    EXPECT_TRUE(exporter->m_finished);
    EXPECT_TRUE(protocol.contains("Export process finished. 0 datasets exported."));
}

TEST_F(ExportDriver, RefusesTableOfFailedImport)
{
    fillStorage(storage, {L"A"}, 3);
    storage.setImportComplete(false);
    EXPECT_FALSE(exporter->exportData({}, storage));
    EXPECT_TRUE(exporter->m_received.empty());
    // Comparing the whole protocol proves that the refusal comes before the initialisation and
    // summary messages.
    EXPECT_EQ(protocol.texts(),
              std::vector<std::string>{
                  "The last import failed or was not completed; its data is not exported."});
}

TEST_F(ExportDriver, WithoutMappingFileElementsUseColumnsOfTheirName)
{
    // The columns are given as B, A on purpose: the received row is A1, B1, so its order follows
    // the exporter's elements and not the table.
    fillStorage(storage, {L"B", L"A"}, 1);
    ASSERT_TRUE(exporter->exportData({}, storage));
    EXPECT_EQ(exporter->m_received.front(), (StringList{L"A1", L"B1"}));
}

TEST_F(ExportDriver, MappingFileAssignsColumns)
{
    useMapping(mappingFileText({{"A", "X"}, {"B", "Y"}}));
    fillStorage(storage, {L"X", L"Y"}, 1);
    ASSERT_TRUE(exporter->exportData({}, storage));
    EXPECT_EQ(exporter->m_received.front(), (StringList{L"X1", L"Y1"}));
}

TEST_F(ExportDriver, MappingProblemsFailTheInitialisation)
{
    struct Case
    {
        const char* name;
        std::string content; // empty: the file does not exist
        StringList columns;
        // The placeholder {path} is replaced in the loop, because the scratch folder's path is
        // known only at run time.
        std::string message;
    };
    const std::string prefix = "Initialisation of export process failed.";
    // Each case reaches a different check, from opening the file to finding the column. In
    // "required element unmapped" the table does have a column A, yet A counts as unmapped: once a
    // mapping file is set, matching by name no longer fills the gaps.
    const Case cases[] = {
        {"missing file", "", {L"A"}, prefix + "File {path} cannot be read!"},
        {"wrong root",
         "<?xml version=\"1.0\"?>\n<Mapping/>\n",
         {L"A"},
         prefix + "File {path} is not a valid exporter mapping file. Error Element not found"},
        {"map without column",
         "<ExporterMappingXML><map><exporterElement>A</exporterElement></map>"
         "</ExporterMappingXML>",
         {L"A"},
         prefix + "File {path} is not a valid exporter mapping file. Error Mandatory element "
                  "missing"},
        {"required element unmapped",
         mappingFileText({{"B", "B"}}),
         {L"A", L"B"},
         prefix + "The XML element A could not be mapped to any data field."},
        {"several columns not allowed",
         mappingFileText({{"A", "X"}, {"A", "Y"}}),
         {L"X", L"Y"},
         prefix + "The XML element A was mapped to several data fields."},
        {"mapped column missing",
         mappingFileText({{"A", "Z"}}),
         {L"A"},
         prefix + "Column Z(A) could not be found in imported data."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        protocol.lines.clear();
        const String path =
            c.content.empty() ? folder.path("absent.xml") : folder.write("mapping.xml", c.content);
        exporter->getSettings().setValue(Exporter::MAPPING_FILE, path, false);
        fillStorage(storage, c.columns, 2);
        EXPECT_FALSE(exporter->exportData({}, storage));
        std::string expected = c.message;
        const auto at = expected.find("{path}");
        // Messages without the placeholder stay as they are. The 6 is the length of {path}.
        if (at != std::string::npos)
            expected.replace(at, 6, UTILITIES::wideToNarrow(path));
        // The exact comparison demands one line and no summary, unlike the failed initialisation
        // test above, where the summary is still written.
        EXPECT_EQ(protocol.texts(), std::vector<std::string>{expected});
        EXPECT_TRUE(exporter->m_received.empty());
    }
}

TEST_F(ExportDriver, OptionalElementWithoutColumnHasNoValueUnlessFixed)
{
    fillStorage(storage, {L"A"}, 1);
    // Called directly, this prepares the column lookups below without running an export.
    ASSERT_TRUE(exporter->checkMappedColumns(storage));
    const Record& record = *storage.getRecord(0);
    int index = 7;
    EXPECT_FALSE(exporter->getColumnIndex(L"B", index));
    String value = L"untouched";
    EXPECT_FALSE(exporter->getValue(value, L"B", record));
    // A lookup that returns false must leave the caller's variable alone, so callers can preset a
    // default.
    EXPECT_EQ(value, L"untouched");
    exporter->setFixedValue(L"B", L"fixed");
    EXPECT_TRUE(exporter->getValue(value, L"B", record));
    EXPECT_EQ(value, L"fixed");
    // The fixed value applies to B only; A is still read from its column.
    EXPECT_TRUE(exporter->getValue(value, L"A", record));
    EXPECT_EQ(value, L"A1");
}

TEST(ExporterMapping, SeveralColumnsAreReadInFileOrder)
{
    // Declares an element M that accepts several columns, which the mapping problem cases above
    // refuse for A.
    struct Multi : TestExporter
    {
        Multi()
        {
            reset();
            declareExportElement(
                L"M", UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}),
                true);
        }
    };
    TESTING::ScratchFolder folder;
    Multi exporter;
    exporter.getSettings().setValue(
        Exporter::MAPPING_FILE, folder.write("m.xml", mappingFileText({{"M", "Z"}, {"M", "X"}})),
        true);
    DataStorage storage;
    fillStorage(storage, {L"X", L"Y", L"Z"}, 1);
    ASSERT_TRUE(exporter.checkMappedColumns(storage));
    StringList values;
    std::vector<int> columns;
    exporter.getValuesWithColumns(values, columns, L"M", *storage.getRecord(0));
    EXPECT_EQ(values, (StringList{L"Z1", L"X1"}));
    // The file names Z before X, so the indexes are 2 and 0. Table order would have given 0 and 2.
    EXPECT_EQ(columns, (std::vector<int>{2, 0}));
}

TEST(ExporterMapping, SaveAndLoadRoundTripAndFailedSaveKeepsOldFile)
{
    TESTING::ScratchFolder folder;
    const UTILITIES::FileName file(folder.path("map.xml"));
    // The value ü&< needs both a non-ASCII encoding and XML escaping, and A appears twice because
    // repeated elements must survive the round trip.
    const ExporterMapping mapping{{L"B", L"ü&<"}, {L"A", L"x"}, {L"A", L"y"}};
    ASSERT_TRUE(Exporter::saveMapping(file, mapping));
    ExporterMapping loaded;
    ASSERT_TRUE(Exporter::loadMapping(file, loaded));
    EXPECT_EQ(loaded, mapping);

    // An empty mapping leaves the file as it is.
    const std::string before = folder.read("map.xml");
    EXPECT_TRUE(Exporter::saveMapping(file, {}));
    EXPECT_EQ(folder.read("map.xml"), before);

    String error;
    // The subfolder none does not exist, so the file cannot be created and the error text must be
    // filled.
    EXPECT_FALSE(
        Exporter::saveMapping(UTILITIES::FileName(folder.path("none/map.xml")), mapping, &error));
    EXPECT_FALSE(error.empty());

    EXPECT_FALSE(
        Exporter::loadMapping(UTILITIES::FileName(folder.path("none.xml")), loaded, &error));
    EXPECT_EQ(error, L"File " + folder.path("none.xml") +
                         L" is not a valid exporter mapping file. Error Unable to open file");
    // loaded still held the three entries from the successful load, so a failed load has to clear
    // its output.
    EXPECT_TRUE(loaded.empty());
}

TEST(ExporterRegistry, CreatedInstancesBelongToTheCaller)
{
    TESTING::registerTestElements();
    Exporter* prototype = getExporterPrototype(TestExporter::TYPE_KEY);
    ASSERT_NE(prototype, nullptr);
    std::unique_ptr<Exporter> first(createExporter(TestExporter::TYPE_KEY));
    std::unique_ptr<Exporter> second(createExporter(TestExporter::TYPE_KEY));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), prototype);
    // Deleting a created instance must not affect the prototype, which the registry keeps
    // separately and callers must not delete.
    second.reset();
    EXPECT_EQ(getExporterPrototype(TestExporter::TYPE_KEY), prototype);
    EXPECT_EQ(createExporter(L"unknown"), nullptr);
    EXPECT_EQ(first->getSourceSelectionMode(), SOURCE_NONE_WITHOUT_PARAMETERS);
    EXPECT_EQ(first->getSettings().getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA),
              L"XML Files (*.xml);;All files (*.*)");
}
