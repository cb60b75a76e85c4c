#pragma once

#include "utilities/Settings.h"
#include "utilities/String.h"

namespace IMAGING
{
// A named parameter set of a pixel modifier: which modifier kind implements it, the format's
// own name (the key of the format catalogue), the text shown to users and the parameters.
class PixelModifierFormat
{
public:
    // Modifier "NO_MODIFIER", empty names, parameters with the general items only.
    PixelModifierFormat();
    PixelModifierFormat(const UTILITIES::String& modifierName, const UTILITIES::String& formatName,
                        const UTILITIES::String& displayName);

    const UTILITIES::String& getModifierName() const { return m_modifierName; }
    const UTILITIES::String& getFormatName() const { return m_formatName; }
    const UTILITIES::String& getDisplayName() const { return m_displayName; }
    UTILITIES::Settings& getParameters() { return m_parameters; }
    const UTILITIES::Settings& getParameters() const { return m_parameters; }

    void setModifierName(const UTILITIES::String& name) { m_modifierName = name; }
    void setFormatName(const UTILITIES::String& name) { m_formatName = name; }
    void setDisplayName(const UTILITIES::String& name) { m_displayName = name; }

private:
    UTILITIES::String m_modifierName;
    UTILITIES::String m_formatName;
    UTILITIES::String m_displayName;
    UTILITIES::Settings m_parameters;
};
} // namespace IMAGING
