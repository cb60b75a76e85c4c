/*
 * Checks how ValueText turns numbers and date-times into text and back. Numbers keep the decimal
 * point whatever the process locale says, and a double comes back as the same value. Date-times
 * are read in several ISO-like forms, and other text is refused through a false result.
 */
#include "sqlapi/ValueText.h"

#include <gtest/gtest.h>

#include <locale>

using SQLAPI::ValueText;

namespace
{
// Switches the process to German number formats (decimal comma) for the test's lifetime.
class GermanLocale
{
public:
    GermanLocale() : m_previous(std::locale())
    {
        // The std::locale constructor throws runtime_error when the system lacks the named locale;
        // m_active then stays false and the global locale is unchanged.
        try
        {
            std::locale::global(std::locale("de_DE.UTF-8"));
            m_active = true;
        }
        catch (const std::runtime_error&)
        {
        }
    }
    ~GermanLocale() { std::locale::global(m_previous); }
    bool active() const { return m_active; }

private:
    std::locale m_previous;
    bool m_active = false;
};
} // namespace

TEST(ValueText, NumbersUseTheDecimalPointUnderAGermanLocale)
{
    GermanLocale german;
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (scripts/install-deps.sh)";
    EXPECT_EQ(ValueText::formatDouble(1234.5), "1234.5");
    EXPECT_EQ(ValueText::formatDouble(0.1), "0.1");
    double value = 0.0;
    ASSERT_TRUE(ValueText::parseDouble("1234.5", value));
    EXPECT_EQ(value, 1234.5);
    EXPECT_FALSE(ValueText::parseDouble("1234,5", value));
}

TEST(ValueText, DoublesSurviveTheRoundTrip)
{
    // Compared exactly, without tolerance: 1.0 / 3.0 comes back only if its text has enough
    // digits, up to 17.
    for (double d : {0.1, -2.5e-300, 1.0 / 3.0, 4154007.86763974, 1e21})
    {
        double back = 0.0;
        ASSERT_TRUE(ValueText::parseDouble(ValueText::formatDouble(d), back));
        EXPECT_EQ(back, d);
    }
}

TEST(ValueText, ReadsTheDatabasesDateTimeForms)
{
    struct Case
    {
        const char* name;
        const char* text;
        SADateTime expected;
    };
    // A zone offset is read but not applied: 13:45:30+01 stays 13:45:30. A fraction counts in
    // nanoseconds, so .25 gives 250000000; a time alone gets the day 1900-01-01; and 44 BC is year
    // -43, as 1 BC is year 0.
    const Case cases[] = {
        {"date", "2024-02-29", SADateTime(2024, 2, 29)},
        {"timestamp", "2024-02-29 13:45:30", SADateTime(2024, 2, 29, 13, 45, 30)},
        {"fraction", "2024-02-29 13:45:30.25", SADateTime(2024, 2, 29, 13, 45, 30, 250000000)},
        {"zone offset", "2024-02-29 13:45:30+01", SADateTime(2024, 2, 29, 13, 45, 30)},
        {"zone with minutes", "2024-02-29T13:45:30.5-05:30",
         SADateTime(2024, 2, 29, 13, 45, 30, 500000000)},
        {"time of day", "07:08:09", SADateTime(1900, 1, 1, 7, 8, 9)},
        {"before Christ", "0044-03-15 BC", SADateTime(-43, 3, 15)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SADateTime value;
        ASSERT_TRUE(ValueText::parseDateTime(c.text, value));
        EXPECT_EQ(value, c.expected);
    }
}

TEST(ValueText, RejectsWhatIsNoDateTime)
{
    for (const char* text : {"", "abc", "2024-13-01", "2024-02-29 25", "infinity", "29.02.2024"})
    {
        SCOPED_TRACE(text);
        SADateTime value;
        EXPECT_FALSE(ValueText::parseDateTime(text, value));
    }
}

TEST(ValueText, WritesDateTimesInIsoForm)
{
    // Without a fraction the text ends at the seconds; a fraction of 250000000 is written with all
    // nine digits.
    EXPECT_EQ(ValueText::formatDateTime(SADateTime(2024, 2, 9, 3, 4, 5)), "2024-02-09 03:04:05");
    EXPECT_EQ(ValueText::formatDateTime(SADateTime(2024, 2, 9, 3, 4, 5, 250000000)),
              "2024-02-09 03:04:05.250000000");
}
