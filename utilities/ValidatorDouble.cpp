/*
 * Checks that a text holds a number between two bounds. setRange is the one place where bounds
 * given as text are stored, and both the four-argument constructor and clone go through it.
 * validate compares with these bounds, and getProperties and getDescription turn them back into
 * text.
 */
#include "ValidatorDouble.h"

#include "NumberText.h"
#include "StringHelpers.h"
#include "Translation.h"

#include <utility>

namespace UTILITIES
{
ValidatorDouble::ValidatorDouble(const String& type, bool optional) : Validator(type, optional) {}

ValidatorDouble::ValidatorDouble(const String& type, const String& minimum, const String& maximum,
                                 bool optional)
    : Validator(type, optional)
{
    // The result is not looked at: unreadable bounds leave an object with the default range and an
    // error text.
    setRange(minimum, maximum);
}

std::unique_ptr<Validator> ValidatorDouble::clone() const
{
    return std::make_unique<ValidatorDouble>(getType(), toString(m_minValue), toString(m_maxValue),
                                             isOptional());
}

bool ValidatorDouble::setRange(const String& minimum, const String& maximum)
{
    double low = 0.0;
    double high = 0.0;
    // Bounds of a format definition are read up to the first character that does not fit.
    if (!readNumberPrefix(minimum, low) || !readNumberPrefix(maximum, high))
    {
        // One unreadable bound discards both: "3" and "abc" give -1e10 to 1e10, not 3 to 1e10.
        m_minValue = DEFAULT_MIN;
        m_maxValue = DEFAULT_MAX;
        setErrorMessage(UTXT("Variablen:  '") + minimum + UTXT("'  und/oder  '") + maximum +
                        UTXT("'  können nicht zu double kovertiert werden!"));
        return false;
    }
    // Swapped first, so that each limit below meets the bound it is meant for: "7" and "-2e10"
    // become -2e10 and 7, then -1e10 and 7.
    if (high < low)
        std::swap(low, high);
    m_minValue = low < DEFAULT_MIN ? DEFAULT_MIN : low;
    m_maxValue = high > DEFAULT_MAX ? DEFAULT_MAX : high;
    return true;
}

bool ValidatorDouble::validate(const String& text)
{
    if (!isCheckRequired(text))
        return true;
    double value = 0.0;
    if (!readDouble(text, value))
    {
        setErrorMessage(UTXT("Variable:  '") + text +
                        UTXT("'  kann nicht zu double kovertiert werden!"));
        return false;
    }
    if (value < m_minValue || value > m_maxValue)
    {
        setErrorMessage(
            UTXT("Variable  '") + text + UTXT("'  liegt außerhalb des gültigen Wertebereiches ('") +
            formatNumber(m_minValue) + UTXT(" , ") + formatNumber(m_maxValue) + UTXT("')!"));
        return false;
    }
    return true;
}

Validator::PropertyMap ValidatorDouble::getProperties() const
{
    return {{UTXT("minValue"), toString(m_minValue)}, {UTXT("maxValue"), toString(m_maxValue)}};
}

StringList ValidatorDouble::getDescription() const
{
    StringList lines = describeHeader("Double");
    lines.push_back(translate("minimal Value:") + UTXT(" ") + toString(m_minValue));
    lines.push_back(translate("maximal Value:") + UTXT(" ") + toString(m_maxValue));
    return lines;
}
} // namespace UTILITIES
