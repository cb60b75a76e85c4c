/*
 * Turns a model choice and its dialog settings into a chain of coordinate steps from output map
 * positions to input image positions. A model is created with a dialog component holding starting
 * values; solving reads those parts, fills the model description from fitted points, RPC metadata
 * or control points, and builds the transform from it. Sensor chains run through reprojection,
 * sensor model, optional file-to-map affine and optional refinement polynomial. The opposite
 * direction is found by Newton's method on the forward one. Steps work in place on paired x and y
 * vectors and report trouble through an error text.
 */
#include "platform/imagine/GeometricModel.h"

#include "eml/eml.h"
#include "platform/imagine/Environment.h"
#include "utilities/NumberText.h"

#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace IMAGINE
{
namespace
{
// create makes the frame under this name and Settings looks it up again, so both must use the same
// constant.
constexpr const char* FRAME = "warppropframe";
constexpr const char* POLYNOMIAL = "Polynomial";
constexpr const char* SAR = "SAR (Synthetic Aperture Radar)";
// Both the starting value of the SAR operation part and the one value solveSAR accepts.
constexpr const char* SAR_OPERATION = "Orthorectify SAR Image";
constexpr double FEET_TO_METRES = 0.3048;

// One dialog part as create needs it. The starting value is text whatever the type; create parses
// it for integer and real parts.
struct PartDefinition
{
    const char* name;
    int type;
    const char* initial;
};

// The parts of each component that the models set, with the values the dialogs start with.
const std::vector<PartDefinition>& partsOf(ModelDescription::Kind kind)
{
    static const std::vector<PartDefinition> polynomial = {{"polyorder", EEML_PART_INTEGER, "1"}};
    // The names must match those solveRPC asks for. Elevation source "2" selects the height offset
    // of the coefficients, so neither the file nor the constant takes effect until the source
    // changes.
    static const std::vector<PartDefinition> rpc = {
        {"refinepart", EEML_PART_TEXT, "false"}, {"porderpart", EEML_PART_INTEGER, "1"},
        {"elevsource", EEML_PART_TEXT, "2"},     {"elevfile", EEML_PART_TEXT, ""},
        {"elevconst", EEML_PART_REAL, "0"},      {"elevunits", EEML_PART_TEXT, "meters"}};
    static const std::vector<PartDefinition> sar = {{"operation", EEML_PART_TEXT, SAR_OPERATION}};
    switch (kind)
    {
    case ModelDescription::Kind::Polynomial:
        return polynomial;
    case ModelDescription::Kind::RPC:
        return rpc;
    case ModelDescription::Kind::SAR:
        // SAR leaves the switch for the return after it, which also gives the function a result on
        // every path.
        break;
    }
    return sar;
}

const char* componentOf(ModelDescription::Kind kind)
{
    switch (kind)
    {
    case ModelDescription::Kind::Polynomial:
        return "gi_poly";
    case ModelDescription::Kind::RPC:
        return "gi_ikonos";
    case ModelDescription::Kind::SAR:
        break;
    }
    return "gi_orthosar";
}

// Moves the message into a string and releases the report. The pointer comes by reference because
// deletion takes its address; a null report or message gives an empty text.
std::string takeReport(Eerr_ErrorReport*& report)
{
    std::string text = report && report->message ? report->message : "";
    eerr_DeleteErrorReportEx(&report);
    return text;
}

class PolynomialTransform : public ModelTransform
{
public:
    explicit PolynomialTransform(Polynomial polynomial) : m_polynomial(std::move(polynomial)) {}
    bool transform(std::vector<double>& x, std::vector<double>& y, std::string&) const override
    {
        // The shorter vector sets the count; extra entries of the longer one keep their values.
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            m_polynomial.evaluate(x[i], y[i], x[i], y[i]);
        return true;
    }

private:
    Polynomial m_polynomial;
};

// The exact inverse of a polynomial: the fitted reverse polynomial gives the start, Newton's
// method on the forward polynomial the rest, so that both directions agree to rounding.
class InversePolynomialTransform : public ModelTransform
{
public:
    InversePolynomialTransform(Polynomial forward, Polynomial reverse)
        : m_forward(std::move(forward)), m_reverse(std::move(reverse))
    {
    }
    bool transform(std::vector<double>& x, std::vector<double>& y,
                   std::string& error) const override
    {
        constexpr int MAX_ITERATIONS = 50;
        // Offset for the numerical derivatives, tied to the polynomial's own scale: a scale of
        // 1000 gives 0.001.
        const double step = m_forward.scale * 1e-6;
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        {
            const double targetX = x[i];
            const double targetY = y[i];
            // Grows with the target because rounding does, but is at least 1e-12: a coordinate of
            // 4000000 gives 0.000004.
            const double tolerance =
                1e-12 * std::max({1.0, std::fabs(targetX), std::fabs(targetY)});
            double u = 0.0;
            double v = 0.0;
            // A start near the solution matters, because the Newton steps below are not shortened
            // when they overshoot.
            m_reverse.evaluate(targetX, targetY, u, v);
            bool converged = false;
            for (int iteration = 0; iteration < MAX_ITERATIONS && !converged; ++iteration)
            {
                double fx, fy, ax, ay, bx, by;
                m_forward.evaluate(u, v, fx, fy);
                // From here fx and fy hold the miss, forward value minus target. That is why the
                // derivatives below subtract the target as well: ax - fx - targetX is the change
                // in x over the step.
                fx -= targetX;
                fy -= targetY;
                if (std::hypot(fx, fy) <= tolerance)
                {
                    converged = true;
                    break;
                }
                // Two more evaluations give the 2 by 2 Jacobian by forward differences, one with u
                // moved and one with v moved.
                m_forward.evaluate(u + step, v, ax, ay);
                m_forward.evaluate(u, v + step, bx, by);
                const double j11 = (ax - fx - targetX) / step;
                const double j21 = (ay - fy - targetY) / step;
                const double j12 = (bx - fx - targetX) / step;
                const double j22 = (by - fy - targetY) / step;
                const double determinant = j11 * j22 - j12 * j21;
                // A singular or non-finite Jacobian gives no usable step. The loop ends and the
                // acceptance test below judges the point reached so far.
                if (determinant == 0.0 || !std::isfinite(determinant))
                    break;
                // Solves the 2 by 2 system by Cramer's rule, both lines using the miss at the old
                // position. With an identity Jacobian and a miss of (3, -2), u drops by 3 and v
                // rises by 2.
                u -= (j22 * fx - j12 * fy) / determinant;
                v -= (-j21 * fx + j11 * fy) / determinant;
            }
            if (!converged)
            {
                // Rounding may keep the last step just above the tolerance; accept a point that
                // the forward polynomial maps back within a millionth of the target's units.
                double fx, fy;
                m_forward.evaluate(u, v, fx, fy);
                // The negated comparison makes a NaN distance count as a failure too. Earlier
                // points are already replaced at this moment, so x and y hold a mix after a
                // failure.
                if (!(std::hypot(fx - targetX, fy - targetY) <= 1e-7))
                {
                    error = "A point cannot be mapped back through the polynomial.";
                    return false;
                }
            }
            x[i] = u;
            y[i] = v;
        }
        return true;
    }

private:
    Polynomial m_forward;
    Polynomial m_reverse;
};

// Applies x' = c0 + c1·x + c2·y and y' = c3 + c4·x + c5·y. With (500000, 30, 0, 4000000, 0, -30)
// the point (10, 20) becomes (500300, 3999400).
class AffineTransform : public ModelTransform
{
public:
    explicit AffineTransform(const AffineCoefficients& c) : m_c(c) {}
    bool transform(std::vector<double>& x, std::vector<double>& y, std::string&) const override
    {
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        {
            // Both inputs are copied first, because x[i] is overwritten before the second formula
            // needs it.
            const double inX = x[i];
            const double inY = y[i];
            x[i] = m_c[0] + m_c[1] * inX + m_c[2] * inY;
            y[i] = m_c[3] + m_c[4] * inX + m_c[5] * inY;
        }
        return true;
    }

private:
    AffineCoefficients m_c;
};

// First one, then the other.
class ChainTransform : public ModelTransform
{
public:
    explicit ChainTransform(std::vector<ModelTransformPtr> steps) : m_steps(std::move(steps)) {}
    bool transform(std::vector<double>& x, std::vector<double>& y,
                   std::string& error) const override
    {
        // Null steps are skipped, so builders can push the result of ReprojectTransform::create
        // even when no reprojection is needed. The first failing step ends the chain with its own
        // error text.
        for (const auto& step : m_steps)
            if (step && !step->transform(x, y, error))
                return false;
        return true;
    }

private:
    std::vector<ModelTransformPtr> m_steps;
};

// Output map coordinates into the coordinate system a sensor model expects.
class ReprojectTransform : public ModelTransform
{
public:
    // A null result has two meanings, told apart by error: a text means failure, an empty text
    // means that no reprojection is needed. Callers must therefore pass in an empty text.
    static ModelTransformPtr create(const std::string& fromWkt, const OGRSpatialReference& to,
                                    std::string& error)
    {
        // Without an output projection the map coordinates are taken to be in the target system
        // already.
        if (fromWkt.empty())
            return nullptr;
        OGRSpatialReference from;
        // Keeps x as longitude or easting. In the authority's axis order a system such as
        // EPSG:4326 expects latitude first, and x and y would be taken for each other.
        from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (from.importFromWkt(fromWkt.c_str()) != OGRERR_NONE)
        {
            error = "The output projection cannot be read.";
            return nullptr;
        }
        if (from.IsSame(&to))
            return nullptr;
        std::unique_ptr<OGRCoordinateTransformation> transformation(
            OGRCreateCoordinateTransformation(&from, &to));
        if (!transformation)
        {
            error = "No transformation from the output projection to the sensor's coordinates.";
            return nullptr;
        }
        return std::make_shared<ReprojectTransform>(std::move(transformation));
    }
    explicit ReprojectTransform(std::unique_ptr<OGRCoordinateTransformation> transformation)
        : m_transformation(std::move(transformation))
    {
    }
    bool transform(std::vector<double>& x, std::vector<double>& y,
                   std::string& error) const override
    {
        if (x.empty())
            return true;
        // The call can succeed while single points fail, so the flag of each point is checked as
        // well; one failed point fails the whole set.
        std::vector<int> success(x.size(), 0);
        if (!m_transformation->Transform(x.size(), x.data(), y.data(), nullptr, success.data()) ||
            std::find(success.begin(), success.end(), 0) != success.end())
        {
            error = "A point cannot be transformed into the sensor's coordinates.";
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<OGRCoordinateTransformation> m_transformation;
};

// GDAL's RPC or thin-plate-spline transformer, used from ground to image; the result is moved
// from GDAL's pixel edges to pixel centres.
class GdalTransformerTransform : public ModelTransform
{
public:
    using Function = int (*)(void*, int, int, double*, double*, double*, int*);
    // Takes ownership of the transformer. The function must be the one that belongs to this kind
    // of transformer, since GDAL receives it as an untyped pointer.
    GdalTransformerTransform(void* transformer, Function function)
        : m_transformer(transformer, GDALDestroyTransformer), m_function(function)
    {
    }
    bool transform(std::vector<double>& x, std::vector<double>& y,
                   std::string& error) const override
    {
        if (x.empty())
            return true;
        // Ground heights go in as zero; for RPCs the elevation comes from the options set when the
        // transformer was created.
        std::vector<double> z(x.size(), 0.0);
        std::vector<int> success(x.size(), 0);
        // TRUE asks for the destination-to-source direction, here ground to image. The flags of
        // the single points decide about success below.
        m_function(m_transformer.get(), TRUE, static_cast<int>(x.size()), x.data(), y.data(),
                   z.data(), success.data());
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            if (!success[i] || !std::isfinite(x[i]) || !std::isfinite(y[i]))
            {
                error = "A point lies outside the sensor model.";
                return false;
            }
            // GDAL puts the centre of the first pixel at 0.5, this layer at 0, so (0.5, 0.5)
            // becomes (0, 0).
            x[i] -= 0.5;
            y[i] -= 0.5;
        }
        return true;
    }

private:
    std::unique_ptr<void, void (*)(void*)> m_transformer;
    Function m_function;
};

// With position 0, rfind tests the beginning of the text only, so "/data/vsi.img" counts as an
// ordinary path.
bool isVirtualPath(const std::string& path) { return path.rfind("/vsi", 0) == 0; }

// Longitude is x and latitude is y, the order in which sensorDomain lays out its grid and the RPC
// transformer takes ground points.
OGRSpatialReference wgs84()
{
    OGRSpatialReference srs;
    srs.SetWellKnownGeogCS("WGS84");
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// Chains the reprojection to WGS84 with the ground-to-image step of the coefficients. The error
// text must be empty on entry, because it is tested after the reprojection is made.
ModelTransformPtr buildRPCTransform(const ModelDescription& d, std::string& error)
{
    CPLStringList metadata;
    for (const auto& [key, value] : d.rpc)
        metadata.SetNameValue(key.c_str(), value.c_str());
    GDALRPCInfoV2 info;
    if (!GDALExtractRPCInfoV2(metadata.List(), &info))
    {
        error = "The rational polynomial coefficients are incomplete.";
        return nullptr;
    }
    CPLStringList options;
    if (d.elevationSource == "file")
    {
        if (isVirtualPath(d.elevationFile))
        {
            error = "The elevation file " + d.elevationFile + " cannot be used.";
            return nullptr;
        }
        options.SetNameValue("RPC_DEM", d.elevationFile.c_str());
    }
    else
    {
        // The option travels as text: the classic locale keeps the decimal point, where another
        // might write 12.5 as 12,5, and 17 digits bring the double back unchanged.
        std::ostringstream height;
        height.imbue(std::locale::classic());
        height.precision(17);
        height << d.elevation;
        options.SetNameValue("RPC_HEIGHT", height.str().c_str());
    }
    void* transformer = GDALCreateRPCTransformerV2(&info, FALSE, 0.0, options.List());
    if (transformer == nullptr)
    {
        error = d.elevationSource == "file"
                    ? "The elevation file " + d.elevationFile + " cannot be used."
                    : "The rational polynomial coefficients cannot be used.";
        return nullptr;
    }
    // Owned at once: the transformer holds the elevation file open until it is destroyed, also
    // when the model's projection turns out unusable.
    auto rpc = std::make_shared<GdalTransformerTransform>(transformer, GDALRPCTransform);
    std::vector<ModelTransformPtr> steps;
    steps.push_back(ReprojectTransform::create(d.projectionWkt, wgs84(), error));
    // The pushed step may be null simply because no reprojection is needed, so the text and not
    // the pointer tells a failure.
    if (!error.empty())
        return nullptr;
    steps.push_back(std::move(rpc));
    return std::make_shared<ChainTransform>(std::move(steps));
}

// Serves products that carry control points instead of coefficients: reprojection into the points'
// own system, when they name one, then ground to image through a thin-plate spline.
ModelTransformPtr buildGCPTransform(const ModelDescription& d, std::string& error)
{
    std::vector<GDAL_GCP> gcps(d.gcps.size());
    // GDAL_GCP holds bare pointers to its texts, so the ids live in a vector sized beforehand.
    // Growing it during the loop could move short strings and leave those pointers dangling.
    std::vector<std::string> ids(d.gcps.size());
    for (std::size_t i = 0; i < d.gcps.size(); ++i)
    {
        ids[i] = std::to_string(i + 1);
        gcps[i].pszId = ids[i].data();
        gcps[i].pszInfo = const_cast<char*>("");
        gcps[i].dfGCPPixel = d.gcps[i].pixel;
        gcps[i].dfGCPLine = d.gcps[i].line;
        gcps[i].dfGCPX = d.gcps[i].x;
        gcps[i].dfGCPY = d.gcps[i].y;
        gcps[i].dfGCPZ = d.gcps[i].z;
    }
    // Fewer than three points do not reach GDAL; they end in the same error as a spline that
    // cannot be built.
    void* transformer = gcps.size() >= 3 ? GDALCreateTPSTransformer(static_cast<int>(gcps.size()),
                                                                    gcps.data(), FALSE)
                                         : nullptr;
    if (transformer == nullptr)
    {
        error = "The ground control points of the product cannot be used.";
        return nullptr;
    }
    std::vector<ModelTransformPtr> steps;
    // Without a coordinate system the control points are taken to be in output map coordinates,
    // and no reprojection step is added.
    if (!d.gcpWkt.empty())
    {
        OGRSpatialReference target;
        target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (target.importFromWkt(d.gcpWkt.c_str()) != OGRERR_NONE)
        {
            // The transformer is a bare pointer until the last step takes it over, so each early
            // return before that must destroy it by hand.
            GDALDestroyTransformer(transformer);
            error = "The coordinate system of the ground control points cannot be read.";
            return nullptr;
        }
        steps.push_back(ReprojectTransform::create(d.projectionWkt, target, error));
        if (!error.empty())
        {
            GDALDestroyTransformer(transformer);
            return nullptr;
        }
    }
    steps.push_back(std::make_shared<GdalTransformerTransform>(transformer, GDALTPSTransform));
    return std::make_shared<ChainTransform>(std::move(steps));
}

// Opens an image to read its metadata without writing anything beside it.
GDALDatasetUniquePtr openForMetadata(const std::string& path)
{
    ensureGdal();
    // Image paths come from parameters: GDAL's virtual file systems and virtual rasters that
    // point at other files are not followed.
    if (isVirtualPath(path))
        return nullptr;
    // Holds while this function runs. The last argument leaves a value that is already set in
    // force.
    CPLConfigOptionSetter noSideCar("GDAL_PAM_ENABLED", "NO", true);
    GDALDatasetUniquePtr dataset(GDALDataset::FromHandle(
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    // The driver is known only after opening, so a virtual raster is opened and then dropped;
    // callers see null, as for an unreadable file.
    if (dataset && dataset->GetDriver() &&
        std::string(dataset->GetDriver()->GetDescription()) == "VRT")
        return nullptr;
    return dataset;
}

// The RPC items of GDAL's names in a side file beside the image: "<base>.RPB" (DigitalGlobe's
// "key = value;" groups, coefficient lists in parentheses) or "<base>_rpc.txt" ("KEY: value",
// coefficients numbered from 1). GDAL reads these only beside a product's metadata files, but a
// copy beside a derived image (a pan-sharpened one) is all such an image has.
CPLStringList readRpcSideFile(const std::string& path)
{
    CPLStringList items;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // The extension is cut only when the last dot lies in the file name: "/a.b/scene.tif" gives
    // "/a.b/scene", while "/a.b/scene" stays whole.
    const std::string base =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot)
                                                                                : path;
    // Reads a regular file of at most 1000000 bytes in one piece. A missing, larger or
    // incompletely read file counts as absent, and the next candidate name is tried.
    const auto read = [](const std::string& file, std::string& text)
    {
        VSIStatBufL status;
        if (VSIStatL(file.c_str(), &status) != 0 || !VSI_ISREG(status.st_mode) ||
            status.st_size > 1000000)
            return false;
        VSILFILE* handle = VSIFOpenL(file.c_str(), "rb");
        if (handle == nullptr)
            return false;
        text.resize(static_cast<std::size_t>(status.st_size));
        const bool complete = VSIFReadL(text.data(), 1, text.size(), handle) == text.size();
        VSIFCloseL(handle);
        return complete;
    };
    std::string text;
    // A readable RPB file settles the choice: the text form is not tried even when items are
    // missing, and the caller's extraction judges whether the set is complete.
    if (read(base + ".RPB", text) || read(base + ".rpb", text))
    {
        static const char* const NAMES[][2] = {
            {"lineOffset", "LINE_OFF"},      {"sampOffset", "SAMP_OFF"},
            {"latOffset", "LAT_OFF"},        {"longOffset", "LONG_OFF"},
            {"heightOffset", "HEIGHT_OFF"},  {"lineScale", "LINE_SCALE"},
            {"sampScale", "SAMP_SCALE"},     {"latScale", "LAT_SCALE"},
            {"longScale", "LONG_SCALE"},     {"heightScale", "HEIGHT_SCALE"},
            {"lineNumCoef", "LINE_NUM_COEFF"}, {"lineDenCoef", "LINE_DEN_COEFF"},
            {"sampNumCoef", "SAMP_NUM_COEFF"}, {"sampDenCoef", "SAMP_DEN_COEFF"},
            {"errBias", "ERR_BIAS"},         {"errRand", "ERR_RAND"}};
        for (const auto& name : NAMES)
        {
            // The key is searched with exactly one space before the equals sign, and an entry
            // without a closing semicolon is left out. "lineOffset = 2050.5;" becomes LINE_OFF
            // with the value 2050.5.
            const std::string key = std::string(name[0]) + " =";
            const std::size_t at = text.find(key);
            const std::size_t end = at == std::string::npos ? at : text.find(';', at);
            if (end == std::string::npos)
                continue;
            std::string value = text.substr(at + key.size(), end - at - key.size());
            // GDAL's coefficient items are lists separated by spaces, so parentheses, commas, tabs
            // and line breaks are blanked out.
            for (char& c : value)
                if (c == '(' || c == ')' || c == ',' || c == '\n' || c == '\r' || c == '\t')
                    c = ' ';
            items.SetNameValue(name[1], CPLString(value).Trim().c_str());
        }
        return items;
    }
    if (!read(base + "_rpc.txt", text) && !read(base + "_RPC.TXT", text))
        return items;
    // Collects the numbered lines of each coefficient list until the whole file is read, because
    // GDAL wants a list as one item.
    std::map<std::string, std::vector<std::string>> coefficients;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = CPLString(line.substr(0, colon)).Trim();
        std::istringstream value(line.substr(colon + 1));
        std::string number;
        // Only the first word is kept, which drops a trailing unit: "2050.5 pixels" gives 2050.5.
        value >> number;
        const std::size_t numbered = key.find("_COEFF_");
        // Adding 6 keeps "_COEFF" and drops the number: in LINE_NUM_COEFF_1 the match is at 8, and
        // the first 14 characters are LINE_NUM_COEFF. Values are joined in the order of their
        // lines.
        if (numbered != std::string::npos)
            coefficients[key.substr(0, numbered + 6)].push_back(number);
        else
            items.SetNameValue(key.c_str(), number.c_str());
    }
    for (const auto& [key, values] : coefficients)
    {
        std::string joined;
        for (const std::string& value : values)
            joined += (joined.empty() ? "" : " ") + value;
        items.SetNameValue(key.c_str(), joined.c_str());
    }
    return items;
}

// Returns true only for a set that GDAL can extract. The list is cleared first and filled last, so
// it is empty after false; the choice between coefficients and control points for SAR depends on
// that.
bool readRPCs(const std::string& path, std::vector<std::pair<std::string, std::string>>& rpc)
{
    rpc.clear();
    GDALDatasetUniquePtr dataset = openForMetadata(path);
    if (!dataset)
        return false;
    // The list belongs to the dataset, which must stay open until the items are copied below.
    CSLConstList items = dataset->GetMetadata("RPC");
    GDALRPCInfoV2 info;
    CPLStringList sideFile;
    // Items that GDAL found itself win; the side file replaces an absent or incomplete set.
    // sideFile is declared outside this block because items points into it afterwards.
    if (items == nullptr || !GDALExtractRPCInfoV2(items, &info))
    {
        sideFile = readRpcSideFile(path);
        items = sideFile.List();
    }
    if (items == nullptr || !GDALExtractRPCInfoV2(items, &info))
        return false;
    for (CSLConstList item = items; *item; ++item)
    {
        char* key = nullptr;
        const char* value = CPLParseNameValue(*item, &key);
        if (key && value)
            rpc.emplace_back(key, value);
        // CPLParseNameValue allocates the key, but the value points into the item, so only the key
        // is freed.
        CPLFree(key);
    }
    return true;
}

// The inverse of a transform that has none of its own (sensor models): Newton's method on the
// forward transform, started from the affine fit of sample pairs. The samples are output
// positions spread over the model's domain.
class NumericalInverseTransform : public ModelTransform
{
public:
    // Null when fewer than three samples transform or they are collinear.
    static ModelTransformPtr create(ModelTransformPtr forward, const std::vector<double>& sampleX,
                                    const std::vector<double>& sampleY)
    {
        // The in lists hold the forward results and the out lists the positions they came from, so
        // the affine fit below runs in the inverse direction.
        std::vector<double> inX;
        std::vector<double> inY;
        std::vector<double> outX;
        std::vector<double> outY;
        std::string error;
        for (std::size_t i = 0; i < sampleX.size(); ++i)
        {
            // Samples go one at a time, because a transform fails as a whole when one of its
            // points fails; here a bad sample is merely skipped.
            std::vector<double> x{sampleX[i]};
            std::vector<double> y{sampleY[i]};
            if (!forward->transform(x, y, error) || !std::isfinite(x[0]) || !std::isfinite(y[0]))
                continue;
            inX.push_back(x[0]);
            inY.push_back(y[0]);
            outX.push_back(sampleX[i]);
            outY.push_back(sampleY[i]);
        }
        AffineCoefficients seed{};
        if (inX.size() < 3 || !fitAffine(inX, inY, outX, outY, seed))
            return nullptr;
        const auto [minX, maxX] = std::minmax_element(outX.begin(), outX.end());
        const auto [minY, maxY] = std::minmax_element(outY.begin(), outY.end());
        // The diagonal of the kept samples measures the model's extent, from which transform
        // derives its step and tolerance.
        const double size = std::hypot(*maxX - *minX, *maxY - *minY);
        if (!(size > 0.0))
            return nullptr;
        return std::make_shared<NumericalInverseTransform>(std::move(forward), seed, size);
    }

    NumericalInverseTransform(ModelTransformPtr forward, const AffineCoefficients& seed,
                              double size)
        : m_forward(std::move(forward)), m_seed(seed), m_size(size)
    {
    }

    bool transform(std::vector<double>& x, std::vector<double>& y,
                   std::string& error) const override
    {
        constexpr int MAX_ITERATIONS = 40;
        // Both limits follow the extent: a diagonal of 10000 m gives a derivative step of 1 mm and
        // a tolerance of 0.0001 mm.
        const double step = m_size * 1e-7;
        const double tolerance = m_size * 1e-11;
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        {
            const double targetX = x[i];
            const double targetY = y[i];
            double u = m_seed[0] + m_seed[1] * targetX + m_seed[2] * targetY;
            double v = m_seed[3] + m_seed[4] * targetX + m_seed[5] * targetY;
            double fx = 0.0;
            double fy = 0.0;
            // The forward model must work at the start itself, since there is no earlier point to
            // fall back to.
            if (!residual(u, v, targetX, targetY, fx, fy))
            {
                error = "A point cannot be mapped back through the sensor model.";
                return false;
            }
            bool converged = fx == 0.0 && fy == 0.0;
            for (int iteration = 0; iteration < MAX_ITERATIONS && !converged; ++iteration)
            {
                // Both shifted points go through the forward transform in one call: entry 0 has u
                // moved, entry 1 has v moved.
                std::vector<double> px{u + step, u};
                std::vector<double> py{v, v + step};
                std::string reason;
                if (!m_forward->transform(px, py, reason))
                    break;
                const double j11 = (px[0] - targetX - fx) / step;
                const double j21 = (py[0] - targetY - fy) / step;
                const double j12 = (px[1] - targetX - fx) / step;
                const double j22 = (py[1] - targetY - fy) / step;
                const double determinant = j11 * j22 - j12 * j21;
                if (determinant == 0.0 || !std::isfinite(determinant))
                    break;
                // The full Newton step, negated so that adding it reduces the miss. Convergence is
                // judged on this full length before any halving, so a step that was merely
                // shortened does not count as found.
                double du = -(j22 * fx - j12 * fy) / determinant;
                double dv = -(-j21 * fx + j11 * fy) / determinant;
                // A Newton step below the tolerance: the point is found to rounding.
                converged = std::hypot(du, dv) <= tolerance;
                // Halve the step while it makes the residual worse (far from the domain).
                const double before = std::hypot(fx, fy);
                bool moved = false;
                // Tries the full step, then half, a quarter and so on, up to 30 times, and takes
                // the first that does not enlarge the miss. A position the forward model refuses
                // counts as worse: a step of 8 that overshoots is tried as 4, then as 2.
                for (int halving = 0; halving < 30 && !moved; ++halving)
                {
                    double nx = 0.0;
                    double ny = 0.0;
                    if (residual(u + du, v + dv, targetX, targetY, nx, ny) &&
                        std::hypot(nx, ny) <= before)
                    {
                        u += du;
                        v += dv;
                        fx = nx;
                        fy = ny;
                        moved = true;
                    }
                    du *= 0.5;
                    dv *= 0.5;
                }
                // When no length helped, another round would repeat the same search. The point
                // still counts as found if the full step was already below the tolerance.
                if (!moved)
                    break;
            }
            if (!converged)
            {
                error = "A point cannot be mapped back through the sensor model.";
                return false;
            }
            x[i] = u;
            y[i] = v;
        }
        return true;
    }

private:
    // The miss at one trial position, forward value minus target. False when the model fails or
    // gives a non-finite value; fx and fy are then left unchanged.
    bool residual(double u, double v, double targetX, double targetY, double& fx, double& fy) const
    {
        std::vector<double> px{u};
        std::vector<double> py{v};
        std::string reason;
        if (!m_forward->transform(px, py, reason) || !std::isfinite(px[0]) || !std::isfinite(py[0]))
            return false;
        fx = px[0] - targetX;
        fy = py[0] - targetY;
        return true;
    }

    // Least squares of out = c0 + c1·x + c2·y (and the same for y).
    static bool fitAffine(const std::vector<double>& x, const std::vector<double>& y,
                          const std::vector<double>& outX, const std::vector<double>& outY,
                          AffineCoefficients& c)
    {
        // Centred for conditioning.
        double mx = 0.0, my = 0.0, mox = 0.0, moy = 0.0;
        const double n = static_cast<double>(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            mx += x[i] / n;
            my += y[i] / n;
            mox += outX[i] / n;
            moy += outY[i] / n;
        }
        // Sums of products of the centred values, with u and v for the output x and y. They form
        // the normal equations of two fits that share one matrix.
        double sxx = 0.0, sxy = 0.0, syy = 0.0, sxu = 0.0, syu = 0.0, sxv = 0.0, syv = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double dx = x[i] - mx;
            const double dy = y[i] - my;
            const double du = outX[i] - mox;
            const double dv = outY[i] - moy;
            sxx += dx * dx;
            sxy += dx * dy;
            syy += dy * dy;
            sxu += dx * du;
            syu += dy * du;
            sxv += dx * dv;
            syv += dy * dv;
        }
        const double determinant = sxx * syy - sxy * sxy;
        // The determinant vanishes for collinear points: (0,0), (1,1), (2,2) give 2·2 - 2·2 = 0.
        // The limit is relative to sxx·syy so that it does not depend on units, and the negated
        // test refuses NaN as well.
        if (!(std::fabs(determinant) > 1e-12 * std::max(1e-300, sxx * syy)))
            return false;
        c[1] = (syy * sxu - sxy * syu) / determinant;
        c[2] = (sxx * syu - sxy * sxu) / determinant;
        c[4] = (syy * sxv - sxy * syv) / determinant;
        c[5] = (sxx * syv - sxy * sxv) / determinant;
        // Undoes the centring: the constants make the fit pass through the mean point.
        c[0] = mox - c[1] * mx - c[2] * my;
        c[3] = moy - c[4] * mx - c[5] * my;
        return std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); });
    }

    ModelTransformPtr m_forward;
    AffineCoefficients m_seed;
    double m_size;
};

// The number of the first item with this name, 0 when it is missing. CPLAtof expects a decimal
// point whatever the process locale.
double rpcValue(const std::vector<std::pair<std::string, std::string>>& rpc, const char* name)
{
    for (const auto& [key, value] : rpc)
        if (key == name)
            return CPLAtof(value.c_str());
    return 0.0;
}

// Output positions spread over a sensor model's domain: the ground that the coefficients are
// normalised to, or the product's ground control points, in the output projection.
void sensorDomain(const ModelDescription& d, std::vector<double>& x, std::vector<double>& y)
{
    x.clear();
    y.clear();
    std::string sourceWkt;
    OGRSpatialReference source;
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (!d.rpc.empty())
    {
        const double lon = rpcValue(d.rpc, "LONG_OFF");
        const double lat = rpcValue(d.rpc, "LAT_OFF");
        const double lonScale = std::fabs(rpcValue(d.rpc, "LONG_SCALE"));
        const double latScale = std::fabs(rpcValue(d.rpc, "LAT_SCALE"));
        constexpr int STEPS = 8;
        // A 9 by 9 grid whose factor runs from -1 to 1 in steps of 0.25: an offset of 10 and a
        // scale of 0.2 give longitudes from 9.8 to 10.2.
        for (int i = 0; i <= STEPS; ++i)
            for (int k = 0; k <= STEPS; ++k)
            {
                x.push_back(lon + lonScale * (2.0 * i / STEPS - 1.0));
                y.push_back(lat + latScale * (2.0 * k / STEPS - 1.0));
            }
        source = wgs84();
    }
    else
    {
        for (const auto& gcp : d.gcps)
        {
            x.push_back(gcp.x);
            y.push_back(gcp.y);
        }
        if (d.gcpWkt.empty() || source.importFromWkt(d.gcpWkt.c_str()) != OGRERR_NONE)
            return; // the positions are output map coordinates as they are
    }
    // Without an output projection the positions stay in their source system, matching
    // ReprojectTransform::create, which adds no step in that case.
    if (d.projectionWkt.empty())
        return;
    OGRSpatialReference target;
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (target.importFromWkt(d.projectionWkt.c_str()) != OGRERR_NONE || target.IsSame(&source))
        return;
    std::unique_ptr<OGRCoordinateTransformation> transformation(
        OGRCreateCoordinateTransformation(&source, &target));
    std::vector<int> success(x.size(), 0);
    // A missing transformation or one that fails as a whole marks all points as failed. The lists
    // then end up empty, and NumericalInverseTransform::create returns null.
    if (!transformation ||
        !transformation->Transform(x.size(), x.data(), y.data(), nullptr, success.data()))
        std::fill(success.begin(), success.end(), 0);
    // Positions the output projection cannot express are dropped, with x and y kept paired.
    std::vector<double> keptX;
    std::vector<double> keptY;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (success[i] && std::isfinite(x[i]) && std::isfinite(y[i]))
        {
            keptX.push_back(x[i]);
            keptY.push_back(y[i]);
        }
    x.swap(keptX);
    y.swap(keptY);
    // Lost points are expected here, so the last error that GDAL remembers is cleared.
    CPLErrorReset();
}

double heightOffset(const std::vector<std::pair<std::string, std::string>>& rpc)
{
    for (const auto& [key, value] : rpc)
        if (key == "HEIGHT_OFF")
            return CPLAtof(value.c_str());
    return 0.0;
}
} // namespace

// Composes the forward chain from the description alone. The text is cleared first because the
// builders test it for failure; a null result comes with a text.
ModelTransformPtr buildModelTransform(const ModelDescription& d, std::string& error)
{
    error.clear();
    ensureGdal();
    std::vector<ModelTransformPtr> steps;
    switch (d.kind)
    {
    case ModelDescription::Kind::Polynomial:
        if (!d.forward.isValid())
        {
            error = "The polynomial of the model is incomplete.";
            return nullptr;
        }
        // The polynomial leads straight from output to input coordinates, so neither the affine
        // nor a refinement is added.
        return std::make_shared<PolynomialTransform>(d.forward);
    case ModelDescription::Kind::RPC:
        steps.push_back(buildRPCTransform(d, error));
        break;
    case ModelDescription::Kind::SAR:
        // Coefficients take precedence; control points serve only when there are none.
        steps.push_back(d.rpc.empty() ? buildGCPTransform(d, error) : buildRPCTransform(d, error));
        break;
    }
    if (!steps.back())
        return nullptr;
    // Sensor models give pixel positions, while the refinement is fitted in the input's own
    // coordinates. The affine between the two must therefore come before the polynomial.
    if (d.fileToMap)
        steps.push_back(std::make_shared<AffineTransform>(*d.fileToMap));
    if (d.refined)
    {
        if (!d.forward.isValid())
        {
            error = "The refinement polynomial of the model is incomplete.";
            return nullptr;
        }
        steps.push_back(std::make_shared<PolynomialTransform>(d.forward));
    }
    return std::make_shared<ChainTransform>(std::move(steps));
}

// Leads from input back to output positions. Null stands for any failure, and the text of the
// forward build is dropped because callers get only the pointer.
ModelTransformPtr buildReverseTransform(const ModelDescription& d)
{
    if (d.kind == ModelDescription::Kind::Polynomial)
    {
        if (!d.reverse.isValid() || !d.forward.isValid())
            return nullptr;
        return std::make_shared<InversePolynomialTransform>(d.forward, d.reverse);
    }
    std::string error;
    ModelTransformPtr forward = buildModelTransform(d, error);
    if (!forward)
        return nullptr;
    std::vector<double> x;
    std::vector<double> y;
    sensorDomain(d, x, y);
    return NumericalInverseTransform::create(std::move(forward), x, y);
}

// The names create accepts as RPC models. They share one component and one solver, so the chosen
// name ends up only in the title.
const std::vector<std::string>& GeometricModel::rpcSensors()
{
    static const std::vector<std::string> sensors = {"QuickBird RPC", "NITF RPC",   "IKONOS",
                                                     "WorldView RPC", "GeoEye RPC", "CARTOSAT RPC"};
    return sensors;
}

std::unique_ptr<GeometricModel>
GeometricModel::create(const WarpInfo& info, const std::string& modelName, std::string& error)
{
    ModelDescription::Kind kind;
    if (modelName == POLYNOMIAL)
        kind = ModelDescription::Kind::Polynomial;
    else if (modelName == SAR)
        kind = ModelDescription::Kind::SAR;
    else if (std::find(rpcSensors().begin(), rpcSensors().end(), modelName) != rpcSensors().end())
        kind = ModelDescription::Kind::RPC;
    else
    {
        error = "Unknown geometric model '" + modelName + "'.";
        return nullptr;
    }
    // All creation calls share this report, which is checked once after the loop.
    Eerr_ErrorReport* report = nullptr;
    Eeml_Component* component =
        eeml_ComponentCreate(eeml_GetTheRoot(1), componentOf(kind), &report);
    Eeml_Frame* frame = component ? eeml_FrameCreate(component, FRAME, &report) : nullptr;
    for (const PartDefinition& definition : partsOf(kind))
    {
        Eeml_Part* part =
            frame ? eeml_PartCreate(frame, definition.name, definition.type, &report) : nullptr;
        if (part == nullptr)
            break;
        if (definition.type == EEML_PART_INTEGER || definition.type == EEML_PART_REAL)
        {
            // In the classic form, whatever the process locale.
            double initial = 0.0;
            UTILITIES::readNumberPrefix(std::string(definition.initial), initial);
            eeml_NumberPartValueSet(part, initial, &report);
        }
        else
            eeml_StringPartValueSet(part, definition.initial, &report);
    }
    if (report)
    {
        error = "The dialog component " + std::string(componentOf(kind)) +
                " cannot be created: " + takeReport(report);
        // No model owns the component yet, so it is released here; once the constructor has it,
        // the destructor does this.
        eeml_ComponentDestroy(component);
        return nullptr;
    }
    std::unique_ptr<GeometricModel> model(new GeometricModel(info, kind, component));
    model->m_description.title = modelName;
    return model;
}

// Takes ownership of the component. The projection texts are copied into the description so that
// buildModelTransform needs nothing else.
GeometricModel::GeometricModel(WarpInfo info, ModelDescription::Kind kind,
                               Eeml_Component* component)
    : m_info(std::move(info)), m_component(component)
{
    m_description.kind = kind;
    m_description.mapUnits = m_info.mapUnits;
    m_description.projectionName = m_info.projectionName;
    m_description.spheroidName = m_info.spheroidName;
    m_description.datumName = m_info.datumName;
    m_description.projectionWkt = m_info.projectionWkt;
}

GeometricModel::~GeometricModel() { eeml_ComponentDestroy(m_component); }

void GeometricModel::report(int level, const std::string& text) const
{
    if (m_info.report)
        m_info.report(level, text);
}

namespace
{
// The settings the dialog parts hold now.
struct Settings
{
    // Lookups share the report, and a missing frame or part gives an empty text or 0. Callers
    // therefore read what they need and test the report before they use a value.
    explicit Settings(Eeml_Component* component)
    {
        frame = eeml_FindFrameInComponent(component, FRAME, &report);
    }
    ~Settings() { eerr_DeleteErrorReportEx(&report); }
    const Eeml_Part* part(const char* name)
    {
        Eeml_Part* found = frame ? eeml_FrameFindPart(frame, name, &report) : nullptr;
        return found;
    }
    std::string text(const char* name)
    {
        const Eeml_Part* found = part(name);
        return found ? eeml_StringPartValueGet(found) : "";
    }
    double number(const char* name)
    {
        const Eeml_Part* found = part(name);
        return found ? eeml_NumberPartValueGet(found) : 0.0;
    }

    Eeml_Frame* frame = nullptr;
    Eerr_ErrorReport* report = nullptr;
};
} // namespace

bool GeometricModel::solve(std::string& error)
{
    // Dropped first, so that a failed solve leaves no transform of an earlier one behind.
    m_transform.reset();
    error.clear();
    bool solved = false;
    switch (m_description.kind)
    {
    case ModelDescription::Kind::Polynomial:
        solved = solvePolynomial(error);
        break;
    case ModelDescription::Kind::RPC:
        solved = solveRPC(error);
        break;
    case ModelDescription::Kind::SAR:
        solved = solveSAR(error);
        break;
    }
    // The text can still be empty here, as after a polynomial fit that its points do not allow.
    if (!solved)
        return false;
    m_transform = buildModelTransform(m_description, error);
    return m_transform != nullptr;
}

// Fits both directions from the same point pairs. Forward takes reference to input coordinates;
// reverse takes input to reference and gives the exact inverse its starting point.
bool GeometricModel::solvePolynomial(std::string& error)
{
    Settings settings(m_component);
    const double order = settings.number("polyorder");
    if (settings.report)
    {
        error = takeReport(settings.report);
        return false;
    }
    if (order < 1)
    {
        error = "Polynomial order must be one or higher.";
        return false;
    }
    const auto& i = m_info;
    // The conversion cuts fractions, so an order of 2.7 is solved as 2.
    const unsigned n = static_cast<unsigned>(order);
    // Cleared so that the fits do not start from the polynomials of an earlier solve.
    m_description.forward = Polynomial();
    m_description.reverse = Polynomial();
    // Too few, repeated or collinear points leave no transform; the caller reports that.
    if (!fitPolynomial(n, i.referenceX, i.referenceY, i.inputX, i.inputY, m_description.forward) ||
        !fitPolynomial(n, i.inputX, i.inputY, i.referenceX, i.referenceY, m_description.reverse))
        return false;
    return true;
}

bool GeometricModel::solveRPC(std::string& error)
{
    auto& d = m_description;
    if (!readRPCs(m_info.imageFile, d.rpc))
    {
        error = "No rational polynomial coefficients found for image " + m_info.imageFile + ".";
        return false;
    }
    Settings settings(m_component);
    const bool refine = settings.text("refinepart") == "true";
    const int order = static_cast<int>(settings.number("porderpart"));
    const std::string source = settings.text("elevsource");
    const std::string file = settings.text("elevfile");
    const double constant = settings.number("elevconst");
    const std::string unit = settings.text("elevunits");
    if (settings.report)
    {
        error = takeReport(settings.report);
        return false;
    }
    // "0" takes the file, "1" the constant, and any other value, the starting "2" included, the
    // height offset. The file is not opened here; an unusable one shows when the transform is
    // built.
    if (source == "0")
    {
        d.elevationSource = "file";
        d.elevationFile = file;
    }
    else if (source == "1")
    {
        d.elevationSource = "constant";
        // The description holds metres whatever the unit: 1000 feet become 304.8.
        if (unit == "meters")
            d.elevation = constant;
        else if (unit == "feet")
            d.elevation = constant * FEET_TO_METRES;
        else
        {
            error = "Elevation unit '" + unit + "' is not supported (only 'meters' or 'feet').";
            return false;
        }
    }
    else
    {
        d.elevationSource = "constant";
        d.elevation = heightOffset(d.rpc);
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << "No default elevation library here: the height offset of the rational "
                "polynomial coefficients ("
             << d.elevation << " m) is used as elevation.";
        report(2, text.str());
    }
    d.fileToMap = m_info.fileToMap;
    // Must be false before buildModelTransform runs below, because the refinement is measured
    // against the bare sensor model and not against one refined earlier.
    d.refined = false;
    if (!refine)
        return true;
    if (order < 1)
    {
        error = "Polynomial order must be one or higher.";
        return false;
    }
    // The refinement maps where the RPCs put each reference point to where its control point is.
    ModelTransformPtr sensor = buildModelTransform(d, error);
    if (!sensor)
        return false;
    // Copies, because the transform overwrites its vectors and the reference points are needed
    // again by a later solve.
    std::vector<double> x = m_info.referenceX;
    std::vector<double> y = m_info.referenceY;
    if (!sensor->transform(x, y, error))
        return false;
    // If the sensor model puts a point at (103, 50) and its control point lies at (100, 50), the
    // forward polynomial learns to take 3 from x there.
    if (!fitPolynomial(static_cast<unsigned>(order), x, y, m_info.inputX, m_info.inputY,
                       d.forward) ||
        !fitPolynomial(static_cast<unsigned>(order), m_info.inputX, m_info.inputY, x, y, d.reverse))
    {
        error = "GMS model could not be solved.";
        return false;
    }
    // Set only after both fits succeeded, since it makes buildModelTransform append the forward
    // polynomial.
    d.refined = true;
    return true;
}

// Uses the geolocation the image brings along: its rational coefficients when readable, otherwise
// its ground control points. The operation part is checked first, before the image is opened.
bool GeometricModel::solveSAR(std::string& error)
{
    Settings settings(m_component);
    const std::string operation = settings.text("operation");
    if (settings.report)
    {
        error = takeReport(settings.report);
        return false;
    }
    if (operation != SAR_OPERATION)
    {
        error = "SAR operation '" + operation + "' is not supported.";
        return false;
    }
    auto& d = m_description;
    d.fileToMap = m_info.fileToMap;
    if (readRPCs(m_info.imageFile, d.rpc))
    {
        // The SAR component has no elevation part, so the height offset of the coefficients serves
        // as constant elevation.
        d.elevationSource = "constant";
        d.elevation = heightOffset(d.rpc);
    }
    else
    {
        GDALDatasetUniquePtr dataset = openForMetadata(m_info.imageFile);
        // Three is the fewest that buildGCPTransform accepts.
        if (dataset && dataset->GetGCPCount() >= 3)
        {
            const GDAL_GCP* gcps = dataset->GetGCPs();
            for (int i = 0; i < dataset->GetGCPCount(); ++i)
                d.gcps.push_back({gcps[i].dfGCPPixel, gcps[i].dfGCPLine, gcps[i].dfGCPX,
                                  gcps[i].dfGCPY, gcps[i].dfGCPZ});
            if (const OGRSpatialReference* srs = dataset->GetGCPSpatialRef())
            {
                // exportToWkt allocates the text, so it is copied and then freed with CPLFree, on
                // success and failure alike.
                char* wkt = nullptr;
                if (srs->exportToWkt(&wkt) == OGRERR_NONE && wkt)
                    d.gcpWkt = wkt;
                CPLFree(wkt);
            }
        }
        if (d.gcps.empty())
        {
            error = "No geolocation found for SAR image " + m_info.imageFile + ".";
            return false;
        }
    }
    report(1, "SAR image " + m_info.imageFile +
                  " is rectified with its own geolocation; no terrain correction is made.");
    return true;
}
} // namespace IMAGINE
