#pragma once

#include "Validator.h"

#include <cstdint>
#include <limits>

namespace UTILITIES
{
// Accepts a text that begins with a whole number within minimum..maximum (bounds included);
// text after the number is ignored ("12.7" reads 12).
class ValidatorInt : public Validator
{
public:
    static constexpr std::int32_t DEFAULT_MIN = std::numeric_limits<std::int32_t>::min();
    static constexpr std::int32_t DEFAULT_MAX = std::numeric_limits<std::int32_t>::max();

    ValidatorInt(const String& type, bool optional);
    ValidatorInt(const String& type, const String& minimum, const String& maximum, bool optional);

    std::unique_ptr<Validator> clone() const override;
    bool validate(const String& text) override;
    PropertyMap getProperties() const override;
    StringList getDescription() const override;

    // Reads both bounds; a reversed pair is swapped. False, with the whole 32-bit range, when
    // either text is no whole number of that range.
    bool setRange(const String& minimum, const String& maximum);
    std::int32_t getMinValue() const { return m_minValue; }
    std::int32_t getMaxValue() const { return m_maxValue; }

private:
    std::int32_t m_minValue = DEFAULT_MIN;
    std::int32_t m_maxValue = DEFAULT_MAX;
};
} // namespace UTILITIES
