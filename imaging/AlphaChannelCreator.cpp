/*
 * Wraps another pixel modifier and adds an alpha band after its output bands. addWrappedFormat
 * merges the wrapped format's visible parameters into the alpha format and notes its name;
 * configure uses that name to rebuild the wrapped format, creates the inner modifier and describes
 * the output bands. modify then runs the inner modifier and fills the last band from the input
 * samples, so it needs a successful configure first.
 */
#include "AlphaChannelCreator.h"

#include "PixelModifierRegistry.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <cmath>

namespace IMAGING
{
const UTILITIES::String AlphaChannelCreator::FORMAT_NAME = UTXT("ALPHA_CHANNEL_CREATOR");
const UTILITIES::String AlphaChannelCreator::ALPHA_SELECTION = UTXT("ALPHA_SELECTION");
const UTILITIES::String AlphaChannelCreator::ALPHA_CHANNEL_VALUES = UTXT("ALPHA_CHANNEL_VALUES");
const UTILITIES::String AlphaChannelCreator::ORIGINAL_PIXEL_MODIFIER_FORMAT_NAME =
    UTXT("ORIGINAL_PIXEL_MODIFIER_FORMAT_NAME");

namespace
{
const UTILITIES::String FROM_VALUES = UTXT("From Values");
constexpr int FIRST_WRAPPED_ORDER = 200;
} // namespace

AlphaChannelCreator::AlphaChannelCreator()
    : PixelModifier(UTXT("ALPHA_CHANNEL_CREATOR"), UTXT("Create alpha channel"))
{
}

// The copy carries no configuration: it needs its own configure call, and the caller owns it.
PixelModifier* AlphaChannelCreator::clone() const { return new AlphaChannelCreator(); }

void AlphaChannelCreator::getFormats(FormatList& formats) const
{
    PixelModifierFormat format(UTXT("ALPHA_CHANNEL_CREATOR"), FORMAT_NAME,
                               UTXT("Create alpha channel"));
    UTILITIES::Settings& p = format.getParameters();
    p.addItem(ALPHA_SELECTION, 5000, UTXT("Alpha channel creation"), FROM_VALUES,
              UTXT("Select how to create the alpha channel."), false, false, false,
              UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false,
                                         {FROM_VALUES + UTXT("#") + FROM_VALUES}));
    p.addItem(ALPHA_CHANNEL_VALUES, 5001, UTXT("Alpha channel values"), UTXT("0"),
              UTXT("Provide values to be used for the alpha channel generation. Separate values "
                   "by ,"),
              false, true, false,
              UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}));
    p.addItem(ORIGINAL_PIXEL_MODIFIER_FORMAT_NAME, 5010, UTXT("Original modifier name"), UTXT(""),
              UTXT("Original modifier name."), true, false, false,
              UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    p.setDependencies(ALPHA_SELECTION, {{FROM_VALUES, {ALPHA_CHANNEL_VALUES}}});
    // p refers to the local format, so the format is added to the list only after all its
    // parameters are in place.
    formats.push_back(format);
}

void AlphaChannelCreator::addWrappedFormat(PixelModifierFormat& alphaFormat,
                                           const PixelModifierFormat& wrappedFormat)
{
    UTILITIES::Settings& target = alphaFormat.getParameters();
    target.setValue(ORIGINAL_PIXEL_MODIFIER_FORMAT_NAME, wrappedFormat.getFormatName(), true);
    // Wrapped items are numbered 200, 201 and so on in the order of the loop, not by their own
    // numbers, which puts them ahead of the alpha items at 5000 and above.
    int order = FIRST_WRAPPED_ORDER;
    for (const auto& [name, item] : wrappedFormat.getParameters())
    {
        if (item.m_hidden)
            continue;
        // Each item is added as visible and independent, even if it depended on another item in
        // the wrapped format. The validator is cloned so that the two formats do not share one.
        target.addItem(name, order++, item.m_label, item.m_value, item.m_description, false, false,
                       item.m_encrypted, item.m_validator ? item.m_validator->clone() : nullptr);
    }
}

bool AlphaChannelCreator::configure(const PixelModifierFormat& format)
{
    UTILITIES::Settings parameters = format.getParameters();
    PixelModifierFormat wrapped;
    const auto& catalogue = getPixelModifierFormats();
    auto found = catalogue.find(parameters.getValue(ORIGINAL_PIXEL_MODIFIER_FORMAT_NAME));
    if (found != catalogue.end())
    {
        // Works on a copy, so the user's values do not change the catalogue entry. If the name is
        // not found, wrapped stays a default format and the factory decides whether it can make a
        // modifier from it.
        wrapped = found->second;
        parameters.copyValuesTo(wrapped.getParameters());
    }
    const std::int32_t innerAlphaHandling = 1;
    const std::int32_t indexedHandling = m_indexedHandling;
    m_inner = createPixelModifier(
        PixelModifierInput(m_inputInfo, wrapped, &innerAlphaHandling, &indexedHandling));
    if (!m_inner)
        return false;

    // One more band than the inner modifier gives: 3 colour bands become 4.
    m_outputBandCount = static_cast<std::uint16_t>(m_inner->getOutputBandCount() + 1);
    setOutputDataType(m_inner->getOutputDataType());
    const auto& innerInfos = m_inner->getOutputBandInfos();
    if (m_inner->getOutputBandCount() < innerInfos.size())
    {
        // The inner modifier passed the descriptions of all input bands: keep the selected ones.
        m_outputBandInfos.clear();
        const auto& inputInfos = m_inputInfo.getBandInfos();
        for (std::uint16_t band : m_inputInfo.getBandSelection())
        {
            // Selected bands without a description are left out. With four described inputs and
            // the selection 2, 0, the descriptions of bands 2 and 0 are kept in that order.
            const auto index = static_cast<std::int16_t>(band);
            if (index >= 0 && static_cast<std::size_t>(index) < inputInfos.size())
                m_outputBandInfos.push_back(inputInfos[index]);
        }
    }
    else
        m_outputBandInfos = innerInfos;
    BandInfo alpha;
    alpha.minValue.setValue(0.0f);
    alpha.maxValue.setValue(255.0f);
    alpha.colorInterpretation.setValue(CI_ALPHA);
    // Has to be the last description, because modify writes alpha to the last output band.
    m_outputBandInfos.push_back(alpha);

    UTILITIES::StringList fields;
    UTILITIES::split(parameters.getValue(ALPHA_CHANNEL_VALUES), fields, UTXT(","));
    m_alphaValues.clear();
    for (UTILITIES::String field : fields)
    {
        UTILITIES::trim(field);
        // Values are narrowed to 16 bits with sign, as the samples are in modify, so both sides
        // still match: 40000 becomes -25536 in the list and in the sample.
        m_alphaValues.push_back(static_cast<std::int16_t>(UTILITIES::toInt(field)));
    }
    return !m_alphaValues.empty();
}

bool AlphaChannelCreator::modify(const ImageBuffer& in, ImageBuffer& out)
{
    if (!m_inner)
        return false;
    const bool result = m_inner->modify(in, out);
    // When the inner modifier fails, its result is returned and no alpha is written. The check for
    // bands also protects inputs.front() and the band index below.
    if (!result || in.getBandCount() == 0 || out.getBandCount() == 0)
        return result;
    std::vector<BandIterator> inputs;
    for (std::uint32_t b = 0; b < in.getBandCount(); ++b)
        inputs.push_back(in.bandIterator(b));
    // Set up after the inner modifier has run, so alpha replaces whatever that left in the last
    // band.
    BandIterator alpha = out.bandIterator(out.getBandCount() - 1u);
    while (alpha.isValid() && inputs.front().isValid())
    {
        // Opaque unless the sample in every input band equals the same listed value. With the list
        // 0,255 the pixels (0, 0, 0) and (255, 255, 255) become transparent, while (0, 0, 255)
        // stays opaque.
        float value = 255.0f;
        if (!m_alphaValues.empty())
        {
            bool transparent = false;
            std::size_t p = 0;
            for (std::size_t b = 0; b < inputs.size(); ++b)
            {
                // The fraction is cut before comparing, so a sample of 0.7 matches a listed 0.
                const auto sample = static_cast<std::int16_t>(
                    static_cast<std::int32_t>(std::trunc(in.readSample(inputs[b].position))));
                if (b == 0)
                {
                    // The first band alone picks the list entry; the other bands are compared with
                    // that same entry.
                    for (p = 0; p < m_alphaValues.size() && m_alphaValues[p] != sample; ++p)
                    {
                    }
                    transparent = p < m_alphaValues.size();
                }
                else if (!inputs[b].isValid() || m_alphaValues[p] != sample)
                    transparent = false;
                // Stopping here also keeps p in range: if the first sample is not listed, p equals
                // the list size and must not be used as an index for the next band.
                if (!transparent)
                    break;
            }
            value = transparent ? 0.0f : 255.0f;
        }
        out.writeSample(alpha.position, value);
        // The output and all input iterators move together, so each alpha value belongs to the
        // pixel it was computed from.
        alpha.next();
        for (auto& it : inputs)
            if (it.isValid())
                it.next();
    }
    return result;
}
} // namespace IMAGING
