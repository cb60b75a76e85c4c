/*
 * Reads ECW and JPEG 2000 images and writes JPEG 2000 through the NCS view that ECWImage derives
 * from. Opening fills the image description from the view's file info, and setDataType() picks the
 * row reader that readBlock() calls through a member pointer. For export, createFile() fills the
 * file info and opens the view for writing; writeImage() then sets up line buffers and ratios and
 * calls Write(), whose callbacks pull source blocks, run the pixel modifier and hand over rows.
 * closeFile() drops the band list, row pointers and reader, so these must be set again before the
 * next read.
 */
#include "ECWImage.h"

#include "DataTypes.h"
#include "GdalEnvironment.h"
#include "GeoHelper.h"
#include "utilities/FileName.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace IMAGING
{
const UTILITIES::String ECWImage::TYPE_NAME = UTXT("ECWImage");

namespace
{
constexpr double PI = 3.14159265358979323846;

// The prefix has seven characters, which is what substr takes; a shorter location simply compares
// unequal. Case is ignored.
bool startsWithStream(const UTILITIES::String& location)
{
    UTILITIES::String lower = location.substr(0, 7);
    UTILITIES::toLower(lower);
    return lower == UTXT("ecwp://");
}

// The address part of a stream location: one part, or address, user and password.
bool streamAddress(const UTILITIES::String& location, UTILITIES::String& address)
{
    UTILITIES::StringList parts;
    UTILITIES::split(location, parts, UTXT("|"));
    // Two parts, an address and a user without a password, are refused just like four or more.
    if (parts.size() != 1 && parts.size() != 3)
        return false;
    address = parts.front();
    return true;
}

// For a stream the user and password are split off first, so that a dot in the password can't be
// taken for the start of an extension. A malformed stream location gives an empty extension.
UTILITIES::String lowerExtension(const UTILITIES::String& location)
{
    UTILITIES::String extension;
    if (startsWithStream(location))
    {
        UTILITIES::String address;
        if (streamAddress(location, address))
            extension = UTILITIES::FileName(address).getExtension();
    }
    else
        extension = UTILITIES::FileName(location).getExtension();
    UTILITIES::toLower(extension);
    return extension;
}

// Cell types without a case of their own, the unsigned byte among them, are treated as unsigned 8
// bit.
DataType fromCellType(NCS::NCSEcwCellType type)
{
    switch (type)
    {
    case NCS::NCSCT_UINT16:
        return DT_UNSIGNED_16BIT;
    case NCS::NCSCT_UINT32:
        return DT_UNSIGNED_32BIT;
    case NCS::NCSCT_INT8:
        return DT_SIGNED_8BIT;
    case NCS::NCSCT_INT16:
        return DT_SIGNED_16BIT;
    case NCS::NCSCT_INT32:
        return DT_SIGNED_32BIT;
    case NCS::NCSCT_IEEE4:
        return DT_FLOAT_32BIT;
    default:
        return DT_UNSIGNED_8BIT;
    }
}

// The reverse of fromCellType(), except that a 1-bit type becomes a byte cell: its samples travel
// as whole bytes, and the true depth is recorded by bitsOf().
NCS::NCSEcwCellType toCellType(DataType type)
{
    switch (type)
    {
    case DT_SIGNED_8BIT:
        return NCS::NCSCT_INT8;
    case DT_UNSIGNED_16BIT:
        return NCS::NCSCT_UINT16;
    case DT_SIGNED_16BIT:
        return NCS::NCSCT_INT16;
    case DT_UNSIGNED_32BIT:
        return NCS::NCSCT_UINT32;
    case DT_SIGNED_32BIT:
        return NCS::NCSCT_INT32;
    case DT_FLOAT_32BIT:
        return NCS::NCSCT_IEEE4;
    default:
        return NCS::NCSCT_UINT8;
    }
}

// Sets just the depth and sign of the band. Float counts as 32 signed bits here; what tells it
// from a signed integer is the cell type set from toCellType().
void bitsOf(DataType type, NCS::NCSFileBandInfo& band)
{
    switch (type)
    {
    case DT_UNSIGNED_1BIT:
        band.nBits = 1;
        band.bSigned = false;
        break;
    case DT_SIGNED_8BIT:
        band.nBits = 8;
        band.bSigned = true;
        break;
    case DT_UNSIGNED_16BIT:
        band.nBits = 16;
        band.bSigned = false;
        break;
    case DT_SIGNED_16BIT:
        band.nBits = 16;
        band.bSigned = true;
        break;
    case DT_UNSIGNED_32BIT:
        band.nBits = 32;
        band.bSigned = false;
        break;
    case DT_SIGNED_32BIT:
    case DT_FLOAT_32BIT:
        band.nBits = 32;
        band.bSigned = true;
        break;
    default:
        band.nBits = 8;
        band.bSigned = false;
    }
}

// These texts are stored in the file and read back by decode(), so both functions must change
// together. An unset or other interpretation becomes an empty text, which decode() turns into
// CI_UNDEFINED.
const char* describe(const UTILITIES::ItemTemplate<ColorInterpretation>& colour)
{
    if (!colour.m_isSet)
        return "";
    switch (colour.m_value)
    {
    case CI_GREY:
        return "Grayscale";
    case CI_RED:
        return "Red";
    case CI_GREEN:
        return "Green";
    case CI_BLUE:
        return "Blue";
    case CI_ALPHA:
        return "AllOpacity";
    default:
        return "";
    }
}

ColorInterpretation decode(const char* description)
{
    if (description == nullptr)
        return CI_UNDEFINED;
    if (std::strcmp(description, "Grayscale") == 0)
        return CI_GREY;
    if (std::strcmp(description, "Red") == 0)
        return CI_RED;
    if (std::strcmp(description, "Green") == 0)
        return CI_GREEN;
    if (std::strcmp(description, "Blue") == 0)
        return CI_BLUE;
    // A substring is enough for alpha: "AllOpacity" as written by describe() matches, and so does
    // another text containing "Opacity". The comparison is case-sensitive, as are the exact ones
    // above.
    if (std::strstr(description, "Opacity") != nullptr)
        return CI_ALPHA;
    return CI_UNDEFINED;
}

// The codes 0, 1 and 2 are the ones createFile() translates back to cell units; 255 marks a unit
// that has no counterpart.
MapUnit mapUnitOf(NCS::CellSizeUnits unit)
{
    switch (unit)
    {
    case NCS::ECW_CELL_UNITS_METERS:
        return 0;
    case NCS::ECW_CELL_UNITS_DEGREES:
        return 1;
    case NCS::ECW_CELL_UNITS_FEET:
        return 2;
    default:
        return 255;
    }
}

// Division alone would give 0 bytes for the 1-bit type, whose samples occupy a byte each in the
// line buffers. 16 bits give 2, 32 bits give 4.
std::size_t bytesPerSample(DataType type)
{
    bool isSigned = false;
    const unsigned int bits = getDataTypeBitDepth(type, isSigned);
    return bits < 8 ? 1 : bits / 8;
}

// Holds the lines written to it until passOn hands them, in order and at their levels, to the
// protocol it stands in for.
class HeldProtocol : public UTILITIES::Protocol
{
public:
    // Takes over the target's level, so code that asks for the level before writing gets the same
    // answer as from the real protocol. The target is not owned and may be null.
    explicit HeldProtocol(UTILITIES::Protocol* target) : m_target(target)
    {
        if (m_target != nullptr)
            setLevel(m_target->getLevel());
    }

    UTILITIES::Protocol* target() const { return m_target; }

    void writeLine(const std::string& text) override { m_lines.push_back({text, {}, false, 0}); }
    void writeLine(const std::wstring& text) override { m_lines.push_back({{}, text, true, 0}); }
    void writeLine(const std::string& text, unsigned int level) override
    {
        // Shifted by one because 0 marks a line written without a level: level 0 is stored as 1
        // and handed on as 0 again.
        m_lines.push_back({text, {}, false, level + 1});
    }
    void writeLine(const std::wstring& text, unsigned int level) override
    {
        m_lines.push_back({{}, text, true, level + 1});
    }
    using UTILITIES::Protocol::writeLine;

    // Replays each line through the overload it came in by, narrow or wide, with or without level.
    // The list is emptied afterwards, so a second call doesn't repeat the lines; without a target
    // it does nothing.
    void passOn()
    {
        if (m_target == nullptr)
            return;
        for (const Line& line : m_lines)
        {
            if (line.levelPlusOne == 0 && line.wide)
                m_target->writeLine(line.wideText);
            else if (line.levelPlusOne == 0)
                m_target->writeLine(line.text);
            else if (line.wide)
                m_target->writeLine(line.wideText, line.levelPlusOne - 1);
            else
                m_target->writeLine(line.text, line.levelPlusOne - 1);
        }
        m_lines.clear();
    }

private:
    struct Line
    {
        std::string text;
        std::wstring wideText;
        bool wide;
        unsigned int levelPlusOne; // 0: written without a level
    };
    UTILITIES::Protocol* m_target;
    std::vector<Line> m_lines;
};

// The default of 10 lies within the validator's bounds of 1 and 10000. createFile() copes on its
// own with an empty or out-of-range text, so it doesn't rely on the validator.
void addRateItem(ImageFormat& format, const UTILITIES::Char* name, const UTILITIES::Char* label,
                 const UTILITIES::Char* description)
{
    format.getSettings().addItem(name, 1, label, UTXT("10"), description, false, false, false,
                                 UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE,
                                                            true, {UTXT("1"), UTXT("10000")}));
}
} // namespace

// Meant for text that goes into messages. The cut at the first bar is made only if the location
// also contains a scheme separator; a local path with a bar in its name comes back whole.
UTILITIES::String withoutCredentials(const UTILITIES::String& location)
{
    const auto bar = location.find(UTXT('|'));
    if (bar == UTILITIES::String::npos || location.find(UTXT("://")) == UTILITIES::String::npos)
        return location;
    return location.substr(0, bar);
}

ECWImage::ECWImage() : ECWImage(RegistryPrototype())
{
    static std::once_flag initialised;
    // Runs the two initialisers once per process. Other threads constructing an image at the same
    // time wait here until they have finished.
    std::call_once(initialised,
                   []
                   {
                       initGdal();
                       NCS::NCSecwInit();
                   });
}

// Calls neither library initialiser, so a registry can hold a prototype without starting GDAL. The
// default constructor delegates here first and initialises afterwards.
ECWImage::ECWImage(RegistryPrototype) : Image(TYPE_NAME, UTXT("ERDAS ECW/JPEG2000 library")) {}

// Starts with a fresh view: the open file, row pointers, source and line buffers are not taken
// over. The band selection is applied anew so that the copy allocates its own m_bandList; a copied
// pointer would be freed by both objects.
ECWImage::ECWImage(const ECWImage& other) : Image(other), NCS::CView()
{
    m_colorSpace = other.m_colorSpace;
    m_lineCopier = &ECWImage::copyOutputLine;
    setBandSelection(other.getImageInfo().getBandSelection());
}

// Closes the view before letting go of the source and the line buffers, because the view's write
// callbacks work on them.
ECWImage::~ECWImage()
{
    closeFile();
    m_source.reset();
    m_inputLine.reset();
    m_outputLine.reset();
}

Image* ECWImage::clone() const { return new ECWImage(*this); }

// The null left behind matters: readBlock() tests it before handing the list to the view.
void ECWImage::freeBandList()
{
    NCS::NCSFree(m_bandList);
    m_bandList = nullptr;
}

void ECWImage::setBandSelection(const ImageInfo::BandSelection& selection)
{
    Image::setBandSelection(selection);
    freeBandList();
    // Read back from the image info rather than from the argument, so the list follows what the
    // base class has stored.
    const auto& selected = getImageInfo().getBandSelection();
    if (selected.empty())
        return;
    // Comes from the library's allocator because freeBandList() returns it with NCSFree. If the
    // allocation fails the pointer stays null and the next readBlock() refuses.
    m_bandList =
        static_cast<NCS::UINT32*>(NCS::NCSMalloc(sizeof(NCS::UINT32) * selected.size(), false));
    if (m_bandList == nullptr)
        return;
    for (std::size_t i = 0; i < selected.size(); ++i)
        m_bandList[i] = selected[i];
}

void ECWImage::getImportFormats(FormatList& formats)
{
    formats.push_back(createFormat(UTXT("ecw"), UTXT("ECW Images"), UTXT("ecw")));
    formats.push_back(createFormat(UTXT("jp2"), UTXT("JPEG2000 Images"), UTXT("jp2")));
}

void ECWImage::getExportFormats(FormatList& formats)
{
    auto ecw = createFormat(UTXT("ecw"), UTXT("ECW Images"), UTXT("ecw"));
    addRateItem(*ecw, UTXT("COMPRESSION_RATE_ECW"), UTXT("ECW Compression rate"),
                UTXT("Compression rate for ECW format."));
    formats.push_back(ecw);
    auto jp2 = createFormat(UTXT("jp2"), UTXT("JPEG2000 Images"), UTXT("jp2"));
    // createFile() reads the rate back under this key, so the two literals must stay equal.
    addRateItem(*jp2, UTXT("COMPRESSION_RATE_JP2"), UTXT("JPEG 2000 Compression rate"),
                UTXT("Compression rate for JPEG 2000 format."));
    formats.push_back(jp2);
}

// A stream address with an extension is named after its file. Without one the last directory
// component serves as the name, provided there are at least three components; otherwise, or when
// the location is malformed, the name is empty.
UTILITIES::String ECWImage::getImageName(const UTILITIES::String& path)
{
    if (!startsWithStream(path))
        return Image::getImageName(path);
    UTILITIES::String address;
    if (!streamAddress(path, address))
        return {};
    UTILITIES::FileName name(address);
    if (!name.getExtension().empty())
        return name.getBaseName();
    UTILITIES::StringList folders;
    if (name.getDirectoryComponents(folders) && folders.size() >= 3)
        return folders.back();
    return {};
}

// The colour space follows from the count alone and reaches the file through createFile(). Red,
// green, blue and alpha make four bands and are therefore multiband, not sRGB.
void ECWImage::setBandCount(std::uint32_t count)
{
    Image::setBandCount(count);
    m_colorSpace = count == 1   ? NCS::NCSCS_GREYSCALE
                   : count == 3 ? NCS::NCSCS_sRGB
                                : NCS::NCSCS_MULTIBAND;
}

// Besides storing the type this selects the member functions that later do the work, so it must
// run before readBlock(). The reader's sample type has to agree with the type stored by the base
// class.
void ECWImage::setDataType(DataType type)
{
    Image::setDataType(type);
    // A 1-bit target is handed over as bytes: it takes the copier of the byte types.
    m_lineCopier = &ECWImage::copyOutputLine;
    // Types outside this range, 1 bit included, get no new reader: the allocator and reader chosen
    // earlier, or the nulls left by closeFile(), stay in place.
    if (type < DT_UNSIGNED_8BIT || type > DT_FLOAT_32BIT)
        return;
    m_rowPointerAllocator = &ECWImage::allocateRowPointers;
    switch (type)
    {
    case DT_UNSIGNED_8BIT:
        m_rowReader = &ECWImage::readRow<NCS::UINT8>;
        break;
    case DT_SIGNED_8BIT:
        m_rowReader = &ECWImage::readRow<NCS::INT8>;
        break;
    case DT_UNSIGNED_16BIT:
        m_rowReader = &ECWImage::readRow<NCS::UINT16>;
        break;
    case DT_SIGNED_16BIT:
        m_rowReader = &ECWImage::readRow<NCS::INT16>;
        break;
    case DT_UNSIGNED_32BIT:
        m_rowReader = &ECWImage::readRow<NCS::UINT32>;
        break;
    case DT_SIGNED_32BIT:
        m_rowReader = &ECWImage::readRow<NCS::INT32>;
        break;
    default:
        m_rowReader = &ECWImage::readRow<NCS::IEEE4>;
    }
}

// T selects the ReadLineBIL overload and with it the sample size written to the rows. The cast
// checks nothing, so each row must have room for a full line of T; readBlock() ensures this by
// insisting on equal data types.
template <typename T> NCS::NCSReadStatus ECWImage::readRow(void** rows)
{
    return ReadLineBIL(reinterpret_cast<T**>(rows));
}

// Keeps the array while the number of selected bands stays the same and replaces it otherwise. It
// holds pointers only; readBlock() aims them at the target memory again before each row.
bool ECWImage::allocateRowPointers()
{
    const auto count = static_cast<std::uint32_t>(getImageInfo().getBandSelection().size());
    if (m_rowPointers != nullptr && m_rowPointerCount == count)
        return true;
    NCS::NCSFree(m_rowPointers);
    m_rowPointers = static_cast<void**>(NCS::NCSMalloc(sizeof(void*) * count, true));
    // After a failed allocation the count goes back to 0, so it doesn't describe an array that
    // isn't there.
    m_rowPointerCount = m_rowPointers == nullptr ? 0 : count;
    return m_rowPointers != nullptr;
}

// Used for reading by openFile() and for writing by createFile(). A view still open is closed
// first, which also clears the band list and row reader, so a caller has to set those up after
// this call.
bool ECWImage::openView(const UTILITIES::String& path, bool write)
{
    if (m_open)
        closeFile();
    SetParameter("JP2:COMPRESS:MT:READ", true);
    std::string narrowPath;
    if (!UTILITIES::tryWideToNarrow(path, narrowPath))
        return false;
    if (!Open(NCS::CString(narrowPath), false, write).Success())
        return false;
    m_open = true;
    return true;
}

bool ECWImage::openFile(const UTILITIES::String& path)
{
    std::string narrowPath;
    // A path that can't be converted passes this test unrefused, but then fails in openView(),
    // which needs the same conversion.
    if (UTILITIES::tryWideToNarrow(path, narrowPath) && NCS::isRefusedLocation(narrowPath))
    {
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate(
                "ECW images and ECWP streams can't be opened on this system: {1}")) %
                withoutCredentials(path),
            UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    GdalMessageScope scope(nullptr);
    if (!openView(path, false))
        return false;
    const NCS::NCSFileViewFileInfoEx* info = GetFileInfo();
    if (info == nullptr)
    {
        // Without file info nothing could be described, so the view is closed again and a failed
        // open leaves no open file behind.
        closeFile();
        return false;
    }
    setBandCount(info->nBands);
    setHeight(info->nSizeY);
    setWidth(info->nSizeX);
    // Decides the description and the alpha scale, 1 for ecw and 255 for jp2. Another extension
    // leaves both as they were.
    const UTILITIES::String extension = lowerExtension(path);
    if (extension == UTXT("ecw"))
    {
        setFormatDescription(UTXT("ECW Image"));
        setAlphaScale(1.0f);
    }
    else if (extension == UTXT("jp2"))
    {
        setFormatDescription(UTXT("JPEG2000 Image"));
        setAlphaScale(255.0f);
    }
    const NCS::INT32 epsg = GetEPSGCode();
    // 0 from the view means no code and is replaced by NO_EPSG_CODE, the value tested further down
    // before the origin is moved.
    setEPSGCode(epsg == 0 ? NO_EPSG_CODE : epsg);

    MapInfoStruct map;
    map.originX = info->fOriginX;
    map.originY = info->fOriginY;
    map.pixelSizeX = info->fCellIncrementX;
    map.pixelSizeY = info->fCellIncrementY;
    // The file has clockwise degrees, MapInfoStruct radians: 90 becomes about 1.5708. createFile()
    // applies the inverse.
    map.rotation = info->fCWRotationDegrees * PI / 180.0;
    map.originAtCorner = 1;
    map.mapUnit = mapUnitOf(info->eCellSizeUnits);
    // Only with an EPSG code is the origin moved from the corner to the centre of the first pixel.
    // Otherwise it stays at the corner, as originAtCorner says.
    if (getImageInfo().getEpsgCode().m_value != NO_EPSG_CODE)
        GeoHelper::cornerToCentre(map);
    setMapInfo(map);
    // Also picks the row reader. It must follow openView(), which may call closeFile() and so
    // clear the reader.
    setDataType(fromCellType(info->eCellType));
    // The whole image counts as one block, since the view serves freely chosen windows rather than
    // fixed tiles.
    setBlockSize(getImageInfo().getWidth(), getImageInfo().getHeight());

    std::vector<ColorInterpretation> colours;
    // A missing band array still yields one CI_UNDEFINED entry per band, so the next loop covers
    // the full band count. That loop works from this copy and no longer needs info.
    for (NCS::UINT16 b = 0; b < info->nBands; ++b)
        colours.push_back(decode(info->pBands == nullptr ? nullptr : info->pBands[b].szDesc));
    for (std::uint16_t b = 0; b < colours.size(); ++b)
    {
        BandInfo band;
        // This lies below the smallest 32-bit integer, about -2.1e9, so no integer sample can
        // equal it by chance.
        band.noDataValue.setValue(-1.0e10f);
        band.colorInterpretation.setValue(colours[b]);
        computeStatistics(b, band);
        setBandInfo(b, band);
    }
    return true;
}

// Fills the buffer from its window: the checks come first, then SetView() fixes bands, window and
// output size, then the rows are fetched from top to bottom. A failure or cancel midway leaves the
// rows read so far in the buffer.
bool ECWImage::readBlock(ImageBuffer& buffer)
{
    const auto& selection = getImageInfo().getBandSelection();
    const auto refuse = [this](const char* reason)
    {
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate("The image {1} couldn't be read: {2}")) %
                withoutCredentials(getFileName()) % UTILITIES::translate(reason),
            UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    };
    if (!m_open)
        return refuse("the image isn't open.");
    if (buffer.getDataType() != getImageInfo().getDataType())
        return refuse("the buffer's data type differs from the image's.");
    // The view reads as many entries from m_bandList as the selection has and delivers that many
    // rows per line, so a buffer with fewer bands would be overrun. The list is null after
    // closeFile() or a failed allocation.
    if (buffer.getBandCount() != selection.size() || m_bandList == nullptr)
        return refuse("the buffer's band count differs from the band selection.");
    // Must come before SetView(), where 1 is subtracted from the upper bounds: an empty window
    // would give a last pixel that lies before the first.
    if (buffer.getData() == nullptr || buffer.getWindowMaxX() <= buffer.getWindowMinX() ||
        buffer.getWindowMaxY() <= buffer.getWindowMinY())
        return refuse("the buffer's window is empty.");
    // The buffer's window excludes its upper bounds while the view wants the last pixel included,
    // so columns 0 to 512 are passed as 0 to 511. The buffer's size may differ from the window's;
    // the view then scales to it.
    if (!SetView(static_cast<NCS::UINT32>(selection.size()), m_bandList, buffer.getWindowMinX(),
                 buffer.getWindowMinY(), buffer.getWindowMaxX() - 1, buffer.getWindowMaxY() - 1,
                 buffer.getWidth(), buffer.getHeight(), 0.0, 0.0, 0.0, 0.0)
             .Success())
        return refuse("the buffer's window lies outside the image.");
    // setDataType() sets the allocator and the reader together. A null allocator means that no
    // type was chosen since the file was last closed.
    if (m_rowPointerAllocator == nullptr || !(this->*m_rowPointerAllocator)())
        return false;
    if (m_rowReader == nullptr)
        return true;
    // The view delivers one row per band; other layouts take each row through a scratch row.
    const bool direct = buffer.getLayout() == BAND_SEQUENTIAL;
    const std::size_t sampleBytes = buffer.getBytesPerSample();
    const std::size_t rowBytes = sampleBytes * buffer.getWidth();
    std::vector<unsigned char> scratch;
    // Room for one line of the selected bands, one band after the other. With 3 bands of 16 bits
    // and a width of 100, rowBytes is 200 and the scratch row 600 bytes.
    if (!direct)
        scratch.resize(rowBytes * selection.size());
    for (std::uint32_t r = 0; r < buffer.getHeight(); ++r)
    {
        // The view reads line by line: a cancel from the progress handler ends it between lines.
        if (getProgressHandler()->isCanceled())
            return false;
        // The pointers are aimed anew for each line, because the reader fills whatever they point
        // to. The line offset is computed in 64 bits, since line number times stride can exceed 32
        // bits for a large buffer.
        for (std::size_t i = 0; i < selection.size(); ++i)
            m_rowPointers[i] = direct ? buffer.getData() + i * buffer.getBandStride() +
                                            static_cast<std::uint64_t>(r) * buffer.getLineStride()
                                      : scratch.data() + i * rowBytes;
        // Each call delivers the next line of the view, so the lines have to be fetched in order
        // and none can be skipped.
        if ((this->*m_rowReader)(m_rowPointers) != NCS::NCSECW_READ_OK)
            return refuse("a row couldn't be read from the file.");
        if (direct)
            continue;
        // Spreads each band's samples by the buffer's strides. With 8-bit samples, band stride 1
        // and pixel stride 3, sample x = 2 of band 1 lands at offset 1 + 2 * 3 = 7 of the line.
        for (std::size_t i = 0; i < selection.size(); ++i)
        {
            unsigned char* target = buffer.getData() + i * buffer.getBandStride() +
                                    static_cast<std::uint64_t>(r) * buffer.getLineStride();
            const unsigned char* row = scratch.data() + i * rowBytes;
            for (std::uint32_t x = 0; x < buffer.getWidth(); ++x)
                std::memcpy(target + x * buffer.getPixelStride(), row + x * sampleBytes,
                            sampleBytes);
        }
    }
    return true;
}

void ECWImage::releaseCachedBlocks()
{
    if (m_open)
        ReleaseCachedBlocks();
}

// Blocks aren't accepted from outside: on export the view asks for its lines through the callbacks
// that writeImage() sets going.
bool ECWImage::writeBlock(ImageBuffer&) { return false; }

bool ECWImage::checkExportParameters()
{
    const auto& parameters = *getExportParameters();
    // Tests only that a code is given. Whether it leads to a usable map unit turns out in
    // createFile().
    if (!parameters.getEPSGCode().m_isSet)
    {
        m_protocol->writeLine(UTILITIES::translate("In order to create ECW and JPG200 images a "
                                                   "valid EPSG code needs to be provided."),
                              UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    const UTILITIES::String& key = parameters.getImageFormat()->getKey();
    const DataType type = getImageInfo().getDataType();
    // The comparison relies on the order of the type codes: 1 bit, unsigned 8 and signed 8 bit
    // pass for ecw. The limit for jp2 below also lets both 16-bit types through and stops the
    // 32-bit ones.
    if (key == UTXT("ecw") && type > DT_SIGNED_8BIT)
    {
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate(
                "ECW images creation doesn't support the selected data type {1}.")) %
                getDataTypeName(type),
            UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    if (key == UTXT("jp2") && type > DT_SIGNED_16BIT)
    {
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate(
                "JPG2000 images creation doesn't support the selected data type {1}.")) %
                getDataTypeName(type),
            UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    return true;
}

// Prepares everything the view must know before it is opened for writing; no pixels are written
// here. writeImage() does that afterwards and needs the view left open by this method.
bool ECWImage::createFile(const UTILITIES::String& path)
{
    auto& parameters = *getExportParameters();
    ImageFormat& format = *parameters.getImageFormat();
    const bool isEcw = format.getKey() == UTXT("ecw");
    // No ECW encoder exists here; JPEG 2000 bytes are never written under an .ecw name.
    if (isEcw)
    {
        m_protocol->writeLine(UTILITIES::translate("ECW images can't be created on this system. "
                                                   "Select the compression format jp2."),
                              UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    const ImageInfo& info = getImageInfo();
    // Lines are the unit of writing, so a block is one line high.
    setBlockSize(info.getWidth(), 1);

    const UTILITIES::String rate = format.getSettings().getValue(
        isEcw ? UTXT("COMPRESSION_RATE_ECW") : UTXT("COMPRESSION_RATE_JP2"));
    UTILITIES::String trimmedRate = rate;
    UTILITIES::trim(trimmedRate);
    // An empty setting gives rate 0. The value is stored as entered and limited to 16 bits only
    // for the file info: 70000 would become 65535, -5 would become 0.
    const int compressionRate = trimmedRate.empty() ? 0 : UTILITIES::toInt(trimmedRate);
    m_compressionRate.setValue(compressionRate);

    const std::int32_t epsg = parameters.getEPSGCode().m_value;
    const std::string projection = GeoHelper::getSpatialReferenceText(epsg);

    // The file holds the corner of the first pixel. A centre origin is moved also for a target
    // without EPSG code: the grid must not shift by half a pixel when the projection is dropped.
    MapInfoStruct map = parameters.getTargetMapInfo().m_value;
    GeoHelper::centreToCorner(map);

    // The unit comes from the EPSG code, not from the target's map info. A unit other than metres,
    // degrees or feet ends the export here, before the view is opened.
    const MapUnit unit = GeoHelper(m_protocol).getMapUnit(epsg);
    NCS::CellSizeUnits cellUnit;
    switch (unit)
    {
    case 0:
        cellUnit = NCS::ECW_CELL_UNITS_METERS;
        break;
    case 1:
        cellUnit = NCS::ECW_CELL_UNITS_DEGREES;
        break;
    case 2:
        cellUnit = NCS::ECW_CELL_UNITS_FEET;
        break;
    default:
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate(
                "The program couldn't convert EPSG code {1} to a valid map unit.")) %
                epsg,
            UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }

    const auto bandCount = static_cast<NCS::UINT16>(info.getBandSelection().size());
    std::vector<NCS::NCSFileBandInfo> bands(bandCount);
    // Owns the description texts, as the band infos hold bare pointers into them. It gets its full
    // size at once and must not grow later, since moving the strings could leave those pointers
    // dangling.
    std::vector<std::string> descriptions(bandCount);
    for (std::uint16_t i = 0; i < bandCount; ++i)
    {
        const BandInfo band = getBandInfo(i);
        descriptions[i] = describe(band.colorInterpretation);
        bitsOf(info.getDataType(), bands[i]);
        // Alpha is recorded with 1 bit whatever the data type: an 8-bit image with red, green,
        // blue and alpha has the depths 8, 8, 8 and 1. It must follow bitsOf(), which would
        // overwrite it.
        if (band.colorInterpretation.m_isSet && band.colorInterpretation.m_value == CI_ALPHA)
            bands[i].nBits = 1;
        bands[i].szDesc = descriptions[i].data();
    }
    setFormatDescription(UTXT("JPEG2000 Image"));
    setAlphaScale(255.0f);

    // Both fields receive the same spatial reference text. They are pointers to writable
    // characters, hence the local copies, which have to live until SetFileInfo() has run.
    std::string datum = projection;
    std::string projectionText = projection;
    NCS::NCSFileViewFileInfoEx fileInfo;
    fileInfo.nSizeX = info.getWidth();
    fileInfo.nSizeY = info.getHeight();
    fileInfo.nBands = bandCount;
    fileInfo.nCompressionRate = static_cast<NCS::UINT16>(std::clamp(compressionRate, 0, 65535));
    fileInfo.eCellSizeUnits = cellUnit;
    fileInfo.fCellIncrementX = map.pixelSizeX;
    fileInfo.fCellIncrementY = map.pixelSizeY;
    fileInfo.fOriginX = map.originX;
    fileInfo.fOriginY = map.originY;
    fileInfo.szDatum = datum.data();
    fileInfo.szProjection = projectionText.data();
    fileInfo.fCWRotationDegrees = map.rotation * 180.0 / PI;
    fileInfo.eColorSpace = static_cast<NCS::NCSFileColorSpace>(m_colorSpace);
    fileInfo.eCellType = toCellType(info.getDataType());
    fileInfo.pBands = bands.data();
    // Has to precede the opening: the view takes size, bands and georeferencing of the new file
    // from this info.
    if (!SetFileInfo(fileInfo).Success())
        return false;
    return openView(path, true);
}

// Works on a closed image too and then returns true. The clean-up goes on even when Close() fails,
// and only that result is reported. To read again afterwards, the band selection and data type
// have to be set once more.
bool ECWImage::closeFile()
{
    bool result = true;
    if (m_open)
        result = Close(true).Success();
    m_open = false;
    freeBandList();
    NCS::NCSFree(m_rowPointers);
    m_rowPointers = nullptr;
    m_rowPointerCount = 0;
    m_rowPointerAllocator = nullptr;
    m_rowReader = nullptr;
    return result;
}

// Band-sequential output lets each band go over in one copy. For a batch, samples is columns times
// lines, so the lines of a band must lie back to back: 100 columns by 16 lines of 16 bits are 3200
// bytes per band.
void ECWImage::copyOutputLine(void** inputArray, std::uint64_t samples)
{
    const std::size_t bytes = bytesPerSample(m_outputLine->getDataType()) * samples;
    for (std::uint16_t i = 0; i < m_outputLine->getBandCount(); ++i)
        std::memcpy(inputArray[i], m_outputLine->getData() + i * m_outputLine->getBandStride(),
                    bytes);
}

// Runs the whole compression within this call. It needs the view opened by createFile() and a
// pixel modifier whose output fits the target; size differences between source and target are
// bridged by the two ratios.
bool ECWImage::writeImage(const std::shared_ptr<Image>& source)
{
    UTILITIES::ProgressHandler* progress = getProgressHandler();
    progress->pushInterval(0.0, 100.0);
    // Closes the image and pops the progress interval on each way out, early returns included.
    // Being declared before the message scope, it is destroyed after it.
    struct Finish
    {
        ECWImage* image;
        UTILITIES::ProgressHandler* handler;
        ~Finish()
        {
            image->close();
            handler->popInterval();
        }
    } finish{this, progress};

    m_source = source;
    const std::shared_ptr<PixelModifier>& modifier = getPixelModifier();
    // copyOutputLine() copies bytes without converting, so the modifier's output must already have
    // the target's data type and band count.
    if (!source || !modifier || !m_open ||
        modifier->getOutputDataType() != getImageInfo().getDataType() ||
        modifier->getOutputBandCount() != getImageInfo().getBandCount())
    {
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate(
                "The image {1} couldn't be written: the pixel modifier doesn't fit the target.")) %
                getFileName(),
            UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    const ImageInfo& sourceInfo = source->getImageInfo();
    try
    {
        // The input line has the source's type and selected bands, the output line the target's.
        // The callbacks resize both to the section asked for, keeping the band counts given here.
        m_inputLine = std::make_shared<ImageBuffer>(
            getImageInfo().getWidth(), 1,
            static_cast<std::uint16_t>(sourceInfo.getBandSelection().size()),
            sourceInfo.getDataType(), BAND_SEQUENTIAL);
        m_outputLine = std::make_shared<ImageBuffer>(
            getImageInfo().getWidth(), 1, static_cast<std::uint16_t>(getImageInfo().getBandCount()),
            getImageInfo().getDataType(), BAND_SEQUENTIAL);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Source pixels per target pixel: a source 1000 wide and a target 500 wide give 2. Exactly 1
    // in both directions opens the way for reading in batches.
    m_horizontalRatio =
        static_cast<float>(sourceInfo.getWidth()) / static_cast<float>(getImageInfo().getWidth());
    m_verticalRatio =
        static_cast<float>(sourceInfo.getHeight()) / static_cast<float>(getImageInfo().getHeight());
    GdalMessageScope scope(m_protocol);
    const NCS::CError result = Write();
    if (result.Success())
        return true;
    // A cancel by the user isn't reported as an error, but the method still returns false because
    // no complete file exists.
    if (result.GetErrorNumber() != NCS::NCS_WRITE_CANCELLED)
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate("The image {1} couldn't be written: {2}")) %
                getFileName() % UTILITIES::narrowToWide(GetWriteFailure()),
            UTILITIES::Protocol::NORMAL_OUTPUT);
    return false;
}

// The client data must be the ImageBuffer to fill. Without a row reader the call succeeds and
// leaves the buffer as it is.
NCS::NCSReadStatus ECWImage::RefreshUpdateEx(NCS::NCSFileViewSetInfo* info)
{
    if (info == nullptr || info->pClientData == nullptr)
        return NCS::NCSECW_READ_FAILED;
    if (m_rowReader == nullptr)
        return NCS::NCSECW_READ_OK;
    return readBlock(*static_cast<ImageBuffer*>(info->pClientData)) ? NCS::NCSECW_READ_OK
                                                                    : NCS::NCSECW_READ_FAILED;
}

NCS::CError ECWImage::WriteReadLine(NCS::UINT32 nextLine, void** inputArray)
{
    return WriteReadLineSection(nextLine, 0, getImageInfo().getWidth(), inputArray);
}

// Produces one target line, or part of it: maps the section to a source window, reads that window
// scaled to the section's width, runs the modifier and copies the result to inputArray. Each
// failure is returned as an error code, which stops the compression.
NCS::CError ECWImage::WriteReadLineSection(NCS::UINT32 line, NCS::UINT32 firstColumn,
                                           NCS::UINT32 columns, void** inputArray)
{
    if (!m_source || !m_inputLine || !m_outputLine || !getPixelModifier() || columns == 0)
        return NCS::NCS_INPUT_SIZE_EXCEEDED;
    const ImageInfo& sourceInfo = m_source->getImageInfo();
    auto y0 = static_cast<std::uint32_t>(m_verticalRatio * static_cast<float>(line));
    auto y1 = static_cast<std::uint32_t>(m_verticalRatio * static_cast<float>(line + 1));
    if (y1 == y0)
        ++y1;
    // The end is capped first and the start then kept below it. Rounding at the bottom edge can
    // thus neither leave the source nor empty the window.
    y1 = std::min(y1, sourceInfo.getHeight());
    y0 = std::min(y0, y1 - 1);
    auto x0 = static_cast<std::uint32_t>(m_horizontalRatio * static_cast<float>(firstColumn));
    auto x1 =
        static_cast<std::uint32_t>(m_horizontalRatio * static_cast<float>(firstColumn + columns));
    // The same for columns: at least one wide, then held within the source.
    x1 = std::min(std::max(x1, x0 + 1), sourceInfo.getWidth());
    x0 = std::min(x0, x1 - 1);
    try
    {
        // Sections may differ in width, and a batch may have left the buffers several lines high.
        m_inputLine->resize(columns, 1, m_inputLine->getBandCount());
        m_outputLine->resize(columns, 1, m_outputLine->getBandCount());
    }
    catch (const std::bad_alloc&)
    {
        return NCS::NCS_INPUT_SIZE_EXCEEDED;
    }
    // The window is in source pixels while the buffer stays columns by 1, so the source's
    // readBlock() does the scaling.
    m_inputLine->setWindow(x0, y0, x1, y1);
    m_outputLine->setWindow(firstColumn, line, firstColumn + columns, line + 1);
    // The buffer is reused. Samples the source doesn't fill would otherwise keep values from an
    // earlier section.
    m_inputLine->fill(0.0f);
    if (!m_source->readBlock(*m_inputLine))
        return NCS::NCS_INPUT_SIZE_EXCEEDED;
    // A failed modifier fails the compression: no half-written lines.
    if (!getPixelModifier()->modify(*m_inputLine, *m_outputLine))
        return NCS::NCS_INPUT_SIZE_EXCEEDED;
    (this->*m_lineCopier)(inputArray, columns);
    return NCS::NCS_SUCCESS;
}

// The faster route for several lines at once, open only to unscaled exports. Returning an error is
// no loss here: the lines are then fetched one at a time, so this method gives up without a
// message of its own.
NCS::CError ECWImage::WriteReadLinesSection(NCS::UINT32 firstLine, NCS::UINT32 lineCount,
                                            NCS::UINT32 firstColumn, NCS::UINT32 columns,
                                            void** inputArray)
{
    if (!m_source || !m_inputLine || !m_outputLine || !getPixelModifier() || columns == 0 ||
        lineCount == 0)
        return NCS::NCS_INPUT_SIZE_EXCEEDED;
    // A line maps to its own source row (and a column to its own column) when the sizes match
    // and the float arithmetic of the line-wise mapping is exact, below 2^24.
    const ImageInfo& sourceInfo = m_source->getImageInfo();
    constexpr std::uint64_t EXACT = std::uint64_t(1) << 24;
    // The sums are formed in 64 bits so that they can't wrap around. Beyond 2^24 a float skips
    // integers, 16777217 becoming 16777216, and the line-wise mapping would pick other rows than
    // this one.
    if (m_verticalRatio != 1.0f || m_horizontalRatio != 1.0f ||
        std::uint64_t(firstLine) + lineCount >
            std::min<std::uint64_t>(sourceInfo.getHeight(), EXACT) ||
        std::uint64_t(firstColumn) + columns >
            std::min<std::uint64_t>(sourceInfo.getWidth(), EXACT))
        return NCS::NCS_INPUT_SIZE_EXCEEDED;
    try
    {
        m_inputLine->resize(columns, lineCount, m_inputLine->getBandCount());
        m_outputLine->resize(columns, lineCount, m_outputLine->getBandCount());
    }
    catch (const std::bad_alloc&)
    {
        return NCS::NCS_INPUT_SIZE_EXCEEDED;
    }
    // Window and buffer have the same size and both windows are identical, so nothing is scaled.
    m_inputLine->setWindow(firstColumn, firstLine, firstColumn + columns, firstLine + lineCount);
    m_outputLine->setWindow(firstColumn, firstLine, firstColumn + columns, firstLine + lineCount);
    m_inputLine->fill(0.0f);
    // What the source says while reading the batch is held back: after a success it is passed
    // on; after a failure the lines are read again one at a time and say it themselves.
    HeldProtocol held(m_source->getProtocol());
    // The source now points to a local object. The read result is therefore stored and the real
    // protocol put back before a return can happen.
    m_source->setProtocol(&held);
    const bool read = m_source->readBlock(*m_inputLine);
    m_source->setProtocol(held.target());
    if (!read || !getPixelModifier()->modify(*m_inputLine, *m_outputLine))
        return NCS::NCS_INPUT_SIZE_EXCEEDED;
    // Reached only when the modifier has succeeded too; on an earlier return the held lines vanish
    // with the object.
    held.passOn();
    (this->*m_lineCopier)(inputArray, std::uint64_t(columns) * lineCount);
    return NCS::NCS_SUCCESS;
}

void ECWImage::WriteStatus(NCS::UINT32 currentLine)
{
    const std::uint32_t height = getImageInfo().getHeight();
    // Guards the divisions by the height below.
    if (height == 0)
        return;
    const std::uint32_t done = currentLine + 1;
    if (height > 100)
    {
        if (currentLine % (height / 100) == 0)
            getProgressHandler()->setProgress(
                static_cast<std::uint32_t>(static_cast<std::uint64_t>(currentLine) * 100 / height));
    }
    else
        getProgressHandler()->setProgress(
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(done) * 100 / height));
}

bool ECWImage::WriteCancel() { return getProgressHandler()->isCanceled(); }

void ECWImage::WriteLinesDone(NCS::UINT32)
{
    // Each source block is read for one row of tiles only; kept in GDAL's block cache, the
    // blocks of the whole source would pile up to the cache's limit.
    if (m_source)
        m_source->releaseCachedBlocks();
}

// Maps the finished tile to source pixels with the same ratios and rounding as the reading.
// lastLine is included in the tile and endColumn is not, hence the + 1 for lines alone.
void ECWImage::WriteColumnsDone(NCS::UINT32 firstLine, NCS::UINT32 lastLine,
                                NCS::UINT32 firstColumn, NCS::UINT32 endColumn)
{
    // The blocks left of the next tile's first source column are not read again in this row of
    // tiles: dropped now, the cache holds about a tile of the source instead of a row of tiles.
    if (!m_source)
        return;
    const ImageInfo& sourceInfo = m_source->getImageInfo();
    const auto x0 = static_cast<std::uint32_t>(m_horizontalRatio * static_cast<float>(firstColumn));
    // Rounded down, so a source column shared with the next tile is kept: at ratio 0.5 a tile
    // ending before column 5 releases up to source column 2, where the next tile starts reading.
    const auto x1 = static_cast<std::uint32_t>(m_horizontalRatio * static_cast<float>(endColumn));
    const auto y0 = static_cast<std::uint32_t>(m_verticalRatio * static_cast<float>(firstLine));
    auto y1 = static_cast<std::uint32_t>(m_verticalRatio * static_cast<float>(lastLine + 1));
    y1 = std::min(std::max(y1, y0 + 1), sourceInfo.getHeight());
    // When enlarging, a narrow tile may not complete a single source column; then nothing is
    // released yet.
    if (x1 > x0 && y1 > y0)
        m_source->releaseCachedTile(x0, y0, x1, y1);
}
} // namespace IMAGING
