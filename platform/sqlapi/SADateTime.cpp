#include "sqlapi/SADateTime.h"

SADateTime::SADateTime(int year, int month, int day) : m_year(year), m_month(month), m_day(day) {}

SADateTime::SADateTime(int year, int month, int day, int hour, int minute, int second,
                       unsigned int fraction)
    : m_year(year), m_month(month), m_day(day), m_hour(hour), m_minute(minute), m_second(second),
      m_fraction(fraction)
{
}
