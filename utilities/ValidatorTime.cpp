/*
 * Checks a time text and keeps both its parts and the Time they make. validate splits at the
 * separator, tests the shape of the parts, then each range on its own, and sets m_hasTime only
 * when everything has passed. A refusal ends in reject, so the part strings do not keep pieces of
 * a refused text.
 */
#include "ValidatorTime.h"

#include "StringHelpers.h"

namespace UTILITIES
{
ValidatorTime::ValidatorTime(const String& type, bool optional)
    : Validator(type, optional), m_separator(UTXT(":"))
{
}

std::unique_ptr<Validator> ValidatorTime::clone() const
{
    return std::make_unique<ValidatorTime>(getType(), isOptional());
}

bool ValidatorTime::reject(const String& message)
{
    m_hours.clear();
    m_minutes.clear();
    m_seconds.clear();
    setErrorMessage(message);
    return false;
}

bool ValidatorTime::validate(const String& text)
{
    // Reset before any return, since m_time keeps its old value after a refusal or a blank text
    // and this flag alone says so.
    m_hasTime = false;
    if (!isCheckRequired(text))
        return true;
    // The parts go straight into the members (the validator runs once per imported value);
    // reject empties them again.
    int hours = 0;
    int minutes = 0;
    double seconds = 0.0;
    // Hours and minutes have at most two characters, the seconds have no such limit: "7:05:09.25"
    // gives 7, 5 and 9.25.
    const bool isTime = splitInThree(text, m_separator, m_hours, m_minutes, m_seconds) &&
                        !m_hours.empty() && m_hours.size() <= 2 && !m_minutes.empty() &&
                        m_minutes.size() <= 2 && readInt(m_hours, hours) &&
                        readInt(m_minutes, minutes) && readDouble(m_seconds, seconds);
    if (!isTime)
        return reject(UTXT("Variable  '") + text +
                      UTXT("'  ist keine gültige Zeit! (Format: hh:mm:ss.sss)"));
    // Taken as unsigned, negative hours and minutes fall above the limit too.
    if (static_cast<unsigned int>(hours) > 24)
        return reject(UTXT("Wert für Stunde ('") + toString(hours) +
                      UTXT("') außerhalb des gültigen Bereiches (0-24)."));
    if (static_cast<unsigned int>(minutes) > 59)
        return reject(UTXT("Wert für Minute ('") + toString(minutes) +
                      UTXT("') außerhalb des gültigen Bereiches (0-59)."));
    // The negated comparison also refuses a NaN, for which seconds < 60.0 is false.
    if (seconds < 0.0 || !(seconds < 60.0))
        return reject(UTXT("Wert für Sekunde ('") + formatNumber(seconds) +
                      UTXT("') außerhalb des gültigen Bereiches (0-59.99..)."));
    m_time = Time(hours, minutes, seconds);
    m_hasTime = true;
    return true;
}

StringList ValidatorTime::getDescription() const
{
    StringList lines = describeHeader("Time");
    lines.push_back(UTXT("Format: hh") + m_separator + UTXT("mm") + m_separator + UTXT("ss.sss"));
    return lines;
}
} // namespace UTILITIES
