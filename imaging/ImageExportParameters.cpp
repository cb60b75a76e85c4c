/*
 * Starts an export's settings as a copy of the source's, then rescales or relabels the target
 * while the stored source information stays as it was.
 */
#include "ImageExportParameters.h"

#include "GeoHelper.h"
#include "Image.h"

namespace IMAGING
{
ImageExportParameters::ImageExportParameters(const std::shared_ptr<Image>& source)
    : m_sourceInfo(source->getImageInfo()), m_targetWidth(m_sourceInfo.getWidth()),
      m_targetHeight(m_sourceInfo.getHeight()), m_targetDataType(m_sourceInfo.getDataType()),
      m_targetMapInfo(m_sourceInfo.getMapInfo())
{
    // Replaces the code inside the copied map information, because getEPSGCode reads it from
    // there.
    m_targetMapInfo.m_value.epsgCode = m_sourceInfo.getEpsgCode();
}

void ImageExportParameters::setEPSGCode(std::int32_t code)
{
    m_targetMapInfo.m_value.epsgCode.setValue(code);
}

void ImageExportParameters::setResolution(float resolution)
{
    // Taken before the pixel size is scaled: going from 0.5 to 2 gives factor 4, so 1000 columns
    // become 250.
    const auto factor = static_cast<float>(resolution / m_targetMapInfo.m_value.pixelSizeX);
    m_targetWidth = static_cast<std::uint32_t>(m_targetWidth / factor);
    m_targetHeight = static_cast<std::uint32_t>(m_targetHeight / factor);
    GeoHelper::scalePixelSize(m_targetMapInfo.m_value, factor);
}

void ImageExportParameters::setPixelModifierFormat(const PixelModifierFormat& format)
{
    m_pixelModifierFormat = format;
}
} // namespace IMAGING
