/*
 * Checks that date and time values keep "not set" apart from zero, since a stored 0 or midnight is
 * a valid value, and that dates print as day.month.year.
 */
#include "utilities/DateTime.h"

#include <gtest/gtest.h>

using namespace UTILITIES;

TEST(ItemTemplate, StoredZeroIsAKnownValue)
{
    ItemTemplate<int> item;
    EXPECT_FALSE(item.m_isSet);
    EXPECT_EQ(item.setValue(0), 0);
    EXPECT_TRUE(item.m_isSet);
    EXPECT_EQ(item.m_value, 0);
}

TEST(DateTime, DefaultHasNeitherPartAndCopiesState)
{
    DateTime empty;
    EXPECT_FALSE(empty.m_date.m_isSet);
    EXPECT_FALSE(empty.m_time.m_isSet);

    DateTime timeOnly;
    timeOnly.m_time.setValue(Time(12, 30, 1.5));
    DateTime copy;
    // The target gets a date first, so the assignment has to take over the unset state and not
    // just the values that are set.
    copy.m_date.setValue(Date(1, 1, 2000));
    copy = timeOnly;
    EXPECT_FALSE(copy.m_date.m_isSet);
    ASSERT_TRUE(copy.m_time.m_isSet);
    EXPECT_EQ(copy.m_time.m_value, Time(12, 30, 1.5));
}

TEST(Date, PrintsWithoutLeadingZerosAndStartsAtZero)
{
    EXPECT_EQ(Date(3, 2, 2012).toString(), UTXT("3.2.2012"));
    const Date unset;
    EXPECT_EQ(unset.getDay(), 0);
    EXPECT_EQ(unset.getMonth(), 0);
    EXPECT_EQ(unset.getYear(), 0);
    const Time midnight;
    EXPECT_EQ(midnight, Time(0, 0, 0.0));
}
