/*
 * Checks how geometric models are found by name, given parameters, described as dialog components,
 * solved and written as model files. A test usually obtains a model through the registry, sets
 * control points where the model needs them and calls create; it then inspects the transform, the
 * point errors and the file read back from disk. Rasters are produced with GDAL, whose own RPC
 * transformer also supplies expected values. TMPDIR is redirected to a scratch folder so that the
 * files a model writes can be listed and counted. The last two tests work as a pair, one running
 * the other in a child process that has no plug-in beside it.
 */
#include "imgjobs/GMSCreator.h"
#include "imgjobs/GMSModelRegistry.h"
#include "imgjobs/Image.h"
#include "imgjobs/PolynomialGMSModel.h"
#include "imgjobs/Projection.h"
#include "imgjobs/RPCGMSModel.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using IMGJOBS::GMSCreator;
using TESTING::RecordingProtocol;
using TESTING::ScratchFolder;

namespace
{
using Points = std::vector<UTILITIES::Point2D>;
using References = std::vector<std::shared_ptr<UTILITIES::PointBase>>;

// Points the temporary folder at a scratch folder while it lives.
class TemporaryFolder
{
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid afterwards. An empty optional means that the variable was not set,
    // which differs from being set to an empty text.
    TemporaryFolder()
    {
        const char* previous = std::getenv("TMPDIR");
        m_previous = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("TMPDIR", folder.native().c_str(), 1);
    }
    // The variable is put back in the body, before the folder member is destroyed, so TMPDIR does
    // not name a folder that has just gone.
    ~TemporaryFolder()
    {
        if (m_previous)
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // The files with the extension below the folder, as paths relative to it.
    std::vector<std::string> files(const std::string& extension) const
    {
        // The extension is compared with its leading dot, as in ".gms". The iterator promises no
        // order, so callers either count the names or expect a single one.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.native()))
            if (entry.path().extension() == extension)
                names.push_back(std::filesystem::relative(entry.path(), folder.native()).string());
        return names;
    }

    // Open to the tests, which also place their input images here. Those are .tif files and do not
    // disturb the counts of .gms and .xml files.
    ScratchFolder folder;

private:
    std::optional<std::string> m_previous;
};

// Registers the models, which may be done repeatedly, then creates one and sets its parameters.
// Failures are recorded without ending the test: refused parameters still return the object, while
// an unknown name returns null, which callers do not test for.
std::unique_ptr<GMSCreator> model(const std::string& name,
                                  const GMSCreator::ParameterMap& parameters)
{
    IMGJOBS::registerGMSModels();
    std::unique_ptr<GMSCreator> created(IMGJOBS::createGMSModel(name));
    EXPECT_TRUE(created);
    if (created && !created->setParameters(parameters))
        ADD_FAILURE() << created->getErrorMessage();
    return created;
}

// A 100 × 80 GeoTIFF, written by GDAL, with a geotransform or with RPCs or with neither.
enum class Georeference
{
    // Used for the image on which an RPC model has to fail.
    None,
    GeoTransform,
    RPC
};

const char* const RPC_ITEMS[][2] = {
    {"LINE_OFF", "40"},
    {"SAMP_OFF", "50"},
    {"LAT_OFF", "48.1"},
    {"LONG_OFF", "11.5"},
    {"HEIGHT_OFF", "100"},
    {"LINE_SCALE", "40"},
    {"SAMP_SCALE", "50"},
    {"LAT_SCALE", "0.01"},
    {"LONG_SCALE", "0.012"},
    {"HEIGHT_SCALE", "500"},
    {"LINE_NUM_COEFF", "0 0.01 -1 0.03 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"LINE_DEN_COEFF", "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"SAMP_NUM_COEFF", "0 1 0.02 0.05 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"SAMP_DEN_COEFF", "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
};

// No pixels are written, because the models are tested on georeferencing alone. The dataset closes
// when its unique pointer goes out of scope, which brings the file to disk before the caller opens
// the returned path.
std::string writeImage(const ScratchFolder& folder, const std::string& name, Georeference kind)
{
    GDALAllRegister();
    const std::string path = folder.native(name);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 100, 80, 1, GDT_Byte, nullptr));
    if (kind == Georeference::GeoTransform)
    {
        // One map unit per pixel from the corner (0, 200), so the 80 rows reach down to y = 120.
        double geoTransform[6] = {0.0, 1.0, 0.0, 200.0, 0.0, -1.0};
        dataset->SetGeoTransform(geoTransform);
    }
    else if (kind == Georeference::RPC)
    {
        CPLStringList items;
        for (const auto& item : RPC_ITEMS)
            items.SetNameValue(item[0], item[1]);
        // GDAL looks for rational polynomial coefficients in the "RPC" metadata domain, not among
        // the ordinary items.
        dataset->SetMetadata(items.List(), "RPC");
    }
    return path;
}

IMGJOBS::Image openImage(const std::string& path)
{
    IMGJOBS::Image image;
    EXPECT_TRUE(image.open(path)) << image.getErrorMessage();
    return image;
}

// A known polynomial of the given order from UTM coordinates to input map coordinates.
void knownMapping(unsigned order, double x, double y, double& outX, double& outY)
{
    // Shifting and scaling to thousands keeps the higher terms moderate: x = 509000 gives u = 9,
    // and the cubic term adds 0.0004 * 729 = 0.2916.
    const double u = (x - 500000.0) / 1000.0;
    const double v = (y - 5600000.0) / 1000.0;
    outX = 1000.0 + 9.5 * u + 0.4 * v;
    outY = 2000.0 - 0.3 * u + 10.2 * v;
    // The terms accumulate, so order 3 also contains those of order 2 and of order 1.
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

// Fills both lists in step: the reference holds UTM coordinates and the input holds what the known
// polynomial makes of them. Another offset gives points from the same polynomial at other places.
void controlPoints(unsigned order, int count, double offset, Points& input, References& reference)
{
    input.clear();
    reference.clear();
    for (int i = 0; i < count; ++i)
    {
        // The remainders scatter the points without random numbers. For counts of 20 and 30, which
        // share no factor with 7 or 11, each remainder occurs once per axis. With count 30 and
        // offset 0, i = 5 gives 500000 + 9000 * 5 / 30 + 37 * 2 = 501574.
        const double x = 500000.0 + offset + 9000.0 * ((i * 7) % count) / count + 37.0 * (i % 3);
        const double y = 5600000.0 - offset + 8000.0 * ((i * 11) % count) / count + 53.0 * (i % 4);
        double inX, inY;
        knownMapping(order, x, y, inX, inY);
        input.emplace_back(inX, inY);
        reference.push_back(std::make_shared<UTILITIES::Point2D>(x, y));
    }
}

std::string componentText(const GMSCreator& creator)
{
    std::string text;
    EXPECT_EQ(creator.getComponent().marshal(text), lmx::ELMX_OK);
    return text;
}

// A polynomial model whose description names a part that its dialog component lacks.
class BrokenModel : public GMSCreator
{
public:
    // Passes its own maker to the base class, in the form the base expects for creating further
    // objects of the kind.
    BrokenModel() : GMSCreator("Broken test model", make) {}
    static GMSCreator* make() { return new BrokenModel(); }
    std::string buildComponentDescription(const IMGJOBS::Image&, const IMGJOBS::Projection&,
                                          const std::string&) override
    {
        setComponentName("gi_poly");
        const std::size_t frame = addFrame("warppropframe");
        addPart(frame, "polyorder", "1");
        // Two unknown parts follow a valid one; the test expects the first of them in the error,
        // so the order matters.
        addPart(frame, "nosuchpart", "1");
        addPart(frame, "neither", "1");
        setFilePrefix("poly");
        return "Polynomial";
    }
};
} // namespace

TEST(GMSModelRegistry, NamesAreRegisteredOnce)
{
    IMGJOBS::registerGMSModels();
    IMGJOBS::registerGMSModels();
    const std::vector<std::string> expected = {"Polynomial", "RPC",
                                               "SAR (Synthetic Aperture Radar)"};
    std::vector<std::string> names;
    // A BrokenModel made by another test in the same process may have added its name, so the
    // outcome must not depend on the order of tests.
    for (const std::string& name : IMGJOBS::getGMSModelNames())
        if (name != "Broken test model")
            names.push_back(name);
    EXPECT_EQ(names, expected);
    // Lookup and creation both compare names exactly and answer null for another letter case.
    EXPECT_EQ(IMGJOBS::findGMSModel("polynomial"), nullptr);
    EXPECT_EQ(IMGJOBS::createGMSModel("polynomial"), nullptr);
    std::unique_ptr<GMSCreator> created(IMGJOBS::createGMSModel("SAR (Synthetic Aperture Radar)"));
    EXPECT_TRUE(created);
    // A run-time object does not replace the prototype.
    EXPECT_NE(IMGJOBS::findGMSModel("SAR (Synthetic Aperture Radar)")->prototype, created.get());
}

TEST(GMSModelRegistry, UsageLines)
{
    IMGJOBS::registerGMSModels();
    std::ostringstream polynomial;
    IMGJOBS::getGMSModelUsage("Polynomial", polynomial);
    // Continuation lines are indented to 41 columns, the option itself to 23.
    EXPECT_EQ(polynomial.str(), std::string(23, ' ') +
                                    "-polynomialOrder=<Order of polynomial to be used\n" +
                                    std::string(41, ' ') + "for rectification>\n");
    std::ostringstream rpc;
    IMGJOBS::getGMSModelUsage("RPC", rpc);
    const std::string text = rpc.str();
    // 45 characters are the 23 blanks plus the 22 of the option line with its line end.
    EXPECT_EQ(text.substr(0, 45), std::string(23, ' ') + "-rpcSensor= <one of: \n");
    EXPECT_NE(text.find(std::string(36, ' ') + "'CARTOSAT RPC'\n"), std::string::npos);
    EXPECT_NE(text.find("'elevationUnit', needed when 'constant' has been selected\n"),
              std::string::npos);
    // Counting line ends notices an added or dropped line that the searches for single texts would
    // miss.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
    EXPECT_NE(text.find("unit provided by \n"), std::string::npos);
    std::ostringstream none;
    // A model without parameters and an unknown name both write nothing.
    IMGJOBS::getGMSModelUsage("SAR (Synthetic Aperture Radar)", none);
    IMGJOBS::getGMSModelUsage("nothing", none);
    EXPECT_EQ(none.str(), "");
}

TEST(GMSModels, ParameterMessages)
{
    struct Case
    {
        const char* name;
        const char* model;
        GMSCreator::ParameterMap parameters;
        std::string message;
    };
    // The table also fixes which complaint comes first: a constant elevation lacking both values
    // is reported for its unit, not its elevation. Text that is no number gets the same message as
    // an order below one. Sensor names and elevation sources are matched with their letter case,
    // so 'quickbird rpc' and 'File' are refused.
    const Case cases[] = {
        {"order 0",
         "Polynomial",
         {{"polynomialOrder", "0"}},
         "Polynomial order must be one or higher."},
        {"order -1",
         "Polynomial",
         {{"polynomialOrder", "-1"}},
         "Polynomial order must be one or higher."},
        {"order abc",
         "Polynomial",
         {{"polynomialOrder", "abc"}},
         "Polynomial order must be one or higher."},
        {"no order", "Polynomial", {}, "Parameter 'polynomialOrder' not found."},
        {"no sensor", "RPC", {}, "Parameter 'rpcSensor' not found."},
        {"unknown sensor",
         "RPC",
         {{"rpcSensor", "quickbird rpc"}},
         "Unknown or unsupported rpc sensor name: quickbird rpc"},
        {"refined without order",
         "RPC",
         {{"rpcSensor", "IKONOS"}, {"refineModel", "true"}},
         "Parameter 'polynomialOrder' not found."},
        {"constant without values",
         "RPC",
         {{"rpcSensor", "IKONOS"}, {"elevationSource", "constant"}},
         "Parameter 'elevationUnit' not found."},
        {"constant without unit",
         "RPC",
         {{"rpcSensor", "IKONOS"}, {"elevationSource", "constant"}, {"elevation", "5"}},
         "Parameter 'elevationUnit' not found."},
        {"constant without elevation",
         "RPC",
         {{"rpcSensor", "IKONOS"}, {"elevationSource", "constant"}, {"elevationUnit", "feet"}},
         "Parameter 'elevation' not found."},
        {"file without file",
         "RPC",
         {{"rpcSensor", "IKONOS"}, {"elevationSource", "file"}},
         "Parameter 'elevationFile' not found."},
        {"capital File",
         "RPC",
         {{"rpcSensor", "IKONOS"}, {"elevationSource", "File"}},
         "Not supported elevation source (only 'file' or 'constant' are allowed)."},
    };
    IMGJOBS::registerGMSModels();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new model per case, so that neither parameters nor an error text carry over.
        std::unique_ptr<GMSCreator> created(IMGJOBS::createGMSModel(c.model));
        ASSERT_TRUE(created);
        EXPECT_FALSE(created->setParameters(c.parameters));
        EXPECT_EQ(created->getErrorMessage(), c.message);
    }
}

TEST(GMSModels, ComponentDescriptions)
{
    struct Case
    {
        const char* name;
        const char* model;
        GMSCreator::ParameterMap parameters;
        std::string imagineName;
        std::vector<std::pair<std::string, std::string>> parts;
    };
    // The expected parts show the coding of elevsource: 0 for a file, 1 for a constant and 2 when
    // no source was chosen. Without refinement the order part still appears, with the value 1. The
    // constant 350 is written with six decimals, and its unit is passed on as given.
    const Case cases[] = {
        {"polynomial",
         "Polynomial",
         {{"polynomialOrder", "2"}},
         "Polynomial",
         {{"polyorder", "2"}}},
        {"QuickBird alone",
         "RPC",
         {{"rpcSensor", "QuickBird RPC"}},
         "QuickBird RPC",
         {{"refinepart", "false"}, {"porderpart", "1"}, {"elevsource", "2"}}},
        {"constant elevation",
         "RPC",
         {{"rpcSensor", "GeoEye RPC"},
          {"refineModel", "true"},
          {"polynomialOrder", "2"},
          {"elevationSource", "constant"},
          {"elevation", "350"},
          {"elevationUnit", "feet"}},
         "GeoEye RPC",
         {{"refinepart", "true"},
          {"porderpart", "2"},
          {"elevsource", "1"},
          {"elevconst", "350.000000"},
          {"elevunits", "feet"}}},
        {"elevation file",
         "RPC",
         {{"rpcSensor", "IKONOS"}, {"elevationSource", "file"}, {"elevationFile", "/dem/a.img"}},
         "IKONOS",
         {{"refinepart", "false"},
          {"porderpart", "1"},
          {"elevsource", "0"},
          {"elevfile", "/dem/a.img"}}},
        {"SAR",
         "SAR (Synthetic Aperture Radar)",
         {},
         "SAR (Synthetic Aperture Radar)",
         {{"operation", "Orthorectify SAR Image"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto created = model(c.model, c.parameters);
        // An image that was never opened and an empty projection suffice, since the description
        // follows from the parameters.
        const std::string name =
            created->buildComponentDescription(IMGJOBS::Image(), IMGJOBS::Projection(), "meters");
        EXPECT_EQ(name, c.imagineName);
        const gms::c_component& component = created->getComponent();
        ASSERT_EQ(component.size_frame(), 1u);
        EXPECT_EQ(component.get_frame(0).get_name(), L"warppropframe");
        std::vector<std::pair<std::string, std::string>> parts;
        for (std::size_t i = 0; i < component.get_frame(0).size_part(); ++i)
        {
            const auto& part = component.get_frame(0).get_part(i);
            // The component holds wide characters. Narrowing them one by one is adequate for the
            // plain ASCII names and values in the table.
            parts.emplace_back(std::string(part.get_name().begin(), part.get_name().end()),
                               std::string(part.get_value().begin(), part.get_value().end()));
        }
        // The comparison covers order as well as content, and an additional part would fail it.
        EXPECT_EQ(parts, c.parts);
    }
}

TEST(GMSModels, ComponentFileIsTheElevenLinesAndPrivate)
{
    TemporaryFolder tmp;
    auto created = model("Polynomial", {{"polynomialOrder", "2"}});
    created->buildComponentDescription(IMGJOBS::Image(), IMGJOBS::Projection(), "meters");
    // Two writes in quick succession may get the same twelve digits; the optional number at the
    // end of the name keeps the files apart.
    const std::string first = created->writeComponentFile().getFullPath();
    const std::string second = created->writeComponentFile().getFullPath();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::regex_match(std::filesystem::path(first).filename().string(),
                                 std::regex("resampleGMS_[0-9]{12}(_[0-9]+)?\\.xml")));
    // In a private folder of the model below the temporary folder, which goes with the model.
    const std::filesystem::path privateFolder = std::filesystem::path(first).parent_path();
    EXPECT_EQ(privateFolder.parent_path(), tmp.folder.native());
    EXPECT_EQ(privateFolder.filename().string().rfind("orvane-gms-", 0), 0u) << privateFolder;
    struct stat folderStatus = {};
    ASSERT_EQ(::stat(privateFolder.c_str(), &folderStatus), 0);
    // The mask 07777 keeps the special bits next to the permissions, so the folder must be open to
    // its owner alone and carry no sticky or set-id bit.
    EXPECT_EQ(folderStatus.st_mode & 07777, 0700u);
    std::ifstream in(first, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is compared as a whole, including tabs and the final line end, so any change to the
    // layout fails here.
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<component>\n"
                    "\t<name>gi_poly</name>\n"
                    "\t<frame>\n"
                    "\t\t<name>warppropframe</name>\n"
                    "\t\t<part>\n"
                    "\t\t\t<name>polyorder</name>\n"
                    "\t\t\t<value>2</value>\n"
                    "\t\t</part>\n"
                    "\t</frame>\n"
                    "</component>\n");
    struct stat status = {};
    ASSERT_EQ(::stat(first.c_str(), &status), 0);
    // Read and write for the owner, nothing for others.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Destroying the model removes its private folder along with both component files, although
    // they were never deleted singly.
    created.reset();
    EXPECT_FALSE(std::filesystem::exists(privateFolder));
}

TEST(GMSModels, PolynomialOrderOneOnASquare)
{
    TemporaryFolder tmp;
    const IMGJOBS::Image image =
        openImage(writeImage(tmp.folder, "in.tif", Georeference::GeoTransform));
    const References reference = {std::make_shared<UTILITIES::Point2D>(1000, 2000),
                                  std::make_shared<UTILITIES::Point2D>(1100, 2000),
                                  std::make_shared<UTILITIES::Point2D>(1100, 2100),
                                  std::make_shared<UTILITIES::Point2D>(1000, 2100)};
    // The reference square shifted by (-990, -1880), so (1000, 2000) becomes (10, 120). An order 1
    // polynomial reproduces that without error.
    const Points exact = {{10, 120}, {110, 120}, {110, 220}, {10, 220}};
    Points moved = exact;
    // The second point moves by (3, 4), a distance of 5. A first-order fit to the corners of a
    // square spreads such a move equally over all four, so each point ends up 5 / 4 = 1.25 off.
    moved[1] = UTILITIES::Point2D(113, 124);
    struct Case
    {
        const char* name;
        Points input;
        double error;
        double tolerance;
    };
    const Case cases[] = {{"exact", exact, 0.0, 1e-6}, {"second point moved", moved, 1.25, 1e-6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the model file of the previous case; otherwise the check for exactly one file
        // would fail in the second round.
        for (const auto& file : tmp.files(".gms"))
            std::filesystem::remove(tmp.folder.native(file));
        auto created = model("Polynomial", {{"polynomialOrder", "1"}});
        created->setControlPoints(c.input, reference);
        ASSERT_TRUE(created->create(image, IMGJOBS::Projection(), "meters"))
            << created->getErrorMessage();
        ASSERT_EQ(created->getPointErrors().size(), 4u);
        for (double error : created->getPointErrors())
            EXPECT_NEAR(error, c.error, c.tolerance);

        // Creating the model uses a component file on the way, but none may remain once create
        // returns.
        EXPECT_TRUE(tmp.files(".xml").empty());
        const auto models = tmp.files(".gms");
        ASSERT_EQ(models.size(), 1u);
        EXPECT_TRUE(std::regex_match(std::filesystem::path(models[0]).filename().string(),
                                     std::regex("polyresampleGMS_[0-9]{12}\\.gms")));
        EXPECT_EQ(created->getModelFile().getFullPath(), tmp.folder.native(models[0]));

        IMAGINE::ModelDescription back;
        std::string error;
        // The transforms below are built from the file and not taken from the model, so they prove
        // that what was written is complete.
        ASSERT_TRUE(IMAGINE::readModelFile(tmp.folder.native(models[0]), back, error)) << error;
        EXPECT_EQ(back.title, "Polynomial");
        EXPECT_EQ(back.mapUnits, "meters");
        auto forward = IMAGINE::buildModelTransform(back, error);
        auto reverse = IMAGINE::buildReverseTransform(back);
        ASSERT_TRUE(forward && reverse);
        std::vector<double> x, y;
        for (const auto& p : reference)
        {
            x.push_back((*p)[0]);
            y.push_back((*p)[1]);
        }
        // The transforms overwrite their arguments, so the starting values are kept for comparison
        // with the round trip.
        const std::vector<double> refX = x, refY = y;
        ASSERT_TRUE(forward->transform(x, y, error));
        const std::vector<double> fx = x, fy = y;
        // Works on the output of the forward step, not on the input points. The way back therefore
        // ends at the reference even when the fit itself is 1.25 off.
        ASSERT_TRUE(reverse->transform(x, y, error));
        for (std::size_t i = 0; i < 4; ++i)
        {
            // Forward to the control point up to its error, and back to the reference point.
            EXPECT_NEAR(std::hypot(fx[i] - c.input[i][0], fy[i] - c.input[i][1]), c.error, 1e-6);
            EXPECT_NEAR(x[i], refX[i], 1e-6);
            EXPECT_NEAR(y[i], refY[i], 1e-6);
        }
    }
}

// UTM coordinates make higher orders numerically hard: 5600000 cubed is about 1.8e20, well above
// 2^53, or about 9e15, up to which a double holds each integer. A fit on raw coordinates would
// lose digits that the tolerance of 1e-6 needs.
TEST(GMSModels, HigherOrdersOnUTMCoordinatesReadBackExactly)
{
    TemporaryFolder tmp;
    const IMGJOBS::Image image =
        openImage(writeImage(tmp.folder, "in.tif", Georeference::GeoTransform));
    for (unsigned order : {2u, 3u})
    {
        SCOPED_TRACE(order);
        auto created = model("Polynomial", {{"polynomialOrder", std::to_string(order)}});
        Points input;
        References reference;
        // Thirty points are more than the 6 coefficients per axis of order 2 or the 10 of order 3
        // require.
        controlPoints(order, 30, 0.0, input, reference);
        created->setControlPoints(input, reference);
        ASSERT_TRUE(created->create(image, IMGJOBS::Projection(), "meters"))
            << created->getErrorMessage();
        IMAGINE::ModelDescription back;
        std::string error;
        ASSERT_TRUE(IMAGINE::readModelFile(created->getModelFile().getFullPath(), back, error));
        auto forward = IMAGINE::buildModelTransform(back, error);
        auto reverse = IMAGINE::buildReverseTransform(back);
        ASSERT_TRUE(forward && reverse);

        Points checkInput;
        References checkReference;
        // Twenty points that took no part in the fit, moved by 313, tell whether the polynomial
        // was recovered and not merely matched at the control points.
        controlPoints(order, 20, 313.0, checkInput, checkReference);
        std::vector<double> x, y, inX, inY;
        for (std::size_t i = 0; i < checkReference.size(); ++i)
        {
            x.push_back((*checkReference[i])[0]);
            y.push_back((*checkReference[i])[1]);
            inX.push_back(checkInput[i][0]);
            inY.push_back(checkInput[i][1]);
        }
        std::vector<double> fx = x, fy = y;
        ASSERT_TRUE(forward->transform(fx, fy, error));
        // The reverse starts from the known input coordinates, so its error is measured apart from
        // the forward one. The inverse of a polynomial above order 1 is in general no polynomial,
        // which makes this the stricter check.
        std::vector<double> rx = inX, ry = inY;
        ASSERT_TRUE(reverse->transform(rx, ry, error));
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            EXPECT_NEAR(fx[i], inX[i], 1e-6);
            EXPECT_NEAR(fy[i], inY[i], 1e-6);
            EXPECT_NEAR(rx[i], x[i], 1e-6);
            EXPECT_NEAR(ry[i], y[i], 1e-6);
        }
    }
}

TEST(GMSModels, FailuresWriteNoModelFile)
{
    TemporaryFolder tmp;
    const IMGJOBS::Image image =
        openImage(writeImage(tmp.folder, "in.tif", Georeference::GeoTransform));
    // Points on one line leave a first-order polynomial undetermined across that line, so the
    // equations have no single solution.
    const References line = {
        std::make_shared<UTILITIES::Point2D>(0, 0), std::make_shared<UTILITIES::Point2D>(10, 10),
        std::make_shared<UTILITIES::Point2D>(20, 20), std::make_shared<UTILITIES::Point2D>(30, 30)};
    const Points input = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};

    auto collinear = model("Polynomial", {{"polynomialOrder", "1"}});
    collinear->setControlPoints(input, line);
    EXPECT_FALSE(collinear->create(image, IMGJOBS::Projection(), "meters"));
    EXPECT_EQ(collinear->getErrorMessage(), "GMS model could not be solved.");
    // After the failure there is neither a transform nor a list of errors that a caller could
    // mistake for a result.
    EXPECT_FALSE(collinear->getXForm());
    EXPECT_TRUE(collinear->getPointErrors().empty());

    BrokenModel broken;
    // A proper square can be solved, which leaves the unknown part as the reason for the failure.
    const References square = {
        std::make_shared<UTILITIES::Point2D>(0, 0), std::make_shared<UTILITIES::Point2D>(10, 0),
        std::make_shared<UTILITIES::Point2D>(10, 10), std::make_shared<UTILITIES::Point2D>(0, 10)};
    broken.setControlPoints(input, square);
    RecordingProtocol protocol;
    broken.setProtocol(&protocol);
    EXPECT_FALSE(broken.create(image, IMGJOBS::Projection(), "meters"));
    EXPECT_EQ(broken.getErrorMessage(), "Error getting the part nosuchpart");
    // The message goes to the protocol as well as into the model's error text.
    EXPECT_TRUE(protocol.contains("Error getting the part nosuchpart"));

    EXPECT_TRUE(tmp.files(".gms").empty());
    EXPECT_TRUE(tmp.files(".xml").empty());
}

TEST(GMSModels, RPCWithConstantElevationInFeetOrMetres)
{
    TemporaryFolder tmp;
    const std::string path = writeImage(tmp.folder, "rpc.tif", Georeference::RPC);
    const IMGJOBS::Image image = openImage(path);
    // The window's start sets the numeric locale from the user's language: numbers are still
    // read in the classic form.
    const struct
    {
        const char* name;
        // Parameters are text; metres holds the same height as GDAL is to receive it, for example
        // 120 feet * 0.3048 = 36.576.
        const char* elevation;
        const char* unit;
        const char* metres;
        const char* numericLocale;
    } cases[] = {
        {"feet", "120", "feet", "36.576", "C"},
        {"metres with a fraction under German numbers", "350.5", "meters", "350.5", "de_DE.UTF-8"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Under the German locale the decimal sign is a comma, so C functions that follow the
        // locale would read "350.5" as 350. Without that locale the case would prove nothing,
        // hence a failure instead of a silent skip.
        if (std::setlocale(LC_NUMERIC, c.numericLocale) == nullptr)
        {
            ADD_FAILURE() << "locale " << c.numericLocale << " is not generated on this machine";
            continue;
        }
        auto created = model("RPC", {{"rpcSensor", "QuickBird RPC"},
                                     {"elevationSource", "constant"},
                                     {"elevation", c.elevation},
                                     {"elevationUnit", c.unit}});
        const bool done = created->create(image, IMGJOBS::Projection(), "degrees");
        // Restored before the assertion, because a failing ASSERT leaves the test at once and
        // would pass the German locale on to later tests.
        std::setlocale(LC_NUMERIC, "C");
        ASSERT_TRUE(done) << created->getErrorMessage();
        // Without refinement there are no control points to measure, so the list is empty.
        EXPECT_TRUE(created->getPointErrors().empty());
        EXPECT_TRUE(std::regex_match(created->getModelFile().getFileName(),
                                     std::regex("RPCresampleGMS_[0-9]{12}(_[0-9]+)?\\.gms")));

        // The expected positions come from GDAL itself, fed with the same coefficients that were
        // stored in the image.
        CPLStringList items;
        for (const auto& item : RPC_ITEMS)
            items.SetNameValue(item[0], item[1]);
        GDALRPCInfoV2 rpc;
        ASSERT_TRUE(GDALExtractRPCInfoV2(items.List(), &rpc));
        CPLStringList options;
        // GDAL adds this height to the z of each point, which is why the z values below stay zero.
        options.SetNameValue("RPC_HEIGHT", c.metres);
        void* transformer = GDALCreateRPCTransformerV2(&rpc, FALSE, 0.0, options.List());
        ASSERT_NE(transformer, nullptr);
        const std::vector<double> lon = {11.495, 11.5, 11.507, 11.51, 11.492};
        const std::vector<double> lat = {48.095, 48.1, 48.104, 48.091, 48.108};
        std::vector<double> gx = lon, gy = lat, gz(lon.size(), 0.0);
        std::vector<int> ok(lon.size(), 0);
        // TRUE selects the direction from longitude and latitude to sample and line.
        GDALRPCTransform(transformer, TRUE, static_cast<int>(lon.size()), gx.data(), gy.data(),
                         gz.data(), ok.data());
        GDALDestroyTransformer(transformer);

        std::vector<double> x = lon, y = lat;
        std::string error;
        ASSERT_TRUE(created->getXForm()->transform(x, y, error)) << error;
        for (std::size_t i = 0; i < lon.size(); ++i)
        {
            ASSERT_TRUE(ok[i]);
            // GDAL counts pixel positions from the outer corner of the first pixel, the model from
            // that pixel's centre, so the two differ by half a pixel on both axes.
            EXPECT_NEAR(x[i], gx[i] - 0.5, 1e-6);
            EXPECT_NEAR(y[i], gy[i] - 0.5, 1e-6);
        }
    }

    const IMGJOBS::Image plain = openImage(writeImage(tmp.folder, "plain.tif", Georeference::None));
    auto without = model("RPC", {{"rpcSensor", "IKONOS"}});
    // An image without coefficients makes create fail, and the message gives its path.
    EXPECT_FALSE(without->create(plain, IMGJOBS::Projection(), "degrees"));
    EXPECT_EQ(without->getErrorMessage(), "No rational polynomial coefficients found for image " +
                                              tmp.folder.native("plain.tif") + ".");
}

TEST(GMSModels, DefaultElevationAndSARSayWhatTheyUse)
{
    TemporaryFolder tmp;
    const IMGJOBS::Image image = openImage(writeImage(tmp.folder, "rpc.tif", Georeference::RPC));
    RecordingProtocol protocol;
    protocol.setLevel(3);
    auto rpc = model("RPC", {{"rpcSensor", "NITF RPC"}});
    rpc->setProtocol(&protocol);
    ASSERT_TRUE(rpc->create(image, IMGJOBS::Projection(), "degrees")) << rpc->getErrorMessage();
    // Without a chosen elevation source the model says in a single line that it uses the height
    // offset of the coefficients.
    ASSERT_EQ(protocol.lines.size(), 1u);
    EXPECT_EQ(protocol.lines[0].level, 2u);
    EXPECT_NE(protocol.lines[0].text.find("height offset"), std::string::npos);

    // Cleared so that the count below concerns the SAR model alone.
    protocol.lines.clear();
    auto sar = model("SAR (Synthetic Aperture Radar)", {});
    sar->setProtocol(&protocol);
    ASSERT_TRUE(sar->create(image, IMGJOBS::Projection(), "degrees")) << sar->getErrorMessage();
    ASSERT_EQ(protocol.lines.size(), 1u);
    // The missing terrain correction is announced at level 1, the default elevation above at level
    // 2.
    EXPECT_EQ(protocol.lines[0].level, 1u);
    EXPECT_NE(protocol.lines[0].text.find("no terrain correction"), std::string::npos);
    EXPECT_TRUE(std::regex_match(sar->getModelFile().getFileName(),
                                 std::regex("SARresampleGMS_[0-9]{12}(_[0-9]+)?\\.gms")));
}

TEST(GMSModels, RPCRefinedByControlPoints)
{
    TemporaryFolder tmp;
    const IMGJOBS::Image image = openImage(writeImage(tmp.folder, "rpc.tif", Georeference::RPC));
    // Where the RPCs alone put the reference points, shifted by (2, -3) pixels.
    auto plain = model("RPC", {{"rpcSensor", "IKONOS"}});
    ASSERT_TRUE(plain->create(image, IMGJOBS::Projection(), "degrees")) << plain->getErrorMessage();
    // Five points, where a first-order correction needs three, so the errors checked below have a
    // meaning.
    std::vector<double> lon = {11.494, 11.506, 11.507, 11.493, 11.5};
    std::vector<double> lat = {48.094, 48.095, 48.106, 48.105, 48.1};
    std::vector<double> x = lon, y = lat;
    std::string error;
    // After this call x and y hold image positions, while lon and lat still hold the map side.
    ASSERT_TRUE(plain->getXForm()->transform(x, y, error)) << error;
    Points input;
    References reference;
    for (std::size_t i = 0; i < lon.size(); ++i)
    {
        // A constant shift lies within what a first-order correction can express, so the refined
        // model should meet the points almost exactly.
        input.emplace_back(x[i] + 2.0, y[i] - 3.0);
        reference.push_back(std::make_shared<UTILITIES::Point2D>(lon[i], lat[i]));
    }

    auto refined =
        model("RPC", {{"rpcSensor", "IKONOS"}, {"refineModel", "true"}, {"polynomialOrder", "1"}});
    refined->setControlPoints(input, reference);
    ASSERT_TRUE(refined->create(image, IMGJOBS::Projection(), "degrees"))
        << refined->getErrorMessage();
    ASSERT_EQ(refined->getPointErrors().size(), lon.size());
    for (double pointError : refined->getPointErrors())
        EXPECT_LT(pointError, 1e-6);

    IMAGINE::ModelDescription back;
    ASSERT_TRUE(IMAGINE::readModelFile(refined->getModelFile().getFullPath(), back, error));
    // The refinement has to be in the file itself, with the order asked for, and not only in the
    // model in memory.
    EXPECT_TRUE(back.refined);
    EXPECT_EQ(back.forward.order, 1u);
}

// Run only as a child of MissingPluginFailsTheModel, from a folder without the plug-in.
TEST(GMSModelsChild, DISABLED_CreateWithoutThePlugin)
{
    TemporaryFolder tmp;
    const IMGJOBS::Image image =
        openImage(writeImage(tmp.folder, "in.tif", Georeference::GeoTransform));
    auto created = model("Polynomial", {{"polynomialOrder", "1"}});
    // Three points off one line determine a first-order polynomial, so the points cannot be the
    // cause of the failure expected below.
    created->setControlPoints({{0, 0}, {1, 0}, {1, 1}},
                              {std::make_shared<UTILITIES::Point2D>(0, 0),
                               std::make_shared<UTILITIES::Point2D>(10, 0),
                               std::make_shared<UTILITIES::Point2D>(10, 10)});
    EXPECT_FALSE(created->create(image, IMGJOBS::Projection(), "meters"));
    // Only the start of the message is compared, as the text after the colon tells why loading
    // failed and can vary between machines.
    EXPECT_EQ(created->getErrorMessage().rfind("Plug-in dlgparts could not be loaded: ", 0), 0u)
        << created->getErrorMessage();
    EXPECT_TRUE(tmp.files(".gms").empty());
    EXPECT_TRUE(tmp.files(".xml").empty());
}

// A process of its own is needed because the plug-in may already be loaded in this one, where its
// absence could no longer be shown.
TEST(GMSModels, MissingPluginFailsTheModel)
{
    // This test program, copied to a folder without libdlgparts.so, runs the test above.
    ScratchFolder folder;
    const std::string copy = folder.native("imgjobs_tests");
    // On Linux this path leads to the running executable, whatever its name or folder. The copy
    // lands in a folder that is otherwise empty.
    std::filesystem::copy_file("/proc/self/exe", copy);
    // Both options are needed: the filter picks the child test, and the other lets googletest run
    // it despite its DISABLED_ prefix. Output and errors go to one file so that a failure here can
    // show them.
    const std::string command = "'" + copy +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=GMSModelsChild.DISABLED_CreateWithoutThePlugin"
                                " > '" +
                                folder.native("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << folder.read("out.txt");
    // The exit status alone is not enough: googletest also ends with 0 when the filter matches no
    // test, for example after the child test has been renamed.
    EXPECT_NE(folder.read("out.txt").find("[  PASSED  ] 1 test"), std::string::npos)
        << folder.read("out.txt");
}
