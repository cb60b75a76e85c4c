// The QUVA processing exporter in the test's process: corner geometry, target paths and settings
// without outside help; the folder driver and the chain with a database of the test's own, the
// eCognition and contrast stand-ins of tests/support/quva and the real imaging programs.
#include "workflows/quva/ExporterQUVAProcessing.h"

#include "WorkflowExportRun.h"
#include "exporters/ExporterPrototypes.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/QuvaTables.h"
#include "support/RasterFixture.h"
#include "support/ScratchDatabase.h"
#include "support/TestDatabase.h"
#include "workflows/quva/ExporterQUVAIntegration.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using ORVANE::ExporterQUVAProcessing;
using TESTING::RecordingProtocol;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;
using UTILITIES::Point2D;

namespace
{
std::string narrow(const UTILITIES::String& text) { return UTILITIES::wideToNarrow(text); }
UTILITIES::String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Goes into the registry file, where it names the folder of the eCognition client, and into the
// path of the contrast program.
const std::string STANDIN_DIR = ORVANE_QUVA_STANDIN_DIR;

// The exporter as the program makes it once the imaging environment is known to be there.
std::unique_ptr<ExporterQUVAProcessing> makeExporter()
{
    // EXPECT rather than ASSERT, since the fatal form needs a function that returns void. The
    // check runs before the exporter is constructed.
    EXPECT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
    // The ISO records go through the catalogue exporter.
    ORVANE::createExporterPrototypes();
    return std::make_unique<ExporterQUVAProcessing>();
}

// The members are listed in the order UL, UR, LL, LR in which the exporter's geometry functions
// take them. The lists of pixel corners for the database further down run UL, UR, LR, LL instead,
// so the two must not be mixed.
struct Quad
{
    Point2D ul;
    Point2D ur;
    Point2D ll;
    Point2D lr;
};

// A map quadrilateral of the given top and left lengths, top edge due east, UL at (x, y).
Quad mapQuad(double top, double left, double x = 1000.0, double y = 2000.0)
{
    // Here (x, y) is the lower left corner, as map y grows to the north: mapQuad(500, 750) has its
    // UL at (1000, 2750) and its LR at (1500, 2000).
    return {Point2D(x, y + left), Point2D(x + top, y + left), Point2D(x, y), Point2D(x + top, y)};
}

// Pixel y grows downwards, so the bottom corners have the larger y. The arguments are the
// coordinates of the last column and row: a scan of 1000 x 1500 pixels has 999 and 1499.
Quad pixelQuad(double right, double bottom)
{
    return {Point2D(0, 0), Point2D(right, 0), Point2D(0, bottom), Point2D(right, bottom)};
}

// Each side's map length is divided by its pixel length, and the ratio of the two results must lie
// from 0.5 to 2.0, both ends included. In the first case 500 / 999 and 750 / 1499 are both about
// 0.50, a ratio near 1. In the second 1100 / 999 is 1.10 and 500 / 1499 is 0.33, a ratio of about
// 3.3, which fails. The limits are reciprocal, so it does not matter which side is divided by
// which. A pixel side of length 0 has no ratio and fails as well.
TEST(QuvaProcessingGeometry, PlausibilityComparesTheUnitsPerPixelOfTopAndLeft)
{
    struct Case
    {
        const char* name;
        Quad pixel;
        Quad map;
        bool passes;
    };
    const Case cases[] = {
        {"top 500 m, left 750 m", pixelQuad(999, 1499), mapQuad(500, 750), true},
        {"top 1100 m, left 500 m", pixelQuad(999, 1499), mapQuad(1100, 500), false},
        {"ratio exactly 0.5", pixelQuad(100, 100), mapQuad(50, 100), true},
        {"ratio exactly 2.0", pixelQuad(100, 100), mapQuad(200, 100), true},
        {"ratio just above 2.0", pixelQuad(100, 100), mapQuad(200.5, 100), false},
        {"ratio just below 0.5", pixelQuad(100, 100), mapQuad(49.5, 100), false},
        {"pixel top of length 0", pixelQuad(0, 100), mapQuad(100, 100), false},
        {"pixel left of length 0", pixelQuad(100, 0), mapQuad(100, 100), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new exporter for each case, because the check is switched off further down and would
        // stay off for the cases that follow.
        ExporterQUVAProcessing exporter;
        RecordingProtocol protocol;
        exporter.setProtocol(&protocol);
        EXPECT_EQ(exporter.checkCornerPlausibility(c.pixel.ul, c.pixel.ur, c.pixel.ll, c.pixel.lr,
                                                   c.map.ul, c.map.ur, c.map.ll, c.map.lr),
                  c.passes);
        const bool reported =
            protocol.contains("Plausibilitätscheck der Koordinaten fehlgeschlagen.");
        // The message must appear exactly when the check fails, so a plausible case has to stay
        // silent.
        EXPECT_EQ(reported, !c.passes);
        // Switched off, nothing is checked.
        exporter.getSettings().setValue(UTXT("RunPlausibilityCheck"), UTXT("false"), true);
        EXPECT_TRUE(exporter.checkCornerPlausibility(c.pixel.ul, c.pixel.ur, c.pixel.ll, c.pixel.lr,
                                                     c.map.ul, c.map.ur, c.map.ll, c.map.lr));
    }
}

// computeMapCorners replaces the map corners by a rectangle with the image's proportions. The
// scale is the mean of pixels per map unit over the four sides: for the uneven map 1000 / 520 is
// 1.923 and 1500 / 740 is 2.027, each counted twice, which gives 1.975. The new sides are then
// 1000 / 1.975 = 506.3 and 1500 / 1.975 = 759.5 map units instead of 520 and 740.
TEST(QuvaProcessingGeometry, MapCornersBecomeARectangleOfTheImageAroundTheDiagonalsMiddle)
{
    struct Case
    {
        const char* name;
        Quad pixel;
        Quad map;
        double scale;
        // Expected UL, UR, LL, LR.
        Quad expected;
    };
    const Case cases[] = {
        // Upright scan on an upright map: a 500 x 750 rectangle around (1250, 2375).
        {"upright map",
         pixelQuad(1000, 1500),
         mapQuad(500, 750),
         2.0,
         {Point2D(1000, 2750), Point2D(1500, 2750), Point2D(1000, 2000), Point2D(1500, 2000)}},
        // The same scan on a lying map: 750 along the top, 500 across; the labels move on by one:
        // UR north-west, LR north-east, LL south-east, UL south-west.
        {"lying map",
         pixelQuad(1000, 1500),
         mapQuad(750, 500),
         2.0,
         {Point2D(1000, 2000), Point2D(1000, 2500), Point2D(1750, 2000), Point2D(1750, 2500)}},
        // A map a little off the image's proportions: the rectangle keeps the image's.
        {"uneven map",
         pixelQuad(1000, 1500),
         mapQuad(520, 740),
         0.25 * (1000.0 / 520 * 2 + 1500.0 / 740 * 2),
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The function writes its result into the map corners it is given, so it works on a copy
        // of the case.
        Quad map = c.map;
        double scale = 0.0;
        // Taken before the call, since the UL-LR diagonal is overwritten by it; the new rectangle
        // must keep this middle.
        const Point2D centre((c.map.ul.x() + c.map.lr.x()) / 2, (c.map.ul.y() + c.map.lr.y()) / 2);
        EXPECT_TRUE(ExporterQUVAProcessing::computeMapCorners(
            c.pixel.ul, c.pixel.ur, c.pixel.ll, c.pixel.lr, map.ul, map.ur, map.ll, map.lr, scale));
        EXPECT_DOUBLE_EQ(scale, c.scale);
        // A case without expected corners has 0 as the x of its UL and is held only to the general
        // checks below. A new case with corners must therefore not have its expected UL at x = 0.
        if (c.expected.ul.x() != 0.0)
            for (const auto& [got, want] :
                 {std::pair{&map.ul, &c.expected.ul}, std::pair{&map.ur, &c.expected.ur},
                  std::pair{&map.ll, &c.expected.ll}, std::pair{&map.lr, &c.expected.lr}})
            {
                EXPECT_NEAR(got->x(), want->x(), 1e-9);
                EXPECT_NEAR(got->y(), want->y(), 1e-9);
            }
        // Whatever the map, the result is a rectangle of the image's sides in map units around
        // the middle of the UL-LR diagonal.
        EXPECT_NEAR(map.ul.getDistance(map.ur), 1000 / scale, 1e-9);
        EXPECT_NEAR(map.ul.getDistance(map.ll), 1500 / scale, 1e-9);
        // The two side lengths alone would also fit a skewed shape; equal diagonals rule that out.
        EXPECT_NEAR(map.ur.getDistance(map.ll), map.ul.getDistance(map.lr), 1e-9);
        EXPECT_NEAR((map.ul.x() + map.lr.x()) / 2, centre.x(), 1e-9);
        EXPECT_NEAR((map.ul.y() + map.lr.y()) / 2, centre.y(), 1e-9);
    }
}

// The sums and products are exact in binary, so they are compared without a tolerance. The number
// may stand on either side of the point, which takes two operators.
TEST(QuvaProcessingGeometry, PointSumAndProducts)
{
    const Point2D sum = Point2D(1.5, -2) + Point2D(0.5, 4);
    EXPECT_EQ(sum.x(), 2.0);
    EXPECT_EQ(sum.y(), 2.0);
    for (const Point2D& product : {Point2D(1, -2) * 3.0, 3.0 * Point2D(1, -2)})
    {
        EXPECT_EQ(product.x(), 3.0);
        EXPECT_EQ(product.y(), -6.0);
    }
}

// The expected values add up from bits: the previous 2 stays, the first flag adds 1 and the second
// 4, which makes 7. The third flag alone gives 10, that is 8 and 2, and the first alone gives 1.
TEST(QuvaProcessingStatus, CombinesThePreviousValueWithTheBitsOfThisRun)
{
    EXPECT_EQ(ExporterQUVAProcessing::combineProcessingStatus(true, true, false, 2), 7);
    EXPECT_EQ(ExporterQUVAProcessing::combineProcessingStatus(false, false, true, 0), 10);
    EXPECT_EQ(ExporterQUVAProcessing::combineProcessingStatus(true, false, false, 0), 1);
}

// The target is the output folder, then the name of the source's own folder, then the file name
// with the new extension. The extension may come with or without its dot, and an empty one keeps
// the source's. The call also creates the folder, so it touches the disk even before an image is
// written.
TEST(QuvaProcessingPaths, TargetsLieInASubFolderNamedLikeTheSourcesFolder)
{
    ScratchFolder folder;
    RecordingProtocol protocol;
    struct Case
    {
        std::string source;
        std::string extension;
        std::string target;
    };
    const Case cases[] = {
        {"scans/F123/4711.tif", "jp2", "out/F123/4711.jp2"},
        {"scans/F123/4711.tif", ".jpg", "out/F123/4711.jpg"},
        {"scans/F123/4711.tif", "", "out/F123/4711.tif"},
        // A folder name with a dot stays a folder: same-named scans of F.123 and F.124 stay apart.
        {"scans/F.123/4711.tif", "jp2", "out/F.123/4711.jp2"},
        {"scans/F.124/4711.tif", "jp2", "out/F.124/4711.jp2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source + " " + c.extension);
        UTILITIES::FileName target;
        ASSERT_TRUE(ExporterQUVAProcessing::buildTargetPath(
            UTILITIES::FileName(folder.path(c.source)), folder.path("out"), wide(c.extension),
            target, protocol));
        EXPECT_EQ(narrow(target.getFullPath()), folder.native(c.target));
        EXPECT_TRUE(std::filesystem::is_directory(
            std::filesystem::path(folder.native(c.target)).parent_path()));
    }
    UTILITIES::FileName target;
    // A bare file name has no folder to name the sub-folder after, so no path can be built.
    EXPECT_FALSE(ExporterQUVAProcessing::buildTargetPath(
        UTILITIES::FileName(UTXT("4711.tif")), folder.path("out"), UTXT("jp2"), target, protocol));
    EXPECT_TRUE(protocol.contains("Fehler beim analysieren des Verzeichnisses: ''."))
        << ::testing::PrintToString(protocol.texts());
    // A regular file in place of the output folder makes the creation fail whatever rights the
    // test runs with.
    folder.write("blocked", "a file where the folder should go");
    EXPECT_FALSE(ExporterQUVAProcessing::buildTargetPath(
        UTILITIES::FileName(folder.path("scans/F1/1.tif")), folder.path("blocked"), UTXT("jp2"),
        target, protocol));
    EXPECT_TRUE(protocol.contains("Fehler beim Erstellen des Verzeichnisses: " +
                                  folder.native("blocked/F1/")));
}

TEST(QuvaProcessingSettings, DeclaresTheFolderElementAndTheItems)
{
    const auto made = makeExporter();
    ExporterQUVAProcessing& exporter = *made;
    EXPECT_EQ(exporter.getExportElements(), UTILITIES::StringList{UTXT("VERZEICHNIS")});
    UTILITIES::Settings& settings = exporter.getSettings();
    const char* const keys[] = {"UseDefiniens",
                                "DefiniensRuleset",
                                "DirectoryQuicklooksDefiniens",
                                "DirectoryFailedFilesDefiniens",
                                "UseContrastProgram",
                                "ContrastProgram",
                                "DirectoryContrastEnhancement",
                                "DirectoryFailedFilesContrast",
                                "ContrastParameterP1",
                                "ContrastParameterP2",
                                "ContrastParameterI",
                                "ContrastParameterS",
                                "DirectoryFailedFilesOrvane",
                                "ApolloDataDirectory",
                                "MaxLowResFileSize",
                                "inputFileFormat",
                                "outputFileFormat",
                                "RunPlausibilityCheck",
                                "DB_XMLMapping",
                                "projectionIn",
                                "spheroidIn",
                                "datumIn",
                                "mapUnitsIn",
                                "interpolationMethod",
                                "utmZoneIn",
                                "utmHemisphereIn",
                                "TMLongitudeIn",
                                "TMLatitudeIn",
                                "TMFalseEastingIn",
                                "TMFalseNorthingIn",
                                "TMScaleIn",
                                "Process_TimeOut",
                                "DeleteInputImages",
                                "DBType",
                                "DBConnectionString",
                                "DBUsername",
                                "DBPassword"};
    // Checks that each key exists; a setting the exporter has beyond this list goes unnoticed.
    for (const char* key : keys)
        EXPECT_NE(settings.find(wide(key)), settings.end()) << key;
    EXPECT_EQ(narrow(settings.getValue(UTXT("projectionIn"))), "Transverse Mercator");
    // The projection's parameters are the Transverse Mercator items, the scale included.
    EXPECT_EQ(narrow(settings.getDependentValues(UTXT("projectionIn"))),
              "9.0#0.0#500000.0#0.0#0.9996");
    struct Value
    {
        const char* key;
        const char* value;
        bool accepted;
    };
    // Most pairs lie on a limit: latitudes of -90 and 90 are accepted and those just beyond
    // refused, ContrastParameterI runs from 0 to 100, and Process_TimeOut starts above 0 and takes
    // the largest signed 32-bit number. An empty input format is allowed, but png is no valid
    // choice. Accepted values stay in the settings for the checks that follow.
    const Value values[] = {
        {"TMLatitudeIn", "90.5", false},     {"TMLatitudeIn", "-91", false},
        {"TMLatitudeIn", "-90", true},       {"TMLatitudeIn", "90", true},
        {"TMFalseEastingIn", "-1e9", true},  {"ContrastParameterI", "0", true},
        {"ContrastParameterI", "100", true}, {"ContrastParameterI", "101", false},
        {"Process_TimeOut", "0", false},     {"Process_TimeOut", "2147483647", true},
        {"inputFileFormat", "", true},       {"inputFileFormat", "jpg,jp2,tif", true},
        {"inputFileFormat", "png", false},   {"outputFileFormat", "jp2", true},
        {"MaxLowResFileSize", "0", false},
    };
    for (const Value& v : values)
        EXPECT_EQ(settings.setValue(wide(v.key), wide(v.value), true), v.accepted)
            << v.key << "=" << v.value;
    for (const char* key : {"projectionIn", "utmZoneIn", "Process_TimeOut", "DeleteInputImages"})
        EXPECT_TRUE(settings.find(wide(key))->second.m_hidden) << key;
    for (const char* key : {"DefiniensRuleset", "ContrastParameterS", "utmZoneIn"})
        EXPECT_TRUE(settings.find(wide(key))->second.m_dependent) << key;
    EXPECT_EQ(narrow(settings.getValue(UTXT("outputFileFormat"))), "jp2");
    const auto dependencies = settings.getDependencies(UTXT("projectionIn"));
    EXPECT_EQ(dependencies.at(UTXT("Gauss Kruger")).size(), 4U);
    EXPECT_EQ(dependencies.at(UTXT("UTM")),
              (UTILITIES::StringList{UTXT("utmZoneIn"), UTXT("utmHemisphereIn")}));

    // The integration exporter offers the processing settings, here shown by UseDefiniens,
    // together with those of the web server, and it gives the Apollo folder a label of its own.
    ORVANE::ExporterQUVAIntegration integration;
    UTILITIES::Settings& more = integration.getSettings();
    EXPECT_EQ(narrow(more.find(UTXT("ApolloDataDirectory"))->second.m_label),
              "Temp Output Directory");
    for (const char* key : {"ApolloServer", "ApolloServerPort", "VESKAWebURL", "ApolloUsername",
                            "ApolloPassword", "ApolloServerTimeout", "UseDefiniens"})
        EXPECT_NE(more.find(wide(key)), more.end()) << key;
    EXPECT_TRUE(more.isEncrypted(UTXT("ApolloPassword")));
}

// Packing a job takes two steps. collectJobFiles copies what the run needs into the job folder and
// lists it; adjustJobSettings then reduces the paths in the settings to bare file names, so that
// they fit wherever the folder ends up. The second step relies on the first having put all the
// files side by side.
TEST(QuvaProcessingJob, PacksTheFilesTheRunNeedsAndNamesThemByFileName)
{
    // Programs and rulesets are files with or without extension.
    for (const auto& [program, ruleset] :
         {std::pair<std::string, std::string>{"contrast.exe", "corners.dcp"},
          {"contrast", "corners"}})
    {
        SCOPED_TRACE(program);
        ScratchFolder folder;
        ExporterQUVAProcessing exporter;
        UTILITIES::Settings& settings = exporter.getSettings();
        folder.write("rules/" + ruleset, "ruleset");
        // No setting names this script. It is packed because it lies beside the ruleset, as the
        // shared library is because it lies beside the program, while the text files in the same
        // folders stay behind.
        folder.write("rules/metadata.odbcs", "update METADATA");
        folder.write("rules/other.txt", "not packed");
        folder.write("mapping.xml", "<mapping/>");
        folder.write("tool/" + program, "#!/bin/sh\n");
        folder.write("tool/libcontrast.so", "library");
        folder.write("tool/readme.txt", "not packed");
        // The placeholder file brings the job folder into being before anything is copied there.
        folder.write("job/.keep", "");
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"DefiniensRuleset", "rules/" + ruleset},
              {"DB_XMLMapping", "mapping.xml"},
              {"ContrastProgram", "tool/" + program}})
            ASSERT_TRUE(settings.setValue(wide(key), folder.path(value), false));
        std::vector<UTILITIES::FileName> files;
        ASSERT_TRUE(exporter.collectJobFiles(folder.path("job"), files));
        std::vector<std::string> packed;
        for (const auto& file : files)
            packed.push_back(narrow(file.getFileName()));
        for (const std::string& name :
             {std::string("mapping.xml"), ruleset, std::string("metadata.odbcs"), program,
              std::string("libcontrast.so")})
        {
            EXPECT_NE(std::find(packed.begin(), packed.end(), name), packed.end()) << name;
            EXPECT_TRUE(std::filesystem::exists(folder.native("job/") + name)) << name;
        }
        EXPECT_FALSE(std::filesystem::exists(folder.native("job/other.txt")));
        EXPECT_FALSE(std::filesystem::exists(folder.native("job/readme.txt")));

        // Works on a copy, so that the exporter's own settings keep their full paths.
        UTILITIES::Settings job(settings);
        // The folder on the node is passed in, yet the three values checked below come out without
        // any folder.
        ASSERT_TRUE(exporter.adjustJobSettings(job, folder.path("job"), UTXT("/node/job")));
        EXPECT_EQ(narrow(job.getValue(UTXT("DefiniensRuleset"))), ruleset);
        EXPECT_EQ(narrow(job.getValue(UTXT("DB_XMLMapping"))), "mapping.xml");
        EXPECT_EQ(narrow(job.getValue(UTXT("ContrastProgram"))), program);
    }
}

// The aerial-photo mapping of the ISO records.
const std::vector<std::pair<std::string, std::string>> PHOTO_MAPPING = {
    {"IMAGE_NAME", "IMAGE_NAME"},     {"RECORDING_START_DATE", "DATE"},
    {"RECORDING_START_TIME", "TIME"}, {"RECORDING_END_DATE", "DATE"},
    {"RECORDING_END_TIME", "TIME"},   {"IMAGE_QUALITY", "IMAGE_QUALITY"},
    {"KEYWORD", "FLIGHT_NUMBER"},     {"RESOURCE_INFO", "CAMERA_FOCAL_LENGTH"},
};

// The SQL the ruleset's ODBC script runs for one scene.
const char* const ODBC_SCRIPT =
    "update METADATA set ULX_F=:ULX_F,ULY_F=:ULY_F,URX_F=:URX_F,URY_F=:URY_F,LRX_F=:LRX_F,"
    "LRY_F=:LRY_F,LLX_F=:LLX_F,LLY_F=:LLY_F,PIXEL_COORDS_MODIFIED=:PIXEL_COORDS_MODIFIED "
    "where NEG_NR=:NEG_NR";

// The exporter run over folders of scans, with its folders, the stand-ins and a database.
class QuvaProcessingRun : public ::testing::Test
{
protected:
    // The exporter is put into the run directly instead of being looked up by its workflow name.
    // Each environment variable points into the run's scratch folder, so programs started by the
    // test write nothing outside it.
    QuvaProcessingRun()
        : run(makeExporter()), appData("APPDATA", run.folder.native("user")),
          tmp("TMP", run.folder.native("tmp")),
          log("ORVANE_STANDIN_LOG", run.folder.native("standin.log")),
          corners("ORVANE_STANDIN_CORNERS", run.folder.native("corners"))
    {
        // Only the top folders are made here. Sub-folders such as F1 are created by the exporter
        // when it places its files.
        for (const char* name : {"user/Orvane", "tmp", "corners", "apollo", "failed", "quicklooks",
                                 "definiens-failed", "contrast", "contrast-failed", "rules"})
            std::filesystem::create_directories(run.folder.native(name));
        run.folder.write("user/Orvane/registry.reg",
                         "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App "
                         "Paths\\DIACmdClient.exe]\n\"Path\"=\"" +
                             STANDIN_DIR + "\"\n");
        run.folder.write("rules/corners.dcp", "ruleset");
        run.folder.write("rules/metadata.odbcs", ODBC_SCRIPT);
        run.folder.write("mapping.xml", TESTING::mappingFileText(PHOTO_MAPPING));
    }

    void SetUp() override
    {
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        ASSERT_TRUE(db.ready()) << db.error();
        ASSERT_TRUE(db.execute(TESTSUPPORT::QUVA_METADATA_TABLE)) << db.error();
        pg.emplace("ORVANE_STANDIN_PG",
                   db.connectionString() + " user=" + db.user() + " password=" + db.password());
        // Corner extraction, contrast enhancement and the deletion of inputs are on by default and
        // are not touched here. A test that does not want one of them must switch it off.
        const std::pair<const char*, std::string> values[] = {
            {"DBType", "PostgreSQL"},
            {"DBConnectionString", db.connectionString()},
            {"DBUsername", db.user()},
            {"DBPassword", db.password()},
            {"ApolloDataDirectory", run.folder.native("apollo")},
            {"DirectoryFailedFilesOrvane", run.folder.native("failed")},
            {"DirectoryQuicklooksDefiniens", run.folder.native("quicklooks")},
            {"DirectoryFailedFilesDefiniens", run.folder.native("definiens-failed")},
            {"DefiniensRuleset", run.folder.native("rules/corners.dcp")},
            {"DirectoryContrastEnhancement", run.folder.native("contrast")},
            {"DirectoryFailedFilesContrast", run.folder.native("contrast-failed")},
            {"ContrastProgram", STANDIN_DIR + "/contrast.exe"},
            {"DB_XMLMapping", run.folder.native("mapping.xml")},
        };
        for (const auto& [key, value] : values)
            ASSERT_TRUE(set(key, value)) << key;
    }

    bool set(const std::string& key, const std::string& value) { return run.set(key, value); }

    // The static cast holds because the constructor always puts an ExporterQUVAProcessing into the
    // run. The tests use it to call processFileList without the folder driver.
    ExporterQUVAProcessing& exporter()
    {
        return static_cast<ExporterQUVAProcessing&>(*run.exporter);
    }

    // A one-band scan of the size, written as GeoTIFF.
    std::string scan(const std::string& relative, int columns = 100, int rows = 150)
    {
        // The path carries meaning: the file name is the negative's number, with or without
        // leading zeros, and its folder names the sub-folder of all the targets. The default of
        // 100 x 150 pixels fits the pixel corners from 0 to 99 and 0 to 149 that many rows use.
        TESTING::RasterFixture fixture;
        fixture.driver = "GTiff";
        fixture.columns = columns;
        fixture.rows = rows;
        std::filesystem::create_directories(
            std::filesystem::path(run.folder.native(relative)).parent_path());
        std::string error;
        EXPECT_TRUE(fixture.write(run.folder.native(relative), error)) << error;
        return run.folder.native(relative);
    }

    // A METADATA row with map corners (UL x, UL y, top and left lengths, top due east) and,
    // when given, pixel corners UL, UR, LR, LL with their state.
    void row(int negative, double ulx, double uly, double top, double left,
             std::optional<std::vector<double>> pixel = std::nullopt, int state = 0,
             int processed = 0)
    {
        // Eight times -1 stands for corners that have not been extracted yet, the same values a
        // newly inserted negative gets from the metadata exporter.
        const std::vector<double> f = pixel.value_or(std::vector<double>(8, -1.0));
        std::ostringstream sql;
        // Seventeen digits bring every double back unchanged; the stream's default of six would
        // round larger coordinates.
        sql.precision(17);
        // The statement names no columns, so the values must follow the table's definition
        // exactly. The lower corners lie at uly - left, as map y falls to the south.
        sql << "INSERT INTO METADATA VALUES (" << negative << ", 12000, NULL, "
            << "'1965-05-24 13:45:01', " << ulx << ", " << uly << ", " << ulx + top << ", " << uly
            << ", " << ulx + top << ", " << uly - left << ", " << ulx << ", " << uly - left
            << ", 'L1', 'Flug 7', 1500, 'RMK', 'Süd', 152.1, 0, 0, 1, 'A1', 'F1'";
        for (double value : f)
            sql << ", " << value;
        // After the corners come the processing status and then the state of the pixel corners,
        // the reverse of the order of the parameters.
        sql << ", " << processed << ", " << state << ", 0)";
        ASSERT_TRUE(db.execute(sql.str())) << db.error() << sql.str();
    }

    // The stand-in starts, as JSON values {"program", "argv"}.
    std::vector<Json::Value> starts() const
    {
        // Each line of the log is one JSON value, in the order of the starts. Without a log file
        // the result is empty, which reads as no program started; a line that does not parse is
        // left out.
        std::vector<Json::Value> result;
        std::ifstream in(run.folder.native("standin.log"));
        for (std::string line; std::getline(in, line);)
        {
            Json::Value value;
            std::istringstream stream(line);
            Json::CharReaderBuilder builder;
            std::string errors;
            if (Json::parseFromStream(builder, stream, &value, &errors))
                result.push_back(value);
        }
        return result;
    }

    std::optional<std::string> value(const std::string& sql) { return db.value(sql); }

    // The order of the members matters. The run comes first because the environment variables are
    // built from its folder, and since destruction goes backwards they are gone before the folder
    // is.
    TESTING::WorkflowExportRun run;
    ScopedEnvironment appData;
    ScopedEnvironment tmp;
    ScopedEnvironment log;
    ScopedEnvironment corners;
    std::optional<ScopedEnvironment> pg;
    TESTSUPPORT::ScratchDatabase db;
};

TEST_F(QuvaProcessingRun, StatusAndSizeClassOfRectifiedScans)
{
    ASSERT_TRUE(set("UseDefiniens", "false"));
    ASSERT_TRUE(set("UseContrastProgram", "false"));
    ASSERT_TRUE(set("DeleteInputImages", "false"));
    // Corners extracted earlier (state 4), previous status 2.
    const std::vector<double> pixel = {0, 0, 99, 0, 99, 149, 0, 149};
    // The two rows are alike, so only the size of the files can make the results differ. Their
    // sides give 99 / 200 = 0.495 and 149 / 300 = 0.4967 pixels per metre, and the mean of 0.4958
    // is the scale expected in the database.
    row(1, 500000, 5700000, 200, 300, pixel, 4, 2);
    row(2, 500000, 5700000, 200, 300, pixel, 4, 2);
    const std::string low = scan("F1/000001.tif");
    const std::string high = scan("F1/000002.tif");
    // Shifting by 20 turns megabytes into bytes. The padding lies behind the image data, so the
    // scans stay readable. A file of 20 MB still counts as small and adds 1 to the status: 2 + 4 +
    // 1 = 7, while the one of 21 MB ends at 2 + 4 = 6.
    std::filesystem::resize_file(low, 20ULL << 20);
    std::filesystem::resize_file(high, 21ULL << 20);
    // No records are prepared, because the files go to processFileList directly; initExport and
    // finishExport still have to enclose the call.
    ASSERT_TRUE(run.prepare({"VERZEICHNIS"}, {}));
    ASSERT_TRUE(exporter().initExport({})) << run.log();
    const unsigned int done = exporter().processFileList({wide(low), wide(high)}, 0, 100);
    exporter().finishExport();
    EXPECT_EQ(done, 2U) << run.log();
    EXPECT_EQ(value("SELECT PROCESSED FROM METADATA WHERE NEG_NR = 1"), "7");
    EXPECT_EQ(value("SELECT PROCESSED FROM METADATA WHERE NEG_NR = 2"), "6");
    EXPECT_TRUE(run.logged("Bildgröße: '20' MB.", 2)) << run.log();
    EXPECT_TRUE(run.logged("Bildgröße: '21' MB.", 2));
    // 99 x 149 pixels between the corners on 200 x 300 m: about half a pixel per metre.
    EXPECT_EQ(value("SELECT round(MASSTAB_BERECHNET::numeric, 4) FROM METADATA WHERE NEG_NR = 1"),
              "0.4958");
    for (const char* image :
         {"apollo/F1/000001.jp2", "apollo/F1/000002.jp2", "apollo/F1/000001.jp2.xml"})
        EXPECT_TRUE(std::filesystem::exists(run.folder.native(image))) << image;
    // The input is still there only because its deletion was switched off above.
    EXPECT_TRUE(std::filesystem::exists(low));
}

TEST_F(QuvaProcessingRun, ImplausibleCornersFailTheScanWithTheDatabaseCornersAtLevelOne)
{
    ASSERT_TRUE(set("UseDefiniens", "false"));
    ASSERT_TRUE(set("UseContrastProgram", "false"));
    // A 1000 x 1500 scan whose map is 1100 m wide and 500 m high.
    row(3, 750, 1500, 1100, 500);
    // The row has no pixel corners and extraction is off, so the image's own corners from 0 to 999
    // and 0 to 1499 are used. That gives 1100 / 999 = 1.10 against 500 / 1499 = 0.33 metres per
    // pixel, a ratio above 2.
    const std::string input = scan("F2/3.tif", 1000, 1500);
    ASSERT_TRUE(run.prepare({"VERZEICHNIS"}, {}));
    ASSERT_TRUE(exporter().initExport({})) << run.log();
    EXPECT_EQ(exporter().processFileList({wide(input)}, 0, 100), 0U);
    exporter().finishExport();
    EXPECT_TRUE(run.logged("Plausibilitätscheck der Koordinaten fehlgeschlagen.", 1)) << run.log();
    // These are the map corners as the database holds them, not a fitted rectangle, each after its
    // pixel position.
    for (const char* line : {"Koordinaten (LL) - Lumaro: '0.00', '1499.00', '750.00', '1000.00'",
                             "Koordinaten (LR) - Lumaro: '999.00', '1499.00', '1850.00', '1000.00'",
                             "Koordinaten (UR) - Lumaro: '999.00', '0.00', '1850.00', '1500.00'",
                             "Koordinaten (UL) - Lumaro: '0.00', '0.00', '750.00', '1500.00'"})
        EXPECT_TRUE(run.logged(line, 1)) << line << "\n" << run.log();
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("failed/F2/3.tif")));
    EXPECT_TRUE(run.logged("Fehler beim bearbeiten der Datei : " + input, 1));
    // The failed scan leaves the status with which the row was inserted.
    EXPECT_EQ(value("SELECT PROCESSED FROM METADATA WHERE NEG_NR = 3"), "0");
}

// Three scans fail in three ways: the program gives a warning, a corner is missing, and the
// finished image cannot be moved to its target. The first two scans go to the folder for contrast
// failures, the third to the general one.
TEST_F(QuvaProcessingRun, ContrastWindowArgumentsAndFailures)
{
    ASSERT_TRUE(set("UseDefiniens", "false"));
    ScopedEnvironment warn("ORVANE_STANDIN_CONTRAST_WARN", "000011.tif");
    row(11, 500000, 5700000, 200, 300,
        std::vector<double>{12.7, 30.2, 4810.9, 25.0, 4805.5, 6115.8, 15.0, 6120.4}, 4);
    // A single coordinate of -1 is enough to make the corners incomplete, although the state says
    // 4.
    row(12, 500000, 5700000, 200, 300, std::vector<double>{-1.0, 0, 99, 0, 99, 149, 0, 149}, 4);
    row(13, 500000, 5700000, 200, 300, std::vector<double>{0, 0, 99, 0, 99, 149, 0, 149}, 4);
    const std::string warned = scan("F3/000011.tif");
    const std::string incomplete = scan("F3/000012.tif");
    const std::string blocked = scan("F3/000013.tif");
    // The enhanced image of the third scan cannot reach its folder.
    std::filesystem::create_directories(run.folder.native("contrast/F3/000013.jpg/x"));
    ASSERT_TRUE(run.prepare({"VERZEICHNIS"}, {}));
    ASSERT_TRUE(exporter().initExport({})) << run.log();
    EXPECT_EQ(exporter().processFileList({wide(warned), wide(incomplete), wide(blocked)}, 0, 100),
              0U);
    exporter().finishExport();
    // The program's folder is on the search path once, however many runs start.
    ASSERT_TRUE(exporter().initExport({})) << run.log();
    exporter().finishExport();
    std::vector<std::string> path;
    std::istringstream entries(std::getenv("PATH"));
    for (std::string entry; std::getline(entries, entry, ':');)
        path.push_back(entry);
    EXPECT_EQ(std::count(path.begin(), path.end(), STANDIN_DIR + "/"), 1) << std::getenv("PATH");

    const auto calls = starts();
    // Two starts for three scans: the one with the missing corner is given up before the program
    // is called.
    ASSERT_EQ(calls.size(), 2U) << run.log();
    const Json::Value& argv = calls[0]["argv"];
    EXPECT_EQ(calls[0]["program"].asString(), "contrast");
    // The index is unsigned, so fewer than five arguments would make size() - 5 wrap around in the
    // loop below.
    ASSERT_GE(argv.size(), 5U);
    EXPECT_EQ(argv[0].asString(), warned);
    std::vector<std::string> tail;
    for (Json::ArrayIndex i = argv.size() - 5; i < argv.size(); ++i)
        tail.push_back(argv[i].asString());
    // The window encloses all four corners, in the order top, left, bottom, right, with fractions
    // cut off and not rounded. The smallest y of 25.0 gives 25, the smallest x of 12.7 gives 12,
    // the largest y of 6120.4 gives 6120 and the largest x of 4810.9 gives 4810.
    EXPECT_EQ(tail, (std::vector<std::string>{"-c", "25", "12", "6120", "4810"}));
    EXPECT_TRUE(run.logged("Kontrastverbesserung für Bild '" + warned + "' fehlgeschlagen.", 1))
        << run.log();
    // Accepts the program's text with or without its closing line feed.
    EXPECT_TRUE(run.logged("Fehler: Warnung: Histogramm von 000011.tif ist leer\n", 1) ||
                run.logged("Fehler: Warnung: Histogramm von 000011.tif ist leer", 1))
        << run.log();
    EXPECT_TRUE(run.logged("Es wurden nicht alle Koordinaten der extrahierten Eckpunkte in der "
                           "Datenbank aktualsiert",
                           1));
    EXPECT_TRUE(run.logged("Die Ausdehnung des Bildes ist fehlerhaft", 1));
    for (const char* moved : {"contrast-failed/F3/000011.tif", "contrast-failed/F3/000012.tif"})
        EXPECT_TRUE(std::filesystem::exists(run.folder.native(moved))) << moved;
    // The product lay in the run's own folder below $TMP, which went with the run.
    const auto failedMoves = run.protocol.textsStartingWith("Fehler beim Verschieben der Datei " +
                                                            run.folder.native("tmp/orvane-quva-"));
    ASSERT_EQ(failedMoves.size(), 1U) << run.log();
    const std::string end =
        "/ContrastEnhancement/F3/000013.jpg nach " + run.folder.native("contrast/F3/000013.jpg");
    // The name of the run's own folder is not known beforehand, so the message is compared by its
    // beginning and its end. The minimum keeps the subtraction from wrapping around when the
    // message is shorter than expected.
    EXPECT_EQ(failedMoves.front().substr(failedMoves.front().size() -
                                         std::min(failedMoves.front().size(), end.size())),
              end);
    EXPECT_TRUE(std::filesystem::is_empty(run.folder.native("tmp")));
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("failed/F3/000013.tif")));
    // The enhanced image is the only file that could not be moved; the scan itself did reach the
    // folder for failed files.
    EXPECT_EQ(run.protocol.textsStartingWith("Fehler beim Verschieben").size(), 1U);
}

// Goes through the folder driver with one scan whose corners are found and one whose corners are
// not. The failing scan must be moved and listed without holding up the other.
TEST_F(QuvaProcessingRun, ECognitionRunsOnTheFolderAndCleansUp)
{
    ASSERT_TRUE(set("UseContrastProgram", "false"));
    ASSERT_TRUE(set("DeleteInputImages", "false"));
    run.exporter->setWriteFailedDataSets(true);
    run.exporter->setFailedDataSetsFile(UTILITIES::FileName(run.folder.path("failed.txt")));
    row(21, 500000, 5700000, 200, 300);
    row(22, 500000, 5700000, 200, 300);
    const std::string good = scan("F4/000021.tif");
    const std::string unwritten = scan("F4/000022.tif");
    run.folder.write("corners/000021.tif.corners.json",
                     R"({"corners": [0, 0, 99, 0, 99, 149, 0, 149], "state": 4})");
    run.folder.write("corners/000022.tif.corners.json",
                     R"({"corners": [-1, -1, -1, -1, -1, -1, -1, -1], "state": 3})");
    EXPECT_TRUE(run.run({"VERZEICHNIS"}, {{run.folder.native("F4")}})) << run.log();

    const auto calls = starts();
    // The first start creates the workspace for the folder and the second runs the ruleset on it,
    // so both must name the same workspace file.
    ASSERT_EQ(calls.size(), 2U) << run.log();
    EXPECT_EQ(calls[0]["program"].asString(), "DIAMkWksp.exe");
    EXPECT_EQ(calls[0]["argv"].size(), 3U);
    // The workspace lies in the run's own folder below $TMP, named for the run's process.
    const std::string workspace = calls[0]["argv"][0].asString();
    const std::string own = run.folder.native("tmp") + "/orvane-quva-";
    const std::string name = "/workspace_" + std::to_string(::getpid()) + ".dpj";
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(workspace.rfind(own, 0), 0U) << workspace;
    ASSERT_GE(workspace.size(), name.size());
    EXPECT_EQ(workspace.substr(workspace.size() - name.size()), name);
    EXPECT_EQ(calls[0]["argv"][1].asString(), run.folder.native("F4"));
    EXPECT_EQ(calls[0]["argv"][2].asString(), "Generic - one file per scene");
    EXPECT_EQ(calls[1]["program"].asString(), "DIACmdClient.exe");
    EXPECT_EQ(calls[1]["argv"][0].asString(), "sw");
    EXPECT_EQ(calls[1]["argv"][1].asString(), workspace);
    EXPECT_EQ(calls[1]["argv"][2].asString(), run.folder.native("rules/corners.dcp"));
    EXPECT_FALSE(std::filesystem::exists(workspace));
    EXPECT_TRUE(std::filesystem::is_empty(run.folder.native("tmp")));

    EXPECT_TRUE(run.logged("Fehler beim extrahieren der Eckkoordinaten.", 1)) << run.log();
    EXPECT_TRUE(run.logged("Extraktion wurde abgeschlossen aber die Koordinaten wurden nicht in "
                           "die Datenbank geschrieben.",
                           1));
    EXPECT_EQ(run.protocol.textsStartingWith("Datei 000022.tif nach ").size(), 1U);
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("definiens-failed/F4/000022.tif")));
    // The list names the scan by its original path, although the file has been moved by then.
    EXPECT_EQ(run.folder.read("failed.txt"), unwritten + "\n");
    // The good scan went through, and its quicklook with it.
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("apollo/F4/000021.jp2"))) << run.log();
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("quicklooks/F4/000021.jpg")));
    // The status started at 0: 4 and the 1 for a small file make 5.
    EXPECT_EQ(value("SELECT PROCESSED FROM METADATA WHERE NEG_NR = 21"), "5");
    EXPECT_TRUE(std::filesystem::exists(good));
    EXPECT_TRUE(run.exporter->hadFailedRecords());
}

TEST_F(QuvaProcessingRun, DriverRefusesTheApolloFolderAndAnUnwritableList)
{
    ASSERT_TRUE(set("UseDefiniens", "false"));
    ASSERT_TRUE(set("UseContrastProgram", "false"));
    // An input folder that is also the output folder is passed over with a message. The run still
    // succeeds, with no image made.
    EXPECT_TRUE(run.run({"VERZEICHNIS"}, {{run.folder.native("apollo")}})) << run.log();
    EXPECT_TRUE(run.logged("Verzeichnise für Bilddaten und Apollodaten sind identisch.", 1));
    EXPECT_TRUE(run.logged("Exportvorgang abgeschlossen. '0' Bild erstellt", 1)) << run.log();
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("apollo")));

    row(31, 500000, 5700000, 200, 300);
    scan("F5/000031.tif");
    run.exporter->setWriteFailedDataSets(true);
    // The parent folders of the list do not exist, so it cannot be created. The run has to stop
    // there, before it touches a scan whose failure it could not record.
    run.exporter->setFailedDataSetsFile(UTILITIES::FileName(run.folder.path("no/such/list.txt")));
    EXPECT_FALSE(run.run({"VERZEICHNIS"}, {{run.folder.native("F5")}}));
    EXPECT_TRUE(
        run.logged("Fehler beim Erstellen der Liste mit den fehleschlagenen Datensätzen.", 1))
        << run.log();
    EXPECT_TRUE(run.protocol.textsStartingWith("Bearbeitung der Bild-Datei").empty());
    // Deletion of inputs is on by default, so a scan that is still in place shows that none was
    // processed.
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("F5/000031.tif")));
}

TEST_F(QuvaProcessingRun, DeletingInputsRemovesOnlyFoldersLeftEmpty)
{
    ASSERT_TRUE(set("UseDefiniens", "false"));
    ASSERT_TRUE(set("UseContrastProgram", "false"));
    // Without this the degenerate map sides of the last two rows would already fail the
    // plausibility check and never reach the checks they are meant for.
    ASSERT_TRUE(set("RunPlausibilityCheck", "false"));
    const std::vector<double> pixel = {0, 0, 99, 0, 99, 149, 0, 149};
    row(41, 500000, 5700000, 200, 300, pixel, 4);
    row(42, 500000, 5700000, 200, 300, pixel, 4);
    // A placeholder row without map corners is no success, nor are corners without a scale.
    row(43, -1, -1, 0, 0, pixel, 4);
    // A top edge of length 0 leaves no finite number of pixels per metre, so this row has map
    // corners but no scale.
    row(44, 500000, 5700000, 0, 300, pixel, 4);
    scan("F6/000041.tif");
    scan("F6/sub/000042.tif");
    scan("F7/000043.tif");
    const std::string unscaled = scan("F7/000044.tif");
    // A file that is no scan keeps its folder alive: F6 stays because of it, while F6/sub is
    // removed once its only scan is gone.
    run.folder.write("F6/notes.txt", "stays");
    EXPECT_TRUE(run.run({"VERZEICHNIS"}, {{run.folder.native("F6")}, {run.folder.native("F7")}}))
        << run.log();
    // Only 41 and 42 count; the two scans in F7 fail and do not make the run return false.
    EXPECT_TRUE(run.logged("Exportvorgang abgeschlossen. '2' Bilder erstellt", 1)) << run.log();
    EXPECT_FALSE(std::filesystem::exists(run.folder.native("F6/sub")));
    EXPECT_EQ(run.folder.read("F6/notes.txt"), "stays");
    EXPECT_TRUE(run.logged("Keine Kartenkoordinaten für Negativ '000043' in der Datenbank.", 1));
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("failed/F7/000043.tif")));
    EXPECT_TRUE(run.logged(
        "Die Eckkoordinaten von Bild '" + unscaled + "' ergeben keinen gültigen Maßstab.", 1));
    EXPECT_TRUE(
        run.protocol.textsStartingWith("Bild-Datei '" + run.folder.native("apollo/F7")).empty());
    EXPECT_TRUE(std::filesystem::exists(run.folder.native("failed/F7/000044.tif")));
    // Both scans of this folder were moved to the failed files, so it was left empty and removed
    // like one whose scans were processed.
    EXPECT_FALSE(std::filesystem::exists(run.folder.native("F7")));
}
} // namespace
