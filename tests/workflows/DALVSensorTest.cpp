// The sensor handlers of the satellite production workflow on product trees made in the test:
// names, searches, RPC copies and parameter sets.
#include "support/ScratchFolder.h"
#include "utilities/FileName.h"
#include "utilities/StringHelpers.h"
#include "workflows/dalv/DALVSensor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using ORVANE::DALVSensor;
using TESTING::ScratchFolder;

namespace
{
std::string narrow(const UTILITIES::String& text) { return UTILITIES::wideToNarrow(text); }
UTILITIES::String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Gives a null pointer when no handler fits the name. The prototypes are created on each call so
// that every test can run on its own, which means repeated calls must not register a sensor twice;
// the list of six codes, compared after eleven calls in ProductNamesChooseTheSensor, would show
// it.
std::unique_ptr<DALVSensor> sensorOf(const std::string& productName)
{
    ORVANE::createSensorPrototypes();
    return std::unique_ptr<DALVSensor>(ORVANE::sensorFromProductName(wide(productName)));
}

const char* const SCENE = "052345678010_01";
// Both paths are relative to the scene folder and repeat its name in folder and file, as in
// 052345678010_01_P001_PAN/10JAN01-P2AS-052345678010_01_P001.tif. P2AS and M2AS tell the PAN file
// from the MUL file.
const std::string PAN_FILE = std::string(SCENE) + "_P001_PAN/10JAN01-P2AS-" + SCENE + "_P001.tif";
const std::string MUL_FILE = std::string(SCENE) + "_P001_MUL/10JAN01-M2AS-" + SCENE + "_P001.tif";

// A DigitalGlobe product folder with PAN and MUL (files whose content is no image: the searches
// only look at names).
std::string digitalGlobeProduct(const ScratchFolder& folder, const std::string& product)
{
    const std::string scene = "site/" + product + "/" + SCENE + "/";
    folder.write(scene + PAN_FILE, "pan");
    folder.write(scene + MUL_FILE, "mul");
    folder.write(scene + std::string(SCENE) + "_P001_PAN/10JAN01-P2AS-" + SCENE + "_P001.RPB",
                 "rpc");
    // The result ends in a slash; the tests append the scene folder directly and expect the same
    // spelling in error messages.
    return folder.native("site/" + product + "/");
}

// The product folder is fixed, but the scene folder is a parameter, so a test can pass a name that
// breaks the expected syntax. The file names do not follow it.
std::string geoEyeProduct(const ScratchFolder& folder, const std::string& sceneFolder)
{
    const std::string scene = "site/20100101_GE1_RAW_9/" + sceneFolder + "/";
    folder.write(scene + "po_123456_pan_0000000.tif", "pan");
    folder.write(scene + "po_123456_bgrn_0000000.tif", "mul");
    folder.write(scene + "po_123456_pan_0000000_rpc.txt", "rpc");
    return folder.native("site/20100101_GE1_RAW_9/");
}
} // namespace

TEST(DALVSensor, ProductNamesChooseTheSensor)
{
    struct Case
    {
        std::string name;
        std::string displayName; // empty: no handler
    };
    // The sensor code is matched without regard to case, and the name must have exactly four parts
    // between underscores: 20100101_QBI_7 has three and 20100101_QBI_RAW_7_8 has five, so both get
    // no handler although the code is known. An unknown code and an empty name end the same way.
    const std::vector<Case> cases = {
        {"20100101_QBI_RAW_7", "QuickBird"}, {"20100101_qbi_RAW_7", "QuickBird"},
        {"20100101_wv1_RAW_7", "WorldView1"}, {"20100101_WV2_RAW_7", "WorldView2"},
        {"20100101_ge1_RAW_7", "GeoEye"},     {"20100101_IK2_RAW_7", "Ikonos"},
        {"20100101_ip5_RAW_7", "CARTOSAT"},   {"20100101_QBI_7", ""},
        {"20100101_QBI_RAW_7_8", ""},         {"20100101_xx1_RAW_7", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sensor = sensorOf(c.name);
        if (c.displayName.empty())
            EXPECT_EQ(sensor, nullptr);
        else
        {
            ASSERT_NE(sensor, nullptr);
            EXPECT_EQ(narrow(sensor->getDisplayName()), c.displayName);
        }
    }
    std::vector<std::string> codes;
    for (const auto& code : ORVANE::getSupportedSensorCodes())
        codes.push_back(narrow(code));
    // Compared without sorting, so the codes must come in lower case and in alphabetical order.
    EXPECT_EQ(codes, (std::vector<std::string>{"ge1", "ik2", "ip5", "qbi", "wv1", "wv2"}));
}

TEST(DALVSensor, ResultNamesKeepTheSensorIdAsWrittenAndTurnLargeImagesToImagine)
{
    ScratchFolder folder;
    for (const std::string product : {"20100101_QBI_RAW_7", "20100101_qbi_RAW_7"})
    {
        SCOPED_TRACE(product);
        // The date and its underscore take nine characters, so the three from index 9 are the code
        // as written, QBI or qbi.
        const std::string id = product.substr(9, 3);
        const auto sensor = sensorOf(product);
        ASSERT_NE(sensor, nullptr);
        ASSERT_TRUE(sensor->findImages(wide(digitalGlobeProduct(folder, product))))
            << narrow(sensor->getErrorMessage());
        const UTILITIES::String out = wide("/out/");
        const UTILITIES::String pansharpened = sensor->rawPansharpenedName(out);
        EXPECT_EQ(narrow(pansharpened), "/out/20100101_" + id + "_rawps_7.tif");
        // The kind of result follows from the image passed in: the pan-sharpened one turns rawps
        // into orps, and the PAN image gives orpan.
        EXPECT_EQ(narrow(sensor->orthoOutputName(out, UTILITIES::FileName(pansharpened))),
                  "/out/20100101_" + id + "_orps_7.tif");
        EXPECT_EQ(narrow(sensor->orthoOutputName(out, sensor->getPanImage())),
                  "/out/20100101_" + id + "_orpan_7.tif");
    }
    // 1 GiB exactly is too large for a TIFF result (a sparse file: no disk space is used).
    const auto sensor = sensorOf("20100101_QBI_RAW_7");
    // The folder is the one made in the first round of the loop above.
    ASSERT_TRUE(sensor->findImages(wide(folder.native("site/20100101_QBI_RAW_7/"))));
    const std::string pan = narrow(sensor->getPanImage().getFullPath());
    // The size of the PAN file decides the extension: 1073741823 bytes still give .tif, 1073741824
    // give .img. It is read at each call, since the same sensor changes its answer below without a
    // new search.
    std::filesystem::resize_file(pan, (1ULL << 30) - 1);
    EXPECT_EQ(narrow(sensor->rawPansharpenedName(wide("/out/"))), "/out/20100101_QBI_rawps_7.tif");
    std::filesystem::resize_file(pan, 1ULL << 30);
    EXPECT_EQ(narrow(sensor->rawPansharpenedName(wide("/out/"))), "/out/20100101_QBI_rawps_7.img");
}

TEST(DALVSensor, DigitalGlobeSceneFolderIsTheOnlySubFolder)
{
    ScratchFolder folder;
    const std::string product = digitalGlobeProduct(folder, "20100101_QBI_RAW_7");
    // A read-me beside the scene folder, with and without extension, is no second scene.
    folder.write("site/20100101_QBI_RAW_7/README", "about");
    // The search may count folders only, or these files would raise the error for more than one
    // sub folder.
    folder.write("site/20100101_QBI_RAW_7/README.txt", "about");
    const auto sensor = sensorOf("20100101_QBI_RAW_7");
    ASSERT_TRUE(sensor->findImages(wide(product))) << narrow(sensor->getErrorMessage());
    const std::string scene = product + SCENE + "/";
    EXPECT_EQ(narrow(sensor->getPanImage().getFullPath()), scene + PAN_FILE);
    EXPECT_EQ(narrow(sensor->getMulImage().getFullPath()), scene + MUL_FILE);
    // Before a pan-sharpened image is added, the PAN image is the one image to rectify; the MUL
    // image is found but not listed.
    ASSERT_EQ(sensor->getImagesToOrthoRectify().size(), 1U);
    EXPECT_EQ(narrow(sensor->getImagesToOrthoRectify()[0].getFullPath()), scene + PAN_FILE);

    // An empty folder is enough to make the scene ambiguous, whatever its name.
    std::filesystem::create_directories(folder.native("site/20100101_QBI_RAW_7/second"));
    // A new sensor, so the failure cannot be hidden by paths the first search has stored.
    const auto again = sensorOf("20100101_QBI_RAW_7");
    EXPECT_FALSE(again->findImages(wide(product)));
    EXPECT_EQ(narrow(again->getErrorMessage()),
              "Error determining scene name from 'DigitalGlobe' file structure. More than one sub "
              "folder in selected directory '" +
                  product + "' found.");
}

// Each case breaks one step of the search, from the scene folder through the band folder to the
// image file, and the whole message is compared, because it is what tells a user which folder and
// pattern to look at.
TEST(DALVSensor, SearchFailuresNameFolderPatternAndCause)
{
    ScratchFolder folder;
    struct Case
    {
        std::string name;
        std::string product;
        std::string sensor;
        std::string expected;
    };
    std::filesystem::create_directories(folder.native("empty/20100101_QBI_RAW_7"));
    const std::string emptyProduct = folder.native("empty/20100101_QBI_RAW_7/");
    // A scene name needs three parts, po_<scene name>_<id>; this folder has two. The images inside
    // would match, so the scene name alone causes the failure.
    const std::string badGeoEye = geoEyeProduct(folder, "po_123456");
    // The scene name is valid here, and the pattern is built from it: po_123456_0000000 becomes
    // po_123456_pan_0000000.tif, which is missing beside the MUL image.
    folder.write("ge/20100101_GE1_RAW_9/po_123456_0000000/po_123456_bgrn_0000000.tif", "mul");
    const std::string noPan = folder.native("ge/20100101_GE1_RAW_9/");
    // The bands lie in folders of their own, so the search has to go into sub folders. BANDA.TIF
    // exists twice, which makes three matches for the two patterns, one more than allowed.
    for (const char* band : {"a/BANDA.TIF", "b/BANDF.TIF", "c/BANDA.TIF"})
        folder.write(std::string("carto/20100101_IP5_RAW_3/") + band, "band");
    const std::string cartosat = folder.native("carto/20100101_IP5_RAW_3/");
    // The folder ends in _PAN but does not begin with the scene name, so it must not match
    // 052345678010_01*_PAN.
    std::filesystem::create_directories(folder.native("dg/20100101_WV1_RAW_7/") + SCENE +
                                        "/x_PAN");
    const std::string noPanFolder = folder.native("dg/20100101_WV1_RAW_7/");
    const std::vector<Case> cases = {
        {"no scene folder", emptyProduct, "20100101_QBI_RAW_7",
         "Error determining scene name from 'DigitalGlobe' file structure. No sub folder in "
         "selected directory '" +
             emptyProduct + "' found."},
        {"GeoEye scene of two parts", badGeoEye, "20100101_GE1_RAW_9",
         "Error determining scene name from 'GeoEye' file structure. Expected syntax for scene "
         "name po_<scene name>_<id>."},
        {"GeoEye without PAN", noPan, "20100101_GE1_RAW_9",
         "Error determining image from 'GeoEye' file structure in directory " + noPan +
             "po_123456_0000000/.\n Search pattern po_123456_pan_0000000.tif.\n No image "
             "matching search pattern found."},
        {"three CARTOSAT bands", cartosat, "20100101_IP5_RAW_3",
         "Error determining image in 'CARTOSAT' file structure in directory " + cartosat +
             ".\n Search pattern \n\tBANDA.TIF\n\tBANDF.TIF.\n More than two image matching "
             "search pattern found."},
        {"no PAN folder", noPanFolder, "20100101_WV1_RAW_7",
         "Error determining directory with image from 'DigitalGlobe' file structure in scene "
         "directory " +
             noPanFolder + SCENE + "/.\n Search pattern " + SCENE +
             "*_PAN. No sub directory matching search pattern found."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sensor = sensorOf(c.sensor);
        ASSERT_NE(sensor, nullptr);
        EXPECT_FALSE(sensor->findImages(wide(c.product)));
        EXPECT_EQ(narrow(sensor->getErrorMessage()), c.expected);
    }
}

// Both bands are PAN images of one product and would get the same orpan name, the second
// overwriting the first. The band's file name is therefore appended, which is also where the
// upper-case .TIF comes from.
TEST(DALVSensor, CartosatBandsAreRectifiedUnderNamesOfTheirOwn)
{
    ScratchFolder folder;
    folder.write("20100101_IP5_RAW_3/x/BANDA.TIF", "a");
    folder.write("20100101_IP5_RAW_3/y/BANDF.TIF", "f");
    const auto sensor = sensorOf("20100101_IP5_RAW_3");
    ASSERT_TRUE(sensor->findImages(wide(folder.native("20100101_IP5_RAW_3/"))));
    EXPECT_FALSE(sensor->hasMultispectral());
    // Left unsorted, so the comparison also holds the order of the images: BANDA before BANDF.
    std::vector<std::string> names;
    for (const auto& image : sensor->getImagesToOrthoRectify())
        names.push_back(narrow(sensor->orthoOutputName(wide("/o/"), image)));
    EXPECT_EQ(names, (std::vector<std::string>{"/o/20100101_IP5_orpan_3_BANDA.TIF",
                                                "/o/20100101_IP5_orpan_3_BANDF.TIF"}));
}

// addPansharpenedImage() copies the PAN image's RPC file beside the new image under a matching
// name, then puts the image on the list to rectify. When the RPC file is missing, the image is
// left off the list.
TEST(DALVSensor, PansharpenedImageGetsThePanImagesRpcFileOrIsLeftOut)
{
    ScratchFolder folder;
    struct Case
    {
        std::string name;
        std::string product;
        std::string rpcCopy; // beside the pan-sharpened image
    };
    const std::string quickBird = digitalGlobeProduct(folder, "20100101_QBI_RAW_7");
    const std::string geoEye = geoEyeProduct(folder, "po_123456_0000000");
    // The copy keeps the naming of its family. For 20100101_QBI_rawps_7.tif the extension is
    // exchanged for .RPB; for GeoEye, _rpc.txt is added to the name without its extension.
    const std::vector<Case> cases = {
        {"DigitalGlobe", quickBird, "ps/20100101_QBI_rawps_7.RPB"},
        {"GeoEye", geoEye, "ps/20100101_GE1_rawps_9_rpc.txt"},
    };
    // The target folder of the copies must exist. The pan-sharpened images themselves are not
    // written, as just their names are needed.
    std::filesystem::create_directories(folder.native("ps"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The path ends in a slash, so filename() on it would be empty; parent_path() first drops
        // the slash, and the last part is then the product's name.
        const std::string productName =
            std::filesystem::path(c.product).parent_path().filename().string();
        const auto sensor = sensorOf(productName);
        ASSERT_TRUE(sensor->findImages(wide(c.product))) << narrow(sensor->getErrorMessage());
        const UTILITIES::FileName image(sensor->rawPansharpenedName(wide(folder.native("ps/"))));
        EXPECT_TRUE(sensor->addPansharpenedImage(image));
        EXPECT_EQ(folder.read(c.rpcCopy), "rpc");
        ASSERT_EQ(sensor->getImagesToOrthoRectify().size(), 2U);
        // The new image goes behind the PAN image, which keeps index 0.
        EXPECT_EQ(sensor->getImagesToOrthoRectify()[1].getFullPath(), image.getFullPath());
    }
    // Without the PAN image's RPC file the product goes on with the PAN image alone.
    std::filesystem::remove(folder.native("site/20100101_QBI_RAW_7/") + SCENE + "/" + SCENE +
                            "_P001_PAN/10JAN01-P2AS-" + SCENE + "_P001.RPB");
    // findImages() still succeeds without the RPC file, because that file is looked up when the
    // pan-sharpened image is added.
    const auto sensor = sensorOf("20100101_QBI_RAW_7");
    ASSERT_TRUE(sensor->findImages(wide(quickBird)));
    // True although the image is left out: a missing RPC file does not stop the product. The
    // caller can see it in the length of the list and in the error message, which is set even so.
    EXPECT_TRUE(sensor->addPansharpenedImage(UTILITIES::FileName(wide(folder.native("ps/x.tif")))));
    EXPECT_EQ(sensor->getImagesToOrthoRectify().size(), 1U);
    EXPECT_EQ(narrow(sensor->getErrorMessage()),
              "Error determining RPC-file from 'DigitalGlobe' file structure in directory " +
                  quickBird + SCENE + "/" + SCENE + "_P001_PAN/.\n Search pattern 10JAN01-P2AS-" +
                  SCENE + "_P001.RPB.\n No matching file for search pattern found.");
}

// No search is run before the parameters are asked for, so everything compared here follows from
// the product name and the elevation file.
TEST(DALVSensor, ParameterSetsOfTheSensors)
{
    using Map = DALVSensor::ParameterMap;
    struct Case
    {
        std::string product;
        bool pansharpens;
        Map pansharpen; // without panImage and mulImage
        std::string rpcSensor;
    };
    // WV1 and IP5 have no pan-sharpening, so pansharpenParameters() returns false and leaves the
    // map empty. WV2 shares the subtractive sensor type of QBI but not its RPC model, which is why
    // the two columns are checked apart. GE1 uses another method and so a different set of keys.
    const std::vector<Case> cases = {
        {"20100101_QBI_RAW_7",
         true,
         {{"method", "Subtractive Resolution Merge"},
          {"subtractive_sensorType", "Quickbird (B,G,R,NIR)"}},
         "QuickBird RPC"},
        {"20100101_WV2_RAW_7",
         true,
         {{"method", "Subtractive Resolution Merge"},
          {"subtractive_sensorType", "Quickbird (B,G,R,NIR)"}},
         "WorldView RPC"},
        {"20100101_WV1_RAW_7", false, {}, "WorldView RPC"},
        {"20100101_IK2_RAW_7",
         true,
         {{"method", "Subtractive Resolution Merge"},
          {"subtractive_sensorType", "Ikonos (B,G,R,NIR)"}},
         "IKONOS"},
        {"20100101_GE1_RAW_7",
         true,
         {{"method", "Resolution Merge"},
          {"resMerge_Method", "Brovey Transform"},
          {"resMerge_Resampling", "Cubic Convolution"},
          {"resMerge_LayerSelection", "1:4"},
          {"resMerge_OutputType", "Unsigned_16_bit"},
          {"resMerge_StretchData", "false"},
          {"resMerge_IgnoreZero", "false"}},
         "GeoEye RPC"},
        {"20100101_IP5_RAW_7", false, {}, "CARTOSAT RPC"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.product);
        const auto sensor = sensorOf(c.product);
        Map parameters;
        EXPECT_EQ(sensor->pansharpenParameters(parameters), c.pansharpens);
        if (c.pansharpens)
        {
            // The two image entries must be there, but their values are not compared. They are
            // taken out so that the rest can be compared as a whole, which also catches a key too
            // many.
            EXPECT_EQ(parameters.count("panImage"), 1U);
            EXPECT_EQ(parameters.count("mulImage"), 1U);
            parameters.erase("panImage");
            parameters.erase("mulImage");
        }
        EXPECT_EQ(parameters, c.pansharpen);
        Map ortho;
        // The space in the path must arrive unchanged, with no quotes or escapes added.
        sensor->setElevationFile(wide("/dem/a b.tif"));
        EXPECT_TRUE(sensor->orthoParameters(ortho));
        EXPECT_EQ(ortho, (Map{{"model", "RPC"},
                              {"rpcSensor", c.rpcSensor},
                              {"elevationSource", "file"},
                              {"elevationFile", "/dem/a b.tif"}}));
    }
}
