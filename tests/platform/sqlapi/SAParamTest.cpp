/*
 * Checks command parameters without a database: setting a command's text is enough to create them,
 * so no connection is opened. Values are set in one type and read back in others, which covers
 * conversions, their limits and the lookup by name or position.
 */
#include "sqlapi/SQLAPI.h"

#include <gtest/gtest.h>

TEST(SAParam, StartsNullAndKeepsTheValueItIsGiven)
{
    SACommand command;
    command.setCommandText(SAString("select :A, :B, :C, :D"));
    ASSERT_EQ(command.ParamCount(), 4);
    EXPECT_TRUE(command.Param("A").isNull());

    // The lower-case name reaches the parameter written as :A, and position 2 below reaches :B.
    command.Param("a").setAsLong() = -42;
    command.Param(2).setAsDouble() = 0.25;
    command.Param("C").setAsDateTime() = SADateTime(2024, 2, 29, 1, 2, 3);
    command.Param("D").setAsString() = SAString(L"Gr\u00f6\u00dfe");

    EXPECT_EQ(command.Param("A").asLong(), -42);
    EXPECT_EQ(command.Param("A").asString().utf8(), "-42");
    EXPECT_EQ(command.Param("B").asString().utf8(), "0.25");
    EXPECT_EQ(command.Param("C").asString().utf8(), "2024-02-29 01:02:03");
    EXPECT_EQ(std::wstring(command.Param("D").asString().GetWideChars()), L"Gr\u00f6\u00dfe");

    command.Param("A").setAsNull();
    EXPECT_TRUE(command.Param("A").isNull());
    // NULL reads as 0, so isNull is what tells it from a stored zero.
    EXPECT_EQ(command.Param("A").asLong(), 0);
}

TEST(SAParam, RefusesConversionsThatWouldInventAValue)
{
    SACommand command;
    command.setCommandText(SAString("select :A"));
    // The reference stays in use while the value changes its type; each setter replaces the value
    // before.
    SAParam& param = command.Param("A");

    param.setAsString() = SAString("abc");
    EXPECT_THROW(param.asLong(), SAException);
    EXPECT_THROW(param.asDouble(), SAException);
    EXPECT_THROW(param.asDateTime(), SAException);

    param.setAsLong() = 70000;
    EXPECT_THROW(param.asShort(), SAException);
    param.setAsLong() = -1;
    EXPECT_THROW(param.asULong(), SAException);

    param.setAsString() = SAString("12.75");
    // A numeric text is converted and its fraction cut off, 12.75 to 12, whereas a text that is no
    // number raises an error.
    EXPECT_EQ(param.asLong(), 12);
    EXPECT_EQ(param.asDouble(), 12.75);
}

TEST(SAParam, UnknownNameOrPositionRaisesError)
{
    SACommand command;
    command.setCommandText(SAString("select :A"));
    EXPECT_THROW(command.Param("B"), SAException);
    // The text has one parameter and positions start at 1, so 2 and 0 lie just outside the range.
    EXPECT_THROW(command.Param(2), SAException);
    EXPECT_THROW(command.Param(0), SAException);
}
