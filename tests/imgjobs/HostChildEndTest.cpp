// Programs that the image-processing library starts end with the process that started them,
// even when it is killed with kill -9.
#include "main/ProcessResult.h"
#include "support/RasterFixture.h"
#include "support/RunningProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

using TESTING::RasterFixture;
using TESTING::RunningProgram;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;
using namespace std::chrono_literals;

// SIGKILL cannot be caught, so the host gets no chance to stop its children itself. The test waits
// until a child exists, kills the host and expects the child to end by other means.
TEST(HostChildEnd, KilledHostTakesTheRunningResampleProcessAlong)
{
    ScratchFolder folder;
    // The variables must be set before the host starts, because a program inherits its environment
    // at that moment.
    ScopedEnvironment tmp("TMPDIR", folder.native("tmp"));
    ScopedEnvironment appData("APPDATA", folder.native("user"));
    std::filesystem::create_directories(folder.native("tmp"));
    // Large enough that the resampling runs a while after it started.
    constexpr int SIZE = 10000;
    RasterFixture fixture;
    fixture.driver = "GTiff";
    fixture.columns = SIZE;
    fixture.rows = SIZE;
    // The top edge is raised by the image height, which puts the lower left corner at 500000,
    // 5600000, the point from which the corners below are counted.
    fixture.geoTransform = {500000, 1, 0, 5600000 + SIZE, 0, -1};
    fixture.epsg = 25832;
    std::string error;
    ASSERT_TRUE(fixture.write(folder.native("in.tif"), error)) << error;

    std::vector<std::string> args = {"resampleProgram",
                                     "-model=Polynomial",
                                     "-polynomialOrder=1",
                                     "-inputImage=" + folder.native("in.tif"),
                                     "-outputImage=" + folder.native("out.tif"),
                                     "-epsgCode=25832",
                                     "-mapUnits=meters",
                                     "-interpolationMethod=Nearest Neighbor",
                                     "-nGCPs=4",
                                     "-inCoordinateType=map",
                                     "-refDimension=2"};
    // A small turn, so that every output row reads from several input rows.
    const double corners[4][2] = {{0, 0}, {SIZE, 0}, {SIZE, SIZE}, {0, SIZE}};
    for (int i = 0; i < 4; ++i)
    {
        const double x = 500000 + corners[i][0];
        const double y = 5600000 + corners[i][1];
        char text[200];
        // Seventeen digits carry a double through text unchanged. The second corner, 510000
        // 5600000, is paired with 510000 5599900, a shift of 100 rows across the width.
        std::snprintf(text, sizeof text, "-point_%d=%.17g#%.17g#%.17g#%.17g", i + 1, x, y,
                      x + 0.01 * (y - 5600000), y - 0.01 * (x - 500000));
        args.push_back(text);
    }
    RunningProgram host(ORVANE_TEST_HOST, args, "/", folder.native("output.txt"));
    std::vector<pid_t> children;
    ASSERT_TRUE(TESTING::waitFor(
        [&]
        {
            // The process numbers are collected while the host lives; once it is dead, its
            // children belong to another parent and cannot be found through it.
            children = TESTING::childrenOf(host.pid());
            return !children.empty();
        },
        120s))
        << TESTING::readFile(folder.native("output.txt"));
    ASSERT_EQ(::kill(host.pid(), SIGKILL), 0);
    EXPECT_EQ(host.waitForExit(60s), -1);
    // The wait is short on purpose: a child that merely finished its work later must not pass as
    // one that ended with the host.
    for (pid_t child : children)
        EXPECT_TRUE(TESTING::waitFor([&] { return TESTING::processEnded(child); }, 1s)) << child;
}
