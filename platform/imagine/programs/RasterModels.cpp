/*
 * Raster groundwork for the models: opening inputs, turning type and resampling names into GDAL's,
 * parsing layer lists, reading a layer onto another grid and writing an output. An output is built
 * under a temporary name by PendingOutput: construct it, write through its dataset, then call
 * commit(), which renames it to the wanted path. Failures are thrown as std::runtime_error, and an
 * output that was not committed is deleted as the stack unwinds.
 */
#include "RasterModels.h"

#include "platform/imagine/Environment.h"
#include "platform/imagine/ImageFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace IMAGINE
{
// GDAL's drivers have to be registered before this call. A dataset without bands is refused, so
// callers can take band 1 without asking.
DatasetPtr openRaster(const std::string& path)
{
    DatasetPtr dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr));
    if (!dataset || dataset->GetRasterCount() < 1)
        throw std::runtime_error("cannot open image '" + path + "'");
    return dataset;
}

OutputType outputTypeOf(const std::string& name)
{
    OutputType t;
    const auto integer = [&t](GDALDataType type, double minimum, double maximum, int nbits = 0)
    {
        t.type = type;
        t.minimum = minimum;
        t.maximum = maximum;
        t.nbits = nbits;
        t.integer = true;
    };
    // GDAL has no type below a byte, so the small types are bytes with an NBITS count and a
    // narrower range: 4 bits give 0..15. Signed 8 bit is widened to GDT_Int16 but keeps the range
    // -128..127.
    if (name == "Unsigned_1_bit")
        integer(GDT_Byte, 0, 1, 1);
    else if (name == "Unsigned_2_bit")
        integer(GDT_Byte, 0, 3, 2);
    else if (name == "Unsigned_4_bit")
        integer(GDT_Byte, 0, 15, 4);
    else if (name == "Unsigned_8_bit")
        integer(GDT_Byte, 0, 255);
    else if (name == "Signed_8_bit")
        integer(GDT_Int16, -128, 127);
    else if (name == "Unsigned_16_bit")
        integer(GDT_UInt16, 0, 65535);
    else if (name == "Signed_16_bit")
        integer(GDT_Int16, -32768, 32767);
    else if (name == "Unsigned_32_bit")
        integer(GDT_UInt32, 0, 4294967295.0);
    else if (name == "Signed_32_bit")
        integer(GDT_Int32, -2147483648.0, 2147483647.0);
    else if (name == "Float_32_bit" || name == "Float_64_bit")
    {
        t.type = name == "Float_32_bit" ? GDT_Float32 : GDT_Float64;
        t.integer = false;
        // The lowest double is -max(); min() would be the smallest positive normal value.
        t.minimum = -std::numeric_limits<double>::max();
        t.maximum = std::numeric_limits<double>::max();
    }
    else
        throw std::runtime_error("output type '" + name + "' is not supported by this model");
    return t;
}

OutputType outputTypeOf(GDALRasterBand& band)
{
    // Only the GDAL type counts: a band of 1-bit pixels that GDAL reports as GDT_Byte becomes
    // Unsigned_8_bit. Types without a case, complex ones included, end as Float_64_bit.
    switch (band.GetRasterDataType())
    {
    case GDT_Byte:
        return outputTypeOf("Unsigned_8_bit");
    case GDT_UInt16:
        return outputTypeOf("Unsigned_16_bit");
    case GDT_Int16:
        return outputTypeOf("Signed_16_bit");
    case GDT_UInt32:
        return outputTypeOf("Unsigned_32_bit");
    case GDT_Int32:
        return outputTypeOf("Signed_32_bit");
    case GDT_Float32:
        return outputTypeOf("Float_32_bit");
    default:
        return outputTypeOf("Float_64_bit");
    }
}

// Layers count from 1 and keep the order and repeats of the text: with 6 layers, "3:5,1,3" gives
// 3, 4, 5, 1, 3. An empty text or "None" selects all layers.
std::vector<int> parseLayerSelection(const std::string& text, int layerCount)
{
    std::vector<int> layers;
    if (text.empty() || text == "None")
    {
        for (int layer = 1; layer <= layerCount; ++layer)
            layers.push_back(layer);
        return layers;
    }
    const auto number = [&](const std::string& item)
    {
        std::size_t used = 0;
        int value = 0;
        try
        {
            value = std::stoi(item, &used);
        }
        catch (const std::exception&)
        {
            used = 0;
        }
        // std::stoi stops at the first character that is no digit, so "2x" uses 1 of 2 characters
        // and is refused. A number too large for int throws and arrives here with used = 0.
        if (used == 0 || used != item.size() || value < 1 || value > layerCount)
            throw std::runtime_error("layer selection '" + text + "' is not valid for " +
                                     std::to_string(layerCount) + " layers");
        return value;
    };
    std::size_t start = 0;
    // The <= lets a trailing comma through as an empty item, which number() refuses: for "1," the
    // second turn starts at 2, the length of the text. After the last item, start is one past the
    // length and the loop ends.
    while (start <= text.size())
    {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos)
            layers.push_back(number(item));
        else
        {
            const int first = number(item.substr(0, colon));
            const int last = number(item.substr(colon + 1));
            if (last < first)
                throw std::runtime_error("layer selection '" + text + "' is not valid");
            for (int layer = first; layer <= last; ++layer)
                layers.push_back(layer);
        }
        start = end + 1;
    }
    return layers;
}

PendingOutput::PendingOutput(const std::string& path, GDALDataset& gridTemplate, int bands,
                             const OutputType& type)
    : m_path(path)
{
    // A dot counts only behind the last slash, so "/data.v2/out" has no extension and becomes HFA.
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    std::string extension = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                ? path.substr(dot)
                                : "";
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    m_driver = extension == ".tif" || extension == ".tiff" ? "GTiff" : "HFA";
    // Named after this process, so that the next model writing into the folder removes what a
    // killed run left there, as it does first.
    removeStaleTemporaryImages(slash == std::string::npos ? "" : path.substr(0, slash + 1));
    m_temporary = temporaryImageName(path);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(m_driver.c_str());
    if (driver == nullptr)
        throw std::runtime_error("GDAL driver " + m_driver + " is missing");
    // CSLSetNameValue may move the list, so its result is assigned each time. The list stays ours
    // and is freed after Create, whether that succeeded or not.
    char** options = nullptr;
    if (type.nbits != 0)
        options = CSLSetNameValue(options, "NBITS", std::to_string(type.nbits).c_str());
    if (m_driver == "GTiff")
        options = CSLSetNameValue(options, "TILED", "YES");
    m_dataset.reset(driver->Create(m_temporary.c_str(), gridTemplate.GetRasterXSize(),
                                   gridTemplate.GetRasterYSize(), bands, type.type, options));
    CSLDestroy(options);
    if (!m_dataset)
        throw std::runtime_error("cannot create image '" + m_temporary +
                                 "': " + CPLGetLastErrorMsg());
    double transform[6];
    if (gridTemplate.GetGeoTransform(transform) == CE_None)
        m_dataset->SetGeoTransform(transform);
    if (const OGRSpatialReference* reference = gridTemplate.GetSpatialRef())
        m_dataset->SetSpatialRef(reference);
}

PendingOutput::~PendingOutput()
{
    if (m_committed)
        return;
    // The dataset is closed before its files are deleted, since closing may still write to them.
    m_dataset.reset();
    if (GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(m_driver.c_str()))
    {
        // An incomplete image may not be recognised by the driver; that message would only hide
        // the real error, and std::remove below then takes the file itself.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        driver->Delete(m_temporary.c_str());
        CPLPopErrorHandler();
    }
    std::remove(m_temporary.c_str());
}

void PendingOutput::commit()
{
    // Clears older errors, so that the check after the flush sees only what the flush itself
    // raised.
    CPLErrorReset();
    m_dataset->FlushCache();
    if (CPLGetLastErrorType() >= CE_Failure)
        throw std::runtime_error("cannot write image '" + m_path + "': " + CPLGetLastErrorMsg());
    // Closing writes what the driver still holds, so it comes before the rename.
    m_dataset.reset();
    VSIStatBufL status;
    // An image already at the path is not replaced: the throw leaves m_committed false and the
    // destructor removes the temporary image.
    if (VSIStatL(m_path.c_str(), &status) == 0)
        throw std::runtime_error("image '" + m_path + "' exists already");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(m_driver.c_str());
    // GDAL's Rename takes the new name first, then the old one.
    if (driver == nullptr || driver->Rename(m_path.c_str(), m_temporary.c_str()) != CE_None)
        throw std::runtime_error("cannot rename '" + m_temporary + "' to '" + m_path + "'");
    m_committed = true;
}

GDALRIOResampleAlg resamplingOf(const std::string& name)
{
    if (name == "Bilinear Interpolation")
        return GRIORA_Bilinear;
    if (name == "Cubic Convolution")
        return GRIORA_Cubic;
    if (name == "Nearest Neighbor")
        return GRIORA_NearestNeighbour;
    throw std::runtime_error("resampling '" + name + "' is not supported");
}

void readOntoGrid(GDALRasterBand& layer, const double ms[6], const double grid[6], int width,
                  int row0, int rows, GDALRIOResampleAlg resampling, std::vector<double>& values)
{
    readOntoGrid(layer, ms, grid, 0, width, row0, rows, resampling, values);
}

// Fills values row by row with the layer resampled to the grid cells; cells that reach beyond the
// layer stay 0. Both arrays are GDAL geotransforms, of which only origin and pixel size are read,
// so neither grid may be rotated, and their pixel sizes need the same signs for positions to rise
// with column and row.
void readOntoGrid(GDALRasterBand& layer, const double ms[6], const double grid[6], int column0,
                  int columns, int row0, int rows, GDALRIOResampleAlg resampling,
                  std::vector<double>& values)
{
    values.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0.0);
    const double msColumns = layer.GetXSize();
    const double msRows = layer.GetYSize();
    // Tolerance in layer pixels: an edge that rounding puts at -1e-9 still counts as lying on the
    // layer's border.
    const double epsilon = 1e-6;
    // Position of a grid edge in the layer's pixel coordinates.
    const auto fx = [&](int column) { return (grid[0] + column * grid[1] - ms[0]) / ms[1]; };
    const auto fy = [&](int row) { return (grid[3] + row * grid[5] - ms[3]) / ms[5]; };
    // Trims cells that stick out. For a layer of 10 columns of size 4 from x = 0 and a grid of 50
    // columns of size 1 from x = -2, c0 becomes 2 and c1 becomes 42.
    int c0 = column0;
    while (c0 < column0 + columns && fx(c0) < -epsilon)
        ++c0;
    int c1 = column0 + columns;
    while (c1 > c0 && fx(c1) > msColumns + epsilon)
        --c1;
    int r0 = row0;
    while (r0 < row0 + rows && fy(r0) < -epsilon)
        ++r0;
    int r1 = row0 + rows;
    while (r1 > r0 && fy(r1) > msRows + epsilon)
        --r1;
    if (c1 <= c0 || r1 <= r0)
        return;
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = resampling;
    // Makes GDAL resample from the fractional window below; whole pixels alone would shift the
    // result when a grid edge falls inside a layer pixel.
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = std::max(0.0, fx(c0));
    extra.dfYOff = std::max(0.0, fy(r0));
    extra.dfXSize = std::min(msColumns, fx(c1)) - extra.dfXOff;
    extra.dfYSize = std::min(msRows, fy(r1)) - extra.dfYOff;
    // The whole-pixel window encloses the fractional one: offset 2.25 and size 3 give pixels 2 to
    // 6, four columns. The epsilon keeps 2.9999999 from starting at 2 and 5.0000001 from ending at
    // 6.
    const int xOff = static_cast<int>(std::floor(extra.dfXOff + epsilon));
    const int yOff = static_cast<int>(std::floor(extra.dfYOff + epsilon));
    const int xEnd = std::min(static_cast<int>(msColumns),
                              static_cast<int>(std::ceil(extra.dfXOff + extra.dfXSize - epsilon)));
    const int yEnd = std::min(static_cast<int>(msRows),
                              static_cast<int>(std::ceil(extra.dfYOff + extra.dfYSize - epsilon)));
    const int outWidth = c1 - c0;
    const int outRows = r1 - r0;
    // Straight into the values when the window covers whole rows of them.
    const bool whole = c0 == column0 && c1 == column0 + columns;
    std::vector<double> part;
    double* target = values.data() + static_cast<std::size_t>(r0 - row0) * columns;
    // RasterIO packs its rows without gaps, so a block narrower than the grid's rows goes through
    // a buffer of its own and is copied to its columns row by row.
    if (!whole)
    {
        part.resize(static_cast<std::size_t>(outWidth) * outRows);
        target = part.data();
    }
    if (layer.RasterIO(GF_Read, xOff, yOff, std::max(1, xEnd - xOff), std::max(1, yEnd - yOff),
                       target, outWidth, outRows, GDT_Float64, 0, 0, &extra) != CE_None)
        throw std::runtime_error(std::string("cannot read image: ") + CPLGetLastErrorMsg());
    if (!whole)
        for (int row = 0; row < outRows; ++row)
            std::copy_n(part.data() + static_cast<std::size_t>(row) * outWidth, outWidth,
                        values.data() + static_cast<std::size_t>(r0 - row0 + row) * columns + c0 -
                            column0);
}

std::string expandHome(const std::string& path)
{
    const std::string variable = "$IMAGINE_HOME";
    // Only a leading variable is replaced: with IMAGINE_HOME set to "/opt/im",
    // "$IMAGINE_HOME/a.img" becomes "/opt/im/a.img".
    if (path.rfind(variable, 0) != 0)
        return path;
    return getEnvironment("IMAGINE_HOME") + path.substr(variable.size());
}

void writeMarker(const std::string& path)
{
    std::ofstream marker(path, std::ios::trunc);
    marker << "complete\n";
    if (!marker.good())
        throw std::runtime_error("cannot write '" + path + "'");
}
} // namespace IMAGINE
