/*
 * Exercises the life of batch programs from lookup by name through running to deletion, together
 * with their usage texts and the environment prepared for them. The factory hands out raw
 * pointers, which most tests keep in a handle that returns them to the factory's own delete call.
 * The load flag, the dialog session flag and the environment variables belong to the whole
 * process, so tests that depend on them set them first.
 */
#include "imgjobs/BatchProgramFactory.h"

#include "imgjobs/BatchProgram.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"
#include "utilities/ProtocolProxy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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
// The delete call clears the pointer whose address it gets. Here that is only the deleter's own
// copy, which is enough because unique_ptr drops its pointer itself.
struct ProgramDeleter
{
    void operator()(BatchProgram* program) const
    {
        BatchProgramFactory::deleteBatchProgram(&program);
    }
};
using ProgramHandle = std::unique_ptr<BatchProgram, ProgramDeleter>;

// Creation yields null while the flag is false, so it is raised first; it stays raised for
// whatever runs later in the process.
ProgramHandle createAvailable(const std::string& name)
{
    BatchProgramFactory::CAN_LOAD_IMAGINE_DLLS = true;
    return ProgramHandle(BatchProgramFactory::createBatchProgram(name));
}

std::string readData(const std::string& name)
{
    // Binary mode keeps the line ends for an exact comparison. A file that cannot be opened gives
    // an empty string, so the mismatch shows up in the caller's check.
    std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(BatchProgramFactory, ListsFourteenProgramsInFixedOrder)
{
    const std::vector<std::string> names = BatchProgramFactory::getListOfBatchPrograms();
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names.front(), "createAOI");
    EXPECT_EQ(names[2], "runImagineBatch");
    EXPECT_EQ(names[12], "imagineSettings");
    EXPECT_EQ(names.back(), "panSharpening");
}

TEST(BatchProgramFactory, CreatesNothingBeforeTheCheckAndComparesNamesExactly)
{
    // An earlier test may have left the flag raised.
    BatchProgramFactory::CAN_LOAD_IMAGINE_DLLS = false;
    EXPECT_EQ(BatchProgramFactory::createBatchProgram("runImagineBatch"), nullptr);
    // The check raises the flag itself, which is why the same name yields a program on the next
    // line.
    ASSERT_TRUE(BatchProgramFactory::checkLoadableDLLs());
    ProgramHandle program(BatchProgramFactory::createBatchProgram("runImagineBatch"));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->getProgramName(), "runImagineBatch");
    EXPECT_EQ(BatchProgramFactory::createBatchProgram("runimaginebatch"), nullptr);
    EXPECT_EQ(BatchProgramFactory::createBatchProgram("createaoi"), nullptr);
    EXPECT_EQ(BatchProgramFactory::createBatchProgram(""), nullptr);
}

TEST(BatchProgramFactory, DeleteAcceptsNullAndClearsThePointer)
{
    // Two different null cases: no address at all, and a valid address that holds a null pointer.
    BatchProgramFactory::deleteBatchProgram(nullptr);
    BatchProgram* none = nullptr;
    BatchProgramFactory::deleteBatchProgram(&none);
    EXPECT_EQ(none, nullptr);
    BatchProgramFactory::CAN_LOAD_IMAGINE_DLLS = true;
    // A raw pointer is used because a handle would hide whether the caller's variable is cleared.
    BatchProgram* program = BatchProgramFactory::createBatchProgram("imagineSettings");
    ASSERT_NE(program, nullptr);
    BatchProgramFactory::deleteBatchProgram(&program);
    EXPECT_EQ(program, nullptr);
}

TEST(BatchProgramFactory, UsageTextsMatchTheirFiles)
{
    EXPECT_EQ(BatchProgramFactory::buildUsageString(), readData("imgjobs-usage.txt"));
    ProgramHandle program = createAvailable("runImagineBatch");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(BatchProgramFactory::buildUsageString(program.get()),
              readData("imgjobs-usage-runImagineBatch.txt"));
    // A null program is accepted and gives only the general heading and call pattern.
    EXPECT_EQ(BatchProgramFactory::buildUsageString(nullptr),
              "VE_VUROR program:\n\nUsage     :  VE_VUROR[.exe] [program] [parameters of "
              "program]...\n\n");
}

TEST(BatchProgramFactory, RunImagineBatchReportsEveryMissingKey)
{
    ProgramHandle program = createAvailable("runImagineBatch");
    RecordingProtocol protocol;
    program->setProtocol(new UTILITIES::ProtocolProxy(&protocol));
    // The run does not stop at the first missing key: both are named, then a closing line sums up.
    EXPECT_FALSE(program->runProgram({}));
    EXPECT_EQ(protocol.texts(),
              (std::vector<std::string>{"Parameter 'program' not found.",
                                        "Parameter 'parameters' not found.",
                                        "Not all required parameters were found."}));
    EXPECT_TRUE(program->getResult().empty());
}

TEST(BatchProgramFactory, SettingTheSameProtocolTwiceKeepsItUsable)
{
    ProgramHandle program = createAvailable("runImagineBatch");
    RecordingProtocol protocol;
    auto* proxy = new UTILITIES::ProtocolProxy(&protocol);
    EXPECT_TRUE(program->setProtocol(proxy));
    // Setting the proxy that is already in place must not delete it, since the next run still
    // reports through it.
    EXPECT_TRUE(program->setProtocol(proxy));
    EXPECT_FALSE(program->runProgram({{"program", "x"}}));
    EXPECT_EQ(protocol.texts().front(), "Parameter 'parameters' not found.");
    // Back to the built-in protocol: lines are dropped, the proxy is deleted.
    EXPECT_TRUE(program->setProtocol(nullptr));
    EXPECT_FALSE(program->runProgram({}));
    // Both lines stem from the run with 'program' alone. Had the last run still reached the
    // recorder, its three lines would make five.
    EXPECT_EQ(protocol.texts().size(), 2u);
}

TEST(BatchProgramFactory, EnvironmentPointsTheProgramsAtTheHome)
{
    ScratchFolder folder;
    ScopedEnvironment home("IMAGINE_HOME", folder.native("home"));
    ScopedEnvironment binPath("ERDAS_BIN_PATH", std::nullopt);
    ScopedEnvironment homePath("IMAGINE_HOME_PATH", std::nullopt);
    // HOME gets a value of its own to show that the setup leaves it alone.
    ScopedEnvironment userHome("HOME", std::string("/nowhere"));
    BatchProgramFactory::initEnvironment();
    EXPECT_TRUE(BatchProgramFactory::getEnvironmentMessages().empty());
    EXPECT_EQ(std::string(std::getenv("ERDAS_BIN_PATH")), folder.native("home") + "/bin");
    // Two entries joined by a colon: a home of /t/home gives /t/home:/t/home/fixes.
    EXPECT_EQ(std::string(std::getenv("IMAGINE_HOME_PATH")),
              folder.native("home") + ":" + folder.native("home") + "/fixes");
    EXPECT_EQ(std::string(std::getenv("HOME")), "/nowhere");

    // A bin path of the user's is kept.
    ScopedEnvironment ownBinPath("ERDAS_BIN_PATH", std::string("/opt/a:/opt/b"));
    BatchProgramFactory::initEnvironment();
    EXPECT_EQ(std::string(std::getenv("ERDAS_BIN_PATH")), "/opt/a:/opt/b");
}

TEST(BatchProgramFactory, CheckSetsBatchRunOnlyWhenUnset)
{
    {
        // The inner block ends this scope before the variable is set to 7 below.
        ScopedEnvironment batchRun("IMAGINE_BATCH_RUN", std::nullopt);
        ASSERT_TRUE(BatchProgramFactory::checkLoadableDLLs());
        EXPECT_EQ(std::string(std::getenv("IMAGINE_BATCH_RUN")), "1");
    }
    ScopedEnvironment batchRun("IMAGINE_BATCH_RUN", std::string("7"));
    ASSERT_TRUE(BatchProgramFactory::checkLoadableDLLs());
    EXPECT_EQ(std::string(std::getenv("IMAGINE_BATCH_RUN")), "7");
}

TEST(BatchProgramFactory, DialogSessionStartsOnceAndKeepsBatchFlag)
{
    ScopedEnvironment batchRun("IMAGINE_BATCH_RUN", std::string("1"));
    EXPECT_TRUE(BatchProgramFactory::initialiseEML("resampleProgram"));
    EXPECT_TRUE(BatchProgramFactory::EML_IS_INITIALISED);
    EXPECT_EQ(std::string(std::getenv("IMAGINE_BATCH_RUN")), "1");
    // A second call under another program name succeeds as well, with the session already started.
    EXPECT_TRUE(BatchProgramFactory::initialiseEML("autosyncImage"));
}
