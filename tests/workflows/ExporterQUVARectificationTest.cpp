// The control-point table of the QUVA rectification, read in the test's process.
#include "workflows/quva/ExporterQUVARectification.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ORVANE::ExporterQUVARectification;

namespace
{
TEST(QuvaRectificationTable, ReadsCountPointsAndOrder)
{
    const struct
    {
        const char* name;
        std::string content;
        bool read;
        std::size_t points;
        int order;
    } cases[] = {
        {"blanks and tabs mixed",
         "4 x\n10 20 30 40\n 11\t21  31\t\t41 \n12 22 32 42\r\n13\t22\t33\t43\n1 \n", true, 4, 1},
        {"count alone", "4\n10 20 30 40\n11 21 31 41\n12 22 32 42\n13 22 33 43\n1 \n", false, 4, 0},
        {"three numbers", "4 \n10 20 30\n11 21 31 41\n12 22 32 42\n13 22 33 43\n1 \n", false, 4, 0},
        {"five numbers", "4 \n10 20 30 40 50\n11 21 31 41\n12 22 32 42\n13 22 33 43\n1 \n", false,
         4, 0},
        {"no order line", "4 \n10 20 30 40\n11 21 31 41\n12 22 32 42\n13 22 33 43\n", false, 4, 0},
        {"negative count", "-5 \n10 20 30 40\n", false, 0, 0},
        {"count beyond any table", "10001 \n10 20 30 40\n", false, 0, 0},
        {"a word instead of a number",
         "4 \n10 20 30 x\n11 21 31 41\n12 22 32 42\n13 22 33 43\n1 \n", false, 4, 0},
        {"three points", "3 \n10 20 30 40\n11 21 31 41\n12 22 32 42\n2 \n", true, 3, 2},
    };
    TESTING::ScratchFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        folder.write("linktab.txt", c.content);
        std::vector<ExporterQUVARectification::GcpPair> points;
        int order = 0;
        EXPECT_EQ(ExporterQUVARectification::readGcpFile(
                      UTILITIES::FileName(folder.path("linktab.txt")), points, order),
                  c.read);
        if (!c.read)
            continue;
        ASSERT_EQ(points.size(), c.points);
        EXPECT_EQ(order, c.order);
        EXPECT_DOUBLE_EQ(points[1].input.x(), 11);
        EXPECT_DOUBLE_EQ(points[1].input.y(), 21);
        EXPECT_DOUBLE_EQ(points[1].reference.x(), 31);
        EXPECT_DOUBLE_EQ(points[2].reference.y(), 42);
    }
    std::vector<ExporterQUVARectification::GcpPair> points;
    int order = 0;
    EXPECT_FALSE(ExporterQUVARectification::readGcpFile(
        UTILITIES::FileName(folder.path("missing.txt")), points, order));
}

TEST(QuvaRectificationTable, TheLeadingNumberNeedsABlankBehindIt)
{
    const struct
    {
        const char* line;
        bool read;
        int value;
    } cases[] = {{"4 x", true, 4}, {"  12 ", true, 12}, {"4", false, 0},  {"4\t", false, 0},
                 {"", false, 0},   {"   ", false, 0},   {"x y", true, 0}, {"-5 ", true, -5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        int value = 99;
        EXPECT_EQ(ExporterQUVARectification::parseLeadingInteger(c.line, value), c.read);
        if (c.read)
            EXPECT_EQ(value, c.value);
    }
    std::vector<std::string> fields;
    ExporterQUVARectification::splitGcpLine("\t1  2\t\t3 4 ", fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"1", "2", "3", "4"}));
}
} // namespace
