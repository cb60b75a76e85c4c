/*
 * Maps pixel values through a precomputed table, so that the arithmetic is done once per possible
 * value and not once per pixel. configure sizes the table, which also picks the routine, and then
 * fills it with a linear stretch, an identity or a palette. modify reads it band by band; without
 * a configured routine it merely copies. The table has one section per selected band, or three for
 * a palette, and an offset gives negative values a place in it. Building and lookup share stride,
 * offset and scales, so a change to one side must be matched on the other.
 */
#include "LookupTable.h"

#include "DataTypes.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace IMAGING
{
const UTILITIES::String LookupTable::FORMAT_NAME = UTXT("LINEAR_LUT");
const UTILITIES::String LookupTable::TARGET_DATATYPE = UTXT("TARGET_DATATYPE");
const UTILITIES::String LookupTable::MIN_MAX_SELECTION = UTXT("MIN_MAX_SELECTION");
const UTILITIES::String LookupTable::MIN_VALUE = UTXT("MIN_VALUE");
const UTILITIES::String LookupTable::MAX_VALUE = UTXT("MAX_VALUE");

namespace
{
// These are the values of the MIN_MAX_SELECTION parameter: getFormats offers them and configure
// compares against them.
const UTILITIES::String MIN_MAX_FROM_BAND = UTXT("MIN_MAX_FROM_BAND");
const UTILITIES::String MIN_MAX_FROM_IMAGE = UTXT("MIN_MAX_FROM_IMAGE");
const UTILITIES::String MIN_MAX_CUSTOM = UTXT("MIN_MAX_CUSTOM");

// Truncation toward zero into the 32-bit range, for table positions and ranges.
std::int32_t whole(double value)
{
    // Written as a negated comparison so that NaN also ends here and gives INT32_MIN; casting NaN
    // or an out-of-range double to an integer would be undefined.
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

// Calls f with a value of the sample type that stores the data type.
template <typename F> void withSampleType(DataType type, F f)
{
    // The value handed to f matters only for its type, which f recovers with decltype.
    switch (type)
    {
    case DT_SIGNED_8BIT:
        f(std::int8_t{});
        break;
    case DT_UNSIGNED_16BIT:
        f(std::uint16_t{});
        break;
    case DT_SIGNED_16BIT:
        f(std::int16_t{});
        break;
    case DT_UNSIGNED_32BIT:
        f(std::uint32_t{});
        break;
    case DT_SIGNED_32BIT:
        f(std::int32_t{});
        break;
    case DT_FLOAT_32BIT:
        f(float{});
        break;
    // 1-bit and unsigned 8-bit data share this case, as does any unknown code.
    default:
        f(std::uint8_t{});
        break;
    }
}

// The table lookup of one band with the sample types known, so that the loop needs no indirect
// calls; writes wrap like the buffer's own writer (the table holds values of the output range).
template <typename In, typename Out>
void lookUpTyped(const ImageBuffer& in, BandIterator source, ImageBuffer& out, BandIterator target,
                 const std::int32_t* section, std::int32_t lowest, std::int32_t highest)
{
    // section points at the entry for value 0, not at the start of the band's section, so indices
    // from lowest (negative for signed types) to highest are valid.
    const unsigned char* inData = in.getData();
    unsigned char* outData = out.getData();
    // Input of at most 16 bits keeps the small table to 65536 entries or fewer; floating-point
    // output takes the general loop below.
    if constexpr (sizeof(In) <= 2 && !std::is_floating_point_v<Out>)
    {
        // A band of a band-sequential buffer is one run of samples: every value of the input
        // type is looked up once, then the run goes through that small table.
        if (in.getLayout() == BAND_SEQUENTIAL && out.getLayout() == BAND_SEQUENTIAL)
        {
            constexpr std::int64_t first = std::numeric_limits<In>::min();
            constexpr std::int64_t last = std::numeric_limits<In>::max();
            std::vector<Out> table(static_cast<std::size_t>(last - first + 1));
            for (std::int64_t v = first; v <= last; ++v)
            {
                // Values of the sample type that lie outside the section are clamped to its ends,
                // so the index cannot leave it.
                const std::int64_t f = v < lowest ? lowest : (v > highest ? highest : v);
                // The small table starts at the type's lowest value: for std::int8_t first is
                // -128, so value -128 is entry 0 and value 127 is entry 255.
                table[static_cast<std::size_t>(v - first)] =
                    static_cast<Out>(static_cast<std::uint64_t>(std::int64_t{section[f]}));
            }
            // The shorter of the two bands sets the count; positions count samples, hence the
            // multiplication by the sample size below.
            const std::uint64_t count =
                std::min(source.end - source.position, target.end - target.position);
            const unsigned char* from = inData + source.position * sizeof(In);
            unsigned char* to = outData + target.position * sizeof(Out);
            for (std::uint64_t k = 0; k < count; ++k)
            {
                In x;
                // Copying through memcpy puts no alignment demand on the byte buffer. Each sample
                // is read before its result is written, which in-place use relies on.
                std::memcpy(&x, from + k * sizeof(In), sizeof(In));
                const Out stored = table[static_cast<std::size_t>(std::int64_t{x} - first)];
                std::memcpy(to + k * sizeof(Out), &stored, sizeof(Out));
            }
            return;
        }
    }
    for (; source.isValid() && target.isValid(); source.next(), target.next())
    {
        In x;
        std::memcpy(&x, inData + source.position * sizeof(In), sizeof(In));
        std::int64_t f = static_cast<std::int64_t>(x);
        if (f < lowest)
            f = lowest;
        else if (f > highest)
            f = highest;
        const std::int32_t value = section[f];
        Out stored;
        if constexpr (std::is_floating_point_v<Out>)
            stored = static_cast<Out>(value);
        else
            stored = static_cast<Out>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
        std::memcpy(outData + target.position * sizeof(Out), &stored, sizeof(Out));
    }
}

void lookUpDirect(const ImageBuffer& in, BandIterator source, ImageBuffer& out, BandIterator target,
                  const std::int32_t* section, std::int32_t lowest, std::int32_t highest)
{
    withSampleType(in.getDataType(),
                   [&](auto inSample)
                   {
                       using In = decltype(inSample);
                       // For 32-bit and floating-point input this branch is compiled out and
                       // nothing is written. allocateTable gives those types the SCALED routine,
                       // and modify compares the buffer's type with the configured one before
                       // calling here.
                       if constexpr (std::is_integral_v<In> && sizeof(In) <= 2)
                           withSampleType(out.getDataType(),
                                          [&](auto outSample)
                                          {
                                              using Out = decltype(outSample);
                                              lookUpTyped<In, Out>(in, source, out, target, section,
                                                                   lowest, highest);
                                          });
                   });
}
} // namespace

LookupTable::LookupTable() : PixelModifier(UTXT("LUT"), UTXT("Lookup Table")) {}

// The new object carries none of this one's table or ranges, so it has to be configured before it
// does more than copy bands.
PixelModifier* LookupTable::clone() const { return new LookupTable(); }

void LookupTable::getFormats(FormatList& formats) const
{
    PixelModifierFormat format(UTXT("LUT"), FORMAT_NAME, UTXT("Linear Stretch"));
    UTILITIES::Settings& p = format.getParameters();
    UTILITIES::StringList types;
    // Relies on the data type codes running without a gap from DT_UNSIGNED_1BIT to DT_FLOAT_32BIT.
    // Each choice is the code, a # and the name; configure reads the setting back as the bare
    // code.
    for (DataType type = DT_UNSIGNED_1BIT; type <= DT_FLOAT_32BIT; ++type)
        types.push_back(UTILITIES::toString(type) + UTXT("#") + getDataTypeName(type));
    p.addItem(TARGET_DATATYPE, 1, UTXT("Target Bit depth"), UTXT("1"),
              UTXT("Bit depth of output data."), false, false, false,
              UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, types));
    p.addItem(MIN_MAX_SELECTION, 2, UTXT("Min-Max selection"), MIN_MAX_FROM_BAND,
              UTXT("Select minimum and maximum to scale data."), false, false, false,
              UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false,
                                         {MIN_MAX_FROM_BAND + UTXT("#Min-Max from band"),
                                          MIN_MAX_FROM_IMAGE + UTXT("#Min-Max from image"),
                                          MIN_MAX_CUSTOM + UTXT("#Custom values")}));
    p.addItem(MIN_VALUE, 3, UTXT("Min Value"), UTXT("0"), UTXT("Min Value for linear stretch"),
              false, true, false,
              UTILITIES::createValidator(UTILITIES::Validator::DOUBLE_TYPE, false, {}));
    p.addItem(MAX_VALUE, 4, UTXT("Max Value"), UTXT("255"), UTXT("Max Value for linear stretch"),
              false, true, false,
              UTILITIES::createValidator(UTILITIES::Validator::DOUBLE_TYPE, false, {}));
    // Ties the two limits to the custom choice, the only one for which configure reads them.
    p.setDependencies(MIN_MAX_SELECTION, {{MIN_MAX_CUSTOM, {MIN_VALUE, MAX_VALUE}}});
    formats.push_back(format);
}

// Sizes the table and sets stride, offset and routine, so it has to run before any of the build
// methods. A range of -128 to 127 gives offset 128 and stride 256: value -128 lands on entry 0 and
// 127 on entry 255 of a section. Entries start at 0.
void LookupTable::allocateTable(DataType type, std::uint32_t sections)
{
    float minimum = 0.0f;
    float maximum = 0.0f;
    getDataTypeRange(type, minimum, maximum);
    m_offset = whole(std::fabs(minimum));
    m_stride = m_offset + whole(maximum) + 1;
    m_routine = (type == DT_UNSIGNED_32BIT || type == DT_SIGNED_32BIT || type == DT_FLOAT_32BIT)
                    ? Routine::SCALED
                    : Routine::DIRECT;
    m_table.assign(static_cast<std::size_t>(m_stride) * sections, 0);
}

bool LookupTable::configure(const PixelModifierFormat& format)
{
    // Sections follow the position in the band selection, not the band number: with bands 3 and 1
    // selected, section 0 belongs to band 3.
    const auto n = static_cast<std::uint32_t>(m_inputInfo.getBandSelection().size());
    const DataType inputType = m_inputInfo.getDataType();
    if (m_inputInfo.isPaletteImage())
    {
        // Handling 0 keeps the indices, 1 expands them to three colour bands, and 2 leaves the
        // switch so that the indices are treated like ordinary grey values.
        switch (m_indexedHandling)
        {
        case 0:
            allocateTable(inputType, n);
            buildIdentityTable();
            return true;
        case 1:
            m_outputBandCount = 3;
            allocateTable(inputType, 3);
            buildPaletteTable();
            return true;
        case 2:
            break;
        default:
            return false;
        }
    }
    allocateTable(inputType, n);
    if (format.getFormatName() != FORMAT_NAME)
        return true;
    UTILITIES::Settings parameters = format.getParameters();
    // Has to come before buildLinearTable, which takes the upper end of the stretch from the
    // output type.
    setOutputDataType(UTILITIES::toInt(parameters.getValue(TARGET_DATATYPE)));
    const UTILITIES::String selection = parameters.getValue(MIN_MAX_SELECTION);
    if (selection == MIN_MAX_FROM_BAND)
        m_fromBand = true;
    else if (selection == MIN_MAX_FROM_IMAGE)
        m_fromImage = true;
    else
    {
        // Any selection other than the two named ones arrives here and uses the custom limits.
        m_customMin = static_cast<float>(UTILITIES::toDouble(parameters.getValue(MIN_VALUE)));
        m_customMax = static_cast<float>(UTILITIES::toDouble(parameters.getValue(MAX_VALUE)));
    }
    buildLinearTable();
    return true;
}

// Fills one section per selected band in three runs: below lo the output minimum, from lo to hi
// the ramp, from hi upwards the output maximum.
void LookupTable::buildLinearTable()
{
    const auto& selection = m_inputInfo.getBandSelection();
    const auto& bands = m_inputInfo.getBandInfos();
    const std::size_t n = selection.size();
    m_scales.assign(n, 1.0f);
    float inMin = 0.0f;
    float inMax = 0.0f;
    getDataTypeRange(m_inputInfo.getDataType(), inMin, inMax);
    float outMinF = 0.0f;
    float outMaxF = 0.0f;
    getDataTypeRange(m_outputDataType, outMinF, outMaxF);
    const bool scaled = m_routine == Routine::SCALED;

    for (std::size_t i = 0; i < n; ++i)
    {
        const std::uint16_t b = selection[i];
        std::int32_t lo = 0;
        std::int32_t hi = 0;
        // modify copies such a band unchanged, so the section built for it is not read.
        const bool isAlpha = m_alphaHandling == 0 && m_inputInfo.getAlphaBand() == b;
        if (m_fromBand || isAlpha)
        {
            // Both statistics must be set; with just one of them the image's range is used for
            // this band.
            if (b < bands.size() && bands[b].minValue.m_isSet && bands[b].maxValue.m_isSet)
            {
                lo = whole(bands[b].minValue.m_value);
                hi = whole(bands[b].maxValue.m_value);
            }
            else
            {
                lo = whole(m_inputInfo.getMinValue());
                hi = whole(m_inputInfo.getMaxValue());
            }
        }
        else if (m_fromImage)
        {
            lo = whole(m_inputInfo.getMinValue());
            hi = whole(m_inputInfo.getMaxValue());
        }
        else
        {
            lo = whole(m_customMin);
            hi = whole(m_customMax);
        }

        if (scaled)
        {
            // The larger magnitude of the two limits decides the scale. It is computed in double
            // because the absolute value of INT32_MIN does not fit into 32 bits.
            const double m = std::abs(double(hi)) >= std::abs(double(lo)) ? std::abs(double(hi))
                                                                          : std::abs(double(lo));
            float scale = static_cast<float>(32767.0 / m);
            // Ranges that already fit are not enlarged. For 0 to 65534 the scale is 0.5 and hi
            // becomes 32767; for 0 to 1000 it stays 1. The scale is kept per band because modify
            // must apply the same one to each sample.
            if (scale > 1.0f || m == 0.0)
                scale = 1.0f;
            m_scales[i] = scale;
            lo = whole(double(lo) * scale);
            hi = whole(double(hi) * scale);
        }
        else
        {
            // Limits outside the input type are pulled to its ends, since they serve as table
            // indices below: a custom minimum of -50 becomes 0 for unsigned 8-bit input.
            if (lo < inMin)
                lo = whole(inMin);
            else if (lo > inMax)
                lo = whole(inMax);
            if (hi > inMax)
                hi = whole(inMax);
            else if (hi < inMin)
                hi = whole(inMin);
        }

        // Output steps per input step: stretching 50 to 150 onto a maximum of 255 gives 2.55, so
        // value 100 becomes 127.5 and is stored as 127.
        const float factor = outMaxF / static_cast<float>(hi - lo);
        // The entry for value 0 of section i; with stride 256 and offset 128, section 1 covers
        // entries 256 to 511 and its base is 384.
        const std::int64_t base = static_cast<std::int64_t>(i) * m_stride + m_offset;
        std::int32_t v = whole(inMin);
        for (; v < lo; ++v)
            m_table[base + v] = whole(outMinF);
        for (v = lo; v <= hi; ++v)
        {
            float t = factor * static_cast<float>(v - lo);
            if (t > outMaxF)
                t = outMaxF;
            else if (t < outMinF)
                t = outMinF;
            m_table[base + v] = whole(t);
        }
        // Starts at hi, not after it, on purpose. A ramp product rounded just below the maximum
        // would be truncated to one less, and with lo equal to hi the factor is infinite and the
        // ramp yields NaN; both entries are overwritten here with the exact maximum.
        for (v = hi; v <= inMax; ++v)
            m_table[base + v] = whole(outMaxF);
    }
}

void LookupTable::buildIdentityTable()
{
    float inMin = 0.0f;
    float inMax = 0.0f;
    getDataTypeRange(m_inputInfo.getDataType(), inMin, inMax);
    // The section count is recovered from the table size, so allocateTable must have run.
    const std::size_t sections = m_table.size() / static_cast<std::size_t>(m_stride);
    for (std::size_t i = 0; i < sections; ++i)
    {
        const std::int64_t base = static_cast<std::int64_t>(i) * m_stride + m_offset;
        // Each value maps to itself, limited to the output range: with an output range of 0 to
        // 255, index 300 becomes 255.
        for (std::int32_t v = whole(inMin); v <= inMax; ++v)
            m_table[base + v] = v < m_outputMin ? m_outputMin : (v > m_outputMax ? m_outputMax : v);
    }
}

void LookupTable::buildPaletteTable()
{
    m_outputBandInfos = m_inputInfo.getBandInfos();
    // A single index band has one record, which is repeated for the three colour bands; an empty
    // list stays empty.
    if (!m_outputBandInfos.empty())
        while (m_outputBandInfos.size() < 3)
            m_outputBandInfos.push_back(m_outputBandInfos.front());
    if (m_outputBandInfos.size() == 3)
        for (int k = 0; k < 3; ++k)
            m_outputBandInfos[k].colorInterpretation.setValue(CI_RED + k);
    // Overrides the routine that allocateTable picked from the data type, and does so before the
    // early return below, so bands are expanded even when no colours are stored.
    m_routine = Routine::PALETTE;
    const auto& colours = m_inputInfo.getColorTable();
    // With no colours, or more than a section can hold, the table stays at 0 and the output is 0
    // throughout.
    if (colours.empty() || colours.size() > static_cast<std::size_t>(m_stride))
        return;
    auto limit = [this](float c)
    {
        if (c < m_outputMin)
            return m_outputMin;
        if (c > m_outputMax)
            return m_outputMax;
        return whole(c);
    };
    for (std::size_t e = 0; e < colours.size(); ++e)
    {
        // The three sections hold the first, second and third component. With stride 256, colour 7
        // fills entries 7, 263 and 519.
        m_table[e] = limit(colours[e].c1);
        m_table[m_stride + e] = limit(colours[e].c2);
        m_table[2 * static_cast<std::size_t>(m_stride) + e] = limit(colours[e].c3);
    }
}

bool LookupTable::canModifyInPlace(const ImageBuffer& in) const
{
    // With equal type and band count each result fits the place of the sample it came from; the
    // palette writes three samples for each one read.
    return m_routine != Routine::PALETTE && in.getDataType() == getOutputDataType() &&
           in.getBandCount() == getOutputBandCount();
}

bool LookupTable::modify(const ImageBuffer& in, ImageBuffer& out)
{
    const auto& selection = m_inputInfo.getBandSelection();
    // The values a section covers: offset 128 and stride 256 give -128 to 127.
    const std::int32_t lowest = -m_offset;
    const std::int32_t highest = m_stride - m_offset - 1;
    // i counts input bands and j output bands; they part only after a palette band, which takes
    // three output bands.
    for (std::uint32_t i = 0, j = 0; i < in.getBandCount() && j < out.getBandCount(); ++i, ++j)
    {
        const bool isAlpha = m_alphaHandling == 0 && i < selection.size() &&
                             m_inputInfo.getAlphaBand() == selection[i];
        BandIterator source = in.bandIterator(i);
        // Guards against buffers with more bands than the table has sections; such bands are
        // copied. The palette is exempt because its sections belong to output bands, not input
        // bands.
        const bool hasSection = (static_cast<std::uint64_t>(i) + 1) * m_stride <= m_table.size();
        if (isAlpha || m_routine == Routine::NONE || (!hasSection && m_routine != Routine::PALETTE))
        {
            for (BandIterator target = out.bandIterator(j); source.isValid() && target.isValid();
                 source.next(), target.next())
                out.writeSample(target.position, in.readSample(source.position));
            continue;
        }
        if (m_routine == Routine::PALETTE)
        {
            // One index band gives three colour bands.
            BandIterator targets[3] = {out.bandIterator(j), out.bandIterator(j + 1),
                                       out.bandIterator(j + 2)};
            for (; source.isValid(); source.next())
            {
                std::int64_t v = whole(in.readSample(source.position));
                // An index outside the section falls back to colour 0; this includes NaN, which
                // whole turns into INT32_MIN.
                if (v < 0 || v >= m_stride)
                    v = 0;
                for (std::uint32_t k = 0; k < 3 && j + k < out.getBandCount(); ++k)
                {
                    // Each target advances on its own, so a missing or shorter output band is
                    // skipped while the others go on.
                    if (!targets[k].isValid())
                        continue;
                    const std::int64_t position = m_offset + (std::int64_t(j) + k) * m_stride + v;
                    const std::int32_t value =
                        position >= 0 && position < std::int64_t(m_table.size()) ? m_table[position]
                                                                                 : 0;
                    out.writeSample(targets[k].position, static_cast<float>(value));
                    targets[k].next();
                }
            }
            // Together with the loop's own step this moves j past the three bands just written.
            j += 2;
            continue;
        }
        const std::int64_t base = static_cast<std::int64_t>(i) * m_stride + m_offset;
        // The typed lookup reads raw samples of the buffer's type, so that type must be the one
        // the table was built for; otherwise the loop below converts through readSample.
        if (m_routine == Routine::DIRECT && in.getDataType() == m_inputInfo.getDataType())
        {
            lookUpDirect(in, source, out, out.bandIterator(j), m_table.data() + base, lowest,
                         highest);
            continue;
        }
        // Only buildLinearTable fills the scales; other tables use the value as it is.
        const float scale = i < m_scales.size() ? m_scales[i] : 1.0f;
        for (BandIterator target = out.bandIterator(j); source.isValid() && target.isValid();
             source.next(), target.next())
        {
            const float x = in.readSample(source.position);
            // Samples must be scaled as the limits were: at scale 0.5 a sample of 40000 reads the
            // entry for 20000. Results outside the section are then clamped to its ends.
            std::int32_t f = m_routine == Routine::SCALED ? whole(double(x) * scale) : whole(x);
            if (f < lowest)
                f = lowest;
            else if (f > highest)
                f = highest;
            out.writeSample(target.position, static_cast<float>(m_table[base + f]));
        }
    }
    return true;
}
} // namespace IMAGING
