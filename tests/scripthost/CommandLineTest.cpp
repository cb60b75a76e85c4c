/*
 * Checks CommandLine as a plain C++ object: it keeps appended texts in order, takes them as bytes
 * or wide text, and gives them back in both forms. Wide text that has no UTF-8 form is refused and
 * leaves the list as it was. A copy grows apart from its original.
 */
#include "scripthost/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using SCRIPTHOST::CommandLine;

TEST(CommandLine, KeepsTextsInOrderAndDecodesThemAsUtf8)
{
    CommandLine commands;
    // The literal is split because a hex escape takes in every hex digit that follows: \x9fe would
    // be read as one character.
    commands.appendA("gdal_translate Gr\xc3\xb6\xc3\x9f"
                     "e.tif out.tif");
    EXPECT_TRUE(commands.appendW(L"Ma\u00dfe \u20ac"));
    commands.appendA("alt \xe4"); // no UTF-8: read as Windows-1252

    EXPECT_EQ(commands.getNCommands(), 3u);
    EXPECT_EQ(commands.getCommand(1), "Ma\xc3\x9f"
                                      "e \xe2\x82\xac");
    EXPECT_EQ(commands.getCommand(3), "");
    EXPECT_EQ(commands.getCommands(),
              (std::vector<std::wstring>{L"gdal_translate Gr\u00f6\u00dfe.tif out.tif",
                                         L"Ma\u00dfe \u20ac", L"alt \u00e4"}));

    commands.clear();
    EXPECT_EQ(commands.getNCommands(), 0u);
    EXPECT_TRUE(commands.getCommands().empty());
}

TEST(CommandLine, RefusesWideTextThatUtf8CannotHold)
{
    CommandLine commands;
    // 0xD800 is one half of a surrogate pair, and 0x110000 below lies one past the last Unicode
    // code point.
    EXPECT_FALSE(commands.appendW(std::wstring(L"a") + wchar_t(0xD800) + L"b"));
    EXPECT_FALSE(commands.appendW(std::wstring(1, wchar_t(0x110000))));
    EXPECT_EQ(commands.getNCommands(), 0u);
}

TEST(CommandLine, CopyHasItsOwnTextsAndLink)
{
    CommandLine original;
    original.appendA("a");
    CommandLine copy(original);
    copy.appendA("b");
    EXPECT_EQ(original.getNCommands(), 1u);
    EXPECT_EQ(copy.getNCommands(), 2u);
    EXPECT_EQ(copy.getClassName(), "CommandLine");
    EXPECT_NE(copy.getLink(), original.getLink());
}
} // namespace
