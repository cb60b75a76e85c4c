/*
 * Reads and writes JPEG 2000 images through GDAL's JP2OpenJPEG driver behind a view interface. For
 * reading, Open() opens the dataset, SetView() chooses bands, a window and an output size, and
 * each ReadLineBIL() call returns the next line of that view. For writing, SetFileInfo() must come
 * before Open(), and Write() does the work: it wraps the view in a LineSupplyDataset from which
 * GDAL's encoder pulls tiles, and serve() turns these requests into calls for the view's lines. A
 * view is either reading or writing, and Close() ends both.
 */
#include "NCSView.h"

#include "utilities/GeoTransform.h"
#include "utilities/TemporaryFile.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace NCS
{
namespace
{
constexpr double PI = 3.14159265358979323846;

// The type under which a band is offered to GDAL. The held lines must have this layout, except for
// INT8, which deliver() widens to 16 bit before GDAL sees it.
GDALDataType readType(NCSEcwCellType type)
{
    switch (type)
    {
    case NCSCT_UINT16:
        return GDT_UInt16;
    case NCSCT_UINT32:
        return GDT_UInt32;
    // GDAL 3.6 writes no signed 8-bit JPEG 2000: such bands are written as signed 16 bit.
    case NCSCT_INT8:
    case NCSCT_INT16:
        return GDT_Int16;
    case NCSCT_INT32:
        return GDT_Int32;
    case NCSCT_IEEE4:
        return GDT_Float32;
    default:
        return GDT_Byte;
    }
}

// Bytes per sample as the view supplies them; this sizes the line buffers. INT8 counts as 1
// although readType() answers a 2-byte type, because the lines hold the narrow samples.
std::size_t cellSize(NCSEcwCellType type)
{
    switch (type)
    {
    case NCSCT_UINT16:
    case NCSCT_INT16:
        return 2;
    case NCSCT_UINT32:
    case NCSCT_INT32:
    case NCSCT_IEEE4:
        return 4;
    default:
        return 1;
    }
}

NCSEcwCellType fromGdalType(GDALDataType type)
{
    switch (type)
    {
    case GDT_UInt16:
        return NCSCT_UINT16;
    case GDT_UInt32:
        return NCSCT_UINT32;
    case GDT_Int16:
        return NCSCT_INT16;
    case GDT_Int32:
        return NCSCT_INT32;
    case GDT_Float32:
        return NCSCT_IEEE4;
    case GDT_Float64:
        return NCSCT_IEEE8;
    default:
        return NCSCT_UINT8;
    }
}

// colourOf() understands these words, so a colour read from one file can be handed on to another
// being written. Unlisted colours give the empty text, which colourOf() turns into undefined.
const char* describeColour(GDALColorInterp colour)
{
    switch (colour)
    {
    case GCI_GrayIndex:
        return "Grayscale";
    case GCI_RedBand:
        return "Red";
    case GCI_GreenBand:
        return "Green";
    case GCI_BlueBand:
        return "Blue";
    case GCI_AlphaBand:
        return "AllOpacity";
    default:
        return "";
    }
}

GDALColorInterp colourOf(const char* description)
{
    if (description == nullptr)
        return GCI_Undefined;
    if (std::strcmp(description, "Grayscale") == 0)
        return GCI_GrayIndex;
    if (std::strcmp(description, "Red") == 0)
        return GCI_RedBand;
    if (std::strcmp(description, "Green") == 0)
        return GCI_GreenBand;
    if (std::strcmp(description, "Blue") == 0)
        return GCI_BlueBand;
    // A description that contains "Opacity" anywhere counts as alpha, not just the "AllOpacity"
    // that describeColour() gives. Upper and lower case matter in these comparisons.
    if (std::strstr(description, "Opacity") != nullptr)
        return GCI_AlphaBand;
    return GCI_Undefined;
}

bool endsWith(const std::string& text, const std::string& end)
{
    if (text.size() < end.size())
        return false;
    return std::equal(end.rbegin(), end.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// Decides whether the samples can be coded with one bit. Alpha bands are passed over, as
// buildJp2Options() sets their depth by a separate option: a 1-bit band beside an 8-bit alpha band
// still qualifies.
bool allOneBit(const NCSFileViewFileInfoEx& info)
{
    if (info.nBands == 0 || info.pBands == nullptr)
        return false;
    for (UINT16 b = 0; b < info.nBands; ++b)
        if (info.pBands[b].nBits != 1 && colourOf(info.pBands[b].szDesc) != GCI_AlphaBand)
            return false;
    return true;
}

char* duplicate(const char* text) { return text == nullptr ? nullptr : NCSStrDup(text); }
} // namespace

// Open() and Write() need the JP2OpenJPEG driver, so the drivers have to be registered before
// either is used.
void NCSecwInit() { GDALAllRegister(); }

// A request for 0 bytes is raised to 1, since malloc(0) may return null and callers take null for
// a lack of memory. Blocks go back through NCSFree().
void* NCSMalloc(std::size_t size, bool clear)
{
    return clear ? std::calloc(size == 0 ? 1 : size, 1) : std::malloc(size == 0 ? 1 : size);
}

void NCSFree(void* block) { std::free(block); }

char* NCSStrDup(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(NCSMalloc(length, false));
    if (copy != nullptr)
        std::memcpy(copy, text, length);
    return copy;
}

// The path is lowered first, so "Map.ECW" is refused too. The stream prefixes count only at the
// very start and ".ecw" only at the end: "a.ecw.jp2" passes.
bool isRefusedLocation(const std::string& path)
{
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.rfind("ecwp://", 0) == 0 || lower.rfind("ecwps://", 0) == 0 ||
           endsWith(lower, ".ecw");
}

// Translates the description into creation options of the JP2OpenJPEG driver. QUALITY is the
// percentage of the uncompressed size to aim at: a rate of 20 gives 100 / 20, so "QUALITY=5", and
// a rate of 3 gives "QUALITY=33.3333". Rates below 2 select the reversible, lossless coding.
std::vector<std::string> buildJp2Options(const NCSFileViewFileInfoEx& info)
{
    std::vector<std::string> options;
    options.emplace_back("CODEC=JP2");
    if (info.nCompressionRate >= 2)
    {
        char quality[64];
        std::snprintf(quality, sizeof(quality), "QUALITY=%.6g", 100.0 / info.nCompressionRate);
        options.emplace_back(quality);
    }
    else
    {
        options.emplace_back("REVERSIBLE=YES");
        options.emplace_back("QUALITY=100");
    }
    bool alpha = false;
    for (UINT16 b = 0; info.pBands != nullptr && b < info.nBands; ++b)
        alpha = alpha || colourOf(info.pBands[b].szDesc) == GCI_AlphaBand;
    if (alpha)
    {
        // The opacity channel is coded with a single bit; Open() turns off the matching promotion
        // to 8 bit, so that it is read back as 0 and 1.
        options.emplace_back("ALPHA=YES");
        options.emplace_back("1BIT_ALPHA=YES");
    }
    if (allOneBit(info))
        options.emplace_back("NBITS=1");
    return options;
}

// A dataset whose pixels are pulled from the view's line supply while GDAL copies it: nothing
// of the image is held but the lines of the tile being served.
class LineSupplyBand : public GDALRasterBand
{
public:
    LineSupplyBand(LineSupplyDataset* dataset, int band, GDALDataType type);

    // The encoder writes the sRGB colour space only for bands that say red, green, blue.
    GDALColorInterp GetColorInterpretation() override { return m_colour; }
    CPLErr SetColorInterpretation(GDALColorInterp colour) override
    {
        m_colour = colour;
        return CE_None;
    }

protected:
    CPLErr IReadBlock(int blockX, int blockY, void* data) override;
    CPLErr IRasterIO(GDALRWFlag flag, int x, int y, int width, int height, void* data,
                     int bufferWidth, int bufferHeight, GDALDataType bufferType,
                     GSpacing pixelSpace, GSpacing lineSpace, GDALRasterIOExtraArg* extra) override;

private:
    GDALColorInterp m_colour = GCI_Undefined;
};

class LineSupplyDataset : public GDALDataset
{
public:
    LineSupplyDataset(CView& view, const NCSFileViewFileInfoEx& info) : m_view(view), m_info(info)
    {
        nRasterXSize = static_cast<int>(info.nSizeX);
        nRasterYSize = static_cast<int>(info.nSizeY);
        // Descriptions win over position: as soon as one band has a known colour, the bands take
        // theirs from the text. Only when none has one does an sRGB image of 3 bands get red,
        // green and blue by order, as GCI_RedBand + 0, + 1 and + 2 are consecutive values. A null
        // pBands leaves this false, so the loop below does not read it.
        bool described = false;
        for (int b = 0; info.pBands != nullptr && b < info.nBands; ++b)
            described = described || colourOf(info.pBands[b].szDesc) != GCI_Undefined;
        for (int b = 0; b < info.nBands; ++b)
        {
            auto* band = new LineSupplyBand(this, b + 1, readType(info.eCellType));
            if (described)
                band->SetColorInterpretation(colourOf(info.pBands[b].szDesc));
            // Three bands without a meaning of their own are the colour space's red, green, blue.
            else if (info.eColorSpace == NCSCS_sRGB && info.nBands == 3)
                band->SetColorInterpretation(static_cast<GDALColorInterp>(GCI_RedBand + b));
            SetBand(b + 1, band);
        }
        // Builds GDAL's six coefficients from origin, cell size and rotation. At 0 degrees the
        // cosine is 1 and the sine 0, so cells of 0.5 by -0.5 put 0.5 and -0.5 into [1] and [5]
        // and zero into [2] and [4].
        const double rotation = info.fCWRotationDegrees * PI / 180.0;
        const double c = std::cos(rotation);
        const double s = std::sin(rotation);
        m_transform[0] = info.fOriginX;
        m_transform[1] = c * info.fCellIncrementX;
        m_transform[2] = -s * info.fCellIncrementY;
        m_transform[3] = info.fOriginY;
        m_transform[4] = s * info.fCellIncrementX;
        m_transform[5] = c * info.fCellIncrementY;
        // From "EPSG:32632" the number after the prefix is imported. Other texts and codes that
        // GDAL cannot import leave the reference empty, and GetSpatialRef() then answers null.
        if (info.szProjection != nullptr && std::strncmp(info.szProjection, "EPSG:", 5) == 0)
        {
            m_reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (m_reference.importFromEPSG(std::atoi(info.szProjection + 5)) != OGRERR_NONE)
                m_reference.Clear();
        }
    }

    CPLErr GetGeoTransform(double* transform) override
    {
        std::copy(m_transform, m_transform + 6, transform);
        return CE_None;
    }
    const OGRSpatialReference* GetSpatialRef() const override
    {
        return m_reference.IsEmpty() ? nullptr : &m_reference;
    }

    // Serves lines y .. y + height - 1, columns x .. x + width - 1 of the requested bands. The
    // lines are fetched in batches of up to BATCH_BYTES: the source is read once per batch, not
    // once per line, so its readers (GDAL's worker threads among them) are woken once per batch.
    CPLErr serve(int x, int y, int width, int height, void* data, GDALDataType bufferType,
                 int bandCount, const int* bands, GSpacing pixelSpace, GSpacing lineSpace,
                 GSpacing bandSpace)
    {
        const std::size_t size = cellSize(m_info.eCellType);
        const UINT16 fileBands = m_info.nBands;
        const std::size_t lineBytes = size * static_cast<std::size_t>(width);
        // The number of lines that fit into BATCH_BYTES, counted over the bands of the file. A
        // tile 1024 wide with 3 bands of 8 bits needs 3072 bytes per line: 2730 lines would fit,
        // so a height of 1024 is the limit. At 100000 columns and 4 bands of 16 bits it is 10. A
        // line larger than the budget still gives 1.
        const int batch = static_cast<int>(
            std::clamp<std::size_t>(BATCH_BYTES / std::max<std::size_t>(lineBytes * fileBands, 1),
                                    1, static_cast<std::size_t>(std::max(height, 1))));
        try
        {
            // There is a buffer for each band of the file, even when GDAL asks for one band only,
            // because the view fills them all for a line. As members they keep their memory for
            // the next request.
            m_lines.resize(fileBands);
            for (auto& lines : m_lines)
                lines.resize(lineBytes * static_cast<std::size_t>(batch));
            m_wide.resize(static_cast<std::size_t>(width));
        }
        catch (const std::bad_alloc&)
        {
            CPLError(CE_Failure, CPLE_OutOfMemory, "No memory for a line of %d samples.", width);
            return CE_Failure;
        }
        std::vector<void*> pointers(fileBands);
        for (UINT16 b = 0; b < fileBands; ++b)
            pointers[b] = m_lines[b].data();
        // After a cancel the remaining lines are asked for one at a time, as a view without
        // batches would ask: the next read then stops where it always stopped.
        bool lineByLine = false;
        int line = y;
        while (line < y + height)
        {
            const int count = std::min(batch, y + height - line);
            if (!lineByLine && count > 1 &&
                m_view
                    .WriteReadLinesSection(static_cast<UINT32>(line), static_cast<UINT32>(count),
                                           static_cast<UINT32>(x), static_cast<UINT32>(width),
                                           pointers.data())
                    .Success())
            {
                for (int k = 0; k < count; ++k, ++line)
                {
                    deliver(line, y, x, width, data, bufferType, bandCount, bands, pixelSpace,
                            lineSpace, bandSpace, lineBytes * static_cast<std::size_t>(k));
                    if (m_view.WriteCancel())
                    {
                        lineByLine = true;
                        // The break skips the loop's own step, but this line has been delivered,
                        // so it is counted here.
                        ++line;
                        break;
                    }
                }
                continue;
            }
            // One line at a time: a view without batches, a failed batch (the failing line is
            // then the one that is reported) or the lines after a cancel.
            for (const int end = line + count; line < end; ++line)
            {
                const CError error =
                    m_view.WriteReadLineSection(static_cast<UINT32>(line), static_cast<UINT32>(x),
                                                static_cast<UINT32>(width), pointers.data());
                if (!error.Success())
                {
                    CPLError(CE_Failure, CPLE_AppDefined, "Line %d of the source couldn't be read.",
                             line);
                    return CE_Failure;
                }
                deliver(line, y, x, width, data, bufferType, bandCount, bands, pixelSpace,
                        lineSpace, bandSpace, 0);
            }
        }
        // The encoder goes through the tiles row by row, each row from left to right: after the
        // right-most tile of a row its lines are not asked for again, after any other tile its
        // columns.
        if (x + width == nRasterXSize && height > 0)
            m_view.WriteLinesDone(static_cast<UINT32>(y + height - 1));
        else if (height > 0)
            m_view.WriteColumnsDone(static_cast<UINT32>(y), static_cast<UINT32>(y + height - 1),
                                    static_cast<UINT32>(x), static_cast<UINT32>(x + width));
        return CE_None;
    }

protected:
    CPLErr IRasterIO(GDALRWFlag flag, int x, int y, int width, int height, void* data,
                     int bufferWidth, int bufferHeight, GDALDataType bufferType, int bandCount,
                     int* bands, GSpacing pixelSpace, GSpacing lineSpace, GSpacing bandSpace,
                     GDALRasterIOExtraArg* extra) override
    {
        if (flag != GF_Read)
            return CE_Failure;
        // serve() copies samples one to one, so a request that scales goes to GDAL's general
        // implementation.
        if (bufferWidth != width || bufferHeight != height)
            return GDALDataset::IRasterIO(flag, x, y, width, height, data, bufferWidth,
                                          bufferHeight, bufferType, bandCount, bands, pixelSpace,
                                          lineSpace, bandSpace, extra);
        return serve(x, y, width, height, data, bufferType, bandCount, bands, pixelSpace, lineSpace,
                     bandSpace);
    }

private:
    // At most this many bytes of lines are asked for at once: enough to read a tile of the
    // encoder in one go, and bounded whatever the image's size.
    static constexpr std::size_t BATCH_BYTES = std::size_t(8) << 20;

    // Copies the line held at offset of each band's lines into the caller's buffer, whose first
    // line is firstLine; a line is complete when the tile at the right edge has been served.
    void deliver(int line, int firstLine, int x, int width, void* data, GDALDataType bufferType,
                 int bandCount, const int* bands, GSpacing pixelSpace, GSpacing lineSpace,
                 GSpacing bandSpace, std::size_t offset)
    {
        const GDALDataType type = readType(m_info.eCellType);
        for (int i = 0; i < bandCount; ++i)
        {
            // GDAL numbers bands from 1, the held lines from 0. The spacings are byte distances
            // chosen by the caller, so the same copy fills pixel-, line- and band-interleaved
            // buffers.
            const int b = bands[i] - 1;
            GByte* target =
                static_cast<GByte*>(data) + i * bandSpace + (line - firstLine) * lineSpace;
            GByte* held = m_lines[static_cast<std::size_t>(b)].data() + offset;
            const void* source = held;
            if (m_info.eCellType == NCSCT_INT8)
            {
                // readType() has announced these bands as Int16, so the signed bytes are widened
                // here: the byte 0xFF becomes -1, not 255.
                const auto* signedBytes = reinterpret_cast<const INT8*>(held);
                for (int k = 0; k < width; ++k)
                    m_wide[static_cast<std::size_t>(k)] = signedBytes[k];
                source = m_wide.data();
            }
            else if (m_info.eCellType == NCSCT_UINT8 && m_info.pBands != nullptr &&
                     m_info.pBands[b].nBits == 1)
            {
                // A one-bit band may hold only 0 and 1, so a mask that marks its pixels with 255
                // is reduced to 1. This happens in the held line itself, which the next read
                // overwrites.
                for (int k = 0; k < width; ++k)
                    held[k] = held[k] > 1 ? 1 : held[k];
            }
            GDALCopyWords(source, type, GDALGetDataTypeSizeBytes(type), target, bufferType,
                          static_cast<int>(pixelSpace), width);
        }
        if (x + width == nRasterXSize)
            m_view.WriteStatus(static_cast<UINT32>(line));
    }

    // The view and its description are held by reference: both must outlive the dataset, and the
    // description must not change while GDAL copies.
    CView& m_view;
    const NCSFileViewFileInfoEx& m_info;
    double m_transform[6] = {0, 1, 0, 0, 0, 1};
    OGRSpatialReference m_reference;
    std::vector<std::vector<GByte>> m_lines;
    std::vector<GInt16> m_wide;
};

// Copies the size from the dataset, which therefore has to set its own before it creates bands. A
// block is one line of the full width.
LineSupplyBand::LineSupplyBand(LineSupplyDataset* dataset, int band, GDALDataType type)
{
    poDS = dataset;
    nBand = band;
    eDataType = type;
    nRasterXSize = dataset->GetRasterXSize();
    nRasterYSize = dataset->GetRasterYSize();
    nBlockXSize = nRasterXSize;
    nBlockYSize = 1;
}

// Serves one band, yet the view supplies the line for the file's bands. Reading band after band
// this way can ask for the same line once per band, which the dataset's IRasterIO() avoids by
// serving the bands together.
CPLErr LineSupplyBand::IReadBlock(int, int blockY, void* data)
{
    const int size = GDALGetDataTypeSizeBytes(eDataType);
    return static_cast<LineSupplyDataset*>(poDS)->serve(
        0, blockY, nRasterXSize, 1, data, eDataType, 1, &nBand, size,
        static_cast<GSpacing>(size) * nRasterXSize, 0);
}

CPLErr LineSupplyBand::IRasterIO(GDALRWFlag flag, int x, int y, int width, int height, void* data,
                                 int bufferWidth, int bufferHeight, GDALDataType bufferType,
                                 GSpacing pixelSpace, GSpacing lineSpace,
                                 GDALRasterIOExtraArg* extra)
{
    if (flag != GF_Read)
        return CE_Failure;
    if (bufferWidth != width || bufferHeight != height)
        return GDALRasterBand::IRasterIO(flag, x, y, width, height, data, bufferWidth, bufferHeight,
                                         bufferType, pixelSpace, lineSpace, extra);
    return static_cast<LineSupplyDataset*>(poDS)->serve(x, y, width, height, data, bufferType, 1,
                                                        &nBand, pixelSpace, lineSpace, 0);
}

CView::CView() = default;

CView::~CView()
{
    Close(true);
    freeFileInfo(m_writeInfo);
    freeFileInfo(m_readInfo);
}

// Frees the texts and the band array, which must come from NCSMalloc() or NCSStrDup(), and resets
// the structure. A second call then finds null pointers and does nothing; the destructor relies on
// this, as Close() has already emptied m_readInfo.
void CView::freeFileInfo(NCSFileViewFileInfoEx& info)
{
    for (UINT16 b = 0; info.pBands != nullptr && b < info.nBands; ++b)
        NCSFree(info.pBands[b].szDesc);
    NCSFree(info.pBands);
    NCSFree(info.szDatum);
    NCSFree(info.szProjection);
    info = NCSFileViewFileInfoEx();
}

void CView::SetParameter(const char*, bool) {}

CError CView::Open(const CString& path, bool, bool write)
{
    // An earlier file is given up even if this call fails.
    Close(true);
    m_path = path.a_str();
    // ECW files and ECWP streams are never handed to GDAL or the network.
    if (m_path.empty() || isRefusedLocation(m_path))
        return NCS_UNSUPPORTED_FORMAT;
    if (write)
    {
        // Opening for writing creates no file: it needs only the description from SetFileInfo(),
        // and Write() produces the output.
        if (!m_haveWriteInfo)
            return NCS_INVALID_PARAMETER;
        m_writing = true;
        return NCS_SUCCESS;
    }
    // GDAL would take such names for its virtual file systems or for a remote source.
    if (m_path.rfind("/vsi", 0) == 0 || m_path.find("://") != std::string::npos)
        return NCS_FILE_OPEN_FAILED;
    // No other driver may try the file, so another format fails to open whatever its extension.
    static const char* const drivers[] = {"JP2OpenJPEG", nullptr};
    static const char* const options[] = {"1BIT_ALPHA_PROMOTION=NO", nullptr};
    m_dataset = GDALDataset::FromHandle(
        GDALOpenEx(m_path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, options, nullptr));
    if (m_dataset == nullptr)
        return NCS_FILE_OPEN_FAILED;
    return NCS_SUCCESS;
}

// Ends reading or writing and writes nothing itself. The description given to SetFileInfo() is
// kept for a later Open(); the one that GetFileInfo() returned for a file being read is freed, so
// pointers to it end here.
CError CView::Close(bool)
{
    CError result;
    if (m_dataset != nullptr)
    {
        GDALClose(m_dataset);
        m_dataset = nullptr;
    }
    m_writing = false;
    freeFileInfo(m_readInfo);
    return result;
}

// While writing, this is the view's own copy of the description; while reading, it is rebuilt from
// the dataset on each call. The view keeps ownership, and a pointer obtained while reading lasts
// only until the next call, Open() or Close().
NCSFileViewFileInfoEx* CView::GetFileInfo()
{
    if (m_writing)
        return m_haveWriteInfo ? &m_writeInfo : nullptr;
    if (m_dataset == nullptr || m_dataset->GetRasterCount() < 1)
        return nullptr;
    freeFileInfo(m_readInfo);
    NCSFileViewFileInfoEx& info = m_readInfo;
    info.nSizeX = static_cast<UINT32>(m_dataset->GetRasterXSize());
    info.nSizeY = static_cast<UINT32>(m_dataset->GetRasterYSize());
    info.nBands = static_cast<UINT16>(m_dataset->GetRasterCount());
    GDALRasterBand* first = m_dataset->GetRasterBand(1);
    info.eCellType = fromGdalType(first->GetRasterDataType());
    double g[6] = {0, 1, 0, 0, 0, 1};
    m_dataset->GetGeoTransform(g);
    const UTILITIES::GridAxes axes = UTILITIES::decomposeGeoTransform(g);
    info.fOriginX = g[0];
    info.fOriginY = g[3];
    info.fCellIncrementX = axes.pixelSizeX;
    info.fCellIncrementY = axes.pixelSizeY;
    info.fCWRotationDegrees = axes.rotation * 180.0 / PI;
    info.eCellSizeUnits = ECW_CELL_UNITS_METERS;
    if (const OGRSpatialReference* reference = m_dataset->GetSpatialRef())
    {
        if (reference->IsGeographic())
            info.eCellSizeUnits = ECW_CELL_UNITS_DEGREES;
        else
        {
            const double metres = reference->GetLinearUnits(nullptr);
            // The wide tolerance for feet also takes in the US survey foot, about 0.3048006 m.
            // Kilometres, at 1000, give unknown.
            info.eCellSizeUnits = std::fabs(metres - 1.0) < 1e-9      ? ECW_CELL_UNITS_METERS
                                  : std::fabs(metres - 0.3048) < 1e-3 ? ECW_CELL_UNITS_FEET
                                                                      : ECW_CELL_UNITS_UNKNOWN;
        }
    }
    info.pBands =
        static_cast<NCSFileBandInfo*>(NCSMalloc(sizeof(NCSFileBandInfo) * info.nBands, true));
    for (UINT16 b = 0; info.pBands != nullptr && b < info.nBands; ++b)
    {
        GDALRasterBand* band = m_dataset->GetRasterBand(b + 1);
        // The size of the type GDAL delivers, not the depth stored in the file: a one-bit band is
        // read as Byte and reports 8.
        info.pBands[b].nBits =
            static_cast<UINT8>(GDALGetDataTypeSizeBits(band->GetRasterDataType()));
        info.pBands[b].bSigned = GDALDataTypeIsSigned(band->GetRasterDataType()) != 0;
        info.pBands[b].szDesc = NCSStrDup(describeColour(band->GetColorInterpretation()));
    }
    return &info;
}

CError CView::SetFileInfo(const NCSFileViewFileInfoEx& info)
{
    if (info.nBands == 0 || info.nSizeX == 0 || info.nSizeY == 0 || info.pBands == nullptr)
        return NCS_INVALID_PARAMETER;
    freeFileInfo(m_writeInfo);
    // This also copies the caller's pointers; the lines below replace them by copies, so the
    // caller keeps its own texts and band array.
    m_writeInfo = info;
    m_writeInfo.szDatum = duplicate(info.szDatum);
    m_writeInfo.szProjection = duplicate(info.szProjection);
    m_writeInfo.pBands =
        static_cast<NCSFileBandInfo*>(NCSMalloc(sizeof(NCSFileBandInfo) * info.nBands, true));
    if (m_writeInfo.pBands == nullptr)
    {
        m_writeInfo.nBands = 0;
        return NCS_COULDNT_ALLOC_MEMORY;
    }
    for (UINT16 b = 0; b < info.nBands; ++b)
    {
        m_writeInfo.pBands[b] = info.pBands[b];
        m_writeInfo.pBands[b].szDesc = duplicate(info.pBands[b].szDesc);
    }
    m_haveWriteInfo = true;
    return NCS_SUCCESS;
}

// Sets the window in pixels of the file, both corners included: 0 to 99 is 100 columns. sizeX and
// sizeY are the size handed out, so a window of 100 by 100 with a size of 50 by 50 is halved on
// reading. The last four values are ignored. On success reading starts again at the view's first
// line.
CError CView::SetView(UINT32 bandCount, UINT32* bandList, UINT32 topLeftX, UINT32 topLeftY,
                      UINT32 bottomRightX, UINT32 bottomRightY, UINT32 sizeX, UINT32 sizeY, double,
                      double, double, double)
{
    if (m_dataset == nullptr)
        return NCS_FILE_NOT_OPEN;
    const auto width = static_cast<UINT32>(m_dataset->GetRasterXSize());
    const auto height = static_cast<UINT32>(m_dataset->GetRasterYSize());
    if (bandCount == 0 || bandList == nullptr || sizeX == 0 || sizeY == 0 ||
        bottomRightX < topLeftX || bottomRightY < topLeftY || bottomRightX >= width ||
        bottomRightY >= height)
        return NCS_INVALID_PARAMETER;
    m_viewBands.clear();
    for (UINT32 i = 0; i < bandCount; ++i)
    {
        if (bandList[i] >= static_cast<UINT32>(m_dataset->GetRasterCount()))
            return NCS_INVALID_PARAMETER;
        // The list counts bands from 0, GDAL from 1.
        m_viewBands.push_back(static_cast<int>(bandList[i]) + 1);
    }
    m_viewX0 = topLeftX;
    m_viewY0 = topLeftY;
    m_viewWidth = bottomRightX - topLeftX + 1;
    m_viewHeight = bottomRightY - topLeftY + 1;
    m_viewSizeX = sizeX;
    m_viewSizeY = sizeY;
    m_nextLine = 0;
    return NCS_SUCCESS;
}

// Reads the view's next line into one buffer per chosen band, in the order of the list given to
// SetView(); a buffer must hold m_viewSizeX samples of gdalType. GDAL converts the samples to that
// type and fits the columns by nearest neighbour. The call fails when no band is chosen or
// m_viewSizeY lines have been read.
NCSReadStatus CView::readLine(void** lines, int gdalType)
{
    if (m_dataset == nullptr || m_viewBands.empty() || m_nextLine >= m_viewSizeY)
        return NCSECW_READ_FAILED;
    // The view's line n samples the window's row at the centre of its share of the window.
    const double step = static_cast<double>(m_viewHeight) / m_viewSizeY;
    auto row = static_cast<UINT32>((m_nextLine + 0.5) * step);
    row = std::min(row, m_viewHeight - 1);
    // Counted before reading, so the next call goes on to the following line even if this one
    // fails.
    ++m_nextLine;
    const auto type = static_cast<GDALDataType>(gdalType);
    for (std::size_t i = 0; i < m_viewBands.size(); ++i)
    {
        GDALRasterBand* band = m_dataset->GetRasterBand(m_viewBands[i]);
        if (band == nullptr ||
            band->RasterIO(GF_Read, static_cast<int>(m_viewX0), static_cast<int>(m_viewY0 + row),
                           static_cast<int>(m_viewWidth), 1, lines[i],
                           static_cast<int>(m_viewSizeX), 1, type, 0, 0, nullptr) != CE_None)
            return NCSECW_READ_FAILED;
    }
    return NCSECW_READ_OK;
}

// The overloads differ in the type asked of GDAL, which must match the caller's buffers; the
// file's own type may be another.
NCSReadStatus CView::ReadLineBIL(UINT8** lines)
{
    return readLine(reinterpret_cast<void**>(lines), GDT_Byte);
}
NCSReadStatus CView::ReadLineBIL(INT8** lines)
{
    // Signed bytes are read as the bytes they are stored as.
    return readLine(reinterpret_cast<void**>(lines), GDT_Byte);
}
NCSReadStatus CView::ReadLineBIL(UINT16** lines)
{
    return readLine(reinterpret_cast<void**>(lines), GDT_UInt16);
}
NCSReadStatus CView::ReadLineBIL(INT16** lines)
{
    return readLine(reinterpret_cast<void**>(lines), GDT_Int16);
}
NCSReadStatus CView::ReadLineBIL(UINT32** lines)
{
    return readLine(reinterpret_cast<void**>(lines), GDT_UInt32);
}
NCSReadStatus CView::ReadLineBIL(INT32** lines)
{
    return readLine(reinterpret_cast<void**>(lines), GDT_Int32);
}
NCSReadStatus CView::ReadLineBIL(IEEE4** lines)
{
    return readLine(reinterpret_cast<void**>(lines), GDT_Float32);
}

INT32 CView::GetEPSGCode()
{
    if (m_dataset == nullptr)
        return 0;
    const OGRSpatialReference* reference = m_dataset->GetSpatialRef();
    if (reference == nullptr || reference->IsEmpty())
        return 0;
    // AutoIdentifyEPSG() changes the object it works on, so it gets a copy and the dataset's
    // reference stays as it is.
    OGRSpatialReference copy(*reference);
    copy.AutoIdentifyEPSG();
    const char* authority = copy.GetAuthorityName(nullptr);
    const char* code = copy.GetAuthorityCode(nullptr);
    if (authority != nullptr && code != nullptr && EQUAL(authority, "EPSG"))
        return std::atoi(code);
    return 0;
}

// Drops the blocks GDAL caches for the dataset. They are read again on demand, so the view keeps
// its place.
void CView::ReleaseCachedBlocks()
{
    if (m_dataset != nullptr)
        m_dataset->FlushCache(false);
}

NCSReadStatus CView::RefreshUpdateEx(NCSFileViewSetInfo*) { return NCSECW_READ_OK; }

// Supplies no line. A view that writes has to provide its pixels through this method or
// WriteReadLineSection(); otherwise serve() reports the line as unreadable.
CError CView::WriteReadLine(UINT32, void**) { return NCS_INPUT_SIZE_EXCEEDED; }

// A refusal does not end the copy: serve() then asks for the lines one at a time.
CError CView::WriteReadLinesSection(UINT32, UINT32, UINT32, UINT32, void**)
{
    return NCS_INPUT_SIZE_EXCEEDED;
}

// Cuts a section out of the whole line that WriteReadLine() supplies. With 16-bit samples, columns
// 1024 to 2047 are the 2048 bytes from byte 2048 on. The section must lie within nSizeX, and
// inputArray needs a buffer for each band of the file. The line is fetched anew on each call, so
// an image 4 tiles wide has it read 4 times.
CError CView::WriteReadLineSection(UINT32 line, UINT32 firstColumn, UINT32 columns,
                                   void** inputArray)
{
    const std::size_t size = cellSize(m_writeInfo.eCellType);
    std::vector<std::vector<UINT8>> whole(m_writeInfo.nBands,
                                          std::vector<UINT8>(size * m_writeInfo.nSizeX));
    std::vector<void*> pointers;
    for (auto& band : whole)
        pointers.push_back(band.data());
    CError error = WriteReadLine(line, pointers.data());
    if (!error.Success())
        return error;
    for (std::size_t b = 0; b < whole.size(); ++b)
        std::memcpy(inputArray[b], whole[b].data() + size * firstColumn, size * columns);
    return NCS_SUCCESS;
}

void CView::WriteStatus(UINT32) {}

void CView::WriteLinesDone(UINT32) {}

// The lines come as first and last, the columns as first and one past the last: a tile at column
// 1024 that is 1024 wide gives 1024 and 2048.
void CView::WriteColumnsDone(UINT32, UINT32, UINT32, UINT32) {}

// Asked after each line of a batch, by GDAL's progress callback and once more after the copy. An
// answer of true has to stay true, or Write() would report the stopped copy as a failure.
bool CView::WriteCancel() { return false; }

CError CView::Write()
{
    m_writtenPath.clear();
    m_writeFailure.clear();
    if (!m_writing || !m_haveWriteInfo)
        return NCS_FILE_NOT_OPEN;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("JP2OpenJPEG");
    if (driver == nullptr)
    {
        m_writeFailure = "GDAL's JP2OpenJPEG driver is missing";
        return NCS_UNSUPPORTED_FORMAT;
    }

    // The file is written under a temporary name beside the target and published when complete.
    std::string temporary;
    // Only the name is needed: the descriptor is closed at once, and GDAL opens the file by its
    // path.
    const int fd = UTILITIES::createTemporaryFor(m_path, temporary);
    if (fd < 0)
    {
        m_writeFailure = UTILITIES::describeSystemError(errno);
        return NCS_FILEIO_ERROR;
    }
    ::close(fd);
    // Removes the temporary file on each way out of Write() unless publishing has succeeded. It
    // refers to the string declared above, which therefore has to outlive it.
    struct RemoveUnlessPublished
    {
        const std::string& path;
        bool published = false;
        ~RemoveUnlessPublished()
        {
            if (!published)
                ::unlink(path.c_str());
        }
    } guard{temporary};

    CPLStringList options;
    for (const std::string& option : buildJp2Options(m_writeInfo))
        options.AddString(option.c_str());

    LineSupplyDataset source(*this, m_writeInfo);
    auto progress = [](double, const char*, void* view) -> int
    { return static_cast<CView*>(view)->WriteCancel() ? FALSE : TRUE; };
    CPLErrorReset();
    errno = 0;
    GDALDataset* copy =
        driver->CreateCopy(temporary.c_str(), &source, FALSE, options.List(), progress, this);
    // Taken at once, before a later call can change errno.
    int error = errno;
    bool ok = copy != nullptr;
    if (copy != nullptr)
    {
        // Closing writes out what is left of the file, and a failure there is read from GDAL's
        // last error. It is cleared first so that an older message is not taken for one.
        CPLErrorReset();
        errno = 0;
        GDALClose(copy);
        ok = CPLGetLastErrorType() != CE_Failure;
        if (!ok)
            error = errno;
    }
    // This comes before the test for failure, since a cancelled copy can fail as well and would be
    // reported as an input/output error. A copy that was completed in spite of the cancel is
    // dropped too.
    if (WriteCancel())
    {
        m_writeFailure = "the compression was cancelled";
        return NCS_WRITE_CANCELLED;
    }
    if (!ok)
    {
        // A full disk or a quota shows only in errno or in the free blocks; GDAL's own text
        // then says little.
        struct statvfs space
        {
        };
        if (error != EDQUOT && error != EFBIG && ::statvfs(temporary.c_str(), &space) == 0 &&
            space.f_bavail == 0)
            error = ENOSPC;
        const bool systemFault = error == ENOSPC || error == EDQUOT || error == EFBIG ||
                                 error == EIO || error == EROFS || error == EACCES;
        const std::string gdalText = CPLGetLastErrorMsg();
        // The system's text is used for the faults listed above and when GDAL has none; if errno
        // is 0 as well, EIO stands in. With another errno, such as ENOENT, GDAL's text is
        // preferred.
        m_writeFailure = (systemFault || gdalText.empty()
                              ? UTILITIES::describeSystemError(error == 0 ? EIO : error)
                              : gdalText);
        return NCS_FILEIO_ERROR;
    }
    // The finished file takes its final name only here, after the copy has been closed and
    // checked, so a failed or cancelled run does not reach this step.
    if (!UTILITIES::publishTemporary(temporary, m_path, m_numbered, m_writtenPath))
    {
        m_writeFailure = UTILITIES::describeSystemError(errno);
        return NCS_FILEIO_ERROR;
    }
    guard.published = true;
    return NCS_SUCCESS;
}
} // namespace NCS
