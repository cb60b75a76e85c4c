/*
 * Stores lists of wide strings and compares what comes back with what went in, first through
 * RecordStore alone and then through DataStorage. Records are added in order and read by index,
 * and whole lists are compared, so a lost empty field, a cut at a NUL or a changed character shows
 * up. The tests also pin down that a failed read returns false and leaves the caller's list as it
 * was.
 */
#include "core/RecordStore.h"

#include "core/DataStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
// Every record read back, one by one into a fresh list.
std::vector<StringList> readAll(const RecordStore& store)
{
    std::vector<StringList> records;
    for (std::size_t i = 0; i < store.size(); ++i)
    {
        StringList fields;
        // EXPECT and not ASSERT, because the ASSERT macros leave with a plain return, which a
        // function returning a value cannot do. After a failed read the list is still added, so
        // positions keep matching the indexes.
        EXPECT_TRUE(store.get(i, fields));
        records.push_back(fields);
    }
    return records;
}

String repeated(const String& piece, std::size_t times)
{
    String text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}
} // namespace

TEST(RecordStore, GivesBackEveryTextAsStored)
{
    struct Case
    {
        const char* name;
        std::vector<StringList> records;
    };
    const String latin1 = L"Gr\u00FC\u00DFe aus M\u00FCnchen \u00FF";
    const String beyondBmp = L"Karte \U0001F5FA \U00010348 Ende";
    // The length 3 is given because a string made from the bare literal would end at the NUL and
    // hold just the a.
    const String controls = String(L"a\0b", 3) + L"\t\r\n\u007F\u0080\u009F";
    // U+00FF is the last character that fits in one byte, U+0100 the first that does not, and
    // U+10FFFF the end of Unicode. The value 0x110000 lies one past that end and 0xD800 is a lone
    // surrogate, so both have to survive as bare numbers.
    const Case cases[] = {
        {"one field", {{L"x"}}},
        {"empty fields", {{L"", L"", L""}, {L"", L"a", L""}, {L"b", L"", L""}}},
        {"empty list", {{}, {L"after"}}},
        {"Latin-1 kept in bytes", {{latin1, L"ASCII"}, {L"\u00E4\u00F6\u00FC", L"\u00C4"}}},
        {"beyond the first 256 characters", {{L"Stra\u00DFe", L"\u20AC 12"}, {L"\u0100"}}},
        {"beyond the basic plane", {{beyondBmp, L"", L"\U0010FFFF"}, {L"plain", beyondBmp}}},
        {"control characters and NUL", {{controls, L"x"}}},
        {"units that are no Unicode", {{String(1, wchar_t(0xD800)), String(1, wchar_t(0x110000))}}},
        {"very long field",
         {{repeated(L"0123456789", 300000), L"short"}, {repeated(L"\u00E9\U0001F600", 100000)}}},
        {"wide and narrow records mixed",
         {{L"a", L"b"}, {L"\u4E2D", L"c"}, {L"d", L"e"}, {L"\u00FC", L"\u0101"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordStore store;
        for (const StringList& record : c.records)
            ASSERT_TRUE(store.append(record));
        EXPECT_EQ(store.size(), c.records.size());
        EXPECT_EQ(readAll(store), c.records);
    }
}

TEST(RecordStore, RecordsAcrossBlockBoundaries)
{
    struct Case
    {
        const char* name;
        std::size_t blockBytes;
        std::size_t blockRecords;
    };
    // With 1 << 20 bytes and 7 records the count is reached first, as seven of the records below
    // come nowhere near 1 MiB; 3000 records then make 428 groups of seven and one of four. With 4
    // bytes even image_1.tif exceeds the limit.
    const Case cases[] = {
        {"blocks full by bytes", 64, 1000},
        {"blocks full by records", 1 << 20, 7},
        {"each record larger than a block", 4, 1000},
        {"one record per block", 1 << 20, 1},
        {"default blocks", RecordStore::DEFAULT_BLOCK_BYTES, RecordStore::DEFAULT_BLOCK_RECORDS},
    };
    std::vector<StringList> records;
    // The first matching branch wins: 0 and 391, which 17 and 23 both divide, become wide records,
    // 23 gives two empty fields, and 101 gives its digits 50 times, so 150 characters.
    for (int i = 0; i < 3000; ++i)
    {
        const String number = std::to_wstring(i);
        // Now and then a wide record, an empty one and one larger than the small blocks.
        if (i % 17 == 0)
            records.push_back({L"\u4E16\u754C" + number, number});
        else if (i % 23 == 0)
            records.push_back({L"", L""});
        else if (i % 101 == 0)
            records.push_back({repeated(number, 50), L"\u00FC"});
        else
            records.push_back({L"image_" + number + L".tif", number});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordStore store(c.blockBytes, c.blockRecords);
        for (const StringList& record : records)
            ASSERT_TRUE(store.append(record));
        ASSERT_EQ(store.size(), records.size());
        EXPECT_EQ(readAll(store), records);
        // Read out of order, into one list that held a longer record before.
        StringList fields{L"left over", L"from before", L"and more"};
        // The index is tested and then lowered, so the body runs from 2999 down to 0. With an
        // unsigned i, a condition i >= 0 would hold forever.
        for (std::size_t i = records.size(); i-- > 0;)
        {
            ASSERT_TRUE(store.get(i, fields));
            ASSERT_EQ(fields, records[i]) << "record " << i;
        }
    }
}

TEST(RecordStore, PastTheEndAndClearing)
{
    RecordStore store(8, 2);
    StringList fields{L"unchanged"};
    EXPECT_FALSE(store.get(0, fields));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store.append({L"r" + std::to_wstring(i)}));
    EXPECT_FALSE(store.get(5, fields));
    EXPECT_EQ(fields, StringList{L"unchanged"});
    EXPECT_TRUE(store.get(4, fields));
    EXPECT_EQ(fields, StringList{L"r4"});

    // Clearing starts the numbering again, so the next record is found at index 0.
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_FALSE(store.get(0, fields));
    ASSERT_TRUE(store.append({L"again"}));
    ASSERT_TRUE(store.get(0, fields));
    EXPECT_EQ(fields, StringList{L"again"});

    RecordStore moved(std::move(store));
    EXPECT_EQ(moved.size(), 1u);
    ASSERT_TRUE(moved.get(0, fields));
    EXPECT_EQ(fields, StringList{L"again"});
}

TEST(DataStorage, KeepsEveryRecordReadOutInBothForms)
{
    DataStorage storage;
    ValidatorList validators;
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    storage.setColumns({L"A", L"B"}, std::move(validators));

    // An importer fills one list again and again; the storage keeps its own text.
    std::vector<StringList> expected;
    StringList row;
    for (int i = 0; i < 200000; ++i)
    {
        row = {L"Bild " + std::to_wstring(i), i % 1000 == 0 ? L"\U0001F4F7" : L"M\u00FCnchen"};
        ASSERT_TRUE(storage.addRecord(row));
        // Keeps 201 of the 200000 rows, the last being row 199400. Since expected[k] is row k *
        // 997, the loop below has to use the same factor.
        if (i % 997 == 0)
            expected.push_back(row);
    }
    row = {L"changed", L"after"};
    ASSERT_EQ(storage.getRecordCount(), 200000u);

    Record record;
    for (std::size_t k = 0; k < expected.size(); ++k)
    {
        const std::size_t index = k * 997;
        ASSERT_TRUE(storage.getRecord(index, record));
        EXPECT_EQ(record, expected[k]);
        const StoredRecord stored = storage.getRecord(index);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, expected[k]);
        EXPECT_EQ(stored->size(), 2u);
    }
    // A temporary's record is handed over and outlives it.
    const Record& last = *storage.getRecord(199999);
    EXPECT_EQ(last, (StringList{L"Bild 199999", L"M\u00FCnchen"}));
    EXPECT_FALSE(storage.getRecord(200000));
    EXPECT_FALSE(storage.getRecord(200000, record));
    // The failed read must not touch record, which still holds row 199400 from the last pass of
    // the loop.
    EXPECT_EQ(record, expected.back());
}
