/*
 * Sends lines through a proxy and compares the text, level and order of what the recording target
 * kept.
 */
#include "scripthost/PythonProtocolProxy.h"

#include "support/RecordingProtocol.h"

#include <gtest/gtest.h>

namespace
{
using SCRIPTHOST::PythonProtocolProxy;
using TESTING::RecordingProtocol;

TEST(PythonProtocolProxy, PassesLinesToTheSameWriterOfTheTarget)
{
    RecordingProtocol target;
    target.setLevel(3);
    PythonProtocolProxy proxy(&target);
    proxy.writeLineA("eins \xc3\xa4");
    proxy.writeLineW(L"zwei \u00e4");
    proxy.writeLine(std::string("drei"));
    proxy.writeLine(std::wstring(L"vier"));
    proxy.writeLine(std::string("f\xc3\xbcnf"), 3);
    proxy.writeLine(std::wstring(L"sechs"), 2);

    ASSERT_EQ(target.lines.size(), 6u);
    const std::vector<std::pair<std::string, unsigned int>> expected = {
        {"eins \xc3\xa4", 1}, {"zwei \xc3\xa4", 1}, {"drei", 0},
        {"vier", 0},          {"f\xc3\xbcnf", 3},   {"sechs", 2}};
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(target.lines[i].text, expected[i].first);
        EXPECT_EQ(target.lines[i].level, expected[i].second);
    }
    EXPECT_EQ(proxy.getClassName(), "PythonProtocolProxy");
}

TEST(PythonProtocolProxy, TargetLevelStillApplies)
{
    RecordingProtocol target;
    target.setLevel(0);
    PythonProtocolProxy proxy(&target);
    // writeLineW records at level 1, above the target's 0, so nothing may be kept.
    proxy.writeLineW(L"nichts");
    EXPECT_TRUE(target.lines.empty());
}
} // namespace
