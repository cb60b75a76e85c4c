/*
 * Runs the batch program "imagineSettings" as a caller would, from a parameter map to messages and
 * a result map. SettingsFixture gives each test its own program, preference store and recording
 * protocol. Its run() empties the recorded lines first, so the checked messages belong to the
 * latest run, while the program's results pile up over the runs under their element names. The
 * tests go from rejected parameters through stored and default values to a store that cannot be
 * read.
 */
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"
#include "utilities/ProtocolProxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using IMGJOBS::BatchProgram;
using IMGJOBS::BatchProgramFactory;
using TESTING::RecordingProtocol;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// Hands the program back to the factory that made it. The factory function takes the address of a
// pointer, here that of the operator's own copy, so the unique_ptr is not touched by it.
struct ProgramDeleter
{
    void operator()(BatchProgram* program) const
    {
        BatchProgramFactory::deleteBatchProgram(&program);
    }
};

// The program "imagineSettings" with a recording protocol and a private preference store.
struct SettingsFixture
{
    // The order of the members matters. The folder must exist before appData reads its path, and
    // destruction runs backwards: the program goes first, while the protocol it reports to, the
    // environment and the folder are still there.
    ScratchFolder folder;
    ScopedEnvironment appData{"APPDATA", folder.native()};
    RecordingProtocol protocol;
    std::unique_ptr<BatchProgram, ProgramDeleter> program;

    SettingsFixture()
    {
        // The flag is static, so it stays set for whatever runs later in the same process.
        BatchProgramFactory::CAN_LOAD_IMAGINE_DLLS = true;
        program.reset(BatchProgramFactory::createBatchProgram("imagineSettings"));
        program->setProtocol(new UTILITIES::ProtocolProxy(&protocol));
    }
    bool run(const BatchProgram::ParameterMap& parameters)
    {
        protocol.lines.clear();
        return program->runProgram(parameters);
    }
};
} // namespace

TEST(ImagineSettingsProgram, ReportsParameterErrorsInKeyOrder)
{
    struct Case
    {
        const char* name;
        BatchProgram::ParameterMap parameters;
        std::vector<std::string> expected;
    };
    const std::string notAll = "Not all required parameters were found.";
    const std::string badOperation =
        "Only values 'get or 'set' are allowed for parameter 'operation'.";
    // Messages are compared in order, with the summary last. The empty map does not report 'value'
    // as missing, because only "set" needs it, as the third case shows. Operation and type are
    // matched with case, so "Get" and "Number" are refused.
    const std::vector<Case> cases = {
        {"empty map",
         {},
         {"Parameter 'operation' not found.", "Parameter 'pdfName' not found.",
          "Parameter 'elementName' not found.", "Parameter 'type' not found.", notAll}},
        {"capital operation",
         {{"operation", "Get"}, {"pdfName", "eimg"}, {"elementName", "e"}, {"type", "string"}},
         {badOperation, notAll}},
        {"set without value",
         {{"operation", "set"}, {"pdfName", "eimg"}, {"elementName", "e"}, {"type", "number"}},
         {"Parameter 'value' not found.", notAll}},
        {"unknown type",
         {{"operation", "get"}, {"pdfName", "eimg"}, {"elementName", "e"}, {"type", "Number"}},
         {"Only values 'string','boolean','number' or 'enum' are allowed for parameter 'type'.",
          notAll}},
    };
    SettingsFixture f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(f.run(c.parameters));
        EXPECT_EQ(f.protocol.texts(), c.expected);
    }
    // One program served all the cases, so this shows that none of the failed runs left a result.
    EXPECT_TRUE(f.program->getResult().empty());
}

TEST(ImagineSettingsProgram, SetThenGetGivesTheValueAsText)
{
    struct Case
    {
        const char* name;
        std::string type;
        std::string value;
        std::string expected;
    };
    // Numbers come back with six decimals, so "2.5" gives "2.500000". Text that is no number is
    // still accepted and stored as 0, and any boolean text other than "true" is expected to behave
    // like "yes", which gives false.
    const std::vector<Case> cases = {
        {"number in fixed notation", "number", "2.5", "2.500000"},
        {"number that is no number", "number", "abc", "0.000000"},
        {"boolean true", "boolean", "true", "true"},
        {"boolean yes is false", "boolean", "yes", "false"},
        {"string", "string", "M\xc3\xbcller a", "M\xc3\xbcller a"},
        {"enum", "enum", "Fast", "Fast"},
    };
    SettingsFixture f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The name depends on the type alone, so both number cases share one element, as do both
        // boolean cases. Each later set must replace the earlier value, and six cases leave four
        // results.
        const std::string element = "element_" + c.type;
        EXPECT_TRUE(f.run({{"operation", "set"},
                           {"pdfName", "eimg"},
                           {"elementName", element},
                           {"type", c.type},
                           {"value", c.value}}));
        EXPECT_TRUE(f.run({{"operation", "get"},
                           {"pdfName", "eimg"},
                           {"elementName", element},
                           {"type", c.type}}));
        EXPECT_EQ(f.program->getResult().at(element), c.expected);
        EXPECT_TRUE(f.protocol.texts().empty());
    }
    // Entries of earlier runs stay.
    EXPECT_EQ(f.program->getResult().size(), 4u);
}

TEST(ImagineSettingsProgram, UnsetPreferencesGiveTheDefaults)
{
    SettingsFixture f;
    // The same defaults as ImagineHelper gives, turned into text: true becomes "true" and 0.0
    // becomes "0.000000".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"string", ""}, {"enum", ""}, {"boolean", "true"}, {"number", "0.000000"}};
    for (const auto& [type, expected] : cases)
    {
        SCOPED_TRACE(type);
        // Must hold before the result is read: all four runs write to the key "unset", so after a
        // failed run the check would see the previous type's value.
        ASSERT_TRUE(f.run(
            {{"operation", "get"}, {"pdfName", "eimg"}, {"elementName", "unset"}, {"type", type}}));
        EXPECT_EQ(f.program->getResult().at("unset"), expected);
    }
}

TEST(ImagineSettingsProgram, UnreadableStoreFailsBothWaysAndStaysUnchanged)
{
    SettingsFixture f;
    const std::string broken = "not json at all";
    f.folder.write("Orvane/imagine-preferences.json", broken);
    const std::string message = "Cannot read preferences from '" +
                                f.folder.native("Orvane/imagine-preferences.json") + "'.";
    EXPECT_FALSE(f.run(
        {{"operation", "get"}, {"pdfName", "eimg"}, {"elementName", "e"}, {"type", "string"}}));
    // Exactly one message: the parameters are complete, so the summary about missing ones does not
    // follow.
    EXPECT_EQ(f.protocol.texts(), std::vector<std::string>{message});
    EXPECT_TRUE(f.program->getResult().empty());
    // This run is complete as well, so it fails on the store and not on its parameters.
    EXPECT_FALSE(f.run({{"operation", "set"},
                        {"pdfName", "eimg"},
                        {"elementName", "e"},
                        {"type", "string"},
                        {"value", "v"}}));
    EXPECT_EQ(f.protocol.texts(), std::vector<std::string>{message});
    EXPECT_EQ(f.folder.read("Orvane/imagine-preferences.json"), broken);
}
