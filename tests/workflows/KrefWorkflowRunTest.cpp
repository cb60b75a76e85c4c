// The radar preparation exporter run through the Orvane executable: a master and a slave scene of
// one pair, the image programs beside the executable and the web application stand-in.
#include "TsxFixture.h"
#include "main/ProcessResult.h"
#include "support/MappingFileText.h"
#include "support/ScratchFolder.h"
#include "support/WebApplicationStandIn.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;
using TESTSUPPORT::WebApplicationStandIn;

namespace
{
// The path comes from a macro set by the build, so the tests start the program as a separate
// process.
const std::string ORVANE = ORVANE_EXECUTABLE;
// The start time in these names, 20100101T050607 and 20100112T050607, returns in the names of the
// image files the tests write beside the descriptions.
const char* const MASTER_XML = "TSX1_SAR__SSC_20100101T050607_20100101T050615.xml";
const char* const SLAVE_XML = "TSX1_SAR__SSC_20100112T050607_20100112T050615.xml";

TEST(KrefWorkflowRun, MasterAndSlaveBecomeCalibratedEightBitImagesAndAreAnnounced)
{
    ScratchFolder folder;
    std::filesystem::create_directories(folder.native("user"));
    std::filesystem::create_directories(folder.native("result"));
    ScopedEnvironment appData("APPDATA", folder.native("user"));
    ScopedEnvironment display("DISPLAY", std::nullopt);
    ScopedEnvironment noProxy("NO_PROXY", "127.0.0.1");
    WebApplicationStandIn standIn;
    ASSERT_NE(standIn.port(), 0);

    // Width and height differ, so an exchange of columns and rows would show in the corner check.
    const int columns = 240;
    const int rows = 180;
    const auto masterCorners = TESTING::sceneCorners(columns, rows, 11.5, 48.2);
    // The slave's own corners are off: the pair is calibrated from the master's.
    const auto slaveCorners = TESTING::sceneCorners(columns, rows, 12.5, 47.2);
    folder.write(std::string("tsx/") + MASTER_XML,
                 TESTING::tsxDescription(MASTER_XML, masterCorners));
    folder.write(std::string("tsx/") + SLAVE_XML, TESTING::tsxDescription(SLAVE_XML, slaveCorners));
    ASSERT_TRUE(TESTING::writeRadarImage(folder.native("tsx/TSX1_HS_20100101T050607_m.img"),
                                         columns, rows, false));
    ASSERT_TRUE(TESTING::writeRadarImage(folder.native("tsx/TSX1_HS_20100112T050607_s.img"),
                                         columns, rows, true));

    // A header and one path per line, master first. The check of the radar types below relies on
    // this order.
    folder.write("records.csv", "TSX_XML_FILE\n" + folder.native("tsx/") + MASTER_XML + "\n" +
                                    folder.native("tsx/") + SLAVE_XML + "\n");
    folder.write("format.xml", TESTING::textColumnsFormat({"TSX_XML_FILE"}));
    folder.write("mapping.xml", TESTING::mappingFileText({{"TSX_XML_FILE", "TSX_XML_FILE"}}));
    // The file names among the arguments are relative to the scratch folder passed last; the
    // protocol "P" is read back from there.
    const ProcessResult result = TESTING::runProgram(
        ORVANE,
        {"--importer=CSV", "-dataStorageFormatFile=format.xml", "-tokenDelimiter=|",
         "-sourceFile=records.csv", "--exporter=KREF Datenvorbereitung",
         "-exporterMappingFile=mapping.xml", "-ResultDir=" + folder.native("result"),
         "-CatalogueNamePrefix=KREF_", "-ApolloServer=127.0.0.1",
         "-ApolloServerPort=" + std::to_string(standIn.port()), "-WebURL=/kref",
         "-ApolloUsername=radar", "-ApolloPassword=geheim", "--programSettings",
         "-useExternalFileForProtocol=true", "-filenameOfExternalProtocol=P"},
        folder.native());
    // Read before the status is checked, so that a failed run shows its protocol in the message.
    const std::string protocol = folder.read("P");
    ASSERT_EQ(result.status, 0) << result.err << protocol;
    // The password must reach the service, as checked below, but must not appear in the protocol.
    EXPECT_EQ(protocol.find("geheim"), std::string::npos);

    const auto requests = standIn.requests();
    // Fatal, because the loop indexes both requests.
    ASSERT_EQ(requests.size(), 2U);
    const std::string images[] = {"TSX1_HS_20100101T050607_m", "TSX1_HS_20100112T050607_s"};
    for (std::size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(images[i]);
        EXPECT_EQ(requests[i].path, "/kref/krefServices/addImage");
        EXPECT_EQ(requests[i].json["catalogName"].asString(), "KREF_" + images[i]);
        EXPECT_EQ(requests[i].json["radarType"].asString(), i == 0 ? "RadarMaster" : "RadarSlave");
        EXPECT_EQ(requests[i].user, "radar");
        EXPECT_EQ(requests[i].password, "geheim");

        const std::string eightBit = folder.native("result/" + images[i] + "_8BIT.img");
        // The drivers have to be registered before GDALOpen; repeating this in the second pass
        // does no harm.
        GDALAllRegister();
        GDALDatasetH dataset = GDALOpen(eightBit.c_str(), GA_ReadOnly);
        ASSERT_NE(dataset, nullptr);
        EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(dataset)), "HFA");
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        EXPECT_EQ(GDALGetRasterDataType(band), GDT_Byte);
        EXPECT_GT(GDALGetOverviewCount(band), 0);
        // OSRAutoIdentifyEPSG changes the reference it is given, while the one from
        // GDALGetSpatialRef belongs to the dataset. The clone is ours and has to be destroyed.
        OGRSpatialReferenceH reference = OSRClone(GDALGetSpatialRef(dataset));
        ASSERT_NE(reference, nullptr);
        OSRAutoIdentifyEPSG(reference);
        EXPECT_STREQ(OSRGetAuthorityCode(reference, nullptr), "4326");
        OSRDestroySpatialReference(reference);
        double gt[6] = {};
        ASSERT_EQ(GDALGetGeoTransform(dataset, gt), CE_None);
        // The geotransform has been copied into gt, so the dataset is no longer needed.
        GDALClose(dataset);
        // refColumn and refRow are pixel centres.
        for (const TESTING::TsxCorner& corner : masterCorners)
        {
            // The geotransform counts from the outer corner of the first pixel, so half a pixel is
            // added to reach its centre: column 0 is evaluated at 0.5.
            const double lon = gt[0] + (corner.column + 0.5) * gt[1] + (corner.row + 0.5) * gt[2];
            const double lat = gt[3] + (corner.column + 0.5) * gt[4] + (corner.row + 0.5) * gt[5];
            EXPECT_NEAR(lon, corner.lon, 1e-7);
            EXPECT_NEAR(lat, corner.lat, 1e-7);
        }
    }
}
// A master scene, the records file and the settings of a run through the executable.
class KrefRerun : public ::testing::Test
{
protected:
    // The environment members are set while the object is constructed, using the folder, which is
    // declared before them and so already exists.
    KrefRerun()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          noProxy("NO_PROXY", "127.0.0.1")
    {
        std::filesystem::create_directories(folder.native("user"));
        std::filesystem::create_directories(folder.native("result"));
        folder.write(
            std::string("tsx/") + MASTER_XML,
            TESTING::tsxDescription(MASTER_XML, TESTING::sceneCorners(60, 40, 11.5, 48.2)));
        // EXPECT, because the fatal assertions contain a return statement that a constructor does
        // not accept.
        EXPECT_TRUE(TESTING::writeRadarImage(folder.native("tsx/TSX1_HS_20100101T050607_m.img"), 60,
                                             40, false));
        folder.write("records.csv", "TSX_XML_FILE\n" + folder.native("tsx/") + MASTER_XML + "\n");
        folder.write("format.xml", TESTING::textColumnsFormat({"TSX_XML_FILE"}));
        folder.write("mapping.xml", TESTING::mappingFileText({{"TSX_XML_FILE", "TSX_XML_FILE"}}));
    }

    // Port and result folder are the only things that vary between runs; the same records file is
    // processed each time. User, password, web path and name prefix are left unset here.
    ProcessResult run(unsigned short port, const std::string& resultDir)
    {
        return TESTING::runProgram(
            ORVANE,
            {"--importer=CSV", "-dataStorageFormatFile=format.xml", "-tokenDelimiter=|",
             "-sourceFile=records.csv", "--exporter=KREF Datenvorbereitung",
             "-exporterMappingFile=mapping.xml", "-ResultDir=" + resultDir,
             "-ApolloServer=127.0.0.1", "-ApolloServerPort=" + std::to_string(port),
             "-ApolloServerTimeout=30", "--programSettings", "-useExternalFileForProtocol=true",
             "-filenameOfExternalProtocol=P"},
            folder.native());
    }

    std::vector<std::string> results() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.native("result")))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted to make comparisons
        // repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Has to stay ahead of the environment members: they are initialised from it, and members are
    // constructed in the order of declaration.
    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment noProxy;
    const std::string eightBit = "TSX1_HS_20100101T050607_m_8BIT.img";
};

TEST_F(KrefRerun, ARecordThatFailedAtTheWebServiceRunsToItsEndOnceTheServiceIsBack)
{
    unsigned short closedPort = 0;
    {
        // Obtains a port number that was just in use and gives it up again at the closing brace,
        // so the first run finds no listener there.
        WebApplicationStandIn gone;
        closedPort = gone.port();
    }
    const ProcessResult outage = run(closedPort, folder.native("result"));
    EXPECT_EQ(outage.status, 3) << outage.err << folder.read("P");
    EXPECT_NE(folder.read("P").find("Fehler beim Integrieren des Bildes '"), std::string::npos);

    // Started after the failed run. Its port may differ from the first, which is why run() takes
    // the port as an argument.
    WebApplicationStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    const ProcessResult rerun = run(standIn.port(), folder.native("result"));
    EXPECT_EQ(rerun.status, 0) << rerun.err << folder.read("P");
    EXPECT_EQ(standIn.requests().size(), 1U);
    // Comparing the whole listing requires the finished image and nothing else, so leftovers of
    // the failed run would be noticed.
    EXPECT_EQ(results(), std::vector<std::string>{eightBit});
}

TEST_F(KrefRerun, AKilledRunLeavesNoImageThatLooksFinishedAndTheRerunEndsWell)
{
    // A modeler that does its work and then kills the run, as kill -9 would while the pyramids
    // are being built.
    const std::string bin = folder.native("bin");
    // The script passes its arguments on unchanged to the real modeler and ends with 1 if that
    // fails. Otherwise it kills its parent process, which gets no chance to tidy up because signal
    // 9 cannot be caught.
    folder.write("bin/modeler", "#!/bin/sh\n\"" + std::string(ORVANE_TEST_IMAGINE_BIN) +
                                    "/modeler\" \"$@\" || exit 1\nkill -9 $PPID\n");
    // The script was written as an ordinary file and needs the execute right to be started.
    std::filesystem::permissions(folder.native("bin/modeler"), std::filesystem::perms::owner_all);
    WebApplicationStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    {
        // Valid for this block only, so the rerun below no longer uses the killing modeler.
        ScopedEnvironment binPath("ERDAS_BIN_PATH", bin);
        const ProcessResult killed = run(standIn.port(), folder.native("result"));
        ASSERT_NE(killed.status, 0) << killed.err;
        EXPECT_TRUE(standIn.requests().empty());
    }
    // The killed run's image lies there under its temporary name only.
    const std::vector<std::string> left = results();
    ASSERT_EQ(left.size(), 1U);
    // rfind with position 0 tests for a prefix. The ending after ".img." is not fixed by the test,
    // and the name differs from that of a finished image.
    EXPECT_EQ(left[0].rfind("TSX1_HS_20100101T050607_m_8BIT_tmpFile_.img.", 0), 0U) << left[0];

    const ProcessResult rerun = run(standIn.port(), folder.native("result"));
    EXPECT_EQ(rerun.status, 0) << rerun.err << folder.read("P");
    // The temporary file must be gone as well, since the listing may hold only the finished image.
    EXPECT_EQ(results(), std::vector<std::string>{eightBit});
    EXPECT_EQ(standIn.requests().size(), 1U);
}

TEST_F(KrefRerun, AReadOnlyResultFolderNamesTheModelersReason)
{
    // A read-only file system holds even for the superuser.
    if (::system("unshare -r -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no private mount name space (unshare -r -m) for a read-only folder";
    WebApplicationStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    const std::string result = folder.native("result");
    // Lays an empty read-only file system over the result folder, visible only inside the private
    // name space. exec replaces the shell with the program, so the status returned is the
    // program's own.
    const std::string script =
        "mount -t tmpfs -o ro,size=64k tmpfs '" + result + "' && exec '" + ORVANE + "' \"$@\"";
    // The last "sh" becomes $0 of the script; the arguments added after it are what "$@" passes
    // on.
    std::vector<std::string> args = {"-r", "-m", "sh", "-c", script, "sh"};
    // The elements are written as std::string because a range over a braced list needs one common
    // type.
    for (const std::string& arg :
         {std::string("--importer=CSV"), std::string("-dataStorageFormatFile=format.xml"),
          std::string("-tokenDelimiter=|"), std::string("-sourceFile=records.csv"),
          std::string("--exporter=KREF Datenvorbereitung"),
          std::string("-exporterMappingFile=mapping.xml"), "-ResultDir=" + result,
          std::string("-ApolloServer=127.0.0.1"),
          "-ApolloServerPort=" + std::to_string(standIn.port()), std::string("--programSettings"),
          std::string("-useExternalFileForProtocol=true"),
          std::string("-filenameOfExternalProtocol=P")})
        args.push_back(arg);
    const ProcessResult readOnly = TESTING::runProgram("/usr/bin/unshare", args, folder.native());
    const std::string protocol = folder.read("P");
    EXPECT_EQ(readOnly.status, 3) << readOnly.err << protocol;
    EXPECT_NE(protocol.find("Prozess 'modeler' mit Status 1 beendet."), std::string::npos)
        << protocol;
    // The line break inside the searched text requires the modeler's error output to follow
    // directly after the status message. The path is matched only up to the dot that starts the
    // file name.
    EXPECT_NE(protocol.find("Prozess 'modeler' mit Status 1 beendet.\nERROR 4: Creation of file " +
                            result + "/."),
              std::string::npos)
        << protocol;
    EXPECT_NE(protocol.find("modeler: cannot create image '" + result + "/."), std::string::npos);
    EXPECT_NE(protocol.find("8 BIT Amplitudenbild konnte nicht erstellt werden."),
              std::string::npos);
}
} // namespace
