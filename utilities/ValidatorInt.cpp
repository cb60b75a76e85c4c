/*
 * Checks whole numbers against a range whose bounds are included. The range starts as the full
 * 32-bit span and setRange replaces it, called by the four-argument constructor and so also by
 * clone. validate first lets blank optional texts through, then reports unreadable texts and
 * numbers out of range with separate messages.
 */
#include "ValidatorInt.h"

#include "NumberText.h"
#include "StringHelpers.h"
#include "Translation.h"

#include <utility>

namespace UTILITIES
{
ValidatorInt::ValidatorInt(const String& type, bool optional) : Validator(type, optional) {}

ValidatorInt::ValidatorInt(const String& type, const String& minimum, const String& maximum,
                           bool optional)
    : Validator(type, optional)
{
    setRange(minimum, maximum);
}

std::unique_ptr<Validator> ValidatorInt::clone() const
{
    // Type name, bounds and optional flag pass to the copy; an error text left by an earlier
    // validate stays behind.
    return std::make_unique<ValidatorInt>(getType(), toString(m_minValue), toString(m_maxValue),
                                          isOptional());
}

bool ValidatorInt::setRange(const String& minimum, const String& maximum)
{
    int low = 0;
    int high = 0;
    // Bounds of a format definition are read up to the first character that does not fit.
    if (!readNumberPrefix(minimum, low) || !readNumberPrefix(maximum, high))
    {
        // Both bounds fall back together and an earlier range is lost as well: after 1 to 10, a
        // call with "5" and "abc" allows the whole 32-bit range.
        m_minValue = DEFAULT_MIN;
        m_maxValue = DEFAULT_MAX;
        setErrorMessage(UTXT("Variablen:  '") + minimum + UTXT("'  und/oder  '") + maximum +
                        UTXT("'  können nicht zu int kovertiert werden!"));
        return false;
    }
    if (high < low)
        std::swap(low, high);
    // From here on the minimum is not above the maximum, which validate relies on: "10" and "1"
    // are stored as 1 and 10.
    m_minValue = low;
    m_maxValue = high;
    return true;
}

bool ValidatorInt::validate(const String& text)
{
    if (!isCheckRequired(text))
        return true;
    int value = 0;
    if (!readInt(text, value))
    {
        setErrorMessage(UTXT("Variable:  '") + text +
                        UTXT("'  kann nicht zu int kovertiert werden!"));
        return false;
    }
    if (value < m_minValue || value > m_maxValue)
    {
        setErrorMessage(UTXT("Variable  '") + text +
                        UTXT("'  liegt außerhalb des gültigen Wertebereiches ('") +
                        toString(m_minValue) + UTXT(" , ") + toString(m_maxValue) + UTXT("')!"));
        return false;
    }
    return true;
}

Validator::PropertyMap ValidatorInt::getProperties() const
{
    return {{UTXT("minValue"), toString(m_minValue)}, {UTXT("maxValue"), toString(m_maxValue)}};
}

StringList ValidatorInt::getDescription() const
{
    StringList lines = describeHeader("Integer");
    lines.push_back(translate("minimal Value:") + UTXT(" ") + toString(m_minValue));
    lines.push_back(translate("maximal Value:") + UTXT(" ") + toString(m_maxValue));
    return lines;
}
} // namespace UTILITIES
