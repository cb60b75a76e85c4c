#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class GDALDataset;

namespace NCS
{
using UINT8 = std::uint8_t;
using UINT16 = std::uint16_t;
using UINT32 = std::uint32_t;
using INT8 = std::int8_t;
using INT16 = std::int16_t;
using INT32 = std::int32_t;
using IEEE4 = float;

enum NCSEcwCellType
{
    NCSCT_UINT8 = 0,
    NCSCT_UINT16,
    NCSCT_UINT32,
    NCSCT_UINT64,
    NCSCT_INT8,
    NCSCT_INT16,
    NCSCT_INT32,
    NCSCT_INT64,
    NCSCT_IEEE4,
    NCSCT_IEEE8
};

enum CellSizeUnits
{
    ECW_CELL_UNITS_INVALID = 0,
    ECW_CELL_UNITS_METERS = 1,
    ECW_CELL_UNITS_DEGREES = 2,
    ECW_CELL_UNITS_FEET = 3,
    ECW_CELL_UNITS_UNKNOWN = 4
};

enum NCSFileColorSpace
{
    NCSCS_NONE = 0,
    NCSCS_GREYSCALE = 1,
    NCSCS_YUV = 2,
    NCSCS_MULTIBAND = 3,
    NCSCS_sRGB = 4
};

enum NCSReadStatus
{
    NCSECW_READ_OK = 0,
    NCSECW_READ_FAILED = 1,
    NCSECW_READ_CANCELLED = 2
};

// Error codes of the view. Zero is success.
constexpr INT32 NCS_SUCCESS = 0;
constexpr INT32 NCS_FILE_OPEN_FAILED = 3;
constexpr INT32 NCS_FILE_NOT_OPEN = 6;
constexpr INT32 NCS_INVALID_PARAMETER = 22;
constexpr INT32 NCS_UNSUPPORTED_FORMAT = 28;
constexpr INT32 NCS_FILEIO_ERROR = 41;
constexpr INT32 NCS_COULDNT_ALLOC_MEMORY = 44;
constexpr INT32 NCS_WRITE_CANCELLED = 51;
constexpr INT32 NCS_INPUT_SIZE_EXCEEDED = 53;

class CError
{
public:
    CError(INT32 code = NCS_SUCCESS) : m_code(code) {}
    INT32 GetErrorNumber() const { return m_code; }
    bool Success() const { return m_code == NCS_SUCCESS; }

private:
    INT32 m_code;
};

class CString
{
public:
    CString(const char* text) : m_text(text == nullptr ? "" : text) {}
    CString(std::string text) : m_text(std::move(text)) {}
    const char* a_str() const { return m_text.c_str(); }

private:
    std::string m_text;
};

struct NCSFileBandInfo
{
    UINT8 nBits = 8;
    bool bSigned = false;
    char* szDesc = nullptr;
};

struct NCSFileViewFileInfoEx
{
    UINT32 nSizeX = 0;
    UINT32 nSizeY = 0;
    UINT16 nBands = 0;
    UINT16 nCompressionRate = 0;
    CellSizeUnits eCellSizeUnits = ECW_CELL_UNITS_METERS;
    double fCellIncrementX = 1.0;
    double fCellIncrementY = 1.0;
    double fOriginX = 0.0;
    double fOriginY = 0.0;
    char* szDatum = nullptr;
    char* szProjection = nullptr;
    double fCWRotationDegrees = 0.0;
    NCSFileColorSpace eColorSpace = NCSCS_NONE;
    NCSEcwCellType eCellType = NCSCT_UINT8;
    NCSFileBandInfo* pBands = nullptr;
};

// What a refresh callback receives; the first member is the caller's data.
struct NCSFileViewSetInfo
{
    void* pClientData = nullptr;
};

void NCSecwInit();
void* NCSMalloc(std::size_t size, bool clear);
void NCSFree(void* block);
char* NCSStrDup(const char* text);

// The options handed to GDAL's JP2OpenJPEG driver for a file of this description: rate r >= 2
// gives QUALITY=100/r, rates 0 and 1 lossless; an alpha band ("...Opacity") ALPHA=YES with
// 1BIT_ALPHA=YES; 1-bit bands NBITS=1.
std::vector<std::string> buildJp2Options(const NCSFileViewFileInfoEx& info);

// The text a refused ECW file or ECWP stream gives.
bool isRefusedLocation(const std::string& path);

namespace SDK
{
class CFileClient
{
public:
    virtual ~CFileClient() = default;
};
} // namespace SDK

class LineSupplyDataset;

// One open JPEG 2000 file: read by views of a window (resampled to the view's size, line by
// line), or written by pulling its lines through WriteReadLine while Write runs. The file being
// written appears under its name only when it is complete; a cancelled or failed write leaves
// nothing behind.
class CView : public SDK::CFileClient
{
public:
    CView();
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;
    ~CView() override;

    CError Open(const CString& path, bool progressive, bool write);
    CError Close(bool freeCache);
    void SetParameter(const char* name, bool value);
    // The description of the open file, or null.
    NCSFileViewFileInfoEx* GetFileInfo();
    // The description of the file to be written; copied.
    CError SetFileInfo(const NCSFileViewFileInfoEx& info);
    CError SetView(UINT32 bandCount, UINT32* bandList, UINT32 topLeftX, UINT32 topLeftY,
                   UINT32 bottomRightX, UINT32 bottomRightY, UINT32 sizeX, UINT32 sizeY,
                   double worldTopLeftX, double worldTopLeftY, double worldBottomRightX,
                   double worldBottomRightY);
    NCSReadStatus ReadLineBIL(UINT8** lines);
    NCSReadStatus ReadLineBIL(INT8** lines);
    NCSReadStatus ReadLineBIL(UINT16** lines);
    NCSReadStatus ReadLineBIL(INT16** lines);
    NCSReadStatus ReadLineBIL(UINT32** lines);
    NCSReadStatus ReadLineBIL(INT32** lines);
    NCSReadStatus ReadLineBIL(IEEE4** lines);
    CError Write();
    // The EPSG code of the file's coordinate system, 0 when it has none.
    INT32 GetEPSGCode();
    // Not part of the SDK: drops the decoded blocks of the file being read from GDAL's cache.
    void ReleaseCachedBlocks();

    virtual NCSReadStatus RefreshUpdateEx(NCSFileViewSetInfo* info);
    // One whole line of the file, one array per band in the file's cell type.
    virtual CError WriteReadLine(UINT32 nextLine, void** inputArray);
    // The columns firstColumn .. firstColumn + columns - 1 of a line. The driver asks for one
    // tile at a time; the default serves them from whole lines.
    virtual CError WriteReadLineSection(UINT32 line, UINT32 firstColumn, UINT32 columns,
                                        void** inputArray);
    // Not part of the SDK: the lines firstLine .. firstLine + lineCount - 1 of the columns
    // firstColumn .. firstColumn + columns - 1 at once, each band's array holding the lines one
    // after the other. A failure says nothing to the protocol: the lines are then asked for one
    // at a time through WriteReadLineSection, which reports what went wrong. The default serves
    // no batches.
    virtual CError WriteReadLinesSection(UINT32 firstLine, UINT32 lineCount, UINT32 firstColumn,
                                         UINT32 columns, void** inputArray);
    virtual void WriteStatus(UINT32 currentLine);
    virtual bool WriteCancel();
    // Lines up to lastLine have been served to the encoder in full and are not asked for again:
    // what the line supply holds of them can go.
    virtual void WriteLinesDone(UINT32 lastLine);
    // Not part of the SDK: the columns firstColumn .. endColumn - 1 of the lines firstLine ..
    // lastLine have been served and are not asked for again (the tiles of a row go from left to
    // right): what the line supply holds of them can go.
    virtual void WriteColumnsDone(UINT32 firstLine, UINT32 lastLine, UINT32 firstColumn,
                                  UINT32 endColumn);

    // Not part of the SDK: how Write publishes the file. With numbering, a name that another
    // process took meanwhile makes the file "<name>_1.<ext>", "<name>_2.<ext>" ...; without, the
    // write fails. An existing file is never replaced.
    void SetTargetNumbering(bool numbered) { m_numbered = numbered; }
    // The name the last successful Write gave its file.
    const std::string& GetWrittenPath() const { return m_writtenPath; }
    // Why the last Write failed ("No space left on device"); empty after success.
    const std::string& GetWriteFailure() const { return m_writeFailure; }

private:
    friend class LineSupplyDataset;
    NCSReadStatus readLine(void** lines, int gdalType);
    void freeFileInfo(NCSFileViewFileInfoEx& info);

    GDALDataset* m_dataset = nullptr;
    bool m_writing = false;
    std::string m_path;
    NCSFileViewFileInfoEx m_readInfo;
    NCSFileViewFileInfoEx m_writeInfo;
    bool m_haveWriteInfo = false;
    std::vector<int> m_viewBands;
    UINT32 m_viewX0 = 0;
    UINT32 m_viewY0 = 0;
    UINT32 m_viewWidth = 0;
    UINT32 m_viewHeight = 0;
    UINT32 m_viewSizeX = 0;
    UINT32 m_viewSizeY = 0;
    UINT32 m_nextLine = 0;
    bool m_numbered = false;
    std::string m_writtenPath;
    std::string m_writeFailure;
};
} // namespace NCS
