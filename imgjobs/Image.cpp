/*
 * Reads the header of a raster file into an image's members and answers questions about it from
 * there. Opening clears the previous header, reads the new one under an error scope and clears
 * again on failure, so nothing of a half-read file remains. The coordinate transforms pass their
 * points to the mapping built during that read. Descriptor tables come from the file itself on
 * request, but use the file name, layer count and bit depth of the header, so the image has to be
 * open first.
 */
#include "Image.h"

#include "platform/imagine/ErrorScope.h"
#include "platform/imagine/ImageFiles.h"
#include "platform/imagine/ImageLayers.h"

#include <cmath>
#include <mutex>

namespace IMGJOBS
{
// Shared by all images and empty until initTranslationMaps has run, which is why each static
// lookup below calls it first instead of relying on a constructor.
std::map<std::string, Image::PixelType> Image::m_String2EgdaPixelMap;
std::map<Image::PixelType, std::string> Image::m_EgdaPixelMap2String;
std::map<Image::PixelType, std::uint32_t> Image::m_EgdaPixelMap2BPP;

namespace
{
const char* const SOURCE = "Image";

struct PixelTypeRow
{
    Image::PixelType type;
    const char* name;
    std::uint32_t bitsPerPixel;
};

// Source of all three maps. A new type also needs a branch in readHeader's category test unless it
// falls into the integer range there; otherwise opening such an image fails with "Unknown data
// type!".
const PixelTypeRow PIXEL_TYPES[] = {
    {IMAGINE::PIXEL_U1, "Unsigned_1_bit", 1},      {IMAGINE::PIXEL_U2, "Unsigned_2_bit", 2},
    {IMAGINE::PIXEL_U4, "Unsigned_4_bit", 4},      {IMAGINE::PIXEL_U8, "Unsigned_8_bit", 8},
    {IMAGINE::PIXEL_S8, "Signed_8_bit", 8},        {IMAGINE::PIXEL_U16, "Unsigned_16_bit", 16},
    {IMAGINE::PIXEL_S16, "Signed_16_bit", 16},     {IMAGINE::PIXEL_U32, "Unsigned_32_bit", 32},
    {IMAGINE::PIXEL_S32, "Signed_32_bit", 32},     {IMAGINE::PIXEL_F32, "Float_32_bit", 32},
    {IMAGINE::PIXEL_F64, "Float_64_bit", 64},      {IMAGINE::PIXEL_C64, "Complex_64_bit", 64},
    {IMAGINE::PIXEL_C128, "Complex_128_bit", 128},
};
} // namespace

Image::Image() { initTranslationMaps(); }

Image::~Image() { resetHeader(); }

void Image::initTranslationMaps()
{
    static std::once_flag once;
    // Images may be created in several threads at once; call_once lets one of them fill the maps
    // while the others wait for it.
    std::call_once(once,
                   []
                   {
                       for (const PixelTypeRow& row : PIXEL_TYPES)
                       {
                           m_String2EgdaPixelMap[row.name] = row.type;
                           m_EgdaPixelMap2String[row.type] = row.name;
                           m_EgdaPixelMap2BPP[row.type] = row.bitsPerPixel;
                       }
                   });
}

bool Image::open(const std::string& path)
{
    if (readHeader(path))
        return true;
    // readHeader can fail with part of the members filled. The error text is no header member, so
    // it outlasts this reset.
    resetHeader();
    return false;
}

bool Image::open(const UTILITIES::FileName& path) { return open(path.getFullPath()); }

void Image::resetHeader()
{
    m_imageFileName.clear();
    m_layerNames.clear();
    m_layerType.clear();
    m_dataType.clear();
    m_dataCategory.clear();
    m_rrdAlgorithm = "Unknown";
    m_rrdFiles.clear();
    m_projection.reset();
    m_mapping.reset();
    m_nCols = 0;
    m_nRows = 0;
    m_bpp = 0;
    m_epsgCode = -1;
}

bool Image::readHeader(const std::string& path)
{
    resetHeader();
    initTranslationMaps();
    IMAGINE::ErrorScope scope(SOURCE, "Image::readHeader");
    // Carries the one failure that bypasses the scope, an unknown pixel type; other failures show
    // in scope.hasError() after the lambda.
    bool result = true;
    IMAGINE::runInScope(
        scope,
        [&]
        {
            m_imageFileName = IMAGINE::toInternalFileName(path);
            IMAGINE::ImageHeader header;
            if (!IMAGINE::readImageHeader(m_imageFileName, m_computeMissingPyramids, header, scope))
                return false;
            for (const IMAGINE::LayerHeader& layer : header.layers)
                m_layerNames.push_back(layer.name);
            const IMAGINE::LayerHeader& first = header.layers.front();

            // A projection or unit the mapping does not support leaves it without map
            // information; the header is still read.
            m_mapping.create(header);
            if (header.hasProjection)
                m_projection.create(&header.projection);
            // Needs mapping and projection filled above. The units of the file's map information
            // come first; without a georeference the mapping's own unit is used.
            m_epsgCode = Mapping::getEPSGCodeFromProjection(
                m_projection,
                header.hasGeoreference ? header.mapInfo.units : m_mapping.getMapUnit());

            m_layerType = first.thematic ? "Thematic" : "Continuous";
            // Holds only while the integer types are numbered in one block from PIXEL_U1 to
            // PIXEL_S32 with no float or complex type between them.
            if (first.pixelType >= IMAGINE::PIXEL_U1 && first.pixelType <= IMAGINE::PIXEL_S32)
                m_dataCategory = "Integer";
            else if (first.pixelType == IMAGINE::PIXEL_F32 || first.pixelType == IMAGINE::PIXEL_F64)
                m_dataCategory = "Float";
            else if (first.pixelType == IMAGINE::PIXEL_C64 ||
                     first.pixelType == IMAGINE::PIXEL_C128)
                m_dataCategory = "Complex";
            else
            {
                setErrorMessage("Unknown data type!");
                result = false;
            }
            // Sets m_bpp as well: PIXEL_U16 gives "Unsigned_16_bit" and 16, a type outside the
            // table "Unknown" and 0.
            m_dataType = translateEGDA_TYPEtoString(first.pixelType, m_bpp);
            m_nCols = first.columns;
            m_nRows = first.rows;
            if (!header.rrdAlgorithm.empty())
                m_rrdAlgorithm = header.rrdAlgorithm;
            m_rrdFiles = header.rrdFiles;
            return true;
        });
    if (scope.hasError())
    {
        setErrorMessage(scope.getWhat());
        return false;
    }
    return result;
}

// Fills the table column by column. Layer 0 fixes the number of rows; a later layer without the
// table keeps zeros in its column, and one with a different row count ends the reading, so it and
// the layers after it stay zero. If layer 0 has no table, no rows are made at all and the result
// is empty.
Image::DescriptorTable Image::getDescriptorTable(const std::string& tableName)
{
    DescriptorTable table;
    IMAGINE::ErrorScope scope(SOURCE, "Image::getDescriptorTable");
    IMAGINE::runInScope(
        scope,
        [&]
        {
            const std::size_t layers = m_layerNames.size();
            double scale = 1.0;
            const double offset = 0.0;
            for (std::size_t i = 0; i < layers; ++i)
            {
                std::vector<double> values;
                if (!IMAGINE::readDescriptorColumn(m_imageFileName, static_cast<int>(i), tableName,
                                                   values, scope))
                {
                    setErrorMessage("DescriptorTable '" + tableName + "' nicht vorhanden.");
                    continue;
                }
                if (i == 0)
                {
                    table.assign(values.size(), std::vector<double>(layers, 0.0));
                    // The factor is the highest value of the first layer's bit depth and applies
                    // to all layers: 8 bits give 255, so a stored 0.5 becomes 127.5. Other tables
                    // keep 1.
                    if (tableName == "Contrast")
                        scale = std::pow(2.0, static_cast<double>(m_bpp)) - 1.0;
                }
                else if (values.size() != table.size())
                    break;
                for (std::size_t r = 0; r < values.size() && r < table.size(); ++r)
                    table[r][i] = scale * values[r] + offset;
            }
            return true;
        });
    if (scope.hasError())
        setErrorMessage(scope.getWhat());
    return table;
}

Image::DescriptorTable Image::getHistogram() { return getDescriptorTable("Histogram"); }

namespace
{
// Common body of the six transforms. The mapping keeps its own error text, so a failure is copied
// to the image, where callers look for it; success leaves the image's text as it was.
template <typename In, typename Out>
bool transformWith(const Mapping& mapping, bool fileToMap, const In& in, Out& out,
                   std::string& error)
{
    const bool done =
        fileToMap ? mapping.transformFile2Map(in, out) : mapping.transformMap2File(in, out);
    if (!done)
        error = mapping.getErrorMessage();
    return done;
}
} // namespace

bool Image::transformFile2Map(const IMAGINE::CoordinateArray& in, IMAGINE::CoordinateArray& out)
{
    return transformWith(m_mapping, true, in, out, m_errorMessage);
}

bool Image::transformFile2Map(const std::vector<UTILITIES::Point2D>& in,
                              std::vector<UTILITIES::Point2D>& out)
{
    return transformWith(m_mapping, true, in, out, m_errorMessage);
}

bool Image::transformFile2Map(const UTILITIES::Point2D& in, UTILITIES::Point2D& out)
{
    return transformWith(m_mapping, true, in, out, m_errorMessage);
}

bool Image::transformMap2File(const IMAGINE::CoordinateArray& in, IMAGINE::CoordinateArray& out)
{
    return transformWith(m_mapping, false, in, out, m_errorMessage);
}

bool Image::transformMap2File(const std::vector<UTILITIES::Point2D>& in,
                              std::vector<UTILITIES::Point2D>& out)
{
    return transformWith(m_mapping, false, in, out, m_errorMessage);
}

bool Image::transformMap2File(const UTILITIES::Point2D& in, UTILITIES::Point2D& out)
{
    return transformWith(m_mapping, false, in, out, m_errorMessage);
}

Image::PixelType Image::translateStringToEGDA_TYP(const std::string& name)
{
    initTranslationMaps();
    const auto found = m_String2EgdaPixelMap.find(name);
    return found != m_String2EgdaPixelMap.end() ? found->second : -1;
}

std::string Image::translateEGDA_TYPEtoString(PixelType type, std::uint32_t& bitsPerPixel)
{
    initTranslationMaps();
    bitsPerPixel = 0;
    const auto name = m_EgdaPixelMap2String.find(type);
    const auto bits = m_EgdaPixelMap2BPP.find(type);
    if (name == m_EgdaPixelMap2String.end() || bits == m_EgdaPixelMap2BPP.end())
        return "Unknown";
    bitsPerPixel = bits->second;
    return name->second;
}

bool Image::isSupportedDataType(const std::string& name)
{
    initTranslationMaps();
    return m_String2EgdaPixelMap.count(name) > 0;
}

bool Image::isSupportedDataType(PixelType type)
{
    initTranslationMaps();
    return m_EgdaPixelMap2String.count(type) > 0;
}

std::vector<std::string> Image::getListOfSupportedDataTypes()
{
    initTranslationMaps();
    std::vector<std::string> names;
    // The order comes from the map's keys and not from PIXEL_TYPES, so "Complex_128_bit" is first.
    for (const auto& entry : m_String2EgdaPixelMap)
        names.push_back(entry.first);
    return names;
}
} // namespace IMGJOBS
