// The satellite production exporter in the test process, with the image programs of the build:
// the failures it detects itself, the DEM proxy, the progress division and the outcome of a
// rectification in which one image fails.
#include "WorkflowExportRun.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/SatelliteProductFixture.h"
#include "support/SceneFixture.h"
#include "utilities/ProgressHandler.h"
#include "workflows/dalv/ExporterDALV.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using TESTING::RawImage;
using TESTING::SceneFixture;

namespace
{
using TESTING::SITE_MASTER_GRID;
using TESTING::siteScene;

// Returns a fresh description by value, so a test may change its copy, as the CARTOSAT test does
// with the pixel type, without touching other tests.
RawImage pan() { return TESTING::sitePan(1.5, 0.0, RawImage::RpcFile::RPB); }

// Remembers every percentage reported, each with the step it belongs to: the step starts with
// its status text (the programs set texts of their own in between).
class RecordingProgress : public UTILITIES::ProgressHandler
{
public:
    using ProgressHandler::setStatus;
    // Just these two texts open a step; another text leaves m_step as it is. The comparison is
    // exact, so the strings have to be spelled as the exporter reports them, or the percentages
    // end up under the wrong step.
    void setStatus(std::string status) override
    {
        if (status == "Ortho-recifying image ..." || status == "Autosyncing image ...")
            m_step = status;
    }
    // Sends wide texts through the narrow overload, so both kinds of call obey the same step rule.
    void setStatus(std::wstring status) override { setStatus(UTILITIES::wideToNarrow(status)); }
    // Files the percentage under the step open at that moment: after "Autosyncing image ..." a
    // report of 75 is stored as {"Autosyncing image ...", 75}.
    void updateProgress(std::uint32_t percent) override { reports.emplace_back(m_step, percent); }

    // Kept in order of arrival. Reports that come before the first step carry an empty text, and
    // the progress test ignores them.
    std::vector<std::pair<std::string, std::uint32_t>> reports;

private:
    std::string m_step;
};

// Gives each test its own run: inputs are written below data/ of the run's folder and results are
// expected below OUT/. The helpers write a site, export products and search the protocol.
class DalvExport : public ::testing::Test
{
protected:
    // GoogleTest calls this once, before the first fixture is constructed, so the prototypes exist
    // when the constructor names its workflow. If the libraries cannot be loaded, the assertion
    // returns before the prototypes are created.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
        ORVANE::createWorkflowPrototypes(true);
    }

    // OUT has to exist before an export starts, because initExport refuses an output directory
    // that is missing.
    DalvExport() : run("DALV Image production workflow")
    {
        std::filesystem::create_directories(run.folder.native("OUT"));
    }

    // Makes one record of one column from each path, so the record numbers in failedRecords() are
    // the positions in products, counted from 1. The result stays true when single records fail; a
    // test has to look at failedRecords() as well.
    bool exportProducts(const std::vector<std::string>& products)
    {
        EXPECT_TRUE(run.set("OutputDirectory", run.folder.native("OUT")));
        std::vector<std::vector<std::string>> rows;
        for (const std::string& product : products)
            rows.push_back({product});
        return run.run({"SENSOR_BASE_DIRECTORY"}, rows);
    }

    // A site with master and DEM; returns its folder.
    std::string writeSite(const std::string& name)
    {
        // The site's folder name comes back in the results: data/Site1 is exported to OUT/Site1.
        const std::string folder = run.folder.native("data/" + name);
        std::string error;
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // do not compile in a function that returns a string.
        EXPECT_TRUE(TESTING::writeSiteFiles(siteScene(), folder, TESTING::SITE_MASTER_SIZE,
                                            TESTING::SITE_MASTER_SIZE, SITE_MASTER_GRID, error)) << error;
        return folder;
    }

    // Compares whole texts, so a message with one more character is not counted. The cast makes
    // the result comparable with literals such as 1U without a signedness warning.
    std::size_t count(const std::string& text) const
    {
        const auto texts = run.protocol.texts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    TESTING::WorkflowExportRun run;
};
} // namespace

// Each of the six records gets one step further than the one before: sensor name, master folder,
// no master image, two master images, EPSG code, DEM proxy. The order of the products therefore
// fixes the record numbers.
TEST_F(DalvExport, FailuresOfARecordAreNamedAndTheNextRecordGoesOn)
{
    std::string error;
    // Products whose images are never reached: their names are enough.
    const auto product = [this](const std::string& siteName)
    {
        // The returned path ends with a slash, unlike that of S0, so the sensor has to be found
        // from a folder name in this form too.
        const std::string folder = run.folder.native("data/" + siteName + "/20100101_wv1_RAW_7/");
        run.folder.write("data/" + siteName + "/20100101_wv1_RAW_7/" +
                             TESTING::DIGITAL_GLOBE_SCENE + "/" + TESTING::DIGITAL_GLOBE_SCENE +
                             "_P001_PAN/x-P2AS-" + TESTING::DIGITAL_GLOBE_SCENE + ".tif",
                         "pan");
        return folder;
    };
    // The name lacks the RAW part: it has three parts where <date>_<sensorid>_RAW_<id> has four,
    // so the record stops at the sensor.
    std::filesystem::create_directories(run.folder.native("data/S0/20100101_QBI_7"));
    const std::string noMaster = product("S1");
    const std::string emptyMaster = product("S2");
    std::filesystem::create_directories(run.folder.native("data/S2/Master"));
    const std::string twoMasters = product("S3");
    // One file for each search pattern. Either alone would be accepted; together they count as
    // more than one match.
    run.folder.write("data/S3/Master/a.tif", "a");
    run.folder.write("data/S3/Master/b.img", "b");
    const std::string noEpsg = product("S4");
    std::filesystem::create_directories(run.folder.native("data/S4/Master"));
    // This master is found by the search, so the record gets past that step and stops where the
    // EPSG code is taken from the image.
    ASSERT_TRUE(siteScene().write(run.folder.native("data/S4/Master/m.tif"), 20, 20, SITE_MASTER_GRID, 0,
                             error))
        << error;
    const std::string noDem = product("S5");
    // Writes a complete site first and then removes dem.txt, so that the missing proxy is the
    // single reason for the failure.
    ASSERT_TRUE(TESTING::writeSiteFiles(siteScene(), run.folder.native("data/S5"), 20, 20, SITE_MASTER_GRID,
                                        error));
    std::filesystem::remove(run.folder.native("data/S5/dem.txt"));

    EXPECT_TRUE(exportProducts({run.folder.native("data/S0/20100101_QBI_7"), noMaster,
                                emptyMaster, twoMasters, noEpsg, noDem}));
    // The export as a whole succeeds although each of its records failed.
    EXPECT_EQ(run.failedRecords(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(count("Error determining sensor name from selected folder '20100101_QBI_7'. "
                    "Required syntax of folder name <date>_<sensorid>_RAW_<id>.\nSupported "
                    "sensor ids: \n\tge1\n\tik2\n\tip5\n\tqbi\n\twv1\n\twv2"),
              1U)
        << run.log();
    // S1 to S5 pass the sensor step, which shows that their failures come from later steps and
    // that a failed record does not stop the run.
    EXPECT_EQ(count("Determined sensor: WorldView1"), 5U);
    EXPECT_EQ(count("Error finding auto sync master image folder '" +
                    run.folder.native("data/S1/Master/") + "'."),
              1U)
        << run.log();
    const std::string search = ".\n Search pattern \n\t*.tif\n\t*.img.";
    EXPECT_EQ(count("Error determining master image for AutoSync in 'Master image' folder " +
                    run.folder.native("data/S2/Master/") + search +
                    "\n No image matching search pattern found."),
              1U)
        << run.log();
    EXPECT_EQ(count("Error determining master image for AutoSync in 'Master image' folder " +
                    run.folder.native("data/S3/Master/") + search +
                    "\n More than one image matching search pattern found."),
              1U);
    EXPECT_EQ(count("Error, cannot determine EPSG-code from master image " +
                    run.folder.native("data/S4/Master/m.tif") + "."),
              1U)
        << run.log();
    EXPECT_EQ(count("Error, DEM proxy file " + run.folder.native("data/S5/dem.txt") +
                    " does not exist."),
              1U);
    // No result folder before the inputs are known.
    EXPECT_TRUE(std::filesystem::is_empty(run.folder.native("OUT")));
}

// The product has no multispectral image (nullptr), so no pan-sharpening takes part and the
// record's progress is divided between two steps.
TEST_F(DalvExport, WorldViewOneIsRectifiedOverTheFirstHalfAndSynchronisedOverTheSecond)
{
    const std::string siteFolder = writeSite("Site1");
    // The proxy file's first line starts with a byte-order mark (and ends with CR LF).
    run.folder.write("data/Site1/dem.txt", "\xEF\xBB\xBF" + siteFolder + "/dem/dem.tif\r\n");
    std::string error;
    ASSERT_TRUE(TESTING::writeDigitalGlobeProduct(siteScene(), siteFolder + "/20100101_WV1_RAW_7", pan(),
                                                  nullptr, error))
        << error;
    RecordingProgress progress;
    // The exporter gets the address of a local object, which therefore has to stay alive until the
    // export has returned.
    run.exporter->setProgressHandler(&progress);
    EXPECT_TRUE(exportProducts({siteFolder + "/20100101_WV1_RAW_7"}));
    EXPECT_TRUE(run.failedRecords().empty()) << run.log();
    // The path is expected without the byte-order mark and the line end; either one left in it
    // would make the text differ.
    EXPECT_EQ(count("DEM file of site: " + siteFolder + "/dem/dem.tif"), 1U) << run.log();
    std::vector<std::uint32_t> ortho;
    std::vector<std::uint32_t> sync;
    for (const auto& [status, percent] : progress.reports)
    {
        if (status == "Ortho-recifying image ...")
            ortho.push_back(percent);
        if (status == "Autosyncing image ...")
            sync.push_back(percent);
    }
    // The extremes below are dereferenced, which is undefined for an empty range, so the test has
    // to end here if a step reported nothing.
    ASSERT_FALSE(ortho.empty());
    ASSERT_FALSE(sync.empty());
    EXPECT_EQ(*std::min_element(ortho.begin(), ortho.end()), 0U);
    // 50 belongs to both steps, as the end of the first and the start of the second, so the
    // progress neither jumps nor falls back between them.
    EXPECT_EQ(*std::max_element(ortho.begin(), ortho.end()), 50U);
    EXPECT_EQ(*std::min_element(sync.begin(), sync.end()), 50U);
    EXPECT_EQ(*std::max_element(sync.begin(), sync.end()), 100U);
    // The result takes the product's name with RAW replaced: 20100101_WV1_RAW_7 becomes
    // 20100101_WV1_orpan_7.
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("OUT/Site1/AutoSync/20100101_WV1_orpan_7.tif")));
}

TEST_F(DalvExport, FailedImageFailsTheRecordButTheOthersAreRectifiedAndSynchronised)
{
    const std::string siteFolder = writeSite("Site2");
    std::string error;
    // Two CARTOSAT bands; the first has no RPCs at all, so it cannot be rectified.
    const std::string product = siteFolder + "/20100101_IP5_RAW_4";
    std::filesystem::create_directories(product + "/a");
    std::filesystem::create_directories(product + "/f");
    // The grid places the image on the ground without RPCs: 400 pixels of 5 units reach from
    // 500200 to 502200 in x and from 5599800 down to 5597800 in y. That alone does not make it
    // rectifiable.
    ASSERT_TRUE(siteScene().write(product + "/a/BANDA.TIF", 400, 400,
                                  {500200, 5, 0, 5599800, 0, -5}, 0, error));
    // Changes just the pixel type of the usual image, so this band keeps its RPCs and can be
    // rectified.
    RawImage band = pan();
    band.type = GDT_Byte;
    ASSERT_TRUE(TESTING::writeRawImage(siteScene(), product + "/f/BANDF.TIF", band, error)) << error;
    EXPECT_TRUE(exportProducts({product}));
    // One failed image is enough to fail the record, even though the other one runs through both
    // steps.
    EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"1"}) << run.log();
    const auto& exporter = dynamic_cast<const ORVANE::ExporterDALV&>(*run.exporter);
    // Has to stop the test, since the next check reads element 0.
    ASSERT_EQ(exporter.getOrthoRectifiedImages().size(), 1U);
    // With several bands in a product the band's file name is appended, 20100101_IP5_orpan_4 plus
    // BANDF.TIF, which keeps the results apart.
    EXPECT_EQ(UTILITIES::wideToNarrow(exporter.getOrthoRectifiedImages()[0].getFileName()),
              "20100101_IP5_orpan_4_BANDF.TIF");
    EXPECT_TRUE(std::filesystem::exists(
        run.folder.native("OUT/Site2/AutoSync/20100101_IP5_orpan_4_BANDF.TIF")));
    EXPECT_FALSE(std::filesystem::exists(
        run.folder.native("OUT/Site2/Rectification/20100101_IP5_orpan_4_BANDA.TIF")));
}

TEST_F(DalvExport, PansharpenedImageWithoutRpcFileIsLeftOutAndTheProductGoesOn)
{
    const std::string siteFolder = writeSite("Site3");
    std::string error;
    const RawImage panImage = pan();
    const RawImage mulImage = TESTING::siteMul(panImage);
    const std::string product = siteFolder + "/20100101_QBI_RAW_7";
    ASSERT_TRUE(TESTING::writeDigitalGlobeProduct(siteScene(), product, panImage, &mulImage, error))
        << error;
    // The PAN image keeps its RPCs inside the TIFF; only the side file is gone.
    const std::string panFolder = product + "/" + TESTING::DIGITAL_GLOBE_SCENE + "/" +
                                  TESTING::DIGITAL_GLOBE_SCENE + "_P001_PAN/";
    std::filesystem::remove(panFolder + "10JAN01105000-P2AS-" + TESTING::DIGITAL_GLOBE_SCENE +
                            "_P001.RPB");
    EXPECT_TRUE(exportProducts({product}));
    EXPECT_TRUE(run.failedRecords().empty()) << run.log();
    // Pan-sharpening itself succeeds; the image is lost afterwards, when its rectification asks
    // for the RPC file of the PAN image.
    EXPECT_TRUE(run.logged("Image " + run.folder.native("OUT/Site3/PanSharpen/") +
                               "20100101_QBI_rawps_7.tif pan-sharpened.",
                           1))
        << run.log();
    EXPECT_EQ(count("Error determining RPC-file from 'DigitalGlobe' file structure in directory " +
                    panFolder + ".\n Search pattern 10JAN01105000-P2AS-" +
                    TESTING::DIGITAL_GLOBE_SCENE +
                    "_P001.RPB.\n No matching file for search pattern found."),
              1U)
        << run.log();
    std::vector<std::string> synced;
    for (const auto& entry : std::filesystem::directory_iterator(run.folder.native("OUT/Site3/AutoSync")))
        synced.push_back(entry.path().filename().string());
    // A single expected name makes the comparison independent of the unspecified order of
    // directory_iterator, and a pan-sharpened result would show up as a second entry.
    EXPECT_EQ(synced, std::vector<std::string>{"20100101_QBI_orpan_7.tif"});
}

TEST_F(DalvExport, OutputDirectoryIsTheFolderNamedWhateverDotsItHolds)
{
    // A missing folder with a dot in its name is missing, not its parent.
    ASSERT_TRUE(run.set("OutputDirectory", run.folder.native("results v1.2")));
    ASSERT_TRUE(run.prepare({"SENSOR_BASE_DIRECTORY"}, {}));
    // The same exporter is initialised twice, so the second call has to look at the disk again and
    // not keep the first answer.
    EXPECT_FALSE(run.exporter->initExport({}));
    EXPECT_EQ(
        count("Error, output directory " + run.folder.native("results v1.2") + "/ does not exist."),
        1U)
        << run.log();
    std::filesystem::create_directories(run.folder.native("results v1.2"));
    EXPECT_TRUE(run.exporter->initExport({})) << run.log();
}

TEST_F(DalvExport, CancelledRecordIsNotCountedAsExported)
{
    const std::string siteFolder = writeSite("Site4");
    std::string error;
    ASSERT_TRUE(TESTING::writeDigitalGlobeProduct(siteScene(), siteFolder + "/20100101_WV1_RAW_7",
                                                  pan(), nullptr, error))
        << error;
    ASSERT_TRUE(run.set("OutputDirectory", run.folder.native("OUT")));
    // Takes the steps one by one instead of using exportProducts, because the return value of
    // exportDataSet for this one record is what counts.
    ASSERT_TRUE(run.prepare({"SENSOR_BASE_DIRECTORY"}, {{siteFolder + "/20100101_WV1_RAW_7"}}));
    ASSERT_TRUE(run.exporter->initExport({}));
    UTILITIES::ProgressHandler progress;
    run.exporter->setProgressHandler(&progress);
    // Set before the record starts: the sensor is still determined, but the export ends before the
    // Rectification folder is created.
    progress.setCanceled(true);
    EXPECT_FALSE(run.exporter->exportDataSet({}, run.record(0)));
    EXPECT_EQ(count("Determined sensor: WorldView1"), 1U) << run.log();
    EXPECT_FALSE(std::filesystem::exists(run.folder.native("OUT/Site4/Rectification")));
}
