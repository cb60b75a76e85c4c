/*
 * Builds pixel modifier formats; both constructors leave the parameters to their own default
 * construction, to be filled through getParameters.
 */
#include "PixelModifierFormat.h"

namespace IMAGING
{
PixelModifierFormat::PixelModifierFormat() : m_modifierName(UTXT("NO_MODIFIER")) {}

PixelModifierFormat::PixelModifierFormat(const UTILITIES::String& modifierName,
                                         const UTILITIES::String& formatName,
                                         const UTILITIES::String& displayName)
    : m_modifierName(modifierName), m_formatName(formatName), m_displayName(displayName)
{
}
} // namespace IMAGING
