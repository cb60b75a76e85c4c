/*
 * Turns the stored fields into text through toDateString, day first.
 */
#include "Date.h"

#include "StringHelpers.h"

namespace UTILITIES
{
String Date::toString() const { return toDateString(m_day, m_month, m_year); }
} // namespace UTILITIES
