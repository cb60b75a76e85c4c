// "getImageProperties" and "queryImagine" through the shell host and through the factory.
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "main/ProcessResult.h"
#include "support/DamagedHfa.h"
#include "support/RasterFixture.h"
#include "support/RunningProgram.h"
#include "support/ScratchFolder.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using TESTING::RasterFixture;
using TESTING::ScratchFolder;

namespace
{
const std::string HOST = ORVANE_TEST_HOST;

// The host runs in the root folder, so the image arguments in these tests have to be absolute
// paths.
TESTING::ProcessResult host(const std::vector<std::string>& arguments)
{
    return TESTING::runProgram(HOST, arguments, "/");
}

// The full path is returned for direct use as an argument, even when the write failed and was
// recorded as a test failure.
std::string writeFixture(const ScratchFolder& folder, const std::string& name,
                         const RasterFixture& fixture)
{
    std::string error;
    EXPECT_TRUE(fixture.write(folder.native(name), error)) << error;
    return folder.native(name);
}
} // namespace

TEST(HostImage, GetImagePropertiesPrintsTheHeaderInKeyOrder)
{
    ScratchFolder folder;
    RasterFixture fixture;
    fixture.bands = 3;
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = 25832;
    const std::string image = writeFixture(folder, "a.img", fixture);
    auto result = host({"getImageProperties", "-image=" + image, "-extendedResult=true"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The map corners are pixel centres, not outer edges. For 40 by 30 pixels of 10 m the left is
    // 500000 + 5, the right 500000 + 39.5 * 10 = 500395, the top 5600000 - 5 and the bottom
    // 5600000 - 29.5 * 10 = 5599705.
    EXPECT_EQ(result.out, "calibrated=false\n"
                          "epsgCode=25832\n"
                          "imageBpp=8\n"
                          "imageCategory=Integer\n"
                          "imageDataType=Unsigned_8_bit\n"
                          "imageHeight=30\n"
                          "imageWidth=40\n"
                          "layerName_1=Layer_1\n"
                          "layerName_2=Layer_2\n"
                          "layerName_3=Layer_3\n"
                          "mapLL=500005.000000#5599705.000000\n"
                          "mapLR=500395.000000#5599705.000000\n"
                          "mapUL=500005.000000#5599995.000000\n"
                          "mapUR=500395.000000#5599995.000000\n"
                          "mapUnit=meters\n"
                          "nLayers=3\n"
                          "pixelSize=10.000000#10.000000\n"
                          "projectionName=UTM\n");
    result = host({"getImageProperties", "-image=" + image, "-extendedResult=TRUE"});
    EXPECT_EQ(result.status, 0);
    // The value "TRUE" does not switch the extended result on. The corner keys sort before
    // mapUnit, so if one were printed, the first "map" in the output would stand before
    // "mapUnit=meters".
    EXPECT_EQ(result.out.find("map"), result.out.find("mapUnit=meters"));
    EXPECT_EQ(result.out.find("pixelSize"), std::string::npos);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.img"});
}

TEST(HostImage, ImagesWithoutUsableMapInformation)
{
    ScratchFolder folder;
    // This image has a transform and an EPSG code, but its projection is not one the program gives
    // map coordinates for. The name and the code are still reported, while the corners and the
    // pixel size stay empty around their separator, just as for the image with no georeference.
    RasterFixture laea;
    laea.geoTransform = {4321000, 100, 0, 3210000, 0, -100};
    laea.epsg = 3035;
    RasterFixture plain;
    for (const auto& [name, fixture, projection, code] :
         {std::tuple{"laea.img", laea, "Lambert Azimuthal Equal Area", "3035"},
          std::tuple{"plain.img", plain, "Unknown", "-1"}})
    {
        SCOPED_TRACE(name);
        const auto result =
            host({"getImageProperties", "-image=" + writeFixture(folder, name, fixture),
                  "-extendedResult=true"});
        EXPECT_EQ(result.status, 0) << result.err;
        // The line end is part of the expected text, so "mapUL=#" cannot match a line that goes on
        // with a coordinate.
        for (const std::string& expected :
             {std::string("projectionName=") + projection + "\n", std::string("mapUnit=other\n"),
              std::string("epsgCode=") + code + "\n", std::string("mapUL=#\n"),
              std::string("mapUR=#\n"), std::string("mapLL=#\n"), std::string("mapLR=#\n"),
              std::string("pixelSize=#\n")})
            EXPECT_NE(result.out.find(expected), std::string::npos) << expected << result.out;
    }
}

// Mode 0600 lets the host read the pipe, so the refusal has to come from the kind of file and not
// from missing rights. The kind must be checked before the file is opened.
TEST(HostImage, NamedPipeFailsAtOnceWithItsReason)
{
    ScratchFolder folder;
    // No writer ever opens the pipe: a program that opened it would wait for ever.
    ASSERT_EQ(::mkfifo(folder.native("x.tif").c_str(), 0600), 0);
    const auto result = host({"getImageProperties", "-image=" + folder.native("x.tif")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("The image '" + folder.native("x.tif") + "' is not a regular file."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(HostImage, DescriptorTableAndFailures)
{
    ScratchFolder folder;
    std::vector<double> histogram(256);
    // The repeating pattern makes a shifted row visible. Result rows count from one, so row 9
    // holds entry 8, which is 8 % 7 = 1, and row 256 holds entry 255, which is 255 % 7 = 3.
    for (std::size_t i = 0; i < histogram.size(); ++i)
        histogram[i] = static_cast<double>(i % 7);
    RasterFixture fixture;
    fixture.bands = 3;
    fixture.descriptorColumns = {{"Histogram", histogram}};
    const std::string image = writeFixture(folder, "h.img", fixture);
    auto result = host({"getImageProperties", "-image=" + image, "-descriptorTableName=Histogram"});
    EXPECT_EQ(result.status, 0) << result.err;
    // A row joins the values of the three bands with "#". They are equal here because the fixture
    // has one histogram column for its bands.
    EXPECT_NE(result.out.find("resultTable_1=0.000000#0.000000#0.000000\n"), std::string::npos);
    EXPECT_NE(result.out.find("resultTable_9=1.000000#1.000000#1.000000\n"), std::string::npos);
    EXPECT_NE(result.out.find("resultTable_256=3.000000#3.000000#3.000000\n"), std::string::npos);
    EXPECT_EQ(result.out.find("resultTable_257"), std::string::npos);

    result = host({"getImageProperties", "-image=" + image, "-descriptorTableName=X"});
    EXPECT_EQ(result.status, 0);
    // A table name that the image does not have is no failure: the run succeeds and merely prints
    // no rows.
    EXPECT_EQ(result.out.find("resultTable_"), std::string::npos);

    RasterFixture complexInteger;
    complexInteger.driver = "GTiff";
    // Complex integers have no counterpart among the data types the program reports, so it fails,
    // and nothing of the header may reach standard output by then.
    complexInteger.type = GDT_CInt16;
    result =
        host({"getImageProperties", "-image=" + writeFixture(folder, "c.tif", complexInteger)});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Unknown data type!\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");

    result = host({"getImageProperties", "-extendedResult=true"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Parameter 'image' not found.\nNot all required parameters were "
                              "found.\n"),
              std::string::npos);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"c.tif", "h.img"}));
}

TEST(HostImage, QueryImaginePrintsOnlyWhatWasAskedFor)
{
    auto result = host({"queryImagine", "-getInterpolationMethods"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "interpolationMethods=Nearest Neighbor#Bilinear Interpolation#Cubic Convolution\n");
    result = host({"queryImagine", "-projectionParameters"});
    // Projections are separated by "@" and the parameters within one by "#", so a reader has to
    // split in that order.
    EXPECT_EQ(result.out,
              "projectionParameters=UTM:  UTMZone#Hemisphere  (Hemisphere: North or South)@"
              "Gauss Kruger:  LongitudeOfOrigin#LatitudeOfOrigin#FalseEasting#FalseNorthing@"
              "Transverse Mercator:  "
              "LongitudeOfOrigin#LatitudeOfOrigin#FalseEasting#FalseNorthing#Scale\n");
    // An option name the program does not know is passed over: the run succeeds with empty output.
    // The working name is projectionParameters, without "get", unlike the other options used here.
    result = host({"queryImagine", "-getProjectionParameters"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    result = host({"queryImagine", "-getMapUnits", "-getSpheroidNames"});
    EXPECT_EQ(result.out, "mapUnits=other#degrees#meters#inches\n"
                          "spheroidNames=WGS 84#Bessel#GRS 1980#Krasovsky\n");
}

TEST(HostImage, QueryImagineKeepsOnlyTheEntriesOfItsLastRun)
{
    // The loadable libraries are checked before a program is requested from the factory. The test
    // works inside its own process because the host ends after a run, while here one object has to
    // run three times.
    ASSERT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
    IMGJOBS::BatchProgram* program =
        IMGJOBS::BatchProgramFactory::createBatchProgram("queryImagine");
    ASSERT_NE(program, nullptr);
    // The mere presence of a key selects the query, so the value "x" changes nothing. The request
    // key is getProjectionName, but its result is stored under projectionNames.
    EXPECT_TRUE(program->runProgram({{"getDatumNames", ""}, {"getProjectionName", "x"}}));
    EXPECT_EQ(program->getResult().size(), 2u);
    EXPECT_EQ(program->getResult().at("projectionNames"),
              "Unknown#Geographic (Lat/Lon)#UTM#Gauss Kruger#Transverse Mercator");
    EXPECT_TRUE(program->runProgram({{"getMapUnits", ""}}));
    // The whole map is compared, so entries left from the first run would fail here.
    EXPECT_EQ(program->getResult(),
              (IMGJOBS::BatchProgram::ResultMap{{"mapUnits", "other#degrees#meters#inches"}}));
    // A run without parameters succeeds and still clears the earlier result.
    EXPECT_TRUE(program->runProgram({}));
    EXPECT_TRUE(program->getResult().empty());
    IMGJOBS::BatchProgramFactory::deleteBatchProgram(&program);
}

namespace
{
// The names and contents of every file in the folder.
std::map<std::string, std::string> contents(const ScratchFolder& folder)
{
    // Two such maps are equal only if the file names and the bytes of each file agree, so one
    // comparison finds added, removed and changed files.
    std::map<std::string, std::string> files;
    for (const std::string& name : folder.entries())
        files[name] = folder.read(name);
    return files;
}

// A 40x30 byte image in the driver's format written by copying, with GDAL's side-car files on
// as a user's GDAL has them: georeference 500000, 5600000, 10 m, EPSG 25832.
std::string writeWithSideCars(const ScratchFolder& folder, const std::string& name,
                              const char* driverName, const char* option)
{
    // The option must be on before the copy is made, because the driver then stores what its
    // format cannot hold in a side-car file. It applies to this thread and is unset at the end, so
    // later tests are not affected.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "YES");
    GDALAllRegister();
    // The PNG and JPEG drivers can write a file only as a copy of an existing dataset, so the
    // image is first built in memory.
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 40, 30, 1, GDT_Byte, nullptr);
    double transform[6] = {500000, 10, 0, 5600000, 0, -10};
    GDALSetGeoTransform(memory, transform);
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(reference, 25832);
    GDALSetSpatialRef(memory, reference);
    OSRDestroySpatialReference(reference);
    // GDAL expects an option list that ends with a null pointer. Without an option a null list is
    // passed instead.
    const char* options[] = {option, nullptr};
    GDALDatasetH copy =
        GDALCreateCopy(GDALGetDriverByName(driverName), folder.native(name).c_str(), memory, FALSE,
                       option != nullptr ? const_cast<char**>(options) : nullptr, nullptr, nullptr);
    EXPECT_NE(copy, nullptr);
    // Closing the dataset flushes it, so the files are complete only from here on.
    GDALClose(copy);
    GDALClose(memory);
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    return folder.native(name);
}
} // namespace

TEST(HostImage, GeoreferenceBesideTheImageIsReadAndNeverWritten)
{
    ScratchFolder folder;
    RasterFixture controlPoints;
    // A point holds column, row, east and north. The four lie on the outer corners: 40 columns of
    // 10 m reach 500400 and 30 rows reach 5599700. They describe the same grid as the transform of
    // the other two images, so one list of expected lines fits all three.
    controlPoints.controlPoints = {{0, 0, 500000, 5600000},
                                   {40, 0, 500400, 5600000},
                                   {0, 30, 500000, 5599700},
                                   {40, 30, 500400, 5599700}};
    controlPoints.epsg = 25832;
    const struct
    {
        std::string name;
        std::vector<std::string> sideCars;
    } cases[] = {
        {writeWithSideCars(folder, "a.png", "PNG", nullptr), {"a.png.aux.xml"}},
        {writeWithSideCars(folder, "b.jpg", "JPEG", "WORLDFILE=YES"), {"b.jpg.aux.xml", "b.wld"}},
        {writeFixture(folder, "c.img", controlPoints), {"c.img.aux.xml"}},
    };
    for (const auto& c : cases)
        for (const std::string& sideCar : c.sideCars)
            ASSERT_TRUE(std::filesystem::exists(folder.native(sideCar))) << sideCar;
    // The snapshot is taken after the last fixture is written and before the first host run, so
    // differences found later come from the runs.
    const auto before = contents(folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result =
            host({"getImageProperties", "-image=" + c.name, "-extendedResult=true"});
        EXPECT_EQ(result.status, 0) << result.err;
        for (const char* expected : {"epsgCode=25832\n", "mapUL=500005.000000#5599995.000000\n",
                                     "mapLR=500395.000000#5599705.000000\n",
                                     "pixelSize=10.000000#10.000000\n", "projectionName=UTM\n"})
            EXPECT_NE(result.out.find(expected), std::string::npos) << expected << result.out;
    }
    // Reading wrote nothing: no new side-car, none changed.
    std::filesystem::remove(folder.native("a.png.aux.xml"));
    const auto plain = host({"getImageProperties", "-image=" + folder.native("a.png")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    auto after = contents(folder);
    // The test removed this side-car itself, so its entry is put back before the folders are
    // compared.
    after["a.png.aux.xml"] = before.at("a.png.aux.xml");
    EXPECT_EQ(after, before);
}

TEST(HostImage, MissingPyramidsOfAMultiBandImageAreBuiltInOneOverviewFile)
{
    ScratchFolder folder;
    RasterFixture fixture;
    fixture.driver = "GTiff";
    fixture.columns = 300;
    fixture.rows = 200;
    fixture.bands = 3;
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = 25832;
    const std::string image = writeFixture(folder, "a.tif", fixture);
    const auto result =
        host({"getImageProperties", "-image=" + image, "-computeMissingPyramids=true"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("nLayers=3\n"), std::string::npos) << result.out;
    // The pyramids go into one file beside the image that serves all three bands.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.tif", "a.tif.ovr"}));
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(image.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    for (int band = 1; band <= 3; ++band)
    {
        GDALRasterBandH layer = GDALGetRasterBand(dataset, band);
        // Halving 300 columns gives 150, 75 and 37.5, rounded up to 38. The third level has index
        // 2, while the bands count from one.
        ASSERT_EQ(GDALGetOverviewCount(layer), 3) << band;
        EXPECT_EQ(GDALGetRasterBandXSize(GDALGetOverview(layer, 2)), 38) << band;
    }
    GDALClose(dataset);
}

TEST(HostImage, AnImageWhoseNodeListLoopsIsRefusedByName)
{
    ScratchFolder folder;
    RasterFixture fixture;
    fixture.bands = 2;
    // The image is written intact first, then its layer list is bent into a loop, so the damage is
    // the one thing wrong with it.
    const std::string image = writeFixture(folder, "loop.img", fixture);
    ASSERT_TRUE(TESTING::makeLayerChildListLoop(image));

    // The walk is bounded by the nodes it has seen, not by time: an unbounded one never ends.
    TESTING::RunningProgram run(HOST, {"getImageProperties", "-image=" + image}, folder.native(),
                                folder.native("output.txt"));
    // The time limit only protects the test run. The host has to end by itself with status 1 and
    // name the damaged image.
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 1);
    const std::string output = TESTING::readFile(folder.native("output.txt"));
    EXPECT_NE(output.find("The image file '" + image + "' is damaged: its node lists loop."),
              std::string::npos)
        << output;
}
