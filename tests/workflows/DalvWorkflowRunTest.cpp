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

int epsgOf(GDALDatasetH dataset)
{
    OGRSpatialReferenceH reference = GDALGetSpatialRef(dataset);
    if (reference == nullptr)
        return 0;
    OGRSpatialReferenceH copy = OSRClone(reference);
    OSRAutoIdentifyEPSG(copy);
    const char* code = OSRGetAuthorityCode(copy, nullptr);
    const int epsg = code != nullptr ? std::atoi(code) : 0;
    OSRDestroySpatialReference(copy);
    return epsg;
}

class DalvWorkflowRun : public ::testing::Test
{
protected:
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

    ProcessResult run(const std::vector<std::string>& products,
                      const std::vector<std::string>& settings)
    {
        std::string csv = "SENSOR_BASE_DIRECTORY\n";
        for (const std::string& product : products)
            csv += product + "\n";
        folder.write("records.csv", csv);
        std::vector<std::string> args = {"--importer=CSV",
                                         "-dataStorageFormatFile=format.xml",
                                         "-tokenDelimiter=|",
                                         "-sourceFile=records.csv",
                                         "--exporter=DALV Image production workflow",
                                         "-exporterMappingFile=mapping.xml"};
        args.insert(args.end(), settings.begin(), settings.end());
        for (const char* a : {"--programSettings", "-useExternalFileForProtocol=true",
                              "-filenameOfExternalProtocol=P"})
            args.emplace_back(a);
        return TESTING::runProgram(ORVANE, args, folder.native());
    }

    std::string protocol() const { return folder.read("P"); }

    std::vector<std::string> names(const std::string& relative) const
    {
        std::vector<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(folder.native(relative)))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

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
    const RawImage quickBirdPan = TESTING::sitePan(2.6, -1.8, RawImage::RpcFile::RPB);
    const RawImage quickBirdMul = TESTING::siteMul(quickBirdPan);
    ASSERT_TRUE(TESTING::writeDigitalGlobeProduct(ground, siteFolder + "/20100101_QBI_RAW_7",
                                                  quickBirdPan, &quickBirdMul, error))
        << error;
    ASSERT_TRUE(TESTING::writeDigitalGlobeProduct(ground, siteFolder + "/20100202_wv1_RAW_8",
                                                  TESTING::sitePan(-2.2, 1.4, RawImage::RpcFile::RPB), nullptr,
                                                  error))
        << error;
    const RawImage geoEyePan = TESTING::sitePan(1.7, 2.3, RawImage::RpcFile::RPCTXT);
    ASSERT_TRUE(TESTING::writeGeoEyeProduct(ground, siteFolder + "/20100303_GE1_RAW_9", geoEyePan,
                                            TESTING::siteMul(geoEyePan), error))
        << error;

    const ProcessResult result =
        run({siteFolder + "/20100101_QBI_RAW_7", siteFolder + "/20100202_wv1_RAW_8/",
             siteFolder + "/20100303_GE1_RAW_9"},
            {"-OutputDirectory=" + folder.native("OUT"), "-interpolationMethod=Bilinear Interpolation"});
    const std::string text = protocol();
    ASSERT_EQ(result.status, 0) << result.err << text;
    EXPECT_NE(text.find("Determined sensor: QuickBird\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Determined sensor: WorldView1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Determined sensor: GeoEye\n"), std::string::npos) << text;

    EXPECT_EQ(names("OUT"), std::vector<std::string>{"Site1"});
    EXPECT_EQ(names("OUT/Site1"),
              (std::vector<std::string>{"AutoSync", "PanSharpen", "Rectification"}));
    EXPECT_EQ(names("OUT/Site1/PanSharpen"),
              (std::vector<std::string>{"20100101_QBI_rawps_7.RPB", "20100101_QBI_rawps_7.tif",
                                        "20100303_GE1_rawps_9.tif",
                                        "20100303_GE1_rawps_9_rpc.txt"}));
    const std::vector<std::string> orthoImages = {
        "20100101_QBI_orpan_7.tif", "20100101_QBI_orps_7.tif", "20100202_wv1_orpan_8.tif",
        "20100303_GE1_orpan_9.tif", "20100303_GE1_orps_9.tif"};
    EXPECT_EQ(names("OUT/Site1/Rectification"), orthoImages);
    EXPECT_EQ(names("OUT/Site1/AutoSync"), orthoImages);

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
            if (column < 20 || row < 20 || column > width - 20 || row > height - 20)
                continue;
            double foundColumn = 0.0;
            double foundRow = 0.0;
            ASSERT_TRUE(TESTING::spotCentre(synced, column, row, 10, foundColumn, foundRow))
                << marker.x << " " << marker.y;
            EXPECT_LT(std::hypot(foundColumn - column, foundRow - row), 1.0)
                << marker.x << " " << marker.y << ": " << foundColumn << " " << foundRow;
            ++checked;
        }
        EXPECT_GE(checked, 4);
    }
}

TEST_F(DalvWorkflowRun, MissingOutputDirectoryProcessesNoRecord)
{
    const ProcessResult result =
        run({folder.native("data/Site1/20100101_QBI_RAW_7")},
            {"-OutputDirectory=" + folder.native("missing")});
    EXPECT_EQ(result.status, 1) << result.err << protocol();
    EXPECT_NE(protocol().find("Error, output directory " + folder.native("missing") +
                              "/ does not exist.\n"),
              std::string::npos)
        << protocol();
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
    const ScopedEnvironment tmpdir("TMPDIR", folder.native("tmp"));
    const std::vector<std::string> settings = {"-OutputDirectory=" + folder.native("OUT"),
                                               "-interpolationMethod=Bilinear Interpolation"};
    {
        // The first model of the pan-sharpening ends, then the run is killed (kill -9).
        folder.write("bin/modeler", "#!/bin/sh\n\"" + std::string(ORVANE_TEST_IMAGINE_BIN) +
                                        "/modeler\" \"$@\" || exit 1\nkill -9 $PPID\n");
        std::filesystem::permissions(folder.native("bin/modeler"),
                                     std::filesystem::perms::owner_all);
        const ScopedEnvironment binPath("ERDAS_BIN_PATH", folder.native("bin"));
        const ProcessResult killed = run({siteFolder + "/20100101_QBI_RAW_7"}, settings);
        ASSERT_NE(killed.status, 0) << killed.err;
    }
    // The work folder and the folder of the model's parameter file, named after the killed run.
    const std::vector<std::string> left = names("tmp");
    ASSERT_EQ(left.size(), 2U);
    EXPECT_EQ(left[0].rfind("Orvane_pansharp_", 0), 0U) << left[0];
    EXPECT_EQ(
        left[1].rfind("orvane-imagine-" + left[0].substr(16, left[0].find('-') - 16) + "-", 0), 0U)
        << left[1];

    const ProcessResult rerun = run({siteFolder + "/20100101_QBI_RAW_7"}, settings);
    EXPECT_EQ(rerun.status, 0) << rerun.err << protocol();
    EXPECT_EQ(names("tmp"), std::vector<std::string>{});
}
