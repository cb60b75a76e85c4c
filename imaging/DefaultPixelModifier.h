#pragma once

#include "PixelModifier.h"

namespace IMAGING
{
// "NO_MODIFIER": the selected bands pass unchanged, in the input data type.
class DefaultPixelModifier : public PixelModifier
{
public:
    DefaultPixelModifier();

    PixelModifier* clone() const override;
    // A byte copy between buffers of equal layout and size; otherwise a sample copy (input band
    // i to output band i) between any two layouts. Equal layouts of different size copy only
    // when the output has more bands (the alpha-channel creator's case).
    bool modify(const ImageBuffer& in, ImageBuffer& out) override;
    void getFormats(FormatList& formats) const override;
    bool configure(const PixelModifierFormat& format) override;
};

// Input band i to output band i, sample by sample through the output's writer, while both have
// band i and until either band is exhausted.
void copySamples(const ImageBuffer& in, ImageBuffer& out);
} // namespace IMAGING
