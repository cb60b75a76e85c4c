/*
 * Checks warp models that map output map coordinates to positions in the input image: polynomials
 * fitted to point pairs, RPC models compared with GDAL's own transformer, and SAR images placed by
 * control points. A typical test creates a model, writes settings into the parts of its registered
 * component, calls solve and maps points through the transform. Descriptions are also written to a
 * file and read back, and transforms rebuilt from them must give equal results. The component tree
 * is process-wide, so a model has to end before another with the same component is created.
 */
#include "platform/imagine/GeometricModel.h"

#include "eml/eml.h"
#include "support/ScratchFolder.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using IMAGINE::GeometricModel;
using IMAGINE::ModelDescription;
using IMAGINE::Polynomial;
using TESTING::ScratchFolder;

namespace
{
// A known polynomial from output map (UTM metres) to input map coordinates, with terms up to
// the third order.
void knownMapping(unsigned order, double x, double y, double& outX, double& outY)
{
    // Centred on (500000, 5600000) and in kilometres, which keeps the higher terms small: x =
    // 509000 gives u = 9, and the term 0.0004 u u u adds 0.2916.
    const double u = (x - 500000.0) / 1000.0;
    const double v = (y - 5600000.0) / 1000.0;
    outX = 1000.0 + 9.5 * u + 0.4 * v;
    outY = 2000.0 - 0.3 * u + 10.2 * v;
    if (order >= 2)
    {
        outX += 0.02 * u * u - 0.015 * u * v + 0.01 * v * v;
        outY += -0.01 * u * u + 0.02 * u * v + 0.005 * v * v;
    }
    if (order >= 3)
    {
        outX += 0.0004 * u * u * u - 0.0002 * u * v * v;
        outY += 0.0003 * v * v * v + 0.0001 * u * u * v;
    }
}

// Spreads count points over about 9 by 8 km in a repeatable way; offset shifts the whole set. 7
// and 11 share no factor with the counts used here, 30 and 20, so the remainders take each value
// once and the points do not fall on one line. For i = 1 of 30 and offset 0 the point is (502137,
// 5602986.33).
void grid(int count, double offset, std::vector<double>& x, std::vector<double>& y)
{
    x.clear();
    y.clear();
    for (int i = 0; i < count; ++i)
    {
        x.push_back(500000.0 + offset + 9000.0 * ((i * 7) % count) / count + 37.0 * (i % 3));
        y.push_back(5600000.0 - offset + 8000.0 * ((i * 11) % count) / count + 53.0 * (i % 4));
    }
}

// Looks a part up in the process-wide component tree. The result is null if the component or frame
// is missing, as it is when no model that registers it lives.
Eeml_Part* findPart(const char* component, const char* part)
{
    Eeml_Component* c = eeml_FindComponentInRoot(component, nullptr);
    Eeml_Frame* f = c ? eeml_FindFrameInComponent(c, "warppropframe", nullptr) : nullptr;
    return f ? eeml_FrameFindPart(f, part, nullptr) : nullptr;
}

// Each numerator and denominator has 20 coefficients, beginning with constant, longitude, latitude
// and height in normalised form. The denominators are 1 and the higher terms 0, so the mapping is
// linear: longitude 11.512, latitude 48.1 and height 100 normalise to (1, 0, 0), giving an RPC
// line of 50 + 50 * 0.01 = 50.5 and a sample of 60 + 60 * 1 = 120.
const char* const RPC_ITEMS[][2] = {
    {"LINE_OFF", "50"},
    {"SAMP_OFF", "60"},
    {"LAT_OFF", "48.1"},
    {"LONG_OFF", "11.5"},
    {"HEIGHT_OFF", "100"},
    {"LINE_SCALE", "50"},
    {"SAMP_SCALE", "60"},
    {"LAT_SCALE", "0.01"},
    {"LONG_SCALE", "0.012"},
    {"HEIGHT_SCALE", "500"},
    {"LINE_NUM_COEFF", "0 0.01 -1 0.03 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"LINE_DEN_COEFF", "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"SAMP_NUM_COEFF", "0 1 0.02 0.05 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"SAMP_DEN_COEFF", "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
};

// A 120 × 100 GeoTIFF with RPCs and no geotransform, written by GDAL.
std::string writeRPCImage(const ScratchFolder& folder, bool withRPC)
{
    const std::string path = folder.native(withRPC ? "rpc.tif" : "plain.tif");
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    // The unique pointer closes the file at the end of the function, which writes it out before a
    // caller uses the path.
    GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 120, 100, 1, GDT_Byte, nullptr));
    if (withRPC)
    {
        CPLStringList items;
        for (const auto& item : RPC_ITEMS)
            items.SetNameValue(item[0], item[1]);
        dataset->SetMetadata(items.List(), "RPC");
    }
    return path;
}
} // namespace

TEST(Polynomial, FitsKnownPolynomialsOnUTMCoordinatesBothWays)
{
    for (unsigned order : {1u, 2u, 3u})
    {
        SCOPED_TRACE(order);
        std::vector<double> refX, refY, inX, inY;
        // 30 points are more than the 3, 6 or 10 coefficients per axis that orders 1 to 3 need.
        grid(30, 0.0, refX, refY);
        for (std::size_t i = 0; i < refX.size(); ++i)
        {
            double x, y;
            knownMapping(order, refX[i], refY[i], x, y);
            inX.push_back(x);
            inY.push_back(y);
        }
        Polynomial forward;
        ASSERT_TRUE(IMAGINE::fitPolynomial(order, refX, refY, inX, inY, forward));
        std::vector<double> checkX, checkY;
        // Other points than those fitted, so the test covers the polynomial between them as well.
        grid(20, 411.0, checkX, checkY);
        for (std::size_t i = 0; i < checkX.size(); ++i)
        {
            double expectedX, expectedY, x, y;
            knownMapping(order, checkX[i], checkY[i], expectedX, expectedY);
            forward.evaluate(checkX[i], checkY[i], x, y);
            EXPECT_NEAR(x, expectedX, 1e-6);
            EXPECT_NEAR(y, expectedY, 1e-6);
        }
    }
}

TEST(Polynomial, PointsThatCannotDetermineTheOrderAreRefused)
{
    struct Case
    {
        const char* name;
        unsigned order;
        std::vector<double> x;
        std::vector<double> y;
    };
    // Order 1 needs 3 points and order 2 needs 6, not all on one line; (0, 0) to (3, 6) all lie on
    // y = 2x. One NAN coordinate is enough to refuse the whole set.
    const Case cases[] = {
        {"collinear", 1, {0, 1, 2, 3}, {0, 2, 4, 6}},
        {"repeated", 1, {5, 5, 5, 5}, {7, 7, 7, 7}},
        {"too few", 1, {0, 1}, {0, 1}},
        {"too few for order two", 2, {0, 100, 0, 100, 50}, {0, 0, 100, 100, 50}},
        {"order zero", 0, {0, 100, 0, 100}, {0, 0, 100, 100}},
        {"not finite", 1, {0, 100, 0, NAN}, {0, 0, 100, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Polynomial result;
        EXPECT_FALSE(IMAGINE::fitPolynomial(c.order, c.x, c.y, c.x, c.y, result));
        EXPECT_FALSE(result.isValid());
    }
}

TEST(GeometricModel, RegistersTheDialogComponentWhileItLives)
{
    std::string error;
    {
        auto model = GeometricModel::create(IMAGINE::WarpInfo(), "QuickBird RPC", error);
        ASSERT_TRUE(model) << error;
        struct Expected
        {
            const char* part;
            int type;
            const char* shown;
        };
        // Settings a new model shows before anyone changes them; the string getter also formats
        // numbers, a real with six decimals.
        const Expected parts[] = {
            {"refinepart", EEML_PART_TEXT, "false"},   {"porderpart", EEML_PART_INTEGER, "1"},
            {"elevsource", EEML_PART_TEXT, "2"},       {"elevfile", EEML_PART_TEXT, ""},
            {"elevconst", EEML_PART_REAL, "0.000000"}, {"elevunits", EEML_PART_TEXT, "meters"}};
        for (const Expected& e : parts)
        {
            SCOPED_TRACE(e.part);
            const Eeml_Part* part = findPart("gi_ikonos", e.part);
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->type, e.type);
            EXPECT_STREQ(eeml_StringPartValueGet(part), e.shown);
        }
        // One model per component at a time.
        EXPECT_FALSE(GeometricModel::create(IMAGINE::WarpInfo(), "IKONOS", error));
        // QuickBird RPC and IKONOS share gi_ikonos, so the second is refused while the first
        // lives, and the message names the component.
        EXPECT_NE(error.find("gi_ikonos"), std::string::npos);
    }
    // The model took its component along when the block ended.
    EXPECT_EQ(findPart("gi_ikonos", "refinepart"), nullptr);
    // Model names are case-sensitive: "Polynomial" is known, "polynomial" is not.
    EXPECT_FALSE(GeometricModel::create(IMAGINE::WarpInfo(), "polynomial", error));
    EXPECT_EQ(error, "Unknown geometric model 'polynomial'.");
}

TEST(GeometricModel, PolynomialReadsItsOrderFromTheDialogAndGivesResiduals)
{
    IMAGINE::WarpInfo info;
    info.referenceX = {1000, 1100, 1100, 1000};
    info.referenceY = {2000, 2000, 2100, 2100};
    info.inputX = {10, 110, 110, 10};
    info.inputY = {20, 20, 120, 120};
    // Without this the input is the reference minus (990, 1980), an exact fit. Moving one corner
    // by (3, 4), a distance of 5, leaves an error that order 1 cannot absorb.
    info.inputX[1] += 3;
    info.inputY[1] += 4;
    std::string error;
    auto model = GeometricModel::create(info, "Polynomial", error);
    ASSERT_TRUE(model);
    eeml_NumberPartValueSet(findPart("gi_poly", "polyorder"), 1, nullptr);
    ASSERT_TRUE(model->solve(error)) << error;
    std::vector<double> x = info.referenceX;
    std::vector<double> y = info.referenceY;
    ASSERT_TRUE(model->getTransform()->transform(x, y, error));
    // Four corners and three coefficients per axis leave one degree of freedom, and on a square
    // least squares spreads the error evenly: 5 / 4 = 1.25 at every corner.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(std::hypot(x[i] - info.inputX[i], y[i] - info.inputY[i]), 1.25, 1e-6);

    // Order 2 needs six points.
    eeml_NumberPartValueSet(findPart("gi_poly", "polyorder"), 2, nullptr);
    EXPECT_FALSE(model->solve(error));
    // A failed solve also drops the transform of the earlier one, so callers cannot go on with
    // order 1.
    EXPECT_FALSE(model->getTransform());
}

TEST(ModelFile, PolynomialRoundTrip)
{
    ScratchFolder folder;
    ModelDescription d;
    d.title = "Polynomial";
    d.mapUnits = "meters";
    d.projectionName = "UTM";
    d.spheroidName = "WGS 84";
    d.datumName = "WGS 84";
    d.projectionWkt = "PROJCS[\"WGS 84 / UTM zone 32N\"]";
    std::vector<double> refX, refY, inX, inY;
    grid(30, 0.0, refX, refY);
    for (std::size_t i = 0; i < refX.size(); ++i)
    {
        double x, y;
        knownMapping(3, refX[i], refY[i], x, y);
        inX.push_back(x);
        inY.push_back(y);
    }
    ASSERT_TRUE(IMAGINE::fitPolynomial(3, refX, refY, inX, inY, d.forward));
    // Swapping the pairs fits the way back. The inverse of a cubic is in general no cubic, so this
    // is an approximation, which is enough because only the coefficients are compared.
    ASSERT_TRUE(IMAGINE::fitPolynomial(3, inX, inY, refX, refY, d.reverse));
    std::string error;
    const std::string path = folder.native("m.gms");
    ASSERT_TRUE(IMAGINE::writeModelFile(path, d, error)) << error;
    ModelDescription back;
    ASSERT_TRUE(IMAGINE::readModelFile(path, back, error)) << error;
    EXPECT_EQ(back.title, "Polynomial");
    EXPECT_EQ(back.projectionWkt, d.projectionWkt);
    EXPECT_EQ(back.spheroidName, "WGS 84");
    // Exact comparison: the file must hold enough digits to give back the same doubles.
    EXPECT_EQ(back.forward.x, d.forward.x);
    EXPECT_EQ(back.reverse.y, d.reverse.y);
    EXPECT_EQ(back.forward.offsetX, d.forward.offsetX);

    // INF and NaN are XML numbers that no model holds and the writer never writes.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"<scale>", "<scale>INF"},
                                   {"<offsetX>", "<offsetX>-INF"},
                                   {"<x>", "<x>NaN"}})
    {
        SCOPED_TRACE(to);
        std::string text = folder.read("m.gms");
        const std::size_t start = text.find(from);
        ASSERT_NE(start, std::string::npos);
        // The first number only, so that the count of coefficients stays right.
        const std::size_t end = text.find_first_of(" <", start + from.size());
        // The replaced range starts at the tag, so the new text brings the tag along; the range
        // ends before the next space or tag.
        text.replace(start, end - start, to);
        folder.write("special.gms", text);
        EXPECT_FALSE(IMAGINE::readModelFile(folder.native("special.gms"), back, error));
        EXPECT_NE(error.find("special.gms"), std::string::npos) << error;
    }

    folder.write("broken.gms", folder.read("m.gms").substr(0, 200));
    EXPECT_FALSE(IMAGINE::readModelFile(folder.native("broken.gms"), back, error));
    EXPECT_NE(error.find("broken.gms"), std::string::npos);
    EXPECT_FALSE(IMAGINE::readModelFile(folder.native("none.gms"), back, error));
    EXPECT_NE(error.find("Unable to open file"), std::string::npos);
}

TEST(GeometricModel, RPCWithConstantElevationInFeetMapsAsGDALDoes)
{
    ScratchFolder folder;
    IMAGINE::WarpInfo info;
    info.imageFile = writeRPCImage(folder, true);
    std::string error;
    auto model = GeometricModel::create(info, "WorldView RPC", error);
    ASSERT_TRUE(model) << error;
    // "1" selects the constant height, which is then taken from elevconst in the unit of
    // elevunits.
    eeml_StringPartValueSet(findPart("gi_ikonos", "elevsource"), "1", nullptr);
    eeml_NumberPartValueSet(findPart("gi_ikonos", "elevconst"), 120, nullptr);
    eeml_StringPartValueSet(findPart("gi_ikonos", "elevunits"), "feet", nullptr);
    ASSERT_TRUE(model->solve(error)) << error;
    // 120 * 0.3048 = 36.576: the description holds metres although the dialog says feet.
    EXPECT_NEAR(model->getDescription().elevation, 36.576, 1e-12);

    // GDAL's own transformer with the height in metres.
    CPLStringList items;
    for (const auto& item : RPC_ITEMS)
        items.SetNameValue(item[0], item[1]);
    GDALRPCInfoV2 rpc;
    ASSERT_TRUE(GDALExtractRPCInfoV2(items.List(), &rpc));
    CPLStringList options;
    options.SetNameValue("RPC_HEIGHT", "36.576");
    void* transformer = GDALCreateRPCTransformerV2(&rpc, FALSE, 0.0, options.List());
    ASSERT_NE(transformer, nullptr);
    std::vector<double> lon = {11.495, 11.5, 11.507, 11.51};
    std::vector<double> lat = {48.095, 48.1, 48.104, 48.091};
    // Transforms work in place, so each one gets its own copy of the positions.
    std::vector<double> x = lon, y = lat, z(4, 0.0);
    std::vector<int> ok(4, 0);
    // TRUE asks for the way from ground to image: longitude and latitude go in, pixel and line
    // come out. ok reports on each point by itself.
    GDALRPCTransform(transformer, TRUE, 4, x.data(), y.data(), z.data(), ok.data());
    GDALDestroyTransformer(transformer);

    std::vector<double> mx = lon, my = lat;
    ASSERT_TRUE(model->getTransform()->transform(mx, my, error)) << error;
    for (std::size_t i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(ok[i]);
        // File positions are pixel centres, GDAL counts from the pixel edge.
        EXPECT_NEAR(mx[i], x[i] - 0.5, 1e-6);
        EXPECT_NEAR(my[i], y[i] - 0.5, 1e-6);
    }

    // The model file rebuilds the same transform.
    const std::string path = folder.native("rpc.gms");
    ASSERT_TRUE(IMAGINE::writeModelFile(path, model->getDescription(), error)) << error;
    ModelDescription back;
    ASSERT_TRUE(IMAGINE::readModelFile(path, back, error)) << error;
    auto rebuilt = IMAGINE::buildModelTransform(back, error);
    ASSERT_TRUE(rebuilt) << error;
    std::vector<double> rx = lon, ry = lat;
    ASSERT_TRUE(rebuilt->transform(rx, ry, error));
    EXPECT_EQ(rx, mx);
    EXPECT_EQ(ry, my);
    // GDAL can put metadata into such a side file; working with the model must not create one
    // beside the image.
    EXPECT_FALSE(std::filesystem::exists(info.imageFile + ".aux.xml"));
}

TEST(GeometricModel, SensorModelsNameWhatIsMissing)
{
    ScratchFolder folder;
    const std::string plain = writeRPCImage(folder, false);
    struct Case
    {
        const char* name;
        const char* model;
        std::string expected;
    };
    const Case cases[] = {
        {"RPC", "NITF RPC", "No rational polynomial coefficients found for image " + plain + "."},
        {"SAR", "SAR (Synthetic Aperture Radar)",
         "No geolocation found for SAR image " + plain + "."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IMAGINE::WarpInfo info;
        info.imageFile = plain;
        std::string error;
        auto model = GeometricModel::create(info, c.model, error);
        ASSERT_TRUE(model) << error;
        EXPECT_FALSE(model->solve(error));
        EXPECT_EQ(error, c.expected);
    }

    IMAGINE::WarpInfo info;
    info.imageFile = writeRPCImage(folder, true);
    std::string error;
    auto model = GeometricModel::create(info, "IKONOS", error);
    eeml_StringPartValueSet(findPart("gi_ikonos", "elevsource"), "1", nullptr);
    eeml_StringPartValueSet(findPart("gi_ikonos", "elevunits"), "yards", nullptr);
    EXPECT_FALSE(model->solve(error));
    EXPECT_NE(error.find("'yards'"), std::string::npos);
}

TEST(GeometricModel, RPCElevationFromADEMMatchesTheSameConstantHeight)
{
    ScratchFolder folder;
    IMAGINE::WarpInfo info;
    // This also registers the GDAL drivers, which the lookup of GTiff below needs.
    info.imageFile = writeRPCImage(folder, true);
    // A flat DEM in geographic WGS 84 around the image.
    const std::string dem = folder.native("dem.tif");
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        GDALDatasetUniquePtr dataset(driver->Create(dem.c_str(), 20, 20, 1, GDT_Float32, nullptr));
        // 20 cells of 0.01 degrees cover longitude 11.4 to 11.6 and latitude 48.0 to 48.2, which
        // includes both test points.
        double geoTransform[6] = {11.4, 0.01, 0.0, 48.2, 0.0, -0.01};
        dataset->SetGeoTransform(geoTransform);
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        dataset->SetSpatialRef(&wgs84);
        // One value everywhere, equal to the constant, so interpolation between cells cannot
        // change the height.
        dataset->GetRasterBand(1)->Fill(36.576);
    }
    std::vector<double> results[2];
    for (int source = 0; source < 2; ++source)
    {
        SCOPED_TRACE(source == 0 ? "file" : "constant");
        std::string error;
        auto model = GeometricModel::create(info, "CARTOSAT RPC", error);
        ASSERT_TRUE(model) << error;
        // Both passes set file and constant alike; the source alone decides which is used: "0" the
        // file, "1" the constant. The model of one pass is gone before the next creates its own,
        // as they share a component.
        eeml_StringPartValueSet(findPart("gi_ikonos", "elevsource"), source == 0 ? "0" : "1",
                                nullptr);
        eeml_StringPartValueSet(findPart("gi_ikonos", "elevfile"), dem.c_str(), nullptr);
        eeml_NumberPartValueSet(findPart("gi_ikonos", "elevconst"), 36.576, nullptr);
        ASSERT_TRUE(model->solve(error)) << error;
        std::vector<double> x = {11.495, 11.503}, y = {48.097, 48.102};
        ASSERT_TRUE(model->getTransform()->transform(x, y, error)) << error;
        results[source] = {x[0], y[0], x[1], y[1]};
    }
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(results[0][i], results[1][i], 1e-6);
}

TEST(GeometricModel, SARWithGroundControlPointsUsesThem)
{
    ScratchFolder folder;
    const std::string path = folder.native("sar.tif");
    std::vector<GDAL_GCP> gcps(4);
    // Pixel, line, longitude and latitude of each image corner. No affine mapping meets all four:
    // the other corners would put the third at longitude 11.11 instead of 11.12.
    const double pixel[4][4] = {
        {0, 0, 11.0, 48.0}, {100, 0, 11.1, 48.01}, {100, 80, 11.12, 47.93}, {0, 80, 11.01, 47.92}};
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 100, 80, 1, GDT_Byte, nullptr));
        // Gives every point its empty strings, which GDALDeinitGCPs frees again once the dataset
        // has the points.
        GDALInitGCPs(4, gcps.data());
        for (int i = 0; i < 4; ++i)
        {
            gcps[i].dfGCPPixel = pixel[i][0];
            gcps[i].dfGCPLine = pixel[i][1];
            gcps[i].dfGCPX = pixel[i][2];
            gcps[i].dfGCPY = pixel[i][3];
        }
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        ASSERT_EQ(dataset->SetGCPs(4, gcps.data(), &wgs84), CE_None);
        GDALDeinitGCPs(4, gcps.data());
    }
    std::vector<std::pair<int, std::string>> lines;
    IMAGINE::WarpInfo info;
    info.imageFile = path;
    // Holds a reference to lines, which is declared first and therefore outlives the model.
    info.report = [&lines](int level, const std::string& text) { lines.emplace_back(level, text); };
    std::string error;
    auto model = GeometricModel::create(info, "SAR (Synthetic Aperture Radar)", error);
    ASSERT_TRUE(model) << error;
    ASSERT_TRUE(model->solve(error)) << error;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 1);
    EXPECT_NE(lines[0].second.find("no terrain correction"), std::string::npos);
    EXPECT_EQ(model->getDescription().gcps.size(), 4u);

    // The thin-plate spline passes through its points; file positions are pixel centres.
    std::vector<double> x = {11.0, 11.12}, y = {48.0, 47.93};
    ASSERT_TRUE(model->getTransform()->transform(x, y, error)) << error;
    // Corner (0, 0) becomes (-0.5, -0.5) and corner (100, 80) becomes (99.5, 79.5).
    EXPECT_NEAR(x[0], -0.5, 1e-6);
    EXPECT_NEAR(y[0], -0.5, 1e-6);
    EXPECT_NEAR(x[1], 99.5, 1e-6);
    EXPECT_NEAR(y[1], 79.5, 1e-6);

    const std::string file = folder.native("sar.gms");
    ASSERT_TRUE(IMAGINE::writeModelFile(file, model->getDescription(), error)) << error;
    ModelDescription back;
    ASSERT_TRUE(IMAGINE::readModelFile(file, back, error)) << error;
    EXPECT_EQ(back.kind, ModelDescription::Kind::SAR);
    auto rebuilt = IMAGINE::buildModelTransform(back, error);
    ASSERT_TRUE(rebuilt) << error;
    std::vector<double> rx = {11.0, 11.12}, ry = {48.0, 47.93};
    ASSERT_TRUE(rebuilt->transform(rx, ry, error));
    EXPECT_EQ(rx, x);
    EXPECT_EQ(ry, y);
}

TEST(GeometricModel, VirtualFileSystemsAreNotFollowed)
{
    GDALAllRegister();
    // GDAL itself can open this in-memory file, and it has coefficients, yet solve must report
    // none, with the same message as for an image that lacks them.
    const std::string path = "/vsimem/rpc-in-memory.tif";
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 20, 20, 1, GDT_Byte, nullptr));
        CPLStringList items;
        for (const auto& item : RPC_ITEMS)
            items.SetNameValue(item[0], item[1]);
        dataset->SetMetadata(items.List(), "RPC");
    }
    IMAGINE::WarpInfo info;
    info.imageFile = path;
    std::string error;
    auto model = GeometricModel::create(info, "IKONOS", error);
    ASSERT_TRUE(model) << error;
    EXPECT_FALSE(model->solve(error));
    EXPECT_EQ(error, "No rational polynomial coefficients found for image " + path + ".");
    // Files under /vsimem belong to the process and would stay for later tests.
    VSIUnlink(path.c_str());
}

TEST(GeometricModel, AnRPCModelWithAnUnusableProjectionLetsGoOfItsElevationFile)
{
    ScratchFolder folder;
    const std::string dem = folder.native("dem.tif");
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        GDALDataset* dataset = driver->Create(dem.c_str(), 20, 20, 1, GDT_Float32, nullptr);
        ASSERT_NE(dataset, nullptr);
        double transform[6] = {11.4, 0.02, 0, 48.2, 0, -0.02};
        dataset->SetGeoTransform(transform);
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        dataset->SetSpatialRef(&wgs84);
        GDALClose(dataset);
    }
    // The descriptors of this process that lead to the elevation file.
    auto openDem = [&]
    {
        int count = 0;
        // Each entry is a link to something the process has open. Its target is a resolved path,
        // so the comparison needs a scratch folder whose own path has no symbolic links.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            std::error_code error;
            // The error argument keeps a descriptor that vanishes meanwhile from throwing; it
            // gives an empty path, which does not match.
            if (std::filesystem::read_symlink(entry.path(), error) == dem)
                ++count;
        }
        return count;
    };
    ModelDescription d;
    d.kind = ModelDescription::Kind::RPC;
    for (const auto& item : RPC_ITEMS)
        d.rpc.emplace_back(item[0], item[1]);
    d.elevationSource = "file";
    d.elevationFile = dem;
    // The closing bracket is missing, so the text cannot be parsed. Coefficients and elevation
    // file are usable, which leaves the projection as the cause.
    d.projectionWkt = "PROJCS[\"no such\"";
    std::string error;
    EXPECT_FALSE(IMAGINE::buildModelTransform(d, error));
    EXPECT_EQ(error, "The output projection cannot be read.");
    // The failed build must release what it opened, or each attempt would cost the process a
    // descriptor.
    EXPECT_EQ(openDem(), 0);
}
