/*
 * Runs the compression to JPEG 2000 as a separate process and checks what reaches the file system:
 * permissions, colours, pixel values, grid corners, file names and leftovers. The tests write
 * small images into IN, build the argument list of a directory import, run the program with the
 * scratch folder as its working directory and then examine OUT and the protocol file. The
 * arguments can therefore use relative paths such as IN/, while the test's own file access goes
 * through folder.native. Images are compared by reading source and result with GDAL.
 */
#include "ProcessResult.h"
#include "support/ScratchFolder.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <set>
#include <sys/stat.h>
#include <thread>

using TESTING::ProcessResult;
using TESTING::readFile;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;

// The defaults give 120 x 80 pixels of 2 m with the upper left corner at 500000, 5400160, so the
// image covers 240 m by 160 m and ends at 500240, 5400000. The seed shifts the pixel values, so
// that scenes of equal size can be told apart.
struct Scene
{
    int width = 120;
    int height = 80;
    double transform[6] = {500000, 2, 0, 5400160, 0, -2};
    int seed = 0;
    bool rgb = true;
};

// A 3-band 8-bit GeoTIFF in EPSG 25832, RGB unless told otherwise.
void writeScene(const std::string& path, const Scene& scene)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    CPLStringList options;
    if (scene.rgb)
        options.SetNameValue("PHOTOMETRIC", "RGB");
    // The smart pointer closes the dataset when the function returns. Only then is the file sure
    // to be complete on disk, so the program may be started after this function but not from
    // within it.
    GDALDatasetUniquePtr ds(
        driver->Create(path.c_str(), scene.width, scene.height, 3, GDT_Byte, options.List()));
    // A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_TRUE(ds) << path;
    ds->SetGeoTransform(const_cast<double*>(scene.transform));
    OGRSpatialReference reference;
    reference.importFromEPSG(25832);
    ds->SetSpatialRef(&reference);
    std::vector<GByte> values(static_cast<std::size_t>(scene.width) * scene.height);
    for (int b = 0; b < 3; ++b)
    {
        // The pattern differs by column, row and band, so swapped bands or a shifted image show up
        // in a comparison. For x = 10, y = 5 in the second band with seed 0 the value is 70 + 15 +
        // 50 + 0 + 50 % 11 = 141.
        for (int y = 0; y < scene.height; ++y)
            for (int x = 0; x < scene.width; ++x)
                values[static_cast<std::size_t>(y) * scene.width + x] =
                    static_cast<GByte>((x * 7 + y * 3 + b * 50 + scene.seed + (x * y) % 11) % 256);
        // GDAL counts bands from 1.
        ASSERT_EQ(ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, scene.width, scene.height,
                                                     values.data(), scene.width, scene.height,
                                                     GDT_Byte, 0, 0, nullptr),
                  CE_None);
    }
}

// Returns the values band after band, the whole first band before the second. A file that cannot
// be opened is recorded as a failure and gives an empty vector; ASSERT is not possible here
// because the function returns a value.
std::vector<GByte> pixels(const std::string& path)
{
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    EXPECT_TRUE(ds) << path;
    if (!ds)
        return {};
    const int w = ds->GetRasterXSize();
    const int h = ds->GetRasterYSize();
    std::vector<GByte> values(static_cast<std::size_t>(w) * h * ds->GetRasterCount());
    EXPECT_EQ(ds->RasterIO(GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Byte, ds->GetRasterCount(),
                           nullptr, 0, 0, 0, nullptr),
              CE_None);
    return values;
}

// The four outer corners of a file's grid, as GDAL reads them.
std::vector<std::pair<double, double>> corners(const std::string& path)
{
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    EXPECT_TRUE(ds) << path;
    if (!ds)
        return {};
    double g[6];
    EXPECT_EQ(ds->GetGeoTransform(g), CE_None);
    // The order is upper left, upper right, lower left, lower right in pixel terms, so entry 0 is
    // the outer corner of the first pixel. Both off-diagonal terms take part, which keeps the
    // result right for turned grids. For the default scene the second corner is 500000 + 2 * 120 =
    // 500240, 5400160.
    std::vector<std::pair<double, double>> result;
    for (const auto& [c, r] : {std::pair<double, double>{0, 0},
                               {double(ds->GetRasterXSize()), 0},
                               {0, double(ds->GetRasterYSize())},
                               {double(ds->GetRasterXSize()), double(ds->GetRasterYSize())}})
        result.emplace_back(g[0] + g[1] * c + g[2] * r, g[3] + g[4] * c + g[5] * r);
    return result;
}

// Gives the bare names, including those that begin with a dot. The set makes comparisons
// independent of the order in which the directory is read.
std::set<std::string> list(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool hasTemporary(const std::string& folder)
{
    // rfind from position 0 can match at the very start only, so this tests for a prefix.
    for (const std::string& name : list(folder))
        if (name.rfind(".orvane-", 0) == 0)
            return true;
    return false;
}

class CompressionOutput : public ::testing::Test
{
protected:
    // The guards take their paths from the folder, which is why it is declared before them.
    CompressionOutput()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt)
    {
        for (const char* sub : {"user", "IN", "OUT"})
            std::filesystem::create_directories(folder.native(sub));
    }

    // The position of an argument decides its meaning: -sourceFile before --exporter is the folder
    // to read, and the one after it is the target. The extra settings are placed before
    // --programSettings so that they still belong to the exporter. Several tests compare pixels
    // for equality, which relies on the rate of 1 keeping every value.
    std::vector<std::string> fileDirRun(const std::string& in, const std::string& pattern,
                                        const std::string& out, const std::string& protocol,
                                        const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"--importer=File/Dir",    "-Format=DIRECTORY",
                                      "-DirOnly=false",         "-fileFilter_LoadData=" + pattern,
                                      "-sourceFile=" + in,      "--exporter=Zentrio",
                                      "-sourceFile=" + out,     "-CompressionFormat=jp2",
                                      "-COMPRESSION_RATE_JP2=1"};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const std::string& a :
             {std::string("--programSettings"), std::string("-useExternalFileForProtocol=true"),
              "-filenameOfExternalProtocol=" + protocol})
            args.push_back(a);
        return args;
    }

    ProcessResult run(const std::vector<std::string>& args)
    {
        return TESTING::runProgram(ORVANE, args, folder.native());
    }

    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
};
} // namespace

TEST_F(CompressionOutput, ResultIsReadableByOthersAndKeepsTheColours)
{
    writeScene(folder.native("IN/scene.tif"), Scene{});
    // The umask is inherited by the program, so with 022 a normally created file has mode 0666 &
    // ~022 = 0644. A result left with a private mode such as 0600 would fail below. The mask
    // applies to the whole test process, so it is put back right after the run.
    const mode_t previous = ::umask(022);
    const ProcessResult result = run(fileDirRun("IN/", "*.tif", "OUT/", "P"));
    ::umask(previous);
    ASSERT_EQ(result.status, 0) << result.out << result.err << readFile(folder.native("P"));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(folder.native("OUT/scene.jp2").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    GDALDatasetUniquePtr jp2(GDALDataset::Open(folder.native("OUT/scene.jp2").c_str()));
    ASSERT_TRUE(jp2);
    const GDALColorInterp expected[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    for (int band = 1; band <= 3; ++band)
        EXPECT_EQ(jp2->GetRasterBand(band)->GetColorInterpretation(), expected[band - 1]) << band;
    EXPECT_EQ(pixels(folder.native("OUT/scene.jp2")), pixels(folder.native("IN/scene.tif")));
    // The protocol must not mention this GDAL method, as it would if a message about a failed call
    // had been passed on.
    EXPECT_EQ(readFile(folder.native("P")).find("SetColorInterpretation"), std::string::npos);
}

TEST_F(CompressionOutput, TwoRunsIntoOneFolderKeepBothResults)
{
    for (int i = 1; i <= 2; ++i)
    {
        // Both sources have the same file name and therefore compete for scene.jp2. The seeds 40
        // and 80 make their pixels differ, without which the comparison below could not tell whose
        // image a result holds.
        Scene scene;
        scene.width = 900;
        scene.height = 600;
        scene.seed = i * 40;
        std::filesystem::create_directories(folder.native("IN" + std::to_string(i)));
        writeScene(folder.native("IN" + std::to_string(i) + "/scene.tif"), scene);
    }
    // Each run blocks its own thread, so both programs work on OUT at the same time.
    auto first = std::async(std::launch::async,
                            [&] { return run(fileDirRun("IN1/", "*.tif", "OUT/", "P1")); });
    auto second = std::async(std::launch::async,
                             [&] { return run(fileDirRun("IN2/", "*.tif", "OUT/", "P2")); });
    const ProcessResult a = first.get();
    const ProcessResult b = second.get();
    EXPECT_EQ(a.status, 0) << a.err << readFile(folder.native("P1"));
    EXPECT_EQ(b.status, 0) << b.err << readFile(folder.native("P2"));
    // Which run gets the plain name is left to chance, so only the set of names is fixed.
    EXPECT_EQ(list(folder.native("OUT")), (std::set<std::string>{"scene.jp2", "scene_1.jp2"}));

    // Each run reports the name it wrote, and each source is in exactly one of the files.
    std::set<std::string> reported;
    for (int i = 1; i <= 2; ++i)
    {
        const std::string protocol = readFile(folder.native("P" + std::to_string(i)));
        // The text includes the blank and "created." after the name, so scene.jp2 is not found in
        // a message about scene_1.jp2.
        for (const char* name : {"scene.jp2", "scene_1.jp2"})
            if (protocol.find(std::string("Image OUT/") + name + " created.") != std::string::npos)
            {
                reported.insert(name);
                EXPECT_EQ(pixels(folder.native(std::string("OUT/") + name)),
                          pixels(folder.native("IN" + std::to_string(i) + "/scene.tif")));
            }
    }
    // Two names in the set mean that the runs did not both report the same file.
    EXPECT_EQ(reported, (std::set<std::string>{"scene.jp2", "scene_1.jp2"}));
}

TEST_F(CompressionOutput, NamesOfTheFileSystemsFullLengthWork)
{
    for (const std::size_t length : {244u, 255u})
    {
        SCOPED_TRACE(length);
        // The four characters of the extension count too: 240 + 4 = 244 and 251 + 4 = 255, the
        // usual limit for a file name on Linux. At 255 a temporary made by lengthening the
        // target's name could not be created.
        const std::string name(length - 4, 'n');
        // With IN emptied, the pattern *.tif matches the new image alone.
        std::filesystem::remove_all(folder.native("IN"));
        std::filesystem::create_directories(folder.native("IN"));
        writeScene(folder.native("IN/" + name + ".tif"), Scene{});
        const ProcessResult result = run(fileDirRun("IN/", "*.tif", "OUT/", "P"));
        EXPECT_EQ(result.status, 0) << result.err << readFile(folder.native("P"));
        EXPECT_EQ(pixels(folder.native("OUT/" + name + ".jp2")),
                  pixels(folder.native("IN/" + name + ".tif")));
    }
    EXPECT_FALSE(hasTemporary(folder.native("OUT")));
}

TEST_F(CompressionOutput, FullDiskAndReadOnlyFolderNameTheTargetAndTheReason)
{
    // Mounting needs a mount namespace, which not every account or container may create, so a
    // harmless command tries it first.
    if (TESTING::runProgram("/usr/bin/unshare", {"-m", "true"}, folder.native()).status != 0)
        GTEST_SKIP() << "no mount namespace for a small file system";
    Scene scene;
    // The three bands hold 600 x 400 x 3 = 720000 bytes, far more than the 16 KiB of the small
    // file system.
    scene.width = 600;
    scene.height = 400;
    writeScene(folder.native("IN/scene.tif"), scene);
    struct Case
    {
        const char* name;
        const char* mount;
        const char* reason;
    };
    const Case cases[] = {
        {"full", "mount -t tmpfs -o size=16k none OUT", "No space left on device"},
        {"read-only", "mount -t tmpfs -o ro none OUT", "Read-only file system"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The protocol of the previous case must not be taken for this one's.
        std::filesystem::remove(folder.native("P"));
        // The folder's content is listed inside the namespace, before the file system goes.
        std::vector<std::string> args{
            "-m", "sh", "-c",
            std::string(c.mount) + " && { \"$0\" \"$@\"; status=$?; ls -A OUT >listing; exit "
                                   "$status; }",
            ORVANE};
        // sh takes the first word after its script as $0 and the rest as "$@", so the executable
        // must come directly behind the script and the run's arguments after it.
        for (const std::string& a : fileDirRun("IN/", "*.tif", "OUT/", "P"))
            args.push_back(a);
        // The shell stores the program's status before ls replaces it and then exits with it. The
        // listing lies outside OUT, so it can be written while OUT is full or read-only and can be
        // read after the namespace is gone.
        const ProcessResult result = TESTING::runProgram("/usr/bin/unshare", args, folder.native());
        EXPECT_EQ(result.status, 3) << result.err;
        const std::string protocol = readFile(folder.native("P"));
        EXPECT_NE(
            protocol.find(std::string("The image OUT/scene.jp2 couldn't be written: ") + c.reason),
            std::string::npos)
            << protocol;
        // ls -A also shows names that begin with a dot, so an abandoned temporary would appear
        // here.
        EXPECT_EQ(readFile(folder.native("listing")), "");
    }
}

TEST_F(CompressionOutput, KilledRunLeavesNothingThatAnImportListsAndTheNextRunCleansUp)
{
    writeScene(folder.native("IN/done.tif"), Scene{});
    ASSERT_EQ(run(fileDirRun("IN/", "done.tif", "OUT/", "P")).status, 0);
    Scene large;
    // The large image holds 36 million bytes of pixel values, so that its compression lasts long
    // enough for the loop below to see the temporary.
    large.width = 4000;
    large.height = 3000;
    writeScene(folder.native("IN/large.tif"), large);

    // A compression killed while it writes: its temporary stays behind.
    const pid_t pid =
        TESTING::startProgram(ORVANE, fileDirRun("IN/", "large.tif", "OUT/", "P"), folder.native());
    ASSERT_GT(pid, 0);
    // Keeps the loop from waiting for ever if no temporary appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    bool ended = false;
    while (!hasTemporary(folder.native("OUT")) && std::chrono::steady_clock::now() < deadline)
    {
        // With WNOHANG the call returns 0 while the program runs. Once it returns the pid, the
        // process has been collected and that number may be given to another one.
        if (::waitpid(pid, &status, WNOHANG) == pid)
        {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must stand before the kill: after an early end the pid no longer belongs to this test.
    ASSERT_FALSE(ended) << "the compression ended before its temporary was seen";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // Checked after waitpid, when the process is certainly gone and can neither finish nor remove
    // its file.
    ASSERT_TRUE(hasTemporary(folder.native("OUT")));

    // An import of OUT's JPEG 2000 files finds the complete result only.
    std::filesystem::create_directories(folder.native("AGAIN"));
    ProcessResult result = run(fileDirRun("OUT/", "*.jp2", "AGAIN/", "P2"));
    EXPECT_EQ(result.status, 0) << readFile(folder.native("P2"));
    EXPECT_EQ(list(folder.native("AGAIN")), (std::set<std::string>{"done.jp2"}));

    // The next compression into OUT removes what the killed one left.
    writeScene(folder.native("IN/next.tif"), Scene{});
    result = run(fileDirRun("IN/", "next.tif", "OUT/", "P3"));
    EXPECT_EQ(result.status, 0) << readFile(folder.native("P3"));
    // The list includes names with a leading dot, so equality also proves that the temporary has
    // gone.
    EXPECT_EQ(list(folder.native("OUT")), (std::set<std::string>{"done.jp2", "next.jp2"}));
}

TEST_F(CompressionOutput, VrtReadingFromTheNetworkIsRefusedBeforeAnyRequest)
{
    // The socket does not block, so the accept at the end returns at once when nobody has
    // connected.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    // The port was left at 0, so the system picked a free one, which has to be read back before
    // the address can be written into a VRT.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/scene.tif";

    writeScene(folder.native("IN/local.tif"), Scene{});
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program reads it. The size matches the default scene's 120 x 80 pixels.
    const auto vrt = [&](const std::string& name, const std::string& source)
    {
        std::ofstream(folder.native("IN/" + name))
            << "<VRTDataset rasterXSize=\"120\" rasterYSize=\"80\">\n"
               "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n"
               "    <SimpleSource>\n"
               "      <SourceFilename relativeToVRT=\"1\">"
            << source
            << "</SourceFilename>\n"
               "      <SourceBand>1</SourceBand>\n"
               "    </SimpleSource>\n"
               "  </VRTRasterBand>\n"
               "</VRTDataset>\n";
    };
    vrt("remote.vrt", "/vsicurl/" + url);
    // Names no network source itself but reaches one through remote.vrt, so the check has to
    // follow references from file to file.
    vrt("nested.vrt", "remote.vrt");
    // Shows that a VRT is not refused as such: this one reads a file beside it and must be
    // converted, although the run as a whole ends with status 3.
    vrt("local.vrt", "local.tif");

    const ProcessResult result = run(fileDirRun("IN/", "*.vrt", "OUT/", "P"));
    EXPECT_EQ(result.status, 3) << result.err;
    const std::string protocol = readFile(folder.native("P"));
    // Both messages name the network source at the end of the chain, even for nested.vrt.
    for (const char* name : {"remote.vrt", "nested.vrt"})
        EXPECT_NE(protocol.find(std::string("The image IN/") + name +
                                " is refused: it reads from /vsicurl/" + url +
                                ", which is no file of the file system."),
                  std::string::npos)
            << protocol;
    EXPECT_EQ(list(folder.native("OUT")), (std::set<std::string>{"local.jp2"}));
    // The system completes connections into the listen queue without an accept, so one made at any
    // time during the run would still be found here.
    const int accepted = ::accept(listener, nullptr, nullptr);
    EXPECT_LT(accepted, 0) << "the stand-in received a connection";
    if (accepted >= 0)
        ::close(accepted);
    ::close(listener);
}

TEST_F(CompressionOutput, TurnedGridsKeepTheirCorners)
{
    const double pi = std::acos(-1.0);
    const double c30 = std::cos(pi / 6);
    const double s30 = std::sin(pi / 6);
    struct Case
    {
        const char* name;
        double transform[6];
        std::vector<std::string> settings;
        double pixelSize;
        double tolerance;
    };
    // In the first grid columns run north and rows run east, both by 0.5 m, so 120 x 80 pixels
    // reach 60 m north and 40 m east. In the second a step has length 1 m in both directions, and
    // the custom resolution asks for 2 m.
    const Case cases[] = {
        {"90 degrees", {500000, 0, 0.5, 5400000, 0.5, 0}, {}, 0.5, 1e-6},
        {"30 degrees at 2 m",
         {500000, c30, s30, 5400000, s30, -c30},
         {"-TargetResolutionType=Custom", "-TargetResolution=2"},
         2.0,
         1e-3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A turned.jp2 left by the previous case would keep its name, and the new result would be
        // stored under another one.
        std::filesystem::remove_all(folder.native("OUT"));
        std::filesystem::create_directories(folder.native("OUT"));
        Scene scene;
        std::copy(c.transform, c.transform + 6, scene.transform);
        writeScene(folder.native("IN/turned.tif"), scene);
        const ProcessResult result = run(fileDirRun("IN/", "turned.tif", "OUT/", "P", c.settings));
        ASSERT_EQ(result.status, 0) << readFile(folder.native("P"));
        GDALDatasetUniquePtr jp2(GDALDataset::Open(folder.native("OUT/turned.jp2").c_str()));
        ASSERT_TRUE(jp2);
        double g[6];
        ASSERT_EQ(jp2->GetGeoTransform(g), CE_None);
        // In a turned grid the pixel size is the length of the step vector, not g[1] alone: at 30
        // degrees and 2 m the column step is about 1.732 and 1, and its length is 2.
        EXPECT_NEAR(std::hypot(g[1], g[4]), c.pixelSize, 1e-9);
        EXPECT_NEAR(std::hypot(g[2], g[5]), c.pixelSize, 1e-9);
        const auto expected = corners(folder.native("IN/turned.tif"));
        const auto actual = corners(folder.native("OUT/turned.jp2"));
        ASSERT_EQ(actual.size(), 4u);
        // The outer corner of the first pixel stays; at the source's resolution all four do.
        const std::size_t checked = c.settings.empty() ? 4 : 1;
        for (std::size_t i = 0; i < checked; ++i)
        {
            EXPECT_NEAR(actual[i].first, expected[i].first, c.tolerance) << i;
            EXPECT_NEAR(actual[i].second, expected[i].second, c.tolerance) << i;
        }
    }
}
