#pragma once

#include "utilities/Settings.h"
#include "utilities/String.h"

namespace IMAGING
{
// One file format of one image type: the type that reads or writes it, its key, description,
// extensions (without the dot) and the creation settings of an export format.
class ImageFormat
{
public:
    // One extension; settings without any item, not even the general ones.
    ImageFormat(const UTILITIES::String& imageType, const UTILITIES::String& key,
                const UTILITIES::String& description, const UTILITIES::String& extension);

    const UTILITIES::String& getImageType() const { return m_imageType; }
    const UTILITIES::String& getKey() const { return m_key; }
    const UTILITIES::String& getDescription() const { return m_description; }
    const UTILITIES::StringList& getExtensions() const { return m_extensions; }
    UTILITIES::Settings& getSettings() { return m_settings; }
    const UTILITIES::Settings& getSettings() const { return m_settings; }

private:
    UTILITIES::String m_imageType;
    UTILITIES::String m_key;
    UTILITIES::String m_description;
    UTILITIES::StringList m_extensions;
    UTILITIES::Settings m_settings;
};
} // namespace IMAGING
