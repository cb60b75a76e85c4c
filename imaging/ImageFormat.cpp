/*
 * Builds a file format record from four texts, with a one-entry extension list and settings
 * emptied at once.
 */
#include "ImageFormat.h"

namespace IMAGING
{
ImageFormat::ImageFormat(const UTILITIES::String& imageType, const UTILITIES::String& key,
                         const UTILITIES::String& description, const UTILITIES::String& extension)
    : m_imageType(imageType), m_key(key), m_description(description), m_extensions{extension}
{
    m_settings.clear();
}
} // namespace IMAGING
