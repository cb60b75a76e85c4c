// Runs of the Orvane executable that are stopped from outside: by SIGINT or SIGTERM (Ctrl+C, a
// batch system evicting the job) and by kill -9. Nothing they started may go on running.
#include "BatchRunArguments.h"
#include "ProcessResult.h"
#include "support/RunningProgram.h"
#include "support/ScratchFolder.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

using TESTING::RunningProgram;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;
using TESTING::waitFor;
using namespace std::chrono_literals;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;
const std::string SLEEPER = ORVANE_TEST_SLEEPER_SCRIPT;

// Starting the run may take long on a busy machine; a stopped run and the kernel's signals do not.
constexpr auto START_DEADLINE = 120s;
constexpr auto END_DEADLINE = 60s;
// A program that should have ended with its host is looked for this long.
constexpr auto CHILD_DEADLINE = 1s;

class RunStop : public ::testing::Test
{
protected:
    RunStop()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt)
    {
        std::filesystem::create_directories(folder.native("user"));
    }

    // A batch-command run of one record whose script passes the value as the only argument.
    std::vector<std::string> batchRun(const std::string& program, const std::string& value)
    {
        return TESTING::batchCommandRun(folder, {value}, program, "cmd.append('${a}')", "P");
    }

    std::unique_ptr<RunningProgram> start(const std::vector<std::string>& args)
    {
        return std::make_unique<RunningProgram>(ORVANE, args, folder.native(),
                                                folder.native("console.txt"));
    }

    std::string protocol() const { return TESTING::readFile(folder.native("P")); }

    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
};

// An RGB GeoTIFF large enough that its compression takes a while.
void writeLargeScene(const std::string& path, int size)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), size, size, 3, GDT_Byte, nullptr));
    ASSERT_TRUE(ds);
    double transform[6] = {500000, 1, 0, 5400000, 0, -1};
    ds->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(25832);
    ds->SetSpatialRef(&reference);
    std::vector<GByte> row(static_cast<std::size_t>(size));
    for (int b = 1; b <= 3; ++b)
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
                row[static_cast<std::size_t>(x)] =
                    static_cast<GByte>((x * 7 + y * 13 + b * 31 + (x * y) % 17) % 256);
            ASSERT_EQ(ds->GetRasterBand(b)->RasterIO(GF_Write, 0, y, size, 1, row.data(), size, 1,
                                                     GDT_Byte, 0, 0, nullptr),
                      CE_None);
        }
}
} // namespace

TEST_F(RunStop, CtrlCEndsTheBatchProgramWithItsChildren)
{
    // The sleeper is a shell that waits for a "sleep 30" of its own: both are in the batch
    // program's process group, which the terminal's Ctrl+C does not reach.
    const std::string pidFile = folder.native("sleeper.pid");
    auto run = start(batchRun(SLEEPER, pidFile));
    ASSERT_TRUE(waitFor([&] { return !TESTING::readFile(pidFile).empty(); }, START_DEADLINE));
    const std::vector<pid_t> shells = TESTING::childrenOf(run->pid());
    ASSERT_EQ(shells.size(), 1u);
    const pid_t sleeper = std::stoi(TESTING::readFile(pidFile));

    // Ctrl+C goes to the foreground process group, which is Orvane's.
    ASSERT_EQ(::kill(-run->pid(), SIGINT), 0);
    EXPECT_EQ(run->waitForExit(END_DEADLINE), 1) << TESTING::readFile(folder.native("console.txt"));
    EXPECT_TRUE(waitFor([&] { return TESTING::processEnded(shells.front()); }, CHILD_DEADLINE));
    EXPECT_TRUE(waitFor([&] { return TESTING::processEnded(sleeper); }, CHILD_DEADLINE));
    EXPECT_NE(protocol().find("The run was cancelled by a signal (SIGINT or SIGTERM)"),
              std::string::npos)
        << protocol();
    // Nothing but the protocol and what the test wrote.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"P", "console.txt", "format.xml",
                                                          "records.csv", "sleeper.pid", "user"}));
}

TEST_F(RunStop, KilledOrvaneTakesTheRunningBatchProgramAlong)
{
    auto run = start(batchRun("sleep", "30"));
    std::vector<pid_t> children;
    ASSERT_TRUE(waitFor(
        [&]
        {
            children = TESTING::childrenOf(run->pid());
            return !children.empty();
        },
        START_DEADLINE));
    ASSERT_EQ(::kill(run->pid(), SIGKILL), 0);
    EXPECT_EQ(run->waitForExit(END_DEADLINE), -1);
    for (pid_t child : children)
        EXPECT_TRUE(waitFor([&] { return TESTING::processEnded(child); }, CHILD_DEADLINE)) << child;
}

TEST_F(RunStop, SigtermDuringACompressionLeavesNoFileInTheResultFolder)
{
    std::filesystem::create_directories(folder.native("IN"));
    std::filesystem::create_directories(folder.native("RESULT"));
    writeLargeScene(folder.native("IN/scene.tif"), 4096);
    auto run = start({"--importer=File/Dir", "-Format=DIRECTORY", "-DirOnly=false",
                      "-fileFilter_LoadData=*.tif", "-sourceFile=IN/", "--exporter=Zentrio",
                      "-sourceFile=RESULT/", "-CompressionFormat=jp2", "--programSettings",
                      "-useExternalFileForProtocol=true", "-filenameOfExternalProtocol=P"});
    // The compression has begun once its temporary file is there.
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::is_empty(folder.native("RESULT")); },
                        START_DEADLINE));
    ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
    EXPECT_EQ(run->waitForExit(END_DEADLINE), 1) << TESTING::readFile(folder.native("console.txt"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.native("RESULT")))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_NE(protocol().find("The run was cancelled by a signal (SIGINT or SIGTERM)"),
              std::string::npos)
        << protocol();
}

TEST_F(RunStop, SigtermEndsARunThatWaitsOnANamedPipeBesideAnImage)
{
    // A scene without georeference: its reader looks for a world file beside it, which is a
    // pipe that the test opens for writing and never writes to.
    std::filesystem::create_directories(folder.native("IN"));
    std::filesystem::create_directories(folder.native("RESULT"));
    GDALAllRegister();
    {
        GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            folder.native("IN/scene.tif").c_str(), 32, 32, 1, GDT_Byte, nullptr));
        ASSERT_TRUE(ds);
    }
    const std::string pipe = folder.native("IN/scene.tfw");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto run = start({"--importer=File/Dir", "-Format=DIRECTORY", "-DirOnly=false",
                      "-fileFilter_LoadData=*.tif", "-sourceFile=IN/", "--exporter=Zentrio",
                      "-sourceFile=RESULT/", "-CompressionFormat=jp2", "--programSettings",
                      "-useExternalFileForProtocol=true", "-filenameOfExternalProtocol=P"});
    // A writer can open the pipe without waiting only once the run has it open for reading.
    int writer = -1;
    ASSERT_TRUE(waitFor(
        [&]
        {
            writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        },
        START_DEADLINE));
    ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
    const int status = run->waitForExit(END_DEADLINE);
    ::close(writer);
    EXPECT_EQ(status, 1) << TESTING::readFile(folder.native("console.txt"));
    EXPECT_NE(protocol().find("The run was cancelled by a signal (SIGINT or SIGTERM)"),
              std::string::npos)
        << protocol();
}
