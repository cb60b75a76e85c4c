// The satellite production exporter run through the Orvane executable on one site of products
// written in the test: QuickBird, WorldView-1 and GeoEye, with RPCs that misplace the ground by a
// few pixels, a textured master image and a DEM.
#include "main/ProcessResult.h"
#include "support/MappingFileText.h"
#include "support/SatelliteProductFixture.h"
#include "support/SceneFixture.h"
#include "support/ScratchFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using TESTING::ProcessResult;
using TESTING::RawImage;
using TESTING::SceneFixture;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;

// Gives 0 both when the image has no spatial reference and when no EPSG code can be found for it,
// so a comparison with a real code fails in either case.
int epsgOf(GDALDatasetH dataset)
{
    OGRSpatialReferenceH reference = GDALGetSpatialRef(dataset);
    if (reference == nullptr)
        return 0;
    // The reference belongs to the dataset, and OSRAutoIdentifyEPSG() writes into the object it
    // gets, so it works on a copy, which has to be destroyed here.
    OGRSpatialReferenceH copy = OSRClone(reference);
    OSRAutoIdentifyEPSG(copy);
    const char* code = OSRGetAuthorityCode(copy, nullptr);
    // The text of the code belongs to the copy, so it is turned into a number before the copy is
    // destroyed.
    const int epsg = code != nullptr ? std::atoi(code) : 0;
    OSRDestroySpatialReference(copy);
    return epsg;
}

class DalvWorkflowRun : public ::testing::Test
{
protected:
    // DISPLAY and QT_QPA_PLATFORM get no value, so the program has to run without a screen and
    // without a Qt platform chosen for it. APPDATA leads into the scratch folder, away from the
    // settings of whoever runs the test.
    DalvWorkflowRun()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt)
    {
        std::filesystem::create_directories(folder.native("user"));
        std::filesystem::create_directories(folder.native("OUT"));
        folder.write("format.xml", TESTING::textColumnsFormat({"SENSOR_BASE_DIRECTORY"}));
        folder.write("mapping.xml",
                     TESTING::mappingFileText({{"SENSOR_BASE_DIRECTORY", "SENSOR_BASE_DIRECTORY"}}));
    }

    // wrapper: a program, with its arguments, that runs Orvane with the run's arguments after
    // them.
    ProcessResult run(const std::vector<std::string>& products,
                      const std::vector<std::string>& settings,
                      const std::vector<std::string>& wrapper = {})
    {
        // One column: the header names the field that format.xml and mapping.xml know, and each
        // further line is one product folder.
        std::string csv = "SENSOR_BASE_DIRECTORY\n";
        for (const std::string& product : products)
            csv += product + "\n";
        folder.write("records.csv", csv);
        // File names are relative, because the program is started with the scratch folder as its
        // folder; the protocol P ends up there too.
        std::vector<std::string> args = {"--importer=CSV",
                                         "-dataStorageFormatFile=format.xml",
                                         "-tokenDelimiter=|",
                                         "-sourceFile=records.csv",
                                         "--exporter=DALV Image production workflow",
                                         "-exporterMappingFile=mapping.xml"};
        // The settings go in directly behind the exporter's options and before --programSettings,
        // which begins another group.
        args.insert(args.end(), settings.begin(), settings.end());
        for (const char* a : {"--programSettings", "-useExternalFileForProtocol=true",
                              "-filenameOfExternalProtocol=P"})
            args.emplace_back(a);
        if (wrapper.empty())
            return TESTING::runProgram(ORVANE, args, folder.native());
        // The wrapper's first word is the program to start; its other words go before Orvane's
        // arguments. With {"/usr/bin/unshare", "-r", ...}, unshare is started and -r is its first
        // argument.
        args.insert(args.begin(), wrapper.begin() + 1, wrapper.end());
        return TESTING::runProgram(wrapper.front(), args, folder.native());
    }

    std::string protocol() const { return folder.read("P"); }

    std::vector<std::string> names(const std::string& relative) const
    {
        std::vector<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(folder.native(relative)))
            result.push_back(entry.path().filename().string());
        // The order of a directory listing is not fixed, while the tests compare whole lists.
        std::sort(result.begin(), result.end());
        return result;
    }

    // First of the members, as the initialiser of appData uses it, and so also the last to be
    // destroyed, after the environment is restored.
    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
};
} // namespace

TEST_F(DalvWorkflowRun, ProductsOfOneSiteArePansharpenedRectifiedAndSynchronised)
{
    const SceneFixture ground = TESTING::siteScene();
    std::string error;
    const std::string siteFolder = folder.native("data/Site1");
    ASSERT_TRUE(TESTING::writeSiteFiles(ground, siteFolder, TESTING::SITE_MASTER_SIZE,
                                        TESTING::SITE_MASTER_SIZE, TESTING::SITE_MASTER_GRID, error)) << error;
    // Each product gets an offset of its own, about 3.2, 2.6 and 2.9 in length. One correction
    // shared by all of them could not bring every image within the 1.0 pixel allowed below.
    const RawImage quickBirdPan = TESTING::sitePan(2.6, -1.8, RawImage::RpcFile::RPB);
    const RawImage quickBirdMul = TESTING::siteMul(quickBirdPan);
    ASSERT_TRUE(TESTING::writeDigitalGlobeProduct(ground, siteFolder + "/20100101_QBI_RAW_7",
                                                  quickBirdPan, &quickBirdMul, error))
        << error;
    // No MUL image for WorldView-1: the product must pass through without pan-sharpening, so just
    // one image of it appears in the results.
    ASSERT_TRUE(TESTING::writeDigitalGlobeProduct(ground, siteFolder + "/20100202_wv1_RAW_8",
                                                  TESTING::sitePan(-2.2, 1.4, RawImage::RpcFile::RPB), nullptr,
                                                  error))
        << error;
    const RawImage geoEyePan = TESTING::sitePan(1.7, 2.3, RawImage::RpcFile::RPCTXT);
    ASSERT_TRUE(TESTING::writeGeoEyeProduct(ground, siteFolder + "/20100303_GE1_RAW_9", geoEyePan,
                                            TESTING::siteMul(geoEyePan), error))
        << error;

    // The second folder ends in a slash and the others do not; both spellings must lead to the
    // same kind of result.
    const ProcessResult result =
        run({siteFolder + "/20100101_QBI_RAW_7", siteFolder + "/20100202_wv1_RAW_8/",
             siteFolder + "/20100303_GE1_RAW_9"},
            {"-OutputDirectory=" + folder.native("OUT"), "-interpolationMethod=Bilinear Interpolation"});
    const std::string text = protocol();
    ASSERT_EQ(result.status, 0) << result.err << text;
    EXPECT_NE(text.find("Determined sensor: QuickBird\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Determined sensor: WorldView1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Determined sensor: GeoEye\n"), std::string::npos) << text;

    // The output is grouped by site, and the site's name is that of the folder that holds the
    // products.
    EXPECT_EQ(names("OUT"), std::vector<std::string>{"Site1"});
    EXPECT_EQ(names("OUT/Site1"),
              (std::vector<std::string>{"AutoSync", "PanSharpen", "Rectification"}));
    // Each pan-sharpened image has its RPC file beside it in the form of its own family, because
    // the rectification reads the image with that RPC.
    EXPECT_EQ(names("OUT/Site1/PanSharpen"),
              (std::vector<std::string>{"20100101_QBI_rawps_7.RPB", "20100101_QBI_rawps_7.tif",
                                        "20100303_GE1_rawps_9.tif",
                                        "20100303_GE1_rawps_9_rpc.txt"}));
    // Five images from three products: PAN and pan-sharpened for QuickBird and GeoEye, PAN alone
    // for WorldView-1. The list is in sorted order, as names() returns it, and the lower-case wv1
    // is kept from the folder name.
    const std::vector<std::string> orthoImages = {
        "20100101_QBI_orpan_7.tif", "20100101_QBI_orps_7.tif", "20100202_wv1_orpan_8.tif",
        "20100303_GE1_orpan_9.tif", "20100303_GE1_orps_9.tif"};
    EXPECT_EQ(names("OUT/Site1/Rectification"), orthoImages);
    EXPECT_EQ(names("OUT/Site1/AutoSync"), orthoImages);

    // The test opens the results itself, and GDALOpen() finds no driver until they are registered
    // in this process.
    GDALAllRegister();
    for (const std::string& image : orthoImages)
    {
        SCOPED_TRACE(image);
        GDALDatasetH ortho =
            GDALOpen(folder.native("OUT/Site1/Rectification/" + image).c_str(), GA_ReadOnly);
        ASSERT_NE(ortho, nullptr);
        EXPECT_EQ(epsgOf(ortho), 32632);
        EXPECT_EQ(GDALGetOverviewCount(GDALGetRasterBand(ortho, 1)), 0);
        GDALClose(ortho);

        const std::string synced = folder.native("OUT/Site1/AutoSync/" + image);
        GDALDatasetH dataset = GDALOpen(synced.c_str(), GA_ReadOnly);
        ASSERT_NE(dataset, nullptr);
        EXPECT_EQ(epsgOf(dataset), 32632);
        double gt[6] = {};
        ASSERT_EQ(GDALGetGeoTransform(dataset, gt), CE_None);
        const int width = GDALGetRasterXSize(dataset);
        const int height = GDALGetRasterYSize(dataset);
        GDALClose(dataset);
        int checked = 0;
        for (const SceneFixture::Spot& marker : ground.getMarkers())
        {
            // Where the master shows the mark, the synchronised image must show it too.
            const double column = (marker.x - gt[0]) / gt[1] - 0.5;
            const double row = (marker.y - gt[3]) / gt[5] - 0.5;
            // Marks outside the image or near its edge are left out. The margin of 20 is twice the
            // 10 given to spotCentre(), so the search stays inside the picture.
            if (column < 20 || row < 20 || column > width - 20 || row > height - 20)
                continue;
            double foundColumn = 0.0;
            double foundRow = 0.0;
            ASSERT_TRUE(TESTING::spotCentre(synced, column, row, 10, foundColumn, foundRow))
                << marker.x << " " << marker.y;
            // The distance counts, not each axis alone: 0.8 off in both directions gives about
            // 1.13 and fails.
            EXPECT_LT(std::hypot(foundColumn - column, foundRow - row), 1.0)
                << marker.x << " " << marker.y << ": " << foundColumn << " " << foundRow;
            ++checked;
        }
        // Without a lower limit the test would pass when every mark had been skipped.
        EXPECT_GE(checked, 4);
    }
}

TEST_F(DalvWorkflowRun, MissingOutputDirectoryProcessesNoRecord)
{
    // The product folder is not written either, but the output directory is checked first, so this
    // does not matter.
    const ProcessResult result =
        run({folder.native("data/Site1/20100101_QBI_RAW_7")},
            {"-OutputDirectory=" + folder.native("missing")});
    EXPECT_EQ(result.status, 1) << result.err << protocol();
    // The message shows the path with a slash that the setting did not have.
    EXPECT_NE(protocol().find("Error, output directory " + folder.native("missing") +
                              "/ does not exist.\n"),
              std::string::npos)
        << protocol();
    // This line is written for each product, so its absence shows that the run stopped before the
    // first record.
    EXPECT_EQ(protocol().find("Determined sensor"), std::string::npos) << protocol();
}

TEST_F(DalvWorkflowRun, TheWorkFolderOfAKilledRunIsRemovedByTheNextRun)
{
    const SceneFixture ground = TESTING::siteScene();
    std::string error;
    const std::string siteFolder = folder.native("data/Site1");
    ASSERT_TRUE(TESTING::writeSiteFiles(ground, siteFolder, TESTING::SITE_MASTER_SIZE,
                                        TESTING::SITE_MASTER_SIZE, TESTING::SITE_MASTER_GRID,
                                        error))
        << error;
    const RawImage pan = TESTING::sitePan(2.6, -1.8, RawImage::RpcFile::RPB);
    const RawImage mul = TESTING::siteMul(pan);
    ASSERT_TRUE(TESTING::writeDigitalGlobeProduct(ground, siteFolder + "/20100101_QBI_RAW_7", pan,
                                                  &mul, error))
        << error;
    std::filesystem::create_directories(folder.native("tmp"));
    // A temporary folder of the test's own, so the listings below hold what these runs leave and
    // nothing from other programs.
    const ScopedEnvironment tmpdir("TMPDIR", folder.native("tmp"));
    const std::vector<std::string> settings = {"-OutputDirectory=" + folder.native("OUT"),
                                               "-interpolationMethod=Bilinear Interpolation"};
    {
        // The first model of the pan-sharpening ends, then the run is killed (kill -9).
        folder.write("bin/modeler", "#!/bin/sh\n\"" + std::string(ORVANE_TEST_IMAGINE_BIN) +
                                        "/modeler\" \"$@\" || exit 1\nkill -9 $PPID\n");
        // The written script has to be made executable before it can be started as the modeler. It
        // passes its arguments on to the real one and, when that succeeds, kills its parent
        // process. If the real modeler fails, it exits with 1 and kills nothing.
        std::filesystem::permissions(folder.native("bin/modeler"),
                                     std::filesystem::perms::owner_all);
        // Holds for this block alone, so the second run no longer finds the script and works with
        // the usual modeler.
        const ScopedEnvironment binPath("ERDAS_BIN_PATH", folder.native("bin"));
        const ProcessResult killed = run({siteFolder + "/20100101_QBI_RAW_7"}, settings);
        ASSERT_NE(killed.status, 0) << killed.err;
    }
    // The work folder and the folder of the model's parameter file, named after the killed run.
    const std::vector<std::string> left = names("tmp");
    // The index is fixed by the sort: a capital O comes before a small o, so the work folder is
    // first and the parameter folder second.
    ASSERT_EQ(left.size(), 2U);
    EXPECT_EQ(left[0].rfind("Orvane_pansharp_", 0), 0U) << left[0];
    // The prefix Orvane_pansharp_ is 16 characters long, so substr takes what stands between it
    // and the first hyphen. From Orvane_pansharp_4711-x the hyphen is at 20, 20 - 16 gives 4
    // characters, and the second folder must begin with orvane-imagine-4711-. rfind with position
    // 0 tests for a beginning.
    EXPECT_EQ(
        left[1].rfind("orvane-imagine-" + left[0].substr(16, left[0].find('-') - 16) + "-", 0), 0U)
        << left[1];

    const ProcessResult rerun = run({siteFolder + "/20100101_QBI_RAW_7"}, settings);
    EXPECT_EQ(rerun.status, 0) << rerun.err << protocol();
    // Empty means that the second run removed the folders of the killed one and also its own.
    EXPECT_EQ(names("tmp"), std::vector<std::string>{});
}

TEST_F(DalvWorkflowRun, PanSharpeningFailuresNameTheModelersReason)
{
    const SceneFixture ground = TESTING::siteScene();
    std::string error;
    const std::string siteFolder = folder.native("data/Site1");
    ASSERT_TRUE(TESTING::writeSiteFiles(ground, siteFolder, TESTING::SITE_MASTER_SIZE,
                                        TESTING::SITE_MASTER_SIZE, TESTING::SITE_MASTER_GRID,
                                        error))
        << error;
    const std::string tmp = folder.native("tmp");
    std::filesystem::create_directories(tmp);
    const ScopedEnvironment tmpdir("TMPDIR", tmp);
    // A full disk even for the superuser: a tiny file system of the run's own.
    const bool mounts = ::system("unshare -r -m true >/dev/null 2>&1") == 0;
    struct Case
    {
        std::string name;
        int mulBands;
        bool fullTemporaryFolder;
        std::string reason;
    };
    // Each reason is a part of the message, chosen so that it holds no path: the first begins at
    // the quote that closes a name. The two-band image fails because the model brings four
    // weights, one for each band it expects.
    const std::vector<Case> cases = {
        {"MUL with two bands", 2, false, "' has 4 weights for 2 layers"},
        {"full temporary folder", 4, true, "No space left on device"},
    };
    bool skipped = false;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.fullTemporaryFolder && !mounts)
        {
            // Remembered and reported at the end, since GTEST_SKIP() returns from the test at once
            // and would drop the cases still to come.
            skipped = true;
            continue;
        }
        // Output and product are made anew, so no file from the case before can help or disturb
        // this one.
        std::filesystem::remove_all(folder.native("OUT"));
        std::filesystem::create_directories(folder.native("OUT"));
        std::filesystem::remove_all(siteFolder + "/20100101_QBI_RAW_7");
        const RawImage pan = TESTING::sitePan(2.6, -1.8, RawImage::RpcFile::RPB);
        RawImage mul = TESTING::siteMul(pan);
        // Must be set before the product is written, as the band count goes into the file.
        mul.bands = c.mulBands;
        ASSERT_TRUE(TESTING::writeDigitalGlobeProduct(ground, siteFolder + "/20100101_QBI_RAW_7",
                                                      pan, &mul, error))
            << error;
        std::vector<std::string> wrapper;
        // unshare makes the user root in a name space of its own, where a 48k tmpfs can be mounted
        // over the temporary folder; the mount ends with the process. For sh -c, the word after
        // the script becomes $0, hence the last "sh", and Orvane's arguments follow as "$@".
        // Because of exec, the shell is replaced and the exit status is Orvane's own.
        if (c.fullTemporaryFolder)
            wrapper = {"/usr/bin/unshare",
                       "-r",
                       "-m",
                       "sh",
                       "-c",
                       "mount -t tmpfs -o size=48k tmpfs '" + tmp + "' && exec '" + ORVANE +
                           "' \"$@\"",
                       "sh"};
        const ProcessResult result = run({siteFolder + "/20100101_QBI_RAW_7"},
                                         {"-OutputDirectory=" + folder.native("OUT"),
                                          "-interpolationMethod=Bilinear Interpolation"},
                                         wrapper);
        const std::string text = protocol();
        // A product that fails during the work gives 3, while the missing output directory above
        // gives 1, so a caller can tell the two apart.
        EXPECT_EQ(result.status, 3) << result.err << text;
        EXPECT_NE(text.find("Process 'modeler' ended with status 1.\n"), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // The German word for process must not appear: the failure is to be reported in English
        // throughout.
        EXPECT_EQ(text.find("Prozess"), std::string::npos) << text;
    }
    // Comes after the loop, so the first case has been checked in full even where the second
    // cannot run.
    if (skipped)
        GTEST_SKIP() << "no private mount name space (unshare -r -m) for a full folder";
}
