/*
 * Gathers what the image programs need to know of an image: layers, georeference, projection,
 * pyramid algorithm and descriptor-table columns. GDAL opens go through openImage, which checks
 * the path and driver. readImageHeader first has missing pyramids built in separate opens, then
 * opens the image once more and fills the header from that dataset. The algorithm text of an HFA
 * file is instead found by walking the file's node tree directly. The thread's side-car setting is
 * shared state, so a SideCarFiles object is declared before the datasets it governs and outlives
 * them.
 */
#include "ImageLayers.h"

#include "Environment.h"
#include "ErrorScope.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_pam.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace IMAGINE
{
namespace
{
// Longer side, in pixels, at which pyramids end: the factors stop at the first one that brings the
// image down to this size, and an image no larger than this gets none.
const unsigned int PYRAMID_TOP_SIZE = 64;

// Lets a unique_ptr own a GDAL handle, which is a void pointer. The dataset is closed on whatever
// return path is taken, and closing is also what flushes pending changes to disk.
struct DatasetCloser
{
    void operator()(void* dataset) const
    {
        if (dataset != nullptr)
            GDALClose(static_cast<GDALDatasetH>(dataset));
    }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// GDAL's side-car files (".aux.xml") for this thread while the layer works: off where the layer
// writes (pyramids), on where it reads a header, since a PNG's or JPEG's projection and an HFA
// file's control points may live there only.
class SideCarFiles
{
public:
    // Saves the thread's present value before replacing it, so that nested objects undo each other
    // in reverse order.
    explicit SideCarFiles(bool enabled)
    {
        // The pointer is GDAL's own and may not survive the set call below, so the text is copied.
        const char* previous = CPLGetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
        if (previous != nullptr)
            m_previous = previous;
        // Kept apart from the text, because "no previous value" and "previously empty" have to be
        // restored differently.
        m_hadPrevious = previous != nullptr;
        CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", enabled ? "YES" : "NO");
    }
    // A copy would restore the setting at the end of its own life, while the first object still
    // relies on it.
    SideCarFiles(const SideCarFiles&) = delete;
    SideCarFiles& operator=(const SideCarFiles&) = delete;
    ~SideCarFiles()
    {
        // Null removes the thread's option, after which the process-wide configuration applies
        // again.
        CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED",
                                      m_hadPrevious ? m_previous.c_str() : nullptr);
    }

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Reading a header must never leave or change an ".aux.xml" beside the user's image: the
// dataset's side-car is never saved, whatever the reading touched.
void neverSaveSideCar(GDALDatasetH dataset)
{
    // Only datasets derived from GDALPamDataset carry these flags; for others the cast gives null
    // and nothing is set. The flag is added to those already present.
    if (auto* pam = dynamic_cast<GDALPamDataset*>(GDALDataset::FromHandle(dataset)))
        pam->SetPamFlags(pam->GetPamFlags() | GPF_NOSAVE);
}

// Returns an empty Dataset, with the failure in the scope, when a check or the open fails. The
// path checks come before GDAL gets the name; the virtual-raster check has to come after, since
// the driver is known only from the open dataset.
Dataset openImage(const std::string& path, bool update, ErrorScope& scope)
{
    ensureGdal();
    // Paths come from records and parameters: GDAL's virtual file systems (network, archives)
    // and virtual rasters that point at other files are not followed.
    if (path.rfind("/vsi", 0) == 0)
    {
        scope.fail("Image '" + path + "' is no plain file path.");
        return Dataset();
    }
    // A named pipe without a writer would hold the open for ever; a device would be read
    // without end. Files and folders (some formats are folders) go to GDAL.
    struct stat status
    {
    };
    // A path that stat cannot find is not refused here; GDAL decides on it in the open below.
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
    {
        scope.fail("The image '" + path + "' is not a regular file.");
        return Dataset();
    }
    const unsigned int flags =
        GDAL_OF_RASTER | GDAL_OF_VERBOSE_ERROR | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY);
    Dataset dataset(GDALOpenEx(path.c_str(), flags, nullptr, nullptr, nullptr));
    if (!dataset)
    {
        scope.fail("Failed to open Image.");
        return dataset;
    }
    GDALDriverH driver = GDALGetDatasetDriver(dataset.get());
    if (driver != nullptr && std::strcmp(GDALGetDriverShortName(driver), "VRT") == 0)
    {
        // Returning an empty Dataset also closes the one just opened.
        scope.fail("Image '" + path + "' is a virtual raster; it is not read.");
        return Dataset();
    }
    // Datasets opened for update keep their flags; for them the thread's side-car setting decides.
    if (!update)
        neverSaveSideCar(dataset.get());
    return dataset;
}

bool isHfa(GDALDatasetH dataset)
{
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    return driver != nullptr && std::strcmp(GDALGetDriverShortName(driver), "HFA") == 0;
}

// Maps GDAL's data type to the programs' numbering. Types without a counterpart, such as the
// complex integers, give PIXEL_UNKNOWN.
int pixelTypeOf(GDALRasterBandH band)
{
    const char* nbits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
    const char* pixelType = GDALGetMetadataItem(band, "PIXELTYPE", "IMAGE_STRUCTURE");
    switch (GDALGetRasterDataType(band))
    {
    case GDT_Byte:
        // GDAL has no data type narrower than a byte: 1, 2 and 4 bit layers arrive as GDT_Byte and
        // differ only in the NBITS metadata, so that is looked at before settling for a full byte.
        if (nbits != nullptr && std::strcmp(nbits, "1") == 0)
            return PIXEL_U1;
        if (nbits != nullptr && std::strcmp(nbits, "2") == 0)
            return PIXEL_U2;
        if (nbits != nullptr && std::strcmp(nbits, "4") == 0)
            return PIXEL_U4;
        if (pixelType != nullptr && std::strcmp(pixelType, "SIGNEDBYTE") == 0)
            return PIXEL_S8;
        return PIXEL_U8;
    case GDT_UInt16:
        return PIXEL_U16;
    case GDT_Int16:
        return PIXEL_S16;
    case GDT_UInt32:
        return PIXEL_U32;
    case GDT_Int32:
        return PIXEL_S32;
    case GDT_Float32:
        return PIXEL_F32;
    case GDT_Float64:
        return PIXEL_F64;
    // The sizes in the layer's names count both halves of a complex number: two 32-bit floats are
    // PIXEL_C64, two 64-bit ones PIXEL_C128.
    case GDT_CFloat32:
        return PIXEL_C64;
    case GDT_CFloat64:
        return PIXEL_C128;
    default:
        return PIXEL_UNKNOWN;
    }
}

// A band without this metadata, as in formats that do not record a layer type, counts as
// continuous.
bool isThematic(GDALRasterBandH band)
{
    const char* layerType = GDALGetMetadataItem(band, "LAYER_TYPE", nullptr);
    return layerType != nullptr && std::strcmp(layerType, "thematic") == 0;
}

// The caller passes a non-empty reference. A geographic one is answered first, because its
// coordinates are angles and a linear unit says nothing about them.
std::string mapUnitOf(const OGRSpatialReference& reference)
{
    if (reference.IsGeographic())
        return "degrees";
    const char* name = nullptr;
    const double toMeters = reference.GetLinearUnits(&name);
    // The tolerance absorbs rounding only. The US survey foot, about 0.3048006 metres, differs
    // from 0.3048 by far more than 1e-12 and is therefore returned under its own name, not as
    // "feet".
    if (std::fabs(toMeters - 1.0) < 1e-12)
        return "meters";
    if (std::fabs(toMeters - 0.0254) < 1e-12)
        return "inches";
    if (std::fabs(toMeters - 0.3048) < 1e-12)
        return "feet";
    return name != nullptr ? name : "other";
}

// Carries one file position through the transform, which works in place on an array. On failure x
// and y keep their values and the message is dropped: callers then just leave out what they would
// have derived.
bool pointAt(const XForm& transform, double column, double row, double& x, double& y)
{
    CoordinateArray point(1);
    point.x(0) = column;
    point.y(0) = row;
    std::string ignored;
    if (!transform.apply(point, ignored))
        return false;
    x = point.x(0);
    y = point.y(0);
    return true;
}

// Gives pyramids to an image whose bands lack them. A band with at least one overview counts as
// complete, whatever its factors. Returns true when there is nothing to do.
bool buildMissingPyramids(const std::string& path, ErrorScope& scope)
{
    // This first open only finds out the driver, which decides whether the real open needs update
    // access. It is closed before the second open, so that no other handle is on the file while it
    // is changed.
    Dataset probe = openImage(path, false, scope);
    if (!probe)
        return false;
    const bool hfa = isHfa(probe.get());
    probe.reset();
    // HFA keeps its pyramids inside the file; other formats get an ".ovr" beside it.
    Dataset dataset = openImage(path, hfa, scope);
    if (!dataset)
        return false;
    const unsigned int longer = static_cast<unsigned int>(
        std::max(GDALGetRasterXSize(dataset.get()), GDALGetRasterYSize(dataset.get())));
    std::vector<int> factors;
    // The condition only decides whether the loop is entered; the break ends it. The division
    // rounds up: a longer side of 1000 gives 500, 250, 125 and 63 pixels, so the factors are 2, 4,
    // 8 and 16.
    for (unsigned int factor = 2; longer > PYRAMID_TOP_SIZE; factor *= 2)
    {
        factors.push_back(static_cast<int>(factor));
        if ((longer + factor - 1) / factor <= PYRAMID_TOP_SIZE || factor > (1u << 30))
            break;
    }
    if (factors.empty())
        return true;
    const int count = GDALGetRasterCount(dataset.get());
    std::vector<int> missing;
    bool thematic = false;
    for (int i = 1; i <= count; ++i)
    {
        GDALRasterBandH band = GDALGetRasterBand(dataset.get(), i);
        // Collected over all bands, including those that have pyramids, because an external file
        // is rebuilt for all of them.
        thematic = thematic || isThematic(band);
        if (GDALGetOverviewCount(band) == 0)
            missing.push_back(i);
    }
    if (missing.empty())
        return true;
    const auto build = [&](const char* resampling, int bandCount, int* bands)
    {
        return GDALBuildOverviews(dataset.get(), resampling, static_cast<int>(factors.size()),
                                  factors.data(), bandCount, bands, nullptr, nullptr) == CE_None;
    };
    bool built = true;
    // After the first failed band the remaining ones are skipped.
    if (hfa)
    {
        // Inside an HFA file each layer gets its own pyramid, by its own layer type.
        for (int i : missing)
            built = built &&
                    build(isThematic(GDALGetRasterBand(dataset.get(), i)) ? "NEAREST" : "AVERAGE",
                          1, &i);
    }
    else
    {
        // An external ".ovr" is built for all bands at once; thematic values are never averaged.
        std::vector<int> all(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            all[static_cast<std::size_t>(i)] = i + 1;
        // One thematic band makes the whole file nearest neighbour. Averaging class values 3 and 5
        // would give 4, which is a different class; continuous bands lose only some smoothness.
        built = build(thematic ? "NEAREST" : "AVERAGE", count, all.data());
    }
    if (!built)
        scope.fail("Pyramid layers of '" + path + "' could not be built.");
    return built;
}

// The HFA file's node tree: the header tag, the file record with the root node, and nodes of
// next, previous, parent and child pointers, data pointer and size, name and type.
// More nodes than any real header holds; a walk beyond it is over a damaged file.
constexpr std::size_t MAX_HFA_NODES = 100000;

// Pointers are byte positions in the file, and 0 means that there is no such node. The previous
// and parent pointers are not kept, since the walks only go forward and down.
struct HfaNode
{
    std::uint32_t next = 0;
    std::uint32_t child = 0;
    std::uint32_t data = 0;
    std::uint32_t dataSize = 0;
    std::string name;
    std::string type;
};

// Puts the number together from little-endian bytes, so the result does not depend on the machine:
// bytes 10 27 00 00 (hexadecimal) give 10000. After a failed read the stream stays failed, so
// later reads on it fail too.
bool readUint32(std::ifstream& in, std::uint32_t position, std::uint32_t& value)
{
    unsigned char bytes[4];
    in.seekg(position);
    if (!in.read(reinterpret_cast<char*>(bytes), 4))
        return false;
    value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

// Offsets within a node: next 0, child 12, data 16, data size 20, then 64 bytes of name from 24
// and 32 bytes of type from 88.
bool readNode(std::ifstream& in, std::uint32_t position, HfaNode& node)
{
    char text[96];
    if (!readUint32(in, position, node.next) || !readUint32(in, position + 12, node.child) ||
        !readUint32(in, position + 16, node.data) || !readUint32(in, position + 20, node.dataSize))
        return false;
    in.seekg(position + 24);
    if (!in.read(text, sizeof text))
        return false;
    // A name that fills its field has no terminating zero, hence the bounded length.
    node.name.assign(text, strnlen(text, 64));
    node.type.assign(text + 64, strnlen(text + 64, 32));
    return true;
}
} // namespace

// Goes from the header tag to the file record, the root, the wanted layer and its "RRDNamesList"
// child. An unreadable or absent step gives an empty text without a fault; only the loop check
// sets one.
std::string readRrdAlgorithm(const std::string& path, int layer, std::string* fault)
{
    std::string ignored;
    std::string& problem = fault != nullptr ? *fault : ignored;
    problem.clear();
    std::ifstream in(path, std::ios::binary);
    char tag[16];
    // The tag has 15 characters; comparing 16 includes the terminating zero.
    if (!in.read(tag, sizeof tag) || std::memcmp(tag, "EHFA_HEADER_TAG", 16) != 0)
        return std::string();
    std::uint32_t fileRecord = 0;
    std::uint32_t root = 0;
    if (!readUint32(in, 16, fileRecord) || !readUint32(in, fileRecord + 8, root))
        return std::string();
    HfaNode node;
    if (!readNode(in, root, node))
        return std::string();
    // A damaged file may link a list back onto itself: every walk stops at a node it has seen
    // and after a fixed number of steps, and the file is refused.
    std::set<std::uint32_t> seen{root};
    // Follows a sibling list until isWanted accepts the node just read. That node stays in the
    // shared variable, so the next walk can start from its child. 0 stands for end of list, failed
    // read or loop. The set of seen positions, and so the limit, spans both walks.
    const auto walk = [&](std::uint32_t first, const auto& isWanted)
    {
        for (std::uint32_t position = first; position != 0; position = node.next)
        {
            if (seen.size() >= MAX_HFA_NODES || !seen.insert(position).second)
            {
                problem = "its node lists loop";
                return std::uint32_t(0);
            }
            if (!readNode(in, position, node))
                return std::uint32_t(0);
            if (isWanted())
                return position;
        }
        return std::uint32_t(0);
    };
    // The layers are the root's children of type "Eimg_Layer", in file order.
    int index = -1;
    // The index moves only on layer nodes, because the type is tested first. For layer 1 and
    // children layer, other, layer it goes 0, 0, 1 and stops at the third child.
    if (walk(node.child, [&] { return node.type == "Eimg_Layer" && ++index == layer; }) == 0)
        return std::string();
    if (walk(node.child, [&] { return node.name == "RRDNamesList"; }) == 0)
        return std::string();
    // Its first field, the algorithm, is a string: a count, a pointer and the characters.
    std::uint32_t count = 0;
    // The characters start 8 bytes into the data, after count and pointer. Testing the size first
    // keeps the unsigned subtraction from wrapping; a data size of 40 allows a count of up to 32.
    if (node.dataSize < 8 || !readUint32(in, node.data, count) || count == 0 ||
        count > node.dataSize - 8)
        return std::string();
    std::string text(count, '\0');
    in.seekg(node.data + 8);
    if (!in.read(text.data(), count))
        return std::string();
    // The count may include a terminating zero; the text ends before it.
    return text.substr(0, strnlen(text.c_str(), count));
}

// The header is reset first and filled step by step, so after a false return it may be partly
// filled.
bool readImageHeader(const std::string& path, bool buildPyramids, ImageHeader& header,
                     ErrorScope& scope)
{
    header = ImageHeader();
    {
        // This scope ends, restoring the setting, before the next object saves it and turns
        // side-cars on.
        SideCarFiles noSideCarFiles(false);
        if (buildPyramids && !buildMissingPyramids(path, scope))
            return false;
    }
    SideCarFiles readSideCarFiles(true);
    Dataset dataset = openImage(path, false, scope);
    if (!dataset)
        return false;
    GDALDatasetH handle = dataset.get();
    const int bands = GDALGetRasterCount(handle);
    // The code below relies on at least one layer when it takes the first.
    if (bands < 1)
    {
        scope.fail("Failed to open Image.");
        return false;
    }
    for (int i = 1; i <= bands; ++i)
    {
        GDALRasterBandH band = GDALGetRasterBand(handle, i);
        LayerHeader layer;
        const char* description = GDALGetDescription(band);
        layer.name = description != nullptr && *description != '\0' ? description
                                                                    : "Layer_" + std::to_string(i);
        layer.pixelType = pixelTypeOf(band);
        layer.thematic = isThematic(band);
        layer.columns = static_cast<unsigned int>(GDALGetRasterBandXSize(band));
        layer.rows = static_cast<unsigned int>(GDALGetRasterBandYSize(band));
        header.layers.push_back(layer);
    }

    double geoTransform[6];
    // A geotransform takes precedence over control points. The control points' own reference is
    // used only when they are what gives the georeference. The reference belongs to the dataset
    // and is valid only while that is open.
    const bool hasGeoTransform = GDALGetGeoTransform(handle, geoTransform) == CE_None;
    const int gcpCount = GDALGetGCPCount(handle);
    const OGRSpatialReference* reference = OGRSpatialReference::FromHandle(
        hasGeoTransform || gcpCount == 0 ? GDALGetSpatialRef(handle)
                                         : GDALGetGCPSpatialRef(handle));
    // A reference that cannot be expressed as projection parameters leaves hasProjection false;
    // the map unit is still taken from it below.
    if (reference != nullptr && !reference->IsEmpty())
        header.hasProjection = proParametersFromSpatialReference(*reference, header.projection);

    const LayerHeader& first = header.layers.front();
    if (hasGeoTransform)
    {
        XForm::Affine g;
        std::copy(geoTransform, geoTransform + 6, g.begin());
        header.fileToMap = XForm::fromGeoTransform(g);
        // Non-zero cross terms mean that the image is rotated or sheared against the map axes.
        header.calibrated = g[2] != 0.0 || g[4] != 0.0;
        // The length of the map step for one column or row, so it is positive even where rows run
        // southwards: with g[1] = 3 and g[4] = 4 the width is 5, and g[5] = -30 without rotation
        // gives a height of 30.
        header.mapInfo.pixelWidth = std::hypot(g[1], g[4]);
        header.mapInfo.pixelHeight = std::hypot(g[2], g[5]);
    }
    else if (gcpCount > 0)
    {
        std::vector<XForm::ControlPoint> points;
        const GDAL_GCP* gcps = GDALGetGCPs(handle);
        for (int i = 0; i < gcpCount; ++i)
            points.push_back(
                {gcps[i].dfGCPPixel, gcps[i].dfGCPLine, gcps[i].dfGCPX, gcps[i].dfGCPY});
        header.fileToMap = XForm::fromControlPoints(points);
        header.calibrated = true;
        // Without a geotransform the pixel size is measured, as the map distance from position (0,
        // 0) to its neighbours in column and row. It holds for that corner; a curved transform may
        // differ elsewhere.
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (pointAt(header.fileToMap, 0, 0, x0, y0) && pointAt(header.fileToMap, 1, 0, x1, y1) &&
            pointAt(header.fileToMap, 0, 1, x2, y2))
        {
            header.mapInfo.pixelWidth = std::hypot(x1 - x0, y1 - y0);
            header.mapInfo.pixelHeight = std::hypot(x2 - x0, y2 - y0);
        }
    }
    // Also skipped when control points gave an empty transform.
    if (!header.fileToMap.empty())
    {
        MapInfo& info = header.mapInfo;
        header.hasGeoreference = true;
        info.projectionName = header.hasProjection ? header.projection.projectionName : "Unknown";
        info.units =
            reference != nullptr && !reference->IsEmpty() ? mapUnitOf(*reference) : "other";
        info.hasUnits = true;
        info.hasPixelSize = true;
        // Positions count from 0, so the last pixel of 1000 columns is at 999. Both corners have
        // to succeed.
        info.hasCorners = pointAt(header.fileToMap, 0, 0, info.upperLeftX, info.upperLeftY) &&
                          pointAt(header.fileToMap, first.columns - 1.0, first.rows - 1.0,
                                  info.lowerRightX, info.lowerRightY);
    }

    if (isHfa(handle))
    {
        std::string fault;
        header.rrdAlgorithm = readRrdAlgorithm(path, 0, &fault);
        // Only looping node lists refuse the image; a missing algorithm text just stays empty.
        if (!fault.empty())
        {
            scope.fail("The image file '" + path + "' is damaged: " + fault + ".");
            return false;
        }
    }
    // The list is the caller's to free and may be null. Every entry but the image path itself is
    // kept, whatever its extension.
    char** files = GDALGetFileList(handle);
    for (char** file = files; file != nullptr && *file != nullptr; ++file)
        if (path != *file)
            header.rrdFiles.emplace_back(*file);
    CSLDestroy(files);
    // Follows the scope, so an error it holds makes the call fail even when the header has been
    // filled.
    return !scope.hasError();
}

// Values are replaced, and stay empty unless the result is Read. A failed open is recorded in the
// scope; a layer out of range is reported by the result alone.
DescriptorColumn readDescriptorColumn(const std::string& path, int layer, const std::string& column,
                                      std::vector<double>& values, ErrorScope& scope)
{
    values.clear();
    SideCarFiles noSideCarFiles(false);
    Dataset dataset = openImage(path, false, scope);
    if (!dataset || layer < 0 || layer >= GDALGetRasterCount(dataset.get()))
        return DescriptorColumn::NoTable;
    // GDAL counts bands from 1. The table belongs to the band and is not freed here.
    GDALRasterAttributeTableH table =
        GDALGetDefaultRAT(GDALGetRasterBand(dataset.get(), layer + 1));
    // GDAL's HFA driver gives every layer a table object, empty when the layer has none.
    if (table == nullptr || GDALRATGetColumnCount(table) == 0 || GDALRATGetRowCount(table) == 0)
        return DescriptorColumn::NoTable;
    // The name has to match exactly, upper and lower case included, and the first matching column
    // is taken.
    for (int c = 0; c < GDALRATGetColumnCount(table); ++c)
        if (column == GDALRATGetNameOfCol(table, c))
        {
            const int rows = GDALRATGetRowCount(table);
            for (int r = 0; r < rows; ++r)
                values.push_back(GDALRATGetValueAsDouble(table, r, c));
            return rows > 0 ? DescriptorColumn::Read : DescriptorColumn::NoColumn;
        }
    return DescriptorColumn::NoColumn;
}
} // namespace IMAGINE
