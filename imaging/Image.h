#pragma once

#include "ImageBuffer.h"
#include "ImageExportParameters.h"
#include "ImageFormat.h"
#include "ImageInfo.h"
#include "PixelModifier.h"
#include "utilities/ItemTemplate.h"
#include "utilities/PointBase.h"
#include "utilities/Progressor.h"
#include "utilities/Protocol.h"

#include <cstdint>
#include <list>
#include <memory>

namespace IMAGING
{
// The one abstract image: every raster that is opened, shown, measured or written. The base
// keeps what does not depend on the file format (image information, band selection, block
// layout, export parameters and pixel modifier, protocol, statistics approximation); an image
// type opens, reads, creates, writes and closes. Images come from the image creator and are
// shared through std::shared_ptr; one thread uses an image at a time.
class Image : public UTILITIES::Progressor
{
public:
    using FormatList = std::list<std::shared_ptr<ImageFormat>>;
    // Selects the constructor of an image type's registry prototype, which only describes the
    // type and is cloned: GDAL is set up when the first image is made from it, so that runs
    // that read no image do not pay for GDAL's drivers.
    struct RegistryPrototype
    {
    };

    Image(const UTILITIES::String& typeName, const UTILITIES::String& description);
    Image& operator=(const Image&) = delete;
    ~Image() override;

    // A new image of the same type; the caller owns it.
    virtual Image* clone() const = 0;
    // The path becomes the file name also when opening fails.
    virtual bool open(const UTILITIES::String& path);
    // Creates the pixel modifier the parameters name, takes the target's size from the
    // parameters and its bands and type from the modifier, then creates the file. False, with a
    // level-1 message when the modifier cannot be made.
    virtual bool openForExport(const UTILITIES::String& path,
                               const std::shared_ptr<ImageExportParameters>& parameters);
    virtual bool close();
    // Fills the buffer from its window of the image, one buffer band per selected band,
    // resampled to the buffer's size.
    virtual bool readBlock(ImageBuffer& buffer) = 0;
    // Writes the whole source through the pixel modifier into the target of openForExport.
    virtual bool writeImage(const std::shared_ptr<Image>& source) = 0;
    virtual void setBandSelection(const ImageInfo::BandSelection& selection);
    virtual void getImportFormats(FormatList& formats) = 0;
    virtual void getExportFormats(FormatList& formats) = 0;
    // The display name of a path: its base name without folder and extension.
    virtual UTILITIES::String getImageName(const UTILITIES::String& path);
    virtual bool openFile(const UTILITIES::String& path) = 0;
    virtual bool checkExportParameters() = 0;
    virtual bool createFile(const UTILITIES::String& path) = 0;
    virtual bool closeFile() = 0;
    virtual bool writeBlock(ImageBuffer& buffer) = 0;
    // Ignored for a band without description. Widens the image's value range, takes an alpha
    // band out of the selection (not for one or three bands) and marks a single palette band.
    virtual void setBandInfo(std::uint16_t band, const BandInfo& info);
    virtual void setBandInfos(const std::vector<BandInfo>& infos);
    virtual void setHeight(std::uint32_t height);
    virtual void setWidth(std::uint32_t width);
    // Rebuilds band descriptions and selection and empties the value range.
    virtual void setBandCount(std::uint32_t count);
    virtual void setDataType(DataType type);
    // A block of the image's size means line-by-line reading; 0 stands for the image's size.
    virtual void setBlockSize(std::uint32_t blockWidth, std::uint32_t blockHeight);
    virtual void setEPSGCode(std::int32_t code);
    virtual void setMapInfo(const MapInfoStruct& mapInfo);
    virtual void setFormatDescription(const UTILITIES::String& description);
    virtual void setAlphaScale(float scale);
    // Approximates a band's statistics from a reduced copy of the whole image (at most 500
    // columns and 500 rows). False for a band that does not exist, when reading fails or when
    // the copy does not fit in memory; the band selection is always restored.
    virtual bool computeStatistics(std::uint16_t band, BandInfo& info);
    // Drops what the library holds in memory of the open file's blocks. Writers that read each
    // part of a source once call it as they go, so that a large source does not fill the cache.
    virtual void releaseCachedBlocks() {}
    // Drops what the library holds of the blocks whose columns end after x0 and at or before x1,
    // in the block rows that meet rows y0 .. y1 - 1. A writer that goes through a source in
    // tiles, each row of tiles from left to right, calls it after each tile with the columns
    // up to the next tile.
    virtual void releaseCachedTile(std::uint32_t /*x0*/, std::uint32_t /*y0*/, std::uint32_t /*x1*/,
                                   std::uint32_t /*y1*/)
    {
    }

    // The viewer's name for getImageName.
    UTILITIES::String getFormatKey(const UTILITIES::String& location)
    {
        return getImageName(location);
    }

    std::shared_ptr<ImageFormat> createFormat(const UTILITIES::String& key,
                                              const UTILITIES::String& description,
                                              const UTILITIES::String& extension) const;
    // Not owned; null selects the own protocol, which discards everything.
    void setProtocol(UTILITIES::Protocol* protocol);
    void useOwnProtocol();
    // False, and map untouched, without map information.
    bool pixelToMap(const UTILITIES::PointBase& pixel, UTILITIES::PointBase& map) const;
    // A copy; a record with every field unset for a band without description.
    BandInfo getBandInfo(std::uint16_t band) const;
    void copyImageInformation(const Image& other);

    const ImageInfo& getImageInfo() const { return m_info; }
    const UTILITIES::String& getFileName() const { return m_fileName; }
    const UTILITIES::String& getTypeName() const { return m_typeName; }
    const UTILITIES::String& getDescription() const { return m_description; }
    UTILITIES::Protocol* getProtocol() const { return m_protocol; }
    std::uint32_t getBlockWidth() const { return m_blockWidth; }
    std::uint32_t getBlockHeight() const { return m_blockHeight; }
    std::uint32_t getBlocksAcross() const { return m_blocksAcross; }
    std::uint32_t getBlocksDown() const { return m_blocksDown; }
    bool isBlocked() const { return m_blocked; }
    const std::shared_ptr<PixelModifier>& getPixelModifier() const { return m_pixelModifier; }
    const std::shared_ptr<ImageExportParameters>& getExportParameters() const
    {
        return m_exportParameters;
    }
    const UTILITIES::ItemTemplate<std::int32_t>& getCompressionRate() const
    {
        return m_compressionRate;
    }

protected:
    // Copies type name, description, block layout and image information; nothing else.
    Image(const Image& other);

    UTILITIES::ItemTemplate<std::int32_t> m_compressionRate;
    UTILITIES::Protocol* m_protocol;
    std::uint32_t m_blockWidth = 0;
    std::uint32_t m_blockHeight = 0;
    std::uint32_t m_blocksAcross = 0;
    std::uint32_t m_blocksDown = 0;
    bool m_blocked = false;
    ImageInfo m_info;
    std::shared_ptr<PixelModifier> m_pixelModifier;
    std::shared_ptr<ImageExportParameters> m_exportParameters;
    UTILITIES::Protocol m_ownProtocol;
    UTILITIES::String m_typeName;
    UTILITIES::String m_description;
    UTILITIES::String m_fileName;
};
} // namespace IMAGING
