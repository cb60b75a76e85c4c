#pragma once

#include "ImageFormat.h"
#include "ImageInfo.h"
#include "PixelModifierFormat.h"

#include <cstdint>
#include <memory>

namespace IMAGING
{
class Image;

// One export: what the source is, the target's size, georeference, EPSG code and format, the
// pixel modifier's format and the two handling values. Shared between the caller and the target.
class ImageExportParameters
{
public:
    // Takes the source's information, size, data type, map information and EPSG code.
    explicit ImageExportParameters(const std::shared_ptr<Image>& source);

    void setAlphaChannelHandling(std::int32_t handling) { m_alphaChannelHandling = handling; }
    void setIndexedImageHandling(std::int32_t handling) { m_indexedImageHandling = handling; }
    void setImageFormat(const std::shared_ptr<ImageFormat>& format) { m_imageFormat = format; }
    // Marks the code set, also for -1 (the writers then write no projection).
    void setEPSGCode(std::int32_t code);
    // Scales the target to the resolution in map units per pixel, keeping the outer corner.
    void setResolution(float resolution);
    void setPixelModifierFormat(const PixelModifierFormat& format);
    void setTargetDataType(DataType type) { m_targetDataType = type; }

    const ImageInfo& getSourceInfo() const { return m_sourceInfo; }
    std::uint32_t getTargetWidth() const { return m_targetWidth; }
    std::uint32_t getTargetHeight() const { return m_targetHeight; }
    DataType getTargetDataType() const { return m_targetDataType; }
    const UTILITIES::ItemTemplate<MapInfoStruct>& getTargetMapInfo() const
    {
        return m_targetMapInfo;
    }
    // The target's EPSG code as the target map information carries it.
    const UTILITIES::ItemTemplate<std::int32_t>& getEPSGCode() const
    {
        return m_targetMapInfo.m_value.epsgCode;
    }
    std::int32_t getAlphaChannelHandling() const { return m_alphaChannelHandling; }
    std::int32_t getIndexedImageHandling() const { return m_indexedImageHandling; }
    const std::shared_ptr<ImageFormat>& getImageFormat() const { return m_imageFormat; }
    const PixelModifierFormat& getPixelModifierFormat() const { return m_pixelModifierFormat; }

private:
    ImageInfo m_sourceInfo;
    std::uint32_t m_targetWidth;
    std::uint32_t m_targetHeight;
    DataType m_targetDataType;
    UTILITIES::ItemTemplate<MapInfoStruct> m_targetMapInfo;
    std::int32_t m_alphaChannelHandling = 1;
    std::int32_t m_indexedImageHandling = 0;
    std::shared_ptr<ImageFormat> m_imageFormat;
    PixelModifierFormat m_pixelModifierFormat;
};
} // namespace IMAGING
