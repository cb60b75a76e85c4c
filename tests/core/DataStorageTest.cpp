/*
 * Exercises DataStorage, which takes rows of text and checks them against declared columns.
 * setColumns fixes the names and one validator per column; addRecord and checkHeader then measure
 * their input against these and leave a message when they refuse it. Accepted rows and header
 * lines are read back by index. Declaring the columns again starts over with an empty storage.
 */
#include "core/DataStorage.h"

#include <gtest/gtest.h>

using namespace ORVANE;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
void declareIntAndString(DataStorage& storage)
{
    // Validators are matched to columns by position, so the first one belongs to A and the second
    // to B. The list is moved into the storage and must not be used afterwards.
    ValidatorList validators;
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false, {}));
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}));
    storage.setColumns({L"A", L"B"}, std::move(validators));
}
} // namespace

TEST(DataStorage, AddRecordSkipsEmptyRowsAndChecksEveryColumn)
{
    struct Case
    {
        const char* name;
        StringList row;
        bool result;
        std::size_t records;
        String error;
    };
    // A row without values, or with one value that is empty or made of blanks, is skipped: the
    // call succeeds, stores nothing and leaves no message. A tab does not count as blank, so that
    // row reaches the column count check and fails with one value for two columns.
    const Case cases[] = {
        {"no values", {}, true, 0, L""},
        {"one empty value", {L""}, true, 0, L""},
        {"one blank value", {L"   "}, true, 0, L""},
        {"one tab goes through the check", {L"\t"}, false, 0, L"Falsche Anzahl an Spalten!"},
        {"too many values", {L"1", L"x", L"y"}, false, 0, L"Falsche Anzahl an Spalten!"},
        {"too few values", {L"1"}, false, 0, L"Falsche Anzahl an Spalten!"},
        {"valid row", {L"1", L"x"}, true, 1, L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataStorage storage;
        declareIntAndString(storage);
        EXPECT_EQ(storage.addRecord(c.row), c.result);
        EXPECT_EQ(storage.getRecordCount(), c.records);
        EXPECT_EQ(storage.getErrorMessage(), c.error);
    }
}

TEST(DataStorage, RejectedValueLeavesItsValidatorsMessage)
{
    DataStorage storage;
    ValidatorList validators;
    // The types are swapped compared with the helper above, so x passes in the first column and
    // the refusal comes from the second.
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}));
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false, {}));
    auto reference = UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false, {});
    storage.setColumns({L"A", L"B"}, std::move(validators));

    EXPECT_FALSE(storage.addRecord({L"x", L"abc"}));
    // The twin validator must reject the same text first, since its message is read afterwards.
    // This avoids fixing the wording here.
    EXPECT_FALSE(reference->validate(L"abc"));
    EXPECT_EQ(storage.getErrorMessage(), reference->getErrorMessage());
    EXPECT_FALSE(storage.getErrorMessage().empty());
    EXPECT_EQ(storage.getRecordCount(), 0u);
}

TEST(DataStorage, CheckHeaderNamesFirstDifferentValue)
{
    DataStorage storage;
    declareIntAndString(storage);
    EXPECT_TRUE(storage.checkHeader({L"A", L"B"}));
    EXPECT_FALSE(storage.checkHeader({L"B", L"A"}));
    // Both positions differ from A, B, and the message names the first one. The two blanks after
    // the quoted value are part of the expected text.
    EXPECT_EQ(storage.getErrorMessage(), L"Wert 'B'  ist kein gültiger Eintrag für Kopfzeile!");
    EXPECT_FALSE(storage.checkHeader({L"A"}));
    EXPECT_EQ(storage.getErrorMessage(), L"Falsche Anzahl an Spalten in Kopfzeile!");
}

TEST(DataStorage, RecordsHeadersAndClearing)
{
    DataStorage storage;
    declareIntAndString(storage);
    ASSERT_TRUE(storage.addRecord({L"1", L"x"}));
    ASSERT_TRUE(storage.addRecord({L"2", L"y"}));
    storage.addHeaderLine(L"header");
    // Asserted because the next line dereferences the pointer. Index 1 is the second record.
    ASSERT_NE(storage.getRecord(1), nullptr);
    EXPECT_EQ(*storage.getRecord(1), (StringList{L"2", L"y"}));
    // Two records have the indexes 0 and 1, so 2 is the first one out of range and gives null; a
    // header line out of range gives empty text.
    EXPECT_EQ(storage.getRecord(2), nullptr);
    EXPECT_EQ(storage.getHeaderLine(0), L"header");
    EXPECT_EQ(storage.getHeaderLine(1), L"");

    // Setting the columns again drops records and header lines and replaces the validators: two
    // remain, not four.
    declareIntAndString(storage);
    EXPECT_EQ(storage.getRecordCount(), 0u);
    EXPECT_TRUE(storage.getHeaderLines().empty());
    EXPECT_EQ(storage.getColumnValidators().size(), 2u);
}
