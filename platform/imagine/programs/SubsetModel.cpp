/*
 * Cuts a window of pixels and a run of consecutive layers out of an image and writes them as a new
 * HFA or GeoTIFF image in the requested pixel type. The arguments are checked first, then the box,
 * in file or map coordinates, is turned into whole pixels by subsetWindow. The output is created
 * only after that; georeferencing, layer properties and finally the pixels follow, in chunks of
 * rows. A single flag carries success through these steps, and once creation has begun a failure
 * removes the output.
 */
#include "SubsetModel.h"

#include "ToolkitProgram.h"
#include "platform/imagine/Environment.h"
#include "platform/imagine/ImageFiles.h"

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace IMAGINE
{
namespace
{
const char* const PROGRAM_NAME = "modeler";
const char* const MODEL_NAME = "subset.pmdl";
constexpr double EDGE_TOLERANCE = 1e-6;
// Rows copied at once: keeps the memory flat for any image size.
constexpr std::size_t MAX_CHUNK_BYTES = 16u << 20;
// GDAL's block cache, bounded so that the memory stays flat for any image size: the rows are
// read and written once each, so a larger cache gains nothing.
constexpr long long BLOCK_CACHE_BYTES = 32ll << 20;

// Positions counted from "-state".
enum Argument
{
    // The box corners do not come in the usual order: upper left x, lower right y, lower right x,
    // upper left y. The positions are indices into the copy that starts with "-state" at 0.
    INPUT = 1,
    LAYERS = 3,
    OUTPUT = 4,
    PIXEL_TYPE = 5,
    ULX = 7,
    LRY = 8,
    LRX = 9,
    ULY = 10,
    BOX_TYPE = 11,
    LAYER_TYPE = 13,
    COUNT = 20 // "-state" up to "(n)"
};

// Several names share GDT_Byte; runSubsetModel tells them apart again through creation options. An
// unknown name gives GDT_Unknown, which the caller reports.
GDALDataType pixelType(const std::string& name)
{
    static const std::map<std::string, GDALDataType> types = {
        {"Unsigned_1_bit", GDT_Byte},     {"Unsigned_2_bit", GDT_Byte},
        {"Unsigned_4_bit", GDT_Byte},     {"Unsigned_8_bit", GDT_Byte},
        {"Signed_8_bit", GDT_Byte},       {"Unsigned_16_bit", GDT_UInt16},
        {"Signed_16_bit", GDT_Int16},     {"Unsigned_32_bit", GDT_UInt32},
        {"Signed_32_bit", GDT_Int32},     {"Float_32_bit", GDT_Float32},
        {"Float_64_bit", GDT_Float64},    {"Complex_64_bit", GDT_CFloat32},
        {"Complex_128_bit", GDT_CFloat64}};
    const auto found = types.find(name);
    return found == types.end() ? GDT_Unknown : found->second;
}

// The whole text has to be one finite number: "12abc" stops after 2 characters and is refused, as
// is "inf". Empty or out-of-range text makes std::stod throw, which also gives false.
bool parseNumber(const std::string& text, double& value)
{
    try
    {
        std::size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size() && std::isfinite(value);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Closes its handle on every return path. It must not be copied, since both copies would close the
// same handle; code that closes early sets the handle to null.
struct Dataset
{
    GDALDatasetH handle = nullptr;
    ~Dataset()
    {
        if (handle != nullptr)
            GDALClose(handle);
    }
};

int fail(const std::string& text)
{
    reportError(PROGRAM_NAME, text);
    return TOOLKIT_FAILED;
}
} // namespace

// Keeps the pixels whose centres lie in the box, corners in any order, and clips them to the
// image. Columns 1.2 to 4.7 give first column 2 and a width of 3. The tolerance keeps an edge such
// as 2.0000004, off by rounding, at pixel 2. When nothing remains it returns false and leaves the
// results untouched.
bool subsetWindow(double column1, double row1, double column2, double row2, int columns, int rows,
                  int& firstColumn, int& firstRow, int& windowColumns, int& windowRows)
{
    const double left = std::ceil(std::min(column1, column2) - EDGE_TOLERANCE);
    const double right = std::floor(std::max(column1, column2) + EDGE_TOLERANCE);
    const double top = std::ceil(std::min(row1, row2) - EDGE_TOLERANCE);
    const double bottom = std::floor(std::max(row1, row2) + EDGE_TOLERANCE);
    const double c0 = std::max(left, 0.0);
    const double c1 = std::min(right, static_cast<double>(columns) - 1);
    const double r0 = std::max(top, 0.0);
    const double r1 = std::min(bottom, static_cast<double>(rows) - 1);
    if (!(c0 <= c1 && r0 <= r1))
        return false;
    // The cast is done after clipping, when the values lie between 0 and the image size; a far-off
    // box could otherwise exceed the range of int.
    firstColumn = static_cast<int>(c0);
    firstRow = static_cast<int>(r0);
    windowColumns = static_cast<int>(c1 - c0) + 1;
    windowRows = static_cast<int>(r1 - r0) + 1;
    return true;
}

// Returns TOOLKIT_BAD_ARGUMENTS when the argument list is too short and TOOLKIT_FAILED for every
// other problem it detects, each with a reported message.
int runSubsetModel(const std::vector<std::string>& all)
{
    // The model's own arguments start after "-state".
    const auto state = std::find(all.begin(), all.end(), std::string("-state"));
    // Guarantees that every position in Argument exists in the copy below.
    if (state == all.end() || static_cast<std::size_t>(all.end() - state) < COUNT)
    {
        reportError(PROGRAM_NAME, std::string(MODEL_NAME) + ": too few arguments");
        return TOOLKIT_BAD_ARGUMENTS;
    }
    const std::vector<std::string> arguments(state, all.end());
    // This limit applies to the whole process, not just to the two images opened here.
    GDALSetCacheMax64(BLOCK_CACHE_BYTES);
    const std::string& input = arguments[INPUT];
    const std::string& output = arguments[OUTPUT];
    ensureGdal();

    double ulx = 0, lry = 0, lrx = 0, uly = 0;
    if (!parseNumber(arguments[ULX], ulx) || !parseNumber(arguments[LRY], lry) ||
        !parseNumber(arguments[LRX], lrx) || !parseNumber(arguments[ULY], uly))
        return fail("subset box '" + arguments[ULX] + "#" + arguments[ULY] + "#" + arguments[LRX] +
                    "#" + arguments[LRY] + "' is not a box of four numbers");
    const std::string& boxType = arguments[BOX_TYPE];
    if (boxType != "File" && boxType != "Map")
        return fail("subset box type must be 'File' or 'Map', found '" + boxType + "'");
    const GDALDataType type = pixelType(arguments[PIXEL_TYPE]);
    if (type == GDT_Unknown)
        return fail("unknown pixel type '" + arguments[PIXEL_TYPE] + "'");
    const std::string extension = imageExtension(output);
    const char* driverName = extension == "img"                          ? "HFA"
                             : extension == "tif" || extension == "tiff" ? "GTiff"
                                                                         : nullptr;
    if (driverName == nullptr)
        return fail("output '" + output + "' must be an '.img' or a '.tif' file");

    Dataset source;
    source.handle =
        GDALOpenEx(input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (source.handle == nullptr)
        return fail("cannot open image '" + input + "': " + CPLGetLastErrorMsg());
    const int columns = GDALGetRasterXSize(source.handle);
    const int rows = GDALGetRasterYSize(source.handle);
    const int bands = GDALGetRasterCount(source.handle);

    // Both ends are required and count from 1: "2:4" takes three layers, and a single layer is
    // written "3:3", since "3" alone matches just one number.
    int firstLayer = 1, lastLayer = bands;
    if (std::sscanf(arguments[LAYERS].c_str(), "%d:%d", &firstLayer, &lastLayer) != 2 ||
        firstLayer < 1 || lastLayer < firstLayer || lastLayer > bands)
        return fail("layers '" + arguments[LAYERS] + "' do not fit the image's " +
                    std::to_string(bands) + " layers");

    double transform[6] = {0, 1, 0, 0, 0, 1};
    // Without a geotransform a "File" box still works; a "Map" box is refused below.
    const bool georeferenced = GDALGetGeoTransform(source.handle, transform) == CE_None;
    double column1 = ulx, row1 = uly, column2 = lrx, row2 = lry;
    if (boxType == "Map")
    {
        double inverse[6];
        if (!georeferenced || !GDALInvGeoTransform(transform, inverse))
            return fail("image '" + input + "' has no map information for a 'Map' box");
        // Map to file position; file position (c, r) is the centre of pixel (c, r).
        GDALApplyGeoTransform(inverse, ulx, uly, &column1, &row1);
        GDALApplyGeoTransform(inverse, lrx, lry, &column2, &row2);
        // GDAL counts from the outer corner of the first pixel, so its centre is at 0.5. With an
        // origin of 500000 and 10 m pixels, x = 500015 gives 1.5 and becomes column 1.
        column1 -= 0.5;
        row1 -= 0.5;
        column2 -= 0.5;
        row2 -= 0.5;
    }
    int x0 = 0, y0 = 0, width = 0, height = 0;
    if (!subsetWindow(column1, row1, column2, row2, columns, rows, x0, y0, width, height))
        return fail("subset box lies outside the image");

    GDALDriverH driver = GDALGetDriverByName(driverName);
    if (driver == nullptr)
        return fail(std::string("GDAL driver ") + driverName + " is not available");
    const int layers = lastLayer - firstLayer + 1;
    char** options = nullptr;
    const std::string& typeName = arguments[PIXEL_TYPE];
    // The digit after "Unsigned_" is the bit count, so "Unsigned_4_bit" gives NBITS=4.
    // CSLSetNameValue may move the list, hence the assignment of its result each time.
    if (typeName == "Unsigned_1_bit" || typeName == "Unsigned_2_bit" ||
        typeName == "Unsigned_4_bit")
        options = CSLSetNameValue(options, "NBITS", typeName.substr(9, 1).c_str());
    if (typeName == "Signed_8_bit")
        options = CSLSetNameValue(options, "PIXELTYPE", "SIGNEDBYTE");
    if (std::string(driverName) == "GTiff")
    {
        options = CSLSetNameValue(options, "TILED", "YES");
        options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
    }
    Dataset target;
    target.handle = GDALCreate(driver, output.c_str(), width, height, layers, type, options);
    CSLDestroy(options);
    if (target.handle == nullptr)
    {
        // The message is copied before the cleanup, which could replace GDAL's last error.
        const std::string reason = CPLGetLastErrorMsg();
        // A driver may leave a begun file behind (a full disk): it never stays.
        removeUnfinishedImage(output);
        return fail("cannot create image '" + output + "': " + reason);
    }

    bool written = true;
    std::string failure;
    if (georeferenced)
    {
        // Moves the origin to the corner of the window's first pixel and keeps pixel size and
        // rotation. An origin of 500000 with 10 m pixels and x0 = 3 becomes 500030.
        double window[6] = {
            transform[0] + x0 * transform[1] + y0 * transform[2], transform[1], transform[2],
            transform[3] + x0 * transform[4] + y0 * transform[5], transform[4], transform[5]};
        written = GDALSetGeoTransform(target.handle, window) == CE_None;
    }
    const char* projection = GDALGetProjectionRef(source.handle);
    if (written && projection != nullptr && *projection != '\0')
        written = GDALSetProjection(target.handle, projection) == CE_None;
    // Ground control points move with the window, as gdal_translate -srcwin moves them.
    const int gcpCount = georeferenced ? 0 : GDALGetGCPCount(source.handle);
    if (written && gcpCount > 0)
    {
        const GDAL_GCP* from = GDALGetGCPs(source.handle);
        // Copied because the list belongs to the source dataset. The copies still point to its
        // texts, so the source has to stay open until GDALSetGCPs returns.
        std::vector<GDAL_GCP> shifted(from, from + gcpCount);
        for (GDAL_GCP& point : shifted)
        {
            point.dfGCPPixel -= x0;
            point.dfGCPLine -= y0;
        }
        written = GDALSetGCPs(target.handle, gcpCount, shifted.data(),
                              GDALGetGCPProjection(source.handle)) == CE_None;
    }
    const bool thematic = arguments[LAYER_TYPE] == "Thematic";
    // Layer properties are set before any pixel is written. The output numbers its layers from 1
    // again: for "2:4", source layer 2 becomes layer 1.
    for (int layer = 0; written && layer < layers; ++layer)
    {
        GDALRasterBandH from = GDALGetRasterBand(source.handle, firstLayer + layer);
        GDALRasterBandH to = GDALGetRasterBand(target.handle, layer + 1);
        const char* description = GDALGetDescription(from);
        if (description != nullptr && *description != '\0')
            GDALSetDescription(to, description);
        if (thematic)
            GDALSetMetadataItem(to, "LAYER_TYPE", "thematic", nullptr);
        int hasNoData = FALSE;
        const double noData = GDALGetRasterNoDataValue(from, &hasNoData);
        if (hasNoData)
            written = GDALSetRasterNoDataValue(to, noData) == CE_None;
        GDALColorTableH colours = GDALGetRasterColorTable(from);
        if (written && colours != nullptr)
            written = GDALSetRasterColorTable(to, colours) == CE_None;
    }

    // Copied in bands of rows, every layer of one band of rows before the next.
    const std::size_t pixelBytes = static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type));
    const std::size_t rowBytes = pixelBytes * static_cast<std::size_t>(width);
    // As many rows as fit into 16 MB, but at least one and at most the window's height. 10000
    // columns of 2 bytes give 16777216 / 20000 = 838 rows. A valid window has at least one row, so
    // the clamp's limits are in order.
    const int chunkRows = static_cast<int>(std::clamp<std::size_t>(
        MAX_CHUNK_BYTES / std::max<std::size_t>(rowBytes, 1), 1, static_cast<std::size_t>(height)));
    std::vector<unsigned char> buffer(rowBytes * static_cast<std::size_t>(chunkRows));
    for (int row = 0; written && row < height; row += chunkRows)
    {
        const int count = std::min(chunkRows, height - row);
        for (int layer = 0; written && layer < layers; ++layer)
        {
            GDALRasterBandH from = GDALGetRasterBand(source.handle, firstLayer + layer);
            GDALRasterBandH to = GDALGetRasterBand(target.handle, layer + 1);
            // The buffer has the output's type, so GDAL converts while reading. The write starts
            // at column 0, as the output holds just the window.
            written = GDALRasterIO(from, GF_Read, x0, y0 + row, width, count, buffer.data(), width,
                                   count, type, 0, 0) == CE_None &&
                      GDALRasterIO(to, GF_Write, 0, row, width, count, buffer.data(), width, count,
                                   type, 0, 0) == CE_None;
        }
    }
    // Closing flushes blocks still in the cache, so a full disk may show up only here. The error
    // state is cleared first so that an older message is not taken for a failure of the close.
    if (written)
    {
        CPLErrorReset();
        GDALClose(target.handle);
        target.handle = nullptr;
        written = CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
    }
    if (!written)
    {
        // Saved before the close, which may report errors of its own. The file is closed before it
        // is removed; after a failed close above the handle is already null and is not closed
        // twice.
        const std::string reason = CPLGetLastErrorMsg();
        if (target.handle != nullptr)
        {
            GDALClose(target.handle);
            target.handle = nullptr;
        }
        removeUnfinishedImage(output);
        return fail("cannot write image '" + output + "': " + reason);
    }
    return TOOLKIT_OK;
}
} // namespace IMAGINE
