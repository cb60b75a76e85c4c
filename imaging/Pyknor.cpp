/*
 * Compresses an image through the image creator and logs the outcome. The constructor picks the
 * export and scaling formats it offers out of the global catalogues and skips those that are not
 * registered. compress creates the target, lets it write the source, finds out the name written
 * and, if a compression rate is set, logs the block built by formatStatistics. Messages go to
 * m_protocol, which points to the caller's protocol or to the object's own and is never null.
 */
#include "Pyknor.h"

#include "DataTypes.h"
#include "ECWImage.h"
#include "ImageCreator.h"
#include "PixelModifierRegistry.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <ctime>
#include <sys/stat.h>

namespace PYKNOR
{
// m_ownProtocol is constructed after m_protocol, so only its address may be taken here.
Pyknor::Pyknor() : m_protocol(&m_ownProtocol)
{
    const auto& formats = IMAGING::ImageCreator::getInstance().getExportFormats();
    for (const UTILITIES::Char* key : {UTXT("ecw"), UTXT("jp2")})
    {
        auto it = formats.find(key);
        if (it != formats.end())
            m_compressionFormats[key] = it->second;
    }
    const auto& modifiers = IMAGING::getPixelModifierFormats();
    auto lut = modifiers.find(UTXT("LINEAR_LUT"));
    if (lut != modifiers.end())
        m_scalingFormats[lut->first] = lut->second;
}

Pyknor::~Pyknor() = default;

void Pyknor::setProtocol(UTILITIES::Protocol* protocol)
{
    // The caller keeps ownership: the protocol has to stay alive until another one is set.
    m_protocol = protocol == nullptr ? &m_ownProtocol : protocol;
}

void Pyknor::useOwnProtocol() { m_protocol = &m_ownProtocol; }

UTILITIES::String Pyknor::formatStatistics(const UTILITIES::String& input,
                                           const UTILITIES::String& output, std::uint64_t inputSize,
                                           std::uint64_t uncompressedSize, std::uint64_t outputSize,
                                           std::int32_t rate, long long seconds)
{
    // An output size of 0 gives 0 instead of a division by zero. 3000000 uncompressed bytes in a
    // file of 150000 bytes give 20.
    const double achieved =
        outputSize == 0 ? 0.0
                        : static_cast<double>(uncompressedSize) / static_cast<double>(outputSize);
    // The operands follow the order of the placeholders {1} to {8}. The input name passes through
    // withoutCredentials because the text ends up in a log.
    return (UTILITIES::Format(UTILITIES::translate(
                "Compression statistics\n\tInput filename: {1}\n\tCompressed image filename: "
                "{2}\n\tInput filesize (disk size): {3} (bytes)\n\tInput filesize "
                "(uncompressed size): {4} (bytes)\n\tOutput filesize: {5} (bytes)\n\tTarget "
                "compression: {6}\n\tAchieved compression: {7}\n\tCompression time: {8} "
                "(seconds)")) %
            IMAGING::withoutCredentials(input) % output %
            static_cast<unsigned long long>(inputSize) %
            static_cast<unsigned long long>(uncompressedSize) %
            static_cast<unsigned long long>(outputSize) % rate % achieved % seconds)
        .str();
}

bool Pyknor::compress(const std::shared_ptr<IMAGING::Image>& source,
                      const UTILITIES::String& target,
                      const std::shared_ptr<IMAGING::ImageExportParameters>& parameters,
                      UTILITIES::String* published)
{
    const std::time_t start = std::time(nullptr);
    std::shared_ptr<IMAGING::Image> image =
        IMAGING::ImageCreator::getInstance().createExportImage(target, parameters, m_protocol);
    if (!image)
    {
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate("Could not create the image {1}.")) % target,
            UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    image->setProgressHandler(getProgressHandler());
    // Null for an image of another class; numbering is then not requested and the target counts as
    // the name written.
    auto* compressed = dynamic_cast<IMAGING::ECWImage*>(image.get());
    if (compressed != nullptr)
        compressed->SetTargetNumbering(published != nullptr);
    const bool result = image->writeImage(source);
    // Taken before the file status calls, so they do not count. The clock has whole seconds, so a
    // short run can show 0.
    const std::time_t end = std::time(nullptr);
    UTILITIES::String written = target;
    if (result && compressed != nullptr && !compressed->GetWrittenPath().empty())
        written = UTILITIES::narrowToWide(compressed->GetWrittenPath());
    if (published != nullptr)
        *published = result ? written : UTILITIES::String();
    image->resetProgressHandler();
    image->useOwnProtocol();

    struct stat sourceStatus;
    struct stat targetStatus;
    // The source is tested before its file name is read, and both status calls must succeed before
    // their sizes are used. If a condition fails, only the statistics are left out; the result
    // stays the same.
    if (result && image->getCompressionRate().m_isSet && source &&
        UTILITIES::getFileStatus(source->getFileName(), sourceStatus) &&
        UTILITIES::getFileStatus(written, targetStatus))
    {
        const IMAGING::ImageInfo& info = source->getImageInfo();
        bool isSigned = false;
        const unsigned int bits = IMAGING::getDataTypeBitDepth(info.getDataType(), isSigned);
        // Samples of less than 8 bits count as a whole byte: 1 bit gives 1, 16 bits give 2.
        const std::uint64_t bytes = bits < 8 ? 1 : bits / 8;
        // Widening the height first keeps the whole product in 64 bits: 50000 x 50000 pixels with
        // 3 bands of 2 bytes are 15000000000 bytes, too many for 32 bits.
        const std::uint64_t uncompressed = static_cast<std::uint64_t>(info.getHeight()) *
                                           info.getBandCount() * info.getWidth() * bytes;
        m_protocol->writeLine(
            formatStatistics(
                source->getFileName(), written, static_cast<std::uint64_t>(sourceStatus.st_size),
                uncompressed, static_cast<std::uint64_t>(targetStatus.st_size),
                image->getCompressionRate().m_value, static_cast<long long>(end - start)),
            UTILITIES::Protocol::NORMAL_OUTPUT);
    }
    return result;
}
} // namespace PYKNOR
