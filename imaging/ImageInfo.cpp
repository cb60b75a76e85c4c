/*
 * Keeps an image description's band fields consistent: selection, band list and alpha band are
 * checked against the band count, so that count must be stored before they are set.
 */
#include "ImageInfo.h"

#include <limits>
#include <utility>

namespace IMAGING
{
// The value range starts inverted, so getMinValue lies above getMaxValue until a range is stored.
ImageInfo::ImageInfo()
    : m_formatDescription(UTXT("Unknown image format")),
      m_minValue(std::numeric_limits<float>::max()),
      m_maxValue(std::numeric_limits<float>::lowest())
{
    m_epsgCode.setValue(NO_EPSG_CODE);
}

bool ImageInfo::hasAlphaChannel() const
{
    // Checked again because both fields are public and can change after setAlphaBand; the sign
    // test comes first, as -1 cast to unsigned would be huge.
    return m_alphaBand >= 0 && static_cast<std::uint32_t>(m_alphaBand) < m_bandCount;
}

void ImageInfo::setBandSelection(const BandSelection& selection)
{
    m_bandSelection.clear();
    for (std::uint16_t band : selection)
        if (band < m_bandCount)
            m_bandSelection.push_back(band);
}

bool ImageInfo::setBandInfo(std::uint16_t band, const BandInfo& info)
{
    if (band >= m_bandInfos.size())
        return false;
    BandInfo& stored = m_bandInfos[band];
    stored = info;
    if (stored.maxValue.m_value < stored.minValue.m_value)
    {
        std::swap(stored.minValue.m_value, stored.maxValue.m_value);
        stored.minValue.m_isSet = true;
        stored.maxValue.m_isSet = true;
    }
    return true;
}

void ImageInfo::setBandInfos(const std::vector<BandInfo>& infos)
{
    if (infos.size() == m_bandCount)
        m_bandInfos = infos;
}

void ImageInfo::setAlphaBand(std::int32_t band)
{
    if (band >= 0 && static_cast<std::uint32_t>(band) < m_bandCount)
        m_alphaBand = band;
}
} // namespace IMAGING
