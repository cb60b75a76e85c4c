/*
 * Checks a date text in stages and keeps what it read. validate splits the text at the separator,
 * tests the shape of the three parts, then their ranges, and builds the Date last. A refusal goes
 * through reject, which empties the parts, while m_hasDate tells the caller of getDate whether
 * m_date belongs to the latest text.
 */
#include "ValidatorDate.h"

#include "StringHelpers.h"

namespace UTILITIES
{
ValidatorDate::ValidatorDate(const String& type, bool optional)
    : Validator(type, optional), m_separator(UTXT("."))
{
}

std::unique_ptr<Validator> ValidatorDate::clone() const
{
    return std::make_unique<ValidatorDate>(getType(), isOptional());
}

bool ValidatorDate::reject(const String& message)
{
    m_year.clear();
    m_month.clear();
    m_day.clear();
    setErrorMessage(message);
    return false;
}

bool ValidatorDate::validate(const String& text)
{
    // Cleared before the first return, so that a blank optional text does not pass off the date of
    // an earlier call as its own. The three part strings keep their earlier content in that case.
    m_hasDate = false;
    if (!isCheckRequired(text))
        return true;
    // The parts go straight into the members (the validator runs once per imported value);
    // reject empties them again.
    int day = 0;
    int month = 0;
    int year = 0;
    const bool isDate = splitInThree(text, m_separator, m_day, m_month, m_year) && !m_day.empty() &&
                        m_day.size() <= 2 && !m_month.empty() && m_month.size() <= 2 &&
                        m_year.size() == 4 && readInt(m_day, day) && readInt(m_month, month) &&
                        readInt(m_year, year);
    if (!isDate)
        return reject(UTXT("Variable  '") + text + UTXT("'  ist kein gültiges Datum! (Format: dd") +
                      m_separator + UTXT("mm") + m_separator + UTXT("yyyy)"));
    if (day < 1 || day > 31)
        return reject(UTXT("Wert für Tag ('") + toString(day) +
                      UTXT("') außerhalb des gültigen Bereiches (1-31)."));
    if (month < 1 || month > 12)
        return reject(UTXT("Wert für Monat ('") + toString(month) +
                      UTXT("') außerhalb des gültigen Bereiches (1-12)."));
    // Reachable because the four characters may include a sign: "-100" is read as -100.
    if (year < 0)
        return reject(UTXT("Wert für Jahr ('") + toString(year) + UTXT("') negativ."));
    m_date = Date(day, month, year);
    m_hasDate = true;
    return true;
}

StringList ValidatorDate::getDescription() const
{
    StringList lines = describeHeader("Date");
    lines.push_back(UTXT("Format: dd") + m_separator + UTXT("mm") + m_separator + UTXT("yyyy"));
    return lines;
}
} // namespace UTILITIES
