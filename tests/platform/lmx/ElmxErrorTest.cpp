/*
 * Pins the descriptions that the lmx error codes map to. A table checks chosen codes against their
 * exact text, including both ends of the two code ranges and the values just outside them, and a
 * sweep then counts how many codes have a text at all.
 */
#include "lmx/elmx_error.h"

#include <gtest/gtest.h>

using namespace lmx;

namespace
{
struct DescriptionCase
{
    const char* name;
    int code;
    const char* text;
};

// An empty text means the code has no description. The neighbours 47, 999 and 1009 mark where the
// ranges 0 to 46 and 1000 to 1008 stop.
const DescriptionCase DESCRIPTION_CASES[] = {
    {"no error", 0, "No Error"},
    {"missing file", 1, "Unable to open file"},
    {"badly formed", 5, "XML badly formed"},
    {"encoding", 6, "XML character encoding not supported"},
    {"bad end", 10, "Bad end of element"},
    {"encoding mismatch", 15, "Mis-match between specified char encoding and read bytes"},
    {"element not found", 16, "Element not found"},
    {"mandatory missing", 21, "Mandatory element missing"},
    {"required attribute", 25, "Required attribute(s) missing"},
    {"empty element", 32, "Unexpected empty element"},
    {"unexpected attribute", 39, "Unexpected attribute"},
    {"undefined", 42, "Undefined error"},
    {"last of the runtime's", 46, "min/max occurs error on marshaling"},
    {"first user code", 1000, "User defined error 1"},
    {"last user code", 1008, "User defined error 9"},
    {"after the runtime's codes", 47, ""},
    {"before the user codes", 999, ""},
    {"after the user codes", 1009, ""},
    {"negative", -1, ""},
};
} // namespace

TEST(ElmxError, DescribesEachCodeWithItsFixedText)
{
    for (const DescriptionCase& c : DESCRIPTION_CASES)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_error_description(static_cast<elmx_error>(c.code)), c.text);
    }
}

// The expected total is 47 codes from 0 to 46 plus 9 from 1000 to 1008, which makes 56. The sweep
// starts below zero and runs past 1008, so a stray text in the gap or just outside the ranges also
// changes the count.
TEST(ElmxError, HasTextsForExactlyTheFiftySixCodes)
{
    int described = 0;
    for (int code = -10; code < 1100; ++code)
        if (!get_error_description(static_cast<elmx_error>(code)).empty())
            ++described;
    EXPECT_EQ(described, 56);
}
