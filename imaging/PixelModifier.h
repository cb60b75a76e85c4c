#pragma once

#include "ImageBuffer.h"
#include "ImageInfo.h"
#include "PixelModifierFormat.h"
#include "PixelModifierInput.h"

#include <cstdint>
#include <list>
#include <vector>

namespace IMAGING
{
// Turns the pixels read from an image into the pixels shown or written. A kind is registered
// once under its modifier name; users get initialised clones through createPixelModifier.
// The input buffer holds the selected bands of the input image in selection order and the input
// data type; the output buffer holds getOutputBandCount bands of getOutputDataType, same size.
class PixelModifier
{
public:
    using FormatList = std::list<PixelModifierFormat>;

    PixelModifier(const UTILITIES::String& name, const UTILITIES::String& description);
    PixelModifier(const PixelModifier&) = delete;
    PixelModifier& operator=(const PixelModifier&) = delete;
    virtual ~PixelModifier() = default;

    // A new modifier of the same kind in its default state; the caller owns it.
    virtual PixelModifier* clone() const = 0;
    // Copies the input, starts with the selected bands and the input type as output, then
    // configures the format. False when the configuration fails.
    virtual bool init(const PixelModifierInput& input);
    virtual bool modify(const ImageBuffer& in, ImageBuffer& out) = 0;
    // Whether modify may be given this input as its output too: every output sample is written
    // from the input sample at the same place only. Saves the output buffer where memory is
    // touched for the first time (a view's first picture).
    virtual bool canModifyInPlace(const ImageBuffer& in) const
    {
        static_cast<void>(in);
        return false;
    }
    // Appends the formats this kind offers.
    virtual void getFormats(FormatList& formats) const = 0;
    virtual bool configure(const PixelModifierFormat& format) = 0;

    bool process(const ImageBuffer& in, ImageBuffer& out) { return modify(in, out); }

    // The type and its range, truncated toward zero.
    void setOutputDataType(DataType type);

    const ImageInfo& getInputInfo() const { return m_inputInfo; }
    std::uint16_t getOutputBandCount() const { return m_outputBandCount; }
    DataType getOutputDataType() const { return m_outputDataType; }
    std::int32_t getOutputMin() const { return m_outputMin; }
    std::int32_t getOutputMax() const { return m_outputMax; }
    const std::vector<BandInfo>& getOutputBandInfos() const { return m_outputBandInfos; }
    const UTILITIES::String& getName() const { return m_name; }
    const PixelModifierFormat& getFormat() const { return m_format; }
    UTILITIES::String getFormatName() const { return m_format.getFormatName(); }
    const UTILITIES::String& getDescription() const { return m_description; }
    std::int32_t getAlphaHandling() const { return m_alphaHandling; }
    // The alpha handling the modifier was made with (0: the alpha band passes unchanged).
    std::int32_t isAlphaIgnored() const { return m_alphaHandling; }
    std::int32_t getIndexedHandling() const { return m_indexedHandling; }

protected:
    ImageInfo m_inputInfo;
    std::uint16_t m_outputBandCount = 0;
    DataType m_outputDataType = DT_UNSIGNED_8BIT;
    std::int32_t m_outputMin = 0;
    std::int32_t m_outputMax = 255;
    std::vector<BandInfo> m_outputBandInfos;
    UTILITIES::String m_name;
    PixelModifierFormat m_format;
    UTILITIES::String m_description;
    std::int32_t m_alphaHandling = 1;
    std::int32_t m_indexedHandling = 0;
};
} // namespace IMAGING
