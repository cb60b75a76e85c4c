/*
 * Runs the Orvane executable on small generated GeoTIFFs and checks what its Zentrio exporter
 * leaves behind: the JPEG 2000 files, the protocol file P and the exit status. The fixture builds
 * a scratch folder with two scenes in IN and an empty OUT; fileDirRun() makes the command line,
 * run() starts the program in that folder, and the tests then read P and list OUT. The tests
 * expect status 0 for a full success, 3 when single records fail, and 1 when the run as a whole is
 * refused. Results pile up in OUT between the runs of one test, and some expectations count on
 * that.
 */
#include "ProcessResult.h"
#include "support/ScratchFolder.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;

using TESTING::readFile;

// An RGB 8-bit GeoTIFF in EPSG 25832 with varied pixels.
void writeScene(const std::string& path)
{
    // The drivers must be registered before one is looked up by name. As the fixture's constructor
    // calls this function, a test body can ask for the GTiff driver without registering anything
    // itself.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), 120, 80, 3, GDT_Byte, nullptr));
    // The upper left corner lies at 500000 / 5400160 and a pixel measures 2 m, with the negative
    // row step of a north-up image. The 120 x 80 pixels cover 240 x 160 m, so the southern edge is
    // at 5400000.
    double transform[6] = {500000, 2, 0, 5400160, 0, -2};
    ds->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(25832);
    ds->SetSpatialRef(&reference);
    std::vector<GByte> values(120 * 80);
    // One buffer is refilled for each band. The offset b * 50 makes the bands differ, so swapped
    // bands would show: the pixel x = 10, y = 20 holds 70 + 60 = 130 in the first band, 180 in the
    // second and 230 in the third.
    for (int b = 0; b < 3; ++b)
    {
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                values[static_cast<std::size_t>(y * 120 + x)] =
                    static_cast<GByte>((x * 7 + y * 3 + b * 50) % 256);
        EXPECT_EQ(ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, 120, 80, values.data(), 120,
                                                     80, GDT_Byte, 0, 0, nullptr),
                  CE_None);
    }
}

// Reads one band, counted from 1, row by row as doubles. A file that can't be opened is recorded
// as a failure before the empty result is returned; without that, two unreadable files would
// compare as equal.
std::vector<double> pixels(const std::string& path, int band)
{
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    EXPECT_TRUE(ds) << path;
    if (!ds)
        return {};
    std::vector<double> values(static_cast<std::size_t>(ds->GetRasterXSize()) *
                               static_cast<std::size_t>(ds->GetRasterYSize()));
    EXPECT_EQ(ds->GetRasterBand(band)->RasterIO(
                  GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), values.data(),
                  ds->GetRasterXSize(), ds->GetRasterYSize(), GDT_Float64, 0, 0, nullptr),
              CE_None);
    return values;
}

// A set, because directory_iterator promises no order and the tests compare with a fixed list of
// names. Sub-folders appear by name but are not entered.
std::set<std::string> list(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class CompressionRun : public ::testing::Test
{
protected:
    // Both scenes get the same pixels and georeference and differ only in name. The second has a
    // dot in its base name, which lets the tests see that only the last suffix is exchanged:
    // scene.v2.tif becomes scene.v2.jp2.
    CompressionRun()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt)
    {
        std::filesystem::create_directories(folder.native("user"));
        std::filesystem::create_directories(folder.native("IN"));
        std::filesystem::create_directories(folder.native("OUT"));
        writeScene(folder.native("IN/scene.tif"));
        writeScene(folder.native("IN/scene.v2.tif"));
    }

    ProcessResult run(const std::vector<std::string>& args)
    {
        return TESTING::runProgram(ORVANE, args, folder.native());
    }

    // Position decides which part of the program an argument belongs to: the -sourceFile after
    // --importer names the images, the one after --exporter the result folder. The settings passed
    // in are therefore inserted before --programSettings. The paths are relative and resolve
    // against the working directory that run() sets.
    std::vector<std::string> fileDirRun(const std::vector<std::string>& exporterSettings)
    {
        std::vector<std::string> args{"--importer=File/Dir", "-Format=DIRECTORY",
                                      "-DirOnly=false",      "-fileFilter_LoadData=*.tif",
                                      "-sourceFile=IN/",     "--exporter=Zentrio",
                                      "-sourceFile=OUT/"};
        args.insert(args.end(), exporterSettings.begin(), exporterSettings.end());
        for (const char* a : {"--programSettings", "-useExternalFileForProtocol=true",
                              "-filenameOfExternalProtocol=P"})
            args.emplace_back(a);
        return args;
    }

    // Must stay the first member: members are initialised in the order of their declaration, and
    // the initialiser of appData already calls folder.native().
    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
};
} // namespace

TEST_F(CompressionRun, ListedImagesBecomeNumberedJpeg2000Files)
{
    // The rate of 1 matters for the comparison of pixels below, which expects every value back
    // unchanged.
    const auto args = fileDirRun({"-CompressionFormat=jp2", "-COMPRESSION_RATE_JP2=1"});
    ProcessResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(list(folder.native("OUT")), (std::set<std::string>{"scene.jp2", "scene.v2.jp2"}));
    const std::string protocol = readFile(folder.native("P"));
    EXPECT_NE(protocol.find("Image OUT/scene.jp2 created."), std::string::npos) << protocol;
    EXPECT_NE(protocol.find("Image OUT/scene.v2.jp2 created."), std::string::npos);
    EXPECT_NE(protocol.find("Compression statistics\n\tInput filename: IN/scene.tif\n\t"
                            "Compressed image filename: OUT/scene.jp2\n"),
              std::string::npos);
    // 120 columns x 80 rows x 3 bands at one byte each give 28800 bytes, whatever the size of the
    // TIFF on disk.
    EXPECT_NE(protocol.find("\tInput filesize (uncompressed size): 28800 (bytes)\n"),
              std::string::npos);
    EXPECT_NE(protocol.find("\tTarget compression: 1\n"), std::string::npos);
    for (int band = 1; band <= 3; ++band)
        EXPECT_EQ(pixels(folder.native("OUT/scene.jp2"), band),
                  pixels(folder.native("IN/scene.tif"), band));
    // The position must survive the change of format as well: origin, pixel size and the EPSG code
    // are compared with the values that writeScene() put into the source.
    GDALDatasetUniquePtr jp2(GDALDataset::Open(folder.native("OUT/scene.jp2").c_str()));
    ASSERT_TRUE(jp2);
    double g[6];
    ASSERT_EQ(jp2->GetGeoTransform(g), CE_None);
    EXPECT_DOUBLE_EQ(g[0], 500000);
    EXPECT_DOUBLE_EQ(g[3], 5400160);
    EXPECT_DOUBLE_EQ(g[1], 2);
    ASSERT_NE(jp2->GetSpatialRef(), nullptr);
    EXPECT_STREQ(jp2->GetSpatialRef()->GetAuthorityCode(nullptr), "25832");

    // The same command line again, with the earlier results still in OUT. Taken names are not
    // reused: the first repetition gives scene_1.jp2, the second scene_2.jp2, and the number goes
    // behind the whole base name, as in scene.v2_1.jp2.
    for (int rerun = 1; rerun <= 2; ++rerun)
    {
        result = run(args);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        const std::string n = std::to_string(rerun);
        EXPECT_TRUE(std::filesystem::exists(folder.native("OUT/scene_" + n + ".jp2"))) << n;
        EXPECT_TRUE(std::filesystem::exists(folder.native("OUT/scene.v2_" + n + ".jp2"))) << n;
    }
    // Two images in three runs; a smaller number would mean that a run had replaced an earlier
    // result.
    EXPECT_EQ(list(folder.native("OUT")).size(), 6u);
}

TEST_F(CompressionRun, NamedPipeAmongTheImagesFailsItsRecordAndTheOthersAreCompressed)
{
    // No writer ever opens the pipe: a run that read it would wait for ever.
    ASSERT_EQ(::mkfifo(folder.native("IN/x.tif").c_str(), 0600), 0);
    // The pipe's name ends in .tif, so the importer's filter lists it beside the two scenes.
    const ProcessResult result =
        run(fileDirRun({"-CompressionFormat=jp2", "-COMPRESSION_RATE_JP2=1"}));
    const std::string protocol = readFile(folder.native("P"));
    // One record fails and the two others succeed, which gives 3 and not the 1 of a run that is
    // stopped.
    EXPECT_EQ(result.status, 3) << result.out << result.err << protocol;
    EXPECT_EQ(list(folder.native("OUT")), (std::set<std::string>{"scene.jp2", "scene.v2.jp2"}));
    EXPECT_NE(protocol.find("The image 'IN/x.tif' is not a regular file."), std::string::npos)
        << protocol;
    EXPECT_NE(protocol.find("The image IN/x.tif couldn't be opened by the program."),
              std::string::npos)
        << protocol;
    for (int band = 1; band <= 3; ++band)
        EXPECT_EQ(pixels(folder.native("OUT/scene.v2.jp2"), band),
                  pixels(folder.native("IN/scene.v2.tif"), band));
}

TEST_F(CompressionRun, DefaultEcwFormatStopsTheRunOnce)
{
    // Without exporter settings no compression format is named, and the default, ECW, applies.
    // This concerns the whole run and not one image, hence status 1 and a single message although
    // two images are listed.
    const ProcessResult result = run(fileDirRun({}));
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::string protocol = readFile(folder.native("P"));
    const std::string text =
        "ECW images can't be created on this system. Select the compression format jp2.";
    const auto first = protocol.find(text);
    EXPECT_NE(first, std::string::npos) << protocol;
    // The second search starts one character behind the first hit, so it finds a repetition only.
    // Had the first search failed, npos + 1 would wrap to 0 and the whole text would be searched
    // again, without a hit.
    EXPECT_EQ(protocol.find(text, first + 1), std::string::npos);
    EXPECT_TRUE(list(folder.native("OUT")).empty());
}

TEST_F(CompressionRun, EcwSourcesAreRefusedAndPasswordsNeverShown)
{
    // The CSV importer needs three files here: this one declares the single mandatory text column
    // FILE, mapping.xml ties it to the exporter's INPUT_SOURCE, and list.csv holds the records.
    // Each temporary stream closes at the end of its statement, so the contents are on disk before
    // the program starts.
    std::ofstream(folder.native("format.xml"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n<spalte>\n<name>FILE</name>"
           "\n<optional>false</optional>\n<datentyp>\n<string></string>\n</datentyp>\n</spalte>\n"
           "</CSVInputXML>\n";
    std::ofstream(folder.native("mapping.xml"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExporterMappingXML>\n<map>\n"
           "<exporterElement>INPUT_SOURCE</exporterElement>\n<accordingUserMapping>FILE"
           "</accordingUserMapping>\n</map>\n</ExporterMappingXML>\n";
    // The second record carries a user and a password behind the stream's address, parted by '|'.
    // The run below sets ';' as the delimiter, so the three parts reach the exporter as one value.
    std::ofstream(folder.native("list.csv"))
        << "FILE\na.ecw\necwp://server/images/city.ecw|anna|s3cret\n";
    const ProcessResult result =
        run({"--importer=CSV", "-dataStorageFormatFile=format.xml", "-tokenDelimiter=;",
             "-sourceFile=list.csv", "--exporter=Zentrio", "-exporterMappingFile=mapping.xml",
             "-sourceFile=OUT/", "-CompressionFormat=jp2", "--programSettings",
             "-useExternalFileForProtocol=true", "-filenameOfExternalProtocol=P"});
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    const std::string protocol = readFile(folder.native("P"));
    // The second text ends with a line break directly behind city.ecw. It matches only if the
    // message stops after the address, with neither user nor password following.
    for (const char* text :
         {"ECW images and ECWP streams can't be opened on this system: a.ecw",
          "ECW images and ECWP streams can't be opened on this system: "
          "ecwp://server/images/city.ecw\n",
          "The image a.ecw couldn't be opened by the program.",
          "The image ecwp://server/images/city.ecw couldn't be opened by the program."})
        EXPECT_NE(protocol.find(text), std::string::npos) << text << "\n" << protocol;
    // The password must be missing from all three places where the run leaves text: the protocol,
    // standard output and standard error.
    EXPECT_EQ(protocol.find("s3cret"), std::string::npos);
    EXPECT_EQ(result.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos);
    EXPECT_TRUE(list(folder.native("OUT")).empty());
}

TEST_F(CompressionRun, RawTargetDropsTheProjectionWithAWarning)
{
    const ProcessResult result = run(
        fileDirRun({"-CompressionFormat=jp2", "-TargetProjectionType=TargetProjectionType_RAW"}));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string protocol = readFile(folder.native("P"));
    EXPECT_NE(protocol.find("Warning: The projection information will be removed from image "
                            "(IN/scene.tif, EPSG code: 25832)."),
              std::string::npos)
        << protocol;
    GDALDatasetUniquePtr jp2(GDALDataset::Open(folder.native("OUT/scene.jp2").c_str()));
    ASSERT_TRUE(jp2);
    // GDAL reads a georeferenced file without coordinate system as an unnamed local system.
    const OGRSpatialReference* reference = jp2->GetSpatialRef();
    // Both outcomes are accepted: no reference at all, or one without an authority code that isn't
    // projected. A leftover EPSG 25832 would fail both expectations.
    if (reference != nullptr)
    {
        EXPECT_EQ(reference->GetAuthorityCode(nullptr), nullptr);
        EXPECT_FALSE(reference->IsProjected());
    }
    // RAW removes the coordinate system only; the origin of the source has to be kept.
    double g[6];
    ASSERT_EQ(jp2->GetGeoTransform(g), CE_None);
    EXPECT_DOUBLE_EQ(g[0], 500000);
    EXPECT_DOUBLE_EQ(g[3], 5400160);
}

TEST_F(CompressionRun, ResultFolderIsCheckedAndMayHoldDots)
{
    auto args = fileDirRun({"-CompressionFormat=jp2"});
    // The exporter's -sourceFile is exchanged by its full text, which leaves the importer's
    // -sourceFile=IN/ alone. The second replacement below looks for the value set here, so the two
    // have to be changed together.
    std::replace(args.begin(), args.end(), std::string("-sourceFile=OUT/"),
                 std::string("-sourceFile=/nonexistent/"));
    ProcessResult result = run(args);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(readFile(folder.native("P"))
                  .find("Result direcory doesn't exist (path: "
                        "/nonexistent/)."),
              std::string::npos);

    // This folder has a dot in its name and is passed without a closing slash. The results must
    // land inside it, so ".2024" may not be taken for the suffix of a file.
    std::filesystem::create_directories(folder.native("OUT.2024"));
    std::replace(args.begin(), args.end(), std::string("-sourceFile=/nonexistent/"),
                 std::string("-sourceFile=OUT.2024"));
    result = run(args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(list(folder.native("OUT.2024")),
              (std::set<std::string>{"scene.jp2", "scene.v2.jp2"}));
}

TEST_F(CompressionRun, SourceWithoutProjectionIsWarnedAbout)
{
    {
        // Neither a georeference nor a coordinate system is set on this image. The inner block
        // ends the life of the dataset, which closes and writes the file before the program reads
        // it.
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        GDALDatasetUniquePtr ds(
            driver->Create(folder.native("IN/plain.tif").c_str(), 16, 8, 3, GDT_Byte, nullptr));
        ASSERT_TRUE(ds);
    }
    // No setting names an EPSG code, so the 25832 in the expected warning is the exporter's
    // default.
    const ProcessResult result = run(fileDirRun({"-CompressionFormat=jp2"}));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string protocol = readFile(folder.native("P"));
    EXPECT_NE(protocol.find("Warning: The image to be compressed (IN/plain.tif) doesn't have "
                            "projection information. The selected EPSG code (25832) for the "
                            "compression will add projection information."),
              std::string::npos)
        << protocol;
    // 25832 on a 25832 source: no warning.
    EXPECT_EQ(protocol.find("(IN/scene.tif"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.native("OUT/plain.jp2")));
}

TEST_F(CompressionRun, SparseThreeGigabyteSourceIsMeasuredByItsDiskSize)
{
    // Only the enlarged scene is to be left in IN.
    std::filesystem::remove(folder.native("IN/scene.v2.tif"));
    // As `truncate -s 3G` does: the GeoTIFF keeps its header and grows by a sparse tail.
    std::filesystem::resize_file(folder.native("IN/scene.tif"), 3221225472ull);
    const ProcessResult result =
        run(fileDirRun({"-CompressionFormat=jp2", "-COMPRESSION_RATE_JP2=1"}));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string protocol = readFile(folder.native("P"));
    EXPECT_NE(protocol.find("Image OUT/scene.jp2 created."), std::string::npos) << protocol;
    // 3221225472 is 3 * 1024 * 1024 * 1024, more than a signed 32-bit number can hold
    // (2147483647). The uncompressed size checked below still comes from the image's dimensions,
    // 120 * 80 * 3 = 28800.
    EXPECT_NE(protocol.find("\n\tInput filesize (disk size): 3221225472 (bytes)\n"),
              std::string::npos)
        << protocol;
    EXPECT_NE(protocol.find("\tInput filesize (uncompressed size): 28800 (bytes)\n"),
              std::string::npos);
}

TEST_F(CompressionRun, NameSearchEndsAfterTenThousandNames)
{
    // scene.jp2 and scene_1.jp2 … scene_9999.jp2 are taken: the last name tried is free.
    std::ofstream(folder.native("OUT/scene.jp2"));
    // Together with scene.jp2 this makes 10000 empty files, so the search has to go on to
    // scene_10000.jp2.
    for (int n = 1; n <= 9999; ++n)
        std::ofstream(folder.native("OUT/scene_" + std::to_string(n) + ".jp2"));
    const auto args = fileDirRun({"-CompressionFormat=jp2"});
    ProcessResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(readFile(folder.native("P")).find("Image OUT/scene_10000.jp2 created."),
              std::string::npos);
    // The files made above are empty; a size above 0 shows that an image was really written under
    // the last name.
    EXPECT_GT(std::filesystem::file_size(folder.native("OUT/scene_10000.jp2")), 0u);

    // Now all 10001 names are taken.
    std::filesystem::remove(folder.native("P"));
    // P was removed first, so the search for "Image OUT/scene_" below can't hit the line about
    // scene_10000.jp2 from the run before.
    result = run(args);
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    const std::string protocol = readFile(folder.native("P"));
    EXPECT_NE(protocol.find("No free file name for scene in OUT/."), std::string::npos) << protocol;
    EXPECT_EQ(protocol.find("Image OUT/scene_"), std::string::npos);
    // The other image still gets its name.
    EXPECT_NE(protocol.find("Image OUT/scene.v2_1.jp2 created."), std::string::npos);
    // 10001 files belong to scene; the other two are scene.v2.jp2 from the first run and
    // scene.v2_1.jp2 from the second.
    EXPECT_EQ(list(folder.native("OUT")).size(), 10001u + 2u);
    EXPECT_FALSE(std::filesystem::exists(folder.native("OUT/scene_10001.jp2")));
}
