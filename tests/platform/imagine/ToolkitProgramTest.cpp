/*
 * Checks how parameter files are split into arguments and how surrounding quotes are taken off an
 * argument. The two are separate steps: reading a file leaves quotes as they stand.
 */
#include "platform/imagine/programs/ToolkitProgram.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using TESTING::ScratchFolder;

TEST(ToolkitProgram, ReadsParameterFiles)
{
    struct Case
    {
        const char* name;
        std::string content;
        bool ok;
        std::vector<std::string> arguments;
    };
    // The first line counts the lines after it, program name included: 3 means modeler and two
    // arguments. Too few lines are an error, and the arguments already read are not handed out.
    const std::vector<Case> cases = {
        {"program and arguments",
         "3\nmodeler\na b\n\"c d\"\n",
         true,
         {"modeler", "a b", "\"c d\""}},
        {"program alone", "1\nmodeler\n", true, {"modeler"}},
        {"empty argument line", "3\nmodeler\n\nx\n", true, {"modeler", "", "x"}},
        {"CR LF lines", "2\r\nmodeler\r\nx\r\n", true, {"modeler", "x"}},
        {"too few lines", "3\nmodeler\nx\n", false, {}},
        {"count no number", "x\nmodeler\n", false, {}},
        {"empty file", "", false, {}},
    };
    ScratchFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        folder.write("p.txt", c.content);
        std::vector<std::string> arguments;
        std::string reason;
        EXPECT_EQ(IMAGINE::readParameterFile(folder.native("p.txt"), arguments, reason), c.ok);
        EXPECT_EQ(arguments, c.arguments);
        // A reason is given exactly when reading fails.
        EXPECT_EQ(reason.empty(), c.ok);
    }
    std::vector<std::string> arguments;
    std::string reason;
    EXPECT_FALSE(IMAGINE::readParameterFile(folder.native("missing.txt"), arguments, reason));
    EXPECT_EQ(reason, "cannot read parameter file '" + folder.native("missing.txt") + "'");
}

TEST(ToolkitProgram, RemovesOnePairOfSurroundingQuotes)
{
    EXPECT_EQ(IMAGINE::unquoteArgument("\"/data/a b\""), "/data/a b");
    // Only the outermost pair goes; the inner quotes belong to the argument.
    EXPECT_EQ(IMAGINE::unquoteArgument("\"\"x\"\""), "\"x\"");
    // A single quote mark is first and last character at once, but no pair.
    EXPECT_EQ(IMAGINE::unquoteArgument("\""), "\"");
    EXPECT_EQ(IMAGINE::unquoteArgument("a\"b\""), "a\"b\"");
    EXPECT_EQ(IMAGINE::unquoteArgument(""), "");
}
