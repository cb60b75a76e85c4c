/*
 * Hands samples on without computing anything. modify() makes a single byte copy when layout and
 * size agree and otherwise falls back to copySamples(), which walks both buffers band by band.
 */
#include "DefaultPixelModifier.h"

#include <algorithm>
#include <cstring>

namespace IMAGING
{
DefaultPixelModifier::DefaultPixelModifier()
    : PixelModifier(UTXT("NO_MODIFIER"), UTXT("Original image data"))
{
}

PixelModifier* DefaultPixelModifier::clone() const { return new DefaultPixelModifier(); }

bool DefaultPixelModifier::modify(const ImageBuffer& in, ImageBuffer& out)
{
    if (in.getLayout() == out.getLayout())
    {
        if (in.getByteSize() == out.getByteSize() && in.getByteSize() > 0)
        {
            std::memcpy(out.getData(), in.getData(), in.getByteSize());
            return true;
        }
        // With equal layouts but different sizes, 3 input bands into 4 output bands go on to the
        // sample copy, which leaves the fourth band untouched for the caller to fill. 4 into 3, or
        // 3 into 3 of another size, return false.
        if (in.getBandCount() == 0 || in.getBandCount() >= out.getBandCount())
            return false;
    }
    copySamples(in, out);
    return true;
}

void DefaultPixelModifier::getFormats(FormatList& formats) const
{
    formats.emplace_back(UTXT("NO_MODIFIER"), UTXT("NO_MODIFIER"), UTXT("Original image data"));
}

bool DefaultPixelModifier::configure(const PixelModifierFormat&) { return true; }

void copySamples(const ImageBuffer& in, ImageBuffer& out)
{
    const std::uint32_t bands = std::min<std::uint32_t>(in.getBandCount(), out.getBandCount());
    for (std::uint32_t band = 0; band < bands; ++band)
    {
        BandIterator source = in.bandIterator(band);
        BandIterator target = out.bandIterator(band);
        for (; source.isValid() && target.isValid(); source.next(), target.next())
            out.writeSample(target.position, in.readSample(source.position));
    }
}
} // namespace IMAGING
