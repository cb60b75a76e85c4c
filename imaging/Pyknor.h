#pragma once

#include "Image.h"
#include "ImageExportParameters.h"
#include "ImageFormat.h"
#include "PixelModifierFormat.h"
#include "utilities/Progressor.h"
#include "utilities/Protocol.h"

#include <map>
#include <memory>

namespace PYKNOR
{
// Compresses one image into an ECW or JPEG 2000 file through the image creator and logs the
// compression statistics.
class Pyknor : public UTILITIES::Progressor
{
public:
    using FormatMap = std::map<UTILITIES::String, std::shared_ptr<IMAGING::ImageFormat>>;
    using ScalingFormatMap = std::map<UTILITIES::String, IMAGING::PixelModifierFormat>;

    Pyknor();
    Pyknor(const Pyknor&) = delete;
    Pyknor& operator=(const Pyknor&) = delete;
    ~Pyknor() override;

    // Null selects the own protocol, which discards everything.
    void setProtocol(UTILITIES::Protocol* protocol);
    void useOwnProtocol();
    // False, with "Could not create the image ..." when no target could be created; false
    // without a message of its own when the compression fails. An existing file is never
    // replaced. With published, a name taken (also meanwhile, by another process) makes the file
    // "<target>_1.<ext>", "<target>_2.<ext>" ..., and published receives the name written;
    // without, a taken name fails the compression.
    bool compress(const std::shared_ptr<IMAGING::Image>& source, const UTILITIES::String& target,
                  const std::shared_ptr<IMAGING::ImageExportParameters>& parameters,
                  UTILITIES::String* published = nullptr);

    FormatMap& getCompressionFormats() { return m_compressionFormats; }
    ScalingFormatMap& getScalingFormats() { return m_scalingFormats; }

    // The statistics block: "Compression statistics" and eight tab-indented lines, no final
    // line feed.
    static UTILITIES::String
    formatStatistics(const UTILITIES::String& input, const UTILITIES::String& output,
                     std::uint64_t inputSize, std::uint64_t uncompressedSize,
                     std::uint64_t outputSize, std::int32_t rate, long long seconds);

private:
    UTILITIES::Protocol* m_protocol;
    UTILITIES::Protocol m_ownProtocol;
    FormatMap m_compressionFormats;
    ScalingFormatMap m_scalingFormats;
};
} // namespace PYKNOR
