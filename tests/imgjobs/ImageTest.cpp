/*
 * Writes small rasters into a scratch folder, opens them with Image and compares the header
 * fields, coordinate transforms, descriptor tables and pyramids it reports with expected values. A
 * test typically fills a RasterFixture, passes it to writeFixture and opens the path that comes
 * back. Tests that touch files create their own ScratchFolder, so they share none, and some check
 * its entries for leftovers. Where one Image is opened again, the later open must replace what the
 * earlier one set.
 */
#include "imgjobs/Image.h"

#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using IMGJOBS::Image;
using TESTING::RasterFixture;
using TESTING::ScratchFolder;

namespace
{
// Returns the full path even when the write failed. The failure is recorded with EXPECT_TRUE
// because the ASSERT macros of GoogleTest need a function returning void, so the caller goes on to
// its own open.
std::string writeFixture(const ScratchFolder& folder, const std::string& name,
                         const RasterFixture& fixture)
{
    std::string error;
    const std::string path = folder.native(name);
    EXPECT_TRUE(fixture.write(path, error)) << error;
    return path;
}

RasterFixture georeferenced(int epsg)
{
    RasterFixture fixture;
    // GDAL order: x origin, x per column, x per row, y origin, y per column, y per row. The
    // negative last term lets rows run south: the corner of column 3, row 2 lies at 500030,
    // 5599980.
    fixture.geoTransform = {500000, 10, 0, 5600000, 0, -10};
    fixture.epsg = epsg;
    return fixture;
}
} // namespace

TEST(Image, PixelTypesGiveNameBitsAndCategory)
{
    struct Case
    {
        GDALDataType type;
        int nbits;
        bool signedByte;
        std::string name;
        unsigned int bpp;
        std::string category;
    };
    // The row order is part of the test: the position of a row must equal the number
    // translateStringToEGDA_TYP gives for its name, so Unsigned_8_bit has to stay at 3. An nbits
    // of 0 goes with the full width of the GDAL type.
    const std::vector<Case> cases = {
        {GDT_Byte, 1, false, "Unsigned_1_bit", 1, "Integer"},
        {GDT_Byte, 2, false, "Unsigned_2_bit", 2, "Integer"},
        {GDT_Byte, 4, false, "Unsigned_4_bit", 4, "Integer"},
        {GDT_Byte, 0, false, "Unsigned_8_bit", 8, "Integer"},
        {GDT_Byte, 0, true, "Signed_8_bit", 8, "Integer"},
        {GDT_UInt16, 0, false, "Unsigned_16_bit", 16, "Integer"},
        {GDT_Int16, 0, false, "Signed_16_bit", 16, "Integer"},
        {GDT_UInt32, 0, false, "Unsigned_32_bit", 32, "Integer"},
        {GDT_Int32, 0, false, "Signed_32_bit", 32, "Integer"},
        {GDT_Float32, 0, false, "Float_32_bit", 32, "Float"},
        {GDT_Float64, 0, false, "Float_64_bit", 64, "Float"},
        {GDT_CFloat32, 0, false, "Complex_64_bit", 64, "Complex"},
        {GDT_CFloat64, 0, false, "Complex_128_bit", 128, "Complex"},
    };
    ScratchFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RasterFixture fixture;
        fixture.columns = 5;
        fixture.rows = 4;
        fixture.type = c.type;
        fixture.nbits = c.nbits;
        fixture.signedByte = c.signedByte;
        Image image;
        ASSERT_TRUE(image.open(writeFixture(folder, c.name + ".img", fixture)))
            << image.getErrorMessage();
        EXPECT_EQ(image.getDataType(), c.name);
        EXPECT_EQ(image.getBpp(), c.bpp);
        EXPECT_EQ(image.getDataCategory(), c.category);
        EXPECT_EQ(image.getNCols(), 5u);
        EXPECT_EQ(image.getNRows(), 4u);
        // The loop variable is a reference into cases, so the pointer difference is the row
        // number; looping over copies would make it meaningless.
        EXPECT_EQ(Image::translateStringToEGDA_TYP(c.name), &c - cases.data());
    }
    // HFA has no complex integer pixel type, so this raster is a GeoTIFF. Open refuses the type
    // and must leave the header empty, with no columns and an EPSG code of -1.
    RasterFixture complexInteger;
    complexInteger.driver = "GTiff";
    complexInteger.type = GDT_CInt16;
    Image image;
    EXPECT_FALSE(image.open(writeFixture(folder, "c.tif", complexInteger)));
    EXPECT_EQ(image.getErrorMessage(), "Unknown data type!");
    EXPECT_EQ(image.getNCols(), 0u);
    EXPECT_EQ(image.getEPSGCode(), -1);
}

TEST(Image, PixelTypeTableLookups)
{
    // Starting at 99 shows that the failed lookup itself sets the bit count to 0. The thirteen
    // types take the numbers 0 to 12, so 13 is the first past the end.
    std::uint32_t bits = 99;
    EXPECT_EQ(Image::translateEGDA_TYPEtoString(13, bits), "Unknown");
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(Image::translateEGDA_TYPEtoString(3, bits), "Unsigned_8_bit");
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(Image::translateStringToEGDA_TYP("unsigned_8_bit"), -1);
    EXPECT_TRUE(Image::isSupportedDataType(12));
    EXPECT_FALSE(Image::isSupportedDataType(-1));
    // The list does not follow the type numbers, where Unsigned_1_bit comes first. Both ends fit a
    // sort by characters: Complex_128_bit precedes Complex_64_bit because '1' comes before '6'.
    const std::vector<std::string> names = Image::getListOfSupportedDataTypes();
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(names.front(), "Complex_128_bit");
    EXPECT_EQ(names.back(), "Unsigned_8_bit");
}

TEST(Image, ProjectionsAfterTheRoundTrip)
{
    struct Case
    {
        int epsg;
        std::string name;
        std::string parameters;
        std::string unit;
        int code;
    };
    // Projection parameters are joined with '#': zone and hemisphere for UTM, four numbers with
    // six decimals for 31467, among them the 9 degree meridian and the false easting of 3500000.
    // As 3035 shows, a known name and code may come with no parameters and the unit "other".
    const std::vector<Case> cases = {
        {32632, "UTM", "32#North", "meters", 32632},
        {25832, "UTM", "32#North", "meters", 25832},
        {32733, "UTM", "33#South", "meters", 32733},
        {31467, "Gauss Kruger", "9.000000#0.000000#3500000.000000#0.000000", "meters", 31467},
        {4326, "Geographic (Lat/Lon)", "", "degrees", 4326},
        {3035, "Lambert Azimuthal Equal Area", "", "other", 3035},
        {0, "Unknown", "", "other", -1},
    };
    ScratchFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.epsg);
        RasterFixture fixture;
        if (c.epsg != 0)
            fixture = georeferenced(c.epsg);
        // An origin of 500000 makes no sense in degrees, so the geographic case starts at 10 east,
        // 50 north with steps of 0.001.
        if (c.epsg == 4326)
            fixture.geoTransform = {10, 0.001, 0, 50, 0, -0.001};
        Image image;
        ASSERT_TRUE(image.open(writeFixture(folder, std::to_string(c.epsg) + ".img", fixture)))
            << image.getErrorMessage();
        EXPECT_EQ(image.getProjection().getProjectionName(), c.name);
        EXPECT_EQ(image.getProjection().getProjectionParameters(), c.parameters);
        EXPECT_EQ(image.getMapping().getMapUnit(), c.unit);
        EXPECT_EQ(image.getEPSGCode(), c.code);
    }
}

TEST(Image, RotatedGeotransformIsCalibratedAndTransformsThroughPixelCentres)
{
    ScratchFolder folder;
    const double angle = 10.0 * 3.141592653589793 / 180.0;
    const double size = 10.0;
    // A grid turned by 10 degrees: one column adds about (9.848, 1.736) and one row adds (1.736,
    // -9.848). Both steps keep a length of 10.
    const std::array<double, 6> g = {500000,  size * std::cos(angle), size * std::sin(angle),
                                     5600000, size * std::sin(angle), -size * std::cos(angle)};
    RasterFixture fixture;
    fixture.geoTransform = g;
    fixture.epsg = 25832;
    Image image;
    ASSERT_TRUE(image.open(writeFixture(folder, "rotated.img", fixture)));
    EXPECT_TRUE(image.getMapping().isCalibrated());
    UTILITIES::Point2D point(0, 0);
    // The same point serves as input and output, so the transform must have read both coordinates
    // before it overwrites them. File position (0, 0) is the centre of the first pixel, here about
    // 500005.792, 5599995.944.
    ASSERT_TRUE(image.transformFile2Map(point, point)) << image.getErrorMessage();
    EXPECT_NEAR(point[0], g[0] + 0.5 * g[1] + 0.5 * g[2], 1e-6);
    EXPECT_NEAR(point[1], g[3] + 0.5 * g[4] + 0.5 * g[5], 1e-6);
    // The pixel size is the length of the whole column step, 10, and not g[1], which is only
    // 9.848.
    EXPECT_NEAR(image.getMapping().getPixelSize()[0], 10.0, 1e-9);

    // A copy rebuilds its transforms from the map information: north-up, not calibrated.
    const IMGJOBS::Mapping copy(image.getMapping());
    EXPECT_FALSE(copy.isCalibrated());
    UTILITIES::Point2D copied(0, 0);
    ASSERT_TRUE(copy.transformFile2Map(copied, copied));
    EXPECT_NEAR(copied[0], point[0], 1e-6);
    UTILITIES::Point2D right(1, 0);
    ASSERT_TRUE(copy.transformFile2Map(right, right));
    EXPECT_NEAR(right[1], copied[1], 1e-9); // north-up
}

TEST(Image, ControlPointsOnlyAreCalibratedAndInvertible)
{
    ScratchFolder folder;
    // GDAL keeps the control points of an HFA file only in its ".aux.xml" side-car, which a
    // header read does not look at; GeoTIFF holds them itself.
    RasterFixture fixture;
    fixture.driver = "GTiff";
    fixture.epsg = 32632;
    // Points of one rotated and sheared grid: x = 500000 + 10c + 2r, y = 5600000 + c - 10r.
    fixture.controlPoints = {{0, 0, 500000, 5600000},
                             {40, 0, 500400, 5600040},
                             {0, 30, 500060, 5599700},
                             {40, 30, 500460, 5599740},
                             {20, 15, 500230, 5599870}};
    Image image;
    ASSERT_TRUE(image.open(writeFixture(folder, "gcp.tif", fixture))) << image.getErrorMessage();
    EXPECT_TRUE(image.getMapping().isCalibrated());
    const std::vector<UTILITIES::Point2D> file = {
        UTILITIES::Point2D(0, 0), UTILITIES::Point2D(12.25, 7.5), UTILITIES::Point2D(39, 29)};
    std::vector<UTILITIES::Point2D> map;
    ASSERT_TRUE(image.transformFile2Map(file, map)) << image.getErrorMessage();
    std::vector<UTILITIES::Point2D> back;
    ASSERT_TRUE(image.transformMap2File(map, back)) << image.getErrorMessage();
    ASSERT_EQ(back.size(), file.size());
    // File (0, 0) is the centre of the first pixel: GDAL's position (0.5, 0.5).
    EXPECT_NEAR(map[0][0], 500000 + 5 + 1, 1e-6);
    EXPECT_NEAR(map[0][1], 5600000 + 0.5 - 5, 1e-6);
    // The way to the map and back must end where it began. Opposite shifts in the two directions
    // would cancel out here, which is why map[0] is compared with absolute values first.
    for (std::size_t i = 0; i < file.size(); ++i)
    {
        EXPECT_NEAR(back[i][0], file[i][0], 1e-6);
        EXPECT_NEAR(back[i][1], file[i][1], 1e-6);
    }
}

TEST(Image, DescriptorTablesPerLayerWithContrastScaled)
{
    ScratchFolder folder;
    std::vector<double> histogram(256);
    // Neighbouring rows differ (row 5 holds 15, row 6 holds 18 % 17 = 1), so a table shifted by
    // one row cannot match.
    for (std::size_t i = 0; i < histogram.size(); ++i)
        histogram[i] = static_cast<double>(i * 3 % 17);
    const std::vector<double> contrast = {0.0, 0.5, 1.0};
    RasterFixture fixture;
    fixture.bands = 3;
    fixture.descriptorColumns = {{"Histogram", histogram}, {"Contrast", contrast}};
    Image image;
    ASSERT_TRUE(image.open(writeFixture(folder, "u8.img", fixture)));
    const Image::DescriptorTable table = image.getHistogram();
    ASSERT_EQ(table.size(), 256u);
    for (std::size_t r = 0; r < table.size(); ++r)
        EXPECT_EQ(table[r], std::vector<double>(3, histogram[r])) << r;
    const Image::DescriptorTable scaled = image.getDescriptorTable("Contrast");
    // Contrast is stored from 0 to 1 and returned scaled to the largest pixel value: 0.5 * 255 =
    // 127.5 here, 1.0 * 65535 for the 16-bit file below. The table may be longer than the three
    // values written, so only a lower bound is checked.
    ASSERT_GE(scaled.size(), 3u);
    EXPECT_EQ(scaled[1][0], 127.5);
    EXPECT_EQ(scaled[2][2], 255.0);
    EXPECT_EQ(image.getErrorMessage(), "");
    EXPECT_TRUE(image.getDescriptorTable("X").empty());
    EXPECT_EQ(image.getErrorMessage(), "DescriptorTable 'X' nicht vorhanden.");

    fixture.type = GDT_UInt16;
    fixture.bands = 1;
    ASSERT_TRUE(image.open(writeFixture(folder, "u16.img", fixture)));
    EXPECT_EQ(image.getDescriptorTable("Contrast")[2][0], 65535.0);
    // Reading headers and tables leaves nothing beside the images.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"u16.img", "u8.img"}));
}

TEST(Image, PyramidsAreBuiltOnRequestAndFoundByTheNextOpen)
{
    ScratchFolder folder;
    RasterFixture fixture = georeferenced(25832);
    fixture.columns = 200;
    fixture.rows = 150;
    const std::string path = writeFixture(folder, "big.img", fixture);
    Image image;
    ASSERT_TRUE(image.open(path));
    EXPECT_EQ(image.getRRDAlgorithm(), "Unknown");
    // The setting takes effect during an open, so the file is opened a second time; the first open
    // found no pyramids.
    image.setComputeMissingPyramids(true);
    ASSERT_TRUE(image.open(path)) << image.getErrorMessage();
    // This Image is not asked to build anything, so the algorithm name it reports shows that the
    // pyramids were stored with the file.
    Image again;
    ASSERT_TRUE(again.open(path));
    EXPECT_EQ(again.getRRDAlgorithm(), "IMAGINE 2X2 Resampling");
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(GDALGetOverviewCount(GDALGetRasterBand(dataset, 1)), 2); // 100 and 50 columns
    GDALClose(dataset);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"big.img"});

    // Other formats keep their pyramids in an ".ovr" beside the image, which the header lists.
    RasterFixture tiff = fixture;
    tiff.driver = "GTiff";
    const std::string tiffPath = writeFixture(folder, "big.tif", tiff);
    Image tiffImage;
    tiffImage.setComputeMissingPyramids(true);
    ASSERT_TRUE(tiffImage.open(tiffPath));
    EXPECT_EQ(tiffImage.getRRDFiles(), std::vector<std::string>{tiffPath + ".ovr"});
}

TEST(Image, FailedOpenLeavesAnEmptyHeader)
{
    ScratchFolder folder;
    folder.write("text.img", "no image\n");
    Image image;
    EXPECT_FALSE(image.open(folder.native("text.img")));
    EXPECT_NE(image.getErrorMessage(), "");
    EXPECT_EQ(image.getNLayers(), 0u);
    EXPECT_EQ(image.getRRDAlgorithm(), "Unknown");
    EXPECT_EQ(image.getProjection().getProjectionName(), "Unknown");
    UTILITIES::Point2D point(1, 1);
    // Without an opened image there is no transform; the call fails with a message of its own,
    // which replaces the one left by open.
    EXPECT_FALSE(image.transformFile2Map(point, point));
    EXPECT_EQ(image.getErrorMessage(), "No XForm provided.");
}

TEST(Image, LayerTypeAndNamesFromTheBands)
{
    ScratchFolder folder;
    RasterFixture fixture;
    fixture.bands = 2;
    Image image;
    ASSERT_TRUE(image.open(writeFixture(folder, "continuous.img", fixture)));
    EXPECT_EQ(image.getLayerType(), "Continuous");
    EXPECT_EQ(image.getLayerNames(), (std::vector<std::string>{"Layer_1", "Layer_2"}));
    fixture.thematic = true;
    // The same Image reads the second file, so the layer type and file name of the first must not
    // survive.
    ASSERT_TRUE(image.open(writeFixture(folder, "thematic.img", fixture)));
    EXPECT_EQ(image.getLayerType(), "Thematic");
    EXPECT_EQ(image.getNLayers(), 2u);
    EXPECT_EQ(image.getImageFileName(), folder.native("thematic.img"));
}

TEST(Image, VirtualPathsAndVirtualRastersAreNotFollowed)
{
    ScratchFolder folder;
    RasterFixture fixture;
    // The virtual raster refers to an image that exists, so its refusal cannot be put down to a
    // missing source.
    const std::string source = writeFixture(folder, "a.img", fixture);
    folder.write("v.vrt", "<VRTDataset rasterXSize=\"40\" rasterYSize=\"30\"><VRTRasterBand "
                          "dataType=\"Byte\" band=\"1\"><SimpleSource><SourceFilename>" +
                              source +
                              "</SourceFilename></SimpleSource></VRTRasterBand></VRTDataset>");
    struct Case
    {
        const char* name;
        std::string path;
        std::string error;
    };
    // x.zip is not created here; the expected text is about the kind of path, so a plain "not
    // found" failure would not pass.
    const std::vector<Case> cases = {
        {"virtual raster", folder.native("v.vrt"),
         "Image '" + folder.native("v.vrt") + "' is a virtual raster; it is not read."},
        {"virtual file system", "/vsizip/" + folder.native("x.zip") + "/a.img",
         // The internal name is normalised: the doubled slash goes.
         "Image '/vsizip" + folder.native("x.zip") + "/a.img' is no plain file path."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image image;
        EXPECT_FALSE(image.open(c.path));
        EXPECT_EQ(image.getErrorMessage(), c.error);
        EXPECT_EQ(image.getNLayers(), 0u);
    }
}
