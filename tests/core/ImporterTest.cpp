/*
 * Drives a test importer over named in-memory sources and checks the protocol lines, status texts,
 * closed sources and stored records. ImportDriver resets the shared source table and creates a
 * fresh importer for each test; a test then passes sourceFile parameters to importData, which
 * works through the sources in the given order. The registry tests at the end check prototype
 * lookup, creation by key and the sorting of keys.
 */
#include "TestElements.h"

#include "support/RecordingProtocol.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ORVANE;
using TESTING::RecordingProtocol;
using TESTING::TestImporter;
using UTILITIES::String;

namespace
{
// Keeps what the importer reports so that tests can compare it. The using declaration keeps the
// base class's other setStatus overloads visible, which the override would otherwise hide.
class RecordingProgress : public UTILITIES::ProgressHandler
{
public:
    using ProgressHandler::setStatus;
    void setStatus(std::wstring status) override { statuses.push_back(status); }
    void updateProgress(std::uint32_t percent) override { progress.push_back(percent); }
    std::vector<std::wstring> statuses;
    std::vector<std::uint32_t> progress;
};

class ImportDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TESTING::registerTestElements();
        // s_sources is static and outlives each test. Assigning the whole table here removes the
        // entries that earlier tests added.
        TestImporter::s_sources = {
            {L"one", {L"1;a", L"2;b"}},
            {L"three", {L"3;c"}},
        };
        importer.reset(static_cast<TestImporter*>(createImporter(TestImporter::TYPE_KEY)));
        ASSERT_NE(importer, nullptr);
        // Rows are split at semicolons into an int column A and a string column B, so a row whose
        // first part is not a number is rejected.
        importer->getSettings().setValue(L"columns", L"A:int;B:string", true);
        importer->setProtocol(&protocol);
        importer->setProgressHandler(&progress);
    }

    RecordingProtocol protocol;
    RecordingProgress progress;
    // Declared after protocol and progress, so it is destroyed while the objects it points to
    // still exist.
    std::unique_ptr<TestImporter> importer;
    DataStorage storage;
};
} // namespace

TEST_F(ImportDriver, StopsAtFirstSourceThatCannotBeOpened)
{
    protocol.setLevel(UTILITIES::Protocol::EXTENDED_OUTPUT);
    // The missing source stands in the middle: one is opened and closed, and three is never tried.
    // The two records already read stay in storage, but the import is marked incomplete, the state
    // in which an exporter refuses the table.
    const RunParameters parameters{
        {L"sourceFile", L"one"}, {L"sourceFile", L"missing"}, {L"sourceFile", L"three"}};
    EXPECT_FALSE(importer->importData(parameters, storage));
    EXPECT_EQ(protocol.texts(), (std::vector<std::string>{
                                    "Data storage initialised.",
                                    "3 data sources provided.",
                                    "Data source one opened.",
                                    "Data source one closed.",
                                    "Data source missing cannot be opened.",
                                    "2 data sets read and validated!",
                                }));
    EXPECT_EQ(importer->m_closed, std::vector<String>{L"one"});
    EXPECT_EQ(storage.getRecordCount(), 2u);
    EXPECT_FALSE(storage.isImportComplete());
}

TEST_F(ImportDriver, SummaryLinesUseSingularForOne)
{
    // The second row fails because x is not an int. A rejected row is left out of the count
    // without failing the import, which leaves exactly one.
    TestImporter::s_sources[L"single"] = {L"9;z", L"x;bad"};
    EXPECT_TRUE(importer->importData({{L"sourceFile", L"single"}}, storage));
    // Opening and closing lines belong to the extended output.
    EXPECT_FALSE(protocol.contains("Data source single opened."));
    EXPECT_TRUE(protocol.contains("1 data source provided."));
    EXPECT_TRUE(protocol.contains("1 data set read and validated!"));
    EXPECT_TRUE(storage.isImportComplete());

    protocol.lines.clear();
    // A source without lines still opens and imports successfully, and zero takes the plural form.
    TestImporter::s_sources[L"empty"] = {};
    EXPECT_TRUE(importer->importData({{L"sourceFile", L"empty"}}, storage));
    EXPECT_TRUE(protocol.contains("0 data sets read and validated!"));
}

TEST_F(ImportDriver, MissingSourceParameterFailsBeforeAnySourceAndClearsOldRecords)
{
    ASSERT_TRUE(importer->importData({{L"sourceFile", L"one"}}, storage));
    ASSERT_EQ(storage.getRecordCount(), 2u);
    protocol.lines.clear();

    EXPECT_FALSE(importer->importData({{L"other", L"x"}}, storage));
    // The last line reports 0 although the table held two records from the first import, so a
    // failed start must not leave old records behind.
    EXPECT_EQ(protocol.texts(), (std::vector<std::string>{
                                    "Initialisation of dynamic data failed.!",
                                    "Dynamic data sourceFile not found.",
                                    "0 data sets read and validated!",
                                }));
    EXPECT_FALSE(storage.isImportComplete());
}

TEST_F(ImportDriver, CancelWhileLoadingSkipsClosingAndRemainingSources)
{
    // The importer cancels after one line, leaving one record. Cancelling is not an error, so
    // importData returns true, but the current source is not closed and three is not opened.
    importer->m_cancelAfterLines = 1;
    EXPECT_TRUE(
        importer->importData({{L"sourceFile", L"one"}, {L"sourceFile", L"three"}}, storage));
    EXPECT_TRUE(importer->m_closed.empty());
    EXPECT_EQ(protocol.texts().back(), "Import canceled");
    EXPECT_EQ(storage.getRecordCount(), 1u);
}

TEST_F(ImportDriver, ReportsStatusOfEachStep)
{
    ASSERT_TRUE(importer->importData({{L"sourceFile", L"one"}}, storage));
    // With a single source each step reports once, so the list also fixes the order of the steps.
    EXPECT_EQ(progress.statuses, (std::vector<std::wstring>{
                                     L"Initialise data storage ...",
                                     L"Opening data source ...",
                                     L"Loading data from data source ...",
                                     L"Closing data source ...",
                                 }));
}

TEST_F(ImportDriver, RecordProgressThinsOutWithTheCount)
{
    std::vector<std::size_t> reported;
    for (std::size_t count = 1; count <= 12000; ++count)
    {
        // Clearing before each call ties any recorded update to the current count.
        progress.progress.clear();
        importer->reportRecordProgress(count);
        if (!progress.progress.empty())
            reported.push_back(count);
    }
    // Every count is reported up to 500, then every tenth up to 5000, then every thousandth. The
    // steps join without gaps: 500 is followed by 510, and 5000 by 6000.
    std::vector<std::size_t> expected;
    for (std::size_t n = 1; n <= 500; ++n)
        expected.push_back(n);
    for (std::size_t n = 510; n <= 5000; n += 10)
        expected.push_back(n);
    for (std::size_t n = 6000; n <= 12000; n += 1000)
        expected.push_back(n);
    EXPECT_EQ(reported, expected);
}

TEST(ImporterRegistry, FirstRegisteredPrototypeWinsAndKeysAreSorted)
{
    TESTING::registerTestElements();
    Importer* prototype = getImporterPrototype(TestImporter::TYPE_KEY);
    ASSERT_NE(prototype, nullptr);
    {
        // Constructing and destroying another instance of the same type must neither replace nor
        // remove the registered prototype.
        TestImporter second;
        EXPECT_EQ(getImporterPrototype(TestImporter::TYPE_KEY), prototype);
    }
    // Destroying a working instance leaves the prototype registered.
    EXPECT_EQ(getImporterPrototype(TestImporter::TYPE_KEY), prototype);
    EXPECT_EQ(createImporter(L"no such importer"), nullptr);
    EXPECT_EQ(getImporterDisplayName(TestImporter::TYPE_KEY), L"Test source");
    EXPECT_EQ(getImporterDynamicDataNames(TestImporter::TYPE_KEY),
              UTILITIES::StringList{L"sourceFile"});
    EXPECT_EQ(getImporterDynamicDataElement(L"nope", L"sourceFile"), nullptr);
    const DynamicDataElement* element =
        getImporterDynamicDataElement(TestImporter::TYPE_KEY, L"sourceFile");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_label, L"Source files/direcories for import");

    const UTILITIES::StringList keys = getImporterTypeKeys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(ImporterRegistry, KeysSortByCodeUnitWhateverTheCreationOrder)
{
    // Registers itself under the given key, so its lifetime decides how long the key exists.
    struct Named : TestImporter
    {
        explicit Named(const String& key) { registerImporter(key, this, &TestImporter::create); }
    };
    {
        // Keys of their own, so that real importers registered in the same process do not interfere.
        Named fileDir(L"Test File/Dir");
        Named csv(L"Test CSV");
        Named database(L"Test Database");
        UTILITIES::StringList keys = getImporterTypeKeys();
        const auto csvAt = std::find(keys.begin(), keys.end(), L"Test CSV");
        const auto dbAt = std::find(keys.begin(), keys.end(), L"Test Database");
        const auto dirAt = std::find(keys.begin(), keys.end(), L"Test File/Dir");
        // Checking dirAt alone is enough: if one of the other keys were absent, its iterator would
        // equal end() and one of the two comparisons would fail.
        ASSERT_NE(dirAt, keys.end());
        EXPECT_LT(csvAt, dbAt);
        EXPECT_LT(dbAt, dirAt);
    }
    // Prototypes that go away leave the registry.
    EXPECT_EQ(getImporterPrototype(L"Test CSV"), nullptr);
}
