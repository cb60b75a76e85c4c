#pragma once

#include "Image.h"
#include "platform/ecw/NCSView.h"

#include <memory>

namespace IMAGING
{
// ECW and JPEG 2000 images through the compression view. On this system the view stands over
// GDAL's JP2OpenJPEG driver: JPEG 2000 files are read and written, ECW files and ECWP streams
// are refused with a message.
class ECWImage : public Image, public NCS::CView
{
public:
    static const UTILITIES::String TYPE_NAME; // "ECWImage"

    ECWImage();
    explicit ECWImage(RegistryPrototype);
    ~ECWImage() override;

    Image* clone() const override;
    bool readBlock(ImageBuffer& buffer) override;
    // False, and no file left, when the source or the pixel modifier does not fit, when a line
    // cannot be read or when the compression is cancelled.
    bool writeImage(const std::shared_ptr<Image>& source) override;
    void setBandSelection(const ImageInfo::BandSelection& selection) override;
    void getImportFormats(FormatList& formats) override;
    void getExportFormats(FormatList& formats) override;
    UTILITIES::String getImageName(const UTILITIES::String& path) override;
    bool openFile(const UTILITIES::String& path) override;
    bool checkExportParameters() override;
    bool createFile(const UTILITIES::String& path) override;
    bool closeFile() override;
    bool writeBlock(ImageBuffer& buffer) override;
    void setBandCount(std::uint32_t count) override;
    void setDataType(DataType type) override;
    void releaseCachedBlocks() override;

    NCS::NCSReadStatus RefreshUpdateEx(NCS::NCSFileViewSetInfo* info) override;
    NCS::CError WriteReadLine(NCS::UINT32 nextLine, void** inputArray) override;
    NCS::CError WriteReadLineSection(NCS::UINT32 line, NCS::UINT32 firstColumn, NCS::UINT32 columns,
                                     void** inputArray) override;
    // Batches only where each line and column of the target is one of the source: a window of
    // many lines then reads what its lines would read one at a time.
    NCS::CError WriteReadLinesSection(NCS::UINT32 firstLine, NCS::UINT32 lineCount,
                                      NCS::UINT32 firstColumn, NCS::UINT32 columns,
                                      void** inputArray) override;
    void WriteStatus(NCS::UINT32 currentLine) override;
    bool WriteCancel() override;
    void WriteLinesDone(NCS::UINT32 lastLine) override;
    void WriteColumnsDone(NCS::UINT32 firstLine, NCS::UINT32 lastLine, NCS::UINT32 firstColumn,
                          NCS::UINT32 endColumn) override;

private:
    using RowPointerAllocator = bool (ECWImage::*)();
    using RowReader = NCS::NCSReadStatus (ECWImage::*)(void** rows);
    using LineCopier = void (ECWImage::*)(void** inputArray, std::uint64_t samples);

    ECWImage(const ECWImage& other);

    bool allocateRowPointers();
    template <typename T> NCS::NCSReadStatus readRow(void** rows);
    // Copies the first samples of each band of the output buffer into the caller's arrays.
    void copyOutputLine(void** inputArray, std::uint64_t samples);
    bool openView(const UTILITIES::String& path, bool write);
    void freeBandList();

    RowPointerAllocator m_rowPointerAllocator = nullptr;
    RowReader m_rowReader = nullptr;
    LineCopier m_lineCopier = nullptr;
    std::int32_t m_colorSpace = 0;
    bool m_open = false;
    void** m_rowPointers = nullptr;
    std::uint32_t m_rowPointerCount = 0;
    NCS::UINT32* m_bandList = nullptr;
    std::shared_ptr<Image> m_source;
    std::shared_ptr<ImageBuffer> m_inputLine;
    std::shared_ptr<ImageBuffer> m_outputLine;
    float m_horizontalRatio = 0.0f;
    float m_verticalRatio = 0.0f;
};

// A stream address without its "|user|password" parts: safe for protocols and status texts.
UTILITIES::String withoutCredentials(const UTILITIES::String& location);
} // namespace IMAGING
