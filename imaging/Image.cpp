/*
 * Holds what the raster formats share: the image description in m_info, the block layout, the
 * protocol, and the open and close steps that hand over to a format's own openFile, createFile and
 * closeFile. On export the pixel modifier is made first, and the target's bands and data type are
 * taken from it before the file is created. The setters depend on order: setBandCount resets the
 * band descriptions and the selection, so band details must follow it, and setBlockSize uses the
 * width and height already set. Statistics are read through readBlock with the band selection
 * changed for the duration.
 */
#include "Image.h"

#include "GeoHelper.h"
#include "PixelModifierRegistry.h"
#include "utilities/FileName.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <algorithm>
#include <limits>
#include <new>

namespace IMAGING
{
namespace
{
// Longest side, in pixels, of the reduced image from which statistics are computed.
constexpr std::uint32_t STATISTICS_SIZE = 500;
}

Image::Image(const UTILITIES::String& typeName, const UTILITIES::String& description)
    : m_protocol(&m_ownProtocol), m_typeName(typeName), m_description(description)
{
    m_ownProtocol.setLevel(UTILITIES::Protocol::NORMAL_OUTPUT);
}

// The copy reports to its own protocol, because the other's pointer may refer to a member that
// dies with it. The file name, pixel modifier and export parameters are not taken over.
Image::Image(const Image& other)
    : UTILITIES::Progressor(), m_protocol(&m_ownProtocol), m_typeName(other.m_typeName),
      m_description(other.m_description)
{
    m_ownProtocol.setLevel(UTILITIES::Protocol::NORMAL_OUTPUT);
    copyImageInformation(other);
}

Image::~Image()
{
    m_pixelModifier.reset();
    m_exportParameters.reset();
}

void Image::copyImageInformation(const Image& other)
{
    m_blockWidth = other.m_blockWidth;
    m_blockHeight = other.m_blockHeight;
    m_blocksAcross = other.m_blocksAcross;
    m_blocksDown = other.m_blocksDown;
    m_blocked = other.m_blocked;
    m_info = other.m_info;
}

bool Image::open(const UTILITIES::String& path)
{
    // Set before openFile runs, so the format can already read it; it stays set when opening
    // fails.
    m_fileName = path;
    return openFile(path);
}

bool Image::openForExport(const UTILITIES::String& path,
                          const std::shared_ptr<ImageExportParameters>& parameters)
{
    m_fileName = path;
    m_exportParameters = parameters;
    // The input takes the addresses of these two values, so they are locals that live until the
    // modifier has been created.
    const std::int32_t alphaHandling = parameters->getAlphaChannelHandling();
    const std::int32_t indexedHandling = parameters->getIndexedImageHandling();
    PixelModifierInput input(parameters->getSourceInfo(), parameters->getPixelModifierFormat(),
                             &alphaHandling, &indexedHandling);
    m_pixelModifier = createPixelModifier(input);
    if (!m_pixelModifier)
    {
        m_protocol->writeLine(UTILITIES::Format(UTILITIES::translate(
                                  "The program was unable to create the requested pixel "
                                  "modifier {1}.")) %
                                  parameters->getPixelModifierFormat().getFormatName(),
                              UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    setWidth(parameters->getTargetWidth());
    setHeight(parameters->getTargetHeight());
    // Must come before setBandInfos, since it replaces the band descriptions with defaults.
    setBandCount(m_pixelModifier->getOutputBandCount());
    setBandInfos(m_pixelModifier->getOutputBandInfos());
    setDataType(m_pixelModifier->getOutputDataType());
    // Checked only now, so that the format sees the final size, bands and data type, and before
    // createFile, so that a refusal creates nothing.
    if (!checkExportParameters())
        return false;
    return createFile(path);
}

bool Image::close() { return closeFile(); }

void Image::setBandSelection(const ImageInfo::BandSelection& selection)
{
    m_info.setBandSelection(selection);
}

UTILITIES::String Image::getImageName(const UTILITIES::String& path)
{
    return UTILITIES::FileName(path).getBaseName();
}

void Image::setBandInfo(std::uint16_t band, const BandInfo& info)
{
    // A band that m_info rejects changes neither the range nor the selection.
    if (!m_info.setBandInfo(band, info))
        return;
    // The image's range only widens here, to span the bands described so far; setBandCount is what
    // resets it.
    if (info.minValue.m_isSet && info.minValue.m_value < m_info.m_minValue)
        m_info.m_minValue = info.minValue.m_value;
    if (info.maxValue.m_isSet && info.maxValue.m_value > m_info.m_maxValue)
        m_info.m_maxValue = info.maxValue.m_value;
    if (info.colorInterpretation.m_isSet && info.colorInterpretation.m_value == CI_ALPHA)
    {
        // In images of one or three bands, a band marked as alpha stays selected like the others.
        if (m_info.getBandCount() != 1 && m_info.getBandCount() != 3)
        {
            m_info.setAlphaBand(band);
            if (m_info.hasAlphaChannel() && m_info.getAlphaBand() == band)
            {
                ImageInfo::BandSelection selection = m_info.getBandSelection();
                // Removes the last occurrence of the band from the selection: with four bands and
                // alpha in band 3, {0, 1, 2, 3} becomes {0, 1, 2}. The reverse iterator is
                // advanced by one before base() because base() refers to the element after it.
                auto it = std::find(selection.rbegin(), selection.rend(), band);
                if (it != selection.rend())
                    selection.erase(std::next(it).base());
                // Goes through the virtual method, so that a format that overrides it learns of
                // the change too.
                setBandSelection(selection);
            }
        }
    }
    if (info.colorInterpretation.m_isSet && info.colorInterpretation.m_value == CI_PALETTE_INDEX &&
        m_info.getBandCount() == 1)
        m_info.m_paletteImage = true;
}

// Hands the list straight to m_info; the range, alpha and palette steps of setBandInfo are not
// run.
void Image::setBandInfos(const std::vector<BandInfo>& infos) { m_info.setBandInfos(infos); }

void Image::setHeight(std::uint32_t height) { m_info.m_height = height; }

void Image::setWidth(std::uint32_t width) { m_info.m_width = width; }

void Image::setBandCount(std::uint32_t count)
{
    // The range starts inverted, so the first minimum and maximum that setBandInfo receives
    // replace these values.
    m_info.m_minValue = std::numeric_limits<float>::max();
    m_info.m_maxValue = std::numeric_limits<float>::lowest();
    m_info.m_bandCount = count;
    ImageInfo::BandSelection selection;
    std::vector<BandInfo> infos(count);
    for (std::uint32_t band = 0; band < count; ++band)
    {
        selection.push_back(static_cast<std::uint16_t>(band));
        infos[band].noDataValue.setValue(-1.0e10f);
        ColorInterpretation meaning = CI_NO_DEFAULT;
        if (count == 1)
            meaning = CI_GREY;
        else if (count == 3)
            meaning = static_cast<ColorInterpretation>(CI_RED + band);
        // Relies on red, green and blue being consecutive in the enumeration: band 2 becomes
        // CI_RED + 2.
        infos[band].colorInterpretation.setValue(meaning);
    }
    setBandInfos(infos);
    setBandSelection(selection);
}

void Image::setDataType(DataType type) { m_info.m_dataType = type; }

// Width and height must be set before this call. A block side of 0 stands for the full image side.
void Image::setBlockSize(std::uint32_t blockWidth, std::uint32_t blockHeight)
{
    const std::uint32_t width = m_info.getWidth();
    const std::uint32_t height = m_info.getHeight();
    if (blockWidth == 0)
        blockWidth = width;
    if (blockHeight == 0)
        blockHeight = height;
    m_blockWidth = blockWidth;
    m_blockHeight = blockHeight;
    // A block as large as the image is no tiling, so the layout becomes full-width strips of one
    // row. A side is still 0 here only when the image side is 0, and leaving early then avoids a
    // division by zero. The products are 64-bit because two 32-bit sides can overflow.
    if (static_cast<std::uint64_t>(blockWidth) * blockHeight ==
            static_cast<std::uint64_t>(width) * height ||
        blockWidth == 0 || blockHeight == 0)
    {
        m_blockWidth = width;
        m_blockHeight = 1;
        m_blocksAcross = 1;
        m_blocksDown = height;
        m_blocked = false;
        return;
    }
    m_blocked = true;
    // Rounds up so that a partial block at the edge counts: width 1000 with blocks of 256 gives
    // 1255 / 256 = 4. The sum is 64-bit so that it cannot wrap.
    m_blocksAcross =
        static_cast<std::uint32_t>((std::uint64_t(width) + blockWidth - 1) / blockWidth);
    m_blocksDown =
        static_cast<std::uint32_t>((std::uint64_t(height) + blockHeight - 1) / blockHeight);
}

void Image::setEPSGCode(std::int32_t code) { m_info.m_epsgCode.setValue(code); }

void Image::setMapInfo(const MapInfoStruct& mapInfo) { m_info.m_mapInfo.setValue(mapInfo); }

void Image::setFormatDescription(const UTILITIES::String& description)
{
    m_info.m_formatDescription = description;
}

void Image::setAlphaScale(float scale) { m_info.m_alphaScale = scale; }

bool Image::computeStatistics(std::uint16_t band, BandInfo& info)
{
    getProgressHandler()->setStatus(UTILITIES::translate("Approximating statistics ..."));
    const ImageInfo::BandSelection saved = m_info.getBandSelection();
    const std::uint32_t width = m_info.getWidth();
    const std::uint32_t height = m_info.getHeight();
    std::uint32_t columns = width;
    std::uint32_t rows = height;
    if (width > STATISTICS_SIZE || height > STATISTICS_SIZE)
    {
        if (width >= height)
        {
            // An image of 4000 by 1000 has ratio 4 and is reduced to 500 by 125.
            const float ratio = static_cast<float>(width) / static_cast<float>(height);
            columns = STATISTICS_SIZE;
            rows = static_cast<std::uint32_t>(STATISTICS_SIZE / ratio);
        }
        else
        {
            // Mirrors the rule for wide images, so that a narrow strip is reduced too.
            const float ratio = static_cast<float>(height) / static_cast<float>(width);
            rows = STATISTICS_SIZE;
            columns = static_cast<std::uint32_t>(STATISTICS_SIZE / ratio);
        }
        // The short side can round down to 0, as for 100000 by 10, where 500 / 10000 is below 1;
        // it is raised to 1 so that the buffer is not empty.
        columns = std::clamp<std::uint32_t>(columns, 1, std::max<std::uint32_t>(width, 1));
        rows = std::clamp<std::uint32_t>(rows, 1, std::max<std::uint32_t>(height, 1));
    }
    if (band >= m_info.getBandCount())
        return false;
    bool result = false;
    try
    {
        ImageBuffer buffer(columns, rows, 1, m_info.getDataType(), BAND_SEQUENTIAL);
        // The window covers the whole image while the buffer may be smaller, so the result is an
        // approximation from reduced data.
        buffer.setWindow(0, 0, width, height);
        // The buffer has a single band, so just this one may be selected while reading.
        setBandSelection({band});
        if (readBlock(buffer))
            result = buffer.computeStatistics(info);
    }
    catch (const std::bad_alloc&)
    {
        result = false;
    }
    // Also reached after a failed read or allocation, so the caller's selection is restored in
    // those cases too.
    setBandSelection(saved);
    return result;
}

std::shared_ptr<ImageFormat> Image::createFormat(const UTILITIES::String& key,
                                                 const UTILITIES::String& description,
                                                 const UTILITIES::String& extension) const
{
    return std::make_shared<ImageFormat>(m_typeName, key, description, extension);
}

void Image::setProtocol(UTILITIES::Protocol* protocol)
{
    // Null selects the image's own protocol, so m_protocol always points to one. A protocol passed
    // in is not owned and must outlive its use here.
    m_protocol = protocol != nullptr ? protocol : &m_ownProtocol;
}

void Image::useOwnProtocol() { m_protocol = &m_ownProtocol; }

bool Image::pixelToMap(const UTILITIES::PointBase& pixel, UTILITIES::PointBase& map) const
{
    // Without map information the map point is left untouched.
    if (!m_info.getMapInfo().m_isSet)
        return false;
    GeoHelper::pixelToMap(pixel, map, m_info.getMapInfo().m_value);
    return true;
}

BandInfo Image::getBandInfo(std::uint16_t band) const
{
    // An unknown band yields a default BandInfo, not an error.
    if (band >= m_info.getBandInfos().size())
        return {};
    return m_info.getBandInfos()[band];
}
} // namespace IMAGING
