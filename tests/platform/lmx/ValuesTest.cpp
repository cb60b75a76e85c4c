/*
 * Checks how lmx converts between text and boolean, integer and double values. Tables pair an
 * input text with the expected error code and value, and a loop per type runs them through the
 * parser. The target variable is preset to a value the case does not expect, which shows whether
 * the parser wrote to it. Separate checks cover NaN, a locale with a decimal comma, and formatting
 * back to text.
 */
#include "lmx/values.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace lmx;

namespace
{
struct BooleanCase
{
    const char* name;
    const char* text;
    elmx_error code;
    bool value;
};

// The value column is not compared for rejected texts. Matching is case-sensitive, and white space
// around the word is ignored.
const BooleanCase BOOLEAN_CASES[] = {
    {"true", "true", ELMX_OK, true},
    {"one", "1", ELMX_OK, true},
    {"false", "false", ELMX_OK, false},
    {"zero", "0", ELMX_OK, false},
    {"white space around", " \n\ttrue ", ELMX_OK, true},
    {"capitalised", "True", ELMX_BAD_VALUE_FORMAT, false},
    {"yes", "yes", ELMX_BAD_VALUE_FORMAT, false},
    {"empty", "", ELMX_BAD_VALUE_FORMAT, false},
    {"two", "2", ELMX_BAD_VALUE_FORMAT, false},
};

struct IntegerCase
{
    const char* name;
    const char* text;
    elmx_error code;
    long long value;
};

// The largest accepted value is 2^63 - 1; one more must be reported as a format error rather than
// wrap or be clamped.
const IntegerCase INTEGER_CASES[] = {
    {"plain", "42", ELMX_OK, 42},
    {"plus sign", "+7", ELMX_OK, 7},
    {"minus sign", "-12", ELMX_OK, -12},
    {"white space around", "  5\n", ELMX_OK, 5},
    {"largest", "9223372036854775807", ELMX_OK, std::numeric_limits<long long>::max()},
    {"too large", "9223372036854775808", ELMX_BAD_VALUE_FORMAT, 0},
    {"decimal point", "1.0", ELMX_BAD_VALUE_FORMAT, 0},
    {"blank inside", "1 2", ELMX_BAD_VALUE_FORMAT, 0},
    {"two signs", "+-1", ELMX_BAD_VALUE_FORMAT, 0},
    {"sign only", "-", ELMX_BAD_VALUE_FORMAT, 0},
    {"empty", "", ELMX_BAD_VALUE_FORMAT, 0},
};

struct DoubleCase
{
    const char* name;
    const char* text;
    elmx_error code;
    double value;
};

// Infinity is accepted only in the XML Schema spelling INF, so the forms that C's strtod would
// also take, such as inf and 0x10, have to be rejected.
const DoubleCase DOUBLE_CASES[] = {
    {"decimal", "1.5", ELMX_OK, 1.5},
    {"exponent", "-1E3", ELMX_OK, -1000.0},
    {"leading point", ".25", ELMX_OK, 0.25},
    {"trailing point", "2.", ELMX_OK, 2.0},
    {"plus sign", "+3e-1", ELMX_OK, 0.3},
    {"infinity", "INF", ELMX_OK, std::numeric_limits<double>::infinity()},
    {"negative infinity", "-INF", ELMX_OK, -std::numeric_limits<double>::infinity()},
    {"decimal comma", "1,5", ELMX_BAD_VALUE_FORMAT, 0},
    {"lower-case infinity", "inf", ELMX_BAD_VALUE_FORMAT, 0},
    {"exponent without digits", "1e", ELMX_BAD_VALUE_FORMAT, 0},
    {"point only", ".", ELMX_BAD_VALUE_FORMAT, 0},
    {"hexadecimal", "0x10", ELMX_BAD_VALUE_FORMAT, 0},
    {"empty", "", ELMX_BAD_VALUE_FORMAT, 0},
};
} // namespace

TEST(Values, ParsesSchemaBooleans)
{
    for (const BooleanCase& c : BOOLEAN_CASES)
    {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a parser that returns success without
        // storing a result fails the comparison.
        bool value = !c.value;
        ASSERT_EQ(parse_boolean(c.text, value), c.code);
        if (c.code == ELMX_OK)
        {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Values, ParsesSchemaIntegers)
{
    for (const IntegerCase& c : INTEGER_CASES)
    {
        SCOPED_TRACE(c.name);
        // No case expects -99, so it shows both that success stores a result and that a failed
        // parse leaves the target untouched.
        long long value = -99;
        ASSERT_EQ(parse_integer(c.text, value), c.code);
        EXPECT_EQ(value, c.code == ELMX_OK ? c.value : -99);
    }
}

TEST(Values, ParsesSchemaDoubles)
{
    for (const DoubleCase& c : DOUBLE_CASES)
    {
        SCOPED_TRACE(c.name);
        double value = -99.0;
        ASSERT_EQ(parse_double(c.text, value), c.code);
        EXPECT_EQ(value, c.code == ELMX_OK ? c.value : -99.0);
    }
    // NaN compares unequal even to itself, so it cannot be a table row checked with EXPECT_EQ.
    double nan = 0.0;
    ASSERT_EQ(parse_double("NaN", nan), ELMX_OK);
    EXPECT_TRUE(std::isnan(nan));
}

TEST(Values, ReadsDecimalPointWhateverTheLocale)
{
    // In this locale the decimal separator is a comma, so a parser relying on the C locale
    // functions would stop at the point and read 2 from "2.5". A null result means the locale was
    // not changed, so skipping needs no reset.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german == nullptr)
        GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
    double value = 0.0;
    const elmx_error code = parse_double("2.5", value);
    // The locale is global to the process, so it is put back before the checks and later tests do
    // not inherit it.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(code, ELMX_OK);
    EXPECT_EQ(value, 2.5);
}

TEST(Values, FormatsBooleansAndIntegers)
{
    EXPECT_EQ(format_boolean(true), "true");
    EXPECT_EQ(format_boolean(false), "false");
    EXPECT_EQ(format_integer(-1234567), "-1234567");
    // The minimum has no positive counterpart in long long, so a formatter that negates first
    // would overflow on it.
    EXPECT_EQ(format_integer(std::numeric_limits<long long>::min()), "-9223372036854775808");
}
