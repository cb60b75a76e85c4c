#pragma once

#include "ImageInfo.h"
#include "PixelModifierFormat.h"

#include <cstdint>

namespace IMAGING
{
// What a pixel modifier is made from: the information of the image whose pixels it modifies
// (its band selection names the bands of the input buffers), the format, the alpha handling
// (0: the alpha band passes unchanged; otherwise it is treated like every band) and the palette
// handling (0 keep indices, 1 colours through the colour table, 2 indices as values).
struct PixelModifierInput
{
    PixelModifierInput(const ImageInfo& info, const PixelModifierFormat& format,
                       const std::int32_t* alphaHandling, const std::int32_t* indexedHandling)
        : m_info(info), m_format(format), m_alphaHandling(alphaHandling ? *alphaHandling : 1),
          m_indexedHandling(indexedHandling ? *indexedHandling : 0)
    {
    }

    ImageInfo m_info;
    PixelModifierFormat m_format;
    std::int32_t m_alphaHandling;
    std::int32_t m_indexedHandling;
};
} // namespace IMAGING
