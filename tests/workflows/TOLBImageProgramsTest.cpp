// What the TOLB image-preparation and historic-map stages share, in the test's process.
#include "workflows/tolb/TOLBImagePrograms.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace
{
// A batch run takes the user's locale; the programs and the database read the numbers with a
// point whatever it is.
TEST(TOLBImagePrograms, SixDecimalsWritesAPointUnderGermanNumbers)
{
    const struct
    {
        const char* name;
        double value;
        const char* text;
    } cases[] = {
        {"fraction", 2.5, "2.500000"},
        {"rounded up", 4512345.1234567, "4512345.123457"},
        {"negative", -12.0000004, "-12.000000"},
        {"zero", 0.0, "0.000000"},
    };
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "locale de_DE.UTF-8 is not generated on this machine";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ORVANE::TOLB::sixDecimals(c.value), c.text);
    }
    std::setlocale(LC_NUMERIC, "C");
}
} // namespace
