/*
 * Holds the start-up common to pixel modifiers: init copies the input, sets the output to the
 * selected bands in the input data type and then hands over to the virtual configure.
 */
#include "PixelModifier.h"

#include "DataTypes.h"

namespace IMAGING
{
PixelModifier::PixelModifier(const UTILITIES::String& name, const UTILITIES::String& description)
    : m_name(name), m_description(description)
{
}

bool PixelModifier::init(const PixelModifierInput& input)
{
    m_inputInfo = input.m_info;
    m_alphaHandling = input.m_alphaHandling;
    m_indexedHandling = input.m_indexedHandling;
    m_format = input.m_format;
    m_outputBandCount = static_cast<std::uint16_t>(m_inputInfo.getBandSelection().size());
    m_outputBandInfos = m_inputInfo.getBandInfos();
    setOutputDataType(m_inputInfo.getDataType());
    // Runs last, so that an override finds the input and the default output already set.
    return configure(m_format);
}

void PixelModifier::setOutputDataType(DataType type)
{
    m_outputDataType = type;
    float minimum = 0.0f;
    float maximum = 0.0f;
    getDataTypeRange(type, minimum, maximum);
    m_outputMin = static_cast<std::int32_t>(minimum);
    m_outputMax = static_cast<std::int32_t>(maximum);
}
} // namespace IMAGING
