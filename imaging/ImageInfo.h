#pragma once

#include "ImagingTypes.h"
#include "utilities/String.h"

#include <cstdint>
#include <vector>

namespace IMAGING
{
// What is known of an image: size, bands, data type, georeferencing, band descriptions, palette
// and value range. Value semantics.
class ImageInfo
{
public:
    using BandSelection = std::vector<std::uint16_t>;

    ImageInfo();

    std::uint32_t getHeight() const { return m_height; }
    std::uint32_t getWidth() const { return m_width; }
    std::uint32_t getBandCount() const { return m_bandCount; }
    DataType getDataType() const { return m_dataType; }
    const UTILITIES::String& getFormatDescription() const { return m_formatDescription; }
    const BandSelection& getBandSelection() const { return m_bandSelection; }
    const std::vector<BandInfo>& getBandInfos() const { return m_bandInfos; }
    const UTILITIES::ItemTemplate<MapInfoStruct>& getMapInfo() const { return m_mapInfo; }
    const UTILITIES::ItemTemplate<std::int32_t>& getEpsgCode() const { return m_epsgCode; }
    std::int32_t getAlphaBand() const { return m_alphaBand; }
    std::int32_t getAlphaBandIndex() const { return m_alphaBand; }
    float getAlphaScale() const { return m_alphaScale; }
    bool isPaletteImage() const { return m_paletteImage; }
    bool getPaletteImage() const { return m_paletteImage; }
    const std::vector<ColorEntry>& getColorTable() const { return m_colorTable; }
    float getMinValue() const { return m_minValue; }
    float getMaxValue() const { return m_maxValue; }
    // True when the alpha band names one of the bands.
    bool hasAlphaChannel() const;

    // Keeps the numbers below bandCount, in order; repeated numbers stay repeated.
    void setBandSelection(const BandSelection& selection);
    // False when the band has no description. A stored maximum below the minimum is exchanged
    // with it (both then count as set).
    bool setBandInfo(std::uint16_t band, const BandInfo& info);
    // Ignored unless the list has exactly bandCount entries.
    void setBandInfos(const std::vector<BandInfo>& infos);
    // Ignored unless 0 <= band < bandCount.
    void setAlphaBand(std::int32_t band);

    std::uint32_t m_height = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_bandCount = 0;
    DataType m_dataType = DT_UNSIGNED_8BIT;
    UTILITIES::String m_formatDescription;
    BandSelection m_bandSelection;
    std::vector<BandInfo> m_bandInfos;
    UTILITIES::ItemTemplate<MapInfoStruct> m_mapInfo;
    UTILITIES::ItemTemplate<std::int32_t> m_epsgCode;
    std::int32_t m_alphaBand = -1;
    float m_alphaScale = 1.0f;
    bool m_paletteImage = false;
    std::vector<ColorEntry> m_colorTable;
    float m_minValue;
    float m_maxValue;
};
} // namespace IMAGING
