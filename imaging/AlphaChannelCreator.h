#pragma once

#include "PixelModifier.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace IMAGING
{
// "ALPHA_CHANNEL_CREATOR": the result of a wrapped format plus one alpha band, transparent (0)
// where every input band of a pixel holds the same entry of a list of values, opaque (255)
// elsewhere.
class AlphaChannelCreator : public PixelModifier
{
public:
    static const UTILITIES::String FORMAT_NAME;                         // "ALPHA_CHANNEL_CREATOR"
    static const UTILITIES::String ALPHA_SELECTION;                     // "ALPHA_SELECTION"
    static const UTILITIES::String ALPHA_CHANNEL_VALUES;                // "ALPHA_CHANNEL_VALUES"
    static const UTILITIES::String ORIGINAL_PIXEL_MODIFIER_FORMAT_NAME; // its name

    AlphaChannelCreator();

    PixelModifier* clone() const override;
    bool modify(const ImageBuffer& in, ImageBuffer& out) override;
    void getFormats(FormatList& formats) const override;
    // False when the wrapped format's modifier cannot be made or the value list is empty.
    bool configure(const PixelModifierFormat& format) override;

    // Records the wrapped format's name in the alpha format and adds the wrapped format's
    // visible parameters under the order numbers 200, 201, ... in name order.
    static void addWrappedFormat(PixelModifierFormat& alphaFormat,
                                 const PixelModifierFormat& wrappedFormat);

private:
    std::shared_ptr<PixelModifier> m_inner;
    std::vector<std::int16_t> m_alphaValues;
};
} // namespace IMAGING
