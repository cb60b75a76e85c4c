// A batch-command run over a damaged image and a good one: the damaged one fails its record by
// name, the good one is exported, the run ends.
#include "BatchRunArguments.h"
#include "support/DamagedHfa.h"
#include "support/RasterFixture.h"
#include "support/RunningProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

TEST(DamagedImageRun, AnImageWhoseNodeListLoopsFailsOnlyItsRecord)
{
    ScratchFolder folder;
    ScopedEnvironment appData("APPDATA", folder.native("user"));
    ScopedEnvironment display("DISPLAY", std::nullopt);
    ScopedEnvironment platform("QT_QPA_PLATFORM", std::nullopt);
    ScopedEnvironment path("PATH", std::string(ORVANE_STANDIN_DIR) + ":" + std::getenv("PATH"));
    ScopedEnvironment log("ORVANE_LOG_FILE", folder.native("log.txt"));
    ScopedEnvironment failOn("ORVANE_LOG_FAIL_ON", std::nullopt);
    std::filesystem::create_directories(folder.native("user"));
    TESTING::RasterFixture fixture;
    std::string error;
    fixture.columns = 40;
    ASSERT_TRUE(fixture.write(folder.native("loop.img"), error)) << error;
    ASSERT_TRUE(TESTING::makeLayerChildListLoop(folder.native("loop.img")));
    fixture.columns = 24;
    ASSERT_TRUE(fixture.write(folder.native("good.img"), error)) << error;
    TESTING::RunningProgram run(
        ORVANE_EXECUTABLE,
        TESTING::batchCommandRun(folder, {folder.native("loop.img"), folder.native("good.img")},
                                 "logargs", "cmd.append('${a.IMAGE.WIDTH}')", "P"),
        folder.native(), folder.native("console.txt"));
    // An unbounded walk over the loop would never end; the bounded one ends at once.
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 3)
        << TESTING::readFile(folder.native("console.txt"));
    EXPECT_EQ(TESTING::readFile(folder.native("log.txt")), "24\n");
    const std::string protocol = TESTING::readFile(folder.native("P"));
    // The record's reason names the image and what is wrong with it.
    const std::string image = folder.native("loop.img");
    EXPECT_NE(protocol.find("Bild '" + image + "' kann nicht gelesen werden: The image file '" +
                            image + "' is damaged: its node lists loop."),
              std::string::npos)
        << protocol;
}
