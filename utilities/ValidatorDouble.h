#pragma once

#include "Validator.h"

namespace UTILITIES
{
// Accepts a text that begins with a number within minimum..maximum (bounds included); text after
// the number is ignored ("12.5 m" reads 12.5).
class ValidatorDouble : public Validator
{
public:
    static constexpr double DEFAULT_MIN = -1e10;
    static constexpr double DEFAULT_MAX = 1e10;

    ValidatorDouble(const String& type, bool optional);
    ValidatorDouble(const String& type, const String& minimum, const String& maximum,
                    bool optional);

    std::unique_ptr<Validator> clone() const override;
    bool validate(const String& text) override;
    PropertyMap getProperties() const override;
    StringList getDescription() const override;

    // Reads both bounds; a reversed pair is swapped and the bounds are limited to the default
    // range. False, with the default range, when either text is no number.
    bool setRange(const String& minimum, const String& maximum);
    double getMinValue() const { return m_minValue; }
    double getMaxValue() const { return m_maxValue; }

private:
    double m_minValue = DEFAULT_MIN;
    double m_maxValue = DEFAULT_MAX;
};
} // namespace UTILITIES
