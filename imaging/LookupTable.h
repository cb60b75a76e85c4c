#pragma once

#include "PixelModifier.h"

#include <cstdint>
#include <vector>

namespace IMAGING
{
// "LUT": every processed band goes through a precomputed table of whole numbers. Format
// "LINEAR_LUT" stretches a range (from each band's statistics, the image's range or two custom
// values) linearly over 0 to the maximum of a target data type; palette images keep their
// indices or become red, green and blue; with alpha handling 0 the alpha band passes unchanged.
// 32-bit input is scaled into the signed 16-bit working range first.
class LookupTable : public PixelModifier
{
public:
    static const UTILITIES::String FORMAT_NAME;       // "LINEAR_LUT"
    static const UTILITIES::String TARGET_DATATYPE;   // "TARGET_DATATYPE"
    static const UTILITIES::String MIN_MAX_SELECTION; // "MIN_MAX_SELECTION"
    static const UTILITIES::String MIN_VALUE;         // "MIN_VALUE"
    static const UTILITIES::String MAX_VALUE;         // "MAX_VALUE"

    LookupTable();

    PixelModifier* clone() const override;
    bool modify(const ImageBuffer& in, ImageBuffer& out) override;
    // Every routine but the palette's (one index band gives three colour bands), when the output
    // has the input's type and band count.
    bool canModifyInPlace(const ImageBuffer& in) const override;
    void getFormats(FormatList& formats) const override;
    // Fails only for a palette image with a palette handling other than 0, 1 and 2.
    bool configure(const PixelModifierFormat& format) override;

private:
    enum class Routine
    {
        NONE,
        DIRECT,
        SCALED,
        PALETTE
    };

    void allocateTable(DataType type, std::uint32_t sections);
    void buildIdentityTable();
    void buildPaletteTable();
    void buildLinearTable();

    Routine m_routine = Routine::NONE;
    bool m_fromBand = false;
    bool m_fromImage = false;
    std::vector<std::int32_t> m_table;
    std::int32_t m_stride = 0;
    std::int32_t m_offset = 0;
    std::vector<float> m_scales;
    float m_customMin = 0.0f;
    float m_customMax = 0.0f;
};
} // namespace IMAGING
