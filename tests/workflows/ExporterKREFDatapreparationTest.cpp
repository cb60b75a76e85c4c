// The radar preparation exporter in the test process: which image a description resolves to,
// the modeler's command line (through a logging stand-in), the request at the web application
// stand-in and the failures of the steps.
#include "workflows/kref/ExporterKREFDatapreparation.h"

#include "TsxFixture.h"
#include "WorkflowExportRun.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/WebApplicationStandIn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using ORVANE::ExporterKREFDatapreparation;
using TESTING::ScopedEnvironment;
using TESTSUPPORT::WebApplicationStandIn;

namespace
{
// The start time ties a description to its image: 20100101T050607 stands in MASTER_XML and in
// MASTER_IMAGE. The image's ending tells the role, _m for a master and _s for a slave.
const char* const MASTER_XML = "TSX1_SAR__SSC_20100101T050607_20100101T050615.xml";
const char* const SLAVE_XML = "TSX1_SAR__SSC_20100112T050607_20100112T050615.xml";
const char* const MASTER_IMAGE = "TSX1_HS_20100101T050607_m.img";
const char* const SLAVE_IMAGE = "TSX1_HS_20100112T050607_s.img";

std::string narrow(const UTILITIES::String& text) { return UTILITIES::wideToNarrow(text); }

// Sets up a result folder and a private environment for each test. Descriptions and images go into
// tsx/, where the exporter looks for a description's image beside the description itself.
class KrefExport : public ::testing::Test
{
protected:
    // Runs once before the first fixture is constructed, which names its workflow and so needs the
    // prototypes to exist.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
        ORVANE::createWorkflowPrototypes(true);
    }

    KrefExport()
        : run("KREF Datenvorbereitung"), appData("APPDATA", run.folder.native("user")),
          noProxy("NO_PROXY", "127.0.0.1")
    {
        std::filesystem::create_directories(run.folder.native("user"));
        std::filesystem::create_directories(run.folder.native("result"));
    }

    // The cast is to a reference, so a run with another exporter ends in std::bad_cast instead of
    // a null pointer.
    ExporterKREFDatapreparation& exporter()
    {
        return dynamic_cast<ExporterKREFDatapreparation&>(*run.exporter);
    }

    // A description (and the images named) in folder tsx/.
    void scene(const std::string& xml, const std::vector<TESTING::TsxCorner>& corners,
               const std::vector<std::string>& images)
    {
        // The description's header names the file itself, which is the normal case; a test that
        // needs another name in the header writes its description directly.
        run.folder.write("tsx/" + xml, TESTING::tsxDescription(xml, corners));
        // A failing ASSERT leaves just this helper. The test is marked as failed but goes on after
        // the call.
        for (const std::string& image : images)
            ASSERT_TRUE(TESTING::writeRadarImage(run.folder.native("tsx/" + image), 40, 30, false));
    }

    // Without a name this gives the folder with its closing slash, the form in which the
    // exporter's messages print it.
    std::string tsx(const std::string& name = std::string()) const
    {
        return run.folder.native("tsx/" + name);
    }

    // ResultDir is set first and the settings after it, so a test can replace the folder by
    // passing its own ResultDir. As with single failed records in general, a true result does not
    // mean that the records succeeded.
    bool exportScenes(const std::vector<std::string>& descriptions,
                      const std::vector<std::string>& settings = {})
    {
        EXPECT_TRUE(run.set("ResultDir", run.folder.native("result")));
        for (const std::string& setting : settings)
        {
            // Splits at the first equals sign, so a value may hold further ones but each setting
            // needs at least one: "WebURL=/apps" gives position 6, the name "WebURL" and the value
            // "/apps".
            const std::size_t equals = setting.find('=');
            EXPECT_TRUE(run.set(setting.substr(0, equals), setting.substr(equals + 1))) << setting;
        }
        std::vector<std::vector<std::string>> rows;
        for (const std::string& description : descriptions)
            rows.push_back({tsx(description)});
        return run.run({"TSX_XML_FILE"}, rows);
    }

    // Has to stay in front of appData: members are initialised in the order of their declaration,
    // and appData takes its path from run.folder.
    TESTING::WorkflowExportRun run;
    ScopedEnvironment appData;
    ScopedEnvironment noProxy;
};
} // namespace

TEST(KrefModelFile, SeparatorIsAddedOnlyAfterAFolderName)
{
    // Backslashes become slashes, and a home that already ends in a separator gets no second one.
    // A bare name without a separator is not taken for a folder, so the rest is joined to it
    // directly.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\IMAGINE", "C:/IMAGINE/etc/models/KREF_RE_IM_2_M.pmdl"},
        {"C:\\IMAGINE\\", "C:/IMAGINE/etc/models/KREF_RE_IM_2_M.pmdl"},
        {"/opt/imagine", "/opt/imagine/etc/models/KREF_RE_IM_2_M.pmdl"},
        {"/opt/imagine/", "/opt/imagine/etc/models/KREF_RE_IM_2_M.pmdl"},
        {"IMAGINE", "IMAGINEetc/models/KREF_RE_IM_2_M.pmdl"},
    };
    for (const auto& [home, expected] : cases)
        EXPECT_EQ(narrow(ExporterKREFDatapreparation::modelFile(UTILITIES::narrowToWide(home))),
                  expected)
            << home;
}

TEST_F(KrefExport, DescriptionsResolveToTheirSceneImage)
{
    // The two scenes lie one degree apart in both directions, so the corner values at the end show
    // which description they were read from.
    const auto master = TESTING::sceneCorners(40, 30, 11.5, 48.2);
    const auto slave = TESTING::sceneCorners(40, 30, 12.5, 47.2);
    struct Case
    {
        std::string name;
        std::vector<std::string> images;
        std::string description;
        std::string descriptionFileName; // of the generalHeader; empty: the file's own
        std::string image;                // expected; empty: the description fails
        std::string message;              // written when it fails
    };
    // Covers both roles, then the ambiguous, missing and malformed names. An empty expected image
    // means that reading fails, and the message is then compared as a whole, blanks included.
    const std::vector<Case> cases = {
        {"master", {MASTER_IMAGE}, MASTER_XML, "", MASTER_IMAGE, ""},
        {"slave beside its master", {MASTER_IMAGE, SLAVE_IMAGE}, SLAVE_XML, "", SLAVE_IMAGE, ""},
        {"master and slave of one scene",
         {MASTER_IMAGE, "TSX1_HS_20100101T050607_s.img"},
         MASTER_XML,
         "",
         "",
         "Es wurden sowohl eine Master- als auch eine Slavebilddatei mit dem Namen  "
         "TSX1_HS_20100101T050607 im Verzeichnis " +
             tsx() + " gefunden."},
        {"two masters",
         {"TSX1_HS_20100101T050607_m.img", "TSX1_HS_20091212T050607_m.img", SLAVE_IMAGE},
         SLAVE_XML,
         "",
         "",
         "Es wurden mehrere Masterbilddateien im Verzeichnis " + tsx() + " gefunden."},
        {"no image",
         {},
         MASTER_XML,
         "",
         "",
         "Es konnte keine Bilddatei mit dem Namen TSX1_HS_20100101T050607_m.img bzw. "
         "TSX1_HS_20100101T050607_s.img im Verzeichnis " +
             tsx() + " gefunden werden."},
        {"file name of two parts",
         {MASTER_IMAGE},
         "odd.xml",
         "TSX1_20100101T050607",
         "",
         "Fehler bei der Bestimmung des TerraSAR-X Bildnamens aus XML element "
         "<generalHeader filename=\"TSX1_20100101T050607\">."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty folder; an image left by an earlier case could count as a
        // second master.
        std::filesystem::remove_all(tsx());
        scene(MASTER_XML, master, {});
        scene(SLAVE_XML, slave, {});
        // Writes an additional description whose header name differs from its file name. The
        // message quotes the header's name, so it is the header and not odd.xml that decides.
        if (!c.descriptionFileName.empty())
            run.folder.write("tsx/" + c.description,
                             TESTING::tsxDescription(c.descriptionFileName, master));
        for (const std::string& image : c.images)
            ASSERT_TRUE(TESTING::writeRadarImage(tsx(image), 8, 8, false));
        // The fixture and its protocol serve all cases of the loop, and the check for a failed
        // case expects exactly one text.
        run.protocol.lines.clear();
        // From here to the end of the pass this variable hides the fixture's method scene(), so
        // the descriptions have to be written before it.
        ExporterKREFDatapreparation::Scene scene;
        const bool read = exporter().readTSXXMLFile(
            UTILITIES::FileName(UTILITIES::narrowToWide(tsx(c.description))), scene);
        EXPECT_EQ(read, !c.image.empty()) << run.log();
        if (c.image.empty())
        {
            EXPECT_EQ(run.protocol.texts(), std::vector<std::string>{c.message});
            continue;
        }
        EXPECT_EQ(narrow(scene.radarImage.getFullPath()), tsx(c.image));
        EXPECT_EQ(narrow(scene.radarType), c.image == SLAVE_IMAGE ? "RadarSlave" : "RadarMaster");
        // The slave is calibrated from its master's corners.
        std::vector<std::string> corners;
        for (const auto& corner : scene.corners)
            corners.push_back(narrow(corner));
        ASSERT_EQ(corners.size(), 4U);
        // Column, row, longitude and latitude of the upper right corner: the last of 40 columns is
        // 39. The position lies 0.0156 east and 0.00117 south of the master's start at 11.5, 48.2;
        // the slave's own corners would begin near 12.5.
        EXPECT_EQ(corners[1], "39#0#11.515600000#48.198830000");
    }
}

TEST_F(KrefExport, ModelerGetsModelRadarImageAndResultForEitherHomeSpelling)
{
    // A logging modeler found first on the program path of the image programs.
    const std::string bin = run.folder.native("bin");
    std::filesystem::create_directories(bin);
    // copy_file takes the permissions along, so the copy can be executed under the name modeler.
    std::filesystem::copy_file(std::string(ORVANE_STANDIN_DIR) + "/logargs", bin + "/modeler");
    const char* previous = std::getenv("ERDAS_BIN_PATH");
    ScopedEnvironment binPath("ERDAS_BIN_PATH",
                              bin + (previous != nullptr ? ":" + std::string(previous) : ""));
    ScopedEnvironment log("ORVANE_LOG_FILE", run.folder.native("log.txt"));
    ScopedEnvironment failOn("ORVANE_LOG_FAIL_ON", std::nullopt);
    scene(MASTER_XML, TESTING::sceneCorners(40, 30, 11.5, 48.2), {MASTER_IMAGE});
    // Both spellings have to lead to the same model path in the log, with a single slash before
    // etc.
    for (const std::string home : {"/opt/imagine", "/opt/imagine/"})
    {
        SCOPED_TRACE(home);
        ScopedEnvironment imagineHome("IMAGINE_HOME", home);
        // The log is compared as a whole, so the arguments of the first pass must not be in it
        // during the second.
        std::filesystem::remove(run.folder.native("log.txt"));
        // The stand-in writes no image, so the pyramid step fails the record.
        EXPECT_TRUE(exportScenes({MASTER_XML}));
        EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"1"});
        // The modeler writes under a temporary name beside the result, which names this process.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        // One argument per line: the option, the model, the radar image and the output. On a host
        // "node" with process 42 the output would end in _8BIT_tmpFile_.img.node.42.tmp. The name
        // buffer is zeroed and its last byte held back, because gethostname need not terminate a
        // name it cuts off.
        EXPECT_EQ(run.folder.read("log.txt"),
                  "-nq\n/opt/imagine/etc/models/KREF_RE_IM_2_M.pmdl\n" + tsx(MASTER_IMAGE) + "\n" +
                      run.folder.native("result/TSX1_HS_20100101T050607_m_8BIT_tmpFile_.img.") +
                      host + "." + std::to_string(::getpid()) + ".tmp\n");
        // Nothing of the failed record stays in the result folder.
        EXPECT_TRUE(std::filesystem::is_empty(run.folder.native("result")));
        EXPECT_TRUE(run.logged(
            "Erstellung der Pyramiden fuer 8 BIT Amplitudenbild fehlgeschlagen.", 1))
            << run.log();
    }
}

TEST_F(KrefExport, PathWithAQuoteIsRefusedBeforeTheModelerRuns)
{
    std::filesystem::create_directories(run.folder.native("res\"ult"));
    scene(MASTER_XML, TESTING::sceneCorners(40, 30, 11.5, 48.2), {MASTER_IMAGE});
    // This ResultDir replaces the one exportScenes sets first, so the quote reaches the modeler's
    // output path while the radar image's path stays free of it.
    EXPECT_TRUE(exportScenes({MASTER_XML}, {"ResultDir=" + run.folder.native("res\"ult")}));
    EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"1"});
    // The image is made under a temporary name beside the result.
    const std::string result =
        run.folder.native("res\"ult/TSX1_HS_20100101T050607_m_8BIT_tmpFile_");
    // Searches by the beginning because the rest of the path holds the host name and process
    // number; the end of the message is checked separately.
    const std::vector<std::string> refused = run.protocol.textsStartingWith("Der Pfad '" + result);
    ASSERT_EQ(refused.size(), 1U) << run.log();
    EXPECT_NE(refused[0].find(".tmp' enthält ein Anführungszeichen und kann dem Modeler nicht "
                              "übergeben werden."),
              std::string::npos)
        << refused[0];
    EXPECT_TRUE(run.logged("8 BIT Amplitudenbild konnte nicht erstellt werden.", 1));
    EXPECT_TRUE(std::filesystem::is_empty(run.folder.native("res\"ult")));
}

TEST_F(KrefExport, SceneIsAnnouncedWithItsPathsAndRefusalFailsTheRecord)
{
    WebApplicationStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    // Refuses the slave with the text "x" and accepts other requests, so one export shows both
    // outcomes.
    standIn.answer(
        [](const WebApplicationStandIn::Request& request)
        {
            if (request.json["radarType"].asString() == "RadarSlave")
                return WebApplicationStandIn::Rule{WebApplicationStandIn::Answer::FAILURE, "x"};
            return WebApplicationStandIn::Rule{};
        });
    scene(MASTER_XML, TESTING::sceneCorners(40, 30, 11.5, 48.2), {MASTER_IMAGE});
    scene(SLAVE_XML, TESTING::sceneCorners(40, 30, 12.5, 47.2), {SLAVE_IMAGE});
    EXPECT_TRUE(exportScenes({MASTER_XML, SLAVE_XML},
                             {"ApolloServer=127.0.0.1",
                              "ApolloServerPort=" + std::to_string(standIn.port()),
                              "WebURL=/apps", "ApolloUsername=kref", "ApolloPassword=pw",
                              "CatalogueNamePrefix=P_"}));
    // The master stays exported although the slave after it is refused.
    EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"2"}) << run.log();
    const auto requests = standIn.requests();
    // Exactly one request per record, so a refused one is not sent again. The test has to stop
    // here if one is missing, since both are read by index.
    ASSERT_EQ(requests.size(), 2U);
    const Json::Value& master = requests[0].json;
    EXPECT_EQ(requests[0].path, "/apps/krefServices/addImage");
    // The application is told the final name, without the temporary parts, so the image must have
    // its name before it is announced.
    EXPECT_EQ(master["filePath"].asString(),
              run.folder.native("result/TSX1_HS_20100101T050607_m_8BIT.img"));
    EXPECT_EQ(master["originalFilePath"].asString(), tsx(MASTER_IMAGE));
    EXPECT_EQ(master["originalXMLFilePath"].asString(), tsx(MASTER_XML));
    EXPECT_EQ(master["catalogParent"].asString(), "ROOT");
    EXPECT_EQ(master["radarType"].asString(), "RadarMaster");
    // The prefix is joined to the name of the radar image, without its extension and without the
    // _8BIT of the result.
    EXPECT_EQ(master["catalogName"].asString(), "P_TSX1_HS_20100101T050607_m");
    // The six fields checked above are the complete request; an additional one would be noticed
    // here.
    EXPECT_EQ(master.getMemberNames().size(), 6U);
    // The credentials travel with the request itself and are not among the JSON fields.
    EXPECT_EQ(requests[0].user, "kref");
    EXPECT_EQ(requests[0].password, "pw");
    // The slave names its own description.
    EXPECT_EQ(requests[1].json["originalXMLFilePath"].asString(), tsx(SLAVE_XML));
    EXPECT_EQ(requests[1].json["radarType"].asString(), "RadarSlave");
    EXPECT_TRUE(run.logged("Bild-Datei '" + tsx(MASTER_IMAGE) +
                               "' erfolgreich in Katalog integriert.",
                           2));
    EXPECT_TRUE(run.logged("Fehler beim Integrieren des Bildes '" + tsx(SLAVE_IMAGE) + "'.", 1));
    // The text given by the application is passed on to the protocol behind "Fehler: ".
    EXPECT_TRUE(run.logged("Fehler: x", 1)) << run.log();
}

TEST_F(KrefExport, ThreeCornersFailTheCalibrationAndNothingIsAnnounced)
{
    // Gets no rule of its own; it is there to record a request, should one be made.
    WebApplicationStandIn standIn;
    auto corners = TESTING::sceneCorners(40, 30, 11.5, 48.2);
    // The calibration needs four corners, and the description is otherwise valid, so the record
    // fails after the 8-bit image has been made.
    corners.pop_back();
    scene(MASTER_XML, corners, {MASTER_IMAGE});
    EXPECT_TRUE(exportScenes({MASTER_XML}, {"ApolloServer=127.0.0.1",
                                            "ApolloServerPort=" + std::to_string(standIn.port())}));
    EXPECT_EQ(run.failedRecords(), std::vector<std::string>{"1"});
    EXPECT_TRUE(run.logged("Kalibration der 8 BIT Amplitudenbildes fehlgeschlagen.", 1))
        << run.log();
    // The calibration comes before the announcement, so its failure keeps the image out of the
    // catalogue.
    EXPECT_TRUE(standIn.requests().empty());
    // An uncalibrated image is no result: nothing takes the result's name, nothing is left.
    EXPECT_TRUE(std::filesystem::is_empty(run.folder.native("result")));
}

TEST_F(KrefExport, MissingResultFolderExportsNoRecord)
{
    scene(MASTER_XML, TESTING::sceneCorners(40, 30, 11.5, 48.2), {MASTER_IMAGE});
    // ResultDir keeps its empty default.
    EXPECT_FALSE(run.run({"TSX_XML_FILE"}, {{tsx(MASTER_XML)}}));
    EXPECT_TRUE(run.logged("Es wurde kein Verzeichnis für die Ergebnisbilder angegeben.", 1))
        << run.log();
    // The constructor did create this folder, so the check shows that the exporter does not fall
    // back on it.
    EXPECT_FALSE(std::filesystem::exists(
        run.folder.native("result/TSX1_HS_20100101T050607_m_8BIT.img")));
}
