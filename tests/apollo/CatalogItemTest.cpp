/*
 * Checks how catalogue items are written to JSON and read back, without any server. The tests fill
 * an item's public fields through setValue, call toJson with a flag that tells an update from an
 * add, and compare either single members or the whole text from writeJson. That text has sorted
 * keys and ends in a line end, so complete strings can be compared. Where toJson refuses an item,
 * the reason is fetched from the same item with getErrorMessage. Round trips hand the result to
 * fromJson on a second, fresh item, so nothing can survive merely by staying in the first.
 */
#include "apollo/CatalogItem.h"

#include "apollo/AggregateItem.h"
#include "apollo/CoverageItem.h"
#include "apollo/GranuleItem.h"
#include "utilities/JsonHelpers.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

using namespace APOLLO_LIB;
using UTILITIES::String;

namespace
{
// Text that does not parse is reported as a failure together with the text, but the test runs on
// with whatever value then holds: a function that returns a value cannot use the ASSERT macros,
// which return nothing.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(UTILITIES::parseJson(text, value)) << text;
    return value;
}

// Takes the day first, so dateTime(3, 2, 2012, 10, 5, 7.0) is 3 February 2012, 10:05:07. Both
// parts are marked as set; tests that need a date or a time alone build the DateTime themselves.
UTILITIES::DateTime dateTime(int day, int month, int year, int hours, int minutes, double seconds)
{
    UTILITIES::DateTime value;
    value.m_date.setValue(UTILITIES::Date(day, month, year));
    value.m_time.setValue(UTILITIES::Time(hours, minutes, seconds));
    return value;
}
} // namespace

TEST(CatalogItem, WithoutNameFailsForAddingAndForUpdating)
{
    // The name is required whichever operation is asked for. The title is set to show that another
    // text field does not stand in for it.
    for (bool forUpdate : {false, true})
    {
        SCOPED_TRACE(forUpdate ? "update" : "add");
        CatalogItem item;
        item.m_title.setValue(L"Titel");
        Json::Value value;
        EXPECT_FALSE(item.toJson(value, forUpdate));
        EXPECT_EQ(item.getErrorMessage(), L"Catalog element has no 'name'.");
    }
}

TEST(CatalogItem, WritesMetadataByValueTypeEachInKeyOrder)
{
    // The keys are set out of order and with mixed types, so that the expected text can only come
    // from grouping: texts x and z first, then the integers c and y, the real a and the boolean b,
    // with keys sorted inside each group and not across groups.
    CatalogItem item;
    item.m_name.setValue(L"n");
    item.setMetadata(L"b", true);
    // A plain wide literal has to end up among the texts. A pointer converts to bool in preference
    // to a class such as String, so the overloads of setMetadata must take literals explicitly;
    // otherwise z would be written as true.
    item.setMetadata(L"z", L"text");
    item.setMetadata(L"a", 2.5);
    item.setMetadata(L"y", 7);
    item.setMetadata(L"x", String(L"äöü"));
    item.setMetadata(L"c", -3);
    Json::Value value;
    ASSERT_TRUE(item.toJson(value, true));
    EXPECT_EQ(UTILITIES::writeJson(value["metadata"]),
              "[{\"key\":\"x\",\"value\":\"\\u00e4\\u00f6\\u00fc\"},{\"key\":\"z\",\"value\":"
              "\"text\"},{\"key\":\"c\",\"value\":-3},{\"key\":\"y\",\"value\":7},{\"key\":\"a\","
              "\"value\":2.5},{\"key\":\"b\",\"value\":true}]\n");
    // A field that was never set leaves no key at all, which differs from one set to an empty
    // value.
    EXPECT_FALSE(value.isMember("userRights"));
}

TEST(CatalogItem, SetButEmptyUserRightsAreWrittenAsNull)
{
    CatalogItem item;
    item.m_name.setValue(L"n");
    // Set but empty is a state of its own: the key is present and its value is null, neither left
    // out nor an empty array.
    item.m_userRights.setValue({});
    Json::Value value;
    ASSERT_TRUE(item.toJson(value, false));
    ASSERT_TRUE(value.isMember("userRights"));
    EXPECT_TRUE(value["userRights"].isNull());
}

TEST(CatalogItem, ReadsMetadataOfKnownValueTypesOnly)
{
    CatalogItem item;
    ASSERT_TRUE(item.fromJson(
        parse(R"({"name":"n","title":"T","tags":["a","b"],"type":"Ignored","metadata":[)"
              R"({"key":"s","value":"text"},{"key":"i","value":-5},{"key":"r","value":1.5},)"
              R"({"key":"b","value":false},{"key":"u","value":18446744073709551615},)"
              R"({"key":"big","value":5000000000},{"key":"o","value":{}}]})")));
    EXPECT_EQ(item.m_name.m_value, L"n");
    EXPECT_EQ(item.m_title.m_value, L"T");
    EXPECT_FALSE(item.m_description.m_isSet);
    EXPECT_EQ(item.m_tags.m_value, (UTILITIES::StringList{L"a", L"b"}));
    // The type in the JSON was "Ignored"; an item's type name comes from its class and reading
    // does not change it.
    EXPECT_EQ(item.getTypeName(), L"CatalogItem");
    EXPECT_EQ(item.m_textMetadata.m_value.at(L"s"), L"text");
    EXPECT_EQ(item.m_intMetadata.m_value.at(L"i"), -5);
    EXPECT_DOUBLE_EQ(item.m_realMetadata.m_value.at(L"r"), 1.5);
    EXPECT_FALSE(item.m_boolMetadata.m_value.at(L"b"));
    // These values fit none of the kinds looked up here: 18446744073709551615 is the largest
    // unsigned 64-bit number, 5000000000 exceeds the 32-bit limit of 2147483647, and the last is
    // an object. They are dropped without failing fromJson, and the large numbers are not turned
    // into reals either.
    for (const wchar_t* skipped : {L"u", L"big", L"o"})
    {
        SCOPED_TRACE(UTILITIES::wideToNarrow(skipped));
        EXPECT_EQ(item.m_intMetadata.m_value.count(skipped), 0u);
        EXPECT_EQ(item.m_realMetadata.m_value.count(skipped), 0u);
        EXPECT_EQ(item.m_textMetadata.m_value.count(skipped), 0u);
    }
}

TEST(CatalogItem, CopyKeepsItsOwnTypeAndNoErrorText)
{
    GranuleItem source;
    source.m_title.setValue(L"t");
    Json::Value ignored;
    // Called only to leave an error text in source, which has no name. The copy must take over the
    // fields but not that text.
    ASSERT_FALSE(source.toJson(ignored, true));
    GranuleItem copy(source);
    EXPECT_EQ(copy.getTypeName(), L"GranuleItem");
    EXPECT_EQ(copy.m_title.m_value, L"t");
    EXPECT_TRUE(copy.getErrorMessage().empty());
}

TEST(CoverageItem, AddingNeedsAParentAndItsMessageWins)
{
    CoverageItem item;
    Json::Value value;
    // Both name and parent are missing here, and the parent is the one reported. An update needs
    // no parent, so the name alone is enough further down.
    EXPECT_FALSE(item.toJson(value, false));
    EXPECT_EQ(item.getErrorMessage(), L"Catalog element has no 'parent', needed for adding.");
    item.m_name.setValue(L"n");
    EXPECT_TRUE(item.toJson(value, true));
}

TEST(CoverageItem, WritesOnlyTheFieldsThatAreSet)
{
    CoverageItem item;
    item.m_name.setValue(L"cov");
    item.m_parent.setValue(L"root");
    item.m_wmsEnable.setValue(true);
    Json::Value value;
    ASSERT_TRUE(item.toJson(value, true));
    // The type is written although no field was set for it, as it comes from the class. Fields
    // left unset, such as the footprint, do not appear.
    EXPECT_EQ(UTILITIES::writeJson(value),
              "{\"name\":\"cov\",\"parent\":\"root\",\"type\":\"CoverageItem\",\"wmsEnable\":"
              "true}\n");
}

TEST(CoverageItem, TemporalExtentAndFootprintRoundTrip)
{
    CoverageItem item;
    item.m_name.setValue(L"cov");
    item.m_parent.setValue(L"root");
    item.m_temporalExtent.setValue(
        {dateTime(3, 2, 2012, 10, 5, 7.0), dateTime(4, 2, 2012, 0, 0, 0)});
    UTILITIES::Line2D footprint;
    footprint.addPoint(UTILITIES::Point2D(7.0, 50.0));
    footprint.addPoint(UTILITIES::Point2D(7.5, 50.5));
    footprint.setClosed(true);
    footprint.setEPSGCode(4326);
    item.m_footprint.setValue(footprint);
    Json::Value value;
    ASSERT_TRUE(item.toJson(value, false));
    // The key is spelled temporalExtend, unlike the member. Numbers carry no leading zeros, so
    // 10:05:07 becomes 10:5:7, and the reader has to accept that form.
    EXPECT_EQ(UTILITIES::writeJson(value["temporalExtend"]["co_te_start_date"]),
              "{\"date\":\"3.2.2012 10:5:7\",\"format\":\"dd.MM.yyyy HH:mm:ss\",\"zone\":"
              "\"Europe/Berlin\"}\n");
    EXPECT_EQ(value["footprint"]["type"].asString(), "Line2D");

    CoverageItem read;
    // Goes through text and back, so that reading starts from what would be transmitted and not
    // from the tree toJson built.
    ASSERT_TRUE(read.fromJson(parse(UTILITIES::writeJson(value))));
    ASSERT_TRUE(read.m_temporalExtent.m_isSet);
    EXPECT_EQ(read.m_temporalExtent.m_value.first.m_date.m_value, UTILITIES::Date(3, 2, 2012));
    EXPECT_EQ(read.m_temporalExtent.m_value.first.m_time.m_value, UTILITIES::Time(10, 5, 7.0));
    EXPECT_EQ(read.m_temporalExtent.m_value.second.m_date.m_value, UTILITIES::Date(4, 2, 2012));
    ASSERT_TRUE(read.m_footprint.m_isSet);
    EXPECT_EQ(read.m_footprint.m_value.getNumberOfPoints(), 2u);
    EXPECT_TRUE(read.m_footprint.m_value.isClosed());
    EXPECT_EQ(read.m_parent.m_value, L"root");
}

TEST(GranuleItem, AddingWithoutNameTakesTheFileBaseName)
{
    GranuleItem item;
    item.m_parent.setValue(L"flight");
    // A path with backslashes must be split as well: C:\img\a1.ecw gives the name a1. toJson
    // stores that name in the item itself, so the caller sees it afterwards, while the path is
    // written unchanged.
    item.m_granuleFile.setValue(UTILITIES::FileName(L"C:\\img\\a1.ecw"));
    Json::Value value;
    ASSERT_TRUE(item.toJson(value, false)) << UTILITIES::wideToNarrow(item.getErrorMessage());
    EXPECT_EQ(item.m_name.m_value, L"a1");
    EXPECT_EQ(value["name"].asString(), "a1");
    EXPECT_EQ(value["co_file_uri"].asString(), "C:\\img\\a1.ecw");
    EXPECT_EQ(value["type"].asString(), "GranuleItem");
    // An add without rights of its own writes three default entries. They go into the JSON only;
    // the item's field stays unset, as checked below.
    EXPECT_EQ(UTILITIES::writeJson(value["userRights"]),
              "[{\"deleteRight\":true,\"manageRight\":true,\"readRight\":true,\"updateRight\":true,"
              "\"user\":\"esp_administrator\"},{\"deleteRight\":true,\"manageRight\":true,"
              "\"readRight\":true,\"updateRight\":true,\"user\":\"esp_data_manager\"},"
              "{\"deleteRight\":false,\"manageRight\":false,\"readRight\":true,\"updateRight\":"
              "false,\"user\":\"esp_consumer\"}]\n");
    EXPECT_FALSE(item.m_userRights.m_isSet);
}

TEST(GranuleItem, RequiredFieldsDependOnTheOperation)
{
    const struct
    {
        const char* name;
        bool forUpdate;
        bool withFile;
        bool withName;
        const wchar_t* error;
    } cases[] = {
        {"add without file", false, false, true,
         L"Granule element has no 'granuleURI', needed for adding."},
        {"update without name", true, true, false,
         L"Granule element has no 'name', needed for an update."},
        {"add without parent", false, true, true,
         L"Catalog element has no 'parent', needed for adding."},
    };
    // No case sets a parent, so the first one also fixes an order: with file and parent both
    // missing, the file is reported.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GranuleItem item;
        if (c.withFile)
            item.m_granuleFile.setValue(UTILITIES::FileName(L"/data/a1.tif"));
        if (c.withName)
            item.m_name.setValue(L"a1");
        Json::Value value;
        EXPECT_FALSE(item.toJson(value, c.forUpdate));
        EXPECT_EQ(item.getErrorMessage(), c.error);
    }
}

TEST(GranuleItem, UpdateCarriesNoDefaultUserRights)
{
    GranuleItem item;
    item.m_name.setValue(L"a1");
    item.m_qualityValue.setValue(3);
    Json::Value value;
    ASSERT_TRUE(item.toJson(value, true));
    // The defaults belong to adding. In an update they would replace rights the caller never
    // mentioned, and a missing file is no error there.
    EXPECT_FALSE(value.isMember("userRights"));
    EXPECT_FALSE(value.isMember("co_file_uri"));
    EXPECT_EQ(value["ir_quality_value"].asInt(), 3);
}

TEST(GranuleItem, DateTimesAreWrittenWithWholeSecondsAndReadBack)
{
    const struct
    {
        const char* name;
        double seconds;
        const char* written;
        double read;
    } cases[] = {
        {"whole", 7.0, "3.2.2012 10:5:7", 7.0},
        {"fraction", 7.5, "3.2.2012 10:5:7", 7.0},
        {"almost a minute", 59.7, "3.2.2012 10:5:59", 59.0},
        {"tiny", 0.0001, "3.2.2012 10:5:0", 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GranuleItem item;
        item.m_name.setValue(L"a1");
        item.m_acquisitionDate.setValue(dateTime(3, 2, 2012, 10, 5, c.seconds));
        Json::Value value;
        ASSERT_TRUE(item.toJson(value, true));
        EXPECT_EQ(value["ir_acq_date"]["date"].asString(), c.written);
        GranuleItem read;
        ASSERT_TRUE(read.fromJson(value));
        ASSERT_TRUE(read.m_acquisitionDate.m_value.m_time.m_isSet);
        EXPECT_DOUBLE_EQ(read.m_acquisitionDate.m_value.m_time.m_value.m_seconds, c.read);
    }
}

TEST(GranuleItem, DatesWithOnePartAreWrittenButNotReadBack)
{
    GranuleItem item;
    item.m_name.setValue(L"a1");
    UTILITIES::DateTime dateOnly;
    dateOnly.m_date.setValue(UTILITIES::Date(17, 5, 2010));
    item.m_availabilityDate.setValue(dateOnly);
    UTILITIES::DateTime timeOnly;
    timeOnly.m_time.setValue(UTILITIES::Time(9, 30, 0));
    item.m_lastModificationDate.setValue(timeOnly);
    // Set, but with neither date nor time: written as null, and null is read back as a field that
    // is not set. With one part only, the format shrinks to that part.
    item.m_acquisitionDate.setValue(UTILITIES::DateTime());
    Json::Value value;
    ASSERT_TRUE(item.toJson(value, true));
    EXPECT_EQ(UTILITIES::writeJson(value["ir_avail_date"]),
              "{\"date\":\"17.5.2010\",\"format\":\"dd.MM.yyyy\",\"zone\":\"Europe/Berlin\"}\n");
    EXPECT_EQ(UTILITIES::writeJson(value["ir_last_modif_date"]),
              "{\"date\":\"9:30:0\",\"format\":\"HH:mm:ss\",\"zone\":\"Europe/Berlin\"}\n");
    EXPECT_TRUE(value.isMember("ir_acq_date"));
    EXPECT_TRUE(value["ir_acq_date"].isNull());

    GranuleItem read;
    ASSERT_TRUE(read.fromJson(value));
    // Present, so set, but neither part could be read.
    EXPECT_TRUE(read.m_availabilityDate.m_isSet);
    EXPECT_FALSE(read.m_availabilityDate.m_value.m_date.m_isSet);
    EXPECT_TRUE(read.m_lastModificationDate.m_isSet);
    EXPECT_FALSE(read.m_lastModificationDate.m_value.m_time.m_isSet);
    EXPECT_FALSE(read.m_acquisitionDate.m_isSet);
}

TEST(AggregateItem, WritesAndReadsEPSGCodeAndNullValue)
{
    AggregateItem item;
    item.m_name.setValue(L"flight");
    item.m_parent.setValue(L"root");
    item.m_epsg.setValue(31468);
    // Zero is a proper null value. It must be written and come back as set, not be taken for a
    // missing field.
    item.m_nullValue.setValue(0);
    Json::Value value;
    ASSERT_TRUE(item.toJson(value, false));
    EXPECT_EQ(value["epsg"].asInt(), 31468);
    EXPECT_EQ(value["nullValue"].asInt(), 0);
    AggregateItem read;
    ASSERT_TRUE(read.fromJson(value));
    EXPECT_EQ(read.m_epsg.m_value, 31468);
    EXPECT_TRUE(read.m_nullValue.m_isSet);
}
