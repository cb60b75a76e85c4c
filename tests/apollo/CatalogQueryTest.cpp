/*
 * Checks the JSON and SQL that queries and their restrictions produce, again without a server.
 * Restrictions are made by the static functions of CatalogQuery, or directly, and each writes
 * itself through toJson; a query collects them in order and writes its profile separately through
 * writeOptions. The cases concentrate on input that is dropped: missing restrictions, codes
 * outside the tables and value lists that do not match.
 */
#include "apollo/CatalogQuery.h"

#include "apollo/AggregateQuery.h"
#include "apollo/GranuleQuery.h"
#include "utilities/JsonHelpers.h"

#include <gtest/gtest.h>

using namespace APOLLO_LIB;

namespace
{
// Returns the text with sorted keys and a closing line end, which is why the expected strings end
// in \n.
std::string json(const Restriction& restriction)
{
    Json::Value value;
    restriction.toJson(value);
    return UTILITIES::writeJson(value);
}
} // namespace

TEST(CatalogQuery, QueriesNameTheirClassType)
{
    EXPECT_EQ(GranuleQuery().getClassType(), L"GranuleItem");
    EXPECT_EQ(AggregateQuery().getClassType(), L"AggregateItem");
    EXPECT_EQ(AggregateQuery(L"GranuleItem").getClassType(), L"GranuleItem");
}

TEST(CatalogQuery, ProfileDataIsKeptForTheCustomProfileOnly)
{
    GranuleQuery query;
    // Field names given with a profile other than the custom one are accepted but not written.
    query.setProfile(CatalogQuery::PROFILE_MIN, {L"title"});
    Json::Value options;
    query.writeOptions(options);
    EXPECT_EQ(UTILITIES::writeJson(options), "{\"profile\":\"min\"}\n");

    query.setProfile(CatalogQuery::PROFILE_CUSTOM, {L"title", L"ir_acq_date"});
    Json::Value custom;
    query.writeOptions(custom);
    EXPECT_EQ(UTILITIES::writeJson(custom),
              "{\"profile\":\"custom\",\"profileData\":[\"title\",\"ir_acq_date\"]}\n");

    // A query whose profile was never set still writes one, "default".
    Json::Value byDefault;
    GranuleQuery().writeOptions(byDefault);
    EXPECT_EQ(UTILITIES::writeJson(byDefault), "{\"profile\":\"default\"}\n");
}

TEST(CatalogQuery, NameRestrictionComparesTheNameAsText)
{
    auto restriction =
        CatalogQuery::createNameRestriction(L"a%", SimpleRestriction::OPERATION_LIKE);
    // The pattern a% is passed on as it is, and the value carries its data type beside it, since
    // the receiver gets the kind from there.
    EXPECT_EQ(json(*restriction),
              "{\"element\":\"name\",\"operation\":\"like\",\"type\":\"SimpleRestriction\","
              "\"value\":{\"data\":\"a%\",\"dataType\":\"stringValue\"}}\n");
}

TEST(CatalogQuery, LogicRestrictionTakesBothRestrictionsOrNeither)
{
    auto first = CatalogQuery::createNameRestriction(L"a", SimpleRestriction::OPERATION_EQ);
    auto second = CatalogQuery::createNameRestriction(L"b", SimpleRestriction::OPERATION_EQ);
    auto both = CatalogQuery::createLogicRestriction(first, second, LogicRestriction::OPERATION_OR);
    Json::Value value;
    both->toJson(value);
    EXPECT_EQ(value["operation"].asString(), "or");
    EXPECT_EQ(value["r1"]["value"]["data"].asString(), "a");
    EXPECT_EQ(value["r2"]["value"]["data"].asString(), "b");

    // With one side missing the given one is dropped too: r1 is null although first was valid,
    // while the operation is still written.
    auto half =
        CatalogQuery::createLogicRestriction(first, nullptr, LogicRestriction::OPERATION_AND);
    Json::Value halfValue;
    half->toJson(halfValue);
    EXPECT_EQ(halfValue["operation"].asString(), "and");
    EXPECT_TRUE(halfValue["r1"].isNull());
    EXPECT_TRUE(halfValue["r2"].isNull());
}

TEST(CatalogQuery, ParentRestrictionDoublesQuotesInTheName)
{
    // The name is placed inside an SQL text literal, so each quote in it must be doubled or the
    // literal would end early: O'Brien's becomes O''Brien''s.
    auto restriction = CatalogQuery::createParentRestriction(L"O'Brien's maps");
    EXPECT_EQ(restriction->getSQL(),
              "parent_id = (SELECT catalog_item_id FROM catalog_item WHERE name = 'O''Brien''s "
              "maps')");
    EXPECT_EQ(json(*restriction),
              "{\"sql\":\"parent_id = (SELECT catalog_item_id FROM catalog_item WHERE name = "
              "'O''Brien''s maps')\",\"type\":\"SQLRestriction\"}\n");
}

TEST(CatalogQuery, RestrictionsAreWrappedInOrderAndEmptyOnesIgnored)
{
    GranuleQuery query;
    query.addRestriction(CatalogQuery::createParentRestriction(L"flight"));
    // A null restriction is skipped without leaving a gap, so three calls give two entries, in the
    // order they were added. Callers may thus pass on an optional restriction unchecked.
    query.addRestriction(nullptr);
    query.addRestriction(
        CatalogQuery::createNameRestriction(L"a1", SimpleRestriction::OPERATION_EQ));
    const Json::Value& entries = query.getRestrictions();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["restriction"]["type"].asString(), "SQLRestriction");
    EXPECT_EQ(entries[1]["restriction"]["type"].asString(), "SimpleRestriction");
}

TEST(SimpleRestriction, CodesOutsideTheTablesGiveEmptyTexts)
{
    const struct
    {
        const char* name;
        int code;
        std::string operation;
        std::string dataType;
    } cases[] = {
        {"first", 0, "eq", "integerValue"}, {"second", 1, "lt", "doubleValue"},
        {"third", 2, "le", "booleanValue"}, {"fourth", 3, "gt", "dateValue"},
        {"fifth", 4, "ge", "stringValue"},  {"like", 5, "like", ""},
        {"negative", -1, "", ""},           {"beyond", 6, "", ""},
    };
    // One code is looked up in both tables, which differ in length: 5 is still the operation
    // "like" but no longer a data type. Codes below zero or past the end give an empty text and
    // must not read outside the table.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SimpleRestriction::getOperationText(c.code), c.operation);
        EXPECT_EQ(SimpleRestriction::getDataTypeText(c.code), c.dataType);
    }
    EXPECT_EQ(LogicRestriction::getOperationText(2), "");
}

TEST(SQLRestriction, ValuesAreWrittenOnlyWhenBothListsMatch)
{
    SQLRestriction matching("x = ?", {Json::Value(5)}, {SimpleRestriction::DATATYPE_INTEGER});
    EXPECT_EQ(json(matching), "{\"sql\":\"x = ?\",\"type\":\"SQLRestriction\",\"values\":[{"
                              "\"data\":5,\"dataType\":\"integerValue\"}]}\n");
    // One value against no type: the two lists are paired by position, so with unequal lengths the
    // values are left out altogether and the SQL is written alone.
    SQLRestriction mismatched("x = ?", {Json::Value(5)}, {});
    EXPECT_EQ(json(mismatched), "{\"sql\":\"x = ?\",\"type\":\"SQLRestriction\"}\n");
}
